#pragma once
// One edge of a face sampled finely, with the arc length at each sample: where a point lies
// along it, and the point at an arc length.
#include <limits>
#include <utility>
#include <vector>

#include "zr_vx_core/host/vec.hpp"

namespace zr_vx_core {

struct EdgeLine {
  std::vector<Vec3> pts;
  std::vector<double> arc;
  double length() const { return arc.back(); }

  // The distance from p to the line and the arc length of its nearest point.
  std::pair<double, double> project(const Vec3& p) const {
    double best = std::numeric_limits<double>::infinity(), at = 0.0;
    for (std::size_t i = 1; i < pts.size(); ++i) {
      const Vec3 q = _closest_point_on_segment3(p, pts[i - 1], pts[i]);
      const double d = _dist(p, q);
      if (d < best) {
        best = d;
        at = arc[i - 1] + _dist(pts[i - 1], q);
      }
    }
    return {best, at};
  }

  // The point at arc length `a` (the ends beyond the line).
  Vec3 at(double a) const {
    if (a <= 0.0) return pts.front();
    for (std::size_t i = 1; i < pts.size(); ++i)
      if (a <= arc[i]) {
        const double span = arc[i] - arc[i - 1];
        return span > 0.0 ? _lerp3(pts[i - 1], pts[i], (a - arc[i - 1]) / span) : pts[i];
      }
    return pts.back();
  }
};

}  // namespace zr_vx_core
