// Side node fractions and placement, nearest-point pairing and the tensor patch of a
// four-cornered loop.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "tests/support/loop_outlines.hpp"
#include "zr_vantro_engine/frame.hpp"
#include "zr_vantro_engine/midpoint_layout.hpp"
#include "zr_vantro_engine/patch_grid.hpp"
#include "zr_vantro_engine/polygon2d.hpp"
#include "zr_vantro_engine/py_compat.hpp"
#include "zr_vantro_engine/side_fractions.hpp"
#include "zr_vantro_engine/tensor_layout.hpp"

using namespace zr_vantro_engine;
using zrv_test::flat_loop;
using zrv_test::flat_project;
using zrv_test::flat_to2d;
using zrv_test::flat_to3d;
using zrv_test::sampled_polygon;

namespace {

ItemLoop side_of(const std::vector<Vec3>& pts, bool locked = true) {
  ItemLoop side;
  for (const auto& p : pts) {
    auto it = std::make_shared<LoopItem>();
    it->p3 = p;
    it->p2 = {p[0] / 2, p[1] / 2};  // a layout domain at half scale, to tell p2 from p3
    it->locked = locked;
    side.push_back(it);
  }
  return side;
}

// The 39-item L: 19 steps of 0.1 along x, then 19 up.
ItemLoop l_side() {
  std::vector<Vec3> pts;
  for (int i = 0; i <= 19; ++i) pts.push_back({0.1 * i, 0, 0});
  for (int i = 1; i <= 19; ++i) pts.push_back({1.9, 0.1 * i, 0});
  return side_of(pts);
}

class Spacing : public ::testing::Test {
 protected:
  void TearDown() override { reset_engine_state(); }
};

void expect_near_list(const std::vector<double>& got, const std::vector<double>& want, double tol) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], tol) << "entry " << i;
}

// A w x h rectangle sampled every `spacing` with its corners' sample indices (counter-clockwise
// from the origin).
struct CorneredLoop {
  ItemLoop loop;
  std::vector<long long> corners;
};
CorneredLoop rect_loop(double w, double h, double spacing) {
  const std::vector<Vec2> c{{0, 0}, {w, 0}, {w, h}, {0, h}};
  const std::vector<Vec2> outline = sampled_polygon(c, spacing);
  CorneredLoop out{flat_loop(outline), {}};
  for (const Vec2& v : c)
    for (std::size_t i = 0; i < outline.size(); ++i)
      if (outline[i] == v) out.corners.push_back(static_cast<long long>(i));
  return out;
}

struct Event {
  std::string stage;
  ProgressData data;
};

const ProgressValue& field(const ProgressData& d, const std::string& key) {
  for (const auto& kv : d)
    if (kv.first == key) return kv.second;
  throw std::out_of_range("no key " + key);
}

}  // namespace

// ---- side fractions ----------------------------------------------------------------------------

TEST_F(Spacing, UniformFractionsWhateverTheShapeAndTheDegenerateCounts) {
  const ItemLoop l = l_side();
  for (const char* mode : {"arc", "chord", ""}) {
    NODE_SPACING_MODE = mode;
    EXPECT_EQ(_side_arc_fractions(l, 5), (std::vector<double>{0.0, 0.25, 0.5, 0.75, 1.0})) << mode;
  }
  NODE_SPACING_MODE = "arc";
  EXPECT_EQ(_side_arc_fractions(l, 2), (std::vector<double>{0.0, 1.0}));
  EXPECT_TRUE(_side_arc_fractions(l, 0).empty());
  EXPECT_TRUE(_side_arc_fractions(l, -3).empty());
  EXPECT_THROW(_side_arc_fractions(l, 1), ZeroDivisionError);
  // Under the weighted rule small counts give the two ends.
  NODE_SPACING_MODE = "curvature";
  EXPECT_EQ(_side_arc_fractions(l, 1), (std::vector<double>{0.0, 1.0}));
  EXPECT_EQ(_side_arc_fractions(l, 2), (std::vector<double>{0.0, 1.0}));
}

