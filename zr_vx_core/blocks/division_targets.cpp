/*
 * Finds how many divisions a sampled boundary segment needs for a chord tolerance and how many it
 * can bear for a minimum pitch. The tolerance counts ask the engine first and fall back to a local
 * search that cuts the polyline by point index. The pitch cap starts from length over pitch and
 * bisects downwards, resampling the segment for each trial count. Closed segments are recognised
 * by their end gap and start from two divisions in both local searches.
 */
#include "zr_vx_core/blocks/division_targets.hpp"

#include <algorithm>
#include <cmath>

#include "zr_vantro_engine/py_compat.hpp"
#include "zr_vx_core/blocks/interval_solver.hpp"
#include "zr_vx_core/blocks/polyline_fractions.hpp"
#include "zr_vx_core/blocks/tolerances.hpp"
#include "zr_vx_core/host/polyline_distances.hpp"
#include "zr_vx_core/host/vx_calls.hpp"
#include "zr_vx_core/host/resample_polyline.hpp"
#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/shell/log.hpp"

namespace zr_vx_core {

namespace {

bool ends_coincide(const std::vector<Vec3>& pts) {
  return pts.size() >= 2 && _dist(pts.front(), pts.back()) <= CLOSED_POLYLINE_GAP;
}

// Largest distance of an inner point of [i0, i1] from the chord segment.
double sag(const std::vector<Vec3>& p, std::size_t i0, std::size_t i1) {
  const Vec3& a = p[i0];
  const Vec3& b = p[i1];
  const double dx = b[0] - a[0], dy = b[1] - a[1], dz = b[2] - a[2];
  const double L2 = dx * dx + dy * dy + dz * dz;
  // A chord of no length reports no sag, so a closed loop tried as one piece would look perfectly
  // flat. Starting the search at two divisions avoids that.
  if (L2 <= 0.0) return 0.0;
  double worst = 0.0;
  for (std::size_t j = i0 + 1; j < i1; ++j) {
    const double vx = p[j][0] - a[0], vy = p[j][1] - a[1], vz = p[j][2] - a[2];
    double s = (vx * dx + vy * dy + vz * dz) / L2;
    // The foot is held within the chord, so a point beyond an end is measured to that end and not
    // to the infinite line.
    if (s < 0.0) s = 0.0;
    if (s > 1.0) s = 1.0;
    const double qx = a[0] + s * dx, qy = a[1] + s * dy, qz = a[2] + s * dz;
    const double ex = p[j][0] - qx, ey = p[j][1] - qy, ez = p[j][2] - qz;
    const double d = std::sqrt(ex * ex + ey * ey + ez * ez);
    if (d > worst) worst = d;
  }
  return worst;
}

}  // namespace

std::int64_t _ia_target_from_tolerance(const std::vector<Vec3>& points, double tol, std::int64_t min_n,
                                       std::int64_t max_n) {
  const bool closed = ends_coincide(points);
  if (points.size() < 3) return closed ? std::max<std::int64_t>(2, min_n) : min_n;
  const std::size_t last = points.size() - 1;
  const std::int64_t first_k = std::max<std::int64_t>(closed ? 2 : 1, min_n);
  for (std::int64_t k = first_k; k <= max_n; ++k) {
    bool pass = true;
    for (std::int64_t i = 0; i < k && pass; ++i) {
      // Integer division spreads the cuts: 11 points and k = 3 give cut indices 0, 3, 6 and 10.
      // The last cut always lands on the last point.
      const std::size_t i0 = static_cast<std::size_t>((static_cast<unsigned long long>(i) * last) / k);
      const std::size_t i1 = static_cast<std::size_t>((static_cast<unsigned long long>(i + 1) * last) / k);
      // When k exceeds the number of point intervals, some pieces are empty and have nothing to
      // test.
      if (i1 == i0) continue;
      if (sag(points, i0, i1) > tol) pass = false;
    }
    if (pass) return k;
  }
  return max_n;
}

std::int64_t _uniform_edge_division_count(const std::vector<Vec3>& points, double tolerance) {
  if (points.size() < 3) return 1;
  std::int64_t uniform_count;
  try {
    uniform_count = vx_uniform_tolerance_divisions_open_polyline3(points, tolerance);
  } catch (const std::exception&) {
    rethrow_interrupt();
    uniform_count = _ia_target_from_tolerance(points, tolerance, 1, 200);
  }
  return std::max<std::int64_t>(1, uniform_count);
}

std::int64_t _uniform_edge_divisions_v1756(const std::vector<Vec3>& points, double tolerance,
                                           const std::string& label, std::optional<std::int64_t> known_count) {
  if (points.size() < 3) return 1;
  // A known count is taken as it is, without the lower limit of 1 that the search applies.
  const std::int64_t uniform_count = known_count ? *known_count : _uniform_edge_division_count(points, tolerance);
  // The adaptive count serves only the log message, so a failure here must not disturb the result.
  try {
    const std::int64_t adaptive_count = vx_tolerance_divisions_open_polyline3(points, tolerance);
    // Against an adaptive count of 12, a uniform count of 24 is logged and 23 is not.
    if (adaptive_count >= 1 && uniform_count >= 2 * adaptive_count) {
      _log("BLOCKS 5.25 edge " + label + ": equal-arc tolerance needs " + std::to_string(uniform_count) +
           " divisions; independent adaptive knots would need " + std::to_string(adaptive_count) + " (" +
           zr_vantro_engine::py_format_fixed(static_cast<double>(uniform_count) / static_cast<double>(adaptive_count), 2) +
           "x). Uniform correspondence is retained to prevent opposite-side grid crowding.");
    }
  } catch (const std::exception&) {
    rethrow_interrupt();
  }
  return uniform_count;
}

std::int64_t _uniform_pitch_division_cap_v1761(const std::vector<Vec3>& points, double min_pitch_cm) {
  // A NaN pitch fails this comparison and becomes 0, which means no cap.
  const double pitch = min_pitch_cm > 0.0 ? min_pitch_cm : 0.0;
  if (pitch <= 0.0 || points.size() < 2) return IA_NO_CAP;
  const std::int64_t floor_count = ends_coincide(points) ? 2 : 1;
  const double length = _polyline_length3(points);
  // A chord is never longer than its arc, so length over pitch bounds the count from above, and
  // the search only has to go down from there.
  const double raw = std::floor(length / pitch + DIVISION_COUNT_ROUNDING);
  std::int64_t estimate = floor_count;
  // The limit is applied before the cast, because converting a double beyond the 64-bit range is
  // undefined.
  if (raw > static_cast<double>(floor_count)) estimate = raw >= 4e18 ? static_cast<std::int64_t>(4e18) : static_cast<std::int64_t>(raw);
  const double threshold = pitch * 0.9999999;
  auto valid = [&](std::int64_t divisions) {
    std::vector<Vec3> nodes;
    try {
      nodes = vx_canonical_resample_open_polyline3(points, divisions, std::max(pitch * RESAMPLE_TOL_PITCH_FRACTION, RESAMPLE_TOL_FLOOR), false);
    } catch (const std::exception&) {
      rethrow_interrupt();
      nodes = _resample_polyline_v1749(points, static_cast<double>(divisions));
    }
    // A resampling that returns another number of nodes counts as a failed trial and pushes the
    // search to fewer divisions.
    if (static_cast<std::int64_t>(nodes.size()) != divisions + 1) return false;
    double shortest = INFINITY;
    for (std::size_t i = 1; i < nodes.size(); ++i) shortest = std::min(shortest, _dist(nodes[i - 1], nodes[i]));
    return shortest >= threshold;
  };
  if (estimate <= floor_count) return estimate;
  if (valid(estimate)) return estimate;
  std::int64_t low = floor_count, high = estimate;
  // The bisection assumes that counts pass up to some limit and fail above it. With low 1, a
  // failing estimate of 9 and a limit of 6, it tries 5, 7 and 6 and returns 6. The floor count is
  // returned without a trial when no middle value passes.
  while (low + 1 < high) {
    const std::int64_t middle = (low + high) / 2;
    if (valid(middle))
      low = middle;
    else
      high = middle;
  }
  return low;
}

}  // namespace zr_vx_core
