#include "zr_vx_core/host/vec.hpp"

#include <cmath>

namespace zr_vx_core {

platform::Ptr<platform::Point2D> _pt2(const Vec2& t) {
  return platform::Point2D::create(static_cast<double>(t[0]), static_cast<double>(t[1]));
}

Vec3 _sub(const Vec3& a, const Vec3& b) { return Vec3{a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }

Vec3 _add(const Vec3& a, const Vec3& b) { return Vec3{a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }

Vec3 _scale(const Vec3& v, double s) { return Vec3{v[0] * s, v[1] * s, v[2] * s}; }

double _dot(const Vec3& a, const Vec3& b) {
  double s = a[0] * b[0];
  s = s + a[1] * b[1];
  s = s + a[2] * b[2];
  return s;
}

Vec3 _cross(const Vec3& a, const Vec3& b) {
  return Vec3{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

double _length(const Vec3& v) {
  const double d = _dot(v, v);
  double m = 0.0;
  if (d > m) m = d;  // NaN and -0.0 keep the first candidate
  return std::sqrt(m);
}

double _dist(const Vec3& a, const Vec3& b) { return _length(_sub(a, b)); }

Vec3 _normalize(const Vec3& v) { return _normalize(v, Vec3{0.0, 0.0, 1.0}); }

Vec3 _normalize(const Vec3& v, const Vec3& fallback) {
  const double l = _length(v);
  if (l <= 1e-30) return fallback;
  return Vec3{v[0] / l, v[1] / l, v[2] / l};
}

std::optional<Vec3> _normalize(const Vec3& v, const std::optional<Vec3>& fallback) {
  const double l = _length(v);
  if (l <= 1e-30) return fallback;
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

bool _finite_pt3(const Vec3& p) { return _finite_pt3(std::span<const double>(p.data(), p.size())); }

bool _finite_pt3(const std::optional<Vec3>& p) { return p.has_value() && _finite_pt3(*p); }

}  // namespace zr_vx_core

namespace zr_vx_core {

long long _int_trunc(double x) {
  if (!std::isfinite(x) || std::fabs(x) >= 9.0e18) {
    throw std::invalid_argument("count is not a finite integer value");
  }
  return static_cast<long long>(std::trunc(x));
}

}  // namespace zr_vx_core
