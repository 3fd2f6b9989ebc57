// The command layer's thresholds, named for what they guard (the shell's, which it also uses,
// are in shell/tolerances.hpp). Lengths are in centimetres. Every bare epsilon of the layer lives
// here (scripts/check_tolerances.py keeps it so).
#pragma once

#include "zr_vx_core/shell/tolerances.hpp"

namespace zr_vx_core {

// The shared-edge and the separate surface tolerance read from the dialog are at least these.
inline constexpr double SHARED_EDGE_TOL_FLOOR = 1e-08;
inline constexpr double SURFACE_TOL_INPUT_FLOOR = 1e-08;
// The boundary division tolerance read from the dialog is at least this.
inline constexpr double BOUNDARY_DIV_TOL_FLOOR = 1e-06;

}  // namespace zr_vx_core
