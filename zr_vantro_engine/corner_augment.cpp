/*
 * Adds corners to a closed loop, working on vertex indices and on arc lengths measured along the
 * 2-D outline. The spread of the turning angles decides the route: when it is small, corners go
 * near the quarter points of the perimeter. Otherwise the sharpest uncut vertices are taken
 * greedily, and places still open are filled by splitting the widest gap. Both routes read the
 * same arc table, and the chosen items are marked through the pointers held in the loop.
 */
#include "zr_vantro_engine/corner_augment.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "zr_vantro_engine/corners.hpp"
#include "zr_vantro_engine/errors.hpp"
#include "zr_vantro_engine/polyline.hpp"
#include "zr_vantro_engine/py_compat.hpp"

namespace zr_vantro_engine {

std::vector<long long> _augment_corners_to_four(const ItemLoop& loop, const std::vector<long long>& idxs,
                                                double corner_thresh_deg,
                                                const std::function<Vec3(const Vec3&)>& normal_at) {
  const long long n = static_cast<long long>(loop.size());
  std::vector<Vec2> poly2;
  poly2.reserve(loop.size());
  for (const auto& it : loop) poly2.push_back(it->p2);
  std::vector<double> turning, lens;
  double per = 0.0;
  if (normal_at) {
    std::vector<Vec3> pts3;
    pts3.reserve(loop.size());
    for (const auto& it : loop) pts3.push_back(it->p3);
    turning = _turning_profile3(pts3, normal_at);
    // Lengths stay 2-D even when the turning is 3-D, so every spacing below is measured in the
    // units of this one perimeter.
    lens = cumulative_lengths2(poly2, true);
    per = lens.back();
  } else {
    TurningProfile tp = _turning_profile(poly2);
    turning = std::move(tp.turning);
    lens = std::move(tp.lens);
    per = tp.per;
  }
  // The negated comparison also rejects a NaN perimeter, which `per <= 0.0` would let through.
  if (n == 0 || !(per > 0.0)) throw std::invalid_argument("corner augmentation needs a loop of positive perimeter");

  std::vector<long long> cur;
  for (long long i : idxs) cur.push_back(py_mod(i, n));
  std::sort(cur.begin(), cur.end());
  cur.erase(std::unique(cur.begin(), cur.end()), cur.end());
  const double min_sep = 0.08 * per;
  std::vector<double> abs_turn(turning.size());
  for (std::size_t i = 0; i < turning.size(); ++i) abs_turn[i] = std::fabs(turning[i]);
  const auto [mn, mx] = std::minmax_element(abs_turn.begin(), abs_turn.end());
  // With a threshold of 32 degrees, a loop counts as near-uniform when its largest and smallest
  // absolute turns differ by less than 16.
  const bool uniformish = (*mx - *mn) < 0.5 * corner_thresh_deg;

  // Shorter way round the loop: with a perimeter of 100, arcs 5 and 95 are 10 apart, not 90.
  auto arc_dist = [&](long long i, long long j) {
    const double d = std::fabs(lens[i] - lens[j]);
    return std::min(d, per - d);
  };
  // Binary search for the last vertex at or before arc d, then a step to the next one if it is
  // strictly closer. With arcs 0, 10, 20, 30, an arc of 17 gives index 2.
  auto idx_at_arc = [&](double d) {
    d = py_mod(d, per);
    long long lo = 0, hi = n;
    while (lo < hi) {
      const long long mid = (lo + hi) / 2;
      if (lens[mid] <= d)
        lo = mid + 1;
      else
        hi = mid;
    }
    const long long j = std::max<long long>(0, lo - 1);
    if (j + 1 < n && std::fabs(lens[j + 1] - d) < std::fabs(lens[j] - d)) return j + 1;
    return j;
  };
  auto on_cut = [&](long long i) { return loop[i]->cut; };
  auto distinct_sorted = [](std::vector<long long> v) {
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    return v;
  };

  if (uniformish) {
    long long start = 0;
    if (!cur.empty()) {
      start = cur.front();
    } else {
      for (long long i = 1; i < n; ++i)
        if (abs_turn[i] > abs_turn[start]) start = i;
    }
    for (int q = 0; q < 4; ++q) {
      const long long i = idx_at_arc(lens[start] + per * q / 4.0);
      if (on_cut(i)) continue;
      bool ok = true;
      // When the start is a given corner, its distance to itself is 0, so quarter 0 does not add
      // it twice.
      for (long long j : cur)
        if (!(arc_dist(i, j) >= 0.5 * min_sep)) ok = false;
      if (ok) cur.push_back(i);
    }
    cur = distinct_sorted(cur);
  } else {
    std::vector<long long> cands;
    for (long long i = 0; i < n; ++i)
      if (!on_cut(i)) cands.push_back(i);
    // The stable sort keeps the lower index first among equal turns, so the pick is repeatable.
    std::stable_sort(cands.begin(), cands.end(), [&](long long a, long long b) { return abs_turn[a] > abs_turn[b]; });
    for (long long i : cands) {
      if (cur.size() >= 4) break;
      bool ok = true;
      for (long long j : cur)
        if (!(arc_dist(i, j) >= min_sep)) ok = false;
      if (ok) {
        cur.push_back(i);
        std::sort(cur.begin(), cur.end());
      }
    }
    for (int pass = 0; pass < 8 && cur.size() < 4 && !cur.empty(); ++pass) {
      const std::size_t m = cur.size();
      double best_gap = -1.0;
      long long best_a = cur[0];
      for (std::size_t t = 0; t < m; ++t) {
        const long long a = cur[t], b = cur[(t + 1) % m];
        // A single corner has the whole perimeter as its gap, so the next one lands opposite.
        // Corners at arcs 0 and 30 of 100 leave gaps of 30 and 70, and the new corner is sought at
        // 65.
        const double gap = m > 1 ? py_mod(lens[b] - lens[a], per) : per;
        if (gap > best_gap) {
          best_gap = gap;
          best_a = a;
        }
      }
      long long i = idx_at_arc(lens[best_a] + 0.5 * best_gap);
      auto in_cur = [&](long long k) { return std::find(cur.begin(), cur.end(), k) != cur.end(); };
      if (on_cut(i)) {
        // Searches outward from the cut vertex, forward before backward at each distance.
        for (long long step = 1; step < n; ++step) {
          const long long f = py_mod(i + step, n), b = py_mod(i - step, n);
          if (!on_cut(f) && !in_cur(f)) {
            i = f;
            break;
          }
          if (!on_cut(b) && !in_cur(b)) {
            i = b;
            break;
          }
        }
      }
      if (in_cur(i)) i = py_mod(i + 1, n);
      cur.push_back(i);
      std::sort(cur.begin(), cur.end());
    }
  }
  for (long long i : cur) loop[i]->forced = true;
  return distinct_sorted(cur);
}

}  // namespace zr_vantro_engine
