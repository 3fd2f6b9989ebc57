/*
 * Builds running arc lengths along a polyline and uses them to place evenly spaced points on it; a
 * separate index walk cuts a run of points out of a closed loop.
 */
#include "zr_vx_core/host/polyline_primitives.hpp"

#include <algorithm>

#include "zr_vantro_engine/py_compat.hpp"
#include "zr_vx_core/host/tolerances.hpp"
#include "zr_vx_core/host/vec.hpp"

namespace zr_vx_core {

std::vector<double> _polyline_cumulative_lengths(const std::vector<Vec3>& pts, bool closed) {
  // The leading zero makes lens[i] the arc length at pts[i]; a closed loop gets one entry more
  // than it has points.
  std::vector<double> lens{0.0};
  if (pts.empty()) return lens;
  lens.reserve(pts.size() + 1);
  for (std::size_t i = 1; i < pts.size(); ++i) lens.push_back(lens.back() + _dist(pts[i - 1], pts[i]));
  if (closed && pts.size() > 1) lens.push_back(lens.back() + _dist(pts.back(), pts.front()));
  return lens;
}

std::vector<Vec3> _resample_open_polyline(const std::vector<Vec3>& pts, double count) {
  const long long n = std::max(2LL, _int_trunc(count));
  const auto size = static_cast<std::size_t>(n);
  if (pts.empty()) return std::vector<Vec3>(size, Vec3{0.0, 0.0, 0.0});
  if (pts.size() == 1) return std::vector<Vec3>(size, pts.front());
  const std::vector<double> lens = _polyline_cumulative_lengths(pts);
  const double total = lens.back();
  if (total <= NEGLIGIBLE_MAGNITUDE) return std::vector<Vec3>(size, pts.front());
  std::vector<Vec3> out;
  out.reserve(size);
  std::size_t seg = 0;
  for (long long k = 0; k < n; ++k) {
    // Targets only grow with k, so seg never has to move back, and its bound keeps seg + 1 a valid
    // index. With lens 0, 4, 10 and n = 3, k = 1 gives d = 5, which moves seg to 1 and sets t to
    // 1/6.
    const double d = total * static_cast<double>(k) / static_cast<double>(n - 1);
    while (seg < lens.size() - 2 && lens[seg + 1] < d) ++seg;
    const double d0 = lens[seg], d1 = lens[seg + 1];
    // Repeated points make a segment of zero length; t = 0 avoids dividing by zero there.
    const double t = d1 <= d0 ? 0.0 : (d - d0) / (d1 - d0);
    out.push_back(_lerp3(pts[seg], pts[seg + 1], t));
  }
  return out;
}

std::vector<Vec3> _closed_segment_points(const std::vector<Vec3>& pts, double i0, double i1) {
  const long long n = static_cast<long long>(pts.size());
  if (n == 0) return {};
  long long i = zr_vantro_engine::py_mod(_int_trunc(i0), n);
  const long long end = zr_vantro_engine::py_mod(_int_trunc(i1), n);
  std::vector<Vec3> out{pts[static_cast<std::size_t>(i)]};
  // Both indices lie in [0, n), so the walk must meet end in fewer than n steps. For n = 5, going
  // from 3 to 1 yields points 3, 4, 0, 1.
  while (i != end) {
    i = (i + 1) % n;
    out.push_back(pts[static_cast<std::size_t>(i)]);
  }
  return out;
}

}  // namespace zr_vx_core
