#pragma once
// A run's quad mesh bodies into T-spline bodies of one Form feature through the host's Form
// Convert command, verified by the growth of the feature's T-spline bodies.
#include <optional>
#include <string>
#include <vector>

#include "platform/api/application.hpp"
#include "platform/api/design.hpp"
#include "platform/api/form.hpp"
#include "platform/api/mesh_body.hpp"
#include "platform/api/ui.hpp"

namespace zr_vx_core {

struct DirectTSplineResult {
  platform::Ptr<platform::FormFeature> form_feature;
  std::vector<platform::Ptr<platform::BRepBody>> result_bodies;
  bool form_left_open = true;
  int added_tspline_count = 0;
  std::string used_command_id;
};

// Converts the quad meshes in the Form in edit (or one it adds when `allow_create`), and
// leaves the Form open or finishes it. Throws std::runtime_error on every failure (after
// deleting, newest first, the T-spline bodies it added and a Form feature it made itself) and
// UserAbort when the user holds Esc during the wait (after the same clean-up).
DirectTSplineResult _convert_quadmesh_to_single_tspline_v154(
    const platform::Ptr<platform::Application>& app, const platform::Ptr<platform::UserInterface>& ui,
    const platform::Ptr<platform::Component>& root_comp, const std::vector<platform::Ptr<platform::MeshBody>>& mesh_bodies,
    bool leave_form_open = true, std::optional<int> expected_max_bodies = std::nullopt, bool allow_create = false);

}  // namespace zr_vx_core
