/*
 * Finds a model point for a parameter pair by trying the face's evaluator, then the surface's,
 * then a caller's fallback, which _face_fallback_point can supply.
 */
#include "zr_vx_core/superseded/trim_eval.hpp"

#include "zr_vantro_engine/errors.hpp"
#include "zr_vx_core/host/surface_eval.hpp"

namespace zr_vx_core {

TrimThenUnderlyingEval _eval_trim_then_underlying(
    const platform::Ptr<platform::SurfaceEvaluator>& trim_eval,
    const platform::Ptr<platform::SurfaceEvaluator>& surface_eval, const Vec2& uv,
    const std::optional<Vec3>& fallback) {
  const FacePointEval on_face = _eval_face_point(trim_eval, uv);
  if (on_face.ok) return {on_face.point, true, "trim"};
  // Its result is used only when ok; otherwise the lines below choose the point and label
  // themselves.
  const SurfacePointEval on_surface = _eval_surface_point(surface_eval, uv, fallback);
  if (on_surface.ok) return {on_surface.point, true, on_surface.source};
  if (!fallback) return {Vec3{0.0, 0.0, 0.0}, false, "zero"};
  return {*fallback, false, "fallback"};
}

Vec3 _face_fallback_point(const platform::Ptr<platform::BRepFace>& face) {
  try {
    if (!face) return Vec3{0.0, 0.0, 0.0};
    return _p3(face->pointOnFace());
  } catch (const zr_vantro_engine::EngineInterrupt&) {
    // Rethrown ahead of the catch-all, which would otherwise swallow the interrupt and return the
    // origin.
    throw;
  } catch (...) {
    return Vec3{0.0, 0.0, 0.0};
  }
}

}  // namespace zr_vx_core
