// The command layer's thresholds, named for what they guard (the shell's, which it also uses,
// are in shell/tolerances.hpp). Lengths are in centimetres. Every bare epsilon of the layer lives
// here (scripts/check_tolerances.py keeps it so).
#pragma once

#include "zr_vx_core/shell/tolerances.hpp"

namespace zr_vx_core {

// The command layer has no thresholds of its own: the tolerances it reads from the dialog are
// floored by the shared ones (SURFACE_TOLERANCE_FLOOR, EDGE_TOLERANCE_FLOOR).

}  // namespace zr_vx_core
