// The pipeline's thresholds, named for what they guard (those of the layers below, which it also
// uses, are in their own tolerances.hpp). Lengths are in centimetres. Every bare epsilon of the
// layer lives here (scripts/check_tolerances.py keeps it so).
#pragma once

#include "zr_vx_core/region/tolerances.hpp"

namespace zr_vx_core {

// The fit, follow, surface and collapse tolerances a stage hands on are at least this.
inline constexpr double FIT_TOL_FLOOR = 1e-08;
// A build's follow tolerance before a stage sets it.
inline constexpr double DEFAULT_FOLLOW_TOL_CM = 1e-8;
// A vertex lies on a walled hole's rim within four fit tolerances, at least this.
inline constexpr double ON_RIM_TOL_FLOOR = 1e-6;
// Two crossing quads lie on one another (faces of touching bodies) when their normals are
// parallel within about 8 degrees and the one's centre lies off the other's plane by at most
// this fraction of the other's diagonal.
inline constexpr double TOUCHING_FACES_COS = 0.99;
inline constexpr double TOUCHING_FACES_GAP_FRACTION = 0.01;

}  // namespace zr_vx_core
