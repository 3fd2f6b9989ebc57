// Arc length along model-space polylines, their equal-length resampling and runs of closed
// loops between two indices, for laying sides between the corners of a boundary loop.
#pragma once

#include <vector>

#include "zr_vx_core/host/vec.hpp"

namespace zr_vx_core {

// [0.0, d01, d01 + d12, ...]; with `closed` and more than one point the segment back to the
// first point is measured too. An empty list gives [0.0].
std::vector<double> _polyline_cumulative_lengths(const std::vector<Vec3>& pts, bool closed = false);

// max(2, trunc(count)) points at equal arc-length steps from the first point to the last, in
// one forward sweep. No points give copies of the origin; one point, or a length of at most
// 1e-30, copies of the first point.
std::vector<Vec3> _resample_open_polyline(const std::vector<Vec3>& pts, double count);

// The loop's points from i0 forward to i1, both included, wrapping past the end (indices
// truncated, then taken modulo the loop length: -1 is the last point). Equal indices give that
// one point; an empty loop an empty list.
std::vector<Vec3> _closed_segment_points(const std::vector<Vec3>& pts, double i0, double i1);

}  // namespace zr_vx_core
