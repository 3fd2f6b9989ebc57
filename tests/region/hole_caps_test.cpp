// Hole caps: the tolerant point-in-triangle test, ear clipping of a rim, and caps appended to a
// triangle mesh.
#include <gtest/gtest.h>

#include "region_support.hpp"
#include "zr_vx_core/region/hole_caps.hpp"
#include "zr_vx_core/shell/engine_loader.hpp"

using namespace regiontest;
using namespace zr_vx_core;

namespace {

class HoleCaps : public RegionTest {};

using Tris = std::vector<TriIndex>;
using Loop = std::vector<Vec3>;

// The last point repeats the first; capping has to drop it, since the tests below expect four
// vertices and two triangles from these five points.
const Loop kSquareClosed{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}};
const Loop kL{{0, 0, 5}, {3, 0, 5}, {3, 1, 5}, {1, 1, 5}, {1, 3, 5}, {0, 3, 5}};
// The point (1, 1) occurs at index 2 and again at index 5. With corners counted as inside, a
// triangle at a convex corner always holds the other copy, so no ear can be cut and clipping
// stalls.
const Loop kPinched{{0, 0, 0}, {2, 0, 0}, {1, 1, 0}, {2, 2, 0}, {0, 2, 0}, {1, 1, 0}};

Loop reversed(Loop l) {
  std::reverse(l.begin(), l.end());
  return l;
}

Loop convex(std::size_t n, bool ccw) {
  Loop l;
  for (std::size_t i = 0; i < n; ++i) {
    // The product 2 * M_PI * i is taken first, so the division by n is not an integer one. A
    // clockwise rim only negates the angle, and point 0 is (1, 0, 0.3) either way.
    const double t = 2 * M_PI * i / n * (ccw ? 1 : -1);
    l.push_back({std::cos(t), std::sin(t), 0.3});
  }
  return l;
}

}  // namespace

TEST_F(HoleCaps, PointInTriangle) {
  const Vec2 a{0, 0}, b{1, 0}, c{0, 1};
  struct Case {
    Vec2 p;
    bool inside;
  };
  // The first two points bracket the tolerance: 1e-13 below the edge from a to b still counts as
  // inside, 1e-11 below does not.
  for (const Case k : {Case{{0.5, -1e-13}, true}, Case{{0.5, -1e-11}, false}, Case{{1, 0}, true},
                       Case{{0.25, 0.25}, true}, Case{{0.6, 0.6}, false}}) {
    EXPECT_EQ(_point_in_tri2_v50(k.p, a, b, c), k.inside) << k.p[0] << "," << k.p[1];
    // Swapping b and c reverses the winding, which must not change the answer.
    EXPECT_EQ(_point_in_tri2_v50(k.p, a, c, b), k.inside) << k.p[0] << "," << k.p[1];
  }
  // Degenerate triangles: coincident corners contain everything; collinear corners their line.
  EXPECT_TRUE(_point_in_tri2_v50({7, -3}, {1, 1}, {1, 1}, {1, 1}));
  EXPECT_TRUE(_point_in_tri2_v50({5, 5}, {0, 0}, {1, 1}, {2, 2}));
  EXPECT_TRUE(_point_in_tri2_v50({-4, -4}, {0, 0}, {1, 1}, {2, 2}));
  // Off the line, the cross products along the three edges are -1, -1 and 2: their signs differ,
  // so the point is outside.
  EXPECT_FALSE(_point_in_tri2_v50({1, 0}, {0, 0}, {1, 1}, {2, 2}));
}

