// The superseded generations' own thresholds, named for what they guard (those of the live
// layers, which they also use, are in each layer's tolerances.hpp). Lengths are in centimetres;
// a name ending in _FRACTION is a factor applied to a length or a span of the input, one ending
// in _FLOOR the least value a derived tolerance or length is raised to. Every bare epsilon of
// the folder lives here (scripts/check_tolerances.py keeps it so).
#pragma once

#include "zr_vx_core/blocks/tolerances.hpp"
#include "zr_vx_core/host/tolerances.hpp"
#include "zr_vx_core/neck/tolerances.hpp"
#include "zr_vx_core/region/tolerances.hpp"

namespace zr_vx_core {

// The tolerance-cell grid widens its UV box by LEGACY_UV_BOX_EXPANSION, refuses a box narrower
// than ZERO_UV_BOX_SPAN, and takes a diagonal of at least LEGACY_DIAG_FLOOR.
inline constexpr double LEGACY_UV_BOX_EXPANSION = WELD_TOLERANCE;
inline constexpr double ZERO_UV_BOX_SPAN = NORMALIZE_MIN_LENGTH;
inline constexpr double LEGACY_DIAG_FLOOR = EDGE_TOLERANCE_FLOOR;
// A face area total at or below this (cm²) gives the default element length.
inline constexpr double ZERO_TOTAL_AREA = ZERO_LENGTH;

// ---- UV polygons and scans --------------------------------------------------------------------

// The epsilon of a UV mask or trim test: this fraction of the box's span (at least 1).
inline constexpr double UV_EPS_SPAN_FRACTION = NEGLIGIBLE_STEP;
// UV points whose coordinates differ by no more than this are one point.
inline constexpr double UV_POINT_REPEAT = ZERO_LENGTH;
// The epsilon of a UV polygon test and the spacing its crossings are deduplicated at, as
// fractions of the box's span.
inline constexpr double UV_POLYGON_EPS_FRACTION = NEGLIGIBLE_OFFSET;
inline constexpr double UV_DEDUPE_FRACTION = WELD_TOLERANCE;
// A scan line within this fraction of the range of an end is moved inward by the
// SCAN_INWARD_FRACTIONS in turn; every scan line is also tried nudged by the
// SCAN_NUDGE_FRACTIONS; a line further outside the range than SCAN_RANGE_MARGIN_FRACTION is
// not tried.
inline constexpr double SCAN_EDGE_FRACTION = ZERO_LENGTH;
inline constexpr double SCAN_INWARD_FRACTIONS[] = {1e-10, 1e-08, 1e-06, 0.0001};
inline constexpr double SCAN_NUDGE_FRACTIONS[] = {0.0, 1e-10, -1e-10, 1e-08, -1e-08, 1e-06, -1e-06, 0.0001, -0.0001};
inline constexpr double SCAN_RANGE_MARGIN_FRACTION = WELD_TOLERANCE;

}  // namespace zr_vx_core
