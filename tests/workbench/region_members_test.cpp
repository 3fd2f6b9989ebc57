// Host members the region code relies on: the normal at a point, face edge lists that show a
// seam once per use, the event pump's call count, and the switches that stand in for a host's
// rejected curve ends and for a forced containment answer.
#include <gtest/gtest.h>

#include <set>

#include "geometry_helpers.hpp"
#include "platform/workbench/app.hpp"
#include "platform/workbench/faults.hpp"
#include "platform/workbench/fixtures.hpp"

using namespace wbtest;
namespace fx = platform::workbench::fixtures;
using platform::workbench::Faults;
using platform::workbench::FaultKind;

namespace {

class RegionMembers : public ::testing::Test {
 protected:
  void SetUp() override { Faults::instance().clear(); }
  void TearDown() override { Faults::instance().clear(); }
};

V3 normalAtPoint(const Ptr<platform::SurfaceEvaluator>& ev, V3 p) {
  Ptr<platform::Vector3D> n;
  EXPECT_TRUE(ev->getNormalAtPoint(platform::Point3D::create(p.x, p.y, p.z), n));
  return n ? v3(n) : V3{};
}

Ptr<platform::BRepFace> faceOfType(const Ptr<platform::Design>& d, platform::SurfaceTypes type) {
  for (const auto& f : allFaces(d))
    if (f->geometry()->surfaceType() == type) return f;
  return nullptr;
}

}  // namespace

TEST_F(RegionMembers, NormalAtPointIsTheSurfaceNormalAtTheNearestParameterEvenOffTheTrim) {
  // A reversed cylindrical hole wall: the surface normal points away from the axis wherever the
  // point lies, on the face, far above it (beyond the trim) or off the surface.
  auto d = fx::boxWithHole(2.0);
  auto wall = faceOfType(d, platform::SurfaceTypes::CylinderSurfaceType);
  ASSERT_TRUE(wall);
  EXPECT_TRUE(wall->isParamReversed());
  for (const auto& ev : {wall->evaluator(), wall->geometry()->evaluator()}) {
    for (V3 p : {V3{7.0, 5.0, 2.0}, V3{5.0, 8.5, 30.0}, V3{3.0, 5.0, -7.0}, V3{5.0 + 1.2, 5.0 + 1.6, 1.0}}) {
      const V3 n = normalAtPoint(ev, p);
      V3 radial = p - V3{5.0, 5.0, p.z};
      radial = radial * (1.0 / norm(radial));
      EXPECT_NEAR(dot(n, radial), 1.0, 1e-9) << p.x << "," << p.y << "," << p.z;
      // The same as the normal at the point's own parameter.
      Ptr<platform::Point2D> uv;
      ASSERT_TRUE(ev->getParameterAtPoint(platform::Point3D::create(p.x, p.y, p.z), uv));
      const V3 m = normalAt(ev, uv->x(), uv->y());
      EXPECT_NEAR(norm(n - m), 0.0, 1e-12);
    }
  }
  // A point over the hole of the holed plate still gets the plane's normal.
  auto plate = allFaces(fx::plateWithHole(2.0))[0];
  const V3 n = normalAtPoint(plate->evaluator(), V3{5.0, 4.0, 1.0});
  EXPECT_NEAR(std::abs(n.z), 1.0, 1e-12);
  // The cone's apex has no normal.
  auto cone = faceOfType(fx::cone(3.0, 6.0), platform::SurfaceTypes::ConeSurfaceType);
  Ptr<platform::Vector3D> none;
  EXPECT_FALSE(cone->evaluator()->getNormalAtPoint(platform::Point3D::create(0, 0, 6.0), none));
  EXPECT_FALSE(none);
  Faults::instance().arm("SurfaceEvaluator.getNormalAtPoint", FaultKind::Fail);
  EXPECT_FALSE(plate->evaluator()->getNormalAtPoint(platform::Point3D::create(1, 1, 0), none));
  EXPECT_THROW(plate->evaluator()->getNormalAtPoint(nullptr, none), platform::ArgumentError);
}

