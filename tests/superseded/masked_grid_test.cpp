// The trim-polygon tests, cell mask, masked lattice, grid metrics, tolerance-cell passes and
// the two cage outputs on hand-made input: worked examples and the failure paths.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <stdexcept>

#include "tests/superseded/fakes.hpp"
#include "tests/superseded/superseded_util.hpp"
#include "zr_vx_core/superseded/cell_mask.hpp"
#include "zr_vx_core/superseded/grid_metrics.hpp"
#include "zr_vx_core/superseded/masked_lattice.hpp"
#include "zr_vx_core/superseded/tol_cell_grid.hpp"
#include "zr_vx_core/superseded/triangle_split.hpp"
#include "zr_vx_core/superseded/trim_polygon.hpp"

namespace {

using namespace superseded_test;
using namespace zr_vx_core;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

const std::vector<Vec2> kSquare{{0, 0}, {1, 0}, {1, 1}, {0, 1}};

TEST(TrimPolygon, DistancesNearnessAndInside) {
  EXPECT_EQ(_point_seg_dist2_uv({3, 4}, {0, 0}, {0, 0}), 25.0);
  EXPECT_EQ(_point_seg_dist2_uv({-1, 1}, {0, 0}, {2, 0}), 2.0);  // before a
  EXPECT_EQ(_point_seg_dist2_uv({3, 1}, {0, 0}, {2, 0}), 2.0);   // beyond b
  EXPECT_EQ(_point_seg_dist2_uv({1, 1}, {0, 0}, {2, 0}), 1.0);

  EXPECT_FALSE(_point_near_poly_boundary({{0, 0}}, {0, 0}, 1.0));
  EXPECT_TRUE(_point_near_poly_boundary(kSquare, {0, 0.5}, 0.0));      // on the closing edge
  EXPECT_FALSE(_point_near_poly_boundary(kSquare, {-1e-12, 0.5}, -1));  // negative eps acts as 0
  EXPECT_TRUE(_point_near_poly_boundary(kSquare, {-0.1, 0.5}, 0.1 + 1e-12));

  std::vector<Vec2> closed = kSquare;
  closed.push_back(kSquare.front());
  for (const Vec2& p : {Vec2{0.5, 0.5}, Vec2{0, 0}, Vec2{1, 0.3}, Vec2{-5e-11, 0.5}, Vec2{1.5, 0.5},
                        Vec2{0.5, -2e-10}, Vec2{kNaN, 0.5}}) {
    const bool expect = p[0] >= -1e-10 && p[0] <= 1 + 1e-10 && p[1] >= -1e-10 && p[1] <= 1 + 1e-10;
    EXPECT_EQ(_point_in_outer_uv_poly(kSquare, p), expect) << p[0] << "," << p[1];
    EXPECT_EQ(_point_in_outer_uv_poly(closed, p), expect);
  }
  EXPECT_FALSE(_point_in_outer_uv_poly({{0, 0}, {1, 1}, {0, 0}}, {0.5, 0.5}));
  // A loop touching the point's level at a vertex to its right and turning back.
  const std::vector<Vec2> dent{{0, 0}, {4, 0}, {4, 2}, {3, 1}, {2, 2}, {0, 2}};
  EXPECT_TRUE(_point_in_outer_uv_poly(dent, {1, 1}));   // vertex (3,1): both neighbours above
  EXPECT_FALSE(_point_in_outer_uv_poly(dent, {3, 1.5}));

  EXPECT_TRUE(_poly_point_inside_cell(kSquare, 1, 0.5, 0.5, -0.5));  // reversed bounds, corner (1, 0)
  EXPECT_TRUE(_poly_point_inside_cell(kSquare, 1, 2, 1, 2));        // vertex on the corner
  EXPECT_FALSE(_poly_point_inside_cell(kSquare, 0.2, 0.8, 0.2, 0.8));
  EXPECT_FALSE(_poly_point_inside_cell({}, 0, 1, 0, 1));
}

long long count_true(const CellMask& m) {
  long long n = 0;
  for (const auto& r : m) n += std::count(r.begin(), r.end(), true);
  return n;
}

TEST(CellMask, NotchTongueAndSuperset) {
  EXPECT_EQ(_make_uv_values(0, 1, 0), (std::vector<double>{0.0, 1.0}));
  EXPECT_EQ(_make_uv_values(0, 1, -3), (std::vector<double>{0.0, 1.0}));
  EXPECT_EQ(_make_uv_values(0, 1, 2.7).size(), 3u);
  const auto u = _make_uv_values(0, 3, 3), v = _make_uv_values(0, 3, 3);

  // A notch from the top down to v = 1.2 across the middle cell column: the middle top cell's
  // centre (1.5, 2.5) lies in the notch, its lower corners (1, 2), (2, 2) do not.
  const std::vector<Vec2> notch{{0, 0}, {3, 0}, {3, 3}, {2.1, 3}, {2.1, 1.2}, {0.9, 1.2}, {0.9, 3}, {0, 3}};
  const auto [plain, n_plain] = _cell_mask_from_outer_poly(notch, u, v);
  const auto [wide, n_wide] = _cell_mask_from_outer_poly(notch, u, v, true);
  EXPECT_FALSE(plain[2][1]);
  EXPECT_FALSE(plain[1][1]);  // centre (1.5, 1.5) in the notch too
  EXPECT_TRUE(wide[1][1]);    // its corners (1, 1), (2, 1) lie inside
  EXPECT_EQ(n_plain, count_true(plain));
  EXPECT_EQ(n_wide, count_true(wide));

  // A narrow tongue up through the middle of the top row's middle cell, covering neither its
  // centre nor a corner: left out, and with boundary cells only when a loop vertex is in it.
  const std::vector<Vec2> tongue{{0, 0}, {3, 0}, {3, 1.9}, {1.6, 1.9}, {1.6, 2.4}, {1.55, 2.4}, {1.55, 1.9}, {0, 1.9}};
  const auto [t_plain, t_n] = _cell_mask_from_outer_poly(tongue, u, v);
  const auto [t_wide, t_nw] = _cell_mask_from_outer_poly(tongue, u, v, true);
  EXPECT_FALSE(t_plain[2][1]);
  EXPECT_TRUE(t_wide[2][1]);
  EXPECT_FALSE(t_wide[2][0]);  // the top row's other cells hold no vertex and no inside corner
  // Boundary cells only add: a superset of the plain mask.
  for (const auto& [a, b] : {std::pair{plain, wide}, std::pair{t_plain, t_wide}})
    for (std::size_t j = 0; j < a.size(); ++j)
      for (std::size_t i = 0; i < a[j].size(); ++i) EXPECT_TRUE(!a[j][i] || b[j][i]);
  EXPECT_LE(t_n, t_nw);

  EXPECT_TRUE(_cell_mask_from_outer_poly(kSquare, u, {0.5}).first.empty());
  const auto [rows, n0] = _cell_mask_from_outer_poly(kSquare, {0.5}, v);
  EXPECT_EQ(rows.size(), 3u);
  EXPECT_TRUE(rows[0].empty());
  EXPECT_EQ(n0, 0);
  // A loop without three usable corners keeps no cell.
  EXPECT_EQ(_cell_mask_from_outer_poly({{0, 0}, {3, 3}}, u, v).second, 0);
}

TEST(MaskedLattice, SnappingOnlyMovesVerticesOfKeptCellsOutsideTheOutline) {
  CellMask mask{{true, false}, {false, false}};
  EXPECT_TRUE(_vertex_used_by_mask(0, 0, mask));
  EXPECT_TRUE(_vertex_used_by_mask(1, 1, mask));
  EXPECT_FALSE(_vertex_used_by_mask(2, 2, mask));
  EXPECT_FALSE(_vertex_used_by_mask(0, 2, mask));
  EXPECT_FALSE(_vertex_used_by_mask(-1, 0, CellMask{{false}, {true}}));  // never from the other end

  EXPECT_EQ(_nearest_point_on_poly_uv(kSquare, {0.5, -1}), (Vec2{0.5, 0}));
  EXPECT_EQ(_nearest_point_on_poly_uv(kSquare, {-1, 0.5}), (Vec2{0, 0.5}));  // the closing edge
  EXPECT_EQ(_nearest_point_on_poly_uv(kSquare, {-1, -1}), (Vec2{0, 0}));     // tie: the first edge
  EXPECT_EQ(_nearest_point_on_poly_uv({{2, 2}}, {7, 8}), (Vec2{7, 8}));

  auto plane = std::make_shared<FakeSurfaceEvaluator>([](double, double) { return 0.0; });
  // A triangle over a 2 x 2 lattice of [0, 1]^2: the vertex (1, 1) lies outside it.
  const std::vector<Vec2> tri{{0, 0}, {1, 0}, {0, 1}};
  const std::vector<double> vals{0.0, 0.5, 1.0};
  const CellMask all{{true, true}, {true, true}};
  const LatticeEvaluation snapped = _evaluate_uv_lattice(nullptr, plane, vals, vals, std::nullopt, &tri, &all, true);
  EXPECT_EQ(snapped.snapped_count, 3);  // (1, 0.5), (0.5, 1), (1, 1)
  EXPECT_NEAR(snapped.grid[2][2][0], 0.5, 1e-15);
  EXPECT_NEAR(snapped.grid[2][2][1], 0.5, 1e-15);
  EXPECT_EQ(snapped.eval_fail + snapped.underlying_count + snapped.fallback_count, 0);
  // Without the mask, the outline or the flag nothing moves.
  EXPECT_EQ(_evaluate_uv_lattice(nullptr, plane, vals, vals, std::nullopt, &tri, nullptr, true).snapped_count, 0);
  EXPECT_EQ(_evaluate_uv_lattice(nullptr, plane, vals, vals, std::nullopt, nullptr, &all, true).snapped_count, 0);
  EXPECT_EQ(_evaluate_uv_lattice(nullptr, plane, vals, vals, std::nullopt, &tri, &all, false).snapped_count, 0);
  // Only a kept cell's vertex is a candidate: with cell (0, 0) alone, (1, 1) stays.
  const LatticeEvaluation one = _evaluate_uv_lattice(nullptr, plane, vals, vals, std::nullopt, &tri, &mask, true);
  EXPECT_EQ(one.grid[2][2], (Vec3{1, 1, 0}));
  EXPECT_EQ(_evaluate_uv_lattice(nullptr, plane, vals, {}, std::nullopt).grid.size(), 0u);
  EXPECT_EQ(_evaluate_uv_lattice(nullptr, plane, {}, vals, std::nullopt).grid.size(), 3u);

  // No face evaluator: the surface places every vertex; neither: the substitute point.
  const LatticeEvaluation under = _evaluate_uv_lattice(plane, nullptr, vals, vals, std::nullopt);
  EXPECT_EQ(under.underlying_count, 9);
  const LatticeEvaluation none = _evaluate_uv_lattice(nullptr, nullptr, vals, vals, Vec3{7, 7, 7});
  EXPECT_EQ(none.eval_fail, 9);
  EXPECT_EQ(none.fallback_count, 9);
  EXPECT_EQ(none.grid[1][1], (Vec3{7, 7, 7}));
}

PointGrid plane_grid(std::size_t rows, std::size_t cols) {
  PointGrid g(rows, std::vector<Vec3>(cols));
  for (std::size_t j = 0; j < rows; ++j)
    for (std::size_t i = 0; i < cols; ++i) g[j][i] = Vec3{double(i), double(j), 0.0};
  return g;
}

UvGrid plane_uv(std::size_t rows, std::size_t cols) {
  UvGrid g(rows, std::vector<Vec2>(cols));
  for (std::size_t j = 0; j < rows; ++j)
    for (std::size_t i = 0; i < cols; ++i) g[j][i] = Vec2{double(i), double(j)};
  return g;
}

std::vector<double> range_vals(std::size_t n) {
  std::vector<double> v(n);
  for (std::size_t k = 0; k < n; ++k) v[k] = double(k);
  return v;
}

TEST(GridMetrics, ThinningStepsOfTheUnmaskedAndMaskedMetrics) {
  auto plane = std::make_shared<FakeSurfaceEvaluator>([](double, double) { return 0.0; });
  struct Unmasked {
    std::size_t rows, cols;
    long long sampled;
  } unmasked[] = {{91, 101, 9000}, {101, 101, 2500}, {1, 5, 0}, {5, 1, 0}, {0, 0, 0}};
  for (const auto& c : unmasked) {
    const GridMetrics m = _unmasked_grid_metrics(plane, plane, plane_grid(c.rows, c.cols), plane_uv(c.rows, c.cols),
                                                 std::nullopt);
    EXPECT_EQ(m.sampled, c.sampled) << c.rows << "x" << c.cols;
    EXPECT_EQ(m.max_err, 0.0);
    EXPECT_EQ(m.max_edge, c.sampled > 0 ? 1.0 : 0.0);
  }
  // 9,999 kept cells are all measured (sqrt(3.9996) truncates to 1); 10,000 give step 2.
  CellMask full(100, std::vector<bool>(100, true));
  CellMask almost = full;
  almost[99][99] = false;
  const PointGrid g = plane_grid(101, 101);
  const auto vals = range_vals(101);
  EXPECT_EQ(_masked_grid_metrics(plane, plane, g, almost, vals, vals, std::nullopt).sampled, 9999);
  EXPECT_EQ(_masked_grid_metrics(plane, plane, g, full, vals, vals, std::nullopt).sampled, 2500);
  // With step 2, kept cells only in odd rows are never measured.
  CellMask odd(200, std::vector<bool>(100, false));
  for (std::size_t j = 1; j < 200; j += 2) odd[j].assign(100, true);
  const GridMetrics none = _masked_grid_metrics(plane, plane, plane_grid(201, 101), odd, vals, range_vals(201), std::nullopt);
  EXPECT_EQ(none.sampled, 0);
  EXPECT_EQ(none.max_edge, 0.0);
  EXPECT_EQ(_masked_grid_metrics(plane, plane, g, CellMask{}, vals, vals, std::nullopt).sampled, 0);
  // A bowl: the centre of the unit cell at the origin lies 0.5 below the corners' mean... and a
  // failed centre evaluation measures from the origin.
  auto bowl = std::make_shared<FakeSurfaceEvaluator>([](double u, double v) { return u * u + v * v; });
  const Vec3 p00{0, 0, 0}, p10{1, 0, 1}, p01{0, 1, 1}, p11{1, 1, 2};
  EXPECT_DOUBLE_EQ(_cell_bilinear_center_error(bowl, bowl, 0, 1, 0, 1, p00, p10, p01, p11, std::nullopt), 0.5);
  EXPECT_DOUBLE_EQ(_cell_bilinear_center_error(nullptr, nullptr, 0, 1, 0, 1, p00, p10, p01, p11, std::nullopt),
                   std::sqrt(0.25 + 0.25 + 1.0));
}

TEST(TolCellPasses, CountsDoubleToTheCapWhenTheToleranceIsNeverMet) {
  auto bowl = std::make_shared<FakeSurfaceEvaluator>([](double u, double v) { return u * u + v * v; });
  const std::vector<Vec2> box{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  const TolCellGridResult r = _tol_cell_grid_passes(nullptr, bowl, box, UvBox{0, 1, 0, 1}, std::nullopt, 1e-8,
                                                    1e-8, 20, 3, 5, false, true);
  EXPECT_EQ(r.info.final_u, 20);
  EXPECT_EQ(r.info.final_v, 20);
  // Passes (3, 5), (6, 10), (12, 20), (20, 20): every lattice point once and every kept cell's
  // centre once per pass, all cells kept.
  EXPECT_EQ(bowl->point_calls, (4 * 6 + 15) + (7 * 11 + 60) + (13 * 21 + 240) + (21 * 21 + 400));
  EXPECT_EQ(r.info.expected_quads, 400);
  EXPECT_EQ(r.info.mask_included, 400);
  EXPECT_EQ(r.grid.size(), 21u);
  // A first pass within both limits returns at once with the seeds.
  auto flat = std::make_shared<FakeSurfaceEvaluator>([](double u, double) { return 2.0 * u; });
  const TolCellGridResult once =
      _tol_cell_grid_passes(nullptr, flat, box, UvBox{0, 1, 0, 1}, std::nullopt, 1e-8, 10.0, 20, 3, 5, false, true);
  EXPECT_EQ(once.info.final_u, 3);
  EXPECT_EQ(once.info.final_v, 5);
  EXPECT_EQ(flat->point_calls, 4 * 6 + 15);
  // An outline whose one cell's centre lies outside it keeps no cell.
  const std::vector<Vec2> u_shape{{0, 0}, {1, 0}, {1, 1}, {0.9, 1}, {0.9, 0.1}, {0.1, 0.1}, {0.1, 1}, {0, 1}};
  EXPECT_EQ(failure_text([&] {
              _tol_cell_grid_passes(nullptr, flat, u_shape, UvBox{0, 1, 0, 1}, std::nullopt, 1e-8, 10.0, 20, 1, 1,
                                    false, true);
            }),
            "outer-loop cell mask produced no cells");
}

TEST(MaskedGridOutput, IdsWindingWeldsAndFailures) {
  const PointGrid g = plane_grid(3, 3);
  const CellMask all{{true, true}, {true, true}};
  QuadObjBuilder plain;
  EXPECT_EQ(_builder_add_masked_grid(plain, "g", g, &all), 4);
  EXPECT_EQ(plain.vertices.size(), 9u);
  EXPECT_EQ(plain.quads.front(), (GroupedQuad{"g", {1, 2, 5, 4}}));
  QuadObjBuilder rev;
  _builder_add_masked_grid(rev, "g", g, &all, true);
  EXPECT_EQ(rev.quads.front(), (GroupedQuad{"g", {1, 4, 5, 2}}));
  // No mask, a short mask, all false: every point added, no quad.
  const CellMask short_mask{{true}};
  const CellMask none_kept{{false, false}, {false, false}};
  for (const CellMask* m : {static_cast<const CellMask*>(nullptr), &short_mask, &none_kept}) {
    QuadObjBuilder b;
    const long long n = _builder_add_masked_grid(b, "g", g, m);
    EXPECT_EQ(b.vertices.size(), 9u);
    EXPECT_EQ(n, static_cast<long long>(b.quads.size()));
  }
  QuadObjBuilder tiny;
  EXPECT_EQ(_builder_add_masked_grid(tiny, "g", PointGrid{{{0, 0, 0}, {1, 0, 0}}}, &all), 0);
  EXPECT_TRUE(tiny.vertices.empty());
  // Welding: two corners of cell (0, 0) weld; that quad gets four fresh vertices after the grid's.
  PointGrid weld = g;
  weld[0][1] = Vec3{1e-9, 0, 0};
  QuadObjBuilder welding(1e-6);
  EXPECT_EQ(_builder_add_masked_grid(welding, "g", weld, &all), 4);
  EXPECT_EQ(welding.vertices.size(), 8u + 4u);
  EXPECT_EQ(welding.quads[0].second, (QuadIds{9, 10, 11, 12}));
  EXPECT_EQ(welding.quads[1].second, (QuadIds{1, 2, 5, 4}));  // cell (0, 1): ids of the welded grid
  // A non-finite point fails the call in its vertex step; no quad is added.
  PointGrid bad = g;
  bad[2][2] = Vec3{kNaN, 0, 0};
  QuadObjBuilder b1;
  EXPECT_THROW(_builder_add_masked_grid(b1, "g", bad, &all), std::invalid_argument);
  EXPECT_TRUE(b1.quads.empty());
  EXPECT_EQ(b1.vertices.size(), 8u);
  PointGrid ragged = g;
  ragged[1].pop_back();
  QuadObjBuilder b2;
  EXPECT_THROW(_builder_add_masked_grid(b2, "g", ragged, &all), std::out_of_range);
  EXPECT_TRUE(b2.quads.empty());
}

TEST(TriangleSplit, WorkedTrianglesAndFailures) {
  using Node = std::array<double, 3>;
  const std::vector<Node> tri{{0, 0, 0}, {6, 0, 0}, {0, 6, 0}};
  QuadObjBuilder b;
  const TriangleSplitReport r =
      _face_triangle_mesh_to_three_quad_obj(b, std::make_shared<FakeMeshFace>(tri, std::vector<int>{0, 1, 2}), "t", 0.01, 0.001);
  ASSERT_EQ(b.vertices.size(), 7u);
  EXPECT_EQ(b.vertices[3], (CagePoint{3, 0, 0}));
  EXPECT_EQ(b.vertices[4], (CagePoint{3, 3, 0}));
  EXPECT_EQ(b.vertices[5], (CagePoint{0, 3, 0}));
  EXPECT_NEAR(b.vertices[6][0], 2.0, 1e-12);
  ASSERT_EQ(b.quads.size(), 3u);
  EXPECT_EQ(b.quads[0], (GroupedQuad{"t", {1, 4, 7, 6}}));
  EXPECT_EQ(b.quads[1], (GroupedQuad{"t", {2, 5, 7, 4}}));
  EXPECT_EQ(b.quads[2], (GroupedQuad{"t", {3, 6, 7, 5}}));
  EXPECT_EQ(r.nodes, 3);
  EXPECT_EQ(r.source_triangles, 1);
  EXPECT_EQ(r.used_triangles, 1);
  EXPECT_EQ(r.skipped_triangles, 0);
  EXPECT_EQ(r.quads, 3);
  EXPECT_EQ(r.bad_quads, 0);
  EXPECT_EQ(r.mesh_tol_cm, 0.01);

  // Two triangles sharing an edge, a seventh index ignored, and skipped triangles.
  const std::vector<Node> quad{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  QuadObjBuilder b2;
  const TriangleSplitReport r2 = _face_triangle_mesh_to_three_quad_obj(
      b2, std::make_shared<FakeMeshFace>(quad, std::vector<int>{0, 1, 2, 0, 2, 3, 0, 0, 1, 0, 4, 1, 2}), "t", 0.01, 0.001);
  EXPECT_EQ(b2.vertices.size(), 11u);
  EXPECT_EQ(b2.quads.size(), 6u);
  EXPECT_EQ(r2.source_triangles, 4);
  EXPECT_EQ(r2.skipped_triangles, 2);  // repeated index, index out of range
  EXPECT_EQ(r2.used_triangles + r2.skipped_triangles, r2.source_triangles);

  // No mesh; every triangle too small; a non-finite node of a kept triangle.
  QuadObjBuilder b3;
  EXPECT_EQ(failure_text([&] {
              _face_triangle_mesh_to_three_quad_obj(b3, std::make_shared<FakeMeshFace>(std::vector<Node>{}, std::vector<int>{}),
                                                    "t", 0.01, 0.001);
            }),
            "trimmed face mesh extraction failed");
  EXPECT_EQ(failure_text([&] {
              _face_triangle_mesh_to_three_quad_obj(b3, std::make_shared<FakeMeshFace>(tri, std::vector<int>{0, 1, 2}),
                                                    "t", 0.01, 100.0);
            }),
            "triangle-to-quad produced no usable quads");
  EXPECT_TRUE(b3.vertices.empty());
  std::vector<Node> broken = quad;
  broken[3] = {kNaN, 1, 0};
  EXPECT_EQ(failure_text([&] {
              _face_triangle_mesh_to_three_quad_obj(b3, std::make_shared<FakeMeshFace>(broken, std::vector<int>{0, 1, 2, 0, 2, 3}),
                                                    "t", 0.01, 0.001);
            }),
            "trimmed face mesh has a non-finite node");
  EXPECT_TRUE(b3.vertices.empty());
  EXPECT_TRUE(b3.quads.empty());
  // A non-finite node that no triangle uses is harmless.
  QuadObjBuilder b4;
  EXPECT_EQ(_face_triangle_mesh_to_three_quad_obj(b4, std::make_shared<FakeMeshFace>(broken, std::vector<int>{0, 1, 2}),
                                                  "t", 0.01, 0.001)
                .quads,
            3);
}

}  // namespace
