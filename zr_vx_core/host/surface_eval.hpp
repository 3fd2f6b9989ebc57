#pragma once
// Choosing a face's surface evaluator and evaluating points and normals at parameter pairs.
// Every evaluation first brings the pair into the surface's range (_wrap_uv); none fails: a
// failed evaluation answers a false flag with the caller's fallback.
#include <optional>
#include <string>

#include "platform/api/geometry.hpp"
#include "zr_vx_core/host/vec.hpp"

namespace zr_vx_core {

// (evaluator or empty, label): "underlying surface", "BRepFace evaluator" or "no evaluator".
struct SurfaceEvaluatorChoice {
  platform::Ptr<platform::SurfaceEvaluator> evaluator;
  std::string label;
};

// (point, ok): the model point (cm) on success; else the caller's fallback as passed, or the
// origin when none was given, with ok false.
struct FacePointEval {
  Vec3 point{0.0, 0.0, 0.0};
  bool ok = false;
};

// As FacePointEval, with the source: "underlying" on success, "fallback" when the caller's
// fallback is returned, "zero" when the origin is.
struct SurfacePointEval {
  Vec3 point{0.0, 0.0, 0.0};
  bool ok = false;
  std::string source;
};

// Prefers the underlying surface's evaluator; then the face's own evaluator, taken as read
// (even when empty). A failure reading the face's geometry or its evaluator is logged as
// "underlying evaluator unavailable: {}"; a failure reading the face's own evaluator gives
// (empty, "no evaluator").
SurfaceEvaluatorChoice _surface_evaluator_for_face(const platform::Ptr<platform::BRepFace>& face);

// The point at `uv` (wrapped into range); a point that is not finite counts as a failure.
FacePointEval _eval_face_point(const platform::Ptr<platform::SurfaceEvaluator>& face_eval,
                               const Vec2& uv,
                               const std::optional<Vec3>& fallback = std::nullopt);

// As above, with the evaluator's range and periods read once by the caller (_uv_wrap_of) for
// the many pairs it evaluates on it: the same points come out.
struct UvWrap;
FacePointEval _eval_face_point(const platform::Ptr<platform::SurfaceEvaluator>& face_eval, const UvWrap& wrap,
                               const Vec2& uv, const std::optional<Vec3>& fallback = std::nullopt);

// As _eval_face_point; with no evaluator no host call is made.
SurfacePointEval _eval_surface_point(const platform::Ptr<platform::SurfaceEvaluator>& surface_eval,
                                     const Vec2& uv,
                                     const std::optional<Vec3>& fallback = std::nullopt);

// The host's normal at `uv` (wrapped into range), unchanged (not normalised, not tested), or
// no value.
std::optional<Vec3> _face_normal(const platform::Ptr<platform::SurfaceEvaluator>& face_eval,
                                 const Vec2& uv);

// The nearest point of the evaluator's surface to `p`: the point at its parameters there, or no
// value where either call answers nothing. A failure of the host's calls reaches the caller.
std::optional<Vec3> _surface_point_nearest(const platform::Ptr<platform::SurfaceEvaluator>& face_eval, const Vec3& p);

}  // namespace zr_vx_core
