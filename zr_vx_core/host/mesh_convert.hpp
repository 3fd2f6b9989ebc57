#pragma once
// Mesh bodies to BRep bodies through the host's Convert Mesh command: the dialog preset and
// its probe, one verified attempt, the plan of method choices with undo of faceted results,
// the user's first setup, and opening the dialog for the user.
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/api/application.hpp"
#include "platform/api/design.hpp"
#include "platform/api/mesh_body.hpp"
#include "platform/api/ui.hpp"

namespace zr_vx_core {

inline constexpr const char* kMeshConvertCommandId = "ParaMeshConvertCommand";
inline constexpr const char* kMeshConvertHookKind = "mesh_convert";
// Words that keep an id of the host's listing out of Convert Mesh's look-alikes: the Form
// Convert commands ("TSplineConvertQuadMeshCommand", "TSplineConvertMeshCommand") also hold
// "mesh" and "convert", and hooking or starting them in Convert Mesh's place would turn the
// mesh into T-spline bodies instead of BRep bodies.
inline const std::vector<std::string> kMeshConvertNotDiscovered{"tspline"};

// ---- dialog preset ----------------------------------------------------------------------------

class MeshConvertPresetCommandCreatedHandler : public platform::CommandCreatedEventHandler {
 public:
  void notify(const platform::Ptr<platform::CommandCreatedEventArgs>& args) override;
};

// Hooks the preset on Convert Mesh and on look-alike commands found in the listing (at most
// 12). Each definition carries one hook: an earlier one is replaced. Answers the hooked ids.
std::vector<std::string> _attach_mesh_convert_preset_handlers(const platform::Ptr<platform::Application>& app,
                                                              const platform::Ptr<platform::UserInterface>& ui);
// Operation Parametric, method Organic, resolution and accuracy rightmost; logs the dialog's
// inventory. Answers the labels of the steps that took.
std::vector<std::string> _apply_mesh_convert_organic_medium_preset(const platform::Ptr<platform::Command>& command);
// Selects item `idx` of the method row (a labelled row, else a row of three items).
std::string _force_method_index(const platform::Ptr<platform::Command>& command, int idx);
// "organic", "not_organic" or "unknown": the method the dialog shows as selected.
std::string _probe_mesh_convert_method(const platform::Ptr<platform::Command>& command);

// ---- conversion -------------------------------------------------------------------------------

struct MeshBrepConversion {
  std::vector<platform::Ptr<platform::BRepBody>> brep_bodies;
  std::string method_label;
};

// The bodies of one attempt, the started id, and the design's timeline count just before the
// commit (no value when it cannot be read).
struct MeshConvertAttempt {
  std::vector<platform::Ptr<platform::BRepBody>> bodies;
  std::string used_id;
  std::optional<int> timeline_before;
};

// Converts the mesh bodies and accepts a result of at most 4 faces per body. Throws UserAbort
// when the user holds Esc (what the attempt made is deleted first), and std::runtime_error when
// no accepted result is reached. With `commit` false only opens the dialog for the user.
MeshBrepConversion _convert_meshbody_to_brep(const platform::Ptr<platform::Application>& app,
                                             const platform::Ptr<platform::UserInterface>& ui,
                                             const platform::Ptr<platform::Component>& root_comp,
                                             const std::vector<platform::Ptr<platform::MeshBody>>& mesh_bodies,
                                             bool commit = true, double wait_seconds = 300.0);

// One attempt with the current forced method index.
MeshConvertAttempt _convert_meshbody_to_brep_once(const platform::Ptr<platform::Application>& app,
                                                  const platform::Ptr<platform::UserInterface>& ui,
                                                  const platform::Ptr<platform::Component>& root_comp,
                                                  const std::vector<platform::Ptr<platform::MeshBody>>& mesh_bodies,
                                                  double wait_seconds = 300.0);

// Undoes the host's last command; false (logged) when a step failed.
bool _undo_once(const platform::Ptr<platform::Application>& app);

// Asks the user to set the dialog by hand, opens it and waits for the bodies it makes.
MeshBrepConversion _convert_meshbody_to_brep_interactive(const platform::Ptr<platform::Application>& app,
                                                         const platform::Ptr<platform::UserInterface>& ui,
                                                         const platform::Ptr<platform::Component>& root_comp,
                                                         const std::vector<platform::Ptr<platform::MeshBody>>& mesh_bodies,
                                                         double wait_seconds = 300.0);

// Opens Convert Mesh, preset, with the mesh bodies selected, and leaves it to the user.
// Answers the started id.
std::string _open_mesh_convert_dialog(const platform::Ptr<platform::Application>& app,
                                      const platform::Ptr<platform::UserInterface>& ui,
                                      const std::vector<platform::Ptr<platform::MeshBody>>& mesh_bodies);

// ---- shared steps of native conversions -------------------------------------------------------

// Makes "FusionSolidEnvironment" the active workspace (pumping once after a switch); every
// failure is ignored.
void _activate_design_workspace(const platform::Ptr<platform::Application>& app,
                                const platform::Ptr<platform::UserInterface>& ui);
// The root component's valid BRep bodies whose token is not in `before`, in the component's order.
std::vector<platform::Ptr<platform::BRepBody>> _new_brep_bodies(const platform::Ptr<platform::Component>& root_comp,
                                                                const std::set<std::string>& before);
// The design's timeline count, or no value when it cannot be read.
std::optional<int> _timeline_count(const platform::Ptr<platform::Application>& app);
// Deletes each body that is still valid, newest first; failures swallowed. Answers how many went.
int _delete_bodies(const std::vector<platform::Ptr<platform::BRepBody>>& bodies);

}  // namespace zr_vx_core
