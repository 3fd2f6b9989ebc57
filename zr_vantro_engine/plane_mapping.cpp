/*
 * Fits a plane to a closed 3-D loop and converts points between space and the plane's 2-D
 * coordinates. make_plane_mapping averages the points for the origin and turns the loop's normal
 * into two axes; the mapping then projects with dot products and lifts back with a weighted sum of
 * the axes. The offset along the normal is dropped, so only points on the plane survive the round
 * trip.
 */
#include "zr_vantro_engine/plane_mapping.hpp"

#include <cmath>

#include "zr_vantro_engine/errors.hpp"

namespace zr_vantro_engine {

Vec3 polygon_newell_normal(const std::vector<Vec3>& pts) {
  double nx = 0.0, ny = 0.0, nz = 0.0;
  const std::size_t n = pts.size();
  for (std::size_t i = 0; i < n; ++i) {
    const Vec3& a = pts[i];
    const Vec3& b = pts[(i + 1) % n];
    nx += (a[1] - b[1]) * (a[2] + b[2]);
    ny += (a[2] - b[2]) * (a[0] + b[0]);
    nz += (a[0] - b[0]) * (a[1] + b[1]);
  }
  return _normalize(Vec3{nx, ny, nz}, Vec3{0.0, 0.0, 1.0});
}

std::pair<Vec3, Vec3> plane_basis(const Vec3& normal) {
  const Vec3 n = _normalize(normal);
  // The helper axis changes to x once the normal is within about 26 degrees of z, because a cross
  // product with a nearly parallel axis is too short to give a reliable direction. A normal of (0,
  // 0, 1) yields u = (0, -1, 0) and v = (1, 0, 0).
  const Vec3 a = std::fabs(n[2]) < 0.9 ? Vec3{0.0, 0.0, 1.0} : Vec3{1.0, 0.0, 0.0};
  const Vec3 u = _normalize(_cross(a, n));
  const Vec3 v = _cross(n, u);
  return {u, v};
}

Vec2 PlaneMapping::to2d(const Vec3& p) const {
  const Vec3 d = _sub(p, origin);
  return Vec2{_dot(d, u), _dot(d, v)};
}

Vec3 PlaneMapping::to3d(const Vec2& p2) const {
  return _add(origin, _add(_scale(u, p2[0]), _scale(v, p2[1])));
}

std::function<Vec2(const Vec3&)> PlaneMapping::to2d_fn() const {
  // The callable holds its own copy, so it stays valid after this mapping is gone.
  const PlaneMapping m = *this;
  return [m](const Vec3& p) { return m.to2d(p); };
}

std::function<Vec3(const Vec2&)> PlaneMapping::to3d_fn() const {
  const PlaneMapping m = *this;
  return [m](const Vec2& p) { return m.to3d(p); };
}

PlaneMapping make_plane_mapping(const std::vector<Vec3>& pts3) {
  if (pts3.empty()) throw DegenerateInputError("make_plane_mapping: the loop has no points");
  const double n = static_cast<double>(pts3.size());
  double sx = 0.0, sy = 0.0, sz = 0.0;
  for (const Vec3& p : pts3) {
    sx += p[0];
    sy += p[1];
    sz += p[2];
  }
  PlaneMapping m;
  m.origin = Vec3{sx / n, sy / n, sz / n};
  const auto [u, v] = plane_basis(polygon_newell_normal(pts3));
  m.u = u;
  m.v = v;
  return m;
}

}  // namespace zr_vantro_engine
