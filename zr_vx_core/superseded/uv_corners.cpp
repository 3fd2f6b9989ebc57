/*
 * Picks four corner indices on a closed parameter outline and resamples an open parameter polyline
 * by the length of its model-space shape. Corners are chosen in two stages, nearest to the box
 * corners and then farthest from those already picked, both measuring separation by circular index
 * distance. Resampling builds cumulative lengths with _polyline_lengths_3d and interpolates the
 * parameter pairs at equal steps along them.
 */
#include "zr_vx_core/superseded/uv_corners.hpp"

#include <algorithm>
#include <cmath>

#include "zr_vx_core/superseded/tolerances.hpp"
#include "zr_vx_core/superseded/uv_polygon.hpp"

namespace zr_vx_core {

long long _closed_indices_distance(long long n, double a, double b) {
  if (n <= 0) return 0;
  // The shorter way round wins: with n = 10, indices 1 and 9 differ by 8, so the distance is 2.
  const long long d = zr_vantro_engine::py_mod(std::llabs(_int_trunc(a) - _int_trunc(b)), n);
  return std::min(d, n - d);
}

std::vector<long long> _choose_four_corner_indices_from_uv(const std::vector<Vec2>& uvs) {
  const long long n = static_cast<long long>(uvs.size());
  if (n < 4) return {};
  const std::optional<UvBox> box = _uv_poly_bounds(uvs);
  if (!box) return {};
  const auto [umin, umax, vmin, vmax] = *box;
  // The floors keep a flat box from dividing by zero; scaling by each span lets both axes weigh
  // alike in a long, thin box.
  const double du = std::max(std::fabs(umax - umin), SIDE_SPAN_FLOOR);
  const double dv = std::max(std::fabs(vmax - vmin), SIDE_SPAN_FLOOR);
  const Vec2 targets[] = {{umin, vmin}, {umax, vmin}, {umax, vmax}, {umin, vmax}};
  // 200 points need a separation of 7 and 20 points need 1, which refuses only an index already
  // picked.
  const long long min_sep = std::max(1LL, zr_vantro_engine::py_round_int(0.035 * static_cast<double>(n)));

  std::vector<long long> picked;
  auto far_enough = [&](long long idx) {
    for (long long p : picked) {
      if (_closed_indices_distance(n, static_cast<double>(idx), static_cast<double>(p)) < min_sep) return false;
    }
    return true;
  };
  for (const Vec2& t : targets) {
    long long best = 0;
    double best_d = 0.0;
    for (long long i = 0; i < n; ++i) {
      const double a = (uvs[i][0] - t[0]) / du, b = (uvs[i][1] - t[1]) / dv;
      const double d = a * a + b * b;
      // Index 0 seeds the search, and the strict comparison leaves a tie with the lower index.
      if (i == 0 || d < best_d) {
        best = i;
        best_d = d;
      }
    }
    if (far_enough(best)) picked.push_back(best);
  }
  // The first target is always accepted, so picked is not empty here, and with n at least 4 an
  // unpicked index remains for each round. With n = 8 and 0 and 4 picked, indices 2 and 6 both
  // score 2; 2 goes in first, then 6.
  while (picked.size() < 4) {
    long long best = -1, best_score = -1;
    for (long long i = 0; i < n; ++i) {
      if (std::find(picked.begin(), picked.end(), i) != picked.end()) continue;
      long long score = n;
      for (long long p : picked)
        score = std::min(score, _closed_indices_distance(n, static_cast<double>(i), static_cast<double>(p)));
      if (score > best_score) {
        best_score = score;
        best = i;
      }
    }
    picked.push_back(best);
  }
  std::sort(picked.begin(), picked.end());
  return picked;
}

std::pair<std::vector<double>, double> _polyline_lengths_3d(const std::vector<Vec3>& pts) {
  // The leading 0.0 makes lens[i] the length reached at point i.
  std::vector<double> lens{0.0};
  double total = 0.0;
  for (std::size_t i = 1; i < pts.size(); ++i) {
    total += _dist(pts[i - 1], pts[i]);
    lens.push_back(total);
  }
  return {lens, total};
}

std::vector<Vec2> _resample_uv_by_3d_length(const std::vector<Vec2>& side_uv,
                                            const std::optional<std::vector<Vec3>>& side_pts,
                                            double count) {
  const long long k_count = std::max(1LL, _int_trunc(count));
  const std::size_t out_n = static_cast<std::size_t>(k_count + 1);
  if (side_uv.size() < 2) {
    return std::vector<Vec2>(out_n, side_uv.empty() ? Vec2{0.0, 0.0} : side_uv.front());
  }
  std::vector<Vec3> shape;
  // The sizes must match because segment numbers found in the shape's lengths are used to index
  // side_uv.
  if (side_pts && side_pts->size() == side_uv.size()) {
    shape = *side_pts;
  } else {
    for (const Vec2& p : side_uv) shape.push_back(Vec3{p[0], p[1], 0.0});
  }
  const auto [lens, total] = _polyline_lengths_3d(shape);
  // With no length to divide, the first pair is repeated so that the caller still gets out_n
  // entries.
  if (total <= NEGLIGIBLE_MAGNITUDE) return std::vector<Vec2>(out_n, side_uv.front());
  std::vector<Vec2> out;
  out.reserve(out_n);
  // Targets rise with k, so seg carries on from the previous sample; its cap keeps a last target
  // rounded above the total within the list. For lengths 0, 1, 4 and k_count 2, the middle target
  // 2 falls in the second segment at t = 1/3.
  std::size_t seg = 1;
  for (long long k = 0; k <= k_count; ++k) {
    const double target = total * static_cast<double>(k) / static_cast<double>(k_count);
    while (seg < lens.size() - 1 && lens[seg] < target) ++seg;
    const double l0 = lens[seg - 1], l1 = lens[seg];
    // Repeated points give a segment of no length; t = 0 then takes its start instead of dividing
    // by zero.
    const double t = std::fabs(l1 - l0) <= NEGLIGIBLE_MAGNITUDE ? 0.0 : (target - l0) / (l1 - l0);
    const Vec2& a = side_uv[seg - 1];
    const Vec2& b = side_uv[seg];
    out.push_back(Vec2{a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t});
  }
  return out;
}

}  // namespace zr_vx_core
