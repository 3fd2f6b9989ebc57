// The worked examples of the boundary polylines, seam locking and perimeter sides, as tables.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tests/region/boundarygrids/grid_truth.hpp"
#include "zr_vx_core/host/boundary_polylines.hpp"
#include "zr_vx_core/region/corner_extent.hpp"
#include "zr_vx_core/region/internal_seams.hpp"
#include "zr_vx_core/region/perimeter_grid.hpp"
#include "zr_vx_core/region/perimeter_sides.hpp"
#include "zr_vx_core/host/polyline_distances.hpp"
#include "zr_vx_core/host/polyline_primitives.hpp"
#include "zr_vx_core/host/vec.hpp"

namespace {

using namespace zr_vx_core;
using boundarygrids_test::HostTest;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// EXPECT_EQ on vectors compares doubles exactly here, so these cases also pin the rounding; just
// the extrapolation is allowed 1e-12.
TEST(VectorPrimitives, NormaliseWithFallbackAndLerpFromA) {
  EXPECT_EQ(_normalize({3, 0, 4}, Vec3{1.0, 0.0, 0.0}), (Vec3{0.6, 0.0, 0.8}));
  EXPECT_EQ(_normalize({0, 0, 0}, Vec3{1.0, 0.0, 0.0}), (Vec3{1, 0, 0}));
  // The fallback comes back as given and is not scaled to unit length: {0, 0, 7} keeps its length
  // of 7.
  EXPECT_EQ(_normalize({0, 0, 0}, {0, 0, 7}), (Vec3{0, 0, 7}));
  // A length of 1e-30 is not zero but counts as zero, so a tiny vector is not blown up into an
  // arbitrary direction.
  EXPECT_EQ(_normalize({1e-30, 0, 0}, {0, 2, 0}), (Vec3{0, 2, 0}));
  // A NaN component must also lead to the fallback, or the NaN would spread into everything
  // computed from the direction.
  EXPECT_EQ(_normalize({kNaN, 1, 0}, {0, 0, 1}), (Vec3{0, 0, 1}));
  const Vec3 a{0.1, 0.2, 0.3}, b{1.7, -2, 5};
  // The result at 0 must be a bit for bit, and the parameter is not clamped: at 2 the point lies
  // as far beyond b as b lies from a, in x 0.1, 1.7, 3.3.
  EXPECT_EQ(_lerp3(a, b, 0.0), a);
  const Vec3 far = _lerp3(a, b, 2.0);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(far[k] - b[k], b[k] - a[k], 1e-12);
}

TEST(PolylineDistances, SegmentsPolylinesAndSampledDeviation) {
  struct Case {
    Vec3 p;
    Vec3 want;
  };
  const Vec3 a{0, 0, 0}, b{2, 0, 0};
  // The three points project to parameters -0.5, 1.5 and 0.25 on the segment; the first two are
  // clamped to the ends, the third gives x = 0.25 * 2 = 0.5.
  for (const Case& c : std::vector<Case>{{{-1, 1, 0}, a}, {{3, -1, 0}, b}, {{0.5, 2, 0}, {0.5, 0, 0}}})
    EXPECT_EQ(_closest_point_on_segment3(c.p, a, b), c.want);
  // A segment of zero length has no direction to project on, so its single point is the answer.
  EXPECT_EQ(_closest_point_on_segment3({5, 5, 5}, a, a), a);

  // The two distance functions differ on an empty polyline: this one reports no distance at all,
  // the local one a huge value that loses every search for a minimum. They cannot be swapped where
  // the polyline may be empty.
  EXPECT_EQ(_point_polyline_distance3({1, 1, 1}, {}), 0.0);
  EXPECT_EQ(_point_polyline_distance3_local({1, 1, 1}, {}), 1e100);
  EXPECT_EQ(_point_polyline_distance3({0, 3, 4}, {{0, 0, 0}}), 5.0);
  EXPECT_EQ(_point_polyline_distance3({1, 0, 0}, {{0, 0, 0}, {2, 0, 0}}), 0.0);
  // Equally far from two segments: the earlier one's point.
  const PolylineClosestPoint tie = _closest_point_on_polyline3({1, 1, 0}, {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}});
  EXPECT_TRUE(tie.found);
  // The nearest points on the three segments are (1, 0, 0), (2, 1, 0) and (1, 2, 0), each 1 away,
  // so a later segment must be strictly nearer to replace the earlier result.
  EXPECT_EQ(tie.point, (Vec3{1, 0, 0}));
  EXPECT_FALSE(_closest_point_on_polyline3({1, 1, 0}, {}).found);

