#include "zr_vx_core/neck/seeded_projection.hpp"

#include <cmath>
#include <utility>

#include "zr_vx_core/neck/tolerances.hpp"
#include "zr_vx_core/shell/absorb.hpp"

namespace zr_vx_core {

namespace {

// The feet kept as seeds: more than a chord's points, so each point of a sweep finds its own
// foot of the sweep before.
constexpr std::size_t kKeptFeet = 64;
constexpr int kNewtonSteps = 12;

}  // namespace

SeededProjection::SeededProjection(To3d to3d, To2d to2d, Project project, double diag)
    : to3d_(std::move(to3d)), to2d_(std::move(to2d)), project_(std::move(project)),
      near_(SEEDED_FOOT_DIAG_FRACTION * diag), step_(SEEDED_STEP_DIAG_FRACTION * diag),
      settled_(SEEDED_SETTLED_DIAG_FRACTION * diag) {}

Vec3 SeededProjection::operator()(const Vec3& p) {
  if (near_ > 0.0 && !feet_.empty()) {
    const Foot* seed = &feet_.front();
    for (const Foot& f : feet_)
      if (_dist(f.p3, p) < _dist(seed->p3, p)) seed = &f;
    Foot found;
    if (absorb_failure([&] { return newton(p, seed->p2, found); }, false)) {
      keep(found);
      ++seeded_;
      return found.p3;
    }
  }
  // The domain's own answer, to3d of to2d; its 2-D point seeds the next ones.
  try {
    const Vec2 x = to2d_(p);
    const Vec3 q = to3d_(x);
    keep(Foot{q, x});
    return q;
  } catch (...) {
    rethrow_interrupt();
  }
  return project_(p);
}

// Gauss-Newton on |to3d(x) - p|^2 from `x`, the lift's derivatives taken by differences of
// step_. The foot is taken once the step has settled, within near_ of p, its offset
// perpendicular to both derivatives.
bool SeededProjection::newton(const Vec3& p, Vec2 x, Foot& out) const {
  for (int it = 0; it < kNewtonSteps; ++it) {
    const Vec3 s = to3d_(x);
    const Vec3 su = _scale(_sub(to3d_(Vec2{x[0] + step_, x[1]}), s), 1.0 / step_);
    const Vec3 sv = _scale(_sub(to3d_(Vec2{x[0], x[1] + step_}), s), 1.0 / step_);
    const double a = _dot(su, su), b = _dot(su, sv), c = _dot(sv, sv);
    const double det = a * c - b * b;
    // A lift that stops changing in a direction (clamped at the rim of the surface, at a pole).
    if (!(det > SEEDED_JACOBIAN_FRACTION * a * c)) return false;
    const Vec3 r = _sub(p, s);
    const double gu = _dot(r, su), gv = _dot(r, sv);
    const Vec2 dx{(c * gu - b * gv) / det, (a * gv - b * gu) / det};
    x = Vec2{x[0] + dx[0], x[1] + dx[1]};
    if (std::hypot(dx[0], dx[1]) > settled_) continue;
    const Vec3 q = to3d_(x);
    const Vec3 off = _sub(p, q);
    const double d = _length(off);
    if (!(d <= near_)) return false;
    const double slack = SEEDED_FOOT_ANGLE * d + SEEDED_FOOT_SLACK;
    if (std::abs(_dot(off, su)) > slack * std::sqrt(a) || std::abs(_dot(off, sv)) > slack * std::sqrt(c)) return false;
    out = Foot{q, x};
    return true;
  }
  return false;
}

void SeededProjection::keep(const Foot& f) {
  if (feet_.size() < kKeptFeet) {
    feet_.push_back(f);
  } else {
    feet_[next_] = f;
    next_ = (next_ + 1) % kKeptFeet;
  }
}

}  // namespace zr_vx_core
