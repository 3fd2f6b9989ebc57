#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/loop_outlines.hpp"
#include "zr_vantro_engine/corner_waist.hpp"
#include "zr_vantro_engine/errors.hpp"
#include "zr_vantro_engine/neck_preflight.hpp"
#include "zr_vantro_engine/waist_measures.hpp"

using namespace zr_vantro_engine;
using zrv_test::flat_loop;
using zrv_test::loop_points2;
using zrv_test::flat_points;
using zrv_test::sampled_polygon;

namespace {

// The L of arms 10 and width 4 sampled every 0.1: node 200 is the reflex corner (4, 4), node 40
// is (4, 0) and node 360 is (0, 4).
ItemLoop l_loop() { return flat_loop(sampled_polygon(zrv_test::l_corners(), 0.1)); }

// Provenance of that L: each of its six edges has its own id, all on face 1; `bottom_face`
// names the face of the bottom edge (nodes 0 .. 99).
PointTags l_tags(long long bottom_face = 1) {
  PointTags tags;
  const int ends[] = {100, 140, 200, 260, 300, 400};
  long long edge = 0;
  for (int i = 0; i < 400; ++i) {
    while (i >= ends[edge]) ++edge;
    tags.push_back(PointTag{edge, edge == 0 ? bottom_face : 1});
  }
  return tags;
}

}  // namespace

TEST(ClosestPointOnSegment, ClampsAndDegenerates) {
  const Vec3 a{0, 0, 0}, b{2, 0, 0};
  const struct {
    Vec3 point;
    Vec3 q;
    double t;
  } cases[] = {{{1, 1, 0}, {1, 0, 0}, 0.5}, {{3, 1, 0}, {2, 0, 0}, 1.0}, {{-1, 1, 0}, {0, 0, 0}, 0.0}};
  for (const auto& c : cases) {
    const auto [q, t] = _closest_point_on_segment3_v1798(c.point, a, b);
    EXPECT_EQ(q, c.q);
    EXPECT_EQ(t, c.t);
  }
  const auto [q, t] = _closest_point_on_segment3_v1798({5, 5, 5}, {1, 1, 1}, {1, 1, 1 + 1e-13});
  EXPECT_EQ(q, (Vec3{1, 1, 1}));
  EXPECT_EQ(t, 0.0);
}

TEST(ChordInsidePoly, PartWayFarEnds) {
  // The L sampled every 2: vertex 6 is (10, 2), segment 11 runs (4, 6)-(4, 8) on the vertical
  // arm's inner side, segment 17 (0, 6)-(0, 4) on the outer side, segment 19 closes the loop.
  const std::vector<Vec2> l = sampled_polygon(zrv_test::l_corners(), 2.0);
  ASSERT_EQ(l.size(), 20u);
  EXPECT_FALSE(_chord_inside_poly2_v1798(l, 6, 11, Vec2{4, 7}));  // across the outside corner
  EXPECT_TRUE(_chord_inside_poly2_v1798(l, 6, 17, Vec2{0, 5}));
  EXPECT_TRUE(_chord_inside_poly2_v1798(l, 6, 19, Vec2{0, 1}));   // after the last vertex
  EXPECT_FALSE(_chord_inside_poly2_v1798(l, 12, 3, Vec2{7, 0}));  // ia past the segment
  EXPECT_TRUE(_chord_inside_poly2_v1798({}, 6, 11, Vec2{4, 7}));
  EXPECT_TRUE(_chord_inside_poly2_v1798(l, 6, 11, std::nullopt));
}