  EXPECT_EQ(_polyline_length3({{1, 1, 1}}), 0.0);
  EXPECT_EQ(_polyline_length3({{0, 0, 0}, {3, 4, 0}, {3, 4, 12}}), 17.0);

  // Odd points stand 1 off the line, the last 0.5: with 2,400 points every second point (and
  // the last) is visited, with 2,399 every point.
  const std::vector<Vec3> line{{0, 0, 0}, {3000, 0, 0}};
  // The x values stay below the line's end at 3000, so each point's distance to the line is just
  // its y offset.
  auto source = [](int n) {
    std::vector<Vec3> s;
    for (int k = 0; k < n; ++k) s.push_back({double(k), k % 2 ? 1.0 : 0.0, 0});
    s.back()[1] = 0.5;
    return s;
  };
  // The last index, 2399, is odd and falls outside a stride of two from 0; the 0.5 appears because
  // the last point is visited in addition.
  EXPECT_EQ(_max_polyline_deviation3(source(2400), line), 0.5);
  EXPECT_EQ(_max_polyline_deviation3(source(2399), line), 1.0);
  // A reference of one point gives 0, not the distance to that point, so a zero here does not
  // prove that the two curves agree.
  EXPECT_EQ(_max_polyline_deviation3(source(10), {{0, 5, 0}}), 0.0);
  // Resampling by length puts points at x = 0, 5/3, 10/3 and 5 and misses the one at 1, but on a
  // straight side that costs nothing.
  EXPECT_EQ(_side_resample_deviation({{0, 0, 0}, {1, 0, 0}, {5, 0, 0}}, 3), 0.0);
  // A division count of 0 is treated as 1, the plain chord between the ends.
  EXPECT_EQ(_side_resample_deviation({{0, 0, 0}, {1, 1, 0}, {2, 0, 0}}, 0), _side_resample_deviation({{0, 0, 0}, {1, 1, 0}, {2, 0, 0}}, 1));
}

// A quarter circle of radius 3 in 400 samples.
std::vector<Vec3> quarter_arc() {
  std::vector<Vec3> arc;
  // The loop includes k = 400, so there are 401 points and both ends of the arc are present.
  for (int k = 0; k <= 400; ++k) {
    const double t = M_PI / 2 * k / 400;
    arc.push_back({3 * std::cos(t), 3 * std::sin(t), 0});
  }
  return arc;
}

