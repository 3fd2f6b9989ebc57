#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/support/loop_outlines.hpp"
#include "zr_vantro_engine/loop_item.hpp"
#include "zr_vantro_engine/quad_mesh.hpp"

using namespace zr_vantro_engine;

namespace {

LoopItemPtr item_at(Vec2 p2, Vec3 p3) {
  auto it = std::make_shared<LoopItem>();
  it->p2 = p2;
  it->p3 = p3;
  it->locked = true;
  return it;
}

ItemLoop six_items() {
  ItemLoop l;
  for (int k = 0; k < 6; ++k) l.push_back(item_at({double(k), 0}, {double(k), 0, 0}));
  return l;
}

// Names of a list of items, "L0".."L5" for loop items, "c1".. for cut items.
std::string names(const ItemLoop& items, const ItemLoop& loop, const ItemLoop& cut) {
  std::string s;
  for (const auto& it : items) {
    if (!s.empty()) s += " ";
    bool found = false;
    for (std::size_t k = 0; !found && k < loop.size(); ++k)
      if (loop[k] == it) {
        s.push_back('L');
        s.append(std::to_string(k));
        found = true;
      }
    for (std::size_t k = 1; !found && k + 1 < cut.size(); ++k)
      if (cut[k] == it) {
        s.push_back('c');
        s.append(std::to_string(k));
        found = true;
      }
    if (!found) s.push_back('?');
  }
  return s;
}

// A sphere of radius 5 about the origin: the surface a cut is faired on.
Vec3 on_sphere(const Vec3& p) {
  const double l = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
  return {5 * p[0] / l, 5 * p[1] / l, 5 * p[2] / l};
}

}  // namespace

TEST(LoopItems, MakeLoopKeepsEveryPointInOrder) {
  EXPECT_TRUE(make_loop({}, zrv_test::flat_to2d).empty());
  const std::vector<Vec3> pts{{0, 0, 1}, {3, 0, 2}, {3, 4, 3}, {3, 4, 3}};
  const ItemLoop loop = make_loop(pts, [](const Vec3& p) { return Vec2{p[0] * 2, p[2]}; });
  ASSERT_EQ(loop.size(), 4u);
  for (std::size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(loop[k]->p3, pts[k]);
    EXPECT_EQ(loop[k]->p2, (Vec2{pts[k][0] * 2, pts[k][2]}));
    EXPECT_TRUE(loop[k]->locked);
    EXPECT_FALSE(loop[k]->forced);
    EXPECT_FALSE(loop[k]->cut);
    EXPECT_FALSE(loop[k]->fan_count.has_value());
  }
  // Equal points stay two distinct records.
  EXPECT_NE(loop[2], loop[3]);
}

TEST(LoopItems, CutSegmentCountsRoundHalfToEven) {
  const struct {
    double distance, avg_sp;
    std::size_t items;
  } cases[] = {
      {2.5, 1.0, 3},   // 2.5 spacings: 2 segments
      {3.5, 1.0, 5},   // 3.5 spacings: 4 segments
      {0.0, 1.0, 3},   // coincident ends: 2 segments
      {4.4, 1.0, 5},   // 4.4: 4 segments
      {1e-8, 0.0, 11}, // a spacing of zero acts as 1e-9
      {1e-8, -3.0, 11},
  };
  for (const auto& c : cases) {
    auto a = item_at({0, 0}, {0, 0, 0});
    auto b = item_at({c.distance, 0}, {c.distance, 0, 0});
    const Cut cut = _make_cut_items(a, b, c.avg_sp, zrv_test::flat_project, zrv_test::flat_to3d,
                                    zrv_test::flat_to2d);
    ASSERT_EQ(cut.items.size(), c.items) << c.distance << " / " << c.avg_sp;
    EXPECT_EQ(cut.items.front(), a);
    EXPECT_EQ(cut.items.back(), b);
    for (std::size_t s = 1; s + 1 < cut.items.size(); ++s) {
      EXPECT_TRUE(cut.items[s]->cut);
      EXPECT_TRUE(cut.items[s]->locked);
      EXPECT_FALSE(cut.items[s]->forced);
    }
  }
}

