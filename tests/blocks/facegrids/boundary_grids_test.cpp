// Boundary-conforming grid builders on real faces: exact borders, interiors on the surface,
// smooth-step weights, relaxation on a face projection.
#include <gtest/gtest.h>

#include "tests/support/facegrid_util.hpp"
#include "zr_vx_core/host/boundary_grids.hpp"
#include "zr_vx_core/host/boundary_polylines.hpp"

namespace {

using namespace facegrid_test;
using namespace zr_vx_core;

class BoundaryGridsTest : public HostTest {};

TEST(PolygonNormal, RightHandRuleAndDegenerateLoops) {
  const std::vector<Vec3> sq = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  EXPECT_EQ(_polygon_normal_approx(sq), (Vec3{0, 0, 1}));
  EXPECT_EQ(_polygon_normal_approx({sq.rbegin(), sq.rend()}), (Vec3{0, 0, -1}));
  EXPECT_EQ(_polygon_normal_approx({{0, 0, 0}, {0, 0, 1}, {0, 1, 0}}), (Vec3{-1, 0, 0}));
  for (const auto& pts : std::vector<std::vector<Vec3>>{{}, {{0, 0, 0}, {1, 0, 0}}, {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}},
                                                        {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}})
    EXPECT_EQ(_polygon_normal_approx(pts), (Vec3{0, 0, 1}));
}

TEST_F(BoundaryGridsTest, FaceNormalFromTheEvaluatorElseTheFallbackLoop) {
  auto design = platform::workbench::fixtures::box(10, 8, 5);
  auto top = face_where(design, [](const auto& f) { return std::abs(centre(f)[2] - 5.0) < 1e-9 && surface_type(f) == platform::SurfaceTypes::PlaneSurfaceType; });
  ASSERT_TRUE(top);
  const Vec3 n = _face_normal_approx(top, {});
  EXPECT_NEAR(std::abs(n[2]), 1.0, 1e-12);
  // The cylinder's side: the normal at its point on face is radial and of unit length.
  auto cyl = platform::workbench::fixtures::cylinder(3.0, 8.0);
  auto side = first_face(cyl, platform::SurfaceTypes::CylinderSurfaceType);
  const Vec3 cn = _face_normal_approx(side, {});
  EXPECT_NEAR(std::hypot(cn[0], cn[1]), 1.0, 1e-9);
  auto pof = side->pointOnFace();
  ASSERT_TRUE(pof);
  EXPECT_NEAR(std::hypot(pof->x(), pof->y()), 3.0, 1e-9);
  // A failing parameter lookup, or a point-on-face the host cannot give: the loop's normal.
  const std::vector<Vec3> cw = {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}};
  arm("SurfaceEvaluator.getParameterAtPoint", FaultKind::Fail, 100);
  EXPECT_EQ(_face_normal_approx(top, cw), (Vec3{0, 0, -1}));
  Faults::instance().clear();
  arm("BRepFace.pointOnFace", FaultKind::Throw, 100);
  EXPECT_EQ(_face_normal_approx(top, cw), (Vec3{0, 0, -1}));
  EXPECT_EQ(_face_normal_approx(top, {}), (Vec3{0, 0, 1}));
  EXPECT_EQ(_face_normal_approx(nullptr, cw), (Vec3{0, 0, -1}));
}

TEST(ClampGridBoundary, WritesRowsThenColumnsAndSkipsShortSides) {
  PointGrid g(3, std::vector<Vec3>(4, Vec3{9, 9, 9}));
  const auto bottom = line({0, 0, 0}, {3, 0, 0}, 3), top = line({0, 2, 0}, {3, 2, 0}, 3);
  auto left = line({0, 0, 0}, {0, 2, 0}, 2), right = line({3, 0, 0}, {3, 2, 0}, 2);
  left[0] = Vec3{-1, -1, 0};
  const PointGrid c = _clamp_grid_boundary(g, bottom, right, top, left);
  EXPECT_EQ(c[0][0], (Vec3{-1, -1, 0}));  // the corner comes from left
  EXPECT_EQ(c[0][1], bottom[1]);
  EXPECT_EQ(c[2][2], top[2]);
  EXPECT_EQ(c[1][3], right[1]);
  EXPECT_EQ(c[1][1], (Vec3{9, 9, 9}));
  EXPECT_EQ(g[0][0], (Vec3{9, 9, 9}));  // the input is not changed
  const PointGrid s = _clamp_grid_boundary(g, bottom, right, {top.begin(), top.end() - 1}, left);
  EXPECT_EQ(s[2][1], (Vec3{9, 9, 9}));  // a short top leaves the last row
  EXPECT_EQ(s[0][2], bottom[2]);
  const PointGrid one_row(1, std::vector<Vec3>(4, Vec3{1, 1, 1}));
  EXPECT_EQ(_clamp_grid_boundary(one_row, bottom, right, top, left), one_row);
}

