#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/support/loop_outlines.hpp"
#include "zr_vantro_engine/decompose.hpp"
#include "zr_vantro_engine/errors.hpp"
#include "zr_vantro_engine/polygon2d.hpp"
#include "zr_vantro_engine/py_compat.hpp"

using namespace zr_vantro_engine;
using zrv_test::flat_loop;
using zrv_test::flat_project;
using zrv_test::flat_to2d;
using zrv_test::flat_to3d;
using zrv_test::loop_points2;
using zrv_test::sampled_polygon;

namespace {

const double kPi = std::acos(-1.0);

// Every edge of the polygon divided into `parts` equal pieces.
std::vector<Vec2> divided(const std::vector<Vec2>& corners, int parts) {
  std::vector<Vec2> out;
  for (std::size_t k = 0; k < corners.size(); ++k) {
    const Vec2 a = corners[k], b = corners[(k + 1) % corners.size()];
    for (int s = 0; s < parts; ++s)
      out.push_back({a[0] + (b[0] - a[0]) * s / parts, a[1] + (b[1] - a[1]) * s / parts});
  }
  return out;
}

void expect_dir(const Vec2& got, const Vec2& want, double tol = 1e-12) {
  EXPECT_NEAR(got[0], want[0], tol);
  EXPECT_NEAR(got[1], want[1], tol);
}

// A sector of radius 10 with its apex at the origin (sample 0), opening `deg` counter-clockwise
// from the +x axis: reflex at the apex for an opening above 180 degrees.
std::vector<Vec2> sector_outline(double deg) {
  std::vector<Vec2> corners{{0, 0}};
  const int arc_steps = 180;
  for (int s = 0; s <= arc_steps; ++s) {
    const double a = deg * kPi / 180.0 * s / arc_steps;
    corners.push_back({10 * std::cos(a), 10 * std::sin(a)});
  }
  return sampled_polygon(corners, 0.2);
}

// The landing of a fan's wedge: its last boundary item other than the apex (none: null).
LoopItemPtr wedge_landing(const ItemLoop& wedge, const LoopItemPtr& apex) {
  LoopItemPtr landing;
  for (const auto& it : wedge)
    if (!it->cut && it != apex) landing = it;
  return landing;
}

// The direction of a landing seen from the origin, in degrees.
double landing_deg(const LoopItemPtr& landing) { return std::atan2(landing->p2[1], landing->p2[0]) * 180.0 / kPi; }

double bbox_area(const ItemLoop& loop) {
  double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
  for (const auto& it : loop) {
    x0 = std::min(x0, it->p2[0]);
    y0 = std::min(y0, it->p2[1]);
    x1 = std::max(x1, it->p2[0]);
    y1 = std::max(y1, it->p2[1]);
  }
  return (x1 - x0) * (y1 - y0);
}

std::string layout_error(const std::function<void()>& f) {
  try {
    f();
  } catch (const LayoutComplexityError& e) {
    return e.what();
  }
  return "";
}

}  // namespace

