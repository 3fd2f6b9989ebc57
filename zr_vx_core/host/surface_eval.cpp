/*
 * Wraps the host's surface evaluators so that callers get a value and a flag instead of handling
 * host failures themselves. A caller first picks an evaluator for a face, then passes it to the
 * point and normal functions. The flagged point evaluations share one helper, which turns a
 * refusal, an empty result or an exception into no value; the public functions then put the
 * fallback or the origin in its place. The nearest-point query stands apart: it catches nothing.
 */
#include "zr_vx_core/host/surface_eval.hpp"

#include <exception>

#include "zr_vx_core/host/params.hpp"
#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/shell/log.hpp"

namespace zr_vx_core {

SurfaceEvaluatorChoice _surface_evaluator_for_face(const platform::Ptr<platform::BRepFace>& face) {
  try {
    // Thrown so that an empty face takes the same path as a failing host: it is logged here, fails
    // again in the second block and ends as "no evaluator".
    if (!face) throw platform::HostError("no face");
    auto surface = face->geometry();
    if (surface) {
      auto ev = surface->evaluator();
      // An empty surface or evaluator is not a failure: nothing is logged, and the face's own
      // evaluator is tried next.
      if (ev) return SurfaceEvaluatorChoice{ev, "underlying surface"};
    }
  } catch (const std::exception& e) {
    rethrow_interrupt();
    _log(std::string("underlying evaluator unavailable: ") + e.what());
  } catch (...) {
    _log("underlying evaluator unavailable: unknown error");
  }
  try {
    if (!face) throw platform::HostError("no face");
    return SurfaceEvaluatorChoice{face->evaluator(), "BRepFace evaluator"};
  } catch (...) {
    rethrow_interrupt();
    return SurfaceEvaluatorChoice{nullptr, "no evaluator"};
  }
}

namespace {

// Steps shared by the point evaluations, the pair wrapped by `wrap` or else by the range read
// from the evaluator; no value on any failure.
std::optional<Vec3> try_point(const platform::Ptr<platform::SurfaceEvaluator>& ev, const Vec2& uv,
                              const UvWrap* wrap = nullptr) {
  try {
    if (!ev) return std::nullopt;
    const Vec2 w = wrap ? _wrap_uv(*wrap, uv) : _wrap_uv(ev, uv);
    platform::Ptr<platform::Point3D> pt;
    const bool ok = ev->getPointAtParameter(_pt2(w), pt);
    // The flag and the handle are both tested, since the handle is dereferenced right after.
    if (!ok || !pt) return std::nullopt;
    const Vec3 p = _p3(pt);
    if (!_finite_pt3(p)) return std::nullopt;
    return p;
  } catch (...) {
    rethrow_interrupt();
    return std::nullopt;
  }
}

}  // namespace

FacePointEval _eval_face_point(const platform::Ptr<platform::SurfaceEvaluator>& face_eval,
                               const Vec2& uv, const std::optional<Vec3>& fallback) {
  if (auto p = try_point(face_eval, uv)) return FacePointEval{*p, true};
  // Only an evaluated point is tested for being finite; the fallback goes back untested, so
  // callers must read the flag before they trust the point.
  return FacePointEval{fallback.value_or(Vec3{0.0, 0.0, 0.0}), false};
}

FacePointEval _eval_face_point(const platform::Ptr<platform::SurfaceEvaluator>& face_eval, const UvWrap& wrap,
                               const Vec2& uv, const std::optional<Vec3>& fallback) {
  if (auto p = try_point(face_eval, uv, &wrap)) return FacePointEval{*p, true};
  return FacePointEval{fallback.value_or(Vec3{0.0, 0.0, 0.0}), false};
}

SurfacePointEval _eval_surface_point(const platform::Ptr<platform::SurfaceEvaluator>& surface_eval,
                                     const Vec2& uv, const std::optional<Vec3>& fallback) {
  if (surface_eval) {
    if (auto p = try_point(surface_eval, uv)) return SurfacePointEval{*p, true, "underlying"};
  }
  // The label separates the two failures: a point at the origin marked "fallback" was supplied by
  // the caller, one marked "zero" was not.
  if (fallback) return SurfacePointEval{*fallback, false, "fallback"};
  return SurfacePointEval{Vec3{0.0, 0.0, 0.0}, false, "zero"};
}

std::optional<Vec3> _face_normal(const platform::Ptr<platform::SurfaceEvaluator>& face_eval,
                                 const Vec2& uv) {
  try {
    if (!face_eval) return std::nullopt;
    const Vec2 w = _wrap_uv(face_eval, uv);
    platform::Ptr<platform::Vector3D> n;
    const bool ok = face_eval->getNormalAtParameter(_pt2(w), n);
    if (!ok || !n) return std::nullopt;
    // The vector may have any length, even zero, so a caller that needs a unit direction must test
    // the length before dividing by it.
    return _p3(n);
  } catch (...) {
    rethrow_interrupt();
    return std::nullopt;
  }
}

// Needs a non-empty evaluator, as it is dereferenced without a test. The parameter pair goes from
// the first call to the second unwrapped, because it comes from the same evaluator.
std::optional<Vec3> _surface_point_nearest(const platform::Ptr<platform::SurfaceEvaluator>& face_eval, const Vec3& p) {
  platform::Ptr<platform::Point2D> uv;
  platform::Ptr<platform::Point3D> q;
  if (!face_eval->getParameterAtPoint(platform::Point3D::create(p[0], p[1], p[2]), uv) || !uv) return std::nullopt;
  if (!face_eval->getPointAtParameter(uv, q) || !q) return std::nullopt;
  return Vec3{q->x(), q->y(), q->z()};
}

}  // namespace zr_vx_core
