// The boundary-loop services the four-side grid stands on: arc lengths, equal-length
// resampling, closed runs between indices and the four-corner choice by extent.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "zr_vx_core/region/corner_extent.hpp"
#include "zr_vx_core/host/polyline_primitives.hpp"

namespace {

using namespace zr_vx_core;

TEST(PolylinePrimitives, LengthsResamplingAndClosedRuns) {
  // With the closed flag set, the step from the last point back to the first is added: (0, 0, 0)
  // and (3, 4, 0) give 0, 5 and 5 + 5 = 10. An empty or one-point loop gives a lone 0.0.
  EXPECT_EQ(_polyline_cumulative_lengths({}, true), std::vector<double>{0.0});
  EXPECT_EQ(_polyline_cumulative_lengths({{1, 1, 1}}, true), std::vector<double>{0.0});
  EXPECT_EQ(_polyline_cumulative_lengths({{0, 0, 0}, {3, 4, 0}}, true), (std::vector<double>{0.0, 5.0, 10.0}));
  EXPECT_EQ(_polyline_cumulative_lengths({{0, 0, 0}, {3, 4, 0}, {0, 0, 0}}, true),
            (std::vector<double>{0.0, 5.0, 10.0, 10.0}));

  const std::vector<Vec3> seg{{0, 0, 0}, {10, 0, 0}};
  // A count of 0 or 1 hands the input back, and 5.9 is cut to 5, not rounded.
  EXPECT_EQ(_resample_open_polyline(seg, 0), seg);
  EXPECT_EQ(_resample_open_polyline(seg, 1), seg);
  EXPECT_EQ(_resample_open_polyline(seg, 5.9).size(), 5u);
  EXPECT_EQ(_resample_open_polyline(seg, 3), (std::vector<Vec3>{{0, 0, 0}, {5, 0, 0}, {10, 0, 0}}));
  // The repeated point adds no length: the total is 3, so four samples lie 3 / 3 = 1 apart.
  EXPECT_EQ(_resample_open_polyline({{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {3, 0, 0}}, 4),
            (std::vector<Vec3>{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}));
  EXPECT_EQ(_resample_open_polyline({}, 3), std::vector<Vec3>(3, Vec3{0, 0, 0}));
  EXPECT_EQ(_resample_open_polyline({{1, 2, 3}, {1, 2, 3}}, 4), std::vector<Vec3>(4, Vec3{1, 2, 3}));

  const std::vector<Vec3> loop{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}};
  // Point k of the loop has x = k, so the x values read back as the indices visited.
  auto run = [&](double a, double b) {
    std::vector<int> xs;
    for (const Vec3& p : _closed_segment_points(loop, a, b)) xs.push_back(static_cast<int>(p[0]));
    return xs;
  };
  EXPECT_EQ(run(1, 3), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(run(3, 1), (std::vector<int>{3, 4, 0, 1}));
  EXPECT_EQ(run(2, 2), (std::vector<int>{2}));
  // Indices wrap modulo the 5 points: -1 becomes 4 and 7 becomes 2. Equal ends, as above, give one
  // point and not a full lap.
  EXPECT_EQ(run(-1, 1), (std::vector<int>{4, 0, 1}));
  EXPECT_EQ(run(7, 1), (std::vector<int>{2, 3, 4, 0, 1}));
  EXPECT_TRUE(_closed_segment_points({}, 0, 1).empty());
}

// A 2 x 1 rectangle counter-clockwise about +z from (0, 0, 0): 20 points on each long side,
// 10 on each short side, listed from point `from`.
std::vector<Vec3> rectangle(int from) {
  // Each side leaves out its end corner, which the next side adds, so no point repeats. The
  // corners stand at 0, 20, 30 and 50 of 60.
  std::vector<Vec3> pts;
  for (int k = 0; k < 20; ++k) pts.push_back({2.0 * k / 20, 0, 0});
  for (int k = 0; k < 10; ++k) pts.push_back({2, 1.0 * k / 10, 0});
  for (int k = 0; k < 20; ++k) pts.push_back({2 - 2.0 * k / 20, 1, 0});
  for (int k = 0; k < 10; ++k) pts.push_back({0, 1 - 1.0 * k / 10, 0});
  std::vector<Vec3> out(pts.begin() + from, pts.end());
  out.insert(out.end(), pts.begin(), pts.begin() + from);
  return out;
}

TEST(CornerExtent, WorkedLoops) {
  // Coincident points have no extent to choose by; the result matches i * n / 4 cut to an integer,
  // so n = 3 gives 0, 0, 1, 2.
  EXPECT_EQ(_choose_four_corners_by_extent(std::vector<Vec3>(3, Vec3{1, 0, 0})), (std::vector<long long>{0, 0, 1, 2}));
  EXPECT_EQ(_choose_four_corners_by_extent({}), (std::vector<long long>{0, 0, 0, 0}));
  EXPECT_EQ(_choose_four_corners_by_extent(std::vector<Vec3>(8, Vec3{1, 0, 0})), (std::vector<long long>{0, 2, 4, 6}));
  EXPECT_EQ(_choose_four_corners_by_extent({{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0, 1, 0}}),
            (std::vector<long long>{0, 1, 2, 3}));
  EXPECT_EQ(_choose_four_corners_by_extent(rectangle(0)), (std::vector<long long>{20, 30, 50, 0}));
  // Starting at point 5 moves index i to (i - 5) mod 60, so the corners 50, 0, 20, 30 become 45,
  // 55, 15, 25. The first corner chosen differs from the run above, but the cyclic order holds.
  EXPECT_EQ(_choose_four_corners_by_extent(rectangle(5)), (std::vector<long long>{45, 55, 15, 25}));
}

}  // namespace