TEST(InteriorBisector, SquareAndL) {
  const double r = 1.0 / std::sqrt(2.0);
  const std::vector<Vec2> sq{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  expect_dir(_interior_bisector2(sq, 1), {-r, r});
  const std::vector<Vec2> sq_cw{{0, 0}, {0, 1}, {1, 1}, {1, 0}};
  expect_dir(_interior_bisector2(sq_cw, 3), {-r, r});
  const std::vector<Vec2> l{{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};
  const std::vector<Vec2> l300 = divided(l, 50);
  ASSERT_EQ(l300.size(), 300u);
  ASSERT_EQ(l300[150], (Vec2{1, 1}));
  expect_dir(_interior_bisector2(l300, 150), {-r, -r});
  expect_dir(_interior_bisector2(l, 3), {-r, -r});  // window points in line: the fallback normal
  // A straight stretch longer than the window: the inward normal, either orientation.
  const std::vector<Vec2> strip = divided({{0, 0}, {20, 0}, {20, 1}, {0, 1}}, 40);
  expect_dir(_interior_bisector2(strip, 20), {0, 1});
  std::vector<Vec2> strip_cw(strip.rbegin(), strip.rend());
  expect_dir(_interior_bisector2(strip_cw, static_cast<long long>(strip.size()) - 1 - 20), {0, 1});
  // Vertex 0 with its window reaching back over the closing edge.
  expect_dir(_interior_bisector2(divided(sq, 10), 0), {r, r}, 1e-9);
  // No defined result.
  EXPECT_THROW(_interior_bisector2({{1, 1}, {1, 1}, {1, 1}}, 0), DegenerateInputError);
  EXPECT_THROW(_interior_bisector2({}, 0), DegenerateInputError);
  EXPECT_THROW(_interior_bisector2(sq, 4), IndexError);
}

TEST(LoopQueries, WindowsAnglesAndRays) {
  const std::vector<Vec2> sq{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  const LoopQueries q(sq, 0);
  EXPECT_EQ(q.w, 1.5);
  EXPECT_EQ(q.orient, 1.0);
  const double l = std::hypot(0.5, 1.0);
  expect_dir(q.dir_at(0, false), {-0.5 / l, -1.0 / l});  // window point (0.5, 1) before point 0
  expect_dir(q.dir_at(3, true), {0.5 / l, -1.0 / l});    // window point (0.5, 0) past point 0
  // On a straight run longer than the window on both sides, both directions are the run's.
  const LoopQueries q4(divided({{0, 0}, {4, 0}, {4, 4}, {0, 4}}, 4), 0);
  EXPECT_EQ(q4.w, 1.5);
  expect_dir(q4.dir_at(2, true), {1, 0});
  expect_dir(q4.dir_at(2, false), {1, 0});
  // Angles in the outline's own sense.
  EXPECT_EQ(q.ang_ccw({1, 0}, {0, 1}), 90.0);
  EXPECT_EQ(q.ang_ccw({0, 1}, {1, 0}), 270.0);
  EXPECT_EQ(q.ang_ccw({1, 0}, {1, 0}), 0.0);
  EXPECT_EQ(q.ang_ccw({1, 0}, {-1, 0}), 180.0);
  const LoopQueries cw({{0, 0}, {0, 1}, {1, 1}, {1, 0}}, 0);
  EXPECT_EQ(cw.orient, -1.0);
  EXPECT_EQ(cw.ang_ccw({1, 0}, {0, 1}), 270.0);
  EXPECT_EQ(cw.ang_ccw({0, 1}, {1, 0}), 90.0);

  // Rays from (0, 0): along +x to edge 1 at u = 0; the diagonal reaches the far corner, where
  // edges 1 and 2 tie and the lower index wins; backwards there is nothing to hit.
  const auto hx = q.raycast({1, 0});
  ASSERT_TRUE(hx.has_value());
  EXPECT_EQ(hx->edge_i, 1);
  EXPECT_EQ(hx->edge_u, 0.0);
  EXPECT_EQ(q.arc_from_ir(*hx), 1.0);  // the length of edge ir
  const auto hd = q.raycast({1 / std::sqrt(2.0), 1 / std::sqrt(2.0)});
  ASSERT_TRUE(hd.has_value());
  EXPECT_EQ(hd->edge_i, 1);
  EXPECT_EQ(hd->edge_u, 1.0);
  EXPECT_FALSE(q.raycast({-1, 0}).has_value());
  // From (1, 1) towards (0, 0): the hit lies on edge 0 before the apex, the arc wraps.
  const LoopQueries q2(sq, 2);
  const auto hb = q2.raycast({-1 / std::sqrt(2.0), -1 / std::sqrt(2.0)});
  ASSERT_TRUE(hb.has_value());
  EXPECT_EQ(hb->edge_i, 0);
  EXPECT_EQ(q2.arc_from_ir(*hb), 2.0);
  // End zone: exactly 3 % and 97 % are outside.
  EXPECT_FALSE(q.in_end_zone(0.03 * q.per));
  EXPECT_FALSE(q.in_end_zone(0.97 * q.per));
  EXPECT_TRUE(q.in_end_zone(0.02 * q.per));
  EXPECT_TRUE(q.in_end_zone(0.98 * q.per));
}

TEST(LoopQueries, InsertAndLandingOrder) {
  ItemLoop loop = flat_loop(divided({{0, 0}, {10, 0}, {10, 1}, {0, 1}}, 3));  // 12 items
  const ItemLoop before = loop;
  auto item = [](double tag) {
    auto it = std::make_shared<LoopItem>();
    it->p2 = {tag, -1};
    return it;
  };
  const auto a = item(0.5), b = item(0.2), c = item(0.8);
  insert_landing_items(loop, {{2, 0.5, a}, {7, 0.2, b}, {7, 0.8, c}});
  ASSERT_EQ(loop.size(), 15u);
  const ItemLoop want{before[0], before[1], before[2], a,         before[3],
                      before[4], before[5], before[6], before[7], b,
                      c,         before[8], before[9], before[10], before[11]};
  EXPECT_EQ(loop, want);
  // Forward distance from the apex: the item right after it first, the one right before it last.
  std::vector<LoopItemPtr> landings{loop[4], loop[14], loop[6]};
  sort_by_forward_distance(landings, loop, loop[5]);
  EXPECT_EQ(landings, (std::vector<LoopItemPtr>{loop[6], loop[14], loop[4]}));
  std::vector<LoopItemPtr> stranger{item(3)};
  EXPECT_THROW(sort_by_forward_distance(stranger, loop, loop[5]), std::runtime_error);
  EXPECT_EQ(forced_indices(loop), std::vector<long long>{});
  loop[9]->forced = loop[2]->forced = true;
  EXPECT_EQ(forced_indices(loop), (std::vector<long long>{2, 9}));
}

TEST(ReflexFan, SectorsOfTheOpening) {
  const struct {
    double opening;
    std::vector<double> cut_angles;
  } cases[] = {
      {225.0, {112.5}},
      {270.0, {90.0, 180.0}},
      {315.0, {78.75, 157.5, 236.25}},
  };
  for (const auto& c : cases) {
    ItemLoop loop = flat_loop(sector_outline(c.opening));
    const std::size_t n0 = loop.size();
    const std::vector<Vec2> poly2 = loop_points2(loop);
    const auto wedges =
        _fan_reflex_corner(loop, poly2, {{0, 180.0 - c.opening}}, std::nullopt, flat_project,
                           flat_to3d, flat_to2d);
    ASSERT_TRUE(wedges.has_value()) << c.opening;
    ASSERT_EQ(wedges->size(), c.cut_angles.size() + 1) << c.opening;
    EXPECT_TRUE(loop[0]->forced);
    EXPECT_EQ(loop[0]->fan_count, 1);
    // Wedge w ends on the landing of cut w: its last boundary item before the cut's samples.
    for (std::size_t w = 0; w < c.cut_angles.size(); ++w) {
      const ItemLoop& wedge = (*wedges)[w];
      EXPECT_EQ(wedge.front(), loop[0]);
      LoopItemPtr landing;
      for (const auto& it : wedge)
        if (!it->cut && it != loop[0]) landing = it;
      ASSERT_TRUE(landing);
      EXPECT_TRUE(landing->forced);
      const double ang = std::atan2(landing->p2[1], landing->p2[0]) * 180.0 / kPi;
      EXPECT_NEAR(ang < 0 ? ang + 360 : ang, c.cut_angles[w], 0.2) << c.opening;
      EXPECT_NEAR(std::hypot(landing->p2[0], landing->p2[1]), 10.0, 0.01);
    }
    EXPECT_GE(loop.size(), n0);
    // The wedges tile the sector: their areas add up to its area.
    double sum = 0;
    for (const auto& w : *wedges) sum += std::abs(polygon_signed_area2(loop_points2(w)));
    EXPECT_NEAR(sum, std::abs(polygon_signed_area2(poly2)), 1e-6);
  }
}

TEST(ReflexFan, GivesUpWithoutTrace) {
  // A notch whose far side is within 3 % of the perimeter of the apex: a thin slit.
  ItemLoop loop = flat_loop(sampled_polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, 0.5));
  const std::vector<Vec2> poly2 = loop_points2(loop);
  // Apex 0 is convex here: its rays leave the square at once, so there is no hit.
  const auto none = _fan_reflex_corner(loop, poly2, {{0, -40.0}}, std::nullopt, flat_project,
                                       flat_to3d, flat_to2d);
  EXPECT_FALSE(none.has_value());
  EXPECT_FALSE(loop[0]->forced);
  EXPECT_FALSE(loop[0]->fan_count.has_value());
  EXPECT_EQ(loop.size(), poly2.size());
}

TEST(ConvexDecomposition, BudgetsAndSizes) {
  ItemLoop square = flat_loop(sampled_polygon(zrv_test::square_corners(), 0.5));
  DecomposeBudget b96;
  b96.calls = 96;
  EXPECT_EQ(layout_error([&] { decompose_convex(square, flat_project, flat_to3d, {}, &b96); }),
            "quad decomposition exceeded the finite call budget (96)");
  EXPECT_EQ(b96.calls, 97);
  DecomposeBudget b32;
  b32.leaves = 32;
  EXPECT_EQ(layout_error([&] { decompose_convex(square, flat_project, flat_to3d, {}, &b32); }),
            "quad decomposition exceeded the sub-region budget (32)");
  EXPECT_EQ(b32.leaves, 33);
  DecomposeBudget small;
  small.max_calls = 3;
  small.max_leaves = 1;
  DecomposeOptions no_necks;
  no_necks.split_necks = false;
  ItemLoop l = flat_loop(sampled_polygon(zrv_test::l_corners(), 0.5));
  EXPECT_EQ(layout_error([&] { decompose_convex(l, flat_project, flat_to3d, no_necks, &small); }),
            "quad decomposition exceeded the sub-region budget (1)");

  ItemLoop two = flat_loop({{0, 0}, {1, 0}});
  DecomposeBudget b;
  EXPECT_EQ(layout_error([&] { decompose_convex(two, flat_project, flat_to3d, {}, &b); }),
            "quad decomposition received a short loop");
  EXPECT_EQ(b.calls, 1);

  ItemLoop dense = flat_loop(divided(zrv_test::square_corners(), 3000));
  ASSERT_EQ(dense.size(), 12000u);
  DecomposeBudget bd;
  const auto pieces = decompose_convex(dense, flat_project, flat_to3d, {}, &bd);
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_EQ(pieces[0].corners, (std::vector<long long>{0, 3000, 6000, 9000}));
  EXPECT_EQ(bd.leaves, 1);
  dense.push_back(dense.back());
  EXPECT_EQ(layout_error([&] { decompose_convex(dense, flat_project, flat_to3d); }),
            "quad decomposition boundary is too dense (12001)");
}

TEST(ConvexDecomposition, LWithoutNecksGivesThreeRectanglesInOrder) {
  ItemLoop l = flat_loop(sampled_polygon(zrv_test::l_corners(), 0.5));
  const std::size_t n0 = l.size();
  DecomposeOptions no_necks;
  no_necks.split_necks = false;
  DecomposeBudget b;
  const auto pieces = decompose_convex(l, flat_project, flat_to3d, no_necks, &b);
  ASSERT_EQ(pieces.size(), 3u);
  // Outgoing side of the apex (the arm up to y = 10), the corner square, the arm along x.
  const double areas[] = {24.0, 16.0, 24.0};
  const Vec2 centres[] = {{2, 7}, {2, 2}, {7, 2}};
  for (int k = 0; k < 3; ++k) {
    const std::vector<Vec2> p2 = loop_points2(pieces[k].loop);
    EXPECT_NEAR(polygon_signed_area2(p2), areas[k], 1e-9) << k;
    EXPECT_NEAR(bbox_area(pieces[k].loop), areas[k], 1e-9) << k;
    double cx = 0, cy = 0;
    for (const auto& p : p2) cx += p[0], cy += p[1];
    EXPECT_NEAR(cx / p2.size(), centres[k][0], 0.5) << k;
    EXPECT_NEAR(cy / p2.size(), centres[k][1], 0.5) << k;
    EXPECT_EQ(pieces[k].corners.size(), 4u) << k;
    for (long long c : pieces[k].corners) EXPECT_FALSE(pieces[k].loop[c]->cut && !pieces[k].loop[c]->forced);
  }
  EXPECT_EQ(b.calls, 4);
  EXPECT_EQ(b.leaves, 3);
  // The apex sits on the edge samples already: nothing is inserted; it is forced with one fan.
  EXPECT_EQ(l.size(), n0);
  const auto apex = std::find_if(l.begin(), l.end(), [](const LoopItemPtr& it) {
    return it->p2 == Vec2{4, 4};
  });
  ASSERT_NE(apex, l.end());
  EXPECT_TRUE((*apex)->forced);
  EXPECT_EQ((*apex)->fan_count, 1);
  // Neighbouring pieces hold the same cut records.
  int shared = 0;
  for (const auto& it : pieces[0].loop)
    if (it->cut && std::find(pieces[1].loop.begin(), pieces[1].loop.end(), it) != pieces[1].loop.end())
      ++shared;
  EXPECT_EQ(shared, 7);  // the cut (4,4)-(0,4): 8 spacings, 7 samples

  // At the depth limit the loop is one piece, reflex corner included.
  ItemLoop l2 = flat_loop(sampled_polygon(zrv_test::l_corners(), 0.5));
  DecomposeOptions flat = no_necks;
  flat.max_depth = 0;
  const auto whole = decompose_convex(l2, flat_project, flat_to3d, flat);
  ASSERT_EQ(whole.size(), 1u);
  EXPECT_EQ(whole[0].corners.size(), 6u);
}

TEST(ConvexDecomposition, DogBoneSplitsAtItsNeckFirst) {
  ItemLoop bone = flat_loop(sampled_polygon(zrv_test::dog_bone_corners(), 0.25));
  DecomposeBudget b;
  const auto pieces = decompose_convex(bone, flat_project, flat_to3d, {}, &b);
  ASSERT_GE(pieces.size(), 2u);
  EXPECT_LE(b.calls, 96);
  EXPECT_LE(b.leaves, 32);
  double total = 0;
  for (const auto& p : pieces) total += polygon_signed_area2(loop_points2(p.loop));
  EXPECT_NEAR(total, 2 * 36 + 6, 1e-6);
  // The first pieces lie on one side of the neck cut, the last on the other.
  auto centre_x = [](const ConvexPiece& p) {
    double cx = 0;
    for (const auto& it : p.loop) cx += it->p2[0];
    return cx / p.loop.size();
  };
  int side_changes = 0;
  for (std::size_t k = 1; k < pieces.size(); ++k)
    if ((centre_x(pieces[k]) < 9.0) != (centre_x(pieces[k - 1]) < 9.0)) ++side_changes;
  EXPECT_EQ(side_changes, 1);
  // The neck's two end items are shared by both sides and forced.
  int forced_on_neck = 0;
  for (const auto& it : bone)
    if (it->forced && it->p2[0] > 6.0 && it->p2[0] < 12.0) ++forced_on_neck;
  EXPECT_GE(forced_on_neck, 2);
}

TEST(ReflexFan, SurfaceTurningSetsTheSectorCount) {
  // 2-D opening 200 degrees: two sectors by itself. A 3-D turning of -120 degrees at the apex
  // (an opening of 300 degrees on the surface) asks for three sectors, spaced by a third of the
  // 2-D opening.
  ItemLoop loop = flat_loop(sector_outline(200.0));
  const std::vector<Vec2> poly2 = loop_points2(loop);
  std::vector<double> override_turning(loop.size(), 0.0);
  override_turning[0] = -120.0;
  const auto wedges = _fan_reflex_corner(loop, poly2, {{0, -20.0}}, override_turning, flat_project,
                                         flat_to3d, flat_to2d);
  ASSERT_TRUE(wedges.has_value());
  ASSERT_EQ(wedges->size(), 3u);
  const double want[] = {200.0 / 3, 400.0 / 3};
  for (int w = 0; w < 2; ++w) {
    const LoopItemPtr landing = wedge_landing((*wedges)[w], loop[0]);
    ASSERT_TRUE(landing);
    EXPECT_NEAR(landing_deg(landing), want[w], 0.2);
  }
}

TEST(ReflexFan, ReflexOnTheSurfaceButConvexInTheLayout) {
  // A disk embedding squeezes a corner that opens 270 degrees on the surface (a 3-D turning of
  // -90) into 120 degrees of its outline: the two cuts divide the outline's own opening (at 40
  // and 80 degrees), not the 240 degrees outside it, where no ray would meet the outline.
  // Fans from apex 0 of `outline` whose 3-D turning there is -90 (none: no surface turning).
  auto fan = [](ItemLoop& loop, bool surface) {
    std::vector<double> turning(loop.size(), 0.0);
    turning[0] = -90.0;
    return _fan_reflex_corner(loop, loop_points2(loop), {{0, -90.0}},
                              surface ? std::optional<std::vector<double>>(turning) : std::nullopt, flat_project,
                              flat_to3d, flat_to2d);
  };
  ItemLoop loop = flat_loop(sector_outline(120.0));
  const std::vector<Vec2> poly2 = loop_points2(loop);
  const auto wedges = fan(loop, true);
  ASSERT_TRUE(wedges.has_value());
  ASSERT_EQ(wedges->size(), 3u);
  for (int w = 0; w < 2; ++w) {
    const LoopItemPtr landing = wedge_landing((*wedges)[w], loop[0]);
    ASSERT_TRUE(landing);
    EXPECT_NEAR(landing_deg(landing), 40.0 * (w + 1), 0.2);
  }
  double sum = 0;
  for (const auto& w : *wedges) sum += std::abs(polygon_signed_area2(loop_points2(w)));
  EXPECT_NEAR(sum, std::abs(polygon_signed_area2(poly2)), 1e-6);

  // A short first side: the 40-degree ray lands next to the apex (within 3 % of the perimeter)
  // and makes no cut; the 80-degree one still does.
  const std::vector<Vec2> notch_outline =
      sampled_polygon({{0, 0}, {0.2, 0}, {0.2, 0.2}, {-5, 10 * std::sin(kPi / 1.5)}}, 0.05);
  ItemLoop notch = flat_loop(notch_outline);
  const auto two = fan(notch, true);
  ASSERT_TRUE(two.has_value());
  ASSERT_EQ(two->size(), 2u);
  const LoopItemPtr landing = wedge_landing((*two)[0], notch[0]);
  ASSERT_TRUE(landing);
  EXPECT_NEAR(landing_deg(landing), 80.0, 0.5);
  // Without the surface's turning the corner is convex, as its outline says: no fan.
  ItemLoop plain = flat_loop(notch_outline);
  EXPECT_FALSE(fan(plain, false).has_value());
}

TEST(ConvexDecomposition, SurfaceTurningFindsCornersOnARoundLayoutOutline) {
  // A square in the model whose layout outline is a circle (a disk embedding): the 2-D outline
  // has no corner, the 3-D turning has four.
  const std::vector<Vec2> sq = sampled_polygon(zrv_test::square_corners(), 0.25);
  const std::size_t n = sq.size();
  std::vector<Vec3> pts3;
  for (const Vec2& p : sq) pts3.push_back({p[0], p[1], 0.0});
  std::size_t k = 0;
  ItemLoop loop = make_loop(pts3, [&](const Vec3&) {
    const double a = 2 * kPi * static_cast<double>(k++) / static_cast<double>(n);
    return Vec2{std::cos(a), std::sin(a)};
  });
  auto to3d = [](const Vec2& p) { return Vec3{p[0], p[1], 0.0}; };
  ItemLoop plain = loop;
  const auto round_only = decompose_convex(plain, flat_project, to3d);
  ASSERT_EQ(round_only.size(), 1u);
  EXPECT_TRUE(round_only[0].corners.empty());
  for (const Vec3 up : {Vec3{0, 0, 1}, Vec3{0, 0, -1}}) {
    DecomposeOptions opt;
    opt.normal_at = [up](const Vec3&) { return up; };
    ItemLoop l = loop;
    const auto pieces = decompose_convex(l, flat_project, to3d, opt);
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0].corners, (std::vector<long long>{0, 40, 80, 120}));
  }
}

