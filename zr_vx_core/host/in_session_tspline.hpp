#pragma once
// The imported quad mesh into a T-spline body inside the Form session that Create Form has
// just opened, through the host's Form Convert command. The session is never closed, no Form
// feature is made or edited here, and a result counts only on evidence read back from the
// design: the open Form feature's T-spline bodies grown by the number of target meshes, or, in
// a Direct design without an observable Form feature, the exact target meshes used up by a
// conversion of a known-safe type.
#include <optional>
#include <string>
#include <vector>

#include "platform/api/application.hpp"
#include "platform/api/design.hpp"
#include "platform/api/mesh_body.hpp"
#include "platform/api/ui.hpp"

namespace zr_vx_core {

struct FormConversionOutcome {
  bool ok = false;
  std::string detail;  // one line for the log and the caller's diagnostics
};

// Whether a featureless conversion's type is known to be right: the preset found the
// direction row ("explicit", "structural-rightmost"), or the command id names the quad-mesh
// direction on its own ("quadmesh", "meshtotspline" once "_" and "-" are dropped).
bool _featureless_convert_type_is_safe(const std::string& type_status, const std::string& used_id);

// Converts the valid meshes of `mesh_bodies` in the open Form session. Failures are outcomes
// (ok false, with the reason); a failed attempt deletes, newest first, the T-spline bodies it
// added to the Form feature. Throws UserAbort when the user holds Esc while the command runs
// (after that clean-up; the Form session stays open).
FormConversionOutcome _convert_quadmesh_in_open_form_v1733(
    const platform::Ptr<platform::Application>& app, const platform::Ptr<platform::UserInterface>& ui,
    const platform::Ptr<platform::Component>& root_comp, const std::vector<platform::Ptr<platform::MeshBody>>& mesh_bodies,
    bool attach_preset = true, double timeout_sec = 60.0, std::optional<int> baseline_form_count = std::nullopt,
    bool allow_featureless_direct = false);

}  // namespace zr_vx_core
