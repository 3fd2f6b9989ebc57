#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

#include "tests/support/loop_outlines.hpp"
#include "zr_vantro_engine/errors.hpp"
#include "zr_vantro_engine/py_compat.hpp"
#include "zr_vantro_engine/waist_measures.hpp"

using namespace zr_vantro_engine;
using zrv_test::flat_loop;
using zrv_test::sampled_polygon;

namespace {

const std::vector<Vec3> kSquare{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
const std::vector<Vec3> kSquareCw{{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}};

// An L (arms 10, width 4) whose reflex corner (4, 4) is blended by a concave arc of `radius`
// centred at (4 + radius, 4 + radius); radius 0 keeps the sharp corner.
std::vector<Vec2> l_with_fillet(double radius, double spacing) {
  if (radius <= 0.0) return sampled_polygon(zrv_test::l_corners(), spacing);
  std::vector<Vec2> corners{{0, 0}, {10, 0}, {10, 4}};
  const double pi = std::acos(-1.0);
  const int steps = static_cast<int>(std::ceil(radius * pi / 2 / spacing));
  for (int s = 0; s <= steps; ++s) {
    const double a = -pi / 2 - (pi / 2) * s / steps;  // from straight below to straight left
    corners.push_back({4 + radius + radius * std::cos(a), 4 + radius + radius * std::sin(a)});
  }
  corners.push_back({4, 10});
  corners.push_back({0, 10});
  return sampled_polygon(corners, spacing);
}

}  // namespace

TEST(ClosedArcLengths, SquaresEmptyAndSinglePoint) {
  const ClosedArcLengths sq = _closed_arc_lengths3_v1798(kSquare);
  EXPECT_EQ(sq.lens, (std::vector<double>{0.0, 1.0, 2.0, 3.0, 4.0}));
  EXPECT_EQ(sq.per, 4.0);
  const ClosedArcLengths empty = _closed_arc_lengths3_v1798({});
  EXPECT_EQ(empty.lens, std::vector<double>{0.0});
  EXPECT_EQ(empty.per, 0.0);
  const ClosedArcLengths one = _closed_arc_lengths3_v1798({{3, 4, 5}});
  EXPECT_EQ(one.lens, (std::vector<double>{0.0, 0.0}));
  EXPECT_EQ(one.per, 0.0);
}

TEST(ArcWalk, UnitSquareWalks) {
  const ClosedArcLengths sq = _closed_arc_lengths3_v1798(kSquare);
  const struct {
    long long index;
    double delta;
    Vec3 expected;
  } cases[] = {
      {0, -0.5, {0.0, 0.5, 0.0}}, {1, 0.25, {1.0, 0.25, 0.0}}, {2, 4.0, {1.0, 1.0, 0.0}},
      {0, -9.0, {0.0, 1.0, 0.0}}, {3, 1.0, {0.0, 0.0, 0.0}},   {2, -2.5, {0.0, 0.5, 0.0}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(_point_at_arc3_v1798(kSquare, sq.lens, sq.per, c.index, c.delta), c.expected)
        << c.index << " by " << c.delta;
}

TEST(ArcWalk, RepeatedNodeTinySegmentAndFailures) {
  const std::vector<Vec3> dup{{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  const ClosedArcLengths d = _closed_arc_lengths3_v1798(dup);
  EXPECT_EQ(d.lens, (std::vector<double>{0.0, 1.0, 1.0, 2.0, 3.0, 4.0}));
  // Lands on the later of the two equal nodes, t = 0: exactly its point.
  EXPECT_EQ(_point_at_arc3_v1798(dup, d.lens, d.per, 0, 1.0), (Vec3{1.0, 0.0, 0.0}));
  EXPECT_EQ(_point_at_arc3_v1798(dup, d.lens, d.per, 0, 1.5), (Vec3{1.0, 0.5, 0.0}));
  // A segment no longer than 1e-14 is not interpolated.
  const std::vector<Vec3> tiny{{0, 0, 0}, {1, 0, 0}, {1, 1e-15, 0}, {0, 1, 0}};
  const ClosedArcLengths t = _closed_arc_lengths3_v1798(tiny);
  EXPECT_EQ(_point_at_arc3_v1798(tiny, t.lens, t.per, 0, 1.0 + 5e-16), (Vec3{1.0, 0.0, 0.0}));
  // A zero perimeter raises instead of producing NaN; a bad index is an index error.
  const std::vector<Vec3> same{{2, 2, 2}, {2, 2, 2}};
  const ClosedArcLengths z = _closed_arc_lengths3_v1798(same);
  EXPECT_THROW(_point_at_arc3_v1798(same, z.lens, z.per, 0, 0.5), ZeroDivisionError);
  const ClosedArcLengths sq = _closed_arc_lengths3_v1798(kSquare);
  EXPECT_THROW(_point_at_arc3_v1798(kSquare, sq.lens, sq.per, 4, 0.5), IndexError);
  EXPECT_THROW(_windowed_turn3_v1798({{1, 1, 1}}, {0.0, 0.0}, 0.0, {{0, 0, 1}}, 0.5),
               ZeroDivisionError);
}

TEST(WindowedTurn, UnitSquareTable) {
  const Vec3 up{0, 0, 1}, down{0, 0, -1};
  const struct {
    const std::vector<Vec3>* pts;
    Vec3 normal;
    double window;
    double expected;
  } cases[] = {
      {&kSquare, up, 0.5, 90.0},
      {&kSquareCw, up, 0.5, -90.0},
      {&kSquare, down, 0.5, -90.0},
      {&kSquare, up, 1.5, 143.13010235415598},
      {&kSquare, up, 0.0, 0.0},
      {&kSquare, up, 4.0, 0.0},
  };
  for (const auto& c : cases) {
    const ClosedArcLengths a = _closed_arc_lengths3_v1798(*c.pts);
    const std::vector<double> turn =
        _windowed_turn3_v1798(*c.pts, a.lens, a.per, std::vector<Vec3>(4, c.normal), c.window);
    ASSERT_EQ(turn.size(), 4u);
    for (double v : turn) EXPECT_DOUBLE_EQ(v, c.expected) << "window " << c.window;
  }
  EXPECT_EQ(_windowed_turn3_v1798(kSquare, {0, 1, 2, 3, 4}, 4.0, std::vector<Vec3>(4, up), 1.5)[0],
            143.13010235415598);
  EXPECT_TRUE(_windowed_turn3_v1798({}, {0.0}, 0.0, {}, 0.5).empty());
}

TEST(NodeNormals, NewellFallbackAndLift) {
  auto loop_of = [](const std::vector<Vec3>& pts) {
    return make_loop(pts, [](const Vec3& p) { return Vec2{p[0], p[1]}; });
  };
  const Vec3 up{0, 0, 1}, down{0, 0, -1};
  for (const Vec3& n : _loop_node_normals_v1798(loop_of(kSquare), {})) EXPECT_EQ(n, up);
  for (const Vec3& n : _loop_node_normals_v1798(loop_of(kSquareCw), {})) EXPECT_EQ(n, down);
  for (const Vec3& n : _loop_node_normals_v1798(loop_of({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}), {}))
    EXPECT_EQ(n, up);
  const To3dFn flat = [](const Vec2& q) { return Vec3{q[0], q[1], 0.0}; };
  // The surface normal keeps du x dv, also on a clockwise loop.
  for (const Vec3& n : _loop_node_normals_v1798(loop_of(kSquareCw), flat)) EXPECT_EQ(n, up);
  // A domain of side 1e-5: the candidates are too short, every node takes the fallback, which
  // no surface normal turns.
  std::vector<Vec3> small;
  for (const Vec3& p : kSquareCw) small.push_back({p[0] * 1e-5, p[1] * 1e-5, 0.0});
  for (const Vec3& n : _loop_node_normals_v1798(loop_of(small), flat)) EXPECT_EQ(n, down);
  // All p2 equal: no step, every node the fallback.
  ItemLoop same = loop_of(kSquare);
  for (auto& it : same) it->p2 = {3.0, 3.0};
  for (const Vec3& n : _loop_node_normals_v1798(same, flat)) EXPECT_EQ(n, up);
}

TEST(NodeNormals, FailedLiftTakesFallbackTurnedToTheSurfaceSide) {
  // A clockwise domain (as a reversed face's exact parameters give): the surface normals point
  // up while the loop's Newell normal points down. A node whose lift fails must not get the
  // downward normal, or a convex corner turns into a concave one there.
  const ItemLoop loop =
      make_loop(kSquareCw, [](const Vec3& p) { return Vec2{p[0], p[1]}; });
  const To3dFn failing_at_origin = [](const Vec2& q) {
    if (std::hypot(q[0], q[1]) < 0.01) throw std::runtime_error("no lift here");
    return Vec3{q[0], q[1], 0.0};
  };
  const std::vector<Vec3> normals = _loop_node_normals_v1798(loop, failing_at_origin);
  ASSERT_EQ(normals.size(), 4u);
  for (const Vec3& n : normals) EXPECT_EQ(n, (Vec3{0, 0, 1}));
  // Counter-clockwise, the fallback already agrees and stays as it is.
  const ItemLoop ccw = make_loop(kSquare, [](const Vec3& p) { return Vec2{p[0], p[1]}; });
  for (const Vec3& n : _loop_node_normals_v1798(ccw, failing_at_origin)) EXPECT_EQ(n, (Vec3{0, 0, 1}));
  // A user abort raised by the lift is never absorbed.
  const To3dFn aborting = [](const Vec2&) -> Vec3 { throw EngineInterrupt("stop"); };
  EXPECT_THROW(_loop_node_normals_v1798(ccw, aborting), EngineInterrupt);
}

TEST(ScissorProfile, DegenerateProfiles) {
  const ScissorProfile empty = scissor_profile_v1798({});
  EXPECT_TRUE(empty.scissor.empty());
  EXPECT_EQ(empty.lens, std::vector<double>{0.0});
  EXPECT_EQ(empty.window, 0.0);
  // Seven nodes, however sharp, are not measured; eight are.
  const ItemLoop seven = flat_loop({{0, 0}, {4, 0}, {4, 4}, {2, 1}, {0, 4}, {-1, 3}, {-1, 1}});
  const ScissorProfile p7 = scissor_profile_v1798(seven);
  EXPECT_EQ(p7.scissor, std::vector<double>(7, 180.0));
  EXPECT_EQ(p7.window, 0.0);
  EXPECT_TRUE(scissor_break_points_v1798(seven).empty());
  const ItemLoop eight = flat_loop(sampled_polygon(zrv_test::square_corners(2.0), 1.0));
  EXPECT_GT(scissor_profile_v1798(eight).window, 0.0);
  // Eight nodes at one point: perimeter 0.
  const ItemLoop point = flat_loop(std::vector<Vec2>(8, Vec2{1, 1}));
  EXPECT_EQ(scissor_profile_v1798(point).window, 0.0);
}

TEST(ScissorProfile, WindowAndStraightRuns) {
  // 400 nodes on a perimeter of 40: window 0.8; 100 nodes: the floor of three spacings, 1.2.
  const ItemLoop dense = flat_loop(sampled_polygon(zrv_test::square_corners(10.0), 0.1));
  ASSERT_EQ(dense.size(), 400u);
  const ScissorProfile p = scissor_profile_v1798(dense);
  EXPECT_NEAR(p.window, 0.8, 1e-12);
  EXPECT_NEAR(scissor_profile_v1798(dense, {}, 0.0).window, 0.3, 1e-12);
  EXPECT_EQ(scissor_profile_v1798(dense, {}, 0.02).window, p.window);
  EXPECT_NEAR(
      scissor_profile_v1798(flat_loop(sampled_polygon(zrv_test::square_corners(10.0), 0.4))).window,
      1.2, 1e-12);
  // Node 50 is mid-edge: straight; node 100 is a convex corner: 90 degrees, never a break.
  EXPECT_EQ(p.kink[50], 0.0);
  EXPECT_EQ(p.scissor[50], 180.0);
  EXPECT_EQ(p.concentration[50], 0.0);
  EXPECT_NEAR(p.scissor[100], 90.0, 1e-9);
  EXPECT_TRUE(scissor_break_points_v1798(dense).empty());
}

TEST(ScissorBreakPoints, SharpLBreaksAtTheReflexCornerOnly) {
  // Counter-clockwise on its own plane, and either way round through the lift, whose normals
  // follow the domain's axes.
  for (bool clockwise : {false, true}) {
    std::vector<Vec2> outline = sampled_polygon(zrv_test::l_corners(), 0.1);
    if (clockwise) std::reverse(outline.begin(), outline.end());
    const ItemLoop loop = flat_loop(outline);
    const std::vector<BreakPoint> bps =
        scissor_break_points_v1798(loop, clockwise ? To3dFn(zrv_test::flat_to3d) : To3dFn{});
    ASSERT_EQ(bps.size(), 1u) << clockwise;
    EXPECT_EQ(loop[static_cast<std::size_t>(bps[0].index)]->p3, (Vec3{4, 4, 0})) << clockwise;
    EXPECT_NEAR(bps[0].scissor, 270.0, 1e-6);
    EXPECT_NEAR(bps[0].kink, -90.0, 1e-6);
    EXPECT_NEAR(bps[0].concentration, 1.0, 1e-9);
  }
  // The same through the lift: the surface normals decide the sense.
  const ItemLoop loop = flat_loop(sampled_polygon(zrv_test::l_corners(), 0.1));
  const std::vector<BreakPoint> lifted = scissor_break_points_v1798(loop, zrv_test::flat_to3d);
  ASSERT_EQ(lifted.size(), 1u);
  // A cut sample is never a break point.
  const ItemLoop flagged = flat_loop(sampled_polygon(zrv_test::l_corners(), 0.1));
  flagged[static_cast<std::size_t>(lifted[0].index)]->cut = true;
  for (const BreakPoint& bp : scissor_break_points_v1798(flagged))
    EXPECT_NE(bp.index, lifted[0].index);
}

TEST(ScissorBreakPoints, ConcaveFilletLongerThanTwoWindowsGivesNone) {
  // Perimeter about 40 at 0.1 spacing: window 0.8. A fillet of radius 2 (arc 3.1) is smooth at
  // the window's scale: concentration about 0.5 and no break point; radius 0.2 still breaks.
  const ItemLoop smooth = flat_loop(l_with_fillet(2.0, 0.1));
  const ScissorProfile p = scissor_profile_v1798(smooth);
  EXPECT_TRUE(scissor_break_points_v1798(smooth).empty());
  std::size_t mid = 0;
  const double c = 6.0 - 2.0 / std::sqrt(2.0);
  for (std::size_t i = 0; i < smooth.size(); ++i)
    if (std::hypot(smooth[i]->p3[0] - c, smooth[i]->p3[1] - c) <
        std::hypot(smooth[mid]->p3[0] - c, smooth[mid]->p3[1] - c))
      mid = i;
  EXPECT_LT(p.turn_half[mid], 0.0);
  EXPECT_NEAR(p.concentration[mid], 0.5, 0.05);
  EXPECT_LT(p.scissor[mid], 181.0);
  EXPECT_EQ(scissor_break_points_v1798(flat_loop(l_with_fillet(0.2, 0.05))).size(), 1u);
}

TEST(ScissorBreakPoints, ClearanceOrderAndTies) {
  // A comb: its reflex corners are the tooth roots; all scissors near 270, ordered by angle then
  // index, and no two accepted closer than 1.6 windows.
  const ItemLoop comb = flat_loop(sampled_polygon(zrv_test::comb_corners(), 0.1));
  const ScissorProfile p = scissor_profile_v1798(comb);
  const std::vector<BreakPoint> bps = scissor_break_points_v1798(comb);
  ASSERT_EQ(bps.size(), 4u);
  for (std::size_t a = 0; a < bps.size(); ++a) {
    if (a > 0) {
      EXPECT_TRUE(bps[a - 1].scissor > bps[a].scissor ||
                  (bps[a - 1].scissor == bps[a].scissor && bps[a - 1].index < bps[a].index));
    }
    for (std::size_t b = a + 1; b < bps.size(); ++b) {
      double gap = std::fabs(p.lens[static_cast<std::size_t>(bps[a].index)] -
                             p.lens[static_cast<std::size_t>(bps[b].index)]);
      gap = std::min(gap, p.per - gap);
      EXPECT_GE(gap, 1.6 * p.window);
    }
  }
}

TEST(PointKey, RoundsTheExactValueToNineDecimals) {
  EXPECT_EQ(_round_point_v1799({0.1234567895, 2, 1.0000000005}),
            (PointKey{0.123456789, 2.0, 1.000000001}));
  EXPECT_EQ(_round_point_v1799({1.0000000001, 5.0, -3.0}), _round_point_v1799({1.00000000012, 5.0, -3.0}));
  EXPECT_NE(_round_point_v1799({0.0000000004999, 0, 0}), _round_point_v1799({0.0000000005001, 0, 0}));
}
