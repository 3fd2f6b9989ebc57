#include "zr_vx_core/host/params.hpp"
#include "zr_vx_core/host/surface_eval.hpp"
#include "zr_vx_core/host/tolerances.hpp"
#include "zr_vx_core/shell/absorb.hpp"

#include <algorithm>
#include <cmath>

namespace zr_vx_core {

namespace {

template <class Ev>
CurveParamExtents extents_of(const platform::Ptr<Ev>& ev) {
  try {
    if (!ev) return {};
    double a = 0.0, b = 0.0;
    const bool ok = ev->getParameterExtents(a, b);
    return CurveParamExtents{ok, a, b};
  } catch (...) {
    rethrow_interrupt();
    return {};
  }
}

// Whether the surface point at `uv` stays where it is when direction `d` (0 = u, 1 = v) moves
// through its period: the surface collapses to that point along the direction.
bool collapses_along(const platform::Ptr<platform::SurfaceEvaluator>& face_eval, const Vec2& uv, int d,
                     double period) {
  const FacePointEval at = _eval_face_point(face_eval, uv);
  if (!at.ok) return false;
  const double tol = std::max(SAMPLING_TOLERANCE_FLOOR, ON_FACE_TOL_FRACTION * std::sqrt(at.point[0] * at.point[0] + at.point[1] * at.point[1] +
                                                      at.point[2] * at.point[2]));
  for (double t : {0.25, 0.5, 0.75}) {
    Vec2 moved = uv;
    moved[static_cast<std::size_t>(d)] += t * period;
    const FacePointEval pe = _eval_face_point(face_eval, moved);
    if (!pe.ok || _dist(pe.point, at.point) > tol) return false;
  }
  return true;
}

}  // namespace

CurveParamExtents _curve_param_extents(const platform::Ptr<platform::CurveEvaluator2D>& ev) {
  return extents_of(ev);
}

CurveParamExtents _curve_param_extents(const platform::Ptr<platform::CurveEvaluator3D>& ev) {
  return extents_of(ev);
}

SurfaceParamRange _surface_param_range(const platform::Ptr<platform::SurfaceEvaluator>& ev) {
  try {
    if (!ev) return {};
    auto box = ev->parametricRange();
    if (!box) return {};
    auto lo = box->minPoint();
    auto hi = box->maxPoint();
    if (!lo || !hi) return {};
    const double x0 = lo->x(), y0 = lo->y();
    const double x1 = hi->x(), y1 = hi->y();
    if (!_finite_num(x0) || !_finite_num(y0) || !_finite_num(x1) || !_finite_num(y1)) return {};
    return SurfaceParamRange{true, std::min(x0, x1), std::max(x0, x1), std::min(y0, y1),
                             std::max(y0, y1)};
  } catch (...) {
    rethrow_interrupt();
    return {};
  }
}

namespace {

// The periods of a surface whose parameter range `r` was read from `face_eval`.
SurfacePeriods periods_in(const platform::Ptr<platform::SurfaceEvaluator>& face_eval, const SurfaceParamRange& r) {
  if (!r.ok) return {};
  SurfacePeriods p;
  if (_bool_prop(face_eval, &platform::SurfaceEvaluator::isClosedInU)) {
    p.u_period = std::fabs(r.u_max - r.u_min);
  }
  if (_bool_prop(face_eval, &platform::SurfaceEvaluator::isClosedInV)) {
    p.v_period = std::fabs(r.v_max - r.v_min);
  }
  if (p.u_period < ZERO_PERIOD) p.u_period = 0.0;
  if (p.v_period < ZERO_PERIOD) p.v_period = 0.0;
  return p;
}

}  // namespace

SurfacePeriods _periods(const platform::Ptr<platform::SurfaceEvaluator>& face_eval) {
  return periods_in(face_eval, _surface_param_range(face_eval));
}

namespace {

// A pair that is not finite cannot be evaluated anywhere; refusing it keeps a NaN out of the
// host's answers (a normal is passed on untested).
void require_finite(const Vec2& uv) {
  if (!_finite_num(uv[0]) || !_finite_num(uv[1])) throw PeriodicShiftError("parameter pair is not finite");
}

Vec2 wrapped(const SurfaceParamRange& r, const SurfacePeriods& p, const Vec2& uv) {
  double u = uv[0], v = uv[1];
  if (p.u_period > 0.0) u = wrap_periodic(u, r.u_min, r.u_max, p.u_period);
  if (p.v_period > 0.0) v = wrap_periodic(v, r.v_min, r.v_max, p.v_period);
  return Vec2{u, v};
}

}  // namespace

Vec2 _wrap_uv(const platform::Ptr<platform::SurfaceEvaluator>& surface_eval, const Vec2& uv) {
  require_finite(uv);
  // The range is read once: every evaluation wraps its pair, and the periods follow from it.
  const SurfaceParamRange r = _surface_param_range(surface_eval);
  if (!r.ok) return uv;
  return wrapped(r, periods_in(surface_eval, r), uv);
}

UvWrap _uv_wrap_of(const platform::Ptr<platform::SurfaceEvaluator>& surface_eval) {
  UvWrap w;
  w.range = _surface_param_range(surface_eval);
  w.periods = periods_in(surface_eval, w.range);
  return w;
}

Vec2 _wrap_uv(const UvWrap& wrap, const Vec2& uv) {
  require_finite(uv);
  if (!wrap.range.ok) return uv;
  return wrapped(wrap.range, wrap.periods, uv);
}

std::vector<Vec2> _unwrap_uvs(const std::vector<Vec2>& uvs,
                              const platform::Ptr<platform::SurfaceEvaluator>& face_eval) {
  std::vector<Vec2> out;
  if (uvs.empty()) return out;
  const SurfacePeriods p = _periods(face_eval);
  const double period[2] = {p.u_period, p.v_period};
  // The whole periods each direction was shifted by at the previous sample.
  double shift[2] = {0.0, 0.0};
  out.reserve(uvs.size());
  out.push_back(uvs.front());
  for (std::size_t k = 1; k < uvs.size(); ++k) {
    Vec2 uv{uvs[k][0], uvs[k][1]};
    for (int d = 0; d < 2; ++d) {
      if (!(period[d] > 0.0)) continue;
      const double near = unwrap_near(uv[d], out.back()[d], period[d]);
      const double kept = uv[d] + shift[d];
      // Next to a point where the surface collapses along this direction (a sphere's pole, a
      // cone's apex) the coordinate says nothing about the position: a step there is a move
      // along the collapsed boundary (a degenerate edge the loop leaves out) and keeps its
      // given length, whatever the nearest period would say.
      const bool keep = near != kept && std::isfinite(kept) &&
                        (collapses_along(face_eval, uvs[k - 1], d, period[d]) ||
                         collapses_along(face_eval, uvs[k], d, period[d]));
      uv[d] = keep ? kept : near;
      shift[d] = uv[d] - uvs[k][d];
    }
    out.push_back(uv);
  }
  return out;
}

}  // namespace zr_vx_core
