// A body's box and point containment on a plate with many holes, kept through changes of the
// body's shape, and one of its faces copied alone.
#include <gtest/gtest.h>

#include <cmath>

#include "geometry_helpers.hpp"
#include "platform/workbench/fixtures.hpp"
#include "platform/workbench/operations.hpp"
#include "platform/workbench/transaction.hpp"

using namespace wbtest;
using platform::Point3D;
using platform::PointContainment;
using platform::Vector3D;
namespace fx = platform::workbench::fixtures;

namespace {

// Checks a perforated plate's bounding box, point containment and area against values worked out
// by hand, and repeats the box and containment checks after a split and after its rollback. One
// helper asks the same questions at each stage, so an answer kept from an earlier shape shows up
// if it no longer fits. A second test copies each face of a smaller plate into its own design and
// compares the copy with its source.
constexpr double kPi = 3.14159265358979323846;

struct Probe {
  V3 p;
  PointContainment expect;
};

// In the material, in a hole, on a hole's wall, beside and above the plate.
const Probe kProbes[] = {
    {{0.5, 0.5, 0.25}, PointContainment::PointInsidePointContainment},
    {{8.5, 12.5, 0.1}, PointContainment::PointInsidePointContainment},
    {{1.0, 1.0, 0.25}, PointContainment::PointOutsidePointContainment},
    {{17.0, 9.0, 0.4}, PointContainment::PointOutsidePointContainment},
    {{1.3, 1.0, 0.25}, PointContainment::PointOnPointContainment},
    {{19.0, 9.0, 0.25}, PointContainment::PointOutsidePointContainment},
    {{9.0, 9.5, 0.6}, PointContainment::PointOutsidePointContainment},
};

// The stage name goes into the failure trace, since the same checks run three times in one test.
void expectPlateAnswers(const Ptr<platform::BRepBody>& body, const std::string& when) {
  SCOPED_TRACE(when);
  for (int round = 0; round < 2; ++round) {  // the second round is answered from what the first kept
    auto box = body->boundingBox();
    ASSERT_TRUE(box);
    EXPECT_LT(norm(v3(box->minPoint()) - V3{0.0, 0.0, 0.0}), 1e-6);
    EXPECT_LT(norm(v3(box->maxPoint()) - V3{18.0, 18.0, 0.5}), 1e-6);
    // The holes have radius 0.3, so the probe at (1.3, 1.0) lies exactly on the wall of the hole
    // centred at (1, 1), while (1.0, 1.0) is on its axis.
    for (const auto& probe : kProbes)
      EXPECT_EQ(body->pointContainment(Point3D::create(probe.p.x, probe.p.y, probe.p.z)), probe.expect)
          << probe.p.x << " " << probe.p.y << " " << probe.p.z;
  }
}

}  // namespace

TEST(WorkbenchBodyQueries, APlateWithManyHolesKeepsItsBoxAndContainmentThroughShapeChanges) {
  auto design = fx::plateWithManyHoles();
  ASSERT_EQ(bodies(design).size(), 1u);
  auto body = bodies(design)[0];
  EXPECT_TRUE(body->isSolid());
  const auto faces = allFaces(design);
  // 289 hole walls and the plate's six outer faces make 295.
  ASSERT_EQ(faces.size(), 295u);
  std::size_t walls = 0;
  // Each comparison adds 0 or 1, which counts the cylindrical faces.
  for (const auto& f : faces) walls += f->geometry()->surfaceType() == platform::SurfaceTypes::CylinderSurfaceType;
  EXPECT_EQ(walls, 289u);
  const double holes = 289.0;
  // Top and bottom less their discs (0.09 is 0.3 squared), four outer sides of 18 by 0.5, and the
  // hole walls of height 0.5: about 484.6 + 36 + 272.4 = 793.
  const double area = 2.0 * (18.0 * 18.0 - holes * kPi * 0.09) + 4.0 * 18.0 * 0.5 + holes * 2.0 * kPi * 0.3 * 0.5;
  EXPECT_NEAR(body->area(), area, 1e-6 * area);
  expectPlateAnswers(body, "as built");

  // A split between two columns of holes: the same solid in more faces.
  platform::workbench::DesignTransaction tx(design);
  // The plane x = 9.5 passes between holes that end at 9.3 and begin at 9.7, so it cuts no hole
  // wall.
  EXPECT_GE(platform::workbench::splitBodyByPlane(body, Point3D::create(9.5, 0, 0), Vector3D::create(1, 0, 0)), 2);
  EXPECT_GT(allFaces(design).size(), 295u);
  // The body is fetched from the design again, so the questions go to the body as it stands after
  // the change.
  expectPlateAnswers(bodies(design)[0], "after the split");
  tx.rollback();
  // Getting the original count back shows that the rollback undid the split before the answers are
  // compared once more.
  EXPECT_EQ(allFaces(design).size(), 295u);
  expectPlateAnswers(bodies(design)[0], "after the rollback");
}

TEST(WorkbenchBodyQueries, AFaceAloneIsACopyOfTheFaceAsASheet) {
  auto plate = fx::plateWithManyHoles(2, 3);
  // Two by three holes give six walls besides the six outer faces.
  ASSERT_EQ(allFaces(plate).size(), 12u);
  for (const auto& face : allFaces(plate)) {
    auto alone = fx::faceAlone(face);
    ASSERT_EQ(bodies(alone).size(), 1u);
    // A single face encloses no volume, so its body is a sheet.
    EXPECT_FALSE(bodies(alone)[0]->isSolid());
    const auto copied = allFaces(alone);
    ASSERT_EQ(copied.size(), 1u);
    EXPECT_EQ(copied[0]->geometry()->surfaceType(), face->geometry()->surfaceType());
    EXPECT_NEAR(copied[0]->area(), face->area(), 1e-9);
    // Inner loops must be copied too: a face pierced by all six holes has seven loops with its
    // outline.
    EXPECT_EQ(copied[0]->loops()->count(), face->loops()->count());
    auto a = face->boundingBox(), b = copied[0]->boundingBox();
    EXPECT_LT(norm(v3(a->minPoint()) - v3(b->minPoint())), 1e-9);
    EXPECT_LT(norm(v3(a->maxPoint()) - v3(b->maxPoint())), 1e-9);
    // The geometry matches but the token does not, so the copy cannot be taken for its source.
    EXPECT_NE(copied[0]->entityToken(), face->entityToken());
  }
}
