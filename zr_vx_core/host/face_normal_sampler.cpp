#include "zr_vx_core/host/face_normal_sampler.hpp"
#include "zr_vx_core/shell/absorb.hpp"

#include <cmath>

namespace zr_vx_core {

NormalAtFn _face_normal_sampler_v161(const std::vector<platform::Ptr<platform::BRepFace>>& comp_faces) {
  std::vector<platform::Ptr<platform::BRepFace>> held(comp_faces);
  return [held](const Vec3& p3) -> std::optional<Vec3> {
    try {
      auto pt = platform::Point3D::create(p3[0], p3[1], p3[2]);
      std::optional<Vec3> best;
      double best_d = 0.0;
      for (const auto& face : held) {
        try {
          if (!face) continue;
          auto ev = face->evaluator();
          if (!ev) continue;
          platform::Ptr<platform::Point2D> uv;
          if (!ev->getParameterAtPoint(pt, uv) || !uv) continue;
          platform::Ptr<platform::Vector3D> n;
          if (!ev->getNormalAtParameter(uv, n) || !n) continue;
          double d = 0.0;
          try {
            platform::Ptr<platform::Point3D> sp;
            if (ev->getPointAtParameter(uv, sp) && sp) d = pt->distanceTo(sp);
          } catch (...) {
            rethrow_interrupt();
            d = 0.0;
          }
          if (!best || d < best_d) {
            best_d = d;
            best = Vec3{n->x(), n->y(), n->z()};
          }
        } catch (...) {
          rethrow_interrupt();
        }
      }
      return best;
    } catch (...) {
      rethrow_interrupt();
      return std::nullopt;
    }
  };
}

}  // namespace zr_vx_core
