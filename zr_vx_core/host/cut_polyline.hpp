#pragma once
// Cut polylines: the ordered model-space points (cm) along which a face is to be split. Every
// splitter cleans a cut and bounds its number of points before building host geometry from it.
#include <vector>

#include "zr_vx_core/host/tolerances.hpp"
#include "zr_vx_core/host/vec.hpp"

namespace zr_vx_core {

// A cleaned copy of the open polyline: a point within `tolerance` of the last kept point is
// dropped (the first point is always kept). When more than `max_points` remain, they are
// resampled by the engine to exactly `max_points` points (at least two) at equal arc-length
// spacing from the first to the last; this needs the loaded engine and fails without it.
std::vector<Vec3> _decimate_open_polyline_v152(const std::vector<Vec3>& points, int max_points = 64,
                                               double tolerance = DECIMATE_DEFAULT_TOLERANCE);

}  // namespace zr_vx_core
