#include "zr_vx_core/host/face_normal_sampler.hpp"
#include "zr_vx_core/shell/absorb.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <stdexcept>

#include "zr_vx_core/host/tolerances.hpp"

namespace zr_vx_core {

NormalAtFn _face_normal_sampler_v161(const std::vector<platform::Ptr<platform::BRepFace>>& comp_faces) {
  std::vector<platform::Ptr<platform::BRepFace>> held(comp_faces);
  return [held](const Vec3& p3) -> std::optional<Vec3> {
    try {
      auto pt = platform::Point3D::create(p3[0], p3[1], p3[2]);
      std::optional<Vec3> best;
      double best_d = 0.0;
      for (const auto& face : held) {
        try {
          if (!face) continue;
          auto ev = face->evaluator();
          if (!ev) continue;
          platform::Ptr<platform::Point2D> uv;
          if (!ev->getParameterAtPoint(pt, uv) || !uv) continue;
          platform::Ptr<platform::Vector3D> n;
          if (!ev->getNormalAtParameter(uv, n) || !n) continue;
          double d = 0.0;
          try {
            platform::Ptr<platform::Point3D> sp;
            if (ev->getPointAtParameter(uv, sp) && sp) d = pt->distanceTo(sp);
          } catch (...) {
            rethrow_interrupt();
            d = 0.0;
          }
          if (!best || d < best_d) {
            best_d = d;
            best = Vec3{n->x(), n->y(), n->z()};
          }
        } catch (...) {
          rethrow_interrupt();
        }
      }
      return best;
    } catch (...) {
      rethrow_interrupt();
      return std::nullopt;
    }
  };
}

namespace {

constexpr int kNewtonSteps = 12;

// The face's own box and what Newton needs of it; `usable` false where Newton is not tried.
struct SeedBox {
  bool usable = false;
  double u0 = 0.0, v0 = 0.0, u1 = 0.0, v1 = 0.0;
  // Whether each side (u low, u high, v low, v high) is also a side of the surface's range, so
  // that the host's search holds a foot there.
  std::array<bool, 4> surface_side{};
};

bool same_bound(double a, double b, double width) { return std::abs(a - b) <= NEGLIGIBLE_STEP * std::max(width, 1.0); }

SeedBox seed_box(const platform::Ptr<platform::BRepFace>& face, const platform::Ptr<platform::SurfaceEvaluator>& ev) {
  SeedBox box;
  const auto surface = face->geometry();
  if (!surface || surface->surfaceType() != platform::SurfaceTypes::NurbsSurfaceType) return box;
  if (ev->isClosedInU() || ev->isClosedInV()) return box;
  const auto range = ev->parametricRange();
  const auto surface_ev = surface->evaluator();
  const auto surface_range = surface_ev ? surface_ev->parametricRange() : nullptr;
  if (!range || !surface_range) return box;
  box.u0 = range->minPoint()->x();
  box.v0 = range->minPoint()->y();
  box.u1 = range->maxPoint()->x();
  box.v1 = range->maxPoint()->y();
  const double wu = box.u1 - box.u0, wv = box.v1 - box.v0;
  if (!(wu > ZERO_UV_SPAN) || !(wv > ZERO_UV_SPAN) || !std::isfinite(wu) || !std::isfinite(wv)) return box;
  box.surface_side = {
      same_bound(box.u0, surface_range->minPoint()->x(), wu), same_bound(box.u1, surface_range->maxPoint()->x(), wu),
      same_bound(box.v0, surface_range->minPoint()->y(), wv), same_bound(box.v1, surface_range->maxPoint()->y(), wv)};
  box.usable = true;
  return box;
}

// The parameter of fraction f of [lo, hi], the bounds themselves at 0 and 1.
double param_at(double f, double lo, double hi) { return f <= 0.0 ? lo : f >= 1.0 ? hi : lo + f * (hi - lo); }

// Gauss-Newton on |lift(x) - p|^2 over the unit box from `x`, a coordinate held on a side of the
// box while the distance falls beyond it; the foot (as fractions) once a step has settled, within
// `near` of p, its offset perpendicular along each free direction and pointing out of the box
// across each held side, which must be one of the surface's own sides.
std::optional<Vec2> bounded_foot(const std::function<Vec3(const Vec2&)>& lift, const Vec3& p, Vec2 x, double near,
                                 const std::array<bool, 4>& surface_side) {
  const double h = SEEDED_UV_STEP_FRACTION;
  auto derivative = [&](const Vec3& s, int k) {
    Vec2 y = x;
    const bool back = y[k] + h > 1.0;
    y[k] += back ? -h : h;
    const Vec3 d = _sub(lift(y), s);
    return _scale(d, back ? -1.0 / h : 1.0 / h);
  };
  for (int it = 0; it < kNewtonSteps; ++it) {
    const Vec3 s = lift(x);
    const Vec3 su = derivative(s, 0), sv = derivative(s, 1);
    const double a = _dot(su, su), b = _dot(su, sv), c = _dot(sv, sv);
    if (!(a > 0.0) || !(c > 0.0)) return std::nullopt;
    const Vec3 r = _sub(p, s);
    const double gu = _dot(r, su), gv = _dot(r, sv);
    const bool hold_u = (x[0] <= 0.0 && gu < 0.0) || (x[0] >= 1.0 && gu > 0.0);
    const bool hold_v = (x[1] <= 0.0 && gv < 0.0) || (x[1] >= 1.0 && gv > 0.0);
    Vec2 dx{0.0, 0.0};
    if (!hold_u && !hold_v) {
      const double det = a * c - b * b;
      if (!(det > SEEDED_JACOBIAN_FRACTION * a * c)) return std::nullopt;
      dx = Vec2{(c * gu - b * gv) / det, (a * gv - b * gu) / det};
    } else if (!hold_u) {
      dx[0] = gu / a;
    } else if (!hold_v) {
      dx[1] = gv / c;
    }
    const Vec2 next{std::clamp(x[0] + dx[0], 0.0, 1.0), std::clamp(x[1] + dx[1], 0.0, 1.0)};
    const double moved = std::hypot(next[0] - x[0], next[1] - x[1]);
    x = next;
    if (moved > SEEDED_UV_SETTLED_FRACTION) continue;
    const Vec3 q = lift(x);
    const Vec3 off = _sub(p, q);
    const double d = _length(off);
    if (!(d <= near)) return std::nullopt;
    const double slack = SEEDED_FOOT_ANGLE * d + SEEDED_FOOT_SLACK;
    const Vec3 qu = derivative(q, 0), qv = derivative(q, 1);
    const double along[2] = {_dot(off, qu) / _length(qu), _dot(off, qv) / _length(qv)};
    for (int k = 0; k < 2; ++k) {
      if (x[k] <= 0.0) {
        if (!surface_side[2 * k] || along[k] > slack) return std::nullopt;
      } else if (x[k] >= 1.0) {
        if (!surface_side[2 * k + 1] || along[k] < -slack) return std::nullopt;
      } else if (std::abs(along[k]) > slack) {
        return std::nullopt;
      }
    }
    return x;
  }
  return std::nullopt;
}

// Whether the normal `n` at fraction x is the surface's normal all round x: a foot on a crease
// of the surface (a knot where it turns) takes the normal of whichever side the host's
// evaluation reads, so the host alone answers there.
bool smooth_at(const std::function<std::optional<Vec3>(const Vec2&)>& normal, const Vec2& x, const Vec3& n) {
  const double h = SEEDED_UV_STEP_FRACTION;
  for (const Vec2& d : {Vec2{h, 0.0}, Vec2{-h, 0.0}, Vec2{0.0, h}, Vec2{0.0, -h}}) {
    const Vec2 y{std::clamp(x[0] + d[0], 0.0, 1.0), std::clamp(x[1] + d[1], 0.0, 1.0)};
    const std::optional<Vec3> m = normal(y);
    if (!m || std::atan2(_length(_cross(*m, n)), _dot(*m, n)) > SEEDED_FOOT_ANGLE) return false;
  }
  return true;
}

}  // namespace

NormalAtFn _seeded_face_normal_sampler(const platform::Ptr<platform::BRepFace>& face, double near_cm) {
  NormalAtFn host = _face_normal_sampler_v161({face});
  platform::Ptr<platform::SurfaceEvaluator> ev;
  SeedBox box;
  try {
    ev = face ? face->evaluator() : nullptr;
    if (ev) box = seed_box(face, ev);
  } catch (...) {
    rethrow_interrupt();
    box.usable = false;
  }
  if (!box.usable || !(near_cm > 0.0)) return host;
  // The fractions of the foot answered last, when there is one.
  auto seed = std::make_shared<std::optional<Vec2>>();
  return [host, ev, box, near_cm, seed](const Vec3& p) -> std::optional<Vec3> {
    const auto lift = [&](const Vec2& f) {
      platform::Ptr<platform::Point3D> pt;
      if (!ev->getPointAtParameter(
              platform::Point2D::create(param_at(f[0], box.u0, box.u1), param_at(f[1], box.v0, box.v1)), pt) ||
          !pt)
        throw std::runtime_error("surface point unavailable");
      return Vec3{pt->x(), pt->y(), pt->z()};
    };
    const auto normal = [&](const Vec2& f) -> std::optional<Vec3> {
      platform::Ptr<platform::Vector3D> n;
      const auto uv = platform::Point2D::create(param_at(f[0], box.u0, box.u1), param_at(f[1], box.v0, box.v1));
      if (!ev->getNormalAtParameter(uv, n) || !n) return std::nullopt;
      return Vec3{n->x(), n->y(), n->z()};
    };
    if (*seed) {
      const std::optional<Vec2> x = absorb_failure(
          [&] { return bounded_foot(lift, p, **seed, near_cm, box.surface_side); }, std::optional<Vec2>{});
      const std::optional<Vec3> n =
          x ? absorb_failure([&] { return normal(*x); }, std::optional<Vec3>{}) : std::nullopt;
      if (n && absorb_failure([&] { return smooth_at(normal, *x, *n); }, false)) {
        *seed = *x;
        return n;
      }
    }
    const std::optional<Vec3> n = host(p);
    // The host's foot seeds the next point (its search answered it just now and keeps it).
    seed->reset();
    absorb_failure(
        [&] {
          platform::Ptr<platform::Point2D> uv;
          if (n && ev->getParameterAtPoint(platform::Point3D::create(p[0], p[1], p[2]), uv) && uv)
            *seed = Vec2{std::clamp((uv->x() - box.u0) / (box.u1 - box.u0), 0.0, 1.0),
                         std::clamp((uv->y() - box.v0) / (box.v1 - box.v0), 0.0, 1.0)};
          return true;
        },
        false);
    return n;
  };
}

}  // namespace zr_vx_core