TEST_F(Spacing, WeightedRuleOnlyOnDenseFullyLockedSides) {
  std::vector<Vec3> bend;
  for (int i = 0; i < 11; ++i) bend.push_back(i < 6 ? Vec3{1.0 * i, 0, 0} : Vec3{5, 1.0 * (i - 5), 0});
  const std::vector<double> uniform21 = [] {
    std::vector<double> u;
    for (int i = 0; i < 21; ++i) u.push_back(i / 20.0);
    return u;
  }();
  for (const char* mode : {"tolerance", "curvature"}) {
    SCOPED_TRACE(mode);
    NODE_SPACING_MODE = mode;
    // One unlocked item: uniform.
    ItemLoop one = side_of({{0, 0, 0}});
    one[0]->locked = false;
    EXPECT_EQ(_side_arc_fractions(one, 3), (std::vector<double>{0.0, 0.5, 1.0}));
    // 8 items (not more than 8): uniform.
    EXPECT_EQ(_side_arc_fractions(side_of(std::vector<Vec3>(bend.begin(), bend.begin() + 8)), 5),
              (std::vector<double>{0.0, 0.25, 0.5, 0.75, 1.0}));
    // 10 items asked for 21 nodes (10 is not more than max(8, 10)): uniform; 11 items: weighted.
    EXPECT_EQ(_side_arc_fractions(side_of(std::vector<Vec3>(bend.begin(), bend.begin() + 10)), 21),
              uniform21);
    EXPECT_NE(_side_arc_fractions(side_of(bend), 21), uniform21);
    // An unlocked item anywhere: uniform again.
    ItemLoop mixed = side_of(bend);
    mixed[4]->locked = false;
    EXPECT_EQ(_side_arc_fractions(mixed, 21), uniform21);
    // A straight dense side: all rates 0, uniform within rounding. (The points must be exactly
    // collinear: the curvature weight is relative to the mean rate, so rounding noise of a
    // slanted line, rates of about 1e-8, already bends the spacing.)
    std::vector<Vec3> line;
    for (int i = 0; i < 30; ++i) line.push_back({0.5 * i, 2.0, 1.0});
    expect_near_list(_side_arc_fractions(side_of(line), 7),
                     {0.0, 1 / 6.0, 2 / 6.0, 0.5, 4 / 6.0, 5 / 6.0, 1.0}, 1e-12);
    // All points coincident: every interior node at 0.0, then 1.0.
    EXPECT_EQ(_side_arc_fractions(side_of(std::vector<Vec3>(12, Vec3{1, 2, 3})), 5),
              (std::vector<double>{0.0, 0.0, 0.0, 0.0, 1.0}));
  }
}

TEST_F(Spacing, TheLSideGathersNodesAtItsCorner) {
  const ItemLoop l = l_side();
  ASSERT_EQ(l.size(), 39u);
  NODE_SPACING_MODE = "curvature";
  expect_near_list(_side_arc_fractions(l, 9), {0.0, 0.134, 0.268, 0.400, 0.5, 0.600, 0.732, 0.866, 1.0},
                   6e-4);
  NODE_SPACING_MODE = "tolerance";
  expect_near_list(_side_arc_fractions(l, 9), {0.0, 0.273, 0.435, 0.474, 0.5, 0.526, 0.565, 0.727, 1.0},
                   6e-4);
  // The resampling of the midpoint layout spaces the same side alike.
  for (const char* mode : {"curvature", "tolerance"}) {
    NODE_SPACING_MODE = mode;
    const std::vector<double> fr = _side_arc_fractions(l, 9);
    SideCache cache;
    const ItemLoop resampled = _resample_side_items(l, 9, flat_project, cache, side_key_of(l));
    const ItemLoop placed = _place_side_at_fractions(l, fr, flat_project);
    ASSERT_EQ(resampled.size(), placed.size());
    for (std::size_t i = 0; i < placed.size(); ++i) {
      EXPECT_NEAR(_dist(resampled[i]->p3, placed[i]->p3), 0.0, 1e-12) << mode << " node " << i;
      EXPECT_NEAR(_dist2(resampled[i]->p2, placed[i]->p2), 0.0, 1e-12) << mode << " node " << i;
    }
  }
}

