/*
 * Solves the two normal equations of the linearised lift at each step and moves the parameter by
 * their solution. Each step costs three lifts, two on the first when the caller hands in the start
 * point, plus one once the step has settled, to test the point that is returned.
 */
#include "zr_vx_core/host/newton_foot.hpp"

#include <cmath>

#include "zr_vx_core/host/tolerances.hpp"

namespace zr_vx_core {

namespace {

constexpr int kNewtonSteps = 12;

}  // namespace

std::optional<NewtonFoot> _newton_foot(const std::function<Vec3(const Vec2&)>& lift, const Vec3& p, Vec2 x,
                                       const NewtonFootSettings& settings, const Vec3* lifted) {
  const double step = settings.step;
  for (int it = 0; it < kNewtonSteps; ++it) {
    const Vec3 s = it == 0 && lifted ? *lifted : lift(x);
    const Vec3 su = _scale(_sub(lift(Vec2{x[0] + step, x[1]}), s), 1.0 / step);
    const Vec3 sv = _scale(_sub(lift(Vec2{x[0], x[1] + step}), s), 1.0 / step);
    const double a = _dot(su, su), b = _dot(su, sv), c = _dot(sv, sv);
    const double det = a * c - b * b;
    // det / (a * c) is the squared sine of the angle between the derivatives, so parameter scaling
    // does not matter. The negated comparison also refuses a NaN or a zero derivative.
    if (!(det > SEEDED_JACOBIAN_FRACTION * a * c)) return std::nullopt;
    const Vec3 r = _sub(p, s);
    const double gu = _dot(r, su), gv = _dot(r, sv);
    const Vec2 dx{(c * gu - b * gv) / det, (a * gv - b * gu) / det};
    x = Vec2{x[0] + dx[0], x[1] + dx[1]};
    if (settings.inside && !settings.inside(x)) return std::nullopt;
    if (std::hypot(dx[0], dx[1]) > settings.settled) continue;
    const Vec3 q = lift(x);
    const Vec3 off = _sub(p, q);
    const double d = _length(off);
    if (!(d <= settings.near)) return std::nullopt;
    const double slack = SEEDED_FOOT_ANGLE * d + SEEDED_FOOT_SLACK;
    if (std::abs(_dot(off, su)) > slack * std::sqrt(a) || std::abs(_dot(off, sv)) > slack * std::sqrt(c))
      return std::nullopt;
    return NewtonFoot{x, q};
  }
  return std::nullopt;
}

}  // namespace zr_vx_core
