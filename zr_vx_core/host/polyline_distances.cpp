/*
 * Measures distances by scanning all segments of a polyline for the closest point; the point
 * distances and, through them, the deviation measures rest on that one scan. The resampling
 * deviation builds an approximation of a side and compares the side's own points with it.
 */
#include "zr_vx_core/host/polyline_distances.hpp"

#include <algorithm>

#include "zr_vx_core/host/polyline_primitives.hpp"
#include "zr_vx_core/host/vec.hpp"

namespace zr_vx_core {

double _point_polyline_distance3(const Vec3& p, const std::vector<Vec3>& poly) {
  if (poly.empty()) return 0.0;
  return _closest_point_on_polyline3(p, poly).dist;
}

double _max_polyline_deviation3(const std::vector<Vec3>& source, const std::vector<Vec3>& approx,
                                double max_sample) {
  if (source.size() < 2 || approx.size() < 2) return 0.0;
  const long long n = static_cast<long long>(source.size());
  const long long m = _int_trunc(max_sample);
  // Integer division makes max_sample a rough target, not a cap: 5000 points with 1200 give step 4
  // and 1250 samples, while 2399 points give step 1 and are all visited.
  const long long step = std::max(1LL, n / std::max(1LL, m));
  double worst = 0.0;
  for (long long k = 0; k < n; k += step)
    worst = std::max(worst, _point_polyline_distance3(source[static_cast<std::size_t>(k)], approx));
  // The stride can jump over the end: 10 points with step 4 visit 0, 4 and 8, but not 9.
  worst = std::max(worst, _point_polyline_distance3(source.back(), approx));
  return worst;
}

double _side_resample_deviation(const std::vector<Vec3>& side_pts, double divisions) {
  if (side_pts.size() < 2) return 0.0;
  const long long div = std::max(1LL, _int_trunc(divisions));
  // A run of div chords has div + 1 points, both ends included.
  const std::vector<Vec3> approx = _resample_open_polyline(side_pts, static_cast<double>(div + 1));
  return _max_polyline_deviation3(side_pts, approx);
}

double _polyline_length3(const std::vector<Vec3>& pts) {
  double total = 0.0;
  for (std::size_t i = 1; i < pts.size(); ++i) total += _dist(pts[i - 1], pts[i]);
  return total;
}

PolylineClosestPoint _closest_point_on_polyline3(const Vec3& p, const std::vector<Vec3>& pts) {
  if (pts.empty()) return {p, false, 0.0};
  if (pts.size() == 1) return {pts.front(), true, _dist(p, pts.front())};
  PolylineClosestPoint best{pts.front(), false, 0.0};
  for (std::size_t k = 1; k < pts.size(); ++k) {
    const Vec3 q = _closest_point_on_segment3(p, pts[k - 1], pts[k]);
    const double d = _dist(p, q);
    // The found flag lets the first segment replace the placeholder distance 0.0, which no real
    // distance could beat. The strict comparison keeps the earlier segment on a tie.
    if (!best.found || d < best.dist) best = {q, true, d};
  }
  return best;
}

double _point_polyline_distance3_local(const Vec3& p, const std::vector<Vec3>& pts) {
  const PolylineClosestPoint c = _closest_point_on_polyline3(p, pts);
  // The huge value keeps an empty polyline from looking like an exact hit when distances are
  // compared.
  return c.found ? c.dist : 1e100;
}

}  // namespace zr_vx_core
