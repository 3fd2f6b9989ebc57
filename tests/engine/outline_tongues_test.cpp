// Thin tongues of region outlines: found where the outline runs out to a tip and straight back
// beside itself, and cut off at their bases; nothing else of an outline is touched.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/loop_outlines.hpp"
#include "zr_vantro_engine/outline_tongues.hpp"

using namespace zr_vantro_engine;
using zrv_test::flat_loop;
using zrv_test::sampled_polygon;

namespace {

constexpr double kSpacing = 0.05;

// A 10 x 5 plate whose top edge steps up by 0.01 at x = 4 and overlaps itself there for 0.25: the
// edge below the step runs on under a tongue 0.01 wide at its base that tapers to its tip at
// x = 4.25 (a face's edge as the lever's bottom face has it).
std::vector<Vec2> stepped_plate() {
  return sampled_polygon({{0.0, 0.0}, {10.0, 0.0}, {10.0, 5.0}, {4.0, 5.0}, {4.25, 5.01}, {0.0, 5.01}}, kSpacing);
}

bool inside_tongue(const Vec3& p) { return p[0] > 4.0 + 1e-9 && p[0] <= 4.25 && p[1] > 5.0 + 1e-9; }

TEST(OutlineTongues, TheSteppedPlatesTongueIsCutOffAtItsBase) {
  ItemLoop loop = flat_loop(stepped_plate());
  const double width = thin_tongue_width(loop);
  ASSERT_GT(width, 0.01);
  ASSERT_LT(width, kSpacing);
  const std::vector<OutlineTongue> found = find_thin_tongues(loop, width);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_NEAR(loop[found[0].tip]->p3[0], 4.25, 1e-12);
  EXPECT_NEAR(loop[found[0].tip]->p3[1], 5.01, 1e-12);
  EXPECT_LE(found[0].width, width);
  EXPECT_NEAR(found[0].length, 0.25, 2.0 * kSpacing);

  const ItemLoop before = loop;
  // One base end is the foot of the tongue, where the edge below the step starts; the other lies
  // on the top edge right by the step.
  LoopItemPtr foot = loop[found[0].base_before];
  LoopItemPtr other = loop[found[0].base_after];
  if (other->p3[1] < foot->p3[1]) std::swap(foot, other);
  ASSERT_EQ(trim_thin_tongues(loop, width).size(), 1u);
  // Every item outside the tongue stays, in order; none inside it does.
  std::vector<const LoopItem*> kept;
  for (const auto& it : before)
    if (!inside_tongue(it->p3)) kept.push_back(it.get());
  std::vector<const LoopItem*> got;
  for (const auto& it : loop) {
    EXPECT_FALSE(inside_tongue(it->p3)) << it->p3[0] << " " << it->p3[1];
    if (it.get() == other.get()) continue;  // the top edge's item at the base, left of the step
    got.push_back(it.get());
  }
  std::erase(kept, other.get());
  EXPECT_EQ(got, kept);
  // The foot stays a corner; the other end stays an ordinary item.
  EXPECT_NEAR(foot->p3[0], 4.0, 1e-12);
  EXPECT_NEAR(foot->p3[1], 5.0, 1e-12);
  EXPECT_TRUE(foot->forced);
  EXPECT_NEAR(other->p3[1], 5.01, 1e-12);
  EXPECT_NEAR(other->p3[0], 4.0, 2.0 * kSpacing);
  EXPECT_FALSE(other->forced);
}

TEST(OutlineTongues, OutlinesWithoutAThinTongueStayWhole) {
  const struct {
    const char* name;
    std::vector<Vec2> corners;
  } cases[] = {
      {"plate", {{0.0, 0.0}, {10.0, 0.0}, {10.0, 5.0}, {0.0, 5.0}}},
      // A slit 0.02 wide cut into the plate: the outline turns back away from the region.
      {"slit", {{0.0, 0.0}, {10.0, 0.0}, {10.0, 5.0}, {5.01, 5.0}, {5.0, 3.0}, {4.99, 5.0}, {0.0, 5.0}}},
      // A tongue four times as wide as the spacing at its base.
      {"wide tongue", {{0.0, 0.0}, {10.0, 0.0}, {10.0, 5.0}, {4.0, 5.0}, {6.0, 5.2}, {0.0, 5.2}}},
      // A sharp wedge whose sides drift apart all the way: its tip is a corner, not a tongue.
      {"wedge", {{0.0, 0.0}, {10.0, 0.4}, {0.0, 0.8}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ItemLoop loop = flat_loop(sampled_polygon(c.corners, kSpacing));
    const std::size_t n = loop.size();
    EXPECT_TRUE(trim_thin_tongues(loop, thin_tongue_width(loop)).empty());
    EXPECT_EQ(loop.size(), n);
  }
}

}  // namespace
