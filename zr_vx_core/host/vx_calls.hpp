// The geometry-engine services that the face outer-loop geometry and the division targets
// reach through the add-in's engine handle. Every call fails (throws) when the engine is not
// loaded, exactly like a call that fails inside the engine; callers treat both alike.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

#include "zr_vx_core/host/face_normal_sampler.hpp"
#include "zr_vx_core/host/vec.hpp"

namespace zr_vx_core {


struct EngineUnavailable : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Throws EngineUnavailable unless the engine has been loaded by _ensure_engine.
void vx_require_engine();

std::int64_t vx_uniform_tolerance_divisions_open_polyline3(const std::vector<Vec3>& pts, double tol,
                                                           std::int64_t max_divisions = 8192);
std::int64_t vx_tolerance_divisions_open_polyline3(const std::vector<Vec3>& pts, double tol);
std::vector<Vec3> vx_canonical_resample_open_polyline3(const std::vector<Vec3>& pts, std::int64_t divisions,
                                                       double tol, bool adaptive);
// The chord error (cm) of `pts` divided into max(1, divisions) intervals of equal arc length.
double vx_uniform_chord_error_open_polyline3(const std::vector<Vec3>& pts, std::int64_t divisions);
std::vector<double> vx_turning_profile3(const std::vector<Vec3>& pts3, const NormalAtFn& normal_at,
                                        double window_frac = 0.006);

}  // namespace zr_vx_core

#include "zr_vantro_engine/loop_item.hpp"

namespace zr_vx_core {

// The engine's corner augmentation to four over `loop`; `normal_at` is handed on, a point
// without a normal failing the engine's turning measure.
std::vector<std::int64_t> vx_augment_corners_to_four(const zr_vantro_engine::ItemLoop& loop,
                                                     const std::vector<std::int64_t>& idxs, double corner_thresh_deg,
                                                     const NormalAtFn& normal_at);

}  // namespace zr_vx_core
