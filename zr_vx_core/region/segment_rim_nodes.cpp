#include "zr_vx_core/region/segment_rim_nodes.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

namespace zr_vx_core {

namespace {

// Where a point lies nearest a polyline: its distance and the arc length from the start there.
struct OnStretch {
  double distance = std::numeric_limits<double>::infinity();
  double arc = 0.0;
};

OnStretch nearest_on(const std::vector<Vec3>& stretch, const std::vector<double>& arc_at, const Vec3& p) {
  OnStretch best;
  for (std::size_t i = 0; i + 1 < stretch.size(); ++i) {
    const Vec3 q = _closest_point_on_segment3(p, stretch[i], stretch[i + 1]);
    const double d = _dist(p, q);
    if (d < best.distance) best = OnStretch{d, arc_at[i] + _dist(stretch[i], q)};
  }
  return best;
}

// The rim point nearest `at` within `tol` of it.
std::optional<std::size_t> rim_point_at(const CageRim& rim, const std::vector<std::size_t>& near, const Vec3& at,
                                        double tol) {
  std::optional<std::size_t> best;
  double best_d = tol;
  for (const std::size_t i : near) {
    const double d = _dist(rim.points[i], at);
    if (d <= best_d) {
      best = i;
      best_d = d;
    }
  }
  return best;
}

bool joined(const CageRim& rim, std::size_t a, std::size_t b) {
  return rim.edges.count({std::min(a, b), std::max(a, b)}) > 0;
}

}  // namespace

StretchRimNodes _rim_nodes_along(const std::vector<Vec3>& stretch, const CageRim& rim, double on_rim_tol) {
  StretchRimNodes out;
  if (stretch.size() < 2) return out;
  std::vector<double> arc_at(stretch.size(), 0.0);
  for (std::size_t i = 1; i < stretch.size(); ++i) arc_at[i] = arc_at[i - 1] + _dist(stretch[i - 1], stretch[i]);
  if (arc_at.back() <= 2.0 * on_rim_tol) return out;
  // The rim points within reach of the stretch, a box round it first.
  Vec3 lo = stretch.front(), hi = stretch.front();
  for (const Vec3& p : stretch)
    for (int k = 0; k < 3; ++k) {
      lo[k] = std::min(lo[k], p[k] - on_rim_tol);
      hi[k] = std::max(hi[k], p[k] + on_rim_tol);
    }
  std::vector<std::size_t> near;
  std::vector<std::pair<double, std::size_t>> along;  // (arc length, rim point)
  for (std::size_t i = 0; i < rim.points.size(); ++i) {
    const Vec3& p = rim.points[i];
    if (p[0] < lo[0] || p[1] < lo[1] || p[2] < lo[2] || p[0] > hi[0] || p[1] > hi[1] || p[2] > hi[2]) continue;
    const OnStretch on = nearest_on(stretch, arc_at, p);
    if (on.distance > on_rim_tol) continue;
    near.push_back(i);
    along.emplace_back(on.arc, i);
  }
  if (near.empty()) return out;
  const std::optional<std::size_t> start = rim_point_at(rim, near, stretch.front(), on_rim_tol);
  const std::optional<std::size_t> end = rim_point_at(rim, near, stretch.back(), on_rim_tol);
  std::sort(along.begin(), along.end());
  std::vector<std::size_t> inner;
  for (const auto& [arc, i] : along)
    if (i != start && i != end) inner.push_back(i);
  // A cage that only touches the stretch at its ends (at a corner of the face) runs along none of it.
  if (inner.empty() && !(start && end && *start != *end && joined(rim, *start, *end))) return out;
  out.cover = RimCover::part;
  if (!start || !end) return out;
  std::vector<std::size_t> nodes{*start};
  nodes.insert(nodes.end(), inner.begin(), inner.end());
  nodes.push_back(*end);
  for (std::size_t k = 0; k + 1 < nodes.size(); ++k)
    if (!joined(rim, nodes[k], nodes[k + 1])) return out;
  out.cover = RimCover::whole;
  out.points = std::move(nodes);
  return out;
}

}  // namespace zr_vx_core