TEST(CornerWaist, LTakesTheNearestAdmissibleFarEnd) {
  const ItemLoop loop = l_loop();
  CornerWaistDiagnostics d;
  const auto pair = _find_corner_waist_v1798(loop, loop_points2(loop), {}, &d);
  ASSERT_TRUE(pair);
  EXPECT_EQ(pair->first, 200);
  // Width 4 to (4, 0) and to (0, 4): the tie goes to the lower segment. The far ends along the
  // corner's own arms are nearer but their boundary detour is no longer than the chord.
  EXPECT_EQ(pair->second, 40);
  ASSERT_TRUE(d.width);
  EXPECT_DOUBLE_EQ(*d.width, 4.0);
  EXPECT_EQ(d.selection_rule, "corner-break-nearest");
  EXPECT_EQ(d.break_point_count, 1);
  ASSERT_EQ(d.break_points.size(), 1u);
  EXPECT_EQ(d.break_points[0].index, 200);
  EXPECT_EQ(d.break_points[0].scissor, 270.0);
  EXPECT_EQ(d.break_points[0].concentration, 1.0);
  EXPECT_EQ(d.scissor_limit, 181.0);
  EXPECT_TRUE(d.automatic_confidence);
  EXPECT_TRUE(*d.ib_exact);
  EXPECT_FALSE(*d.via_existing_edge);
  EXPECT_EQ(*d.fired_i, 200);
  EXPECT_EQ(*d.fired_j, 40);
  ASSERT_EQ(d.top.size(), 1u);
  EXPECT_EQ(d.top[0], (CornerWaistTopEntry{200, 40, 4.0, 270.0}));
  EXPECT_FALSE(d.arc_small);  // only written when nothing is chosen
}

TEST(CornerWaist, ArcGuardKeepsFarSegmentsAway) {
  // A guard of 0.4412 of the perimeter (17.648 cm) leaves only segments whose both ends are at
  // least that far along the boundary: the nearest is (2.3, 0), whose next node at 2.4 would be
  // too close.
  const ItemLoop loop = l_loop();
  CornerWaistOptions o;
  o.min_arc_frac = 0.4412;
  CornerWaistDiagnostics d;
  const auto pair = _find_corner_waist_v1798(loop, loop_points2(loop), o, &d);
  ASSERT_TRUE(pair);
  EXPECT_EQ(pair->second, 23);
  EXPECT_NEAR(*d.width, std::hypot(1.7, 4.0), 1e-12);
}

TEST(CornerWaist, FailingContainmentRejectsTheBreakPoint) {
  // Against a collinear outline every containment trial fails: after at most 64 trials the break
  // point has no far end and counts as rejected.
  const ItemLoop loop = l_loop();
  std::vector<Vec2> line;
  for (std::size_t i = 0; i < loop.size(); ++i) line.push_back({static_cast<double>(i), 0.0});
  CornerWaistDiagnostics d;
  EXPECT_FALSE(_find_corner_waist_v1798(loop, line, {}, &d));
  EXPECT_EQ(d.break_point_rejected, 1);
  EXPECT_EQ(d.valid_coarse_candidate_count, 0);
  EXPECT_FALSE(d.automatic_confidence);
  EXPECT_EQ(*d.score, 9.9);
  EXPECT_EQ(*d.disparity, 1.0);
  // Without a polygon there is no containment test and point2 is none.
  CornerWaistDiagnostics free;
  ASSERT_TRUE(_find_corner_waist_v1798(loop, {}, {}, &free));
  EXPECT_FALSE(free.ib_point2);
}

TEST(CornerWaist, SuppressionAtEarlierCuts) {
  const ItemLoop loop = l_loop();
  const double window = scissor_profile_v1798(loop).window;
  const struct {
    Vec3 key;
    bool chord;
    bool suppressed;
  } cases[] = {
      {{4, 4, 0}, false, true},                   // the break point itself
      {{4, 4, window * (1 - 1e-12)}, true, true}, // nearer than one window
      {{4, 4, window}, false, false},             // exactly one window away
  };
  for (const auto& c : cases) {
    CornerWaistOptions o;
    (c.chord ? o.chord_points : o.consumed_points) = {c.key, c.key};
    CornerWaistDiagnostics d;
    d.score = 1.25;  // a value of the caller's: kept when nothing is chosen
    const auto pair = _find_corner_waist_v1798(loop, loop_points2(loop), o, &d);
    EXPECT_EQ(pair.has_value(), !c.suppressed) << c.key[2];
    EXPECT_EQ(d.break_point_suppressed_at_cuts, c.suppressed ? 1 : 0);
    EXPECT_EQ(d.break_point_count, c.suppressed ? 0 : 1);
    EXPECT_EQ(c.chord ? d.chord_point_count : d.consumed_point_count, 1);
    if (c.suppressed) {
      EXPECT_EQ(*d.score, 1.25);
      EXPECT_EQ(*d.width, 0.0);
      EXPECT_TRUE(d.top.empty());
      EXPECT_FALSE(d.i);
    }
  }
}

