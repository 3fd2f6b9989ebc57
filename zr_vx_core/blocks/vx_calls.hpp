// The geometry-engine services that the face outer-loop geometry and the division targets
// reach through the add-in's engine handle. Every call fails (throws) when the engine is not
// loaded, exactly like a call that fails inside the engine; callers treat both alike.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

#include "zr_vx_core/host/vec.hpp"

namespace zr_vx_core {

// A surface-normal query at a model point; no value when no normal can be found.
using NormalAtFn = std::function<std::optional<Vec3>(const Vec3&)>;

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
std::vector<double> vx_turning_profile3(const std::vector<Vec3>& pts3, const NormalAtFn& normal_at,
                                        double window_frac = 0.006);

}  // namespace zr_vx_core
