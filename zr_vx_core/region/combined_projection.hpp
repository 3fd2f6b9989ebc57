// One closest-point projection over all faces of a region, its holes covered by fans.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/api/brep.hpp"
#include "zr_vx_core/host/face_tessellation.hpp"
#include "zr_vx_core/host/tri_projection.hpp"

namespace zr_vx_core {

// The faces' tessellations (at mesh_tol_cm, faces with fewer than 3 nodes or indices skipped)
// joined into one mesh, plus a fan round the centroid of every cap loop of at least 3 points;
// (projection, "combined projection nodes={} tris={}" with " (native)" for the accelerator's),
// or (none, "no combined projection mesh") for fewer than 3 nodes, or (none, "combined
// projection invalid"). A failure of the projection build reaches the caller.
std::pair<ProjectionPtr, std::string> _build_combined_projection(
    const std::vector<platform::Ptr<platform::BRepFace>>& comp_faces, double mesh_tol_cm,
    const std::optional<std::vector<std::vector<Vec3>>>& cap_loops = std::nullopt);

// The same with each face's tessellation made by `tessellate` in place of the tessellation at a
// tolerance (an error other than an interrupt leaves the face out, as there).
using FaceTessellator = std::function<FaceTessellation(const platform::Ptr<platform::BRepFace>&)>;
std::pair<ProjectionPtr, std::string> _build_combined_projection(
    const std::vector<platform::Ptr<platform::BRepFace>>& comp_faces, const FaceTessellator& tessellate,
    const std::optional<std::vector<std::vector<Vec3>>>& cap_loops = std::nullopt);

}  // namespace zr_vx_core