TEST(CoonsGrids, PlanarLatticeAndSmoothStepWeights) {
  const auto bottom = line({0, 0, 0}, {2, 0, 0}, 2), left = line({0, 0, 0}, {0, 2, 0}, 2);
  const auto right = line({2, 0, 0}, {2, 2, 0}, 2);
  auto top = line({0, 2, 0}, {2, 2, 0}, 2);
  EXPECT_EQ(_coons_grid_3d_from_sides(bottom, right, top, left, 2, 2)[1][1], (Vec3{1, 1, 0}));
  top[1] = Vec3{1, 3, 0};
  const PointGrid moved = _coons_grid_3d_from_sides(bottom, right, top, left, 2, 2);
  EXPECT_EQ(moved[1][1], (Vec3{1, 1.5, 0}));
  EXPECT_EQ(moved[2][1], (Vec3{1, 3, 0}));

  EXPECT_EQ(_offset_blend_v1798(0.0), 0.0);
  EXPECT_EQ(_offset_blend_v1798(-2.0), 0.0);
  EXPECT_EQ(_offset_blend_v1798(1.0), 1.0);
  EXPECT_EQ(_offset_blend_v1798(0.5), 0.5);
  EXPECT_DOUBLE_EQ(_offset_blend_v1798(0.25), 5.0 / 32.0);
  EXPECT_DOUBLE_EQ(_offset_blend_v1798(0.75), 27.0 / 32.0);

  // Four divisions over a 4 x 4 square whose bottom nodes crowd towards x = 0: the rows near
  // the bottom follow the bottom's spacing by the smooth step, not by j / 4.
  std::vector<Vec3> b4 = {{0, 0, 0}, {0.5, 0, 0}, {1, 0, 0}, {2, 0, 0}, {4, 0, 0}};
  const auto t4 = line({0, 4, 0}, {4, 4, 0}, 4);
  const auto l4 = line({0, 0, 0}, {0, 4, 0}, 4), r4 = line({4, 0, 0}, {4, 4, 0}, 4);
  const PointGrid co = _contour_offset_grid_3d_from_sides_v1798(b4, r4, t4, l4, 4, 4);
  const PointGrid li = _coons_grid_3d_from_sides(b4, r4, t4, l4, 4, 4);
  const double w[5] = {0.0, 5.0 / 32.0, 0.5, 27.0 / 32.0, 1.0};
  for (int j = 1; j < 4; ++j)
    for (int i = 1; i < 4; ++i) {
      EXPECT_NEAR(co[j][i][0], (1.0 - w[j]) * b4[i][0] + w[j] * t4[i][0], 1e-12);
      EXPECT_NEAR(co[j][i][1], static_cast<double>(j), 1e-12);  // the even left and right sides
      EXPECT_NEAR(li[j][i][0], (1.0 - j / 4.0) * b4[i][0] + (j / 4.0) * t4[i][0], 1e-12);
    }
  // The first interior row is a closer offset of the bottom than the linear blend's.
  EXPECT_LT(std::abs(co[1][1][0] - b4[1][0]), std::abs(li[1][1][0] - b4[1][0]));
  // Border rows and columns are the sides, corners from bottom and top.
  for (int i = 0; i <= 4; ++i) {
    EXPECT_EQ(co[0][i], b4[i]);
    EXPECT_EQ(co[4][i], t4[i]);
  }
  std::vector<Vec2> ub, ut, ul, ur;
  for (const auto& p : b4) ub.push_back({p[0], p[1]});
  for (const auto& p : t4) ut.push_back({p[0], p[1]});
  for (const auto& p : l4) ul.push_back({p[0], p[1]});
  for (const auto& p : r4) ur.push_back({p[0], p[1]});
  const UvGrid uv = _contour_offset_uv_grid_v1798(ub, ur, ut, ul, 4, 4);
  ASSERT_EQ(uv.size(), 5u);
  for (int j = 0; j <= 4; ++j)
    for (int i = 0; i <= 4; ++i) {  // the same blend in parameters, border included
      EXPECT_NEAR(uv[j][i][0], co[j][i][0], 1e-12);
      EXPECT_NEAR(uv[j][i][1], co[j][i][1], 1e-12);
    }
  EXPECT_EQ(_contour_offset_uv_grid_v1798(ub, ur, ut, ul, 0.5, 2.7).size(), 3u);
  EXPECT_EQ(_contour_offset_uv_grid_v1798(ub, ur, ut, ul, 0.5, 2.7)[0].size(), 2u);
  EXPECT_TRUE(_coons_grid_3d_from_sides(b4, r4, t4, l4, 4, -1).empty());
  EXPECT_THROW(_coons_grid_3d_from_sides(b4, r4, t4, l4, 6, 4), std::out_of_range);
}

