/*
 * Takes a point to the face's parameter space and back to the surface, yielding a trim verdict and
 * the distance between the point and its surface image.
 */
#include "zr_vx_core/host/face_membership.hpp"

#include <limits>

#include "platform/api/evaluators.hpp"
#include "zr_vx_core/shell/absorb.hpp"

namespace zr_vx_core {

FaceMembership _face_point_membership_v1758(const platform::Ptr<platform::BRepFace>& face, const Vec3& point) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  try {
    if (!face) return {false, inf};
    auto ev = face->evaluator();
    if (!ev) return {false, inf};
    auto host_point = platform::Point3D::create(point[0], point[1], point[2]);
    platform::Ptr<platform::Point2D> param;
    if (!ev->getParameterAtPoint(host_point, param) || !param) return {false, inf};
    // A trim test that cannot answer must not hide the face from the cut: count it as on.
    const bool on_face = absorb_failure([&] { return ev->isParameterOnFace(param); }, true);
    platform::Ptr<platform::Point3D> surface_point;
    // Infinity marks an unknown distance and fails any finite tolerance test, while the trim
    // verdict already found is kept.
    if (!ev->getPointAtParameter(param, surface_point) || !surface_point) return {on_face, inf};
    // The verdict concerns the parameter alone, so a point off the surface can come back as on the
    // face with a distance above zero; both values have to be checked.
    return {on_face, _dist(point, Vec3{surface_point->x(), surface_point->y(), surface_point->z()})};
  } catch (...) {
    rethrow_interrupt();
    return {false, inf};
  }
}

}  // namespace zr_vx_core
