#include "zr_vantro_engine/vec.hpp"

#include "zr_vantro_engine/tolerances.hpp"

namespace zr_vantro_engine {

namespace builtin {
Vec3 _sub(const Vec3& a, const Vec3& b) { return Vec3{a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 _add(const Vec3& a, const Vec3& b) { return Vec3{a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec3 _scale(const Vec3& a, double s) { return Vec3{a[0] * s, a[1] * s, a[2] * s}; }
double _dot(const Vec3& a, const Vec3& b) {
  double xy = a[0] * b[0] + a[1] * b[1];
  return xy + a[2] * b[2];
}
Vec3 _cross(const Vec3& a, const Vec3& b) {
  return Vec3{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double _length(const Vec3& v) { return std::sqrt(zr_vantro_engine::_dot(v, v)); }
double _dist(const Vec3& a, const Vec3& b) {
  return zr_vantro_engine::_length(zr_vantro_engine::_sub(a, b));
}
Vec3 _normalize(const Vec3& v, const Vec3& fb) {
  const double l = zr_vantro_engine::_length(v);
  if (l > NORMALIZE_MIN_LENGTH) return Vec3{v[0] / l, v[1] / l, v[2] / l};
  return fb;
}
Vec2 _sub2(const Vec2& a, const Vec2& b) { return Vec2{a[0] - b[0], a[1] - b[1]}; }
double _dot2(const Vec2& a, const Vec2& b) { return a[0] * b[0] + a[1] * b[1]; }
double _cross2(const Vec2& a, const Vec2& b) { return a[0] * b[1] - a[1] * b[0]; }
double _dist2(const Vec2& a, const Vec2& b) { return std::hypot(a[0] - b[0], a[1] - b[1]); }
}  // namespace builtin

namespace {
constexpr VectorOps kBuiltinOps{&builtin::_sub,    &builtin::_add,       &builtin::_scale,  &builtin::_dot,
                   &builtin::_cross,  &builtin::_length,    &builtin::_dist,   &builtin::_normalize,
                   &builtin::_sub2,   &builtin::_dot2,      &builtin::_cross2, &builtin::_dist2};
}  // namespace

VectorOps default_vector_ops() { return kBuiltinOps; }

namespace detail {
constinit VectorOps g_vector_ops = kBuiltinOps;
}

void reset_vector_ops() { detail::g_vector_ops = default_vector_ops(); }

}  // namespace zr_vantro_engine