TEST_F(BoundaryGridsTest, LiftedSaddleGridKeepsExactBorderAndLiesOnTheSurface) {
  auto design = platform::workbench::fixtures::saddlePatch();
  auto face = faces_of(design).at(0);
  auto ev = face->geometry()->evaluator();
  const auto surf = [](double x, double y) { return Vec3{x, y, 0.1 * (x * x - y * y)}; };
  const int U = 6, V = 4;
  std::vector<Vec3> bottom, top, left, right;
  for (int i = 0; i <= U; ++i) {
    const double x = -5.0 + 10.0 * i / U;
    bottom.push_back(surf(x, -5.0));
    top.push_back(surf(x, 5.0));
  }
  for (int j = 0; j <= V; ++j) {
    const double y = -5.0 + 10.0 * j / V;
    left.push_back(surf(-5.0, y));
    right.push_back(surf(5.0, y));
  }
  std::vector<Vec2> ub, ut, ul, ur;
  for (const auto& p : bottom) ub.push_back(uv_of(face, p));
  for (const auto& p : top) ut.push_back(uv_of(face, p));
  for (const auto& p : left) ul.push_back(uv_of(face, p));
  for (const auto& p : right) ur.push_back(uv_of(face, p));
  const BoundaryPointGrid bpg = _make_boundary_point_grid(bottom, right, top, left, U, V);
  ASSERT_EQ(bpg.size(), 5u);
  EXPECT_FALSE(bpg[2][3].has_value());
  EXPECT_EQ(*bpg[0][0], bottom[0]);
  EXPECT_EQ(*bpg[2][6], right[2]);
  for (const UvGrid& uv : {_coons_uv_grid_from_four_sides(ub, ur, ut, ul, U, V),
                           _contour_offset_uv_grid_v1798(ub, ur, ut, ul, U, V)}) {
    const UvGridEvaluation e = _eval_uv_coons_grid(face, uv, &bpg);
    EXPECT_EQ(e.eval_fail, 0);
    EXPECT_EQ(e.underlying, (U - 1) * (V - 1));  // only the interior is evaluated
    EXPECT_EQ(e.eval_label, "underlying surface");
    for (int i = 0; i <= U; ++i) {
      EXPECT_EQ(e.grid[0][i], bottom[i]);
      EXPECT_EQ(e.grid[V][i], top[i]);
    }
    for (int j = 1; j < V; ++j) {
      EXPECT_EQ(e.grid[j][0], left[j]);
      EXPECT_EQ(e.grid[j][U], right[j]);
      for (int i = 1; i < U; ++i) {
        const Vec3& p = e.grid[j][i];
        EXPECT_NEAR(p[2], 0.1 * (p[0] * p[0] - p[1] * p[1]), 1e-7);
      }
    }
  }
  // Without a boundary grid every node is evaluated; nodes the surface cannot give take the
  // face's point on face and are counted.
  const UvGrid uv = _coons_uv_grid_from_four_sides(ub, ur, ut, ul, U, V);
  EXPECT_EQ(_eval_uv_coons_grid(face, uv).underlying, (U + 1) * (V + 1));
  arm("SurfaceEvaluator.getPointAtParameter", FaultKind::Fail, 1000);
  const UvGridEvaluation failed = _eval_uv_coons_grid(face, uv, &bpg);
  EXPECT_EQ(failed.eval_fail, (U - 1) * (V - 1));
  EXPECT_EQ(failed.fallback_count, failed.eval_fail);
  const Vec3 pof = _p3(face->pointOnFace());
  EXPECT_EQ(failed.grid[2][3], pof);
  EXPECT_EQ(failed.grid[0][3], bottom[3]);
}

