// Fault switches on the geometry members: the named member fails exactly N times, in the
// armed way, and then works again; other members are untouched.
#include <gtest/gtest.h>

#include "geometry_helpers.hpp"
#include "platform/workbench/faults.hpp"
#include "platform/workbench/fixtures.hpp"

using namespace wbtest;
using platform::Point2D;
using platform::Point3D;
using platform::workbench::FaultKind;
using platform::workbench::Faults;
namespace fx = platform::workbench::fixtures;

class WorkbenchMemberFaults : public ::testing::Test {
 protected:
  // The switches live in one shared instance, so they are cleared on both sides of a test: a count
  // left over from one would otherwise fail calls in the next.
  void SetUp() override { Faults::instance().clear(); }
  void TearDown() override { Faults::instance().clear(); }
};

TEST_F(WorkbenchMemberFaults, EachKindFailsTheNamedMemberExactlyNTimes) {
  auto design = fx::cylinder();
  auto face = allFaces(design)[0];
  auto eval = face->evaluator();
  const auto uv = Point2D::create(0.5, 1.0);
  Ptr<Point3D> p;

  // Three throws use up the count; the fourth call succeeds and fills p, which the inverse lookups
  // below take as input.
  Faults::instance().arm("SurfaceEvaluator.getPointAtParameter", FaultKind::Throw, 3);
  for (int i = 0; i < 3; ++i) EXPECT_THROW(eval->getPointAtParameter(uv, p), platform::HostError);
  EXPECT_TRUE(eval->getPointAtParameter(uv, p));

  // Fail shows as a false return with the output handle still null, not as an exception.
  Faults::instance().arm("SurfaceEvaluator.getParameterAtPoint", FaultKind::Fail, 2);
  Ptr<Point2D> back;
  EXPECT_FALSE(eval->getParameterAtPoint(p, back));
  EXPECT_FALSE(back);
  EXPECT_FALSE(eval->getParameterAtPoint(p, back));
  EXPECT_TRUE(eval->getParameterAtPoint(p, back));

  // For a member that returns a handle, Empty means null.
  Faults::instance().arm("BRepFace.evaluator", FaultKind::Empty, 2);
  EXPECT_FALSE(face->evaluator());
  EXPECT_FALSE(face->evaluator());
  EXPECT_TRUE(face->evaluator());
  // The underlying surface's evaluator was never touched.
  EXPECT_EQ(Faults::instance().calls("Surface.evaluator"), 0);
  EXPECT_TRUE(face->geometry()->evaluator());
}

TEST_F(WorkbenchMemberFaults, CollectionsAndTokensFailOnDemand) {
  auto design = fx::box();
  auto body = bodies(design)[0];
  auto faces = body->faces();
  // For a count, Empty means 0; the next read gives the box's six faces again.
  Faults::instance().arm("BRepFaces.count", FaultKind::Empty, 1);
  EXPECT_EQ(faces->count(), 0u);
  EXPECT_EQ(faces->count(), 6u);
  // The same item() call answers to two switch names, the general Collection.item here and the
  // collection's own BRepFaces.item below.
  Faults::instance().arm("Collection.item", FaultKind::Empty, 1);
  EXPECT_FALSE(faces->item(1));
  EXPECT_TRUE(faces->item(1));
  Faults::instance().arm("BRepFaces.item", FaultKind::Throw, 1);
  EXPECT_THROW(faces->item(0), platform::HostError);
  // For a string, Empty means "".
  Faults::instance().arm("BRepFace.entityToken", FaultKind::Empty, 1);
  EXPECT_EQ(faces->item(0)->entityToken(), "");
  EXPECT_NE(faces->item(0)->entityToken(), "");
  Faults::instance().arm("BRepCoEdge.next", FaultKind::Empty, 1);
  auto c = faces->item(0)->loops()->item(0)->coEdges()->item(0);
  EXPECT_FALSE(c->next());
  EXPECT_TRUE(c->next());
}

TEST_F(WorkbenchMemberFaults, PropertyWritesCanBeRefused) {
  // The test's only design handle is a temporary, gone after this statement, so the body handle
  // has to work without it.
  auto body = bodies(fx::box())[0];
  // The .set suffix arms the write. The refused write returns false and leaves the value true, and
  // the same write goes through once the count is spent.
  Faults::instance().arm("BRepBody.isLightBulbOn.set", FaultKind::Fail, 1);
  EXPECT_FALSE(body->isLightBulbOn(false));
  EXPECT_TRUE(body->isLightBulbOn());
  EXPECT_TRUE(body->isVisible(false));
  EXPECT_FALSE(body->isVisible());
  EXPECT_TRUE(body->isLightBulbOn(false));
  EXPECT_FALSE(body->isLightBulbOn());
  Faults::instance().arm("BRepBody.name.set", FaultKind::Throw, 1);
  EXPECT_THROW(body->name("Renamed"), platform::HostError);
  EXPECT_TRUE(body->name("Renamed"));
  EXPECT_EQ(body->name(), "Renamed");
}
