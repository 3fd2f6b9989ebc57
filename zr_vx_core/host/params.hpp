#pragma once
// Parameter extents of curves, parameter rectangles of surfaces, and the handling of surfaces
// that close on themselves (periodic directions): bringing a pair into range before it is
// evaluated, and making a sampled sequence continuous across the seam.
//
// Nothing is cached: every call asks the host afresh. None of these functions logs.
#include <vector>

#include "platform/api/geometry.hpp"
#include "zr_vx_core/host/periodic.hpp"
#include "zr_vx_core/host/vec.hpp"
#include "zr_vx_core/shell/absorb.hpp"

namespace zr_vx_core {

// (ok, start, end) of a curve evaluator, exactly as the host answers (not reordered, not
// tested for finiteness). Failure value (false, 0.0, 0.0).
struct CurveParamExtents {
  bool ok = false;
  double start = 0.0;
  double end = 0.0;
};

// (ok, u_min, u_max, v_min, v_max): the ordered, finite parameter rectangle of a surface
// evaluator. Failure value (false, 0.0, 0.0, 0.0, 0.0).
struct SurfaceParamRange {
  bool ok = false;
  double u_min = 0.0;
  double u_max = 0.0;
  double v_min = 0.0;
  double v_max = 0.0;
};

// The width of the parameter range in each closed direction, else 0.0. A direction is periodic
// exactly when its period is greater than 0.0.
struct SurfacePeriods {
  double u_period = 0.0;
  double v_period = 0.0;
};

// Never fail: any host failure gives the failure value.
CurveParamExtents _curve_param_extents(const platform::Ptr<platform::CurveEvaluator2D>& ev);
CurveParamExtents _curve_param_extents(const platform::Ptr<platform::CurveEvaluator3D>& ev);
SurfaceParamRange _surface_param_range(const platform::Ptr<platform::SurfaceEvaluator>& ev);

// The truth of a boolean member of `obj` (for instance &SurfaceEvaluator::isClosedInU); false
// when the object is absent or the read fails.
template <class Obj>
bool _bool_prop(const platform::Ptr<Obj>& obj, bool (Obj::*member)()) {
  return absorb_failure([&] { return obj && ((*obj).*member)(); }, false);
}

// The periods of a surface evaluator: |u_max - u_min| when closed in U (asked first), likewise
// V; a period below 1e-12 counts as 0.0; (0.0, 0.0) without asking closedness when the range
// cannot be read. Never fails.
SurfacePeriods _periods(const platform::Ptr<platform::SurfaceEvaluator>& face_eval);

// `uv` brought into the evaluator's range by whole periods in each periodic direction (see
// wrap_periodic); open directions, and every direction when the range cannot be read, are
// returned unchanged. A coordinate that is not finite, or one in a periodic direction too large
// to shift, throws PeriodicShiftError, which the evaluations treat as a failed evaluation.
Vec2 _wrap_uv(const platform::Ptr<platform::SurfaceEvaluator>& surface_eval, const Vec2& uv);

// What _wrap_uv reads of an evaluator, read once for a caller that wraps many pairs on it, and
// _wrap_uv with it: the same pairs come out as from the evaluator itself.
struct UvWrap {
  SurfaceParamRange range;
  SurfacePeriods periods;
};
UvWrap _uv_wrap_of(const platform::Ptr<platform::SurfaceEvaluator>& surface_eval);
Vec2 _wrap_uv(const UvWrap& wrap, const Vec2& uv);

// The sequence made continuous across seams: the first sample is copied, each later one is
// shifted by whole periods to lie within half a period of the previous output sample, in each
// periodic direction (periods read once). A step from or to a point where the surface collapses
// along that direction (a pole, an apex) keeps the shift of the sample before it instead: there
// the coordinate carries no position, and a loop that leaves out its degenerate edge runs on
// from the other end of the period. A coordinate that cannot be shifted (not finite, or too
// large) throws PeriodicShiftError; nothing is absorbed.
std::vector<Vec2> _unwrap_uvs(const std::vector<Vec2>& uvs,
                              const platform::Ptr<platform::SurfaceEvaluator>& face_eval);

}  // namespace zr_vx_core
