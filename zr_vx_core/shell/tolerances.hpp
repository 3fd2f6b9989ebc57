// The shell layer's thresholds, named for what they guard. Lengths are in centimetres; a name
// ending in _FRACTION is a factor applied to a value, one ending in _FLOOR the least value a
// setting is raised to. Every bare epsilon of the layer lives here (scripts/check_tolerances.py
// keeps it so).
#pragma once

namespace zr_vx_core {

// The boundary division tolerance (cm) before the dialog sets one.
inline constexpr double DEFAULT_BOUNDARY_DIV_TOL_CM = 0.0001;
// The engine's node spacing tolerance is at least this.
inline constexpr double NODE_SPACING_TOL_FLOOR = 1e-06;
// A fit tolerance read from the dialog is at least this.
inline constexpr double FIT_TOL_INPUT_FLOOR = 1e-06;
// A dialog value changed when it differs by more than this fraction of the value it follows.
inline constexpr double INPUT_CHANGE_FRACTION = 1e-09;

}  // namespace zr_vx_core