TEST_F(BoundaryGridsTest, RelaxationOnACylinderProjectionKeepsTheBorderAndStaysOnTheFace) {
  auto cyl = platform::workbench::fixtures::cylinder(3.0, 8.0);
  auto side = first_face(cyl, platform::SurfaceTypes::CylinderSurfaceType);
  ProjectionPtr proj = tessellated_projection(side, 1e-3);
  ASSERT_TRUE(proj && proj->valid());
  // A quarter of the cylinder, 6 x 5 cells, with its interior crowded into one corner.
  const int U = 6, V = 5;
  PointGrid g;
  for (int j = 0; j <= V; ++j) {
    std::vector<Vec3> row;
    for (int i = 0; i <= U; ++i) {
      const bool border = j == 0 || j == V || i == 0 || i == U;
      const double a = (border ? i / double(U) : 0.1 * i / double(U)) * M_PI / 2.0;
      const double z = 1.0 + 6.0 * (border ? j / double(V) : 0.1 * j / double(V));
      row.push_back(Vec3{3.0 * std::cos(a), 3.0 * std::sin(a), z});
    }
    g.push_back(row);
  }
  const PointGrid before = g;
  const auto [relaxed, passes] = _relax_grid_on_projection(g, proj.get(), 40);
  EXPECT_EQ(passes, 40);
  EXPECT_EQ(g, before);
  for (int j = 0; j <= V; ++j)
    for (int i = 0; i <= U; ++i) {
      const Vec3& p = relaxed[j][i];
      if (j == 0 || j == V || i == 0 || i == U) {
        EXPECT_EQ(p, before[j][i]);
      } else {
        EXPECT_NEAR(std::hypot(p[0], p[1]), 3.0, 2e-3);  // on the tessellated face
        // Spread out: close to the even lattice position.
        EXPECT_NEAR(p[2], 1.0 + 6.0 * j / V, 0.05);
        EXPECT_NEAR(std::atan2(p[1], p[0]), (i / double(U)) * M_PI / 2.0, 0.02);
      }
    }
  // Guards: nothing to relax.
  EXPECT_EQ(_relax_grid_on_projection(g, nullptr, 10).second, 0);
  EXPECT_EQ(_relax_grid_on_projection(g, proj.get(), 0).second, 0);
  EXPECT_EQ(_relax_grid_on_projection(g, proj.get(), 2.7).second, 2);
  const PointGrid two_rows(g.begin(), g.begin() + 2);
  EXPECT_EQ(_relax_grid_on_projection(two_rows, proj.get(), 5).second, 0);
  // A locked node holds its point through every pass.
  LockedGridPoints locked = {{{2, 3}, Vec3{0.0, 3.0, 4.0}}, {{0, 1}, Vec3{3.0, 0.0, 0.5}}};
  const auto held = _relax_grid_on_projection(g, proj.get(), 5, &locked);
  EXPECT_EQ(held.first[2][3], (Vec3{0.0, 3.0, 4.0}));
  EXPECT_EQ(held.first[0][1], (Vec3{3.0, 0.0, 0.5}));
  // A ragged grid is refused whichever row is off, shorter or longer, before any pass.
  for (const std::size_t j : {std::size_t{1}, std::size_t{3}, std::size_t{V}}) {
    for (const bool shorter : {true, false}) {
      PointGrid ragged = g;
      if (shorter) {
        ragged[j].pop_back();
      } else {
        ragged[j].push_back(ragged[j].back());
      }
      const std::string want = "_relax_grid_on_projection: row " + std::to_string(j) + " has " +
                               std::to_string(shorter ? U : U + 2) + " points, the first row " + std::to_string(U + 1);
      try {
        _relax_grid_on_projection(ragged, proj.get(), 3);
        ADD_FAILURE() << "no error for row " << j;
      } catch (const std::invalid_argument& e) {
        EXPECT_EQ(std::string(e.what()), want);
      }
    }
  }
}

}  // namespace
