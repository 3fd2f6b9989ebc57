/*
 * Checks the grid of parameter points blended from four sampled boundary curves: its size and
 * layout, its agreement with the sides, its interior, and its behaviour on fractional divisions
 * and short sides. Nodes are read as g[j][i], with row j running from bottom to top and column i
 * from left to right. The blend adds the bottom-top and left-right interpolations and subtracts
 * the bilinear blend of the corners, which would otherwise count twice.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "zr_vx_core/host/coons_uv.hpp"

using namespace zr_vx_core;

namespace {

// Gives n + 1 evenly spaced points with both ends included, the count a side needs for n
// divisions. n must be at least 1, since n = 0 would divide zero by zero.
std::vector<Vec2> line(Vec2 a, Vec2 b, int n) {
  std::vector<Vec2> out;
  for (int k = 0; k <= n; ++k) {
    const double t = static_cast<double>(k) / n;
    out.push_back({a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t});
  }
  return out;
}

// A quarter of an annulus in the parameter plane: radii 1 and 2, angle 0 to 90 degrees.
// bottom/top run along the radius at angle 0 and 90 degrees, left/right along the arcs.
Vec2 annulus(double r, double a) { return {r * std::cos(a), r * std::sin(a)}; }

}  // namespace

TEST(CoonsUvGrid, UnitSquareAndRegularRectangle) {
  // The sides are passed as bottom, right, top, left, but they do not run round the loop: bottom
  // and top both go left to right, right and left both go upwards. Reversing one would pair the
  // wrong samples across the grid.
  const UvGrid g = _coons_uv_grid_from_four_sides({{0, 0}, {1, 0}}, {{1, 0}, {1, 1}},
                                                  {{0, 1}, {1, 1}}, {{0, 0}, {0, 1}}, 1, 1);
  ASSERT_EQ(g.size(), 2u);
  EXPECT_EQ(g[0], (std::vector<Vec2>{{0, 0}, {1, 0}}));
  EXPECT_EQ(g[1], (std::vector<Vec2>{{0, 1}, {1, 1}}));

  // Two divisions each way over a 2 by 4 rectangle give steps of 1 in u and 2 in v.
  const UvGrid r = _coons_uv_grid_from_four_sides(line({0, 0}, {2, 0}, 2), line({2, 0}, {2, 4}, 2),
                                                  line({0, 4}, {2, 4}, 2), line({0, 0}, {0, 4}, 2),
                                                  2, 2);
  ASSERT_EQ(r.size(), 3u);
  for (int j = 0; j < 3; ++j) {
    ASSERT_EQ(r[j].size(), 3u);
    for (int i = 0; i < 3; ++i) {
      EXPECT_DOUBLE_EQ(r[j][i][0], i * 1.0);
      EXPECT_DOUBLE_EQ(r[j][i][1], j * 2.0);
    }
  }
}

TEST(CoonsUvGrid, CurvedSidesAreReproducedAndInteriorBlends) {
  const int nu = 6, nv = 8;
  std::vector<Vec2> bottom, top, left, right;
  for (int i = 0; i <= nu; ++i) {
    const double r = 1.0 + static_cast<double>(i) / nu;
    bottom.push_back(annulus(r, 0.0));
    top.push_back(annulus(r, M_PI / 2));
  }
  for (int j = 0; j <= nv; ++j) {
    const double a = (M_PI / 2) * j / nv;
    left.push_back(annulus(1.0, a));
    right.push_back(annulus(2.0, a));
  }
  const UvGrid g = _coons_uv_grid_from_four_sides(bottom, right, top, left, nu, nv);
  ASSERT_EQ(g.size(), static_cast<std::size_t>(nv + 1));
  for (int j = 0; j <= nv; ++j) {
    ASSERT_EQ(g[j].size(), static_cast<std::size_t>(nu + 1));
    // The tolerance absorbs rounding, as the cosine of 90 degrees is not exactly zero in floating
    // point and the blend's cancelling terms may leave a residue.
    for (int c = 0; c < 2; ++c) {
      EXPECT_NEAR(g[j][0][c], left[j][c], 1e-12);
      EXPECT_NEAR(g[j][nu][c], right[j][c], 1e-12);
    }
  }
  for (int i = 0; i <= nu; ++i) {
    for (int c = 0; c < 2; ++c) {
      EXPECT_NEAR(g[0][i][c], bottom[i][c], 1e-12);
      EXPECT_NEAR(g[nv][i][c], top[i][c], 1e-12);
    }
  }
  // Every interior node lies inside the annulus sector: the blend stays within the region.
  for (int j = 1; j < nv; ++j) {
    // The straight bottom and top blend to the same point as the four corners, so those terms
    // cancel and the left-right blend remains. The node at i = 3, j = 4 thus has radius 1 + 3/6 =
    // 1.5 at 45 degrees, strictly inside the sector.
    for (int i = 1; i < nu; ++i) {
      const double rad = std::hypot(g[j][i][0], g[j][i][1]);
      EXPECT_GT(rad, 1.0);
      EXPECT_LT(rad, 2.0);
      EXPECT_GT(g[j][i][0], 0.0);
      EXPECT_GT(g[j][i][1], 0.0);
    }
  }
}

TEST(CoonsUvGrid, DivisionsTruncateAndCornersComeFromBottomAndTop) {
  // u_div 0 counts as 1; 2.7 as 2.
  EXPECT_EQ(_coons_uv_grid_from_four_sides({{0, 0}, {1, 0}}, {{1, 0}, {1, 1}}, {{0, 1}, {1, 1}},
                                           {{0, 0}, {0, 1}}, 0, 1)[0]
                .size(),
            2u);
  // The sides hold 3 and 2 points, just enough for 2.7 cut to 2 and 1.2 cut to 1. Rounding 2.7 up
  // to 3 would ask for a fourth point.
  const UvGrid g = _coons_uv_grid_from_four_sides(line({0, 0}, {1, 0}, 2), line({1, 0}, {1, 1}, 1),
                                                  line({0, 1}, {1, 1}, 2), line({0, 0}, {0, 1}, 1),
                                                  2.7, 1.2);
  EXPECT_EQ(g.size(), 2u);
  EXPECT_EQ(g[0].size(), 3u);
  // A left side that starts off the bottom's corner moves row 0 by (1 - u) of the offset.
  const UvGrid s = _coons_uv_grid_from_four_sides(line({0, 0}, {1, 0}, 2), line({1, 0}, {1, 1}, 1),
                                                  line({0, 1}, {1, 1}, 2), {{0.1, 0.0}, {0, 1}},
                                                  2, 1);
  EXPECT_DOUBLE_EQ(s[0][0][0], 0.1);
  // At u = 0.5 the bottom gives 0.5, the left-right blend 0.55 and the corner blend 0.5, so the
  // node is 0.5 + 0.55 - 0.5 = 0.55. The corner blend uses the bottom's own start, not the left's,
  // so the offset stays.
  EXPECT_DOUBLE_EQ(s[0][1][0], 0.5 + 0.05);
  EXPECT_DOUBLE_EQ(s[0][2][0], 1.0);
  // Row 1 is unmoved because the left side's upper end still meets the top's corner.
  EXPECT_DOUBLE_EQ(s[1][1][0], 0.5);
}

TEST(CoonsUvGrid, ShortSidesFail) {
  const auto bottom = line({0, 0}, {1, 0}, 2), top = line({0, 1}, {1, 1}, 2);
  const auto left = line({0, 0}, {0, 1}, 2), right = line({1, 0}, {1, 1}, 2);
  // The right side has 2 points where two divisions need 3, so the read past its end throws rather
  // than reusing the last point.
  EXPECT_THROW(_coons_uv_grid_from_four_sides(bottom, line({1, 0}, {1, 1}, 1), top, left, 2, 2),
               std::out_of_range);
  EXPECT_THROW(_coons_uv_grid_from_four_sides({}, right, top, left, 2, 2), std::out_of_range);
  EXPECT_THROW(_coons_uv_grid_from_four_sides(bottom, right, {}, left, 2, 2), std::out_of_range);
}
