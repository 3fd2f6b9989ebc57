#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "zr_vantro_engine/polygon2d.hpp"
#include "zr_vantro_engine/py_compat.hpp"

using namespace zr_vantro_engine;

namespace {
const std::vector<Vec2> kSquare{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
std::vector<Vec2> reversed(std::vector<Vec2> v) {
  std::reverse(v.begin(), v.end());
  return v;
}
}  // namespace

TEST(Polygon2d, SignedArea) {
  EXPECT_EQ(polygon_signed_area2(kSquare), 1.0);
  EXPECT_EQ(polygon_signed_area2(reversed(kSquare)), -1.0);
  std::vector<Vec2> closed = kSquare;
  closed.push_back(kSquare.front());
  EXPECT_EQ(polygon_signed_area2(closed), 1.0);
  EXPECT_EQ(polygon_signed_area2({}), 0.0);
  EXPECT_EQ(polygon_signed_area2({{1, 2}}), 0.0);
  EXPECT_EQ(polygon_signed_area2({{1, 2}, {3, 5}}), 0.0);
}

TEST(Polygon2d, PointInPolygonHalfOpenBoundary) {
  struct Case {
    Vec2 p;
    bool inside;
  } cases[] = {{{0.5, 0.5}, true}, {{0, 0.5}, true},  {{0.5, 0}, true},  {{1, 0.5}, false},
               {{0.5, 1}, false},  {{0, 0}, true},    {{1, 0}, false},   {{1, 1}, false},
               {{0, 1}, false},    {{2, 0.5}, false}, {{-1, 0.5}, false}};
  for (const auto& poly : {kSquare, reversed(kSquare)})
    for (const Case& c : cases)
      EXPECT_EQ(point_in_poly2(poly, c.p), c.inside) << c.p[0] << "," << c.p[1];
  EXPECT_FALSE(point_in_poly2({}, {0, 0}));
  // A concave outline: the notch of a U is outside.
  const std::vector<Vec2> u{{0, 0}, {3, 0}, {3, 3}, {2, 3}, {2, 1}, {1, 1}, {1, 3}, {0, 3}};
  EXPECT_FALSE(point_in_poly2(u, {1.5, 2}));
  EXPECT_TRUE(point_in_poly2(u, {0.5, 2}));
  EXPECT_TRUE(point_in_poly2(u, {1.5, 0.5}));
}

TEST(Polygon2d, BandedContainmentAnswersAsTheEdgeByEdgeTest) {
  // Outlines of many vertices: a circle (its lowest and highest vertices on the bands' ends), a
  // star whose spikes reach across many bands, a staircase whose level edges and corners lie on
  // a few y values shared by many vertices, a comb whose long teeth would crowd the bands, and
  // a small square (both tested edge by edge).
  auto circle = [](std::size_t n, double r) {
    std::vector<Vec2> p;
    for (std::size_t i = 0; i < n; ++i) {
      const double t = 2 * M_PI * static_cast<double>(i) / static_cast<double>(n);
      p.push_back({r * std::cos(t), r * std::sin(t)});
    }
    return p;
  };
  auto star = [](std::size_t spikes) {
    std::vector<Vec2> p;
    for (std::size_t i = 0; i < 2 * spikes; ++i) {
      const double t = M_PI * static_cast<double>(i) / static_cast<double>(spikes), r = i % 2 == 0 ? 2.0 : 0.3;
      p.push_back({r * std::cos(t), r * std::sin(t)});
    }
    return p;
  };
  std::vector<Vec2> stairs{{-2, -2}};
  for (int k = 0; k < 40; ++k) {
    const double x = -2.0 + 0.1 * k, y = -2.0 + 0.1 * (k + 1);
    stairs.push_back({x + 0.1, y - 0.1});
    stairs.push_back({x + 0.1, y});
  }
  stairs.push_back({-2, 2});
  std::vector<Vec2> comb{{-2, -2}};
  for (int k = 0; k < 30; ++k) {
    const double x = -2.0 + 4.0 * k / 30.0;
    comb.push_back({x, 1.9});
    comb.push_back({x + 0.05, 1.9});
    comb.push_back({x + 0.05, -1.8});
    comb.push_back({x + 4.0 / 30.0, -1.8});
  }
  comb.push_back({2, -2});
  const std::vector<std::pair<const char*, std::vector<Vec2>>> outlines{
      {"circle", circle(400, 1.5)}, {"star", star(60)}, {"stairs", stairs}, {"comb", comb}, {"square", kSquare}};
  for (const auto& [what, poly] : outlines) {
    const PolygonBands bands(poly);
    // Points on a lattice through the outline's box and beyond it, the outline's own vertices,
    // and points at the vertices' y values, with a y that is not a number.
    std::vector<Vec2> points;
    for (int i = -25; i <= 25; ++i)
      for (int j = -25; j <= 25; ++j) points.push_back({0.1 * i + 0.013, 0.1 * j});
    for (const Vec2& v : poly) {
      points.push_back(v);
      points.push_back({v[0] - 1e-9, v[1]});
      points.push_back({0.0, v[1]});
    }
    points.push_back({0.0, std::nan("")});
    int inside = 0;
    for (const Vec2& p : points) {
      const bool expected = point_in_poly2(poly, p);
      EXPECT_EQ(bands.contains(p), expected) << what << " at " << p[0] << "," << p[1];
      inside += expected ? 1 : 0;
    }
    EXPECT_GT(inside, 0) << what;
  }
}

TEST(Polygon2d, ProperCrossingAndAnyContact) {
  struct Case {
    Vec2 a, b, c, d;
    bool crosses, contacts;
    const char* what;
  } cases[] = {
      {{0, 0}, {2, 2}, {0, 2}, {2, 0}, true, true, "crossing"},
      {{0, 0}, {1, 1}, {1, 1}, {2, 0}, false, true, "shared end"},
      {{0, 0}, {2, 0}, {1, 0}, {1, 1}, false, true, "T"},
      {{0, 0}, {2, 0}, {1, 0}, {3, 0}, false, true, "collinear overlap"},
      {{0, 0}, {1, 0}, {2, 0}, {3, 0}, false, false, "collinear disjoint"},
      {{0, 0}, {1, 0}, {0, 1}, {1, 1}, false, false, "parallel"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(_seg_intersect2(c.a, c.b, c.c, c.d), c.crosses) << c.what;
    EXPECT_EQ(_seg_contact2(c.a, c.b, c.c, c.d), c.contacts) << c.what;
    EXPECT_EQ(_seg_contact2(c.c, c.d, c.a, c.b), c.contacts) << c.what << " swapped";
  }
  // Scale-relative tolerance: against (0,0)-(2,0) the tolerance is 4e-12.
  EXPECT_TRUE(_seg_contact2({0, 0}, {2, 0}, {1, 1e-13}, {1, 1}));
  EXPECT_FALSE(_seg_contact2({0, 0}, {2, 0}, {1, 1e-11}, {1, 1}));
  // The tolerance grows with the square of the coordinates: at 1e6 scale it is 4.
  EXPECT_TRUE(_seg_contact2({0, 0}, {2e6, 0}, {1e6, 1e-7}, {1e6, 1e6}));
  EXPECT_FALSE(_seg_contact2({0, 0}, {2e6, 0}, {1e6, 1e-5}, {1e6, 1e6}));
}

TEST(Polygon2d, ChordInsideAnLShape) {
  const std::vector<Vec2> l{{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};
  const std::pair<int, int> inside[] = {{0, 2}, {0, 3}, {1, 3}, {0, 4}};
  const std::pair<int, int> not_inside[] = {{1, 4}, {2, 4}, {2, 5}, {1, 5}};
  for (auto [a, b] : inside) {
    EXPECT_TRUE(segment_inside_poly2(l, a, b)) << a << "-" << b;
    EXPECT_TRUE(segment_inside_poly2(l, b, a)) << b << "-" << a;
  }
  for (auto [a, b] : not_inside) {
    EXPECT_FALSE(segment_inside_poly2(l, a, b)) << a << "-" << b;
    EXPECT_FALSE(segment_inside_poly2(l, b, a)) << b << "-" << a;
  }
  // Negative indices count from the end: -6 is vertex 0, -4 is vertex 2.
  EXPECT_TRUE(segment_inside_poly2(l, -6, -4));
  EXPECT_THROW(segment_inside_poly2(l, 0, 6), IndexError);
  EXPECT_FALSE(segment_inside_poly2({{0, 0}, {1, 0}}, 0, 1));
}

TEST(Polygon2d, ChordAcrossANeckAndAcrossANotch) {
  // A dog bone: two 4x4 lobes joined by a neck 1 wide.
  const std::vector<Vec2> bone{{0, 0}, {4, 0}, {4, 1.5}, {6, 1.5}, {6, 0}, {10, 0},
                               {10, 4}, {6, 4}, {6, 2.5}, {4, 2.5}, {4, 4}, {0, 4}};
  EXPECT_TRUE(segment_inside_poly2(bone, 2, 9));    // across the neck, (4,1.5)-(4,2.5)
  EXPECT_TRUE(segment_inside_poly2(bone, 3, 8));    // (6,1.5)-(6,2.5)
  EXPECT_FALSE(segment_inside_poly2(bone, 1, 10));  // (4,0)-(4,4) runs along the neck's edges
  EXPECT_FALSE(segment_inside_poly2(bone, 0, 5));   // the bottom line passes outside the neck
  EXPECT_FALSE(segment_inside_poly2(bone, 1, 4));   // (4,0)-(6,0) crosses the notch
}

TEST(Polygon2d, ChordOutsideWithoutTouchingAnyEdgeIsCaughtByTheProbes) {
  // An arrow head: the chord 0-2 from (0,0) to (4,0) runs below the reflex vertex (2,1),
  // wholly outside, and every edge of the polygon ends at one of its two ends, so only the
  // probes can see it; with any sample count it is outside.
  const std::vector<Vec2> arrow{{0, 0}, {2, 1}, {4, 0}, {2, 3}};
  const std::vector<Vec2> sq{{0, 0}, {4, 0}, {4, 4}, {0, 4}};
  for (long long samples : {5LL, 100LL, 2LL, 1LL, 0LL, -3LL}) {
    EXPECT_FALSE(segment_inside_poly2(arrow, 0, 2, samples)) << samples;
    EXPECT_TRUE(segment_inside_poly2(arrow, 1, 3, samples)) << samples;
    EXPECT_TRUE(segment_inside_poly2(sq, 0, 2, samples)) << samples;
  }
}
