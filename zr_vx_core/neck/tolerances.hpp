// The neck layer's thresholds, named for what they guard (those of the layers below, which it
// also uses, are in their own tolerances.hpp). Lengths are in centimetres; a name ending in
// _FRACTION is a factor applied to a length or a scale of the input, one ending in _FLOOR the
// least value a derived tolerance or length is raised to. Every bare epsilon of the layer lives
// here (scripts/check_tolerances.py keeps it so).
#pragma once

#include "zr_vx_core/host/tolerances.hpp"
#include "zr_vx_core/region/tolerances.hpp"

namespace zr_vx_core {

// Two real input values are the same when they differ by at most this fraction of the larger
// magnitude (at least 1).
inline constexpr double INPUT_VALUE_SAME_FRACTION = 1e-09;

// The tolerance a face's outer loop is sampled with for the neck search is at least this.
inline constexpr double NECK_SAMPLE_TOL_FLOOR = 1e-07;
// A neck's width a ratio is formed over is at least this.
inline constexpr double NECK_WIDTH_FLOOR = 1e-12;
// The waist planning's fit tolerance is at least this.
inline constexpr double WAIST_FIT_TOL_FLOOR = 1e-08;
// A region result's cut tolerance: at least this fraction of the region's diagonal and
// CUT_TOL_ABS_FLOOR.
inline constexpr double CUT_TOL_DIAG_FRACTION = 1e-07;
inline constexpr double CUT_TOL_ABS_FLOOR = 1e-08;

// ---- region outlines ----------------------------------------------------------------------------

// A segment no longer than this is not measured for the median; the median when none is left.
inline constexpr double ZERO_OUTLINE_SEGMENT = 1e-12;
inline constexpr double DEFAULT_MEDIAN_SEGMENT = 0.0001;
// A boundary tolerance starts at no less than OUTLINE_TOL_FLOOR and ends at no less than
// OUTLINE_TOL_MIN; a perimeter or a mean width at or below ZERO_OUTLINE_LENGTH has none.
inline constexpr double OUTLINE_TOL_FLOOR = 1e-07;
inline constexpr double OUTLINE_TOL_MIN = 1e-09;
inline constexpr double ZERO_OUTLINE_LENGTH = 1e-12;
// The raster of an outline is at least this fraction of its larger extent fine.
inline constexpr double OUTLINE_PRECISION_FRACTION = 1e-7;
// A triangle whose barycentric determinant is at or below this is flat; a point is inside
// when no weight is below -OUTLINE_BARYCENTRIC_MARGIN.
inline constexpr double ZERO_TRIANGLE_DETERMINANT = 1e-18;
inline constexpr double OUTLINE_BARYCENTRIC_MARGIN = 1e-12;

// ---- keyhole regions ----------------------------------------------------------------------------

// A keyhole's step and spacing are at least KEYHOLE_STEP_FLOOR; its bridge count is
// ceil(length / step - BRIDGE_COUNT_ROUNDING), so that an exact multiple is not raised by one;
// its cell is at least KEYHOLE_CELL_FLOOR; a vertex moved by more than KEYHOLE_MOVE_DISTANCE
// moved; it welds with this fraction of the region's diagonal, at least KEYHOLE_WELD_FLOOR.
inline constexpr double KEYHOLE_STEP_FLOOR = 1e-12;
inline constexpr double BRIDGE_COUNT_ROUNDING = 1e-9;
inline constexpr double KEYHOLE_CELL_FLOOR = 1e-9;
inline constexpr double KEYHOLE_MOVE_DISTANCE = 1e-9;
inline constexpr double KEYHOLE_WELD_DIAG_FRACTION = 1e-6;
inline constexpr double KEYHOLE_WELD_FLOOR = 1e-9;

}  // namespace zr_vx_core
