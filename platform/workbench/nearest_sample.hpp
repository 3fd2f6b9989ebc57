#pragma once
// The first of a fixed set of points nearest a given point, as a scan of them all in turn finds
// it, and the points within a radius of it, without measuring every one: the points are kept in
// order along the axis on which they spread the widest, and a search walks along it from the point.
#include <gp_Pnt.hxx>

#include <cstddef>
#include <vector>

namespace platform::workbench {

class AxisSortedPoints {
 public:
  AxisSortedPoints() = default;
  explicit AxisSortedPoints(std::vector<gp_Pnt> points);

  // The index of the point nearest p by gp_Pnt::SquareDistance, the lowest among equal
  // distances: the one that a scan in turn keeps when it takes only a strictly nearer point.
  // Each way along the axis the walk stops where the square of the gap along the axis alone is
  // past the best distance: a squared distance is never below any of its three terms. A point
  // with a coordinate that is not finite, or a set with one, is answered by the scan itself.
  // 0 for an empty set.
  std::size_t nearest(const gp_Pnt& p) const;
  // The indices of the points within `radius` of p (by gp_Pnt::Distance), in no set order.
  void within(const gp_Pnt& p, double radius, std::vector<std::size_t>& out) const;
  const gp_Pnt& point(std::size_t i) const { return points_[i]; }
  std::size_t size() const { return points_.size(); }

 private:
  std::size_t scan(const gp_Pnt& p) const;

  std::vector<gp_Pnt> points_;
  std::vector<int> order_;  // points_ by coordinate axis_ (1 to 3), then index; empty: scan
  int axis_ = 1;
};

}  // namespace platform::workbench
