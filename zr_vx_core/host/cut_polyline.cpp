/*
 * Thins an open polyline in one pass and calls on the engine only when the thinned copy still
 * exceeds the limit.
 */
#include "zr_vx_core/host/cut_polyline.hpp"

#include "zr_vantro_engine/polyline.hpp"
#include "zr_vx_core/host/vx_calls.hpp"

namespace zr_vx_core {

std::vector<Vec3> _decimate_open_polyline_v152(const std::vector<Vec3>& points, int max_points, double tolerance) {
  std::vector<Vec3> cleaned;
  // Distance is taken from the last kept point, so steps that are each too short still add up:
  // with tolerance 0.1, positions 0, 0.06 and 0.12 keep 0 and 0.12.
  for (const auto& p : points)
    if (cleaned.empty() || _dist(p, cleaned.back()) > tolerance) cleaned.push_back(p);
  if (static_cast<long long>(cleaned.size()) <= static_cast<long long>(max_points)) return cleaned;
  vx_require_engine();
  return zr_vantro_engine::resample_polyline3(cleaned, max_points);
}

}  // namespace zr_vx_core
