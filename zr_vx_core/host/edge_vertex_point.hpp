// The exact position of one end vertex of a BRep edge.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/api/brep.hpp"
#include "zr_vx_core/host/vec.hpp"

namespace zr_vx_core {

// "Return an exact BRep edge endpoint when Fusion exposes one." `attr_name` is "startVertex"
// or "endVertex"; the vertex's geometry as (x, y, z) in cm, or no value when the edge has no
// such vertex, the vertex has no geometry, or any read fails. Never fails.
std::optional<Vec3> _edge_vertex_point_v54(const platform::Ptr<platform::BRepEdge>& edge,
                                           const std::string& attr_name);

// The positions of the face's corners: the start and end vertices of its edges, in the order of
// its edges (a start before its end), each position once. A vertex that cannot be read is left
// out; a face without edges has none. Never fails.
std::vector<Vec3> _face_corner_points(const platform::Ptr<platform::BRepFace>& face);

}  // namespace zr_vx_core
