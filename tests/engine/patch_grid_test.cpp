#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "zr_vantro_engine/patch_grid.hpp"
#include "zr_vantro_engine/py_compat.hpp"

using namespace zr_vantro_engine;

namespace {

using Side = std::vector<Vec2>;

struct Patch {
  Side bottom, right, top_rev, left_rev;
};

// The four sides of the map (u, v) -> f(u, v), sampled at i / cu and j / cv.
template <class F>
Patch sampled_patch(long long cu, long long cv, F f) {
  Patch p;
  for (long long i = 0; i <= cu; ++i) {
    const double u = static_cast<double>(i) / static_cast<double>(cu);
    p.bottom.push_back(f(u, 0.0));
    p.top_rev.push_back(f(u, 1.0));
  }
  for (long long j = 0; j <= cv; ++j) {
    const double v = static_cast<double>(j) / static_cast<double>(cv);
    p.left_rev.push_back(f(0.0, v));
    p.right.push_back(f(1.0, v));
  }
  return p;
}

Vec2 unit(double u, double v) { return {u, v}; }

void expect_near(const Vec2& a, const Vec2& b, double tol, const char* what) {
  EXPECT_NEAR(a[0], b[0], tol) << what;
  EXPECT_NEAR(a[1], b[1], tol) << what;
}

// The four borders of a grid reproduce the four sides.
void expect_borders_on_sides(const Grid2& g, const Patch& p) {
  const std::size_t cu = p.bottom.size() - 1, cv = p.right.size() - 1;
  ASSERT_EQ(g.size(), cv + 1);
  for (std::size_t i = 0; i <= cu; ++i) {
    expect_near(g[0][i], p.bottom[i], 1e-12, "bottom");
    expect_near(g[cv][i], p.top_rev[i], 1e-12, "top");
  }
  for (std::size_t j = 0; j <= cv; ++j) {
    expect_near(g[j][0], p.left_rev[j], 1e-12, "left");
    expect_near(g[j][cu], p.right[j], 1e-12, "right");
  }
}

}  // namespace

TEST(PatchGrid, SmoothstepWeights) {
  const struct {
    double s, w;
  } cases[] = {{-0.5, 0.0}, {0.0, 0.0},     {0.25, 0.15625}, {0.5, 0.5},
               {0.75, 0.84375}, {1.0, 1.0}, {2.0, 1.0},      {0.125, 0.04296875}};
  for (const auto& c : cases) EXPECT_EQ(_offset_blend_v1798(c.s), c.w) << c.s;
  for (double s = 0.0; s <= 1.0; s += 0.0625)
    EXPECT_NEAR(_offset_blend_v1798(1.0 - s), 1.0 - _offset_blend_v1798(s), 1e-15) << s;
}

