#include "zr_vx_core/blocks/degenerate_pitch.hpp"

#include "zr_vx_core/blocks/tolerances.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace zr_vx_core {

double _absolute_degenerate_pitch_v1797(std::optional<double> fit_tol_cm) {
  const double t = fit_tol_cm.value_or(0.0);
  if (std::isnan(t)) {
    // A NaN would silently win or lose every comparison; it is not a tolerance.
    throw std::invalid_argument("fit tolerance is not a number");
  }
  return std::max(10.0 * t, DEGENERATE_PITCH_FLOOR);
}

}  // namespace zr_vx_core