// Each raise multiplies the count by 1.5 and rounds up: 3 gives 4.5 and so 5, 27 gives 40.5 and so
// 41. The next step, 61.5, is cut to the cap of 48.
TEST(DivisionRaising, GrowsByHalfToTheCapAndStopsAtTheTolerance) {
  const std::vector<Vec3> arc = quarter_arc();
  const std::vector<Vec3> straight{{0, 0, 0}, {4, 0, 0}};
  // The straight side resamples without error, so the error reported for the pair is the arc's
  // own, and this lambda can predict it exactly.
  auto err_at = [&](long long d) { return _side_resample_deviation(arc, double(d)); };
  // A tolerance met exactly at each count of the growth stops the raising there.
  const long long growth[] = {2, 3, 5, 8, 12, 18, 27, 41};
  // The loop starts at 1 because a tolerance already met at 2 divisions, with no raise, is a row
  // of the table below. Meeting the tolerance exactly is enough to stop.
  for (long long k = 1; k < 8; ++k) {
    const BoundaryDivisionRaise r = _auto_raise_boundary_divisions(arc, straight, 2, 48, err_at(growth[k]));
    EXPECT_EQ(r.div, growth[k]);
    EXPECT_EQ(r.raised, k);
    EXPECT_EQ(r.err, err_at(growth[k]));
  }
  const BoundaryDivisionRaise capped = _auto_raise_boundary_divisions(arc, straight, 2, 48, 1e-12);
  EXPECT_EQ(capped.div, 48);
  // Seven raises lead from 2 to 41 and the eighth lands on the cap. The error is still above the
  // tolerance then, so a caller must compare err itself to learn whether the raising succeeded.
  EXPECT_EQ(capped.raised, 8);
  EXPECT_EQ(capped.err, err_at(48));
  EXPECT_GT(capped.err, 1e-12);
  struct Case {
    double req, cap;
    std::optional<double> tol;
    long long div, raised;
  };
  // A missing, zero or negative tolerance switches raising off. A request of 0 is lifted to the
  // minimum of 2, a request of 10 is cut to the cap of 6, and a cap of 1 still yields 2, so the
  // minimum wins over the cap.
  for (const Case& c : std::vector<Case>{{2, 48, std::nullopt, 2, 0}, {2, 48, 0.0, 2, 0}, {2, 48, -1.0, 2, 0},
                                         {0, 48, std::nullopt, 2, 0}, {10, 6, 1e-12, 6, 0}, {5, 1, 1e-12, 2, 0},
                                         {2, 48, err_at(2), 2, 0}}) {
    const BoundaryDivisionRaise r = _auto_raise_boundary_divisions(arc, arc, c.req, c.cap, c.tol);
    EXPECT_EQ(r.div, c.div);
    EXPECT_EQ(r.raised, c.raised);
    // Both sides are the arc here, yet the error equals that of one arc: the pair's error is the
    // larger of the two, not their sum.
    EXPECT_EQ(r.err, err_at(c.div));
  }
  EXPECT_EQ(_auto_raise_boundary_divisions(straight, straight, 2, 48, 1e-9).err, 0.0);
}

TEST(CornerChoice, NonFinitePointsAreRefusedBeforeRanking) {
  std::vector<Vec3> loop;
  for (int k = 0; k < 40; ++k) loop.push_back({std::cos(k * M_PI / 20), std::sin(k * M_PI / 20), 0});
  for (double bad : {kNaN, kInf}) {
    std::vector<Vec3> l = loop;
    // One bad coordinate among 40 points is enough. NaN has no place in an ordering, so sorting
    // with it could give arbitrary corners instead of an error.
    l[7][1] = bad;
    EXPECT_THROW(_choose_four_corners_by_extent(l), std::invalid_argument);
  }
  // All points at one place stay the even split, a NaN one among them too: nothing is ranked.
  std::vector<Vec3> same(8, Vec3{1, 1, 1});
  same[3] = Vec3{kNaN, 0, 0};
  // Eight points in four equal parts put the corners two indices apart.
  EXPECT_EQ(_choose_four_corners_by_extent(same), (std::vector<long long>{0, 2, 4, 6}));
}

TEST(CoonsPoint, UnitSquareAndLiftedSide) {
  const auto side = [](Vec3 a, Vec3 b, int n) { return facegrid_test::line(a, b, n); };
  auto bottom = side({0, 0, 0}, {1, 0, 0}, 4), top = side({0, 1, 0}, {1, 1, 0}, 4);
  auto left = side({0, 0, 0}, {0, 1, 0}, 4), right = side({1, 0, 0}, {1, 1, 0}, 4);
  // Indices 1 of 4 and 2 of 4 are the fractions 0.25 and 0.5; on a flat square the blend returns
  // just those.
  EXPECT_EQ(_coons_point(bottom, top, left, right, 1, 2, 4, 4), (Vec3{0.25, 0.5, 0.0}));
  bottom = side({0, 0, 0}, {1, 0, 0}, 2);
  top = side({0, 1, 0}, {1, 1, 0}, 2);
  left = side({0, 0, 0}, {0, 1, 0}, 2);
  right = side({1, 0, 0}, {1, 1, 0}, 2);
  // Lifting the middle of the bottom side by 1 raises the centre by 0.5: the bottom counts half
  // there, while the top, left, right and corner terms add no height.
  bottom[1] = Vec3{0.5, 0, 1};
  EXPECT_EQ(_coons_point(bottom, top, left, right, 1, 1, 2, 2), (Vec3{0.5, 0.5, 0.5}));
  // Two divisions mean three points per side, indices 0 to 2, so index 3 is refused instead of
  // being read past the end.
  EXPECT_THROW(_coons_point(bottom, top, left, right, 3, 1, 2, 2), std::out_of_range);
}

