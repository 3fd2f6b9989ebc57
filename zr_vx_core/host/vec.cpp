/*
 * Holds the vector helpers that are not inlined, along with the finiteness checks and the
 * truncation of counts.
 */
#include "zr_vx_core/host/vec.hpp"

#include "zr_vx_core/host/tolerances.hpp"

#include <cmath>

namespace zr_vx_core {

platform::Ptr<platform::Point2D> _pt2(const Vec2& t) {
  return platform::Point2D::create(static_cast<double>(t[0]), static_cast<double>(t[1]));
}

// The Vec3 fallback selects the inline overload exactly, not the one with an optional fallback.
Vec3 _normalize(const Vec3& v) { return _normalize(v, Vec3{0.0, 0.0, 1.0}); }

std::optional<Vec3> _normalize(const Vec3& v, const std::optional<Vec3>& fallback) {
  const double l = _length(v);
  // Passing std::nullopt as the fallback lets a caller detect a vector without direction.
  if (l <= NEGLIGIBLE_MAGNITUDE) return fallback;
  return Vec3{v[0] / l, v[1] / l, v[2] / l};
}

bool _finite_num(std::optional<double> x) { return x.has_value() && std::isfinite(*x); }

bool _finite_pt3(std::span<const double> p) {
  if (p.size() != 3) return false;
  for (double c : p) {
    if (!_finite_num(c)) return false;
  }
  return true;
}

bool _finite_pt3(const std::optional<Vec3>& p) { return p.has_value() && _finite_pt3(*p); }

}  // namespace zr_vx_core

namespace zr_vx_core {

long long _int_trunc(double x) {
  // The limit lies below the largest long long, about 9.22e18, so the cast cannot overflow.
  if (!std::isfinite(x) || std::fabs(x) >= 9.0e18) {
    throw std::invalid_argument("count is not a finite integer value");
  }
  return static_cast<long long>(std::trunc(x));
}

}  // namespace zr_vx_core
