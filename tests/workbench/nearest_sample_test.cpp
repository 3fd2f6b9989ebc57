// The nearest of a set of points found by the walk along a sorted axis: the very point a scan of
// all of them in turn keeps, ties included, on lattices (where many points lie equally far from
// a query), on sets with repeated points and on flat ones.
#include <gtest/gtest.h>

#include <gp_Pnt.hxx>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "platform/workbench/nearest_sample.hpp"

namespace {

using platform::workbench::AxisSortedPoints;

// The scan in turn that keeps only a strictly nearer point.
std::size_t first_nearest(const std::vector<gp_Pnt>& points, const gp_Pnt& p) {
  std::size_t best = 0;
  for (std::size_t i = 1; i < points.size(); ++i)
    if (points[i].SquareDistance(p) < points[best].SquareDistance(p)) best = i;
  return best;
}

struct PointSet {
  const char* name;
  std::vector<gp_Pnt> points;
};

std::vector<PointSet> point_sets() {
  std::vector<PointSet> out;
  std::vector<gp_Pnt> lattice, wavy, flat, repeated;
  for (int i = 0; i <= 24; ++i)
    for (int j = 0; j <= 24; ++j) {
      lattice.emplace_back(i * 0.5, j * 0.5, 0.0);
      wavy.emplace_back(i * 0.25, 3.0 * std::sin(0.3 * j), j * 0.1 + 0.2 * std::cos(0.5 * i));
      flat.emplace_back(1.0, j * 0.5, i * 0.5);  // no spread along x
    }
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> small(0, 3);
  for (int k = 0; k < 200; ++k) repeated.emplace_back(small(rng), small(rng), small(rng));
  out.push_back({"lattice", lattice});
  out.push_back({"wavy", wavy});
  out.push_back({"flat", flat});
  out.push_back({"repeated", repeated});
  return out;
}

}  // namespace

TEST(AxisSortedPoints, FindsThePointTheScanInTurnKeeps) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> in_box(-2.0, 14.0);
  std::uniform_int_distribution<int> half(-4, 28);
  for (const PointSet& set : point_sets()) {
    const AxisSortedPoints sorted(set.points);
    int ties = 0;
    for (int k = 0; k < 400; ++k) {
      // Random points, and points on the half-lattice, equally far from two or four samples.
      const gp_Pnt p = k % 2 ? gp_Pnt(in_box(rng), in_box(rng), in_box(rng) * 0.2)
                             : gp_Pnt(half(rng) * 0.25, half(rng) * 0.25, (k % 4) * 0.5);
      const std::size_t want = first_nearest(set.points, p);
      ASSERT_EQ(sorted.nearest(p), want) << set.name << " query " << k;
      for (std::size_t i = 0; i < set.points.size(); ++i)
        if (i != want && set.points[i].SquareDistance(p) == set.points[want].SquareDistance(p)) {
          ++ties;
          break;
        }
    }
    if (set.name != std::string("wavy")) {
      EXPECT_GT(ties, 20) << set.name;
    }
  }
}

// The points within a radius: exactly those a scan of all of them finds, a point at the radius
// itself included.
TEST(AxisSortedPoints, FindsEveryPointWithinARadiusAndNoOther) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> in_box(-2.0, 14.0);
  for (const PointSet& set : point_sets()) {
    const AxisSortedPoints sorted(set.points);
    std::vector<std::size_t> found;
    for (int k = 0; k < 200; ++k) {
      const gp_Pnt p(in_box(rng), in_box(rng), in_box(rng) * 0.2);
      // Radii past a few points, and one exactly at a point's distance.
      const double radius = k % 3 == 0 ? set.points[static_cast<std::size_t>(k) % set.points.size()].Distance(p)
                                       : 0.3 + 0.02 * k;
      sorted.within(p, radius, found);
      std::sort(found.begin(), found.end());
      std::vector<std::size_t> want;
      for (std::size_t i = 0; i < set.points.size(); ++i)
        if (set.points[i].Distance(p) <= radius) want.push_back(i);
      ASSERT_EQ(found, want) << set.name << " query " << k;
      if (k % 3 == 0) {
        EXPECT_FALSE(want.empty()) << set.name;
      }
    }
  }
}

TEST(AxisSortedPoints, NonFiniteQueriesAndPointsAndTheEmptySetAreTheScansAnswers) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<gp_Pnt> points = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
  const AxisSortedPoints sorted(points);
  EXPECT_EQ(sorted.nearest(gp_Pnt(nan, 0, 0)), 0u);
  EXPECT_EQ(sorted.nearest(gp_Pnt(1.9, 0, 0)), 2u);
  EXPECT_EQ(sorted.nearest(gp_Pnt(1.5, 0, 0)), 1u);  // a tie: the first of the two
  // A point of the set that is not finite: the scan, which keeps the first point while the
  // distances it meets are not numbers.
  const std::vector<gp_Pnt> broken = {{nan, 0, 0}, {1, 0, 0}, {2, 0, 0}};
  EXPECT_EQ(AxisSortedPoints(broken).nearest(gp_Pnt(2, 0, 0)), first_nearest(broken, gp_Pnt(2, 0, 0)));
  const std::vector<gp_Pnt> late = {{0, 0, 0}, {nan, 0, 0}, {2, 0, 0}};
  EXPECT_EQ(AxisSortedPoints(late).nearest(gp_Pnt(2, 0, 0)), 2u);
  EXPECT_EQ(AxisSortedPoints().nearest(gp_Pnt(1, 2, 3)), 0u);
}
