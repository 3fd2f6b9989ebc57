/*
 * Walks the polyline once, carrying the current segment and the length before it from one target
 * to the next, so the work grows with the input points plus the pieces. The count is checked
 * before the points are looked at. Interior nodes are interpolated linearly, while both ends are
 * copied rather than computed.
 */
#include "zr_vx_core/host/resample_polyline.hpp"

#include "zr_vx_core/host/tolerances.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace zr_vx_core {

std::vector<Vec3> _resample_polyline_v1749(const std::vector<Vec3>& pts, double n) {
  if (!std::isfinite(n)) {
    throw std::invalid_argument(fmt::format("_resample_polyline_v1749: the count {} is not a finite number", n));
  }
  const double tn = std::trunc(n);
  // The limit is compared as a double, before the cast, because converting a double too large for
  // int64 is undefined. Zero and negative counts then become one piece.
  if (tn > static_cast<double>(RESAMPLE_POLYLINE_MAX_PIECES)) {
    throw std::length_error(fmt::format("_resample_polyline_v1749: {:.0f} pieces are too many (at most {})", tn,
                                        RESAMPLE_POLYLINE_MAX_PIECES));
  }
  const std::int64_t N = (tn >= 1.0) ? static_cast<std::int64_t>(tn) : 1;
  if (pts.empty()) return {};
  if (pts.size() == 1) return std::vector<Vec3>(static_cast<std::size_t>(N) + 1, pts[0]);
  std::vector<double> seg;
  seg.reserve(pts.size() - 1);
  double total = 0.0;
  for (std::size_t i = 1; i < pts.size(); ++i) {
    const Vec3& a = pts[i - 1];
    const Vec3& b = pts[i];
    const double l = std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                               (a[2] - b[2]) * (a[2] - b[2]));
    seg.push_back(l);
    total += l;
  }
  if (total <= RESAMPLE_ZERO_LENGTH) return std::vector<Vec3>(static_cast<std::size_t>(N) + 1, pts[0]);
  std::vector<Vec3> out;
  out.reserve(static_cast<std::size_t>(N) + 1);
  out.push_back(pts[0]);
  const double step = total / static_cast<double>(N);
  std::size_t cur = 0;
  double acc = 0.0;
  for (std::int64_t m = 1; m < N; ++m) {
    const double target = step * static_cast<double>(m);
    // The size check keeps cur on the last segment when rounding puts a target past the summed
    // lengths, so pts[cur + 1] exists. With segments 1 and 3 and N = 2, the target is 2: acc
    // becomes 1, cur becomes 1, and f = (2 - 1) / 3.
    while (cur + 1 < seg.size() && acc + seg[cur] < target) {
      acc += seg[cur];
      ++cur;
    }
    const Vec3& a = pts[cur];
    const Vec3& b = pts[cur + 1];
    const double L = seg[cur];
    const double f = L > RESAMPLE_ZERO_LENGTH ? (target - acc) / L : 0.0;
    out.push_back(Vec3{a[0] + (b[0] - a[0]) * f, a[1] + (b[1] - a[1]) * f, a[2] + (b[2] - a[2]) * f});
  }
  out.push_back(pts.back());
  return out;
}

}  // namespace zr_vx_core
