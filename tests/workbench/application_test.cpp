// The path from the running application to a design's bodies, and the host's plain values.
#include <gtest/gtest.h>

#include "geometry_helpers.hpp"
#include "platform/workbench/app.hpp"
#include "platform/workbench/fixtures.hpp"

using namespace wbtest;
namespace fx = platform::workbench::fixtures;

// Follows an active product from the application through the cast to its root component, body and
// faces, then checks object collections and points by themselves. The first test relies on the
// process-wide application and clears it at the end, while the second needs none installed by
// itself.
TEST(WorkbenchApplication, ActiveProductCastsToTheDesignAndReachesItsBodies) {
  auto app = platform::workbench::WorkbenchApp::install();
  EXPECT_FALSE(platform::Design::cast(platform::Application::get()->activeProduct()));
  auto design = fx::lPlateSplitTop();
  app->setActiveProduct(design);
  auto product = platform::Application::get()->activeProduct();
  auto cast = platform::Design::cast(product);
  ASSERT_TRUE(cast);
  EXPECT_EQ(cast, design);
  EXPECT_EQ(app->activeDesign(), design);
  auto root = cast->rootComponent();
  ASSERT_TRUE(root);
  auto bodiesOf = root->bRepBodies();
  ASSERT_EQ(bodiesOf->count(), 1u);
  auto body = bodiesOf->item(0);
  EXPECT_TRUE(body->isValid());
  EXPECT_TRUE(body->isSolid());
  EXPECT_EQ(body->parentComponent(), root);
  // Three rectangles on top and three below, the L's six sides (two of them in two pieces).
  std::size_t k = 0;
  // Held in a local so that the collection outlives the loop over it.
  auto faces = body->faces();
  for (auto face : *faces) {
    EXPECT_EQ(face->body(), body);
    ++k;
  }
  EXPECT_EQ(k, body->faces()->count());
  // Six sides, two of them in two pieces, make eight walls, and 3 + 3 + 8 = 14.
  EXPECT_EQ(k, 14u);
  // The L is a 10 by 10 square less 6 by 6, so 2 * 64 for top and bottom plus 40 of outline at
  // height 1 gives 168.
  EXPECT_NEAR(body->area(), 2 * (100.0 - 36.0) + 1.0 * (10 + 10 + 4 + 4 + 6 + 6), 1e-9);
  // An index past the end gives a null pointer, not an exception.
  EXPECT_FALSE(bodiesOf->item(1));
  platform::Application::set(nullptr);
}

TEST(WorkbenchApplication, ObjectCollectionsKeepPresentItemsInOrder) {
  auto faces = allFaces(fx::box());
  auto coll = platform::ObjectCollection::create();
  EXPECT_EQ(coll->count(), 0u);
  EXPECT_TRUE(coll->add(faces[2]));
  // A null item is refused and takes no place, so the next face lands at index 1.
  EXPECT_FALSE(coll->add(nullptr));
  EXPECT_TRUE(coll->add(faces[0]));
  ASSERT_EQ(coll->count(), 2u);
  EXPECT_EQ(coll->item(0), faces[2]);
  EXPECT_EQ(coll->item(1), faces[0]);
  EXPECT_FALSE(coll->item(2));
  auto p = platform::Point2D::create(1.5, -2.0);
  EXPECT_EQ(p->x(), 1.5);
  EXPECT_EQ(p->y(), -2.0);
  auto q = platform::Point3D::create(1, 2, 2);
  // The default point is the origin, and the root of 1 + 4 + 4 is 3.
  EXPECT_DOUBLE_EQ(q->distanceTo(platform::Point3D::create()), 3.0);
  EXPECT_NE(p->serial(), q->serial());
  // A copy has the same coordinates but an identity of its own.
  EXPECT_NE(p->copy()->serial(), p->serial());
}