TEST(SeamChaining, EndsJoinRingsCloseShortChainsGo) {
  const Vec3 A{0, 0, 0}, B{1, 0, 0}, B2{1, 1e-6, 0}, C{2, 1, 0};
  using Chains = std::vector<std::vector<Vec3>>;
  // The second piece runs the other way and starts 1e-6 beside B. It is reversed and joined even
  // with a tolerance of 0, and the joint keeps the first piece's B.
  EXPECT_EQ(_chain_polylines_by_ends({{A, B}, {C, B2}}, 0), (Chains{{A, B, C}}));
  // A piece can also be attached in front of the chain, so the input order of the pieces does not
  // matter here.
  EXPECT_EQ(_chain_polylines_by_ends({{B, C}, {A, B}}, 0), (Chains{{A, B, C}}));
  // A closed ring comes back without a repeated first point, so its closing edge from C to A is
  // implied and a caller has to add it.
  EXPECT_EQ(_chain_polylines_by_ends({{A, B}, {B, C}, {C, A}}, 0), (Chains{{A, B, C}}));
  EXPECT_TRUE(_chain_polylines_by_ends({}, 0).empty());
  EXPECT_TRUE(_chain_polylines_by_ends({{A}, {}}, 0).empty());
  // At a tolerance of 0.01 a chain must be longer than 0.1 to stay: exactly 0.1 goes, 0.1001
  // stays.
  EXPECT_TRUE(_chain_polylines_by_ends({{A, {0.1, 0, 0}}}, 0.01).empty());
  EXPECT_EQ(_chain_polylines_by_ends({{A, {0.1001, 0, 0}}}, 0.01).size(), 1u);
  // Longest first; equal lengths keep their order.
  const Chains got = _chain_polylines_by_ends({{{0, 5, 0}, {1, 5, 0}}, {{0, 9, 0}, {3, 9, 0}}, {{0, 7, 0}, {1, 7, 0}}}, 0);
  ASSERT_EQ(got.size(), 3u);
  // The y values serve as labels: the chain at 9 has length 3 and comes first, while those at 5
  // and 7 both have length 1 and need a stable sort to stay in order.
  EXPECT_EQ(got[0][0][1], 9);
  EXPECT_EQ(got[1][0][1], 5);
  EXPECT_EQ(got[2][0][1], 7);
  // A seam sample that is not a number cannot be ordered by length: refused.
  EXPECT_THROW(_chain_polylines_by_ends({{A, B}, {{kNaN, 0, 0}, C}}, 0), std::invalid_argument);
  EXPECT_THROW(_chain_polylines_by_ends({{A, {kInf, 0, 0}}}, 0), std::invalid_argument);
}

// Points are stored as grid[row][column], with y as the row and x as the column; the locking tests
// rely on this when they name rows and columns.
PointGrid unit_grid(int rows, int cols) {
  PointGrid g;
  for (int j = 0; j < rows; ++j) {
    std::vector<Vec3> row;
    for (int i = 0; i < cols; ++i) row.push_back({double(i), double(j), 0});
    g.push_back(row);
  }
  return g;
}

