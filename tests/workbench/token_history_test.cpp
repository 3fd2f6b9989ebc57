// Tokens follow a modelling operation through the kernel's history.
#include <gtest/gtest.h>

#include <map>

#include "geometry_helpers.hpp"
#include "platform/workbench/fixtures.hpp"
#include "platform/workbench/operations.hpp"

using namespace wbtest;
using platform::Point3D;
using platform::Vector3D;
namespace fx = platform::workbench::fixtures;

namespace {
// The middle of the bounding box, not the centre of area. The two agree for the flat rectangular
// faces used here, so the x of the result is enough to tell cut faces, end faces and pieces apart.
V3 centreOf(const Ptr<platform::BRepFace>& f) {
  auto b = f->boundingBox();
  return (v3(b->minPoint()) + v3(b->maxPoint())) * 0.5;
}
}  // namespace

TEST(WorkbenchTokenHistory, ASplitFaceTokenNamesBothPiecesAndUntouchedFacesKeepTheirs) {
  auto design = fx::box(10.0, 8.0, 5.0);
  auto body = bodies(design)[0];
  std::map<std::string, double> areaBefore;
  std::map<std::string, V3> centreBefore;
  // These handles are held across the split so that they can be asked afterwards whether they are
  // still valid.
  std::map<std::string, Ptr<platform::BRepFace>> handleBefore;
  for (const auto& f : allFaces(design)) {
    areaBefore[f->entityToken()] = f->area();
    centreBefore[f->entityToken()] = centreOf(f);
    handleBefore[f->entityToken()] = f;
  }
  const std::string bodyToken = body->entityToken();
  // The plane x = 4 crosses the four faces parallel to x and misses the two ends.
  const int added = platform::workbench::splitBodyByPlane(body, Point3D::create(4, 0, 0), Vector3D::create(1, 0, 0));
  EXPECT_GE(added, 4);
  int split = 0, kept = 0;
  for (const auto& [token, area] : areaBefore) {
    auto now = design->findEntityByToken(token);
    // The box spans x from 0 to 10, so a face running along x has its centre at 5, while the two
    // end faces have theirs at 0 and 10.
    const bool crossed = std::abs(centreBefore[token].x - 5.0) < 1e-9;
    if (crossed) {
      ++split;
      ASSERT_EQ(now.size(), 2u) << token;
      // A cut face's old handle dies and both pieces carry new tokens. The old token still
      // resolves, but to the two successors.
      EXPECT_FALSE(handleBefore[token]->isValid());
      double sum = 0;
      for (const auto& e : now) {
        auto face = std::dynamic_pointer_cast<platform::BRepFace>(e);
        ASSERT_TRUE(face);
        EXPECT_TRUE(face->isValid());
        EXPECT_NE(face->entityToken(), token);
        sum += face->area();
        const V3 c = centreOf(face);
        // The cut at x = 4 leaves pieces over 0 to 4 and 4 to 10, with centres at 2 and 7.
        EXPECT_TRUE(std::abs(c.x - 2.0) < 1e-7 || std::abs(c.x - 7.0) < 1e-7) << c.x;
      }
      // Equal area shows that the pieces neither overlap nor leave a gap: a 10 by 8 face of 80
      // becomes 32 and 48.
      EXPECT_NEAR(sum, area, 1e-9);
    } else {
      ++kept;
      ASSERT_EQ(now.size(), 1u) << token;
      auto face = std::dynamic_pointer_cast<platform::BRepFace>(now[0]);
      EXPECT_EQ(face->entityToken(), token);
      EXPECT_NEAR(face->area(), area, 1e-9);
      EXPECT_TRUE(handleBefore[token]->isValid());
    }
  }
  EXPECT_EQ(split, 4);
  EXPECT_EQ(kept, 2);
  // The body is the same body, with its token.
  EXPECT_EQ(body->entityToken(), bodyToken);
  ASSERT_EQ(design->findEntityByToken(bodyToken).size(), 1u);
}

TEST(WorkbenchTokenHistory, SplittingASheetSplitsItsFace) {
  auto design = fx::dogBonePlate(1.0);
  auto body = bodies(design)[0];
  auto face = allFaces(design)[0];
  const std::string token = face->entityToken();
  const double area = face->area();
  // The sheet has a single face, and the plane x = 9 turns it into two, so the split reports one.
  EXPECT_EQ(platform::workbench::splitBodyByPlane(body, Point3D::create(9, 0, 0), Vector3D::create(1, 0, 0)), 1);
  auto pieces = design->findEntityByToken(token);
  ASSERT_EQ(pieces.size(), 2u);
  double sum = 0;
  for (const auto& p : pieces) sum += std::dynamic_pointer_cast<platform::BRepFace>(p)->area();
  EXPECT_NEAR(sum, area, 1e-9);
  EXPECT_EQ(allFaces(design).size(), 2u);
}
