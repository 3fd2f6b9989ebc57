/*
 * Answers nearest-point and radius queries over a fixed set of points by sorting their indices
 * along one axis. The constructor picks the axis and builds the order; nearest() starts at the
 * query's place in it and walks both ways, while within() reads one stretch of it. Without a
 * usable order, both measure the points in turn. Results index the points as they were given, not
 * the sorted order.
 */
#include "platform/workbench/nearest_sample.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace platform::workbench {

namespace {

bool finite(const gp_Pnt& p) { return std::isfinite(p.X()) && std::isfinite(p.Y()) && std::isfinite(p.Z()); }

}  // namespace

AxisSortedPoints::AxisSortedPoints(std::vector<gp_Pnt> points) : points_(std::move(points)) {
  // Leaves order_ empty beside a filled points_; that difference in size is what the queries test.
  // A NaN would break the strict ordering that std::sort needs.
  if (!std::all_of(points_.begin(), points_.end(), finite)) return;
  double lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
  for (const gp_Pnt& q : points_)
    for (int a = 0; a < 3; ++a) {
      lo[a] = std::min(lo[a], q.Coord(a + 1));
      hi[a] = std::max(hi[a], q.Coord(a + 1));
    }
  // Only a strictly wider spread moves the axis: spreads of 2, 5 and 5 give axis_ 2. The axis
  // counts from 1, as Coord() does.
  for (int a = 1; a < 3; ++a)
    if (hi[a] - lo[a] > hi[axis_ - 1] - lo[axis_ - 1]) axis_ = a + 1;
  order_.resize(points_.size());
  for (std::size_t i = 0; i < points_.size(); ++i) order_[i] = static_cast<int>(i);
  std::sort(order_.begin(), order_.end(), [&](int x, int y) {
    const double cx = points_[static_cast<std::size_t>(x)].Coord(axis_);
    const double cy = points_[static_cast<std::size_t>(y)].Coord(axis_);
    return cx < cy || (cx == cy && x < y);
  });
}

std::size_t AxisSortedPoints::scan(const gp_Pnt& p) const {
  std::size_t best = 0;
  double bestD = 0.0;
  for (std::size_t i = 0; i < points_.size(); ++i) {
    const double d = points_[i].SquareDistance(p);
    // If the first distance is NaN, no later one compares less, so index 0 stands.
    if (i == 0 || d < bestD) best = i, bestD = d;
  }
  return best;
}

std::size_t AxisSortedPoints::nearest(const gp_Pnt& p) const {
  if (order_.size() != points_.size() || points_.empty() || !finite(p)) return scan(p);
  bool found = false;
  std::size_t best = 0;
  double bestD = 0.0;
  auto visit = [&](std::size_t i) {
    const double d = points_[i].SquareDistance(p);
    // The walk does not meet points in index order, so a tie must go to the lower index to agree
    // with scan().
    if (!found || d < bestD || (d == bestD && i < best)) found = true, best = i, bestD = d;
  };
  const double c = p.Coord(axis_);
  auto coord = [&](std::size_t k) { return points_[static_cast<std::size_t>(order_[k])].Coord(axis_); };
  const auto first = std::lower_bound(order_.begin(), order_.end(), c, [&](int x, double value) {
    return points_[static_cast<std::size_t>(x)].Coord(axis_) < value;
  });
  // The gap is taken as SquareDistance takes its term (the point's coordinate less p's), or as
  // its negation, whose square is the same.
  std::size_t up = static_cast<std::size_t>(first - order_.begin()), down = up;
  // down is one past the next lower point, so that side reads down - 1 and ends at 0 without
  // unsigned wrap.
  bool goUp = up < order_.size(), goDown = down > 0;
  while (goUp || goDown) {
    if (goUp) {
      const double gap = coord(up) - c;
      // A gap whose square equals the best is still visited, as it may tie with a lower index. For
      // points at 0, 3, 4 and 10 on the axis and c = 5, the walk measures 10, then 4 (distance 1),
      // and stops at 3, since 2 * 2 > 1.
      if (found && gap * gap > bestD) {
        goUp = false;
      } else {
        visit(static_cast<std::size_t>(order_[up]));
        goUp = ++up < order_.size();
      }
    }
    if (goDown) {
      const double gap = coord(down - 1) - c;
      if (found && gap * gap > bestD) {
        goDown = false;
      } else {
        visit(static_cast<std::size_t>(order_[down - 1]));
        goDown = --down > 0;
      }
    }
  }
  return best;
}

void AxisSortedPoints::within(const gp_Pnt& p, double radius, std::vector<std::size_t>& out) const {
  out.clear();
  // Written as a negation so that a NaN radius is turned away along with a negative one.
  if (!(radius >= 0.0)) return;
  if (order_.size() != points_.size() || !finite(p)) {
    for (std::size_t i = 0; i < points_.size(); ++i)
      if (points_[i].Distance(p) <= radius) out.push_back(i);
    return;
  }
  const double c = p.Coord(axis_);
  const auto first = std::lower_bound(order_.begin(), order_.end(), c - radius, [&](int x, double value) {
    return points_[static_cast<std::size_t>(x)].Coord(axis_) < value;
  });
  for (auto it = first; it != order_.end(); ++it) {
    const gp_Pnt& q = points_[static_cast<std::size_t>(*it)];
    // The order rises along the axis, so no later point can qualify. With c = 5 and radius 2, only
    // coordinates from 3 to 7 are measured.
    if (q.Coord(axis_) > c + radius) break;
    if (q.Distance(p) <= radius) out.push_back(static_cast<std::size_t>(*it));
  }
}

}  // namespace platform::workbench