TEST(LoopItems, CutChordChoiceAndFairing) {
  // Two points on the sphere's equator a quarter turn apart. The lifted layout chord (the layout
  // maps x, y to the upper hemisphere) and the projected straight chord differ; the shorter wins.
  auto to3d = [](const Vec2& p) {
    const double z2 = std::max(0.0, 25.0 - p[0] * p[0] - p[1] * p[1]);
    return Vec3{p[0], p[1], std::sqrt(z2)};
  };
  auto to2d = [](const Vec3& p) { return Vec2{p[0], p[1]}; };
  auto a = item_at({5, 0}, {5, 0, 0});
  auto b = item_at({0, 5}, {0, 5, 0});
  const LoopItem a_before = *a;

  // m = 2: one sample, no fairing even with to2d; its p2 is the layout midpoint.
  const Cut two = _make_cut_items(a, b, 7.0710678 / 2.5 * 1.0000001, on_sphere, to3d, to2d);
  ASSERT_EQ(two.items.size(), 3u);
  EXPECT_EQ(two.items[1]->p2, (Vec2{2.5, 2.5}));
  // Straight chord projected: on the equator; the lifted layout chord climbs; the equator wins.
  EXPECT_NEAR(two.items[1]->p3[2], 0.0, 1e-12);

  // Without to2d no fairing happens: samples stay on the chosen chord, p2 on the layout line.
  const Cut raw = _make_cut_items(a, b, 1.0, on_sphere, to3d, nullptr);
  ASSERT_EQ(raw.items.size(), 8u);  // 7.07 spacings -> 7 segments
  for (std::size_t s = 1; s < 7; ++s) {
    const double t = s / 7.0;
    EXPECT_NEAR(raw.items[s]->p2[0], 5 - 5 * t, 1e-12);
    EXPECT_NEAR(raw.items[s]->p2[1], 5 * t, 1e-12);
    EXPECT_NEAR(std::hypot(raw.items[s]->p3[0], raw.items[s]->p3[1]), 5.0, 1e-9);
  }

  // With to2d: faired on the sphere, then p2 re-mapped from each faired point.
  const Cut faired = _make_cut_items(a, b, 1.0, on_sphere, to3d, to2d);
  ASSERT_EQ(faired.items.size(), 8u);
  for (std::size_t s = 1; s < 7; ++s) {
    const Vec3& p = faired.items[s]->p3;
    EXPECT_NEAR(std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]), 5.0, 1e-9);
    EXPECT_EQ(faired.items[s]->p2, (Vec2{p[0], p[1]}));
  }
  // Fairing evens out the spacing along the great circle.
  for (std::size_t s = 1; s < 8; ++s) {
    const double d = _dist(faired.items[s - 1]->p3, faired.items[s]->p3);
    EXPECT_NEAR(d, 2 * 5 * std::sin(std::acos(-1.0) / 4 / 7), 0.05);
  }
  // The end items are untouched.
  EXPECT_EQ(a->p3, a_before.p3);
  EXPECT_EQ(a->p2, a_before.p2);
  EXPECT_FALSE(a->cut);
  EXPECT_FALSE(a->forced);
}

