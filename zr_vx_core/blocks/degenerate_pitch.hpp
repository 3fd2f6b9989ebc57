#pragma once
// The cage pitch below which a cell carries no shape information.
#include <optional>

namespace zr_vx_core {

// max(10 x fit tolerance, 1e-7) in cm; no value, zero or a negative tolerance gives 1e-7.
double _absolute_degenerate_pitch_v1797(std::optional<double> fit_tol_cm);

}  // namespace zr_vx_core
