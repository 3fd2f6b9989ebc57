// Edge and coedge curve evaluators: strokes, lengths, parameters and points on real edges.
#include <gtest/gtest.h>

#include "geometry_helpers.hpp"
#include "platform/workbench/fixtures.hpp"

using namespace wbtest;
using platform::Point2D;
using platform::Point3D;
namespace fx = platform::workbench::fixtures;

namespace {

// Checks curve evaluators against known geometry: a circle's strokes, the lengths and parameters
// of a fillet arc, and coedge curves carried through their surface onto the edge. The helper
// searches only the first body and returns null when no edge has the wanted type, so its callers
// assert the result before using it. Parameter extents are read first in each test, as the later
// queries are made within that range.
Ptr<platform::BRepEdge> firstEdgeOfType(const Ptr<platform::Design>& d, platform::Curve3DTypes t) {
  for (const auto& e : items<platform::BRepEdge>(bodies(d)[0]->edges()))
    if (e->curveType() == t) return e;
  return nullptr;
}

}  // namespace

TEST(WorkbenchCurves, StrokesOfACircleStayWithinTheTolerance) {
  auto edge = firstEdgeOfType(fx::cylinder(3.0, 8.0), platform::Curve3DTypes::Circle3DCurveType);
  ASSERT_TRUE(edge);
  auto e = edge->evaluator();
  double s = 0, t = 0;
  ASSERT_TRUE(e->getParameterExtents(s, t));
  // A full circle is parametrised by angle, so its range is one turn.
  EXPECT_NEAR(t - s, 2 * M_PI, 1e-12);
  for (double tol : {0.01, 0.001}) {
    std::vector<Ptr<Point3D>> pts;
    ASSERT_TRUE(e->getStrokes(s, t, tol, pts));
    // A loose floor: at tolerance 0.01 and radius 3 a chord may span about 0.163 radians, which
    // already needs 39 chords.
    ASSERT_GE(pts.size(), 8u);
    Ptr<Point3D> first, last;
    e->getPointAtParameter(s, first);
    e->getPointAtParameter(t, last);
    EXPECT_LT(norm(v3(pts.front()) - v3(first)), 1e-12);
    EXPECT_LT(norm(v3(pts.back()) - v3(last)), 1e-12);
    for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
      const V3 a = v3(pts[i]), b = v3(pts[i + 1]);
      // The cylinder's axis is the z axis, so the distance from it is the hypotenuse of x and y.
      EXPECT_NEAR(std::hypot(a.x, a.y), 3.0, 1e-12);
      // The sagitta of each chord is within the tolerance.
      const V3 mid = (a + b) * 0.5;
      // A chord's midpoint is where it lies deepest inside the circle. A chord over 0.16 radians
      // has a sagitta of 3 * (1 - cos 0.08), about 0.0096, within 0.01. The factor leaves room for
      // rounding.
      EXPECT_LE(3.0 - std::hypot(mid.x, mid.y), tol * 1.0001);
    }
  }
  // Strokes asked backwards come in parameter order reversed.
  std::vector<Ptr<Point3D>> fwd, back;
  ASSERT_TRUE(e->getStrokes(s, s + 1.0, 0.01, fwd));
  ASSERT_TRUE(e->getStrokes(s + 1.0, s, 0.01, back));
  ASSERT_EQ(fwd.size(), back.size());
  EXPECT_LT(norm(v3(fwd.front()) - v3(back.back())), 1e-12);
  // No finite set of chords meets a zero tolerance on a circle, so the call reports failure.
  EXPECT_FALSE(e->getStrokes(s, t, 0.0, fwd));
}

