// Vector arithmetic on model-space triples and 2-D pairs.
//
// Twelve of the operations (_sub, _add, _scale, _dot, _cross, _length, _dist, _normalize,
// _sub2, _dot2, _cross2, _dist2) are looked up in one rebindable table, vector_ops(), at
// every call, so a replacement installed there serves every caller in the engine, the
// engine's own _length, _dist and _normalize included; one still bound to the engine's own
// is computed in place. _len2 and _norm2 are never replaced.
#pragma once

#include <array>
#include <cmath>

#include "zr_vantro_engine/tolerances.hpp"

namespace zr_vantro_engine {

using Vec3 = std::array<double, 3>;
using Vec2 = std::array<double, 2>;

// The x and y components of a triple.
inline constexpr Vec2 xy(const Vec3& a) { return Vec2{a[0], a[1]}; }

// The table of the twelve replaceable operations.
struct VectorOps {
  Vec3 (*_sub)(const Vec3& a, const Vec3& b);
  Vec3 (*_add)(const Vec3& a, const Vec3& b);
  Vec3 (*_scale)(const Vec3& a, double s);
  double (*_dot)(const Vec3& a, const Vec3& b);
  Vec3 (*_cross)(const Vec3& a, const Vec3& b);
  double (*_length)(const Vec3& v);
  double (*_dist)(const Vec3& a, const Vec3& b);
  Vec3 (*_normalize)(const Vec3& v, const Vec3& fb);
  Vec2 (*_sub2)(const Vec2& a, const Vec2& b);
  double (*_dot2)(const Vec2& a, const Vec2& b);
  double (*_cross2)(const Vec2& a, const Vec2& b);
  double (*_dist2)(const Vec2& a, const Vec2& b);
};

// The engine's own operations (what the table holds unless something was rebound), defined
// below the dispatching ones that some of them call.
namespace builtin {
inline Vec3 _sub(const Vec3& a, const Vec3& b);
inline Vec3 _add(const Vec3& a, const Vec3& b);
inline Vec3 _scale(const Vec3& a, double s);
inline double _dot(const Vec3& a, const Vec3& b);
inline Vec3 _cross(const Vec3& a, const Vec3& b);
inline double _length(const Vec3& v);  // sqrt of the current _dot(v, v)
inline double _dist(const Vec3& a, const Vec3& b);  // current _length of current _sub
inline Vec3 _normalize(const Vec3& v, const Vec3& fb);  // uses the current _length
inline Vec2 _sub2(const Vec2& a, const Vec2& b);
inline double _dot2(const Vec2& a, const Vec2& b);
inline double _cross2(const Vec2& a, const Vec2& b);
inline double _dist2(const Vec2& a, const Vec2& b);
}  // namespace builtin

// The table of the engine's own operations.
VectorOps default_vector_ops();

namespace detail {
extern VectorOps g_vector_ops;
}

// The current binding; assign members to rebind an operation.
inline VectorOps& vector_ops() { return detail::g_vector_ops; }
// Restores the engine's own twelve operations.
void reset_vector_ops();

// Rebinds the table for a scope and restores the previous binding afterwards.
class ScopedVectorOps {
 public:
  explicit ScopedVectorOps(const VectorOps& ops) : saved_(vector_ops()) { vector_ops() = ops; }
  ~ScopedVectorOps() { vector_ops() = saved_; }
  ScopedVectorOps(const ScopedVectorOps&) = delete;
  ScopedVectorOps& operator=(const ScopedVectorOps&) = delete;

