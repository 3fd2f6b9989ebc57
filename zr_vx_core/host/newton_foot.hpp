#pragma once
// The foot of a point on a surface by Gauss-Newton from a parameter close by. Points that follow
// one another closely (a perimeter's samples, a faired chord's points from one sweep to the
// next) each have a seed in the foot of the point before, so the host's search over the whole
// surface need not find it again.
#include <functional>
#include <optional>

#include "zr_vx_core/host/vec.hpp"

namespace zr_vx_core {

struct NewtonFootSettings {
  double step = 0.0;     // the lift's derivatives are differences over this step
  double settled = 0.0;  // a Newton step this short has settled
  double near = 0.0;     // the farthest a foot may lie from its point
  // Whether a parameter may be stepped to; a step to one that may not gives no foot. Empty: any.
  std::function<bool(const Vec2&)> inside;
};

struct NewtonFoot {
  Vec2 x;   // the foot's parameter
  Vec3 p3;  // the foot, lift(x)
};

// Gauss-Newton on |lift(x) - p|^2 from `x`, the lift's derivatives taken by forward differences.
// The foot is taken once the step has settled, within `near` of p, its offset perpendicular to
// both derivatives: the surface would have to come back within that distance of itself for
// another point to lie nearer. No value where the derivatives stop being independent (a lift
// clamped at the rim of the surface, a pole), where a step leaves `inside` or where Newton does
// not settle; failures of the lift are passed on. `lifted`, when given, is lift(x) already
// known (the lift is a function of x alone), and is not asked again.
std::optional<NewtonFoot> _newton_foot(const std::function<Vec3(const Vec2&)>& lift, const Vec3& p, Vec2 x,
                                       const NewtonFootSettings& settings, const Vec3* lifted = nullptr);

}  // namespace zr_vx_core
