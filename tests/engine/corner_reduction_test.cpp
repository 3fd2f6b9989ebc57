/*
 * Checks the code that thins a list of corner indices to a wanted count, keeping the sharpest
 * turns that lie far enough apart around the loop. The first three tests pin its helpers on their
 * own: percent text, the turn angle at a point, and reading a loop as 2-D points. The rest run the
 * whole reduction, which answers twice: through its return value and through the text it leaves in
 * the global LAST_CORNER_REDUCTION. They check both.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/support/loop_outlines.hpp"
#include "zr_vantro_engine/corner_reduction.hpp"
#include "zr_vantro_engine/frame.hpp"
#include "zr_vantro_engine/py_compat.hpp"

using namespace zr_vantro_engine;

namespace {

// A 10 x 20 rectangle sampled at unit steps: 60 points with exact coordinates, a turn of exactly
// 90 degrees at points 0, 10, 30 and 40 and of exactly 0 elsewhere.
std::vector<Vec2> rect60() { return zrv_test::sampled_polygon({{0, 0}, {10, 0}, {10, 20}, {0, 20}}, 1.0); }

class Reduction : public ::testing::Test {
 protected:
  // A preset text makes a call that writes no outcome fail its comparison.
  void SetUp() override { LAST_CORNER_REDUCTION = "left over"; }
  void TearDown() override { reset_engine_state(); }
};

}  // namespace

TEST(PercentText, WholePercentsWithHalvesToEven) {
  EXPECT_EQ(py_format_percent(0.1, 0), "10%");
  EXPECT_EQ(py_format_percent(0.1 * 0.5, 0), "5%");
  EXPECT_EQ(py_format_percent(0.0, 0), "0%");
  EXPECT_EQ(py_format_percent(1.0, 0), "100%");
  // 12.5 is a tie and goes to the even 12, where rounding halves up would give 13. The 13.5 below
  // gives 14 under both rules, so this line is the one that tells them apart.
  EXPECT_EQ(py_format_percent(0.125, 0), "12%");
  EXPECT_EQ(py_format_percent(0.135, 0), "14%");
  EXPECT_EQ(py_format_percent(0.25, 1), "25.0%");
}

TEST(CornerTurn, UnsignedAnglesAndDegenerateNeighbours) {
  const std::vector<Vec2> sq{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  EXPECT_NEAR(_corner_turn_deg_v1744(sq, 0, 1), 90.0, 1e-12);
  EXPECT_NEAR(_corner_turn_deg_v1744(sq, 2, 1), 90.0, 1e-12);
  EXPECT_NEAR(_corner_turn_deg_v1744(sq, 0, 2), 180.0, 1e-5);  // both neighbours are point 2
  // Reflex and convex turns of one size score alike.
  const std::vector<Vec2> notch{{0, 0}, {2, 0}, {2, 2}, {1, 1}, {0, 2}};
  // The path comes in along (-1,-1) and leaves along (-1,1), a right turn on a counter-clockwise
  // outline; the sign is dropped.
  EXPECT_NEAR(_corner_turn_deg_v1744(notch, 3, 1), 90.0, 1e-12);
  const std::vector<Vec2> line{{0, 0}, {1, 0}, {2, 0}, {1, 0}};
  EXPECT_NEAR(_corner_turn_deg_v1744(line, 1, 1), 0.0, 1e-12);
  EXPECT_NEAR(_corner_turn_deg_v1744(line, 2, 1), 180.0, 1e-12);
  EXPECT_EQ(_corner_turn_deg_v1744({{0, 0}, {0, 0}, {1, 0}}, 1, 1), 0.0);  // coincident neighbour
  // Both neighbours of point 0 are point 1, which would read as a 180 degree reversal, but two
  // points score 0.
  EXPECT_EQ(_corner_turn_deg_v1744({{0, 0}, {1, 0}}, 0, 1), 0.0);
  // A NaN neighbour gives 0 rather than NaN, which would have no place in a ranking by size.
  EXPECT_EQ(_corner_turn_deg_v1744({{0, 0}, {1, 0}, {NAN, 1}, {0, 1}}, 1, 1), 0.0);
  // Indices wrap both ways.
  EXPECT_NEAR(_corner_turn_deg_v1744(sq, -4, 1), 90.0, 1e-12);
  // A step longer than the loop wraps too: 3-5 lands on point 2 and 3+5 on point 0, the same
  // neighbours as with step 1.
  EXPECT_NEAR(_corner_turn_deg_v1744(sq, 3, 5), 90.0, 1e-12);
}

TEST(CornerLoopRead, ShapesAndRejectedKinds) {
  const ItemLoop items = zrv_test::flat_loop({{0, 0}, {1, 0}, {1, 1}});
  EXPECT_EQ(_loop_as_point_list_v1746(items), (std::vector<Vec2>{{0, 0}, {1, 0}, {1, 1}}));
  EXPECT_EQ(_loop_as_point_list_v1746(std::vector<Vec3>{{0, 0, 5}, {1, 0, 5}, {1, 1, 5}}),
            (std::vector<Vec2>{{0, 0}, {1, 0}, {1, 1}}));
  EXPECT_FALSE(_loop_as_point_list_v1746(CornerLoop{}).has_value());
  EXPECT_FALSE(_loop_as_point_list_v1746(std::vector<Vec2>{{0, 0}, {1, 0}}).has_value());
  ItemLoop holed = items;
  holed[1] = nullptr;
  EXPECT_FALSE(_loop_as_point_list_v1746(holed).has_value());
  EXPECT_EQ(corner_loop_kind(CornerLoop{}), "none");
  EXPECT_EQ(corner_loop_kind(items), "LoopItem list");
  // The kind follows the container's type, so an empty list still has its own name; the reduction
  // quotes it in "loop unreadable (type=...)".
  EXPECT_EQ(corner_loop_kind(std::vector<Vec2>{}), "2-D point list");
  EXPECT_EQ(corner_loop_kind(std::vector<Vec3>{}), "3-D point list");
}

TEST_F(Reduction, OutcomesAndTheirTexts) {
  const std::vector<Vec2> hex = rect60();
  const ItemLoop hex_items = zrv_test::flat_loop(hex);
  using D = std::vector<double>;
  // Unreadable indices are reported before the count is looked at: the NaN row has only 3 entries
  // for a want of 4, yet its text is "not intable" and its list comes back as given. In "spacing
  // relaxed twice", 10% of 60 points is a gap of 6 and 5% a gap of 3. Index 3 is exactly 3 from
  // corner 0, so it enters at 5%, while 11, next to 10, has to wait for 0%.
  const struct {
    const char* name;
    CornerLoop loop;
    std::optional<D> idxs;
    long long want;
    std::optional<D> result;
    std::string text;
  } cases[] = {
      {"truncated and merged", hex_items, D{3, 2.9, 3.0}, 4, D{2, 3}, "no reduction needed (2 <= 4)"},
      {"nothing", hex_items, std::nullopt, 4, std::nullopt, "idxs not intable (none)"},
      {"not a number", hex_items, D{1, NAN, 4}, 4, D{1, NAN, 4}, "idxs not intable (list)"},
      {"as many as wanted", hex_items, D{0, 10, 20, 30}, 4, D{0, 10, 20, 30},
       "no reduction needed (4 <= 4)"},
      {"want below 3", hex_items, D{50, 0, 10, 20, 30, 40}, 2, D{0, 10, 20, 30, 40, 50},
       "no reduction needed (6 <= 2)"},
      {"short loop", std::vector<Vec2>(hex.begin(), hex.begin() + 7), D{0, 1, 2, 3, 4, 5}, 4,
       D{0, 1, 2, 3, 4, 5}, "loop too short (n=7)"},
      {"no loop", CornerLoop{}, D{5, 0, 1, 2, 3, 4}, 4, D{0, 1, 2, 3, 4, 5}, "loop unreadable (type=none)"},
      {"two points", std::vector<Vec3>{{0, 0, 0}, {1, 0, 0}}, D{0, 1, 2, 3, 4}, 4, D{0, 1, 2, 3, 4},
       "loop unreadable (type=3-D point list)"},
      {"some outside", hex_items, D{-1, 3, 9, 12, 70}, 4, D{3, 9, 12},
       "index range mismatch: n=60 dropped=2 left=3"},
      {"all outside", hex_items, D{60, 61, 62, 63, 64}, 4, D{60, 61, 62, 63, 64},
       "index range mismatch: n=60 dropped=5 left=0"},
      // Equal turns rank the larger index first; 70 is dropped without a report.
      {"equal turns", hex_items, D{0, 10, 30, 40, 70}, 3, D{10, 30, 40},
       "reduced 4 -> 3 (gap=10%, n=60)"},
      // 0 and 10 turn, the rest not: 10% keeps 10 and 0, 5% adds 3, 0% adds 11.
      {"spacing relaxed twice", hex, D{0, 1, 2, 3, 10, 11}, 4, D{0, 3, 10, 11},
       "reduced 6 -> 4 (gap=0%, n=60)"},
      {"first pass", hex, D{0, 3, 10, 30, 33}, 3, D{0, 10, 30}, "reduced 5 -> 3 (gap=10%, n=60)"},
      {"3-D points", std::vector<Vec3>(), D{0, 1, 2, 3, 10, 11}, 4, D{0, 1, 2, 3, 10, 11},
       "loop unreadable (type=3-D point list)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Reset for each row, or a call that writes nothing could pass on the previous row's text.
    LAST_CORNER_REDUCTION = "earlier text";
    const std::optional<D> got = _reduce_corners_to_v1744(c.loop, c.idxs, c.want);
    EXPECT_EQ(LAST_CORNER_REDUCTION, c.text);
    // Must stop the test on a mismatch, since both optionals are dereferenced below.
    ASSERT_EQ(got.has_value(), c.result.has_value());
    if (!got) continue;
    ASSERT_EQ(got->size(), c.result->size());
    for (std::size_t i = 0; i < got->size(); ++i) {
      // NaN is unequal to itself, so comparing whole vectors would fail the row that returns one.
      if (std::isnan((*c.result)[i]))
        EXPECT_TRUE(std::isnan((*got)[i]));
      else
        EXPECT_EQ((*got)[i], (*c.result)[i]);
    }
  }
}

TEST_F(Reduction, IntegerCornersAndSpacingOnLargerLoops) {
  const ItemLoop hex = zrv_test::flat_loop(rect60());
  // The repeated 30 counts once, hence "4 -> 3". All four turns are equal, so the smallest index,
  // 0, is the one to go.
  EXPECT_EQ(_reduce_corners_to_v1744(hex, std::vector<long long>{40, 30, 10, 0, 30}, 3),
            (std::vector<long long>{10, 30, 40}));
  EXPECT_EQ(LAST_CORNER_REDUCTION, "reduced 4 -> 3 (gap=10%, n=60)");
  // A minimum gap of 4.5 points on 45 points: indices 1 and 44 lie only 2 apart.
  std::vector<Vec2> poly;
  for (int i = 0; i < 45; ++i) {
    const double a = 2 * std::acos(-1.0) * i / 45;
    // The bumps set the ranking: 1 turns most, then 44, then 20 and 30, while 10 lies on the plain
    // circle. Index 44 is refused because distance runs across the seam; by plain difference it
    // would be 43 away from 1 and be kept.
    const double r = i == 1 ? 13.0 : i == 44 ? 12.0 : (i == 20 || i == 30) ? 11.0 : 10.0;
    poly.push_back({r * std::cos(a), r * std::sin(a)});
  }
  EXPECT_EQ(_reduce_corners_to_v1744(poly, std::vector<long long>{1, 44, 20, 30, 10}, 3),
            (std::vector<long long>{1, 20, 30}));
  EXPECT_EQ(LAST_CORNER_REDUCTION.substr(0, 15), "reduced 5 -> 3 ");
}

TEST_F(Reduction, TurnsAreMeasuredOneHundredthOfTheLoopAway) {
  // A 50 x 75 rectangle at unit steps (250 points; 251 with one more half step on its left side),
  // corners at 0, 50, 125 and 175. Point 2 is moved onto corner 0 and point 3 off the bottom: two
  // points away (250 points) corner 0 does not turn at all, three points away (251) it turns by
  // 135 degrees and outranks the other corners.
  for (const int n : {250, 251}) {
    std::vector<Vec2> pts = zrv_test::sampled_polygon({{0, 0}, {50, 0}, {50, 75}, {0, 75}}, 1.0);
    ASSERT_EQ(pts.size(), 250u);
    // Appended at the end, between (0,1) and corner 0, so the corner indices stay as they are.
    if (n == 251) pts.push_back({0, 0.5});
    pts[2] = {0, 0};
    pts[3] = {3, 3};
    const auto kept = _reduce_corners_to_v1744(pts, std::vector<long long>{0, 50, 125, 175}, 3);
    // With 251 points, corner 0 is entered from (0,2) and left towards (3,3), a turn of 135
    // degrees. The other three tie at 90, and the lowest index, 50, drops out.
    EXPECT_EQ(kept, n == 250 ? (std::vector<long long>{50, 125, 175}) : (std::vector<long long>{0, 125, 175})) << n;
    EXPECT_EQ(LAST_CORNER_REDUCTION, "reduced 4 -> 3 (gap=10%, n=" + std::to_string(n) + ")");
  }
}
