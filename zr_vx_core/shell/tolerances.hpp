// The shell layer's thresholds, named for what they guard. Lengths are in centimetres; a name
// ending in _FRACTION is a factor applied to a value, one ending in _FLOOR the least value a
// setting is raised to. Every bare epsilon of the layer lives here (scripts/check_tolerances.py
// keeps it so).
//
// The thresholds the engine and every layer share are the engine's (zr_vantro_engine/
// tolerances.hpp); this table, which every layer's table includes, names them in the add-in too.
#pragma once

#include "zr_vantro_engine/tolerances.hpp"

namespace zr_vx_core {

using zr_vantro_engine::EDGE_TOLERANCE_FLOOR;
using zr_vantro_engine::FINE_TOLERANCE;
using zr_vantro_engine::LEAST_POSITIVE_MAGNITUDE;
using zr_vantro_engine::MESH_TOLERANCE_FLOOR;
using zr_vantro_engine::NEGLIGIBLE_DIVISOR;
using zr_vantro_engine::NEGLIGIBLE_LENGTH;
using zr_vantro_engine::NEGLIGIBLE_OFFSET;
using zr_vantro_engine::NEGLIGIBLE_STEP;
using zr_vantro_engine::NORMALIZE_MIN_LENGTH;
using zr_vantro_engine::SAMPLING_TOLERANCE_FLOOR;
using zr_vantro_engine::SURFACE_TOLERANCE_FLOOR;
using zr_vantro_engine::WELD_TOLERANCE;
using zr_vantro_engine::ZERO_LENGTH;
using zr_vantro_engine::ZERO_SQUARED_LENGTH;
using zr_vantro_engine::ZERO_SQUARED_SEGMENT;
using zr_vantro_engine::ZERO_VECTOR_LENGTH;

// The surface (fit) tolerance (cm) of a run, a region build or a neck calculation before its
// caller sets one: the dialog's tolerance of 0.01 mm.
inline constexpr double DEFAULT_FIT_TOL_CM = 0.001;
// The boundary division tolerance (cm) before the dialog sets one.
inline constexpr double DEFAULT_BOUNDARY_DIV_TOL_CM = FINE_TOLERANCE;
// A dialog value changed when it differs by more than this fraction of the value it follows.
inline constexpr double INPUT_CHANGE_FRACTION = WELD_TOLERANCE;

}  // namespace zr_vx_core