TEST(SidePlacement, NewItemsBetweenTheSidesOwnCorners) {
  int calls = 0;
  auto project = [&](const Vec3& p) {
    ++calls;
    return Vec3{p[0], p[1], p[2] + 1.0};
  };
  // Two items, halfway.
  ItemLoop two = side_of({{0, 0, 0}, {2, 0, 0}});
  ItemLoop got = _place_side_at_fractions(two, {0.0, 0.5, 1.0}, project);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], two[0]);
  EXPECT_EQ(got[2], two[1]);
  EXPECT_EQ(got[1]->p3, (Vec3{1.0, 0.0, 0.0}));
  EXPECT_EQ(got[1]->p2, (Vec2{0.5, 0.0}));
  EXPECT_TRUE(got[1]->locked);
  EXPECT_FALSE(got[1]->forced);
  EXPECT_FALSE(got[1]->cut);
  EXPECT_EQ(calls, 0);  // fully locked: never projected

  // Clamping, a fraction exactly on an interior item, and unsorted fractions.
  ItemLoop three = side_of({{0, 0, 0}, {1, 0, 0}, {4, 0, 0}});
  got = _place_side_at_fractions(three, {0.0, -0.2, 0.25, 1.3, 0.1, 1.0}, project);
  ASSERT_EQ(got.size(), 6u);
  EXPECT_EQ(got[1]->p3, three[0]->p3);
  EXPECT_EQ(got[1]->p2, three[0]->p2);
  EXPECT_NE(got[1], three[0]);
  EXPECT_EQ(got[2]->p3, three[1]->p3);  // 0.25 of 4 lands on the interior item: a new record
  EXPECT_NE(got[2], three[1]);
  EXPECT_EQ(got[3]->p3, three[2]->p3);
  EXPECT_EQ(got[3]->p2, three[2]->p2);
  EXPECT_NEAR(got[4]->p3[0], 0.4, 1e-15);  // the cursor walks back
  EXPECT_NEAR(got[4]->p2[0], 0.2, 1e-15);

  // Not fully locked: projected once per interior fraction, in order; locked false.
  ItemLoop open = side_of({{0, 0, 0}, {1, 0, 0}, {4, 0, 0}});
  open[1]->locked = false;
  std::vector<double> seen;
  auto recorder = [&](const Vec3& p) {
    seen.push_back(p[0]);
    return Vec3{p[0], p[1], 5.0};
  };
  got = _place_side_at_fractions(open, {0.0, 0.5, 0.75, 1.0}, recorder);
  EXPECT_EQ(seen, (std::vector<double>{2.0, 3.0}));
  EXPECT_EQ(got[1]->p3[2], 5.0);
  EXPECT_EQ(got[1]->p2, (Vec2{1.0, 0.0}));  // never re-mapped
  EXPECT_FALSE(got[1]->locked);

  // Zero or one fraction: the two ends. A repeated point gives t = 0 on its zero-length segment.
  EXPECT_EQ(_place_side_at_fractions(three, {}, project), (ItemLoop{three[0], three[2]}));
  EXPECT_EQ(_place_side_at_fractions(three, {0.3}, project), (ItemLoop{three[0], three[2]}));
  ItemLoop rep = side_of({{0, 0, 0}, {0, 0, 0}, {2, 0, 0}});
  EXPECT_EQ(_place_side_at_fractions(rep, {0.0, 0.0, 1.0}, project)[1]->p3, (Vec3{0, 0, 0}));

  // Degenerate sides: an empty one fails at once, a one-item one at its first interior fraction.
  EXPECT_THROW(_place_side_at_fractions({}, {0.0, 1.0}, project), IndexError);
  ItemLoop single = side_of({{1, 1, 1}});
  EXPECT_EQ(_place_side_at_fractions(single, {0.0, 1.0}, project), (ItemLoop{single[0], single[0]}));
  EXPECT_THROW(_place_side_at_fractions(single, {0.0, 0.5, 1.0}, project), IndexError);
}

// ---- nearest-point pairing ---------------------------------------------------------------------

TEST(FractionPairing, SquarelyFacingSidesPairByIdentity) {
  std::vector<Vec3> a, b;
  for (int i = 0; i <= 10; ++i) {
    a.push_back({1.0 * i, 0, 0});
    b.push_back({1.0 * i, 3.0, 0.5});
  }
  const std::vector<double> shared{0.2, 0.1, 0.3, 0.45, 0.7, 0.9, 0.95};
  const std::vector<double> got = _pair_fractions_by_nearest(side_of(a), side_of(b), shared);
  expect_near_list(got, {0.0, 0.1, 0.3, 0.45, 0.7, 0.9, 1.0}, 1e-12);
  // samples 1: the map is [0, 1] and the profile comes back clamped, pinned and strictly rising.
  EXPECT_EQ(_pair_fractions_by_nearest(side_of(a), side_of(b), {-1.0, 0.4, 0.4, 2.0, 0.5}, 0.7, 1),
            (std::vector<double>{0.0, 0.4, 0.4 + 1e-6, 1.0, 1.0}));
  EXPECT_EQ(_pair_fractions_by_nearest(side_of(a), side_of(b), {0.5}), (std::vector<double>{1.0}));
}

