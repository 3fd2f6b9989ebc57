#pragma once
// One parameter pair of a face evaluated on the face's own evaluator first and on the
// evaluator of its underlying surface second, so holes of the face are still filled.
#include <optional>
#include <string>

#include "platform/api/brep.hpp"
#include "platform/api/geometry.hpp"
#include "zr_vx_core/host/vec.hpp"

namespace zr_vx_core {

// (point, ok, how): how is "trim" (the face's evaluator), "underlying" (the surface's),
// "fallback" (the caller's point, ok false) or "zero" (the origin, ok false).
struct TrimThenUnderlyingEval {
  Vec3 point{0.0, 0.0, 0.0};
  bool ok = false;
  std::string how;
};

// Never fails on the evaluators' account: a failed or non-finite evaluation moves on.
TrimThenUnderlyingEval _eval_trim_then_underlying(
    const platform::Ptr<platform::SurfaceEvaluator>& trim_eval,
    const platform::Ptr<platform::SurfaceEvaluator>& surface_eval, const Vec2& uv,
    const std::optional<Vec3>& fallback = std::nullopt);

// The face's point-on-face in cm, the stand-in for a point no evaluator can give; the origin
// when it cannot be read.
Vec3 _face_fallback_point(const platform::Ptr<platform::BRepFace>& face);

}  // namespace zr_vx_core