TEST(SeamLocking, FiveByFiveGridLocksRowTwo) {
  const PointGrid g = unit_grid(5, 5);
  // Drawn from the row's last point to its first: reversed before it is written.
  const std::vector<Vec3> seam{{4, 2.1, 0.1}, {0, 2.1, 0.1}};
  const SeamLockResult r = _lock_internal_seams_to_grid(g, {seam});
  ASSERT_EQ(r.reports.size(), 1u);
  // The seam lies 0.1 off row 2 in both y and z, hence sqrt(0.02) = 0.1414. Seams are numbered
  // from 1 in the text, rows and columns from 0.
  EXPECT_EQ(r.reports[0], "internal seam 1: locked to U row 2 (avg=0.1414cm max=0.1414cm)");
  ASSERT_EQ(r.locked_points.size(), 5u);
  for (long long i = 0; i < 5; ++i) {
    // The seam is resampled to one point per column, so x runs 0 to 4. Without the reversal,
    // column 0 would receive x = 4 and the row would fold across its neighbours.
    const Vec3 want{double(i), 2.1, 0.1};
    // Locked points are keyed by row first, then column, the same order as the grid's indices.
    ASSERT_TRUE(r.locked_points.count({2, i}));
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(r.locked_points.at({2, i})[k], want[k], 1e-12);
      EXPECT_NEAR(r.grid[2][static_cast<std::size_t>(i)][k], want[k], 1e-12);
    }
  }
  // Locking writes the chosen row alone; the neighbouring row is not smoothed towards the seam at
  // this stage.
  EXPECT_EQ(r.grid[1], g[1]);
  EXPECT_EQ(_median_grid_edge_length(g), 1.0);

  // Too far: the text shows the automatic tolerance, not the limit.
  const SeamLockResult far = _lock_internal_seams_to_grid(g, {{{0, 2.5, 1.8}, {4, 2.5, 1.8}}});
  // The seam at y = 2.5, z = 1.8 is sqrt(0.25 + 3.24) = 1.868 from row 2 and equally far from row
  // 3; the lower row is named on such a tie.
  EXPECT_EQ(far.reports, (std::vector<std::string>{"internal seam 1: skipped (nearest row 2 too far: max=1.868cm / tol=0.85cm)"}));
  EXPECT_TRUE(far.locked_points.empty());

  // 3 x 3: one row, one column, then nothing left; a one-point seam is numbered but silent.
  const PointGrid small = unit_grid(3, 3);
  // Seam 4 repeats the points of seam 2, but row 1 is already taken and border rows and columns
  // are not offered, so it finds no line.
  const SeamLockResult three =
      _lock_internal_seams_to_grid(small, {{{0, 0, 0}}, {{0, 1, 0}, {2, 1, 0}}, {{1, 0, 0}, {1, 2, 0}}, {{0, 1, 0}, {2, 1, 0}}});
  EXPECT_EQ(three.reports, (std::vector<std::string>{"internal seam 2: locked to U row 1 (avg=0cm max=0cm)",
                                                      "internal seam 3: locked to V column 1 (avg=0cm max=0cm)",
                                                      "internal seam 4: skipped (no candidate grid line)"}));
  // A 2 x 5 grid has inner columns, yet two rows are too few: the grid comes back unchanged and
  // not even a skip is reported.
  EXPECT_TRUE(_lock_internal_seams_to_grid(unit_grid(2, 5), {seam}).reports.empty());
  EXPECT_EQ(_lock_internal_seams_to_grid(unit_grid(2, 5), {seam}).grid, unit_grid(2, 5));

  // Line costs sample 12, 20 and 80 seam points: a seam with one far end shows it in the mean.
  auto cost_mean = [](int line_pts) {
    std::vector<Vec3> line;
    for (int k = 0; k < line_pts; ++k) line.push_back({double(k) / (line_pts - 1), 0, 0});
    return _polyline_to_grid_line_cost({{0, 0, 0}, {1, 1, 0}}, line).first;
  };
  // Samples at y = k / (n - 1): their mean distance is exactly 0.5 for any n, the maximum 1.
  EXPECT_NEAR(cost_mean(3), 0.5, 1e-12);
  // An empty seam costs 1e100 in both mean and maximum, so it cannot look like a perfect match
  // with cost 0.
  EXPECT_EQ(_polyline_to_grid_line_cost({}, {{0, 0, 0}, {1, 0, 0}}), (std::pair<double, double>{1e100, 1e100}));
  // The median of edge lengths 1, 2, 3, 4 is the upper middle one.
  const PointGrid lens{{{0, 0, 0}, {1, 0, 0}}, {{0, 3, 0}, {-1, 3, std::sqrt(3.0)}}};  // edges 1, 2, 3, 4
  // With four lengths the index 4 / 2 = 2 of the sorted list picks 3; the two middle values are
  // not averaged.
  EXPECT_EQ(_median_grid_edge_length(lens), 3.0);
  // When the points coincide the median is 0, so code that divides by it or scales a tolerance
  // with it must expect zero.
  EXPECT_EQ(_median_grid_edge_length(PointGrid(3, std::vector<Vec3>(3, Vec3{1, 1, 1}))), 0.0);
}

