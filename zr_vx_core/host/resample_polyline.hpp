// Equal arc-length resampling of an open model-space polyline with exact end points.
#pragma once

#include <cstdint>
#include <vector>

#include "zr_vx_core/host/vec.hpp"

namespace zr_vx_core {

// The most pieces one resampling makes: far beyond any edge of a cage within a quad budget.
inline constexpr std::int64_t RESAMPLE_POLYLINE_MAX_PIECES = 10'000'000;

// n + 1 points at equal arc length, n = max(1, trunc(n)); the first and last points are the
// input's own end points bit for bit. Empty input gives an empty list; a total length of at
// most 1e-15 gives n + 1 copies of the first point. Deterministic: one list and one count
// always give the same nodes. A count that is not finite throws std::invalid_argument, one of
// more than RESAMPLE_POLYLINE_MAX_PIECES pieces std::length_error, whatever the points.
std::vector<Vec3> _resample_polyline_v1749(const std::vector<Vec3>& pts, double n);

}  // namespace zr_vx_core