TEST(PatchGrid, CoonsLatticesOfTheUnitSquare) {
  const Patch sq = sampled_patch(2, 2, unit);
  const Grid2 g = _coons2(sq.bottom, sq.right, sq.top_rev, sq.left_rev);
  ASSERT_EQ(g.size(), 3u);
  for (int j = 0; j < 3; ++j) {
    ASSERT_EQ(g[j].size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(g[j][i], (Vec2{i / 2.0, j / 2.0}));
  }
  // Rectangular: 3 bottom points and 4 right points give 4 rows of 3.
  const Patch r = sampled_patch(2, 3, unit);
  const Grid2 gr = _coons2_rect(r.bottom, r.right, r.top_rev, r.left_rev);
  ASSERT_EQ(gr.size(), 4u);
  for (int j = 0; j < 4; ++j) {
    ASSERT_EQ(gr[j].size(), 3u);
    for (int i = 0; i < 3; ++i) expect_near(gr[j][i], {i / 2.0, j / 3.0}, 1e-15, "rect");
  }
}

TEST(PatchGrid, CoonsReproducesABilinearMapAndShiftsByAnOpenCorner) {
  auto bilinear = [](double u, double v) {
    const Vec2 p00{0, 0}, p10{4, 1}, p01{-1, 3}, p11{5, 6};
    return Vec2{(1 - u) * (1 - v) * p00[0] + u * (1 - v) * p10[0] + (1 - u) * v * p01[0] +
                    u * v * p11[0],
                (1 - u) * (1 - v) * p00[1] + u * (1 - v) * p10[1] + (1 - u) * v * p01[1] +
                    u * v * p11[1]};
  };
  const Patch p = sampled_patch(5, 3, bilinear);
  const Grid2 g = _coons2_rect(p.bottom, p.right, p.top_rev, p.left_rev);
  for (int j = 0; j <= 3; ++j)
    for (int i = 0; i <= 5; ++i) expect_near(g[j][i], bilinear(i / 5.0, j / 3.0), 1e-12, "map");

  // left_rev[0] away from bottom[0]: grid[0][0] follows left_rev, row 0 shifts by (1 - u) d.
  Patch q = sampled_patch(4, 4, unit);
  q.left_rev[0] = {0.0, -0.4};
  const Grid2 gq = _coons2(q.bottom, q.right, q.top_rev, q.left_rev);
  expect_near(gq[0][0], q.left_rev[0], 1e-15, "corner");
  for (int i = 0; i <= 4; ++i)
    expect_near(gq[0][i], {i / 4.0, -0.4 * (1.0 - i / 4.0)}, 1e-15, "shifted row");
}

TEST(PatchGrid, OffsetGridHandsOverSlowlyNearTheSides) {
  // A bump on the bottom side, straight elsewhere: node y = j / cv + (1 - v) h_i, so the bump's
  // share in row j reads off the blend weight v of that row.
  for (long long cv : {4LL, 8LL}) {
    const long long cu = 4;
    Patch p = sampled_patch(cu, cv, unit);
    p.bottom[2][1] = -0.5;
    const Grid2 g = _contour_offset_grid2_v1798(p.bottom, p.right, p.top_rev, p.left_rev);
    expect_borders_on_sides(g, p);
    const double v1 = 1.0 - (g[1][2][1] - 1.0 / static_cast<double>(cv)) / -0.5;
    EXPECT_NEAR(v1, cv == 4 ? 0.15625 : 0.04296875, 1e-12);
    const Grid2 lin = _coons2_rect(p.bottom, p.right, p.top_rev, p.left_rev);
    const double lin_v1 = 1.0 - (lin[1][2][1] - 1.0 / static_cast<double>(cv)) / -0.5;
    EXPECT_NEAR(lin_v1, 1.0 / static_cast<double>(cv), 1e-12);
  }
  // Counts of at most two per direction: the weights are 0, 0.5 and 1, the grids are equal.
  Patch s = sampled_patch(2, 2, unit);
  s.bottom[1] = {0.3, -0.2};
  s.right[1] = {1.4, 0.7};
  EXPECT_EQ(_contour_offset_grid2_v1798(s.bottom, s.right, s.top_rev, s.left_rev),
            _coons2_rect(s.bottom, s.right, s.top_rev, s.left_rev));
  // A two-by-two-point patch is its four corners.
  const Patch c = sampled_patch(1, 1, unit);
  EXPECT_EQ(_contour_offset_grid2_v1798(c.bottom, c.right, c.top_rev, c.left_rev),
            (Grid2{{{0, 0}, {1, 0}}, {{0, 1}, {1, 1}}}));
  // Fewer than two points on bottom or right: one row of bottom unchanged.
  EXPECT_EQ(_contour_offset_grid2_v1798({{3, 4}}, c.right, c.top_rev, c.left_rev),
            (Grid2{{{3, 4}}}));
  EXPECT_EQ(_contour_offset_grid2_v1798(c.bottom, {{1, 0}}, c.top_rev, c.left_rev),
            (Grid2{c.bottom}));
}

TEST(PatchGrid, CountsComeFromBottomAndRightOnly) {
  // Longer top and left sides: the extra points are ignored, p11 is top_rev[cu].
  Patch p = sampled_patch(3, 3, unit);
  Patch longer = p;
  longer.top_rev.push_back({9, 9});
  longer.left_rev.push_back({-9, 9});
  EXPECT_EQ(_coons2(longer.bottom, longer.right, longer.top_rev, longer.left_rev),
            _coons2(p.bottom, p.right, p.top_rev, p.left_rev));
  EXPECT_EQ(_contour_offset_grid2_v1798(longer.bottom, longer.right, longer.top_rev,
                                        longer.left_rev),
            _contour_offset_grid2_v1798(p.bottom, p.right, p.top_rev, p.left_rev));
  // Shorter ones fail with an index error, never read past the end.
  Side short_top(p.top_rev.begin(), p.top_rev.end() - 1);
  EXPECT_THROW(_coons2(p.bottom, p.right, short_top, p.left_rev), IndexError);
  EXPECT_THROW(_contour_offset_grid2_v1798(p.bottom, p.right, short_top, p.left_rev), IndexError);
  Side short_left(p.left_rev.begin(), p.left_rev.end() - 1);
  EXPECT_THROW(_coons2_rect(p.bottom, p.right, p.top_rev, short_left), IndexError);
  // The square grid takes its one count from bottom: a right of other length is not measured.
  const Patch wide = sampled_patch(3, 5, unit);
  EXPECT_EQ(_coons2(wide.bottom, wide.right, wide.top_rev, wide.left_rev).size(), 4u);
  EXPECT_EQ(_coons2_rect(wide.bottom, wide.right, wide.top_rev, wide.left_rev).size(), 6u);
}

TEST(PatchGrid, DegenerateCounts) {
  const Patch c = sampled_patch(2, 2, unit);
  EXPECT_TRUE(_coons2({}, c.right, c.top_rev, c.left_rev).empty());
  EXPECT_THROW(_coons2({{0, 0}}, c.right, c.top_rev, c.left_rev), ZeroDivisionError);
  EXPECT_TRUE(_coons2_rect(c.bottom, {}, c.top_rev, c.left_rev).empty());
  EXPECT_THROW(_coons2_rect(c.bottom, {{1, 0}}, c.top_rev, c.left_rev), ZeroDivisionError);
  EXPECT_THROW(_coons2_rect({{0, 0}}, c.right, c.top_rev, c.left_rev), ZeroDivisionError);
  const Grid2 empty_rows = _coons2_rect({}, c.right, c.top_rev, c.left_rev);
  ASSERT_EQ(empty_rows.size(), 3u);
  for (const auto& row : empty_rows) EXPECT_TRUE(row.empty());
  // The interior grid builds the Coons grid first: its errors pass through.
  EXPECT_THROW(_interior_grid2_v1798({{0, 0}}, c.right, c.top_rev, c.left_rev), ZeroDivisionError);
  EXPECT_THROW(_interior_grid2_v1798(c.bottom, {{1, 0}}, c.top_rev, c.left_rev, true),
               ZeroDivisionError);
  // An empty right with rect: no Coons cell, the one-row offset grid is returned.
  EXPECT_EQ(_interior_grid2_v1798(c.bottom, {}, c.top_rev, c.left_rev, true), (Grid2{c.bottom}));
}

TEST(PatchGrid, FoldCount) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const char* name;
    Grid2 grid;
    long long folds;
  } cases[] = {
      {"empty", {}, 0},
      {"one row", {{{0, 0}, {1, 0}, {2, 0}}}, 0},
      {"single-point rows", {{{0, 0}}, {{0, 1}}}, 0},
      {"one counter-clockwise cell", {{{0, 0}, {1, 0}}, {{0, 1}, {1, 1}}}, 0},
      {"one clockwise cell", {{{0, 0}, {0, 1}}, {{1, 0}, {1, 1}}}, 0},
      {"all zero area", {{{0, 0}, {1, 0}, {2, 0}}, {{0, 0}, {1, 0}, {2, 0}}}, 2},
      // Column x runs 0, 1, 0.5, 0.2, 1.2: cells 0 and 3 counter-clockwise, 1 and 2 clockwise.
      {"two and two",
       {{{0, 0}, {1, 0}, {0.5, 0}, {0.2, 0}, {1.2, 0}}, {{0, 1}, {1, 1}, {0.5, 1}, {0.2, 1}, {1.2, 1}}},
       2},
      {"not a number", {{{0, 0}, {1, 0}, {2, 0}}, {{0, 1}, {1, nan}, {2, 1}}}, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(_grid2_fold_count_v1798(c.grid), c.folds) << c.name;
  // A later row shorter than the first is an index error.
  EXPECT_THROW(_grid2_fold_count_v1798(Grid2{{{0, 0}, {1, 0}, {2, 0}}, {{0, 1}, {1, 1}}}),
               IndexError);
  // The count does not depend on the grid's overall winding.
  Grid2 mirrored = cases[6].grid;
  for (auto& row : mirrored)
    for (auto& p : row) p[0] = -p[0];
  EXPECT_EQ(_grid2_fold_count_v1798(mirrored), 2);
}

TEST(PatchGrid, InteriorGridPrefersTheOffsetGridUnlessItFoldsMore) {
  // A family of patches whose bottom side carries a plateau of growing height into the patch:
  // the offset grid keeps its first rows close to the plateau and hands over steeply in the
  // middle, so once the plateau passes two thirds of the height its middle rows run backwards
  // and fold, while the Coons rows still rise. Each patch must get the offset grid unless that folds
  // strictly more cells than the Coons grid.
  int offset_taken = 0, coons_taken = 0;
  for (int strength = 0; strength <= 40; ++strength) {
    for (bool rect : {false, true}) {
      const long long cu = 8, cv = rect ? 6 : 8;
      Patch p = sampled_patch(cu, cv, unit);
      for (int i = 2; i <= 6; ++i) p.bottom[i][1] = 0.0235 * strength;
      const Grid2 seed = rect ? _coons2_rect(p.bottom, p.right, p.top_rev, p.left_rev)
                              : _coons2(p.bottom, p.right, p.top_rev, p.left_rev);
      const Grid2 offset = _contour_offset_grid2_v1798(p.bottom, p.right, p.top_rev, p.left_rev);
      const Grid2 got = _interior_grid2_v1798(p.bottom, p.right, p.top_rev, p.left_rev, rect);
      expect_borders_on_sides(got, p);
      if (_grid2_fold_count_v1798(offset) > _grid2_fold_count_v1798(seed)) {
        EXPECT_EQ(got, seed) << strength;
        ++coons_taken;
      } else {
        EXPECT_EQ(got, offset) << strength;
        ++offset_taken;
      }
    }
  }
  EXPECT_GT(offset_taken, 0);
  EXPECT_GT(coons_taken, 0);
}
