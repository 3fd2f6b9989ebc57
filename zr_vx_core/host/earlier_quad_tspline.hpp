#pragma once
// The earlier quad-mesh route: a new Form feature, the meshes selected, the Form environment's
// Convert command committed at once with whatever its dialog holds, the edit finished, and the
// component's new BRep bodies taken as the result.
#include <utility>
#include <vector>

#include "platform/api/application.hpp"
#include "platform/api/design.hpp"
#include "platform/api/form.hpp"
#include "platform/api/mesh_body.hpp"
#include "platform/api/ui.hpp"

namespace zr_vx_core {

// The new Form feature and its result bodies, named "ZR_TSpline_Result_{:03d}" and shown.
// Throws std::runtime_error when there is nothing to convert, the Form cannot be made or
// edited, or no result body appears (the Form feature is then deleted again).
std::pair<platform::Ptr<platform::FormFeature>, std::vector<platform::Ptr<platform::BRepBody>>> _convert_quadmesh_to_tspline(
    const platform::Ptr<platform::Application>& app, const platform::Ptr<platform::UserInterface>& ui,
    const platform::Ptr<platform::Component>& root_comp, const std::vector<platform::Ptr<platform::MeshBody>>& mesh_bodies);

}  // namespace zr_vx_core
