#include "zr_vx_core/region/closed_loops.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "zr_vantro_engine/polygon2d.hpp"
#include "zr_vantro_engine/polyline.hpp"
#include "zr_vantro_engine/tolerances.hpp"
#include "zr_vx_core/host/vx_calls.hpp"
#include "zr_vx_core/region/tolerances.hpp"
#include "zr_vx_core/shell/state.hpp"

namespace zr_vx_core {

using zr_vantro_engine::ZERO_LENGTH;

double _closed_perimeter_length_v50(const std::vector<Vec3>& pts) {
  const std::size_t n = pts.size();
  if (n < 2) return 0.0;
  double total = 0.0;
  for (std::size_t i = 0; i < n; ++i) total += _dist(pts[i], pts[(i + 1) % n]);
  return total;
}

std::vector<Vec3> _densify_closed_loop_v50(const std::vector<Vec3>& pts, double step, long long hard_cap) {
  std::vector<Vec3> kept;
  kept.reserve(pts.size());
  for (const Vec3& p : pts) {
    if (kept.empty() || _dist(p, kept.back()) > ZERO_LENGTH) kept.push_back(p);
  }
  if (kept.size() > 2 && _dist(kept.front(), kept.back()) <= CLOSED_LOOP_GAP) kept.pop_back();
  if (kept.size() < 3) return kept;
  if (std::isnan(step)) throw std::invalid_argument("_densify_closed_loop_v50: step is not a number");
  step = std::max(step, DENSIFY_STEP_FLOOR);
  const std::size_t n = kept.size();
  // Count first, so that a tiny step fails before anything is allocated.
  double total = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double d = _dist(kept[i], kept[(i + 1) % n]);
    total += std::max(1.0, std::ceil(d / step));
  }
  if (total > static_cast<double>(hard_cap) && state()._vx) {
    // The cap resamples the loop at equal arc length, and the points densifying would add lie
    // on the loop's own segments, so resampling the kept loop gives the same points without
    // building the dense list first.
    std::vector<Vec3> closed = kept;
    closed.push_back(kept.front());
    std::vector<Vec3> res = zr_vantro_engine::resample_polyline3(closed, hard_cap + 1);
    res.pop_back();
    return res;
  }
  if (!(total <= static_cast<double>(kDensifyOutputLimit)))
    throw std::length_error("_densify_closed_loop_v50: step too small for the loop length");
  std::vector<Vec3> out;
  out.reserve(static_cast<std::size_t>(total));
  for (std::size_t i = 0; i < n; ++i) {
    const Vec3& a = kept[i];
    const Vec3& b = kept[(i + 1) % n];
    out.push_back(a);
    const double d = _dist(a, b);
    const long long k = std::max(0LL, static_cast<long long>(std::ceil(d / step)) - 1);
    for (long long s = 1; s <= k; ++s) {
      const double t = static_cast<double>(s) / static_cast<double>(k + 1);
      out.push_back(Vec3{a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t});
    }
  }
  return out;
}

bool _poly_self_intersects_v50(const std::vector<Vec2>& poly2) {
  vx_require_engine();
  std::size_t n = poly2.size();
  if (n < 4) return false;
  const std::vector<Vec2>* poly = &poly2;
  std::vector<Vec2> thinned;
  if (n > static_cast<std::size_t>(SELF_INTERSECTION_TEST_POINTS)) {
    const std::size_t stride = std::max<std::size_t>(
        1, static_cast<std::size_t>(std::ceil(n / static_cast<double>(SELF_INTERSECTION_TEST_POINTS))));
    for (std::size_t i = 0; i < n; i += stride) thinned.push_back(poly2[i]);
    poly = &thinned;
    n = thinned.size();
    if (n < 4) return false;
  }
  const std::vector<Vec2>& P = *poly;
  // Whether sides i < j cross: sides next to each other meet at their shared point alone.
  const auto cross = [&](std::size_t i, std::size_t j) {
    if (j == i + 1 || (i == 0 && j == n - 1)) return false;
    const Vec2& a = P[i];
    const Vec2& b = P[(i + 1) % n];
    const Vec2& c = P[j];
    const Vec2& d = P[(j + 1) % n];
    if (std::max(a[0], b[0]) < std::min(c[0], d[0]) || std::max(c[0], d[0]) < std::min(a[0], b[0])) return false;
    if (std::max(a[1], b[1]) < std::min(c[1], d[1]) || std::max(c[1], d[1]) < std::min(a[1], b[1])) return false;
    return zr_vantro_engine::_seg_intersect2(a, b, c, d);
  };
  const bool finite = std::all_of(P.begin(), P.end(), [](const Vec2& p) { return std::isfinite(p[0]) && std::isfinite(p[1]); });
  if (!finite) {
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = i + 1; j < n; ++j)
        if (cross(i, j)) return true;
    return false;
  }
  // The sides in the order of their least x: a side is tested against those after it that start
  // within its own x extent, which are all the sides whose x extents overlap it.
  std::vector<std::pair<double, double>> span(n);  // each side's x extent
  std::vector<std::size_t> order(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double x0 = P[i][0], x1 = P[(i + 1) % n][0];
    span[i] = {std::min(x0, x1), std::max(x0, x1)};
    order[i] = i;
  }
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return span[a].first < span[b].first; });
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t i = order[k];
    for (std::size_t m = k + 1; m < n && span[order[m]].first <= span[i].second; ++m) {
      const std::size_t j = order[m];
      if (cross(std::min(i, j), std::max(i, j))) return true;
    }
  }
  return false;
}

}  // namespace zr_vx_core