TEST(CornerWaist, ProvenanceScreensFarSegments) {
  const ItemLoop loop = l_loop();
  // Same face everywhere: the corner's own edges (the two arms) are skipped, the bottom wins.
  CornerWaistOptions same;
  same.point_tags = l_tags();
  CornerWaistDiagnostics d1;
  const auto p1 = _find_corner_waist_v1798(loop, loop_points2(loop), same, &d1);
  ASSERT_TRUE(p1);
  EXPECT_EQ(p1->second, 40);
  EXPECT_TRUE(d1.provenance_tagged);
  EXPECT_GT(d1.own_edge_target_skips, 0);
  EXPECT_EQ(d1.foreign_face_target_skips, 0);
  // The bottom edge on another face: its segments are foreign, the left edge's (0, 4) wins.
  CornerWaistOptions foreign;
  foreign.point_tags = l_tags(2);
  CornerWaistDiagnostics d2;
  const auto p2 = _find_corner_waist_v1798(loop, loop_points2(loop), foreign, &d2);
  ASSERT_TRUE(p2);
  EXPECT_EQ(p2->second, 360);
  EXPECT_GT(d2.foreign_face_target_skips, 0);
  // Tags of another length turn provenance off.
  CornerWaistOptions short_tags;
  short_tags.point_tags = PointTags(399, PointTag{9, 9});
  CornerWaistDiagnostics d3;
  EXPECT_EQ(_find_corner_waist_v1798(loop, loop_points2(loop), short_tags, &d3)->second, 40);
  EXPECT_FALSE(d3.provenance_tagged);
  EXPECT_EQ(d3.own_edge_target_skips, 0);
}

TEST(CornerWaist, ExistingInteriorEdgeIsFollowed) {
  const ItemLoop loop = l_loop();
  CornerWaistOptions o;
  // An interior edge from the corner to (0, 4), and a malformed one that is not counted.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  o.interior_edge_pairs = {{{0, 4, 0}, {4, 4, 0}}, {{nan, 0, 0}, {4, 4, 0}}};
  o.interior_edge_tol = 1e-6;
  CornerWaistDiagnostics d;
  const auto pair = _find_corner_waist_v1798(loop, loop_points2(loop), o, &d);
  ASSERT_TRUE(pair);
  EXPECT_EQ(pair->second, 360);
  EXPECT_TRUE(*d.via_existing_edge);
  EXPECT_EQ(d.existing_edge_direct_count, 1);
  EXPECT_EQ(d.interior_edge_pair_count, 1);
  // Tolerance 0 turns the handling off; the pair is still counted.
  o.interior_edge_tol = 0.0;
  CornerWaistDiagnostics off;
  EXPECT_EQ(_find_corner_waist_v1798(loop, loop_points2(loop), o, &off)->second, 40);
  EXPECT_EQ(off.existing_edge_direct_count, 0);
  EXPECT_EQ(off.existing_edge_target_skips, 0);
  EXPECT_EQ(off.interior_edge_pair_count, 1);
}

