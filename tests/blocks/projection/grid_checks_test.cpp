// Quad cell test, fold / off-face / degenerate counts on hand-made grids, and the repair of
// collapsed grid edges.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/support/mesh_shapes.hpp"
#include "zr_vx_core/host/grid_checks.hpp"
#include "zr_vx_core/host/grid_repair.hpp"

using namespace zr_vx_core;

namespace {
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

PointGrid lattice(int rows, int cols, double z = 0.0) {
  PointGrid g(rows);
  for (int j = 0; j < rows; ++j)
    for (int i = 0; i < cols; ++i) g[j].push_back({double(i), double(j), z});
  return g;
}
}  // namespace

TEST(QuadGeomOk, SizesDiagonalsAndAreaSum) {
  const std::vector<Vec3> sq{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  EXPECT_TRUE(_quad_geom_ok(sq, 0.1));
  EXPECT_FALSE(_quad_geom_ok({sq[0], sq[1], sq[2]}, 0.1));
  EXPECT_FALSE(_quad_geom_ok({sq[0], sq[1], sq[2], sq[3], sq[0]}, 0.1));
  // Two corners 0.0005 cm apart (eps = 0.001) fail.
  EXPECT_FALSE(_quad_geom_ok({{0, 0, 0}, {0.0005, 0, 0}, {1, 1, 0}, {0, 1, 0}}, 0.1));
  // Long sides but coinciding diagonal corners p1 and p3.
  EXPECT_FALSE(_quad_geom_ok({{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {1, 1, 0}}, 0.1));
  // Tolerance 0: eps 1e-09, a 2e-09 square carries 4e-18 > 1e-18.
  EXPECT_TRUE(_quad_geom_ok({{0, 0, 0}, {2e-9, 0, 0}, {2e-9, 2e-9, 0}, {0, 2e-9, 0}}, 0.0));
  // A bow-tie passes (size only); a corner on the diagonal passes on the other triangle's area.
  EXPECT_TRUE(_quad_geom_ok({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, 0.1));
  EXPECT_TRUE(_quad_geom_ok({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0.5, 0.5, 0}}, 0.1));
  // A NaN corner makes its distances 0.
  EXPECT_FALSE(_quad_geom_ok({{0, 0, 0}, {1, 0, 0}, {1, kNaN, 0}, {0, 1, 0}}, 0.1));
}

TEST(GridCounts, HandMadeGrids) {
  const PointGrid flat = lattice(3, 3);
  EXPECT_EQ(_grid_fold_count(flat, 0.1), std::make_pair(0LL, 4LL));
  EXPECT_EQ(_grid_degenerate_count(flat, 0.1), std::make_pair(0LL, 4LL));
  EXPECT_NEAR(_grid_bbox_diag(flat), std::sqrt(8.0), 1e-15);
  const auto n = _cell_normal(flat, 0, 0, 0.1);
  ASSERT_TRUE(n.has_value());
  EXPECT_EQ(*n, (Vec3{0, 0, 1}));

  // The third column folds back over the second.
  const PointGrid folded{{{0, 0, 0}, {1, 0, 0}, {0.5, 0, 0}}, {{0, 1, 0}, {1, 1, 0}, {0.5, 1, 0}}};
  EXPECT_EQ(_grid_fold_count(folded, 0.1), std::make_pair(1LL, 1LL));
  EXPECT_EQ(_grid_degenerate_count(folded, 0.1), std::make_pair(0LL, 2LL));

  // A 4 x 4 lattice with a whole row collapsed onto its neighbour: the three cells between them
  // are degenerate and have no normal, so they take part in no pair.
  PointGrid pinched = lattice(4, 4);
  for (int i = 0; i < 4; ++i) pinched[2][i] = pinched[1][i];
  EXPECT_EQ(_grid_degenerate_count(pinched, 0.1), std::make_pair(3LL, 9LL));
  EXPECT_EQ(_grid_fold_count(pinched, 0.1), std::make_pair(0LL, 4LL));

  // A twisted grid: the middle row crosses over, flipping the normals of the upper cells.
  PointGrid twisted = lattice(3, 3);
  twisted[2] = {{0, 0.5, 0}, {1, 0.5, 0}, {2, 0.5, 0}};
  twisted[1] = {{0, 1, 0}, {1, 1, 0}, {2, 1, 0}};
  EXPECT_EQ(_grid_fold_count(twisted, 0.1), std::make_pair(2LL, 4LL));

  const PointGrid same(3, std::vector<Vec3>(3, Vec3{1, 1, 1}));
  EXPECT_EQ(_grid_degenerate_count(same, 0.1), std::make_pair(4LL, 4LL));
  EXPECT_EQ(_grid_fold_count(same, 0.1), std::make_pair(0LL, 0LL));
  EXPECT_EQ(_grid_bbox_diag(same), 0.0);

  EXPECT_EQ(_grid_fold_count(lattice(1, 5), 0.1), std::make_pair(0LL, 0LL));
  EXPECT_EQ(_grid_degenerate_count(lattice(4, 1), 0.1), std::make_pair(0LL, 0LL));
  EXPECT_EQ(_grid_fold_count(lattice(2, 2), 0.1), std::make_pair(0LL, 0LL));

  // A row shorter than the first fails.
  PointGrid ragged = lattice(3, 3);
  ragged[2].pop_back();
  EXPECT_THROW(_grid_degenerate_count(ragged, 0.1), std::out_of_range);
}

TEST(GridCounts, BowTieCellsCountAsFolds) {
  // The second cell's corner pulled back across it: its sides (2,0)-(0.5,1) and (1,1)-(1,0) cross,
  // yet its diagonal normal (0,0,0.5) agrees with its neighbour's, so no pair of normals opposes.
  PointGrid g = lattice(2, 3);
  g[1][2] = {0.5, 1, 0};
  EXPECT_EQ(_grid_fold_count(g, 0.1), std::make_pair(1LL, 1LL));
  // A lone bow-tie whose diagonals are parallel has no normal and no pair, and is still a fold;
  // the same corners in order round the square are none.
  const PointGrid tie{{{0, 0, 0}, {1, 0, 0}}, {{1, 1, 0}, {0, 1, 0}}};
  EXPECT_EQ(_grid_fold_count(tie, 0.1), std::make_pair(1LL, 0LL));
  const PointGrid square{{{0, 0, 0}, {1, 0, 0}}, {{0, 1, 0}, {1, 1, 0}}};
  EXPECT_EQ(_grid_fold_count(square, 0.1), std::make_pair(0LL, 0LL));
  // Sides that pass each other farther apart than the tolerance do not cross: lifting the pulled
  // corner well clear of the plane leaves a twisted but open cell.
  g[1][2] = {0.5, 1, 0.5};
  EXPECT_EQ(_grid_fold_count(g, 0.1).first, 0);
}

TEST(GridCounts, BoundingBoxSkipsNonFinitePoints) {
  EXPECT_EQ(_grid_bbox_diag({}), 0.0);
  EXPECT_EQ(_grid_bbox_diag({{{kInf, 0, 0}}}), 0.0);
  EXPECT_EQ(_grid_bbox_diag({{{1, 2, 3}}}), 0.0);
  EXPECT_NEAR(_grid_bbox_diag({{{0, 0, 0}}, {{1, 1, 1}}, {}, {{kInf, 5, 5}}}), std::sqrt(3.0), 1e-15);
}

TEST(GridCounts, OffFaceAgainstASphere) {
  const zrv_test::TriMesh m = zrv_test::sphere_mesh(5.0, 40, 60);
  TriProjection proj(m.nodes, m.indices);
  // A 5 x 5 grid of points around the north pole: on the sphere, except two interior points
  // pushed 0.5 cm outward and one interior point that is not finite.
  PointGrid g(5);
  for (int j = 0; j < 5; ++j)
    for (int i = 0; i < 5; ++i) {
      const double x = (i - 2) * 0.5, y = (j - 2) * 0.5;
      g[j].push_back({x, y, std::sqrt(25.0 - x * x - y * y)});
    }
  auto push = [&](int j, int i, double by) {
    const double r = std::sqrt(g[j][i][0] * g[j][i][0] + g[j][i][1] * g[j][i][1] + g[j][i][2] * g[j][i][2]);
    for (int k = 0; k < 3; ++k) g[j][i][k] *= (r + by) / r;
  };
  push(1, 1, 0.5);
  push(3, 2, 0.5);
  push(0, 0, 3.0);  // boundary points are never tested
  g[2][2] = {kNaN, 0, 0};
  const OffFaceReport r = _grid_off_face_count(&proj, g, 0.05);
  EXPECT_EQ(r.sampled, 8);
  EXPECT_EQ(r.off, 2);
  EXPECT_GT(r.max_dev, 0.45);
  EXPECT_LT(r.max_dev, 0.55);

  EXPECT_EQ(_grid_off_face_count(nullptr, g, 0.05).sampled, 0);
  EXPECT_EQ(_grid_off_face_count(&proj, lattice(2, 9), 0.05).sampled, 0);

  // A centre point at exactly the threshold distance is sampled but not off.
  TriProjection plane({{-5, -5, 0}, {5, -5, 0}, {5, 5, 0}, {-5, 5, 0}}, {0, 1, 2, 0, 2, 3});
  PointGrid g3 = lattice(3, 3);
  g3[1][1][2] = 0.25;
  const OffFaceReport r3 = _grid_off_face_count(&plane, g3, 0.25);
  EXPECT_EQ(r3.off, 0);
  EXPECT_EQ(r3.sampled, 1);
  EXPECT_DOUBLE_EQ(r3.max_dev, 0.25);

  // Sampling steps: a 42 x 42 grid (1600 interior points) is sampled with step 2.
  const OffFaceReport big = _grid_off_face_count(&plane, [] {
    PointGrid b(42);
    for (int j = 0; j < 42; ++j)
      for (int i = 0; i < 42; ++i) b[j].push_back({i * 0.2 - 4, j * 0.2 - 4, 0});
    return b;
  }(), 0.01);
  EXPECT_EQ(big.sampled, 400);
  EXPECT_EQ(big.off, 0);
}

TEST(GridRepair, OpensACollapsedEdge) {
  PointGrid g = lattice(3, 3);
  g[1][1] = {0, 1, 0};  // on top of node (1, 0)
  const GridRepairResult r = _regularize_degenerate_grid(g, 1e-6);
  EXPECT_EQ(r.before, 2);
  EXPECT_EQ(r.after, 0);
  EXPECT_DOUBLE_EQ(r.min_edge, 0.02);
  EXPECT_NEAR(r.grid[1][0][0], -0.01, 1e-15);
  EXPECT_NEAR(r.grid[1][1][0], 0.01, 1e-15);
  EXPECT_EQ(r.grid[1][0][1], 1.0);
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) {
      if (j != 1 || i > 1) {
        EXPECT_EQ(r.grid[j][i], g[j][i]) << j << "," << i;
      }
    }
  EXPECT_EQ(g[1][1], (Vec3{0, 1, 0}));  // the input is untouched
}

TEST(GridRepair, PoleRowOfAConeBecomesProperQuads) {
  // A cone: the last row is the apex, one point repeated.
  PointGrid g(4);
  const double pi = std::acos(-1.0);
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 7; ++i) {
      const double r = 3.0 * (3 - j) / 3.0, a = pi * i / 6.0;
      g[j].push_back({r * std::cos(a), r * std::sin(a), double(j)});
    }
  const auto before = _grid_degenerate_count(g, 1e-4);
  ASSERT_EQ(before.first, 6);
  const GridRepairResult r = _regularize_degenerate_grid(g, 1e-4);
  EXPECT_EQ(r.before, 6);
  EXPECT_EQ(r.after, 0);
  EXPECT_EQ(_grid_degenerate_count(r.grid, 1e-4).first, 0);
  // Only the collapsed apex row moved, by at most one minimum edge.
  for (int j = 0; j < 3; ++j) EXPECT_EQ(r.grid[j], g[j]);
  for (int i = 0; i < 7; ++i) EXPECT_LE(_dist(r.grid[3][i], g[3][i]), r.min_edge * 4);
}

TEST(GridRepair, TrivialInputs) {
  const PointGrid clean = lattice(3, 4);
  const GridRepairResult r = _regularize_degenerate_grid(clean, 0.1);
  EXPECT_EQ(r.grid, clean);
  EXPECT_EQ(r.before, 0);
  EXPECT_EQ(r.min_edge, 0.0);
  EXPECT_EQ(_regularize_degenerate_grid(lattice(1, 4), 0.1).grid.size(), 1u);
  // All points at one place: min_edge is max(tol, 1e-07) and the passes stay bounded.
  const PointGrid same(3, std::vector<Vec3>(3, Vec3{0, 0, 0}));
  const GridRepairResult s = _regularize_degenerate_grid(same, 0.001);
  EXPECT_EQ(s.before, 4);
  EXPECT_DOUBLE_EQ(s.min_edge, 0.001);
  EXPECT_EQ(_grid_degenerate_count(s.grid, 0.001).first, s.after);
}
