/*
 * Turns the summed area of the faces into the side length of one square element, taking cm^2 in,
 * rounding in mm and returning cm.
 */
#include "zr_vx_core/superseded/element_length.hpp"

#include <algorithm>
#include <cmath>

#include "zr_vantro_engine/errors.hpp"
#include "zr_vantro_engine/py_compat.hpp"
#include "zr_vx_core/superseded/tolerances.hpp"

namespace zr_vx_core {

double _auto_max_element_len_cm_v1779(const std::vector<platform::Ptr<platform::BRepFace>>& faces,
                                      double target_elements) {
  double total_cm2 = 0.0;
  for (const auto& face : faces) {
    try {
      if (!face) continue;
      // The absolute value lets a face that reports a negative area add to the total instead of
      // reducing it.
      total_cm2 += std::fabs(static_cast<double>(face->area()));
    } catch (const zr_vantro_engine::EngineInterrupt&) {
      throw;
    } catch (...) {
      // A face whose area cannot be read does not count.
    }
  }
  if (total_cm2 <= ZERO_TOTAL_AREA) return 0.1 * 0.1;
  const long long target = std::max(1LL, zr_vantro_engine::py_int(target_elements));
  // The factor 100 converts cm^2 to mm^2: 250 cm^2 with a target of 1000 gives sqrt(25) = 5 mm,
  // returned as 0.5 cm.
  const double raw_mm = std::sqrt(total_cm2 * 100.0 / static_cast<double>(target));
  double value_mm = 0.0;
  if (raw_mm >= 1.0) {
    value_mm = static_cast<double>(zr_vantro_engine::py_round_int(raw_mm));
  } else {
    value_mm = zr_vantro_engine::py_round(raw_mm, 1);
  }
  // max(0.1, NaN) keeps 0.1, as the comparison with a NaN is false.
  const double floor_mm = value_mm > 0.1 ? value_mm : 0.1;
  return floor_mm * 0.1;
}

}  // namespace zr_vx_core
