// Model-space sampling of one edge: exact vertex ends, per-parameter recovery, strokes.
#include <gtest/gtest.h>

#include "region_support.hpp"
#include "zr_vx_core/region/edge_sampling.hpp"
#include "zr_vx_core/host/region_topology.hpp"

using namespace regiontest;
using namespace zr_vx_core;
using platform::workbench::Faults;
using platform::workbench::FaultKind;

namespace {

class EdgeSampling : public RegionTest {};

Vec3 vertex_point(const Ptr<platform::BRepVertex>& v) {
  auto g = v->geometry();
  return Vec3{g->x(), g->y(), g->z()};
}

Ptr<platform::BRepEdge> straight_box_edge() { return _face_edges(faces_of(fx::box())[0])[0]; }

Ptr<platform::BRepEdge> circle_edge() {
  for (const auto& f : faces_of(fx::cylinder(3.0, 8.0)))
    if (f->geometry()->surfaceType() == platform::SurfaceTypes::PlaneSurfaceType) return _face_edges(f)[0];
  return nullptr;
}

// A quarter-circle edge of the filleted box (an arc with distinct end vertices).
Ptr<platform::BRepEdge> arc_edge() {
  for (const auto& f : faces_of(fx::boxFilletedVerticalEdges()))
    for (const auto& e : _face_edges(f))
      if (e->curveType() == platform::Curve3DTypes::Arc3DCurveType) return e;
  return nullptr;
}

}  // namespace

TEST_F(EdgeSampling, SamplesRunFromTheExactStartVertexToTheExactEndVertexAtEvenParameters) {
  const auto edge = arc_edge();
  ASSERT_TRUE(edge);
  const Vec3 s = vertex_point(edge->startVertex());
  const Vec3 e = vertex_point(edge->endVertex());
  double a = 0, b = 0;
  ASSERT_TRUE(edge->evaluator()->getParameterExtents(a, b));
  struct Case {
    double n;
    std::size_t points;
  };
  for (const Case c : {Case{7.9, 8}, Case{0, 3}, Case{1, 3}, Case{2, 3}, Case{16, 17}}) {
    const auto pts = _sample_edge_3d(edge, c.n);
    ASSERT_EQ(pts.size(), c.points) << c.n;
    EXPECT_EQ(pts.front(), s);
    EXPECT_EQ(pts.back(), e);
    const std::size_t count = c.points - 1;
    for (std::size_t k = 1; k < count; ++k) {
      Ptr<platform::Point3D> q;
      ASSERT_TRUE(edge->evaluator()->getPointAtParameter(a + (b - a) * k / count, q));
      EXPECT_LT(dist(pts[k], Vec3{q->x(), q->y(), q->z()}), 1e-12);
    }
  }
  EXPECT_TRUE(log_lines_starting("edge 3D sample").empty());
  EXPECT_THROW(_sample_edge_3d(edge, std::nan("")), std::invalid_argument);
}

TEST_F(EdgeSampling, ARejectedEndWithoutItsVertexIsCountedAndStrokesAreAskedFor) {
  const auto edge = straight_box_edge();
  Faults::instance().arm("BRepEdge.endVertex", FaultKind::Empty, 100);
  Faults::instance().arm("CurveEvaluator3D.getPointAtParameter.rangeEnds", FaultKind::Fail, 100);
  const int strokes_before = Faults::instance().calls("CurveEvaluator3D.getStrokes");
  const auto pts = _sample_edge_3d(edge, 4);
  // A straight edge strokes to its two ends only, fewer than the samples: the samples stay and
  // the end point is missing.
  EXPECT_EQ(Faults::instance().calls("CurveEvaluator3D.getStrokes") - strokes_before, 1);
  ASSERT_EQ(pts.size(), 4u);
  EXPECT_EQ(pts.front(), vertex_point(edge->startVertex()));
  EXPECT_EQ(log_lines_starting("edge 3D sample recovered:"),
            std::vector<std::string>{"edge 3D sample recovered: parameterFailures=1 / finalPoints=4"});
}

