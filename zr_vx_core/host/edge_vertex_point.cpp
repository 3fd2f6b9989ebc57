/*
 * Reads edge ends as plain coordinates and gathers them into a face's corner list. An unreadable
 * vertex becomes an empty optional, so one bad edge end costs only itself.
 */
#include "zr_vx_core/host/edge_vertex_point.hpp"

#include <algorithm>

#include "zr_vx_core/host/region_topology.hpp"
#include "zr_vx_core/shell/absorb.hpp"

namespace zr_vx_core {

std::optional<Vec3> _edge_vertex_point_v54(const platform::Ptr<platform::BRepEdge>& edge,
                                           const std::string& attr_name) {
  try {
    if (!edge) return std::nullopt;
    platform::Ptr<platform::BRepVertex> v;
    if (attr_name == "startVertex")
      v = edge->startVertex();
    else if (attr_name == "endVertex")
      v = edge->endVertex();
    else
      return std::nullopt;
    if (!v) return std::nullopt;
    auto g = v->geometry();
    if (!g) return std::nullopt;
    return _p3(g);
  } catch (...) {
    rethrow_interrupt();
    return std::nullopt;
  }
}

std::vector<Vec3> _face_corner_points(const platform::Ptr<platform::BRepFace>& face) {
  std::vector<Vec3> out;
  // Edges that meet share a vertex, so each corner usually turns up twice: a rectangle gives eight
  // ends but four corners. The match is exact, without a tolerance, so positions differing in the
  // last digit both stay.
  for (const auto& edge : _face_edges(face))
    for (const char* end : {"startVertex", "endVertex"})
      if (const std::optional<Vec3> p = _edge_vertex_point_v54(edge, end);
          p && std::find(out.begin(), out.end(), *p) == out.end())
        out.push_back(*p);
  return out;
}

}  // namespace zr_vx_core
