#pragma once
// The add-in's own small vector functions on plain triples and pairs of doubles.
//
// These are separate from the geometry engine's functions of the same names and differ in
// detail: _length takes max(0, d) of the squared length first (so a NaN coordinate gives 0.0),
// and _normalize falls back to (0, 0, 1) at a length of 1e-30 or less.
//
// A 3-D point or vector is a Vec3 (x, y, z); model-space points are in centimetres. A 2-D point
// is a Vec2: (x, y) of a host 2-D point or a surface-parameter pair (u, v).
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <span>
#include <stdexcept>

#include "platform/api/geometry_types.hpp"
#include "zr_vx_core/host/tolerances.hpp"

namespace zr_vx_core {

using Vec3 = std::array<double, 3>;
using Vec2 = std::array<double, 2>;

// ---- readers of host points -------------------------------------------------------------------
// `pt` is a handle to a host point or vector. An empty handle throws std::invalid_argument; a
// failure of the host reaches the caller unchanged.

template <class P>
Vec2 _p2(const P& pt) {
  if (!pt) throw std::invalid_argument("_p2: no point");
  const double x = static_cast<double>(pt->x());
  const double y = static_cast<double>(pt->y());
  return Vec2{x, y};
}

template <class P>
Vec3 _p3(const P& pt) {
  if (!pt) throw std::invalid_argument("_p3: no point");
  const double x = static_cast<double>(pt->x());
  const double y = static_cast<double>(pt->y());
  const double z = static_cast<double>(pt->z());
  return Vec3{x, y, z};
}

// A new host 2-D point made from t[0] and t[1].
platform::Ptr<platform::Point2D> _pt2(const Vec2& t);

// ---- arithmetic on triples --------------------------------------------------------------------

// Defined here so that the closest-point searches and grid passes, which call them millions of
// times, have them inlined.
inline Vec3 _sub(const Vec3& a, const Vec3& b) { return Vec3{a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline Vec3 _add(const Vec3& a, const Vec3& b) { return Vec3{a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
inline Vec3 _scale(const Vec3& v, double s) { return Vec3{v[0] * s, v[1] * s, v[2] * s}; }
// a[0]*b[0] + a[1]*b[1] + a[2]*b[2], summed from the left.
inline double _dot(const Vec3& a, const Vec3& b) {
  double s = a[0] * b[0];
  s = s + a[1] * b[1];
  s = s + a[2] * b[2];
  return s;
}
inline Vec3 _cross(const Vec3& a, const Vec3& b) {
  return Vec3{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
// max(0.0, _dot(v, v)) with 0.0 as the first candidate: a NaN coordinate gives 0.0, an infinite
// one an infinite square. _length is its root, so comparing these orders lengths without roots.
inline double _length_squared(const Vec3& v) {
  const double d = _dot(v, v);
  double m = 0.0;
  if (d > m) m = d;  // NaN and -0.0 keep the first candidate
  return m;
}
inline double _length(const Vec3& v) { return std::sqrt(_length_squared(v)); }
inline double _dist(const Vec3& a, const Vec3& b) { return _length(_sub(a, b)); }
// a + (b - a) * t, so t = 0 gives a exactly; t is not clamped.
inline Vec3 _lerp3(const Vec3& a, const Vec3& b, double t) {
  return Vec3{a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t};
}

// v / |v|, or the fallback when |v| <= 1e-30 (a NaN coordinate counts as length 0). The fallback
// is returned exactly as passed.
Vec3 _normalize(const Vec3& v);  // fallback (0, 0, 1)
inline Vec3 _normalize(const Vec3& v, const Vec3& fallback) {
  const double l = _length(v);
  if (l <= NEGLIGIBLE_MAGNITUDE) return fallback;
  return Vec3{v[0] / l, v[1] / l, v[2] / l};
}
std::optional<Vec3> _normalize(const Vec3& v, const std::optional<Vec3>& fallback);

// The point of segment a-b nearest p; a itself for a segment of squared length <= 1e-30.
inline Vec3 _closest_point_on_segment3(const Vec3& p, const Vec3& a, const Vec3& b) {
  const Vec3 ab = _sub(b, a);
  const double d = _dot(ab, ab);
  if (d <= NEGLIGIBLE_MAGNITUDE) return a;
  const double t = std::max(0.0, std::min(1.0, _dot(_sub(p, a), ab) / d));
  return _add(a, _scale(ab, t));
}

// ---- finiteness -------------------------------------------------------------------------------

// True when x is present and finite (neither infinite nor NaN).
bool _finite_num(std::optional<double> x);
// True when p holds exactly three finite coordinates.
bool _finite_pt3(std::span<const double> p);
inline bool _finite_pt3(const Vec3& p) { return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]); }
bool _finite_pt3(const std::optional<Vec3>& p);

}  // namespace zr_vx_core

namespace zr_vx_core {

// A count given as a number, truncated toward zero (2.9 counts as 2, -1.5 as -1). A value that
// is not finite, or too large for an integer, throws std::invalid_argument.
long long _int_trunc(double x);

}  // namespace zr_vx_core
