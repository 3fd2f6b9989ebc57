// Component-wise triple arithmetic and the closest point of a segment, shared by the boundary
// grids, the surface projection and the block face grids.
#pragma once

#include <algorithm>

#include "zr_vx_core/host/vec.hpp"

namespace zr_vx_core {

inline Vec3 _add3(const Vec3& a, const Vec3& b) { return Vec3{a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
inline Vec3 _scale3(const Vec3& a, double s) { return Vec3{a[0] * s, a[1] * s, a[2] * s}; }
// a + (b - a) * t, so t = 0 gives a exactly; t is not clamped.
inline Vec3 _lerp3(const Vec3& a, const Vec3& b, double t) {
  return Vec3{a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t};
}
// v / |v|, or `fallback` itself when |v| <= 1e-30 (a NaN coordinate counts as length 0).
inline Vec3 _normalize3(const Vec3& v, const Vec3& fallback = Vec3{1.0, 0.0, 0.0}) {
  const double l = _length(v);
  if (l <= 1e-30) return fallback;
  return Vec3{v[0] / l, v[1] / l, v[2] / l};
}
// The point of segment a-b nearest p; a itself for a segment of squared length <= 1e-30.
inline Vec3 _closest_point_on_segment3(const Vec3& p, const Vec3& a, const Vec3& b) {
  const Vec3 ab = _sub(b, a);
  const double d = _dot(ab, ab);
  if (d <= 1e-30) return a;
  const double t = std::max(0.0, std::min(1.0, _dot(_sub(p, a), ab) / d));
  return _add3(a, _scale3(ab, t));
}

}  // namespace zr_vx_core