TEST(NeckPreflight, DogBoneFires) {
  const std::vector<Vec3> pts = flat_points(sampled_polygon(zrv_test::dog_bone_corners(), 0.1));
  NeckPreflightOptions o;
  o.project = zrv_test::flat_project;
  const auto r = neck_preflight(pts, o);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->shape, NeckPreflight::Shape::fired);
  EXPECT_TRUE(r->fired);
  EXPECT_NEAR(r->width, 1.0, 1e-9);
  EXPECT_EQ(r->arc_fwd + r->arc_back, r->arc_small + r->arc_big);
  // Round a pad from one neck corner to the other: 2.5 + 6 + 6 + 6 + 2.5 of the 58 cm outline.
  EXPECT_NEAR(r->arc_small, 23.0, 1e-9);
  EXPECT_NEAR(r->arc_big, 35.0, 1e-9);
  EXPECT_EQ(r->disparity, r->arc_big / r->arc_small);
  EXPECT_EQ(r->selection_rule, "corner-break-nearest");
  EXPECT_EQ(r->score, 0.0);
  EXPECT_EQ(r->contrast, 0.0);
  EXPECT_EQ(r->prominence_other, 1.0);
  EXPECT_EQ(r->local_floor_a, 1.0);
  EXPECT_TRUE(r->stationary_pair);
  EXPECT_TRUE(r->automatic_confidence);
  EXPECT_EQ(r->break_point_count, 4);
  EXPECT_EQ(r->scissor_limit, 181.0);
  EXPECT_NEAR(r->scissor_deg, 270.0, 1e-6);
  // The waist crosses the neck at one of its two ends.
  const Vec3 a = pts[static_cast<std::size_t>(r->ia)];
  const Vec3 b = pts[static_cast<std::size_t>(r->ib)];
  EXPECT_NEAR(a[0], b[0], 1e-9);
  EXPECT_TRUE(std::fabs(a[0] - 6.0) < 1e-9 || std::fabs(a[0] - 12.0) < 1e-9);
  const ProgressData log = neck_preflight_log_fields(r);
  EXPECT_EQ(std::get<bool>(log[0].second), true);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(log[1].second));  // no void key
  EXPECT_EQ(std::get<long long>(log[11].second), r->ia);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(log[13].second));  // no i on a fired record
}

TEST(NeckPreflight, VoidWaistAndProjectionOff) {
  const std::vector<Vec3> pts = flat_points(sampled_polygon(zrv_test::dog_bone_corners(), 0.1));
  // A surface whose straight domain chord bulges far out of the plane: the ends face each other
  // across a void.
  NeckPreflightOptions o;
  o.project = [](const Vec3& p) { return Vec3{p[0], p[1], 5.0}; };
  const auto v = neck_preflight(pts, o);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->shape, NeckPreflight::Shape::void_neck);
  EXPECT_FALSE(v->fired);
  EXPECT_TRUE(v->void_);
  EXPECT_EQ(v->score, 9.9);
  EXPECT_EQ(v->disparity, 1.0);
  EXPECT_NEAR(v->width, 1.0, 1e-9);
  const ProgressData log = neck_preflight_log_fields(v);
  EXPECT_EQ(std::get<bool>(log[1].second), true);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(log[11].second));  // no ia
  // Without a projection there is no void test.
  EXPECT_EQ(neck_preflight(pts)->shape, NeckPreflight::Shape::fired);
  // The surface path is ten steps over the straight domain chord (nine projected points):
  // steps of 0.24 over a width of 1 stay below 2.5 widths, steps of 0.26 are above.
  for (const double step : {0.24, 0.26}) {
    int calls = 0;
    NeckPreflightOptions zig;
    zig.project = [&](const Vec3& p) {
      ++calls;
      const double lift = std::sqrt(step * step - 0.1 * 0.1);
      return Vec3{p[0], p[1], (calls % 2 == 1) ? lift : 0.0};
    };
    const auto r = neck_preflight(pts, zig);
    ASSERT_TRUE(r);
    EXPECT_EQ(calls, 9);
    EXPECT_EQ(r->shape, step < 0.25 ? NeckPreflight::Shape::fired : NeckPreflight::Shape::void_neck);
  }
}

TEST(NeckPreflight, NoWaistGivesTheSearchRecord) {
  const std::vector<Vec3> sq = flat_points(sampled_polygon(zrv_test::square_corners(10.0), 0.1));
  const auto r = neck_preflight(sq);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->shape, NeckPreflight::Shape::not_fired);
  EXPECT_FALSE(r->fired);
  ASSERT_TRUE(r->corner);
  EXPECT_EQ(r->corner->break_point_count, 0);
  EXPECT_EQ(*r->corner->score, 9.9);
  EXPECT_EQ(*r->corner->width, 0.0);
  const ProgressData log = neck_preflight_log_fields(r);
  EXPECT_EQ(std::get<double>(log[3].second), 9.9);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(log[13].second));
  // No record at all reads as all none.
  for (const auto& kv : neck_preflight_log_fields(std::nullopt))
    EXPECT_TRUE(std::holds_alternative<std::monostate>(kv.second)) << kv.first;
}

