// The exact position of one end vertex of a BRep edge.
#pragma once

#include <optional>
#include <string>

#include "platform/api/brep.hpp"
#include "zr_vx_core/host/vec.hpp"

namespace zr_vx_core {

// "Return an exact BRep edge endpoint when Fusion exposes one." `attr_name` is "startVertex"
// or "endVertex"; the vertex's geometry as (x, y, z) in cm, or no value when the edge has no
// such vertex, the vertex has no geometry, or any read fails. Never fails.
std::optional<Vec3> _edge_vertex_point_v54(const platform::Ptr<platform::BRepEdge>& edge,
                                           const std::string& attr_name);

}  // namespace zr_vx_core