TEST(LoopItems, ACutOfAWrappedFaceStaysOnTheFace) {
  // A cylinder r = 3 in its exact parameters (u = 3 x angle, v = z) over 0 .. 340 degrees; to2d
  // splits the open side 340 .. 360 in the middle. Cuts between far-apart points of the face:
  // the straight model segment projects onto the short way round, across the open side, and its
  // layout points jump by a period; the cut must run through the face along the layout line.
  constexpr double r = 3.0;
  const double deg = std::acos(-1.0) / 180.0;
  auto to3d = [&](const Vec2& p) { return Vec3{r * std::cos(p[0] / r), r * std::sin(p[0] / r), p[1]}; };
  auto to2d = [&](const Vec3& p) {
    double a = std::atan2(p[1], p[0]);
    if (a < -10.0 * deg) a += 2.0 * std::acos(-1.0);
    if (a >= 350.0 * deg) a -= 2.0 * std::acos(-1.0);
    return Vec2{r * a, p[2]};
  };
  auto on_cylinder = [&](const Vec3& p) {
    const double h = std::hypot(p[0], p[1]);
    return h > 0.0 ? Vec3{r * p[0] / h, r * p[1] / h, p[2]} : Vec3{r, 0.0, p[2]};
  };
  const struct {
    const char* name;
    double deg_a, z_a, deg_b, z_b;
  } cases[] = {
      {"along z = 5 from the notch to the start", 300, 5, 0, 5},
      {"rising across the face", 330, 0, 10, 8},
      {"from the far edge to the start", 340, 2, 0, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Vec2 a2{r * c.deg_a * deg, c.z_a}, b2{r * c.deg_b * deg, c.z_b};
    auto a = item_at(a2, to3d(a2));
    auto b = item_at(b2, to3d(b2));
    const Cut cut = _make_cut_items(a, b, 0.1, on_cylinder, to3d, to2d);
    ASSERT_GT(cut.items.size(), 100u);
    const double d = _dist2(a2, b2);
    double off_line = 0.0, longest_step = 0.0;
    for (std::size_t s = 1; s + 1 < cut.items.size(); ++s) {
      const LoopItem& it = *cut.items[s];
      EXPECT_NEAR(std::hypot(it.p3[0], it.p3[1]), r, 1e-9);
      EXPECT_EQ(it.p2, to2d(it.p3));
      // Inside the face's parameters and on (near) the straight layout line between the ends.
      EXPECT_GE(it.p2[0], std::min(a2[0], b2[0]) - 1e-6);
      EXPECT_LE(it.p2[0], std::max(a2[0], b2[0]) + 1e-6);
      const double cross = (b2[0] - a2[0]) * (it.p2[1] - a2[1]) - (b2[1] - a2[1]) * (it.p2[0] - a2[0]);
      off_line = std::max(off_line, std::abs(cross) / d);
      longest_step = std::max(longest_step, _dist2(cut.items[s - 1]->p2, it.p2));
    }
    EXPECT_LT(off_line, 1e-3 * d);
    EXPECT_LT(longest_step, 0.2);
  }
}

TEST(LoopItems, EqualChordsGoToTheLayoutChord) {
  // Flat plane, identity maps: both chords are the same straight line; the layout chord is kept
  // (its samples come from to3d, recognisable by a marker in z that the projection keeps).
  auto to3d = [](const Vec2& p) { return Vec3{p[0], p[1], 0.0}; };
  int project_calls = 0;
  auto project = [&](const Vec3& p) {
    ++project_calls;
    return p;
  };
  auto a = item_at({0, 0}, {0, 0, 0});
  auto b = item_at({4, 0}, {4, 0, 0});
  const Cut cut = _make_cut_items(a, b, 1.0, project, to3d, nullptr);
  EXPECT_EQ(project_calls, 2 * 3);
  ASSERT_EQ(cut.items.size(), 5u);
  for (std::size_t s = 1; s < 4; ++s) EXPECT_EQ(cut.items[s]->p3, (Vec3{double(s), 0, 0}));
}

TEST(LoopItems, SplitLoopTable) {
  const ItemLoop loop = six_items();
  auto cut_of = [&](int ia, int ib, int interior) {
    ItemLoop items{loop[ia]};
    for (int k = 0; k < interior; ++k) items.push_back(item_at({0, 0}, {0, 0, 0}));
    items.push_back(loop[ib]);
    return Cut(items);
  };
  const struct {
    int ia, ib, interior;
    const char* first;
    const char* second;
  } cases[] = {
      {1, 4, 2, "L1 L2 L3 L4 c2 c1", "L4 L5 L0 L1 c1 c2"},
      {4, 1, 1, "L4 L5 L0 L1 c1", "L1 L2 L3 L4 c1"},
      {4, 1, 0, "L4 L5 L0 L1", "L1 L2 L3 L4"},
      {2, 2, 2, "L2 c2 c1", "L2 c1 c2"},
      {0, 5, 1, "L0 L1 L2 L3 L4 L5 c1", "L5 L0 c1"},
  };
  for (const auto& c : cases) {
    const Cut cut = cut_of(c.ia, c.ib, c.interior);
    const auto [first, second] = _split_loop(loop, c.ia, c.ib, cut);
    EXPECT_EQ(names(first, loop, cut.items), c.first) << c.ia << "," << c.ib;
    EXPECT_EQ(names(second, loop, cut.items), c.second) << c.ia << "," << c.ib;
    if (c.ia != c.ib) {
      EXPECT_EQ(first.size() + second.size(), loop.size() + 2 + 2 * c.interior);
    }
  }
  // Invalid indices: nothing counted from the end, nothing past it, no loop of one item.
  const Cut cut = cut_of(1, 4, 1);
  for (auto [ia, ib] : {std::pair{-1, 4}, {1, 6}, {6, 1}, {1, -1}}) {
    try {
      _split_loop(loop, ia, ib, cut);
      ADD_FAILURE() << ia << "," << ib;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "invalid loop split indices");
    }
  }
  EXPECT_THROW(_split_loop(ItemLoop{loop[0]}, 0, 0, cut), std::runtime_error);
}

TEST(LoopItems, SplitSubLoopsShareTheCutItemsAsOneVertexEach) {
  ItemLoop loop = zrv_test::flat_loop(zrv_test::sampled_polygon(zrv_test::square_corners(4), 1));
  ASSERT_EQ(loop.size(), 16u);
  // Cut from (0,0) (item 0) to (4,4) (item 8) across the square.
  const Cut cut = _make_cut_items(loop[0], loop[8], 1.0, zrv_test::flat_project,
                                  zrv_test::flat_to3d, zrv_test::flat_to2d);
  ASSERT_EQ(cut.items.size(), 7u);  // 5.66 spacings -> 6 segments
  const auto [first, second] = _split_loop(loop, 0, 8, cut);
  QuadMesh mesh;
  for (const auto& it : first) mesh.add_item(it);
  for (const auto& it : second) mesh.add_item(it);
  EXPECT_EQ(mesh.verts.size(), loop.size() + 5);  // every cut sample welded once
  // Flags written on a shared record are seen through both sub-loops.
  cut.items[3]->forced = true;
  EXPECT_TRUE(first[first.size() - 3]->forced);
  EXPECT_TRUE(second[9 + 2]->forced);
}