TEST(WorkbenchCurves, LengthsParametersAndPointsAgreeOnArcsAndLines) {
  auto design = fx::boxFilletedVerticalEdges(1.5);
  auto arc = firstEdgeOfType(design, platform::Curve3DTypes::Arc3DCurveType);
  ASSERT_TRUE(arc);
  auto e = arc->evaluator();
  double s = 0, t = 0;
  ASSERT_TRUE(e->getParameterExtents(s, t));
  double len = 0;
  ASSERT_TRUE(e->getLengthAtParameter(s, t, len));
  // The fillet turns a right angle, so its length is a quarter circle of radius 1.5, about 2.356.
  EXPECT_NEAR(len, 1.5 * M_PI / 2, 1e-9);
  EXPECT_NEAR(arc->length(), len, 1e-9);
  // Half the parameter range must give half the length, which holds because the arc's parameter
  // advances evenly along it.
  ASSERT_TRUE(e->getLengthAtParameter(s, (s + t) / 2, len));
  EXPECT_NEAR(len, 1.5 * M_PI / 4, 1e-9);
  std::vector<Ptr<Point3D>> pts;
  ASSERT_TRUE(e->getPointsAtParameters({s, (s + t) / 2, t}, pts));
  ASSERT_EQ(pts.size(), 3u);
  EXPECT_LT(norm(v3(pts[0]) - v3(arc->startVertex()->geometry())), 1e-9);
  EXPECT_LT(norm(v3(pts[2]) - v3(arc->endVertex()->geometry())), 1e-9);
  double back = 0;
  ASSERT_TRUE(e->getParameterAtPoint(pts[1], back));
  EXPECT_NEAR(back, (s + t) / 2, 1e-9);
  // A point off the curve gives the parameter of its nearest curve point.
  const V3 m = v3(pts[1]);
  // The fillet of a vertical edge has horizontal arcs, so raising the point by 0.7 along z leaves
  // its nearest curve point unchanged.
  ASSERT_TRUE(e->getParameterAtPoint(Point3D::create(m.x, m.y, m.z + 0.7), back));
  EXPECT_NEAR(back, (s + t) / 2, 1e-9);

  auto line = firstEdgeOfType(design, platform::Curve3DTypes::Line3DCurveType);
  ASSERT_TRUE(line);
  std::vector<Ptr<Point3D>> strokes;
  ASSERT_TRUE(line->evaluator()->getParameterExtents(s, t));
  ASSERT_TRUE(line->evaluator()->getStrokes(s, t, 1e-4, strokes));
  ASSERT_GE(strokes.size(), 2u);
  // On a straight edge the distance between the first and last strokes is the whole length,
  // however many points lie between.
  EXPECT_NEAR(norm(v3(strokes.back()) - v3(strokes.front())), line->length(), 1e-9);
}

TEST(WorkbenchCurves, CoedgeCurvesLieOnTheirEdgeThroughTheSurface) {
  for (const auto& name : {"boxWithHole", "boxAllEdgesFilleted", "torus", "bsplinePatch"}) {
    for (const auto& face : allFaces(fx::byName(name))) {
      auto surf = face->evaluator();
      for (const auto& loop : items<platform::BRepLoop>(face->loops()))
        for (const auto& c : items<platform::BRepCoEdge>(loop->coEdges())) {
          auto ce = c->evaluator();
          double s = 0, t = 0;
          ASSERT_TRUE(ce->getParameterExtents(s, t));
          std::vector<double> ts;
          // Nine even samples include both ends of the coedge, where it meets its neighbours in
          // the loop.
          for (int k = 0; k <= 8; ++k) ts.push_back(s + (t - s) * k / 8.0);
          std::vector<Ptr<Point2D>> uvs;
          ASSERT_TRUE(ce->getPointsAtParameters(ts, uvs));
          auto edgeEval = c->edge()->evaluator();
          for (const auto& uv : uvs) {
            // The coedge gives a point in the face's parameters, the surface takes it into space,
            // and the edge gives its nearest point. The gap between the two is tested, so the
            // coedge and edge need not share a parametrisation.
            const V3 p = pointAt(surf, uv->x(), uv->y());
            double te = 0;
            ASSERT_TRUE(edgeEval->getParameterAtPoint(Point3D::create(p.x, p.y, p.z), te));
            Ptr<Point3D> q;
            ASSERT_TRUE(edgeEval->getPointAtParameter(te, q));
            EXPECT_LT(norm(v3(q) - p), 1e-6) << name;
          }
        }
    }
  }
}