TEST(FractionPairing, ReversedOrShortOppositeSidesAndFailures) {
  std::vector<Vec3> a, b;
  for (int i = 0; i <= 10; ++i) {
    a.push_back({1.0 * i, 0, 0});
    b.push_back({10.0 - i, 3.0, 0});
  }
  const std::vector<double> shared{0.0, 0.25, 0.5, 0.75, 1.0};
  // Reversed: the early samples pair near 1 and the running maximum holds the map up there.
  const std::vector<double> rev = _pair_fractions_by_nearest(side_of(a), side_of(b), shared);
  EXPECT_GT(rev[1], 0.6);
  for (std::size_t i = 1; i < rev.size(); ++i) EXPECT_GT(rev[i], rev[i - 1]);
  // An opposite side of one point pairs every sample with 0: the identity weight alone remains.
  const std::vector<double> one = _pair_fractions_by_nearest(side_of(a), side_of({{5, 5, 0}}), shared);
  EXPECT_NEAR(one[2], 0.3 * 0.5, 1e-12);
  // A point equally near two segments takes the earlier: a V whose arms are equally far.
  const std::vector<double> flat =
      _pair_fractions_by_nearest(side_of(a), side_of({{0, 1, 0}, {0, 1, 0}, {10, 1, 0}}), shared, 1.0, 2);
  EXPECT_NEAR(flat[2], 0.5, 1e-12);

  EXPECT_THROW(_pair_fractions_by_nearest(side_of(a), side_of(b), shared, 0.7, 0), ZeroDivisionError);
  EXPECT_THROW(_pair_fractions_by_nearest(side_of(a), side_of(b), shared, 0.7, -4),
               std::invalid_argument);
  EXPECT_THROW(_pair_fractions_by_nearest(side_of(a), side_of(b), {}), IndexError);
  EXPECT_THROW(_pair_fractions_by_nearest(side_of({{0, 0, 0}}), side_of(b), shared), IndexError);
}

// ---- tensor layout -----------------------------------------------------------------------------