TEST(StartCandidates, RotationFrameAndFractions) {
  const std::vector<int> abcd{1, 2, 3, 4};
  EXPECT_EQ(_rotate_list(abcd, 1), (std::vector<int>{2, 3, 4, 1}));
  // Negative shifts wrap round, and a full turn changes nothing.
  EXPECT_EQ(_rotate_list(abcd, -1), (std::vector<int>{4, 1, 2, 3}));
  EXPECT_EQ(_rotate_list(abcd, 4), abcd);
  // A fractional shift is cut, not rounded: 2.9 rotates by 2.
  EXPECT_EQ(_rotate_list(abcd, 2.9), (std::vector<int>{3, 4, 1, 2}));
  // An empty list must return before the shift is reduced by its length, which would be a modulo
  // by zero.
  EXPECT_TRUE(_rotate_list(std::vector<int>{}, 3).empty());

  const BoundaryAxes fixed = _local_axes_for_boundary({{kNaN, 0, 0}, {1, 2, 3}});
  EXPECT_EQ(fixed.ax, (Vec3{1, 0, 0}));
  // For this input with a NaN the centre falls back to the origin; coincident finite points below
  // keep their real centre and default just the axes.
  EXPECT_EQ(fixed.c, (Vec3{0, 0, 0}));
  const BoundaryAxes two = _local_axes_for_boundary({{1, 2, 3}, {1, 2, 3}});
  EXPECT_EQ(two.ax, (Vec3{1, 0, 0}));
  EXPECT_EQ(two.normal, (Vec3{0, 0, 1}));
  EXPECT_EQ(two.ay, (Vec3{0, 1, 0}));
  EXPECT_EQ(two.c, (Vec3{1, 2, 3}));

  using Ids = std::vector<long long>;
  // Even an empty boundary yields index 0, so a search over starts has something to loop over; the
  // caller must check for points before using it as an index.
  EXPECT_EQ(_candidate_boundary_start_indices({}), Ids{0});
  EXPECT_EQ(_candidate_boundary_start_indices({{1, 1, 1}}), Ids{0});
  EXPECT_EQ(_candidate_boundary_start_indices({{0, 0, 0}, {1, 0, 0}}), (Ids{0, 1}));
  EXPECT_EQ(_candidate_boundary_start_indices(std::vector<Vec3>(8, Vec3{1, 1, 1})), (Ids{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(_candidate_boundary_start_indices(std::vector<Vec3>(16, Vec3{1, 1, 1})), (Ids{0, 2, 4, 6, 8, 10, 12, 14}));
  // Eight fractions of five points cannot all be different, so the duplicates are dropped and each
  // index appears once.
  EXPECT_EQ(_candidate_boundary_start_indices(std::vector<Vec3>(5, Vec3{1, 1, 1})), (Ids{0, 1, 2, 3, 4}));
  // A 4 x 2 rectangle from its lower left corner, counter-clockwise: the box corners first.
  std::vector<Vec3> rect;
  // The four runs hold 8, 4, 8 and 4 points, each leaving its end to the next run, so the
  // rectangle's corners are at indices 0, 8, 12 and 20 of 24.
  for (int k = 0; k < 8; ++k) rect.push_back({k * 0.5, 0, 0});
  for (int k = 0; k < 4; ++k) rect.push_back({4, k * 0.5, 0});
  for (int k = 0; k < 8; ++k) rect.push_back({4 - k * 0.5, 2, 0});
  for (int k = 0; k < 4; ++k) rect.push_back({0, 2 - k * 0.5, 0});
  const Ids picks = _candidate_boundary_start_indices(rect);
  ASSERT_GE(picks.size(), 4u);
  // Four corners and eight fractions make at most 12 picks; indices that belong to both groups
  // lower the count.
  ASSERT_LE(picks.size(), 12u);
  // The sorting is done on a copy because std::unique just finds equal neighbours, while picks
  // must stay intact for the lookup below.
  Ids sorted = picks;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end());
  // Then the fractions 0, n/8, ..., 7n/8 of n = 24 not picked already.
  for (long long f : {0, 3, 6, 9, 12, 15, 18, 21}) EXPECT_NE(std::find(picks.begin(), picks.end(), f), picks.end());
}

class PerimeterSidesTest : public HostTest {};

TEST_F(PerimeterSidesTest, UnitSquareSidesAndDistances) {
  const std::vector<Vec3> sq{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  const auto [lens, total] = _closed_lengths_for_points(sq);
  // The list has one entry more than there are points: the last is the length after the closing
  // edge back to the start, and equals the total.
  EXPECT_EQ(lens, (std::vector<double>{0, 1, 2, 3, 4}));
  EXPECT_EQ(total, 4.0);
  EXPECT_EQ(_closed_lengths_for_points({}), (std::pair<std::vector<double>, double>{{0.0}, 0.0}));
  EXPECT_EQ(_closed_lengths_for_points({{1, 1, 1}}).first, (std::vector<double>{0.0, 0.0}));
  std::vector<Vec3> pc = sq;
  // The sampler needs the start point repeated at the end, so that points, parameters and the five
  // lengths have matching indices.
  pc.push_back(sq[0]);
  std::vector<Vec2> uc;
  for (const Vec3& p : pc) uc.push_back({p[0], p[1]});
  struct Case {
    double d;
    Vec2 uv;
    Vec3 p;
  };
  // Distances outside the loop are clamped, not wrapped: 5 stops at the closing point (0, 0),
  // where wrapping would give (1, 0), and -1 stays at the start. 2.5 is halfway along the third
  // edge.
  for (const Case& c : std::vector<Case>{{1.0, {1, 0}, {1, 0, 0}}, {2.5, {0.5, 1}, {0.5, 1, 0}}, {5, {0, 0}, {0, 0, 0}},
                                         {-1, {0, 0}, {0, 0, 0}}}) {
    const auto [uv, p] = _sample_closed_boundary_by_distance(uc, pc, lens, c.d);
    EXPECT_EQ(uv, c.uv) << c.d;
    EXPECT_EQ(p, c.p) << c.d;
  }
  // The last argument counts points, not divisions: 0 is lifted to the two end points, and 3.9 is
  // cut to 3.
  EXPECT_EQ(_resample_closed_boundary_uv_side(uc, pc, lens, 0, 1, 0).second.size(), 2u);
  EXPECT_EQ(_resample_closed_boundary_uv_side(uc, pc, lens, 0, 1, 3.9).second.size(), 3u);

  // The sides on a face whose surface is closed in neither direction.
  auto d = platform::workbench::fixtures::unitSquarePatch(1.0);
  auto face = facegrid_test::faces_of(d)[0];
  std::vector<Vec2> uv{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  const PerimeterUvSides s = _build_perimeter_uv_sides(face, uv, sq, 0, 4, 2);
  EXPECT_EQ(s.total, 4.0);
  EXPECT_EQ(s.pts[0], facegrid_test::line({0, 0, 0}, {1, 0, 0}, 4));
  EXPECT_EQ(s.pts[1], facegrid_test::line({1, 0, 0}, {1, 1, 0}, 2));
  // The loop runs along the top from right to left, but the side is returned from left to right,
  // and the left side from bottom to top. Opposite sides thus run the same way, as the Coons blend
  // needs.
  EXPECT_EQ(s.pts[2], facegrid_test::line({0, 1, 0}, {1, 1, 0}, 4));
  EXPECT_EQ(s.pts[3], facegrid_test::line({0, 0, 0}, {0, 1, 0}, 2));
  // The parameters have to be reversed together with the points, or each top point would be paired
  // with the parameter of its mirror image.
  EXPECT_EQ(s.uv[2].front(), (Vec2{0, 1}));
  EXPECT_EQ(s.uv[2].back(), (Vec2{1, 1}));
  EXPECT_EQ(_build_perimeter_uv_sides(face, uv, sq, 0, 0, 2).pts[0].size(), 2u);
  EXPECT_EQ(_build_perimeter_uv_sides(face, uv, sq, 1, 4, 2).pts[0].front(), (Vec3{1, 0, 0}));
  // The start index wraps in both directions: 5 means 1 in a loop of four, and -1 below means the
  // last point, (0, 1, 0).
  EXPECT_EQ(_build_perimeter_uv_sides(face, uv, sq, 5, 4, 2).pts, _build_perimeter_uv_sides(face, uv, sq, 1, 4, 2).pts);
  EXPECT_EQ(_build_perimeter_uv_sides(face, uv, sq, -1, 4, 2).pts[0].front(), (Vec3{0, 1, 0}));
  try {
    // The parameter list still has four entries here, so it is the number of points that triggers
    // the refusal.
    _build_perimeter_uv_sides(face, uv, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, 0, 4, 2);
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "outer boundary samples < 4");
  }
  try {
    // Four coincident points pass the count check, so the length check has to stop them before a
    // side is measured on a loop of length zero.
    _build_perimeter_uv_sides(face, uv, std::vector<Vec3>(4, Vec3{1, 1, 1}), 0, 4, 2);
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "outer boundary length is zero");
  }
}

TEST(PerimeterSearch, DivisionPairsAndAcceptanceLimits) {
  using Pairs = std::vector<std::pair<long long, long long>>;
  EXPECT_EQ(_perimeter_div_pairs(2, 2), (Pairs{{2, 2}}));
  // After the full pair come both counts halved, then one halved at a time. 5 / 2 gives 2 and 3 /
  // 2 is lifted to the minimum of 2; repeated pairs are dropped.
  EXPECT_EQ(_perimeter_div_pairs(5, 3), (Pairs{{5, 3}, {2, 2}, {5, 2}, {2, 3}}));
  // Here the quartered pair, 2 x 2, differs from the halved one, so it appears as an entry of its
  // own.
  EXPECT_EQ(_perimeter_div_pairs(8, 8), (Pairs{{8, 8}, {4, 4}, {2, 2}, {8, 4}, {4, 8}}));
  auto info = [](long long bad, long long off, long long sampled, long long folds, long long total) {
    PerimeterGridInfo i;
    i.bad_cells = bad;
    i.off_face = off;
    i.off_sampled = sampled;
    i.folds = folds;
    i.total_cells = total;
    return i;
  };
  EXPECT_TRUE(_perimeter_grid_accepted(info(0, 1, 60, 2, 64)));
  // Three folds in 100 cells fail while two in 64 pass, although 3 percent is the smaller share,
  // so the fold limit is not a plain percentage of the cells.
  EXPECT_FALSE(_perimeter_grid_accepted(info(0, 0, 60, 3, 100)));
  EXPECT_FALSE(_perimeter_grid_accepted(info(1, 0, 60, 0, 64)));
  // Points off the face are judged against the number sampled: 2 of 60 is too many, 2 of 100 is
  // accepted. A bad cell, by contrast, rejects the grid at a count of one.
  EXPECT_FALSE(_perimeter_grid_accepted(info(0, 2, 60, 0, 64)));
  EXPECT_TRUE(_perimeter_grid_accepted(info(0, 2, 100, 0, 64)));
  EXPECT_TRUE(_perimeter_grid_accepted(PerimeterGridInfo{}));
  // Nothing to try: the search fails with its own text.
  try {
    // With no candidate starts the null face is passed without harm to this test, and the message
    // shows that the search itself gave up.
    _search_perimeter_candidates(nullptr, {}, {}, {}, 4, 4, 1e-3, nullptr, 1.0);
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "perimeter UV Coons candidates failed");
  }
}

}  // namespace
