#include "zr_vx_core/host/edge_vertex_point.hpp"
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

}  // namespace zr_vx_core
