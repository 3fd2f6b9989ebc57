/*
 * Checks three operations on closed outlines: drawing a faired chord between two surface points,
 * splitting an outline into two sides along such a chord, and inserting a waist's far end as a new
 * outline node. The inputs are small circles, squares and lines, so expected points, indices and
 * counts can be worked out by hand. Projection and lifting go in as callbacks, and several tests
 * pass ones that count their calls, move chosen points or throw. That exposes the order of the
 * sweeps, the choice between the two chord candidates and the way errors travel. Optional 2-D
 * outlines and tags are checked to stay index for index with the 3-D points.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <vector>

#include "tests/support/loop_outlines.hpp"
#include "zr_vantro_engine/neck_split.hpp"
#include "zr_vantro_engine/polygon2d.hpp"
#include "zr_vantro_engine/py_compat.hpp"

using namespace zr_vantro_engine;
using zrv_test::flat_project;
using zrv_test::flat_to2d;
using zrv_test::flat_to3d;

namespace {

// As a projection this leaves every point where it is, so a straight, evenly divided chord should
// come back unbent however many sweeps run.
Vec3 identity(const Vec3& p) { return p; }

// n points on a circle of radius 5 in the plane z = 0, counter-clockwise.
std::vector<Vec3> circle(std::size_t n) {
  std::vector<Vec3> out;
  const double pi = std::acos(-1.0);
  for (std::size_t k = 0; k < n; ++k) {
    const double t = 2 * pi * static_cast<double>(k) / static_cast<double>(n);
    out.push_back({5 * std::cos(t), 5 * std::sin(t), 0.0});
  }
  return out;
}

// Gives the 2-D outline index for index with `pts`, which the split relies on when it uses one
// index for both outlines.
std::vector<Vec2> domain_of(const std::vector<Vec3>& pts) {
  std::vector<Vec2> out;
  for (const Vec3& p : pts) out.push_back(flat_to2d(p));
  return out;
}

// The size check has to come first because the loop indexes `want` by the length of `got`. A
// failed ASSERT leaves only this helper, so the calling test goes on with its next statement.
void expect_points_eq(const std::vector<Vec3>& got, const std::vector<Vec3>& want, double tol) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[i][c], want[i][c], tol) << "point " << i;
  }
}

}  // namespace

// ---- surface chord fairing --------------------------------------------------------------------

TEST(FairSurfaceChord, IdentityProjectionGivesTheStraightChord) {
  const Vec3 a{1, 2, 3}, b{7, -4, 9};
  for (const double divisions : {2.0, 8.0, 24.0, 28.0}) {
    // Both domain ends and the lift are left out, so the model chord is the only candidate. The 60
    // sweeps must not shift it, since each point already lies midway between its neighbours.
    const auto chord = fair_surface_chord(a, b, std::nullopt, std::nullopt, {}, identity, divisions, 60);
    std::vector<Vec3> want;
    const long long m = static_cast<long long>(divisions);
    // The two ends are not part of the returned chord: m divisions give the m - 1 points between
    // them, so 2 gives just the midpoint and 24 gives 23 points.
    for (long long s = 1; s < m; ++s) {
      const double t = static_cast<double>(s) / static_cast<double>(m);
      want.push_back({a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t});
    }
    expect_points_eq(chord, want, 1e-12);
  }
}

TEST(FairSurfaceChord, DivisionsAndSweepsAreTruncatedAndBounded) {
  struct Case {
    double divisions, relax;
    std::size_t points;
    int project_calls;  // per candidate: (m - 1) (R + 1)
  };
  // Fractions are cut off: 24.9 divisions and 2.9 sweeps act as 24 and 2, giving 23 points and 23
  // x 3 = 69 calls. Divisions of 0 or -5 act as 2, which leaves one point, and a sweep count of -3
  // acts as 0.
  const Case cases[] = {{24.9, 2.9, 23, 23 * 3}, {0, 0, 1, 1}, {-5, -3, 1, 1}, {2, 60, 1, 61},
                        {28, 35, 27, 27 * 36}};
  for (const Case& c : cases) {
    int calls = 0;
    // Without domain inputs there is no second candidate, so the counter holds the calls of one
    // candidate: one projection of each starting point and one more per point in each sweep.
    const auto chord = fair_surface_chord({0, 0, 0}, {4, 0, 0}, std::nullopt, std::nullopt, {},
                                          [&](const Vec3& p) { ++calls; return p; }, c.divisions,
                                          c.relax);
    EXPECT_EQ(chord.size(), c.points) << c.divisions;
    EXPECT_EQ(calls, c.project_calls) << c.divisions;
  }
}

TEST(FairSurfaceChord, SweepsRunGaussSeidelFromTheFirstEnd) {
  // The first two projections lift the straight chord; the sweep then sees the moved first
  // point when it treats the second.
  int calls = 0;
  // The call number stands for the step: with 3 divisions there are two inner points, so calls 1
  // and 2 place them and calls 3 and 4 belong to the single sweep, which is left unprojected.
  const auto project = [&](const Vec3& p) {
    ++calls;
    if (calls == 1) return Vec3{1, 1, 0};
    if (calls == 2) return Vec3{2, 1, 0};
    return p;
  };
  const auto chord = fair_surface_chord({0, 0, 0}, {3, 0, 0}, std::nullopt, std::nullopt, {},
                                        project, 3, 1);
  // The values fit a blend of half the point and half the mean of its neighbours. The first point
  // gets y = (1 + (0 + 1) / 2) / 2 = 0.75. The second then gets (1 + (0.75 + 0) / 2) / 2 = 0.6875;
  // had it read the first point's old y of 1, it would be 0.75 as well.
  expect_points_eq(chord, {{1, 0.75, 0}, {2, 0.6875, 0}}, 1e-15);
}

TEST(FairSurfaceChord, DomainCandidateWinsOnlyWhenStrictlyShorter) {
  const Vec3 a{0, 0, 0}, b{2, 0, 0};
  const Vec2 a2{0, 0}, b2{2, 0};
  int lifts = 0;
  // The lift puts the single domain point at (0.5, 0, 0): on the segment, as long as the chord.
  const To3dFn to3d = [&](const Vec2&) { ++lifts; return Vec3{0.5, 0, 0}; };
  auto chord = fair_surface_chord(a, b, a2, b2, to3d, identity, 2, 0);
  // Both paths from x = 0 to x = 2 are 2 long, one through x = 1 and one through 0.5, so this pins
  // down which candidate a tie keeps.
  expect_points_eq(chord, {{1, 0, 0}}, 0.0);  // equal lengths: the model chord
  EXPECT_EQ(lifts, 1);
  // A surface that bulges at the chord's midpoint makes the model candidate longer.
  const SurfaceProjectFn bulge = [](const Vec3& p) {
    // Only x = 1.0 exactly is lifted, so the model path grows to 2 x sqrt(2), about 2.83, while
    // the domain point at 0.5 passes unmoved and its path stays 2 long.
    return p[0] == 1.0 ? Vec3{1, 1, 0} : p;
  };
  chord = fair_surface_chord(a, b, a2, b2, to3d, bulge, 2, 0);
  expect_points_eq(chord, {{0.5, 0, 0}}, 0.0);
  // Without one of the domain inputs there is no domain candidate and no lift.
  lifts = 0;
  chord = fair_surface_chord(a, b, std::nullopt, b2, to3d, bulge, 2, 0);
  expect_points_eq(chord, {{1, 1, 0}}, 0.0);
  chord = fair_surface_chord(a, b, a2, b2, {}, bulge, 2, 0);
  expect_points_eq(chord, {{1, 1, 0}}, 0.0);
  EXPECT_EQ(lifts, 0);
  // A domain candidate whose length is not a number never wins.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Comparisons with NaN are false, so a "strictly shorter" test keeps the model chord even though
  // the bulge has made it the long one.
  chord = fair_surface_chord(a, b, a2, b2, [nan](const Vec2&) { return Vec3{nan, 0, 0}; }, bulge, 2, 0);
  expect_points_eq(chord, {{1, 1, 0}}, 0.0);
}

TEST(FairSurfaceChord, FailuresPassThroughAndIdenticalEndsAreAccepted) {
  // The projection here is an empty std::function, and calling one throws std::bad_function_call.
  // The error must reach the caller instead of being turned into an unprojected chord.
  EXPECT_THROW(fair_surface_chord({0, 0, 0}, {1, 0, 0}, std::nullopt, std::nullopt, {}, {}, 4, 1),
               std::bad_function_call);
  EXPECT_THROW(fair_surface_chord({0, 0, 0}, {1, 0, 0}, Vec2{0, 0}, Vec2{1, 0},
                                  [](const Vec2&) -> Vec3 { throw std::runtime_error("lift"); },
                                  identity, 4, 1),
               std::runtime_error);
  // Ends that coincide give a chord of zero length, yet the point count still follows the
  // divisions: 5 give 4 points.
  EXPECT_EQ(fair_surface_chord({1, 1, 1}, {1, 1, 1}, std::nullopt, std::nullopt, {}, identity, 5, 3).size(), 4u);
}

// ---- region split at a neck -------------------------------------------------------------------

TEST(SplitRegionAtNeck, ChordSizeFollowsTheOutlineSize) {
  struct Case {
    std::size_t n, k;
  };
  // The counts fit n / 20 in whole numbers, held between 8 and 48 divisions, less one for the
  // inner points: 179 gives 8 and so 7 points, 180 gives 9 and so 8, and from 960 on the count
  // stays at 47.
  const Case cases[] = {{4, 7}, {100, 7}, {179, 7}, {180, 8}, {200, 9}, {959, 46}, {960, 47}, {3000, 47}};
  for (const Case& c : cases) {
    const auto pts = circle(c.n);
    const auto [a, b] = split_region_at_neck(pts, std::nullopt, {}, {}, flat_project, 0,
                                             static_cast<long long>(c.n / 2));
    // Both cut nodes belong to both sides, so the two walks together hold n + 2 points. For n =
    // 179 the cut is at 89, and the walks are 90 and 91 long.
    const std::size_t walk_a = c.n / 2 + 1, walk_b = c.n - c.n / 2 + 1;
    EXPECT_EQ(a.points3.size(), walk_a + c.k) << c.n;
    EXPECT_EQ(b.points3.size(), walk_b + c.k) << c.n;
    EXPECT_EQ(a.points3.size() + b.points3.size(), c.n + 2 + 2 * c.k);
    EXPECT_FALSE(a.points2);
    EXPECT_FALSE(a.tags);
  }
}

TEST(SplitRegionAtNeck, SidesWalkTheOutlineAndShareTheChord) {
  // n = 100, ia = 10, ib = 60: 51 outline points and 7 chord points on each side.
  const auto pts = circle(100);
  const auto pts2 = domain_of(pts);
  const auto [a, b] = split_region_at_neck(pts, pts2, flat_to3d, flat_to2d, flat_project, 10, 60);
  ASSERT_EQ(a.points3.size(), 58u);
  ASSERT_EQ(b.points3.size(), 58u);
  for (std::size_t s = 0; s <= 50; ++s) {
    EXPECT_EQ(a.points3[s], pts[10 + s]);
    EXPECT_EQ(b.points3[s], pts[(60 + s) % 100]);
  }
  // The chord runs straight across the flat disc from node 10 to node 60, in b's order.
  const std::vector<Vec3> chord(b.points3.begin() + 51, b.points3.end());
  for (std::size_t s = 0; s < 7; ++s) {
    const double t = static_cast<double>(s + 1) / 8.0;
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(chord[s][c], pts[10][c] + (pts[60][c] - pts[10][c]) * t, 1e-9);
    // The comparison is exact on purpose: the two sides must hold the very same chord points, or
    // their common border would no longer match.
    EXPECT_EQ(a.points3[51 + s], chord[6 - s]);  // side a holds it reversed
  }
  // The 2-D outlines follow index for index, and both sides keep the counter-clockwise sense.
  ASSERT_TRUE(a.points2 && b.points2);
  for (std::size_t i = 0; i < 58; ++i) {
    EXPECT_EQ((*a.points2)[i], flat_to2d(a.points3[i]));
    EXPECT_EQ((*b.points2)[i], flat_to2d(b.points3[i]));
  }
  EXPECT_GT(polygon_signed_area2(*a.points2), 0.0);
  EXPECT_GT(polygon_signed_area2(*b.points2), 0.0);
  // The chord is walked once in each direction, so its share of the signed area cancels and the
  // sides must add up to the area of the whole outline.
  EXPECT_NEAR(polygon_signed_area2(*a.points2) + polygon_signed_area2(*b.points2),
              polygon_signed_area2(pts2), 1e-9);
}

TEST(SplitRegionAtNeck, IndexWalksAndTags) {
  struct Case {
    long long ia, ib;
    std::vector<std::size_t> walk_a, walk_b;
  };
  const Case cases[] = {
      {8, 2, {8, 9, 0, 1, 2}, {2, 3, 4, 5, 6, 7, 8}},           // wrap-around
      {-1, 4, {9, 0, 1, 2, 3, 4}, {4, 5, 6, 7, 8, 9}},          // -1 names the last point
      {3, 4, {3, 4}, {4, 5, 6, 7, 8, 9, 0, 1, 2, 3}},           // adjacent ends
      {13, 25, {3, 4, 5}, {5, 6, 7, 8, 9, 0, 1, 2, 3}},         // taken modulo n
  };
  const auto pts = circle(10);
  PointTags tags;
  // Each tag carries its own index in both fields, so a tag taken from a wrong node cannot pass
  // for the right one.
  for (long long i = 0; i < 10; ++i) tags.push_back(PointTag{i, 100 + i});
  for (const Case& c : cases) {
    const auto [a, b] = split_region_at_neck(pts, std::nullopt, {}, {}, flat_project, c.ia, c.ib, tags);
    // Ten nodes are few enough to get the smallest chord, 7 points, whichever nodes are cut.
    ASSERT_EQ(a.points3.size(), c.walk_a.size() + 7);
    ASSERT_EQ(b.points3.size(), c.walk_b.size() + 7);
    ASSERT_TRUE(a.tags && b.tags);
    for (std::size_t s = 0; s < c.walk_a.size(); ++s) {
      EXPECT_EQ(a.points3[s], pts[c.walk_a[s]]);
      EXPECT_EQ((*a.tags)[s], tags[c.walk_a[s]]);
    }
    for (std::size_t s = 0; s < c.walk_b.size(); ++s) {
      EXPECT_EQ(b.points3[s], pts[c.walk_b[s]]);
      EXPECT_EQ((*b.tags)[s], tags[c.walk_b[s]]);
    }
    // Chord points come from no outline node, so their tag entries are present but empty. That
    // keeps the tag list as long as the point list.
    for (std::size_t s = c.walk_a.size(); s < a.tags->size(); ++s) EXPECT_FALSE((*a.tags)[s]);
    for (std::size_t s = c.walk_b.size(); s < b.tags->size(); ++s) EXPECT_FALSE((*b.tags)[s]);
  }
  // Tags of another length are ignored: two-field sides.
  PointTags short_tags(tags.begin(), tags.end() - 1);
  EXPECT_FALSE(split_region_at_neck(pts, std::nullopt, {}, {}, flat_project, 0, 5, short_tags).first.tags);
  EXPECT_FALSE(split_region_at_neck(pts, std::nullopt, {}, {}, flat_project, 0, 5, PointTags{}).second.tags);
}

TEST(SplitRegionAtNeck, StraightDomainChordWithoutToTwoD) {
  const auto pts = circle(12);
  const auto pts2 = domain_of(pts);
  // The lift folds the model chord off the plane; without to2d the domain chord stays straight.
  const auto [a, b] = split_region_at_neck(pts, pts2, {}, {}, identity, 2, 8);
  ASSERT_TRUE(a.points2 && b.points2);
  // From node 8 round to node 2 the walk is 8, 9, 10, 11, 0, 1, 2, which is 7 nodes; b's chord
  // entries start right after them.
  const std::size_t walk_b = 7;
  for (std::size_t s = 0; s < 7; ++s) {
    const double t = static_cast<double>(s + 1) / 8.0;
    const Vec2 want{pts2[2][0] + (pts2[8][0] - pts2[2][0]) * t, pts2[2][1] + (pts2[8][1] - pts2[2][1]) * t};
    EXPECT_EQ((*b.points2)[walk_b + s], want);
    // Side a holds the same chord reversed, so it is read from the back: s = 0, the point nearest
    // node 2, is a's last entry.
    EXPECT_EQ((*a.points2)[a.points2->size() - 1 - s], want);
  }
}

TEST(SplitRegionAtNeck, Errors) {
  const auto three = circle(3);
  // Too short is told before the indices.
  try {
    // Three points with equal ends break both rules at once, so the message shows which check
    // comes first.
    split_region_at_neck(three, std::nullopt, {}, {}, flat_project, 0, 0);
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "region perimeter is too short to split");
  }
  // Four points are enough: the walk 0, 1, 2 and the 7 chord points make 10.
  EXPECT_EQ(split_region_at_neck(circle(4), std::nullopt, {}, {}, flat_project, 0, 2).first.points3.size(), 10u);
  const auto pts = circle(10);
  // Indices are compared after reduction modulo n: with 10 points, 5, 15 and -5 all name node 5.
  for (const long long ib : {5LL, 15LL, -5LL}) {
    try {
      split_region_at_neck(pts, std::nullopt, {}, {}, flat_project, 5, ib);
      FAIL();
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "waist endpoints are identical");
    }
  }
  // Five 2-D points for ten 3-D ones: indices 0 to 4 exist, so the cut node 5 lies just past the
  // end of the short outline.
  const std::vector<Vec2> short2(5, Vec2{0, 0});
  EXPECT_THROW(split_region_at_neck(pts, short2, {}, {}, flat_project, 0, 5), IndexError);
  EXPECT_THROW(split_region_at_neck(pts, std::nullopt, {}, {},
                                    [](const Vec3&) -> Vec3 { throw std::domain_error("off"); }, 0, 5),
               std::domain_error);
}

// ---- waist endpoint insertion -----------------------------------------------------------------

namespace {

// Describes a waist that runs from node `ia` to a point inside the segment from node `segment` to
// the next one. The fraction stays 0.5 wherever `q3` lies, so the cases that differ only in the
// point show that nearness to a node is judged by the point.
NeckPreflight partway(long long ia, long long segment, std::optional<Vec3> q3, std::optional<Vec2> q2) {
  NeckPreflight pf;
  pf.shape = NeckPreflight::Shape::fired;
  pf.fired = true;
  pf.ia = ia;
  pf.ib = segment;
  pf.ib_exact = false;
  pf.ib_segment = segment;
  pf.ib_segment_t = 0.5;
  pf.ib_point3 = q3;
  pf.ib_point2 = q2;
  pf.width = 1.25;
  return pf;
}

}  // namespace

TEST(InsertWaistEndpoint, UnchangedCases) {
  const std::vector<Vec3> sq{{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}};
  const std::vector<Vec2> sq2{{0, 0}, {4, 0}, {4, 4}, {0, 4}};
  // This record would be inserted but for its exact flag, so the flag alone must stop it.
  NeckPreflight exact = partway(0, 1, Vec3{4, 2, 0}, Vec2{4, 2});
  exact.ib_exact = true;
  struct Case {
    const char* what;
    NeckPreflight pf;
    bool with2;
  };
  // Segment 1 runs from (4, 0) to (4, 4), and valid segments are 0 to 3. Points 0.5e-9 from either
  // of its nodes count as that node, since inserting them would leave an edge of almost no length.
  const Case cases[] = {
      {"exact", exact, true},
      {"no point", partway(0, 1, std::nullopt, Vec2{4, 2}), true},
      {"segment -1", partway(0, -1, Vec3{4, 2, 0}, Vec2{4, 2}), true},
      {"segment n", partway(0, 4, Vec3{4, 2, 0}, Vec2{4, 2}), true},
      {"no domain point", partway(0, 1, Vec3{4, 2, 0}, std::nullopt), true},
      {"near the first node", partway(0, 1, Vec3{4, 0.5e-9, 0}, Vec2{4, 0}), true},
      {"near the second node", partway(0, 1, Vec3{4, 4 - 0.5e-9, 0}, Vec2{4, 4}), false},
  };
  for (const Case& c : cases) {
    const auto r = insert_waist_endpoint_v1798(sq, c.with2 ? std::optional(sq2) : std::nullopt, c.pf);
    EXPECT_FALSE(r.inserted) << c.what;
    EXPECT_EQ(r.pts3, sq) << c.what;
    EXPECT_EQ(r.preflight.ib, c.pf.ib) << c.what;
    EXPECT_EQ(r.preflight.ib_exact, c.pf.ib_exact) << c.what;
    EXPECT_FALSE(r.preflight.ib_inserted) << c.what;
  }
  // Without a 2-D outline the missing domain point does not matter.
  EXPECT_TRUE(insert_waist_endpoint_v1798(sq, std::nullopt, partway(0, 1, Vec3{4, 2, 0}, std::nullopt)).inserted);
  // 2e-9 away from a node is far enough.
  EXPECT_TRUE(insert_waist_endpoint_v1798(sq, std::nullopt, partway(0, 1, Vec3{4, 2e-9, 0}, std::nullopt)).inserted);
}

TEST(InsertWaistEndpoint, InsertionCases) {
  std::vector<Vec3> pts;
  std::vector<Vec2> pts2;
  PointTags tags;
  for (int i = 0; i < 6; ++i) {
    pts.push_back({static_cast<double>(i), 0, 0});
    pts2.push_back({static_cast<double>(i), 0});
    tags.push_back(PointTag{10 + i, 1});
  }
  struct Case {
    long long ia, segment;
    long long want_ia, want_ib;
  };
  const Case cases[] = {
      {4, 2, 5, 3},  // ia after the segment moves up
      {3, 2, 4, 3},  // ia = k + 1 moves up
      {2, 2, 2, 3},  // ia = k stays
      {0, 2, 0, 3},
      {3, 5, 3, 6},  // closing segment: appended, ia never moves
  };
  for (const Case& c : cases) {
    // The offset of 0.25 takes the point off the line of nodes, so it cannot be mistaken for one
    // of them or for a plain midpoint of the segment.
    const Vec3 q3{c.segment + 0.5, 0.25, 0};
    const Vec2 q2{c.segment + 0.5, 0.25};
    const NeckPreflight pf = partway(c.ia, c.segment, q3, q2);
    const auto r = insert_waist_endpoint_v1798(pts, pts2, pf, tags);
    ASSERT_TRUE(r.inserted);
    ASSERT_EQ(r.pts3.size(), 7u);
    // The new node goes right after the segment's first node. For the closing segment 5 that is
    // index 6, the end of the list, so no existing index shifts.
    const std::size_t at = static_cast<std::size_t>(c.segment + 1);
    EXPECT_EQ(r.pts3[at], q3);
    EXPECT_EQ((*r.pts2)[at], q2);
    ASSERT_TRUE(r.tags);
    // The inserted point takes the tag of the segment's first node, unlike the chord points of a
    // split, which get none.
    EXPECT_EQ((*r.tags)[at], tags[static_cast<std::size_t>(c.segment)]);
    // Nodes behind the insertion move up by one, and `ia` must follow to keep naming the same
    // point: with segment 2, an `ia` of 4 becomes 5 while 2 stays.
    EXPECT_EQ(r.preflight.ia, c.want_ia);
    EXPECT_EQ(r.preflight.ib, c.want_ib);
    EXPECT_TRUE(r.preflight.ib_exact);
    EXPECT_EQ(r.preflight.ib_inserted, true);
    // The far end's description and the measures stay as they were.
    EXPECT_EQ(r.preflight.ib_segment, c.segment);
    EXPECT_EQ(r.preflight.ib_segment_t, 0.5);
    EXPECT_EQ(r.preflight.ib_point3, q3);
    EXPECT_EQ(r.preflight.width, 1.25);
    EXPECT_EQ(pf.ib_exact, false);  // the given record is not changed
  }
  // Tags of another length are dropped, the rest is updated.
  const PointTags short_tags(tags.begin(), tags.end() - 1);
  const auto r = insert_waist_endpoint_v1798(pts, pts2, partway(0, 2, Vec3{2.5, 1, 0}, Vec2{2.5, 1}), short_tags);
  EXPECT_TRUE(r.inserted);
  EXPECT_FALSE(r.tags);
  EXPECT_EQ(r.pts3.size(), 7u);
}