TEST_F(HoleCaps, EarClippingOfRims) {
  struct Case {
    const char* what;
    Loop rim;
    Tris expected;
  };
  // The exact order of triangles and corners is compared. In the L, corner 0 is no ear at first
  // because triangle (5, 0, 1) holds the reflex point 3 at (1, 1); corners 1 and 2 go first, then
  // (5, 0, 3) is free, and (3, 4, 5) remains.
  const std::vector<Case> cases{
      {"L", kL, {{0, 1, 2}, {0, 2, 3}, {5, 0, 3}, {3, 4, 5}}},
      {"L reversed", reversed(kL), {{5, 0, 1}, {5, 1, 2}, {5, 2, 3}, {3, 4, 5}}},
      {"convex 6 ccw", convex(6, true), {{5, 0, 1}, {5, 1, 2}, {5, 2, 3}, {3, 4, 5}}},
      {"convex 6 cw", convex(6, false), {{5, 0, 1}, {5, 1, 2}, {5, 2, 3}, {3, 4, 5}}},
      {"triangle", Loop{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}},
      {"collinear triple", Loop{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {{0, 1, 2}}},
      {"pinched (stalls)", kPinched, {}},
      {"two points", Loop{{0, 0, 0}, {1, 0, 0}}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(_triangulate_cap_loop_v50(c.rim), c.expected) << c.what;
  // A strictly convex rim of n points: (n-1, 0, 1), (n-1, 1, 2), ..., then (n-3, n-2, n-1).
  const Tris t = _triangulate_cap_loop_v50(convex(40, true));
  // Clipping n points leaves n - 2 triangles; the size is asserted because the loop below indexes
  // up to t[36].
  ASSERT_EQ(t.size(), 38u);
  for (std::int64_t k = 0; k < 37; ++k) EXPECT_EQ(t[k], (TriIndex{39, k, k + 1}));
  EXPECT_EQ(t.back(), (TriIndex{37, 38, 39}));
}

TEST_F(HoleCaps, CapsAppendRimsAndTrianglesAfterTheMesh) {
  // The closed square on empty lists.
  {
    std::vector<Vec3> verts;
    Tris tris;
    EXPECT_EQ(_append_hole_caps_v50(verts, tris, std::vector<Loop>{kSquareClosed}), 2u);
    EXPECT_EQ(verts, (std::vector<Vec3>{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}));
    EXPECT_EQ(tris, (Tris{{3, 0, 1}, {1, 2, 3}}));
  }
  // Three loops after a mesh of 4 points and 2 triangles: the square, two coincident points, L.
  {
    std::vector<Vec3> verts{{9, 9, 9}, {8, 9, 9}, {9, 8, 9}, {8, 8, 9}};
    Tris tris{{0, 1, 2}, {1, 3, 2}};
    // These points, 1e-11 apart, must add neither vertices nor triangles: the totals are 4 + 4 + 0
    // + 6 = 14 vertices and 2 + 0 + 4 = 6 new triangles.
    const Loop coincident{{4, 4, 4}, {4, 4, 4 + 1e-11}};
    EXPECT_EQ(_append_hole_caps_v50(verts, tris, std::vector<Loop>{kSquareClosed, coincident, kL}), 6u);
    ASSERT_EQ(verts.size(), 14u);
    EXPECT_EQ(verts[4], kSquareClosed[0]);
    EXPECT_EQ(verts[8], kL[0]);
    // Rim indices are shifted by the vertex count before each cap: the square's (3, 0, 1) becomes
    // (7, 4, 5) with base 4, and the L's (0, 1, 2) becomes (8, 9, 10) with base 8.
    EXPECT_EQ(tris, (Tris{{0, 1, 2}, {1, 3, 2}, {7, 4, 5}, {5, 6, 7}, {8, 9, 10}, {8, 10, 11}, {13, 8, 11}, {11, 12, 13}}));
  }
  // The stalled rim becomes a fan round its centroid.
  {
    std::vector<Vec3> verts{{0, 0, 0}};
    Tris tris;
    EXPECT_EQ(_append_hole_caps_v50(verts, tris, std::vector<Loop>{kPinched}), 6u);
    ASSERT_EQ(verts.size(), 8u);
    EXPECT_NEAR(verts[1][0], 1.0, 1e-15);
    EXPECT_NEAR(verts[1][1], 1.0, 1e-15);
    // The centroid is stored ahead of its rim, at index 1 with the rim at 2 to 7, and the last
    // triangle wraps back to 2.
    EXPECT_EQ(tris, (Tris{{1, 2, 3}, {1, 3, 4}, {1, 4, 5}, {1, 5, 6}, {1, 6, 7}, {1, 7, 2}}));
  }
  // Nothing to cap.
  std::vector<Vec3> verts{{1, 2, 3}};
  Tris tris;
  EXPECT_EQ(_append_hole_caps_v50(verts, tris, std::nullopt), 0u);
  EXPECT_EQ(_append_hole_caps_v50(verts, tris, std::vector<Loop>{}), 0u);
  EXPECT_EQ(_append_hole_caps_v50(verts, tris, std::vector<Loop>{{{0, 0, 0}, {1, 0, 0}}}), 0u);
  EXPECT_EQ(verts.size(), 1u);
  EXPECT_TRUE(tris.empty());
}

TEST_F(HoleCaps, WithoutTheEngineEveryCapIsAFan) {
  zr_vx_core::set_engine_load_failure_for_tests(true);
  reload();
  EXPECT_TRUE(_triangulate_cap_loop_v50(kL).empty());
  std::vector<Vec3> verts;
  Tris tris;
  // A fan has one triangle per rim point, 4 + 6 = 10, and adds one centroid per loop.
  EXPECT_EQ(_append_hole_caps_v50(verts, tris, std::vector<Loop>{kSquareClosed, kL}), 10u);
  EXPECT_EQ(verts.size(), 5u + 7u);
  EXPECT_EQ(tris.front(), (TriIndex{0, 1, 2}));
  // The square's fan fills triangles 0 to 3 and vertices 0 to 4, so the L's fan starts here with
  // its centroid at 5.
  EXPECT_EQ(tris[4], (TriIndex{5, 6, 7}));
}
