// Corner augmentation to four on sampled loops: circles (quarter placement), squares and D
// shapes (strongest turns), cut items and gap splitting.
#include <gtest/gtest.h>

#include <cmath>

#include "zr_vantro_engine/corner_augment.hpp"

using namespace zr_vantro_engine;

namespace {

ItemLoop loop_of(const std::vector<Vec2>& pts) {
  ItemLoop loop;
  for (const auto& p : pts) {
    auto it = std::make_shared<LoopItem>();
    it->p2 = p;
    it->p3 = {p[0], p[1], 0.0};
    it->locked = true;
    loop.push_back(it);
  }
  return loop;
}

ItemLoop circle(int n, double r = 1.0) {
  std::vector<Vec2> pts;
  for (int i = 0; i < n; ++i) pts.push_back({r * std::cos(2 * M_PI * i / n), r * std::sin(2 * M_PI * i / n)});
  return loop_of(pts);
}

// A square of side 10 with `per_side` items per side; corners at 0, per_side, ...
ItemLoop square(int per_side) {
  std::vector<Vec2> pts;
  const Vec2 c[4] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  for (int s = 0; s < 4; ++s)
    for (int k = 0; k < per_side; ++k) {
      double t = double(k) / per_side;
      pts.push_back({c[s][0] + (c[(s + 1) % 4][0] - c[s][0]) * t, c[s][1] + (c[(s + 1) % 4][1] - c[s][1]) * t});
    }
  return loop_of(pts);
}

using Idx = std::vector<long long>;

}  // namespace

TEST(CornerAugment, CircleGetsQuarterPoints) {
  auto loop = circle(64);
  Idx got = _augment_corners_to_four(loop, {});
  ASSERT_EQ(got.size(), 4u);
  for (std::size_t k = 1; k < 4; ++k) EXPECT_EQ((got[k] - got[0] + 64) % 64, 16 * static_cast<long long>(k));
  for (long long i : got) EXPECT_TRUE(loop[i]->forced);
  int forced = 0;
  for (const auto& it : loop) forced += it->forced;
  EXPECT_EQ(forced, 4);
}

TEST(CornerAugment, CircleWithGivenCorners) {
  auto a = circle(64);
  EXPECT_EQ(_augment_corners_to_four(a, {5}), (Idx{5, 21, 37, 53}));
  auto b = circle(64);
  EXPECT_EQ(_augment_corners_to_four(b, {0, 32}), (Idx{0, 16, 32, 48}));
  auto c = circle(64);
  EXPECT_EQ(_augment_corners_to_four(c, {0, 20}), (Idx{0, 16, 20, 32, 48}));
  auto d = circle(64);
  EXPECT_EQ(_augment_corners_to_four(d, {69, 5}), (Idx{5, 21, 37, 53}));  // 69 mod 64 = 5
}

TEST(CornerAugment, QuarterOnACutItemIsDropped) {
  auto loop = circle(64);
  loop[37]->cut = true;
  EXPECT_EQ(_augment_corners_to_four(loop, {5}), (Idx{5, 21, 53}));
}

TEST(CornerAugment, SquareKeepsItsCorners) {
  auto loop = square(10);
  EXPECT_EQ(_augment_corners_to_four(loop, {}), (Idx{0, 10, 20, 30}));
  auto given = square(10);
  EXPECT_EQ(_augment_corners_to_four(given, {30, 10, 0, 20, 10}), (Idx{0, 10, 20, 30}));
}

TEST(CornerAugment, DShapeGetsNewCornersOnTheArc) {
  // 33 items on a half circle of radius 5 (from angle 0 to pi), 15 more on the diameter.
  std::vector<Vec2> pts;
  for (int i = 0; i < 33; ++i) pts.push_back({5 * std::cos(M_PI * i / 32), 5 * std::sin(M_PI * i / 32)});
  for (int k = 1; k <= 15; ++k) pts.push_back({-5 + 10.0 * k / 16, 0});
  auto loop = loop_of(pts);
  Idx got = _augment_corners_to_four(loop, {0, 32});
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0], 0);
  for (long long i : got) EXPECT_LE(i, 32) << "a corner on the straight diameter";
  // The 3-D turning (with a normal query) places them the same way.
  auto loop3 = loop_of(pts);
  Idx got3 = _augment_corners_to_four(loop3, {0, 32}, 32.0, [](const Vec3&) { return Vec3{0, 0, 1}; });
  for (long long i : got3) EXPECT_LE(i, 32);
}

TEST(CornerAugment, GapSplittingAvoidsCutsAndCorners) {
  // A square whose corner items are cut: the strongest turns cannot be chosen, gaps are split.
  auto loop = square(10);
  for (int c : {10, 20, 30}) loop[c]->cut = true;
  Idx got = _augment_corners_to_four(loop, {0});
  EXPECT_EQ(got.size(), 4u);
  for (long long i : got) EXPECT_FALSE(loop[i]->cut);
  // Three items cannot give four distinct corners.
  auto tri = loop_of({{0, 0}, {1, 0}, {0, 1}});
  Idx t = _augment_corners_to_four(tri, {});
  EXPECT_LE(t.size(), 3u);
  for (long long i : t) EXPECT_TRUE(tri[i]->forced);
  EXPECT_THROW(_augment_corners_to_four(ItemLoop{}, {}), std::exception);
}
