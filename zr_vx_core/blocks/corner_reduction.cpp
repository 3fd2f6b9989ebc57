/*
 * Ranks corner candidates by how sharply the loop turns at them and picks the wanted number while
 * keeping them apart along the loop. Turning angles come from the engine or from a local fallback,
 * and arc lengths summed around the closed loop supply the distances. The engine's picker then
 * tries one spacing after another, and plain ranking serves when it returns nothing.
 */
#include "zr_vx_core/blocks/corner_reduction.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "zr_vantro_engine/corner_reduction.hpp"
#include "zr_vx_core/blocks/tolerances.hpp"
#include "zr_vx_core/host/vec.hpp"
#include "zr_vx_core/shell/absorb.hpp"

namespace zr_vx_core {

std::vector<std::int64_t> _reduce_corner_indices_v1752(const std::vector<Vec3>& loop_points,
                                                       const std::vector<std::int64_t>& indices,
                                                       const NormalAtFn& normal_at, std::int64_t want) {
  std::vector<std::int64_t> cands(indices);
  std::sort(cands.begin(), cands.end());
  cands.erase(std::unique(cands.begin(), cands.end()), cands.end());
  if (static_cast<std::int64_t>(cands.size()) <= want) return cands;
  // After the sort, checking the first and last candidate covers them all. The sign is tested
  // first because a negative value would turn into a huge one in the unsigned cast below.
  if (cands.front() < 0) throw std::invalid_argument("corner candidate before the start of the loop");
  const std::size_t n = loop_points.size();
  if (static_cast<std::size_t>(cands.back()) >= n) throw std::out_of_range("corner candidate outside the loop");

  std::vector<double> turning;
  try {
    turning = vx_turning_profile3(loop_points, normal_at);
    if (turning.size() != n) throw std::runtime_error("turning profile of the wrong length");
  } catch (const std::exception&) {
    rethrow_interrupt();
    turning.assign(n, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
      const Vec3& a = loop_points[(i + n - 1) % n];
      const Vec3& b = loop_points[i];
      const Vec3& c = loop_points[(i + 1) % n];
      const Vec3 incoming = _normalize(_sub(b, a), Vec3{1.0, 0.0, 0.0});
      const Vec3 outgoing = _normalize(_sub(c, b), incoming);
      double cosine = _dot(incoming, outgoing);
      // Rounding can push the product of two unit vectors slightly past 1 or -1, where acos gives
      // NaN.
      cosine = cosine < 1.0 ? cosine : 1.0;
      cosine = cosine > -1.0 ? cosine : -1.0;
      turning[i] = std::acos(cosine) * 180.0 / std::numbers::pi;
    }
  }
  std::vector<double> cumulative(n + 1, 0.0);
  for (std::size_t i = 0; i < n; ++i) cumulative[i + 1] = cumulative[i] + _dist(loop_points[i], loop_points[(i + 1) % n]);
  const double perimeter = std::max(cumulative[n], PERIMETER_FLOOR);
  auto distance = [&](std::int64_t a, std::int64_t b) {
    const double v = std::fabs(cumulative[a] - cumulative[b]);
    // The shorter way round counts: on a perimeter of 10, positions 1 and 9 are 2 apart, not 8.
    return std::min(v, perimeter - v);
  };
  // Sharpest turns come first, and equal turns go by lower index, so the result does not depend on
  // the input order.
  std::stable_sort(cands.begin(), cands.end(), [&](std::int64_t a, std::int64_t b) {
    const double ta = -std::fabs(turning[a]), tb = -std::fabs(turning[b]);
    if (ta != tb) return ta < tb;
    return a < b;
  });
  std::vector<double> spacings;
  // A perimeter of 100 gives spacings of 8, 4 and 0, and the last one accepts any pair.
  for (double separation : {0.08, 0.04, 0.0}) spacings.push_back(perimeter * separation);
  const std::vector<long long> ranked(cands.begin(), cands.end());
  const auto picked = zr_vantro_engine::_pick_spaced_corners(
      ranked, want, spacings, [&](long long c, long long s, double spacing) { return distance(c, s) >= spacing; });
  if (picked) return std::vector<std::int64_t>(picked->first.begin(), picked->first.end());
  // The candidates are still in order of strength here, so the front holds the strongest, which
  // are then put back in loop order.
  std::vector<std::int64_t> out(cands.begin(), cands.begin() + std::max<std::int64_t>(0, std::min<std::int64_t>(want, cands.size())));
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace zr_vx_core