TEST(ConvexDecomposition, ManySpikesStopAtABudget) {
  // Stars of many deep spikes: with the default budget the 33rd leaf stops the recursion; with
  // room for leaves, the 97th call does.
  ItemLoop star = flat_loop(sampled_polygon(zrv_test::star_corners(24, 10.0, 3.0), 0.2));
  EXPECT_EQ(layout_error([&] { decompose_convex(star, flat_project, flat_to3d); }),
            "quad decomposition exceeded the sub-region budget (32)");
  ItemLoop star16 = flat_loop(sampled_polygon(zrv_test::star_corners(16, 10.0, 3.0), 0.2));
  DecomposeBudget roomy;
  roomy.max_leaves = 100000;
  EXPECT_EQ(layout_error([&] { decompose_convex(star16, flat_project, flat_to3d, {}, &roomy); }),
            "quad decomposition exceeded the finite call budget (96)");
  EXPECT_EQ(roomy.calls, 97);
  EXPECT_GT(roomy.leaves, 32);
}

TEST(ConvexDecomposition, FanChangesTheCallersLoopAndItsMarksOutliveAnError) {
  // Arms 3.7 wide sampled every 0.5: the fan's rays land between samples, so two landing items
  // are inserted into the caller's own loop.
  ItemLoop l = flat_loop(sampled_polygon(zrv_test::l_corners(10.0, 3.7), 0.5));
  const ItemLoop before = l;
  DecomposeOptions no_necks;
  no_necks.split_necks = false;
  DecomposeBudget one_leaf;
  one_leaf.max_leaves = 1;
  EXPECT_EQ(layout_error([&] { decompose_convex(l, flat_project, flat_to3d, no_necks, &one_leaf); }),
            "quad decomposition exceeded the sub-region budget (1)");
  ASSERT_EQ(l.size(), before.size() + 2);
  int inserted = 0;
  for (const auto& it : l) {
    if (std::find(before.begin(), before.end(), it) != before.end()) continue;
    ++inserted;
    EXPECT_TRUE(it->forced);
    EXPECT_TRUE(it->locked);
    EXPECT_FALSE(it->cut);
    const bool on_left = std::abs(it->p2[0]) < 1e-12 && std::abs(it->p2[1] - 3.7) < 1e-12;
    const bool on_bottom = std::abs(it->p2[1]) < 1e-12 && std::abs(it->p2[0] - 3.7) < 1e-12;
    EXPECT_TRUE(on_left || on_bottom);
  }
  EXPECT_EQ(inserted, 2);
  // The apex keeps its marks although the decomposition failed.
  const auto apex = std::find_if(l.begin(), l.end(), [](const LoopItemPtr& it) {
    return it->p2 == Vec2{3.7, 3.7};
  });
  ASSERT_NE(apex, l.end());
  EXPECT_TRUE((*apex)->forced);
  EXPECT_EQ((*apex)->fan_count, 1);
}
