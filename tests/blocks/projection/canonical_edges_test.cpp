// Canonical shared edge nodes on real BRep edges: equal-arc nodes snapped onto the curve, the
// chord-error bookkeeping, and nodes shared by both faces of an edge to the bit.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/workbench/fixtures.hpp"
#include "zr_vx_core/blocks/canonical_edges.hpp"
#include "zr_vx_core/shell/engine_loader.hpp"
#include "tests/support/design_faces.hpp"

using namespace zr_vx_core;
namespace fixtures = platform::workbench::fixtures;
using platform::Ptr;

namespace {

SegmentKey seg(const std::string& e) { return IAKey::tuple({std::string("segment"), e, std::int64_t{0}, std::int64_t{1000000000}}); }

using zrv_test::edges_of;

std::vector<Vec3> strokes(const Ptr<platform::BRepEdge>& e, double tol) {
  auto ev = e->evaluator();
  double t0 = 0, t1 = 0;
  EXPECT_TRUE(ev->getParameterExtents(t0, t1));
  std::vector<Ptr<platform::Point3D>> pts;
  EXPECT_TRUE(ev->getStrokes(t0, t1, tol, pts));
  std::vector<Vec3> out;
  for (const auto& p : pts) out.push_back(_p3(p));
  return out;
}

}  // namespace

TEST(CanonicalEdges, NodesSnapOntoTheCircleOfACylinder) {
  ASSERT_TRUE(_ensure_engine());
  auto design = fixtures::cylinder(3.0, 8.0);
  Ptr<platform::BRepEdge> circle;
  for (const auto& e : edges_of(design))
    if (e->curveType() == platform::Curve3DTypes::Circle3DCurveType) circle = e;
  ASSERT_TRUE(circle);
  // A coarse polyline of the circle: its equal-arc nodes lie inside the circle until snapped.
  const std::vector<Vec3> poly = strokes(circle, 0.02);
  ASSERT_GE(poly.size(), 8u);
  const SegmentKey k = seg("circle");
  BlockPlan plan;
  plan.edge_cache.set(k, poly);
  plan.edge_objects.set(k, circle);
  plan.edge_tolerance = 0.05;
  plan.solution = IntervalSolution{};
  plan.solution->set(k, 24);
  const CanonicalNodeMap canon = _canonical_block_edges_v1751(plan);
  const auto& nodes = canon.at(k);
  ASSERT_EQ(nodes.size(), 25u);
  EXPECT_EQ(nodes.front(), poly.front());
  EXPECT_EQ(nodes.back(), poly.back());
  for (std::size_t i = 1; i + 1 < nodes.size(); ++i)
    EXPECT_NEAR(std::hypot(nodes[i][0], nodes[i][1]), 3.0, 1e-9) << i;
  // The error is measured on the polyline, before snapping, and is within the tolerance.
  ASSERT_TRUE(plan.edge_actual_errors.has_value());
  EXPECT_LE(plan.edge_actual_errors->at(k), 0.05 * 1.001);
  EXPECT_EQ(plan.edge_tolerance_met, std::optional<bool>(true));

  // Both faces along the circle (the side and the cap) run it in opposite directions and get
  // the same points, to the bit, with the same tags.
  std::vector<Vec3> back(poly.rbegin(), poly.rend());
  const OrientedNodes side = _compose_block_side_v1751({{k, poly}}, canon, 1e-6);
  const OrientedNodes cap = _compose_block_side_v1751({{k, back}}, canon, 1e-6);
  ASSERT_EQ(side.nodes.size(), cap.nodes.size());
  for (std::size_t i = 0; i < side.nodes.size(); ++i) {
    EXPECT_EQ(side.nodes[i], cap.nodes[side.nodes.size() - 1 - i]);
    EXPECT_EQ(side.tags[i], cap.tags[side.nodes.size() - 1 - i]);
  }
}

TEST(CanonicalEdges, ToleranceMissesAcceptedOrRaised) {
  ASSERT_TRUE(_ensure_engine());
  // A bent polyline: one division leaves a chord error of 1 cm.
  const SegmentKey k = seg("bent");
  auto make = [&](std::int64_t solved, std::optional<std::int64_t> accuracy) {
    BlockPlan plan;
    plan.edge_cache.set(k, {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}});
    plan.edge_tolerance = 0.1;
    plan.solution = IntervalSolution{};
    plan.solution->set(k, solved);
    if (accuracy) plan.accuracy_requirements.set(k, SegmentAccuracyRequirement{*accuracy, 1, 1, *accuracy});
    plan.short_.set(k, "e1");
    return plan;
  };
  BlockPlan accepted = make(1, 12);
  const CanonicalNodeMap c = _canonical_block_edges_v1751(accepted);
  EXPECT_EQ(c.at(k).size(), 2u);
  ASSERT_TRUE(accepted.edge_tolerance_misses.has_value());
  const EdgeToleranceMiss& m = accepted.edge_tolerance_misses->at(k);
  EXPECT_DOUBLE_EQ(m.actual, 1.0);
  EXPECT_DOUBLE_EQ(m.requested, 0.1);
  EXPECT_EQ(m.divisions, 1);
  EXPECT_EQ(m.accuracy_divisions, 12);
  EXPECT_EQ(accepted.edge_tolerance_met, std::optional<bool>(false));
  EXPECT_DOUBLE_EQ(*accepted.max_edge_deviation, 1.0);

  for (auto plan : {make(1, 1), make(1, std::nullopt)}) {
    try {
      _canonical_block_edges_v1751(plan);
      FAIL();
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "uniform canonical edge ('segment', 'bent', 0, 1000000000) misses tolerance: 1>0.1 cm");
    }
    EXPECT_FALSE(plan.edge_actual_errors.has_value());  // nothing written on failure
  }
  // Two divisions meet the tolerance exactly at the bend.
  BlockPlan two = make(2, std::nullopt);
  EXPECT_EQ(_canonical_block_edges_v1751(two).at(k)[1], (Vec3{1, 1, 0}));
  EXPECT_EQ(two.edge_tolerance_met, std::optional<bool>(true));

  BlockPlan empty;
  EXPECT_TRUE(_canonical_block_edges_v1751(empty).empty());
  EXPECT_EQ(empty.max_edge_deviation, std::optional<double>(0.0));
  EXPECT_EQ(empty.edge_tolerance_met, std::optional<bool>(true));
}