TEST(NeckPreflight, FarEndPartWayAlongASegment) {
  // The L sampled every 0.3 or so: (4, 0) is no node; width and forward arc are measured to
  // the exact far end while ib is the nearest node.
  const std::vector<Vec3> pts = flat_points(sampled_polygon(zrv_test::l_corners(), 0.3));
  const auto r = neck_preflight(pts);
  ASSERT_TRUE(r);
  ASSERT_TRUE(r->fired);
  EXPECT_FALSE(r->ib_exact);
  ASSERT_TRUE(r->ib_point3);
  EXPECT_NEAR((*r->ib_point3)[0], 4.0, 1e-9);
  EXPECT_NEAR((*r->ib_point3)[1], 0.0, 1e-9);
  EXPECT_NEAR(r->width, 4.0, 1e-9);
  // Walking forward from the corner (4, 4) up its arm and round to (4, 0): 6 + 4 + 10 + 4.
  EXPECT_NEAR(r->arc_fwd, 24.0, 1e-9);
  EXPECT_NEAR(r->arc_back, 16.0, 1e-9);
  EXPECT_NEAR(r->arc_small, 16.0, 1e-9);
  EXPECT_GE(r->ib_segment, 0);
  EXPECT_GT(r->ib_segment_t, 0.0);
  EXPECT_LT(r->ib_segment_t, 1.0);
  EXPECT_TRUE(r->ib_point2);
}

TEST(NeckPreflight, MappingAndInputErrors) {
  const std::vector<Vec3> pts = flat_points(sampled_polygon(zrv_test::l_corners(), 0.1));
  NeckPreflightOptions o;
  o.mapping = NeckPreflightMapping{std::vector<Vec2>(pts.size() - 1), zrv_test::flat_to3d};
  try {
    neck_preflight(pts, o);
    FAIL() << "no error";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "mapping: 2-D and 3-D perimeter lengths differ");
  }
  std::vector<Vec3> bad = pts;
  bad[7][1] = std::numeric_limits<double>::quiet_NaN();
  EXPECT_THROW(neck_preflight(bad), NonFiniteInputError);
  EXPECT_THROW(neck_preflight({}), DegenerateInputError);
  // The caller's own domain: the same waist as on the best-fit plane.
  std::vector<Vec2> p2;
  for (const Vec3& p : pts) p2.push_back({p[0], p[1]});
  o.mapping = NeckPreflightMapping{p2, zrv_test::flat_to3d};
  const auto r = neck_preflight(pts, o);
  ASSERT_TRUE(r && r->fired);
  EXPECT_EQ(r->ia, 200);
  EXPECT_EQ(r->ib, 40);
  // A user abort inside the projection passes through.
  o.project = [](const Vec3&) -> Vec3 { throw EngineInterrupt("abort"); };
  EXPECT_THROW(neck_preflight(pts, o), EngineInterrupt);
}

TEST(NeckPreflight, ShortestWaistRuleKeepsItsDefaults) {
  const std::vector<Vec3> pts = flat_points(sampled_polygon(zrv_test::dog_bone_corners(), 0.25));
  const auto r = neck_preflight_with_rule("shortest", pts);
  ASSERT_TRUE(r);
  ASSERT_TRUE(r->fired);
  EXPECT_EQ(r->selection_rule, "shortest-valid-3d-width");
  EXPECT_TRUE(r->ib_exact);
  EXPECT_EQ(r->ib_segment, -1);
  EXPECT_FALSE(r->ib_point3);
  EXPECT_EQ(r->scissor_deg, 0.0);
  EXPECT_TRUE(r->break_points.empty());
  EXPECT_TRUE(r->neck_top);
  // A zero perimeter: the shortest-waist search writes nothing and there is no record.
  EXPECT_FALSE(neck_preflight_with_rule("shortest", std::vector<Vec3>(10, Vec3{1, 1, 1})));
}
