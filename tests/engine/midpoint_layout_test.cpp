/*
 * Checks how a loop's sides are resampled into evenly or weighted spaced nodes, and how
 * build_midpoint_layout turns a loop with marked corners into a quad mesh. The SpacingMode tests
 * call _resample_side_items directly; the MidpointLayout tests run the whole layout and look at
 * the mesh, the cache and the progress events. A SideCache is looked up by a side's two end items
 * and not by node count or spacing mode, so a test takes a new cache when it needs a new
 * computation and shares one when reuse is the point. NODE_SPACING_MODE is global state, which the
 * fixture resets after each of its tests.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/support/loop_outlines.hpp"
#include "zr_vantro_engine/frame.hpp"
#include "zr_vantro_engine/midpoint_layout.hpp"
#include "zr_vantro_engine/patch_grid.hpp"
#include "zr_vantro_engine/polygon2d.hpp"
#include "zr_vantro_engine/py_compat.hpp"

using namespace zr_vantro_engine;
using zrv_test::flat_loop;
using zrv_test::flat_project;
using zrv_test::flat_to2d;
using zrv_test::flat_to3d;
using zrv_test::sampled_polygon;

namespace {

// One progress call, kept in the order of arrival so that tests can check the sequence as well as
// the content.
struct Event {
  std::string stage;
  ProgressData data;
};

// The returned callback holds a reference to `events`, so the vector must outlive every call made
// through it.
ProgressFn recorder(std::vector<Event>& events) {
  return [&events](const std::string& stage, const ProgressData& data) {
    events.push_back({stage, data});
  };
}

// A missing key marks the test as failed but lets it run on with -1. A key whose value is not a
// long long makes std::get throw instead.
long long value(const ProgressData& d, const std::string& key) {
  for (const auto& [k, v] : d)
    if (k == key) return std::get<long long>(v);
  ADD_FAILURE() << "no key " << key;
  return -1;
}

// The order of the fields is preserved, so comparing the result with a list checks the order as
// well as the names.
std::vector<std::string> keys(const ProgressData& d) {
  std::vector<std::string> out;
  for (const auto& kv : d) out.push_back(kv.first);
  return out;
}

// A regular polygon of `corners` corners, radius 5, sampled every 0.5, with the sample index of
// every corner.
struct Polygon {
  ItemLoop loop;
  // Indices into `loop`, in the order in which the corners were generated.
  std::vector<long long> corner_idxs;
};
// Corner 0 lies at (5, 0) and the angle grows with k, so the loop runs counter-clockwise; the area
// check on the quads depends on that direction.
Polygon regular(int corners) {
  std::vector<Vec2> c;
  const double pi = std::acos(-1.0);
  for (int k = 0; k < corners; ++k)
    c.push_back({5 * std::cos(2 * pi * k / corners), 5 * std::sin(2 * pi * k / corners)});
  const std::vector<Vec2> outline = sampled_polygon(c, 0.5);
  Polygon p{flat_loop(outline), {}};
  // The match is exact, so it relies on sampled_polygon passing the corner coordinates through
  // unchanged. A corner that came back rounded would get no index.
  for (const Vec2& v : c)
    for (std::size_t i = 0; i < outline.size(); ++i)
      if (outline[i] == v) p.corner_idxs.push_back(static_cast<long long>(i));
  return p;
}

// Builds new items on each call, with the layout point taken as x and y of the 3-D point. Since
// sides are cached by item address, two calls with equal points still give different keys.
ItemLoop side_of(std::vector<Vec3> pts, bool locked = true) {
  ItemLoop side;
  for (const auto& p : pts) {
    auto it = std::make_shared<LoopItem>();
    it->p3 = p;
    it->p2 = {p[0], p[1]};
    it->locked = locked;
    side.push_back(it);
  }
  return side;
}

// TearDown also runs when an ASSERT ends a test early, so a spacing mode set in the body does not
// reach the next test.
class SpacingMode : public ::testing::Test {
 protected:
  void TearDown() override { reset_engine_state(); }
};

}  // namespace

TEST_F(SpacingMode, ResampledSideStraightAndCached) {
  const ItemLoop side = side_of({{0, 0, 0}, {4, 0, 0}, {10, 0, 0}});
  SideCache cache;
  int calls = 0;
  auto project = [&](const Vec3& p) {
    ++calls;
    return p;
  };
  const ItemLoop r = _resample_side_items(side, 5, project, cache, side_key_of(side));
  ASSERT_EQ(r.size(), 5u);
  // Items are shared pointers, so this compares identity: the ends must be the side's own items
  // and not copies, or neighbouring sides would no longer meet in one item.
  EXPECT_EQ(r.front(), side.front());
  EXPECT_EQ(r.back(), side.back());
  // Five nodes cut the length of 10 into four steps of 2.5. The first target falls in the segment
  // from 0 to 4, the other two in the one from 4 to 10, and the input point at x = 4 is not kept.
  const double want[] = {2.5, 5.0, 7.5};
  for (int s = 0; s < 3; ++s) {
    EXPECT_EQ(r[s + 1]->p3, (Vec3{want[s], 0, 0}));
    EXPECT_EQ(r[s + 1]->p2, (Vec2{want[s], 0}));
    EXPECT_TRUE(r[s + 1]->locked);
    EXPECT_FALSE(r[s + 1]->forced);
    EXPECT_FALSE(r[s + 1]->cut);
  }
  EXPECT_EQ(calls, 0);  // a fully locked side is never projected
  // Same key, other count: the stored list. Reversed key: the same records reversed.
  EXPECT_EQ(_resample_side_items(side, 9, project, cache, side_key_of(side)), r);
  const ItemLoop rev = _resample_side_items(ItemLoop(side.rbegin(), side.rend()), 5, project,
                                            cache, {side.back().get(), side.front().get()});
  EXPECT_EQ(rev, ItemLoop(r.rbegin(), r.rend()));
  // Neither the lookup with count 9 nor the reversed one added an entry.
  EXPECT_EQ(cache.size(), 1u);
  // A target on a vertex lies at the end of the segment before it.
  const ItemLoop kinked = side_of({{0, 0, 0}, {5, 0, 0}, {5, 5, 0}});
  SideCache c2;
  // The length is 5 + 5 = 10, so the only inner node is due at 5, exactly on the bend.
  const ItemLoop k3 = _resample_side_items(kinked, 3, project, c2, side_key_of(kinked));
  EXPECT_EQ(k3[1]->p3, (Vec3{5, 0, 0}));
  // Two or fewer nodes: the ends alone, stored.
  SideCache c3;
  EXPECT_EQ(_resample_side_items(kinked, 2, project, c3, side_key_of(kinked)),
            (ItemLoop{kinked.front(), kinked.back()}));
  EXPECT_EQ(c3.size(), 1u);
  // Coincident points: every inner node at the second-to-last point.
  const ItemLoop dot = side_of({{1, 1, 0}, {1, 1, 0}, {1, 1, 0}});
  SideCache c4;
  // The total length is zero here. A division by it would give NaN coordinates, which fail this
  // equality.
  for (const auto& it : _resample_side_items(dot, 6, project, c4, side_key_of(dot)))
    EXPECT_EQ(it->p3, (Vec3{1, 1, 0}));
}

TEST_F(SpacingMode, UnlockedSidesAreProjectedAndErrorsAreClear) {
  ItemLoop side = side_of({{0, 0, 0}, {4, 0, 0}, {10, 0, 0}});
  // One unlocked item is enough to make the whole side count as unlocked: all inner nodes are then
  // projected and come out unlocked.
  side[1]->locked = false;
  SideCache cache;
  int calls = 0;
  auto lift = [&](const Vec3& p) {
    ++calls;
    return Vec3{p[0], p[1], 1.0};
  };
  const ItemLoop r = _resample_side_items(side, 5, lift, cache, side_key_of(side));
  // One call for each inner node, 5 - 2 = 3; the two ends are taken over as they are.
  EXPECT_EQ(calls, 3);
  for (int s = 1; s < 4; ++s) {
    EXPECT_EQ(r[s]->p3[2], 1.0);
    EXPECT_EQ(r[s]->p2[1], 0.0);  // the layout point comes from the segment, not the projection
    EXPECT_FALSE(r[s]->locked);
  }
  SideCache c2;
  EXPECT_THROW(_resample_side_items({}, 3, lift, c2, {nullptr, nullptr}), DegenerateInputError);
  const ItemLoop one = side_of({{1, 2, 3}});
  // Two nodes need no segment, so a single item serves as both ends.
  EXPECT_EQ(_resample_side_items(one, 2, lift, c2, side_key_of(one)),
            (ItemLoop{one[0], one[0]}));
  // A new cache is needed because the two-node result above may be stored under the same key, and
  // a hit would return it instead of throwing.
  SideCache c3;
  EXPECT_THROW(_resample_side_items(one, 3, lift, c3, side_key_of(one)), DegenerateInputError);
  // A failed call must leave no entry, or a later lookup of this side would find it.
  EXPECT_TRUE(c3.empty());
}

TEST_F(SpacingMode, WeightedSpacingCrowdsNodesAtTheBendOnlyWhenTheSideIsDenseEnough) {
  // A side along x that turns up sharply near its end, 21 points.
  std::vector<Vec3> pts;
  for (int k = 0; k <= 15; ++k) pts.push_back({k * 1.0, 0, 0});
  for (int k = 1; k <= 5; ++k) pts.push_back({15.0 + 0.2 * k, 1.0 * k, 0});
  const ItemLoop side = side_of(pts);
  // Returns the distance of each node from the bend at (15, 0, 0), not its x coordinate. The cache
  // is local because the key does not include the mode: a shared one would hand the first mode's
  // nodes to the next.
  auto node_x = [&](const std::string& mode, long long count) {
    NODE_SPACING_MODE = mode;
    SideCache cache;
    std::vector<double> xs;
    for (const auto& it : _resample_side_items(side, count, flat_project, cache, side_key_of(side)))
      xs.push_back(_dist(it->p3, Vec3{15, 0, 0}));
    return xs;
  };
  // For 9 nodes the limit is max(8, 4) = 8, and the side's 21 points exceed it, so the weighted
  // modes take effect.
  const auto arc = node_x("arc", 9);
  const auto tol = node_x("tolerance", 9);
  const auto curv = node_x("curvature", 9);
  EXPECT_NE(tol, arc);
  EXPECT_NE(curv, arc);
  // More nodes land near the bend with weighting.
  auto near_bend = [](const std::vector<double>& ds) {
    return std::count_if(ds.begin(), ds.end(), [](double d) { return d < 2.0; });
  };
  EXPECT_GT(near_bend(curv), near_bend(arc));
  EXPECT_GT(near_bend(tol), near_bend(arc));
  // Exactly max(8, count // 2) points stays uniform: 21 points with count 42 -> 21.
  EXPECT_EQ(node_x("curvature", 42), node_x("arc", 42));
  // With count 40 the limit falls to 20, one below the 21 points, and weighting sets in.
  EXPECT_NE(node_x("curvature", 40), node_x("arc", 40));
  // Collinear points: every weight equal, the uniform positions.
  std::vector<Vec3> line;
  for (int k = 0; k <= 12; ++k) line.push_back({k * 0.5, 0, 0});
  const ItemLoop straight = side_of(line);
  // The 13 points exceed the limit of 8 for 5 nodes, so the weighted path does run. The length of
  // 6 in four steps gives the expected 1.5.
  for (const char* mode : {"tolerance", "curvature"}) {
    NODE_SPACING_MODE = mode;
    SideCache cache;
    const ItemLoop r = _resample_side_items(straight, 5, flat_project, cache, side_key_of(straight));
    for (int s = 1; s < 4; ++s) EXPECT_NEAR(r[s]->p3[0], 1.5 * s, 1e-9) << mode;
  }
}

TEST(MidpointLayout, CountsOfQuadsAndVertices) {
  // Each corner gets a patch of k x k quads, so n corners give n·k² quads and n·k·(k + 1) + 1
  // vertices, the last one being the shared centre. For n = 5 and k = 3 that is 45 quads and 5·3·4
  // + 1 = 61 vertices.
  const struct {
    int corners;
    long long k;
    std::size_t quads, verts;
  } cases[] = {{3, 2, 12, 19}, {5, 3, 45, 61}, {4, 1, 4, 9}, {6, 4, 96, 121}};
  for (const auto& c : cases) {
    Polygon p = regular(c.corners);
    QuadMesh mesh;
    SideCache cache;
    build_midpoint_layout(mesh, p.loop, p.corner_idxs, c.k, flat_project, flat_to3d, cache,
                          "sub0", flat_to2d);
    EXPECT_EQ(mesh.quads.size(), c.quads) << c.corners << " " << c.k;
    EXPECT_EQ(mesh.verts.size(), c.verts) << c.corners << " " << c.k;
    // One entry for each side of the polygon.
    EXPECT_EQ(cache.size(), static_cast<std::size_t>(c.corners));
    // Every quad turns the way the loop does (counter-clockwise) and is not folded.
    for (const Quad& q : mesh.quads) {
      std::vector<Vec2> poly;
      for (int v : q) poly.push_back({mesh.verts[v][0], mesh.verts[v][1]});
      EXPECT_GT(polygon_signed_area2(poly), 1e-6);
    }
  }
}

TEST(MidpointLayout, EventsAreThinned) {
  // Rows run from 1 to k - 1 and are reported for the first, each multiple of 4 and the last: k =
  // 6 gives 1, 4, 5. Sides are reported for the first and each multiple of 8, without the last: 17
  // sides give 1, 8, 16.
  const struct {
    int corners;
    long long k;
    std::vector<long long> rows;
    std::vector<long long> sides;
  } cases[] = {{3, 2, {1}, {1}},
               {3, 6, {1, 4, 5}, {1}},
               {3, 9, {1, 4, 8}, {1}},
               {3, 1, {}, {1}},
               {17, 2, {1}, {1, 8, 16}}};
  for (const auto& c : cases) {
    Polygon p = regular(c.corners);
    QuadMesh mesh;
    SideCache cache;
    std::vector<Event> ev;
    build_midpoint_layout(mesh, p.loop, p.corner_idxs, c.k, flat_project, flat_to3d, cache,
                          "sub3", flat_to2d, recorder(ev));
    ASSERT_FALSE(ev.empty());
    EXPECT_EQ(ev.front().stage, "subregion_start");
    EXPECT_EQ(keys(ev.front().data),
              (std::vector<std::string>{"region_tag", "patches", "k", "boundary_points"}));
    EXPECT_EQ(value(ev.front().data, "boundary_points"), static_cast<long long>(p.loop.size()));
    EXPECT_EQ(ev.back().stage, "subregion_complete");
    EXPECT_EQ(value(ev.back().data, "quads"), static_cast<long long>(mesh.quads.size()));
    EXPECT_EQ(value(ev.back().data, "vertices"), static_cast<long long>(mesh.verts.size()));
    std::vector<long long> sides, rows_of_patch1;
    int patch_starts = 0;
    for (const auto& e : ev) {
      // Each event must carry the region tag as its first field, whatever its stage.
      EXPECT_EQ(std::get<std::string>(e.data.front().second), "sub3");
      if (e.stage == "side_resample") sides.push_back(value(e.data, "side"));
      if (e.stage == "patch_start") ++patch_starts;
      if (e.stage == "patch_row" && value(e.data, "patch") == 1) {
        rows_of_patch1.push_back(value(e.data, "row"));
        EXPECT_EQ(value(e.data, "rows"), c.k - 1);
        EXPECT_EQ(keys(e.data), (std::vector<std::string>{"region_tag", "patch", "patches", "row",
                                                          "rows", "k"}));
      }
    }
    EXPECT_EQ(sides, c.sides);
    EXPECT_EQ(rows_of_patch1, c.rows);
    // Patch starts are not thinned: 17 corners give 17 of them.
    EXPECT_EQ(patch_starts, c.corners);
  }
}

TEST(MidpointLayout, RejectsTooFewCornersAndSharesSidesBetweenSubRegions) {
  Polygon p = regular(4);
  QuadMesh mesh;
  SideCache cache;
  std::vector<Event> ev;
  try {
    build_midpoint_layout(mesh, p.loop, {p.corner_idxs[0], p.corner_idxs[2]}, 2, flat_project,
                          flat_to3d, cache, "sub0", flat_to2d, recorder(ev));
    ADD_FAILURE();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "sub-region has fewer than 3 corners");
  }
  EXPECT_THROW(build_midpoint_layout(mesh, p.loop, p.corner_idxs, 0, flat_project, flat_to3d,
                                     cache, "sub0", flat_to2d, recorder(ev)),
               std::invalid_argument);
  // The arguments must be checked before the first event, vertex or cache entry, so a rejected
  // call leaves no trace. The two triangles below reuse this mesh and cache and count on both
  // being empty.
  EXPECT_TRUE(ev.empty());
  EXPECT_TRUE(mesh.verts.empty());
  EXPECT_TRUE(cache.empty());

  // A cache filled by a layout of smaller k holds sides too short for this one: an index error,
  // not a read past the end.
  {
    QuadMesh m;
    SideCache shared;
    // With k = 1 a side is stored with 2·1 + 1 = 3 nodes, while k = 3 needs 7. The lookup ignores
    // the count and returns the short list.
    build_midpoint_layout(m, p.loop, p.corner_idxs, 1, flat_project, flat_to3d, shared, "a");
    EXPECT_THROW(build_midpoint_layout(m, p.loop, p.corner_idxs, 3, flat_project, flat_to3d,
                                       shared, "b"),
                 IndexError);
  }

  // Two triangles sharing the diagonal of a square, walked in opposite directions.
  ItemLoop sq = flat_loop(sampled_polygon(zrv_test::square_corners(4), 1.0));  // 16 items
  const Cut diag = _make_cut_items(sq[0], sq[8], 1.0, flat_project, flat_to3d, flat_to2d);
  auto [a, b] = _split_loop(sq, 0, 8, diag);
  // Each half walks two square sides of 4 steps before the diagonal, which puts its corners at 0,
  // 4 and 8. Both calls need the same mesh and cache for the diagonal's nodes to be shared.
  build_midpoint_layout(mesh, a, {0, 4, 8}, 3, flat_project, flat_to3d, cache, "sub0", flat_to2d);
  const std::size_t after_first = mesh.verts.size();
  build_midpoint_layout(mesh, b, {0, 4, 8}, 3, flat_project, flat_to3d, cache, "sub1", flat_to2d);
  // Two triangles of 3 patches with 3 x 3 quads each: 2·3·9 = 54.
  EXPECT_EQ(mesh.quads.size(), 54u);
  // The second triangle adds no vertex on the shared diagonal: 2 x 3 x 4 + 1 - 7 = 18 new.
  EXPECT_EQ(after_first, 3u * 3 * 4 + 1);
  // The diagonal carries 2·3 + 1 = 7 of a triangle's 37 vertices, and those are already in the
  // mesh, so 30 are new.
  EXPECT_EQ(mesh.verts.size() - after_first, 3u * 3 * 4 + 1 - 7);
}

TEST(MidpointLayout, CentreFallsBackToTheCornerMean) {
  // Without to2d, and with a to2d that sends the centroid outside the boundary, the centre is
  // the mean of the corners' layout points.
  Polygon p = regular(3);
  for (const To2dFn& to2d : {To2dFn{}, To2dFn{[](const Vec3&) { return Vec2{100, 100}; }}}) {
    QuadMesh mesh;
    SideCache cache;
    std::vector<Vec3> centres;
    build_midpoint_layout(mesh, p.loop, p.corner_idxs, 2, flat_project, flat_to3d, cache, "t",
                          to2d);
    // The centre is the last seam item added: vertex with both patch seams, find by position.
    double cx = 0, cy = 0;
    for (long long i : p.corner_idxs) cx += p.loop[i]->p2[0] / 3, cy += p.loop[i]->p2[1] / 3;
    // Exactly one match is required: zero would mean another centre was used, two that the patches
    // did not share it.
    int found = 0;
    for (const auto& v : mesh.verts)
      if (std::abs(v[0] - cx) < 1e-12 && std::abs(v[1] - cy) < 1e-12) ++found;
    EXPECT_EQ(found, 1);
  }
  // lift_project false: interior points are to3d alone; project is still used for the centroid.
  QuadMesh mesh;
  SideCache cache;
  auto up = [](const Vec3& q) { return Vec3{q[0], q[1], 7.0}; };
  build_midpoint_layout(mesh, p.loop, p.corner_idxs, 3, up, flat_to3d, cache, "t", flat_to2d, {},
                        false);
  // Any vertex stored from the result of `up` would have z = 7, so zero throughout shows that none
  // was.
  for (std::size_t v = 0; v < mesh.verts.size(); ++v) EXPECT_EQ(mesh.verts[v][2], 0.0);
}