TEST_F(EdgeSampling, LostInnerSamplesOfACurvedEdgeAreReplacedByItsStrokes) {
  const auto edge = arc_edge();
  Faults::instance().arm("CurveEvaluator3D.getPointAtParameter", FaultKind::Fail, 2, 1);
  const auto pts = _sample_edge_3d(edge, 6, 0.0001);
  ASSERT_GT(pts.size(), 7u);  // the strokes hold more points than the samples
  EXPECT_LT(dist(pts.front(), vertex_point(edge->startVertex())), 1e-9);
  EXPECT_LT(dist(pts.back(), vertex_point(edge->endVertex())), 1e-9);
  for (const auto& p : pts) EXPECT_LT(dist_to_edge(p, edge), 1e-6);
  EXPECT_EQ(log_lines_starting("edge 3D sample recovered: parameterFailures=2").size(), 1u);
}

TEST_F(EdgeSampling, WithoutAnEvaluatorTheVertexPointsAloneRemain) {
  const auto edge = straight_box_edge();
  Faults::instance().arm("BRepEdge.evaluator", FaultKind::Empty, 100);
  const auto pts = _sample_edge_3d(edge, 8);
  ASSERT_EQ(pts.size(), 2u);
  EXPECT_EQ(pts[0], vertex_point(edge->startVertex()));
  EXPECT_EQ(pts[1], vertex_point(edge->endVertex()));
  EXPECT_TRUE(log_lines_starting("edge 3D sample").empty());

  // A closed edge (one vertex) without its evaluator collapses to one point and fails.
  const auto circle = circle_edge();
  ASSERT_TRUE(circle);
  EXPECT_TRUE(_sample_edge_3d(circle, 8).empty());
  const auto failed = log_lines_starting("edge 3D sample failed after endpoint/stroke recovery: ");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_NE(failed[0].find(_edge_key(circle) + " (samples=1, parameterFailures=0)"), std::string::npos);
}

TEST_F(EdgeSampling, AClosedEdgeStartsAndEndsOnItsOneVertex) {
  const auto circle = circle_edge();
  const auto pts = _sample_edge_3d(circle, 12);
  ASSERT_EQ(pts.size(), 13u);
  EXPECT_EQ(pts.front(), pts.back());
  for (const auto& p : pts) EXPECT_NEAR(std::hypot(p[0], p[1]), 3.0, 1e-9);
  EXPECT_TRUE(log_lines_starting("edge 3D sample").empty());
}

TEST_F(EdgeSampling, PointsOnTheOutlinesChordsMoveOntoItsEdgeCurves) {
  // The cone's side: its outline is the base circle (radius 3 cm, at z = 0); the seam, which the
  // side uses twice, is no outline edge.
  const auto side = faces_of(fx::cone())[0];
  const double pi = std::acos(-1.0);
  std::vector<Vec3> points;
  // Midpoints of chords of 48 cells round the circle (0.0064 cm inside it), a point 0.05 cm
  // inside it, and a point on the seam halfway up.
  for (int i = 0; i < 48; ++i) {
    const double a = (i + 0.5) * 2.0 * pi / 48.0;
    const double r = 3.0 * std::cos(pi / 48.0);
    points.push_back({r * std::cos(a), r * std::sin(a), 0.0});
  }
  points.push_back({2.95, 0.0, 0.0});
  points.push_back({1.5, 0.0, 3.0});
  const std::vector<Vec3> before = points;
  EXPECT_EQ(_onto_outline_curves({side}, points, 0.01), 48u);
  for (int i = 0; i < 48; ++i) {
    const Vec3& p = points[static_cast<std::size_t>(i)];
    EXPECT_NEAR(std::hypot(p[0], p[1]), 3.0, 1e-9) << i;
    EXPECT_NEAR(p[2], 0.0, 1e-12) << i;
    // Straight out from the chord's middle, onto the circle's nearest point.
    EXPECT_NEAR(std::atan2(p[1], p[0]), std::atan2(before[static_cast<std::size_t>(i)][1], before[static_cast<std::size_t>(i)][0]),
                1e-9);
  }
  EXPECT_EQ(points[48], before[48]);
  EXPECT_EQ(points[49], before[49]);
}
