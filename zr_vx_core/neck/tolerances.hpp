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
inline constexpr double INPUT_VALUE_SAME_FRACTION = WELD_TOLERANCE;

// A neck's width a ratio is formed over is at least this.
inline constexpr double NECK_WIDTH_FLOOR = ZERO_LENGTH;
// A region result's cut tolerance: at least this fraction of the region's diagonal and
// CUT_TOL_ABS_FLOOR.
inline constexpr double CUT_TOL_DIAG_FRACTION = SAMPLING_TOLERANCE_FLOOR;
inline constexpr double CUT_TOL_ABS_FLOOR = SURFACE_TOLERANCE_FLOOR;

// ---- region outlines ----------------------------------------------------------------------------

// The median segment of an outline when no segment longer than ZERO_LENGTH is left.
inline constexpr double DEFAULT_MEDIAN_SEGMENT = FINE_TOLERANCE;
// The raster of an outline is at least this fraction of its larger extent fine.
inline constexpr double OUTLINE_PRECISION_FRACTION = SAMPLING_TOLERANCE_FLOOR;
// A triangle whose barycentric determinant is at or below this is flat; a point is inside
// when no weight is below -OUTLINE_BARYCENTRIC_MARGIN.
inline constexpr double ZERO_TRIANGLE_DETERMINANT = ZERO_SQUARED_SEGMENT;
inline constexpr double OUTLINE_BARYCENTRIC_MARGIN = ZERO_LENGTH;

// ---- keyhole regions ----------------------------------------------------------------------------

// A keyhole's step and spacing are at least KEYHOLE_STEP_FLOOR; its bridge count is
// ceil(length / step - BRIDGE_COUNT_ROUNDING), so that an exact multiple is not raised by one;
// its cell is at least KEYHOLE_CELL_FLOOR; a vertex moved by more than KEYHOLE_MOVE_DISTANCE
// moved; it welds with this fraction of the region's diagonal, at least WELD_TOLERANCE.
inline constexpr double KEYHOLE_STEP_FLOOR = ZERO_LENGTH;
inline constexpr double BRIDGE_COUNT_ROUNDING = WELD_TOLERANCE;
inline constexpr double KEYHOLE_CELL_FLOOR = WELD_TOLERANCE;
inline constexpr double KEYHOLE_MOVE_DISTANCE = WELD_TOLERANCE;
inline constexpr double KEYHOLE_WELD_DIAG_FRACTION = EDGE_TOLERANCE_FLOOR;

}  // namespace zr_vx_core
