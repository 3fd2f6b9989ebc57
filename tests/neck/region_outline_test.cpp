// Outline metrics, the deepest interior point and the barycentric lift of candidate regions.
#include <gtest/gtest.h>

#include <cmath>

#include "neck_fixture.hpp"
#include "zr_vx_core/neck/region_outline.hpp"

namespace neck_test {
namespace {

using zr_vantro_engine::WaistPart;
using zr_vx_core::_barycentric_2d_v1791;
using zr_vx_core::_global_segment_scale_v1791;
using zr_vx_core::_lift_point_by_barycentric_v1791;
using zr_vx_core::_part_polygon_v1783;
using zr_vx_core::_polygon_area_2d_v1783;
using zr_vx_core::_polygon_perimeter_2d_v1791;
using zr_vx_core::_region_boundary_tolerance_v1791;
using zr_vx_core::_region_deepest_point_2d_v1791;
using zr_vx_core::_signed_clearance_2d_v1791;
using zr_vx_core::NeckDeepestPoint;

using OutlineMetricsTest = NeckEngineTest;
using DeepestPointTest = NeckEngineTest;

TEST_F(OutlineMetricsTest, AreaPerimeterAndToleranceTable) {
  struct Row {
    std::vector<Vec2> outline;
    std::optional<double> scale;
    double area, perimeter, tolerance;
  };
  const std::vector<Row> rows{
      // Width bound 0.2273 above 0.015 x 10.
      {{{0, 0}, {10, 0}, {10, 1}, {0, 1}}, 10.0, 10.0, 22.0, 0.15},
      // A band: a quarter of its mean width 0.0990099.
      {{{0, 0}, {10, 0}, {10, 0.1}, {0, 0.1}}, 10.0, 1.0, 20.2, 0.0247525},
      // No scale: the floor.
      {{{0, 0}, {10, 0}, {10, 1}, {0, 1}}, std::nullopt, 10.0, 22.0, 1e-07},
      {{{0, 0}, {10, 0}, {10, 1}, {0, 1}}, 0.0, 10.0, 22.0, 1e-07},
      // Collinear points: no area, no width bound.
      {{{0, 0}, {1, 0}, {2, 0}}, 10.0, 0.0, 4.0, 0.15},
      // Clockwise, with a duplicate closing point.
      {{{0, 0}, {0, 1}, {10, 1}, {10, 0}, {0, 0}}, 10.0, 10.0, 22.0, 0.15},
      {{}, 10.0, 0.0, 0.0, 0.15},
      {{{0, 0}, {3, 4}}, 10.0, 0.0, 10.0, 0.15},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.outline.size());
    EXPECT_DOUBLE_EQ(_polygon_area_2d_v1783(r.outline), r.area);
    EXPECT_NEAR(_polygon_perimeter_2d_v1791(r.outline), r.perimeter, 1e-12);
    EXPECT_NEAR(_region_boundary_tolerance_v1791(r.outline, r.scale), r.tolerance, 5e-8);
  }
  // Never below 1e-09, even for a sliver.
  EXPECT_DOUBLE_EQ(_region_boundary_tolerance_v1791({{0, 0}, {1, 0}, {1, 2e-9}, {0, 2e-9}}, 10.0), 1e-09);
}

TEST_F(OutlineMetricsTest, SegmentScaleIsTheUpperMedianOfCountedSegments) {
  // Segment lengths 1, 1, 10, 10 (closed): index 2 of four, not the mean 5.5.
  const WaistPart rect{{{0, 0, 0}, {10, 0, 0}, {10, 1, 0}, {0, 1, 0}}, std::vector<Vec2>{{0, 0}, {10, 0}, {10, 1}, {0, 1}}};
  EXPECT_DOUBLE_EQ(_global_segment_scale_v1791({rect}, nullptr), 10.0);
  // A duplicate closing point adds a zero-length segment that does not count.
  WaistPart dup = rect;
  dup.points3.push_back({0, 0, 0});
  dup.points2->push_back({0, 0});
  EXPECT_DOUBLE_EQ(_global_segment_scale_v1791({dup}, nullptr), 10.0);
  EXPECT_DOUBLE_EQ(_polygon_area_2d_v1783(*dup.points2), 10.0);
  EXPECT_DOUBLE_EQ(_polygon_perimeter_2d_v1791(*dup.points2), 22.0);
  // Parts without 2-D outline and without mapping.
  const WaistPart bare{{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, std::nullopt};
  EXPECT_DOUBLE_EQ(_global_segment_scale_v1791({bare, bare}, nullptr), 0.0001);
  EXPECT_DOUBLE_EQ(_global_segment_scale_v1791({}, nullptr), 0.0001);
  // Parts pool their segments: 10, 1, 10, 1 and 2, 2, 2 (mapped) give index 3 of seven: 2.
  const WaistPart tri{{{0, 0, 0}, {2, 0, 0}, {1, std::sqrt(3.0), 0}}, std::nullopt};
  EXPECT_NEAR(_global_segment_scale_v1791({rect, tri}, zrv_test::flat_to2d), 2.0, 1e-12);
  EXPECT_NEAR(_global_segment_scale_v1791({rect, tri}, nullptr), 10.0, 1e-12);  // the triangle has no 2-D outline
}

TEST_F(OutlineMetricsTest, OutlineReaderFallsBackToTheMapping) {
  const std::vector<Vec3> pts3{{0, 0, 1}, {2, 0, 1}, {2, 2, 1}, {0, 2, 1}};
  auto shifted = [](const Vec3& p) { return Vec2{p[0] + 100.0, p[1]}; };
  // Element 1 of another length: the 3-D points are mapped.
  const WaistPart mismatched{pts3, std::vector<Vec2>{{0, 0}, {1, 1}}};
  EXPECT_EQ(_part_polygon_v1783(mismatched, shifted).points2,
            (std::vector<Vec2>{{100, 0}, {102, 0}, {102, 2}, {100, 2}}));
  // ... and without a mapping the 2-D outline is empty.
  const auto none = _part_polygon_v1783(mismatched, nullptr);
  EXPECT_EQ(none.points3, pts3);
  EXPECT_TRUE(none.points2.empty());
  // A matching element 1 wins over the mapping.
  const WaistPart own{pts3, std::vector<Vec2>{{5, 5}, {6, 5}, {6, 6}, {5, 6}}};
  EXPECT_EQ(_part_polygon_v1783(own, shifted).points2, *own.points2);
  // A mapping that fails gives an empty 2-D outline, never an error.
  auto failing = [](const Vec3& p) -> Vec2 {
    if (p[0] > 1) throw std::runtime_error("outside the domain");
    return {p[0], p[1]};
  };
  const auto failed = _part_polygon_v1783(WaistPart{pts3, std::nullopt}, failing);
  EXPECT_EQ(failed.points3, pts3);
  EXPECT_TRUE(failed.points2.empty());
}

TEST_F(OutlineMetricsTest, SignedClearance) {
  const std::vector<Vec2> square{{0, 0}, {2, 0}, {2, 2}, {0, 2}};
  EXPECT_NEAR(_signed_clearance_2d_v1791({0.3, 1.0}, square), 0.3, 1e-15);
  EXPECT_NEAR(_signed_clearance_2d_v1791({-0.3, 1.0}, square), -0.3, 1e-15);
  EXPECT_EQ(std::fabs(_signed_clearance_2d_v1791({0.0, 1.0}, square)), 0.0);
  EXPECT_NEAR(_signed_clearance_2d_v1791({1.0, 1.0}, square), 1.0, 1e-15);
  EXPECT_THROW(_signed_clearance_2d_v1791({0, 0}, {}), std::invalid_argument);
}

void expect_deepest(const NeckDeepestPoint& got, std::optional<Vec2> point, double clearance) {
  ASSERT_EQ(got.point.has_value(), point.has_value());
  if (point) {
    EXPECT_DOUBLE_EQ((*got.point)[0], (*point)[0]);
    EXPECT_DOUBLE_EQ((*got.point)[1], (*point)[1]);
  }
  EXPECT_DOUBLE_EQ(got.clearance, clearance);
}

TEST_F(DeepestPointTest, SquareStopsOnPrecisionAndOnTheBounds) {
  const std::vector<Vec2> square{{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  // Defaults: the first of the four tied central seeds, refined until the 14th cell taken.
  expect_deepest(_region_deepest_point_2d_v1791(square), Vec2{-0.0078125, -0.0078125}, 0.9921875);
  expect_deepest(_region_deepest_point_2d_v1791(square, 0.0, 14), Vec2{-0.0078125, -0.0078125}, 0.9921875);
  expect_deepest(_region_deepest_point_2d_v1791(square, 0.0, 13), Vec2{-0.0078125, -0.0078125}, 0.9921875);
  expect_deepest(_region_deepest_point_2d_v1791(square, 0.0, 0), Vec2{-0.125, -0.125}, 0.875);
  expect_deepest(_region_deepest_point_2d_v1791(square, 0.5), Vec2{-0.125, -0.125}, 0.875);
  expect_deepest(_region_deepest_point_2d_v1791(square, 0.0, 1), Vec2{-0.0625, -0.0625}, 0.9375);
  expect_deepest(_region_deepest_point_2d_v1791(square, 0.99), Vec2{-0.0078125, -0.0078125}, 0.9921875);
  expect_deepest(_region_deepest_point_2d_v1791(square, -3.0), Vec2{-0.0078125, -0.0078125}, 0.9921875);
  // A repeated closing point changes nothing.
  std::vector<Vec2> closed = square;
  closed.push_back(square.front());
  expect_deepest(_region_deepest_point_2d_v1791(closed), Vec2{-0.0078125, -0.0078125}, 0.9921875);
}

TEST_F(DeepestPointTest, AnisotropicSeedGrids) {
  // 64 columns by 1 row: every seed centre has clearance 0.5 and none is beaten.
  expect_deepest(_region_deepest_point_2d_v1791({{0, 0}, {100, 0}, {100, 1}, {0, 1}}), Vec2{0.78125, 0.5}, 0.5);
  // One column of 800 cells 12.5 high.
  expect_deepest(_region_deepest_point_2d_v1791({{0, 0}, {1, 0}, {1, 10000}, {0, 10000}}), Vec2{0.5, 6.25}, 0.5);
  // 256 x 25: sqrt(64 / 10.24) = 2.5 rounds to 2, so 32 x 2 cells of 8 x 12.5; the best seed is
  // the centre (12, 6.25) of the second column's lower cell (a 21 x 3 grid would give
  // (18.29, 12.5)).
  expect_deepest(_region_deepest_point_2d_v1791({{0, 0}, {256, 0}, {256, 25}, {0, 25}}, 0.0, 0), Vec2{12.0, 6.25},
                 6.25);
  // The 3-4-5 triangle: inscribed radius 1.
  const auto tri = _region_deepest_point_2d_v1791({{0, 0}, {4, 0}, {0, 3}});
  ASSERT_TRUE(tri.point);
  EXPECT_GE(tri.clearance, 0.97);
  EXPECT_LE(tri.clearance, 1.0);
  EXPECT_NEAR((*tri.point)[0], 1.0, 0.2);
  EXPECT_NEAR((*tri.point)[1], 1.0, 0.2);
}

TEST_F(DeepestPointTest, DegenerateOutlinesGiveNoPoint) {
  for (const std::vector<Vec2>& outline : std::vector<std::vector<Vec2>>{
           {}, {{0, 0}}, {{0, 0}, {1, 1}}, {{0, 0}, {1, 0}, {2, 0}}, {{0, 0}, {0, 1}, {0, 2}}}) {
    expect_deepest(_region_deepest_point_2d_v1791(outline), std::nullopt, 0.0);
  }
}

TEST_F(DeepestPointTest, BarycentricWeightsAndLift) {
  const auto w = _barycentric_2d_v1791({0.25, 0.25}, {0, 0}, {1, 0}, {0, 1});
  ASSERT_TRUE(w);
  EXPECT_DOUBLE_EQ((*w)[0], 0.5);
  EXPECT_DOUBLE_EQ((*w)[1], 0.25);
  EXPECT_DOUBLE_EQ((*w)[2], 0.25);
  EXPECT_FALSE(_barycentric_2d_v1791({0.25, 0.25}, {0, 0}, {1, 1}, {2, 2}));

  const std::vector<Vec2> square{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  const std::vector<Vec3> model{{0, 0, 0}, {1, 0, 0}, {1, 1, 2}, {0, 1, 2}};
  // Contained in the triangle (2, 3, 0) with weights (0.25, 0.25, 0.5).
  EXPECT_EQ(_lift_point_by_barycentric_v1791({0.25, 0.5}, square, model), (Vec3{0.25, 0.5, 1.0}));
  // Outside: the first of the equal-area triangles, weights (-1, 1.5, 0.5).
  EXPECT_EQ(_lift_point_by_barycentric_v1791({2.0, 0.5}, square, model), (Vec3{2.0, 0.5, 1.0}));
  EXPECT_FALSE(_lift_point_by_barycentric_v1791({0.5, 0.5}, square, {model.begin(), model.begin() + 3}));
  EXPECT_FALSE(_lift_point_by_barycentric_v1791({0.5, 0.0}, {{0, 0}, {1, 0}, {2, 0}}, model));
}

TEST_F(DeepestPointTest, LiftIsExactForAnAffineImage) {
  // A tilted plane: the 2-D outline is an affine image of the model outline, so the lift of any
  // interior point lands on the plane, where the inverse map puts it.
  const auto outline = zrv_test::sampled_polygon(zrv_test::l_corners(10.0, 4.0), 0.5);
  auto to3d = [](const Vec2& p) { return Vec3{p[0] + 0.3 * p[1], 0.8 * p[1], 0.5 * p[0] - 0.2 * p[1] + 1.0}; };
  std::vector<Vec3> model;
  for (const Vec2& p : outline) model.push_back(to3d(p));
  const auto deepest = _region_deepest_point_2d_v1791(outline);
  ASSERT_TRUE(deepest.point);
  EXPECT_GT(deepest.clearance, 1.9);  // a 4 wide arm admits a circle of radius 2 (more at the corner)
  const auto lifted = _lift_point_by_barycentric_v1791(*deepest.point, outline, model);
  ASSERT_TRUE(lifted);
  const Vec3 want = to3d(*deepest.point);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR((*lifted)[c], want[c], 1e-9);
}

}  // namespace
}  // namespace neck_test