 private:
  VectorOps saved_;
};

// ---- dispatching operations -----------------------------------------------------------------

// An operation still bound to the engine's own is computed in place, the very arithmetic of
// the bound one, without the call through the table.
#define ZRV_DISPATCH(op, ...)                                          \
  const auto bound = detail::g_vector_ops.op;                          \
  return bound == &builtin::op ? builtin::op(__VA_ARGS__) : bound(__VA_ARGS__)

inline Vec3 _sub(const Vec3& a, const Vec3& b) { ZRV_DISPATCH(_sub, a, b); }
inline Vec3 _add(const Vec3& a, const Vec3& b) { ZRV_DISPATCH(_add, a, b); }
inline Vec3 _scale(const Vec3& a, double s) { ZRV_DISPATCH(_scale, a, s); }
inline double _dot(const Vec3& a, const Vec3& b) { ZRV_DISPATCH(_dot, a, b); }
inline Vec3 _cross(const Vec3& a, const Vec3& b) { ZRV_DISPATCH(_cross, a, b); }
inline double _length(const Vec3& v) { ZRV_DISPATCH(_length, v); }
inline double _dist(const Vec3& a, const Vec3& b) { ZRV_DISPATCH(_dist, a, b); }
inline Vec3 _normalize(const Vec3& v, const Vec3& fb = Vec3{1.0, 0.0, 0.0}) { ZRV_DISPATCH(_normalize, v, fb); }
inline Vec2 _sub2(const Vec2& a, const Vec2& b) { ZRV_DISPATCH(_sub2, a, b); }
inline double _dot2(const Vec2& a, const Vec2& b) { ZRV_DISPATCH(_dot2, a, b); }
inline double _cross2(const Vec2& a, const Vec2& b) { ZRV_DISPATCH(_cross2, a, b); }
inline double _dist2(const Vec2& a, const Vec2& b) { ZRV_DISPATCH(_dist2, a, b); }

#undef ZRV_DISPATCH

namespace builtin {
inline Vec3 _sub(const Vec3& a, const Vec3& b) { return Vec3{a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline Vec3 _add(const Vec3& a, const Vec3& b) { return Vec3{a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
inline Vec3 _scale(const Vec3& a, double s) { return Vec3{a[0] * s, a[1] * s, a[2] * s}; }
inline double _dot(const Vec3& a, const Vec3& b) {
  double xy = a[0] * b[0] + a[1] * b[1];
  return xy + a[2] * b[2];
}
inline Vec3 _cross(const Vec3& a, const Vec3& b) {
  return Vec3{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
inline double _length(const Vec3& v) { return std::sqrt(zr_vantro_engine::_dot(v, v)); }
inline double _dist(const Vec3& a, const Vec3& b) { return zr_vantro_engine::_length(zr_vantro_engine::_sub(a, b)); }
inline Vec3 _normalize(const Vec3& v, const Vec3& fb) {
  const double l = zr_vantro_engine::_length(v);
  if (l > NORMALIZE_MIN_LENGTH) return Vec3{v[0] / l, v[1] / l, v[2] / l};
  return fb;
}
inline Vec2 _sub2(const Vec2& a, const Vec2& b) { return Vec2{a[0] - b[0], a[1] - b[1]}; }
inline double _dot2(const Vec2& a, const Vec2& b) { return a[0] * b[0] + a[1] * b[1]; }
inline double _cross2(const Vec2& a, const Vec2& b) { return a[0] * b[1] - a[1] * b[0]; }
inline double _dist2(const Vec2& a, const Vec2& b) { return std::hypot(a[0] - b[0], a[1] - b[1]); }
}  // namespace builtin

// The 2-D operations applied to triples read their x and y only.
inline Vec2 _sub2(const Vec3& a, const Vec3& b) { return _sub2(xy(a), xy(b)); }
inline double _dot2(const Vec3& a, const Vec3& b) { return _dot2(xy(a), xy(b)); }
inline double _cross2(const Vec3& a, const Vec3& b) { return _cross2(xy(a), xy(b)); }
inline double _dist2(const Vec3& a, const Vec3& b) { return _dist2(xy(a), xy(b)); }

// ---- never replaced ---------------------------------------------------------------------------

// hypot(v.x, v.y).
inline double _len2(const Vec2& v) { return std::hypot(v[0], v[1]); }
// v / |v| when |v| > 1e-14 (by _len2), otherwise (1, 0); a NaN length also gives (1, 0).
inline Vec2 _norm2(const Vec2& v) {
  const double l = _len2(v);
  if (l > NORMALIZE_MIN_LENGTH) return Vec2{v[0] / l, v[1] / l};
  return Vec2{1.0, 0.0};
}

}  // namespace zr_vantro_engine
