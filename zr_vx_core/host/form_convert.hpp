#pragma once
// The host's Form Convert command: presets of its dialog (the conversion direction, the
// handling of internal seams), the hooks that apply them whenever the host creates the
// command, and a short wait for a just-started dialog.
#include <string>
#include <vector>

#include "platform/api/application.hpp"
#include "platform/api/commands.hpp"
#include "platform/api/ui.hpp"

namespace zr_vx_core {

inline constexpr const char* kFormConvertHookKind = "form_convert";

struct FormConvertTypeResult {
  std::string status;  // "explicit", "structural-rightmost", "unresolved", "unavailable"
  std::string applied;
  std::vector<std::string> inventory;
};

// 300 / 240 for a quad-mesh-to-T-spline item ("quad_mesh"), 280 for BRep-to-T-spline
// ("brep_faces"), else 0.
int _form_convert_item_score(const std::string& item_text, const std::string& target_type);
// Selects the row's item at `index` (the others deselected); its label, or empty.
std::string _set_choice_index(const platform::Ptr<platform::CommandInput>& inp, int index);
// Chooses the direction row's item for the target.
FormConvertTypeResult _apply_form_convert_type_preset(const platform::Ptr<platform::Command>& command,
                                                      const std::string& target_type = "quad_mesh");
// Sets a check-box-like input; true when it took the value.
bool _try_set_bool_input(const platform::Ptr<platform::CommandInput>& inp, bool value = true);
// Keeps or fixes the BRep patch edges where the dialog offers a control for it.
std::vector<std::string> _apply_form_convert_internal_seam_preset(const platform::Ptr<platform::Command>& command,
                                                                  bool lock_internal_seams = true);

class TSplineConvertPresetCommandCreatedHandler : public platform::CommandCreatedEventHandler {
 public:
  void notify(const platform::Ptr<platform::CommandCreatedEventArgs>& args) override;
};

// Connected to the execute event of each created Form Convert command: records that the host
// carried the command out (the probe's `executed`) and logs the host's verdict on the result.
class TSplineConvertExecuteProbeHandler : public platform::CommandEventHandler {
 public:
  void notify(const platform::Ptr<platform::CommandEventArgs>& args) override;
};

void _reset_form_convert_probe(const std::string& target_type);
// Hooks the Form Convert definitions (known ids, then discovered ones; at most 16), one hook
// per definition. Answers the hooked ids.
std::vector<std::string> _attach_tspline_convert_preset_handlers(const platform::Ptr<platform::Application>& app,
                                                                 const platform::Ptr<platform::UserInterface>& ui,
                                                                 bool lock_internal_seams = false,
                                                                 const std::string& target_type = "quad_mesh");
// Pumps until the started dialog shows signs of life or `timeout_sec` passes; a diagnostic text.
std::string _wait_form_convert_command_ready(const platform::Ptr<platform::Application>& app,
                                             const platform::Ptr<platform::UserInterface>& ui,
                                             const std::string& used_id, double timeout_sec = 3.0);

}  // namespace zr_vx_core