TEST_F(RegionMembers, FaceEdgesListASeamOncePerCoedge) {
  auto side = faceOfType(fx::cylinder(3.0, 8.0), platform::SurfaceTypes::CylinderSurfaceType);
  ASSERT_TRUE(side);
  const auto edges = items<platform::BRepEdge>(side->edges());
  ASSERT_EQ(edges.size(), 4u);  // two circles and the seam twice
  std::multiset<std::string> tokens;
  for (const auto& e : edges) tokens.insert(e->entityToken());
  EXPECT_EQ(std::set<std::string>(tokens.begin(), tokens.end()).size(), 3u);
  int seamUses = 0;
  for (const auto& e : edges)
    if (e->curveType() == platform::Curve3DTypes::Line3DCurveType) ++seamUses;
  EXPECT_EQ(seamUses, 2);
  // The coedges of the face's loops name the same edges in the same order.
  std::vector<std::string> coedgeTokens;
  for (const auto& loop : items<platform::BRepLoop>(side->loops()))
    for (const auto& c : items<platform::BRepCoEdge>(loop->coEdges())) coedgeTokens.push_back(c->edge()->entityToken());
  EXPECT_EQ(std::multiset<std::string>(coedgeTokens.begin(), coedgeTokens.end()), tokens);
  // A face without a seam lists every edge once.
  for (const auto& f : allFaces(fx::box())) EXPECT_EQ(f->edges()->count(), 4u);
}

TEST_F(RegionMembers, DoEventsIsCountedAndCanFail) {
  auto app = std::make_shared<platform::workbench::WorkbenchApp>();
  EXPECT_EQ(app->doEventsCalls(), 0);
  int delivered = 0;
  app->queue()->post([&] { ++delivered; });
  EXPECT_EQ(app->doEvents(), 1);
  EXPECT_EQ(app->doEvents(), 0);
  EXPECT_EQ(app->doEventsCalls(), 2);
  Faults::instance().arm("Application.doEvents", FaultKind::Throw);
  EXPECT_THROW(app->doEvents(), platform::HostError);
  EXPECT_EQ(app->doEventsCalls(), 3);
  EXPECT_EQ(delivered, 1);
}

TEST_F(RegionMembers, CurveRangeEndsCanBeRejectedWhileInnerParametersEvaluate) {
  auto edge = items<platform::BRepEdge>(allFaces(fx::box())[0]->edges())[0];
  auto ev = edge->evaluator();
  double a = 0, b = 0;
  ASSERT_TRUE(ev->getParameterExtents(a, b));
  Faults::instance().arm("CurveEvaluator3D.getPointAtParameter.rangeEnds", FaultKind::Fail, 2);
  Ptr<platform::Point3D> p;
  EXPECT_TRUE(ev->getPointAtParameter(0.5 * (a + b), p));
  EXPECT_FALSE(ev->getPointAtParameter(a, p));
  EXPECT_FALSE(p);
  EXPECT_TRUE(ev->getPointAtParameter(0.25 * a + 0.75 * b, p));
  EXPECT_FALSE(ev->getPointAtParameter(b, p));
  // Both armed rejections used up: the ends evaluate again.
  EXPECT_TRUE(ev->getPointAtParameter(b, p));
}

TEST_F(RegionMembers, ContainmentCanBeForced) {
  auto body = bodies(fx::box())[0];
  auto centre = platform::Point3D::create(5, 4, 2.5);
  EXPECT_EQ(body->pointContainment(centre), platform::PointContainment::PointInsidePointContainment);
  Faults::instance().force("BRepBody.pointContainment",
                           static_cast<int>(platform::PointContainment::PointOnPointContainment), 2);
  EXPECT_EQ(body->pointContainment(centre), platform::PointContainment::PointOnPointContainment);
  EXPECT_EQ(body->pointContainment(platform::Point3D::create(50, 0, 0)),
            platform::PointContainment::PointOnPointContainment);
  EXPECT_EQ(body->pointContainment(centre), platform::PointContainment::PointInsidePointContainment);
  Faults::instance().force("BRepBody.pointContainment",
                           static_cast<int>(platform::PointContainment::PointOutsidePointContainment));
  for (int i = 0; i < 5; ++i) EXPECT_EQ(body->pointContainment(centre), platform::PointContainment::PointOutsidePointContainment);
  Faults::instance().clear();
  EXPECT_EQ(body->pointContainment(centre), platform::PointContainment::PointInsidePointContainment);
}

TEST_F(RegionMembers, UnitSquarePatchRunsOverTheUnitParameterSquare) {
  auto face = allFaces(fx::unitSquarePatch())[0];
  auto ev = face->evaluator();
  const Box2 r = range(ev);
  EXPECT_NEAR(r.u0, 0.0, 1e-12);
  EXPECT_NEAR(r.u1, 1.0, 1e-12);
  EXPECT_NEAR(r.v0, 0.0, 1e-12);
  EXPECT_NEAR(r.v1, 1.0, 1e-12);
  const V3 p = pointAt(ev, 0.3, 0.8);
  EXPECT_NEAR(p.x, 3.0, 1e-12);
  EXPECT_NEAR(p.y, 8.0, 1e-12);
  EXPECT_NEAR(p.z, 0.0, 1e-12);
  EXPECT_NEAR(face->area(), 100.0, 1e-9);
}
