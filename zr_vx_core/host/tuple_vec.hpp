// The add-in's own small vector functions on model-space triples (cm). They are separate from
// the geometry engine's vector set and behave differently on NaN: a length whose square is not
// a number is 0.0 here.
#pragma once

#include <array>
#include <cmath>
#include <optional>
#include <vector>

namespace zr_vx_core {

using Vec3 = std::array<double, 3>;

inline Vec3 _sub(const Vec3& a, const Vec3& b) { return Vec3{a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline Vec3 _add(const Vec3& a, const Vec3& b) { return Vec3{a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
inline Vec3 _scale(const Vec3& v, double s) { return Vec3{v[0] * s, v[1] * s, v[2] * s}; }
// Summed from the left: (x term + y term) + z term.
inline double _dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline Vec3 _cross(const Vec3& a, const Vec3& b) {
  return Vec3{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
// sqrt(max(0.0, v.v)) with 0.0 as the first candidate: a NaN square gives 0.0.
inline double _length(const Vec3& v) {
  const double d = _dot(v, v);
  return std::sqrt(d > 0.0 ? d : 0.0);
}
inline double _dist(const Vec3& a, const Vec3& b) { return _length(_sub(a, b)); }
// v / |v|, or `fallback` unchanged when |v| <= 1e-30.
inline std::optional<Vec3> _normalize(const Vec3& v, const std::optional<Vec3>& fallback = Vec3{0.0, 0.0, 1.0}) {
  const double l = _length(v);
  if (l <= 1e-30) return fallback;
  return Vec3{v[0] / l, v[1] / l, v[2] / l};
}
inline bool _finite_num(std::optional<double> x) { return x.has_value() && std::isfinite(*x); }
// True for a point of exactly three finite coordinates.
inline bool _finite_pt3(const Vec3& p) {
  return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}
inline bool _finite_pt3(const std::optional<Vec3>& p) { return p.has_value() && _finite_pt3(*p); }
inline bool _finite_pt3(const std::vector<double>& p) {
  return p.size() == 3 && std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}

}  // namespace zr_vx_core