TEST(TensorLayout, GridSizeFromTheMeanSideLengths) {
  const struct {
    double LU, LV;
    long long k;
    std::optional<long long> max_quads;
    GridSize want;
  } cases[] = {
      {12, 12, 2, std::nullopt, {4, 4}}, {30, 10, 2, std::nullopt, {6, 2}},
      {5, 11, 2, std::nullopt, {2, 6}},  {20, 10, 3, std::nullopt, {8, 4}},
      {20, 10, 3, 10, {4, 2}},           {20, 10, 3, 32, {8, 4}},
      {20, 10, 3, 3, {2, 2}},            {0, 0, 5, std::nullopt, {2, 2}},
      {20, 10, 3, 0, {2, 2}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(_tensor_grid_size(c.LU, c.LV, c.k, c.max_quads), c.want) << c.LU << " " << c.LV << " " << c.k;
  EXPECT_THROW(_tensor_grid_size(12, 12, 0), ZeroDivisionError);
  EXPECT_THROW(_tensor_grid_size(12, 12, -2), std::invalid_argument);
  EXPECT_THROW(_tensor_grid_size(12, 12, 2, -1), std::invalid_argument);
  EXPECT_EQ(_tensor_grid_size(12, 12, 2, 16), (GridSize{4, 4}));  // equal to the bound: kept

  EXPECT_EQ(_read_forced_grid(std::vector<double>{3, 5}), (GridSize{3, 5}));
  EXPECT_EQ(_read_forced_grid(std::vector<double>{2.7, 3.2, 99}), (GridSize{2, 3}));
  EXPECT_EQ(_read_forced_grid(std::vector<double>{1, 1}), (GridSize{1, 1}));
  for (const auto& bad : {std::vector<double>{0, 5}, std::vector<double>{4}, std::vector<double>{},
                          std::vector<double>{NAN, 3}, std::vector<double>{3, INFINITY}})
    EXPECT_FALSE(_read_forced_grid(bad).has_value());
  EXPECT_FALSE(_read_forced_grid(std::nullopt).has_value());
}

TEST(TensorLayout, RectangleBecomesOneStructuredPatch) {
  const CorneredLoop r = rect_loop(12, 12, 1.0);
  QuadMesh mesh;
  const GridSize g = build_tensor_layout(mesh, r.loop, r.corners, 2, flat_project, flat_to3d, "sub0");
  EXPECT_EQ(g, (GridSize{4, 4}));
  EXPECT_EQ(mesh.quads.size(), 16u);
  EXPECT_EQ(mesh.verts.size(), 25u);
  // Vertex order: bottom/top by column, then right/left of the inner rows, then the interior.
  EXPECT_EQ(mesh.verts[0], (Vec3{0, 0, 0}));
  EXPECT_EQ(mesh.verts[1], (Vec3{0, 12, 0}));
  EXPECT_EQ(mesh.verts[2], (Vec3{3, 0, 0}));
  EXPECT_EQ(mesh.verts[10], (Vec3{12, 3, 0}));
  EXPECT_EQ(mesh.verts[11], (Vec3{0, 3, 0}));
  // Straight sides: the interior blend reproduces the regular grid, row by row from the bottom.
  for (int j = 1; j < 4; ++j)
    for (int i = 1; i < 4; ++i) {
      const Vec3& v = mesh.verts[16 + (j - 1) * 3 + (i - 1)];
      EXPECT_NEAR(v[0], 3.0 * i, 1e-12);
      EXPECT_NEAR(v[1], 3.0 * j, 1e-12);
      EXPECT_FALSE(mesh.locked[16 + (j - 1) * 3 + (i - 1)]);
    }
  // The quad at (0, 0): corner 0, the second bottom node, node (1, 1), the second left node.
  EXPECT_EQ(mesh.quads[0], (Quad{0, 2, 16, 11}));
  for (const Quad& q : mesh.quads) {
    std::vector<Vec2> poly;
    for (int v : q) poly.push_back({mesh.verts[v][0], mesh.verts[v][1]});
    EXPECT_NEAR(polygon_signed_area2(poly), 9.0, 1e-9);  // the loop's own turning sense
  }
  // Corners are the loop's own records; boundary vertices are locked like them.
  for (long long c : r.corners) EXPECT_EQ(mesh.add_item(r.loop[c]), mesh.add_item(r.loop[c]));
  EXPECT_EQ(mesh.verts.size(), 25u);
  for (int v = 0; v < 16; ++v) EXPECT_TRUE(mesh.locked[v]);
}

TEST(TensorLayout, ForcedGridsBudgetsAndRowReports) {
  const CorneredLoop r = rect_loop(20, 10, 0.5);
  {
    QuadMesh mesh;
    EXPECT_EQ(build_tensor_layout(mesh, r.loop, r.corners, 3, flat_project, flat_to3d, "t", {}, {},
                                  true, 10),
              (GridSize{4, 2}));
    EXPECT_EQ(mesh.quads.size(), 8u);
  }
  for (const auto& fg : {std::vector<double>{3, 5}, std::vector<double>{2.7, 3.2}}) {
    QuadMesh mesh;
    const GridSize g = build_tensor_layout(mesh, r.loop, r.corners, 3, flat_project, flat_to3d, "t",
                                           {}, {}, true, 4, fg);
    EXPECT_EQ(g, (GridSize{py_int(fg[0]), py_int(fg[1])}));
    EXPECT_EQ(static_cast<long long>(mesh.quads.size()), g.first * g.second);  // not bounded
  }
  const struct {
    long long cv;
    std::vector<long long> rows;
  } rows[] = {{13, {1, 6, 12}}, {8, {1, 6, 7}}, {2, {1}}, {12, {1, 6, 11}}, {1, {}}};
  for (const auto& c : rows) {
    QuadMesh mesh;
    std::vector<Event> ev;
    build_tensor_layout(mesh, r.loop, r.corners, 3, flat_project, flat_to3d, "sub0", {},
                        [&](const std::string& s, const ProgressData& d) { ev.push_back({s, d}); },
                        true, std::nullopt, std::vector<double>{3, static_cast<double>(c.cv)});
    ASSERT_GE(ev.size(), 2u);
    EXPECT_EQ(ev.front().stage, "subregion_start");
    std::vector<std::string> keys;
    for (const auto& kv : ev.front().data) keys.push_back(kv.first);
    EXPECT_EQ(keys, (std::vector<std::string>{"region_tag", "patches", "k", "boundary_points", "tensor"}));
    EXPECT_EQ(std::get<GridSize>(field(ev.front().data, "tensor")), (GridSize{3, c.cv}));
    EXPECT_EQ(std::get<long long>(field(ev.front().data, "boundary_points")),
              static_cast<long long>(r.loop.size()));
    std::vector<long long> got;
    for (const auto& e : ev)
      if (e.stage == "patch_row") {
        got.push_back(std::get<long long>(field(e.data, "row")));
        EXPECT_EQ(std::get<long long>(field(e.data, "rows")), c.cv - 1);
      }
    EXPECT_EQ(got, c.rows) << c.cv;
    EXPECT_EQ(ev.back().stage, "subregion_complete");
    EXPECT_EQ(std::get<long long>(field(ev.back().data, "quads")), 3 * c.cv);
    EXPECT_EQ(std::get<long long>(field(ev.back().data, "vertices")), 4 * (c.cv + 1));
  }
}

TEST(TensorLayout, OppositeSidesShareOneProfileAndFailuresLeaveTheCageAlone) {
  // A quadrilateral whose bottom bends in the middle (dense samples) and whose top is straight:
  // in every spacing mode the bottom and the top nodes sit at equal arc fractions of their sides.
  std::vector<Vec2> outline;
  for (int i = 0; i < 20; ++i) outline.push_back(i <= 10 ? Vec2{0.5 * i, -0.2 * i} : Vec2{0.5 * i, -0.2 * (20 - i)});
  for (int i = 0; i < 8; ++i) outline.push_back({10 - 0.25 * i, 6.0 * i / 8});  // right
  for (int i = 0; i < 12; ++i) outline.push_back({8 - 8.0 * i / 12, 6});        // top
  for (int i = 0; i < 6; ++i) outline.push_back({0, 6 - 1.0 * i});              // left
  const ItemLoop loop = flat_loop(outline);
  const std::vector<long long> corners{0, 20, 28, 40};
  auto bottom_fraction = [](const Vec3& p) {
    const double arm = std::hypot(5.0, 2.0);
    return p[0] <= 5.0 ? std::hypot(p[0], p[1]) / (2 * arm)
                       : 1.0 - std::hypot(10.0 - p[0], p[1]) / (2 * arm);
  };
  std::vector<double> second_bottom_node;
  for (const char* mode : {"arc", "curvature", "tolerance"}) {
    NODE_SPACING_MODE = mode;
    QuadMesh mesh;
    const GridSize g = build_tensor_layout(mesh, loop, corners, 3, flat_project, flat_to3d, "t");
    for (long long i = 0; i <= g.first; ++i) {
      const Vec3& b = mesh.verts[static_cast<std::size_t>(2 * i)];
      const Vec3& t = mesh.verts[static_cast<std::size_t>(2 * i + 1)];
      EXPECT_NEAR(bottom_fraction(b), t[0] / 8.0, 1e-9) << mode << " column " << i;
    }
    second_bottom_node.push_back(bottom_fraction(mesh.verts[2]));
  }
  // The bend pulls the shared profile in the weighted modes only.
  EXPECT_NE(second_bottom_node[0], second_bottom_node[1]);
  EXPECT_NE(second_bottom_node[0], second_bottom_node[2]);
  reset_engine_state();
  QuadMesh mesh;
  std::vector<Event> ev;
  auto rec = [&](const std::string& s, const ProgressData& d) { ev.push_back({s, d}); };
  for (const std::vector<long long>& bad : {std::vector<long long>{0, 20, 28}, {0, 10, 20, 28, 40}}) {
    try {
      build_tensor_layout(mesh, loop, bad, 3, flat_project, flat_to3d, "t", {}, rec);
      ADD_FAILURE();
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "tensor layout requires exactly 4 corners");
    }
  }
  EXPECT_THROW(build_tensor_layout(mesh, loop, {0, 20, 28, 99}, 3, flat_project, flat_to3d, "t", {}, rec),
               std::runtime_error);
  EXPECT_TRUE(ev.empty());
  EXPECT_TRUE(mesh.verts.empty());
  EXPECT_TRUE(mesh.quads.empty());
  // A lift without projection: interior nodes are to3d's points alone.
  auto up = [](const Vec3& q) { return Vec3{q[0], q[1], 7.0}; };
  build_tensor_layout(mesh, loop, corners, 2, up, flat_to3d, "t", {}, {}, false);
  for (std::size_t v = 0; v < mesh.verts.size(); ++v) EXPECT_EQ(mesh.verts[v][2], 0.0);
}
