// The form-safe grid of one face: its rim is exactly the resampled sides of the outer loop, its
// interior lies on the face, and curved sides raise their divisions until they resample within
// the boundary tolerance.
#include <gtest/gtest.h>

#include "tests/region/boundarygrids/grid_truth.hpp"
#include "zr_vx_core/region/boundary_fallback_grids.hpp"
#include "zr_vx_core/host/polyline_distances.hpp"

namespace {

using namespace boundarygrids_test;
using namespace zr_vx_core;
using platform::SurfaceTypes;

class FormSafeGridTest : public HostTest {};

// Each side of the grid's rim as a polyline: row 0, last column, last row, column 0.
std::vector<std::vector<Vec3>> rim_sides(const PointGrid& g) {
  std::vector<Vec3> right, left;
  for (const auto& row : g) {
    left.push_back(row.front());
    right.push_back(row.back());
  }
  return {g.front(), right, g.back(), left};
}

// True when the side's points are spaced evenly along the side (equal chord lengths).
void expect_even_spacing(const std::vector<Vec3>& side, double tol) {
  const double step = _polyline_length3(side) / static_cast<double>(side.size() - 1);
  for (std::size_t k = 1; k < side.size(); ++k) EXPECT_NEAR(norm3(sub3(side[k], side[k - 1])), step, tol);
}

TEST_F(FormSafeGridTest, BoxTopRimIsTheResampledRectangleAndTheInteriorItsPlane) {
  auto d = platform::workbench::fixtures::box(10, 4, 3);
  auto top = face_where(d, [](const auto& f) {
    return surface_type(f) == SurfaceTypes::PlaneSurfaceType && std::abs(centre(f)[2] - 3) < 1e-9;
  });
  ASSERT_TRUE(top);
  for (bool projected : {true, false}) {
    for (double relax : {0.0, 40.0}) {
      const FormSafeGrid r = _build_form_safe_boundary_grid(top, 10, 4, 16, 0.001, 48, projected, relax);
      const FormSafeGridInfo& i = r.info;
      SCOPED_TRACE(std::to_string(projected) + " relax " + std::to_string(relax));
      EXPECT_EQ(i.method, "3D boundary Coons + projection");
      EXPECT_EQ(i.requested_u, 10);
      EXPECT_EQ(i.requested_v, 4);
      EXPECT_EQ(i.raised_u + i.raised_v, 0);  // straight sides resample exactly
      EXPECT_EQ(i.boundary_tol, 0.01);
      EXPECT_EQ(i.boundary_auto_max_div, 48);
      EXPECT_EQ(i.total_cells, i.grid_u * i.grid_v);
      EXPECT_EQ(i.bad_cells, 0);
      EXPECT_EQ(i.corners.size(), 4u);
      EXPECT_EQ(i.projection.rfind(projected ? "projection mesh nodes=" : "OFF", 0), 0u);
      EXPECT_EQ(i.projected > 0, projected);
      ASSERT_EQ(r.grid.size(), static_cast<std::size_t>(i.grid_v + 1));
      // The rim: four straight runs between four of the rectangle's corners, evenly resampled.
      for (const auto& side : rim_sides(r.grid)) {
        for (const Vec3& p : side)
          EXPECT_LT(std::min({std::abs(p[0]), std::abs(p[0] - 10), std::abs(p[1]), std::abs(p[1] - 4)}), 1e-9);
        expect_even_spacing(side, 1e-9);
      }
      for (const auto& row : r.grid)
        for (const Vec3& p : row) EXPECT_NEAR(p[2], 3.0, 1e-9);
      // Quads follow the face's outward normal (+z) once the flag is applied.
      const Vec3 n = cross3(sub3(r.grid[0][1], r.grid[0][0]), sub3(r.grid[1][1], r.grid[0][1]));
      EXPECT_EQ(n[2] < 0, r.reverse);
    }
  }
}

TEST_F(FormSafeGridTest, QuarterCylinderArcsRaiseTheirDivisionsUntilTheToleranceHolds) {
  auto d = platform::workbench::fixtures::cylinderPatchAcrossSeam(3.0, 4.0, M_PI / 4);
  auto face = faces_of(d)[0];
  const long long growth[] = {2, 3, 5, 8, 12, 18, 27, 41, 48};
  for (double tol : {0.05, 0.005, 0.0005}) {
    const FormSafeGrid r = _build_form_safe_boundary_grid(face, 2, 2, 16, 0.001, 48, true, 40, tol);
    const FormSafeGridInfo& i = r.info;
    SCOPED_TRACE(tol);
    EXPECT_EQ(i.boundary_tol, tol);
    // One pair of sides is the two quarter arcs: its count grows along 2, 3, 5, 8, ... until
    // both arcs resample within the tolerance; the straight pair keeps its request.
    const long long arc_div = std::max(i.grid_u, i.grid_v), straight_div = std::min(i.grid_u, i.grid_v);
    EXPECT_EQ(straight_div, 2);
    EXPECT_NE(std::find(std::begin(growth), std::end(growth), arc_div), std::end(growth));
    EXPECT_GT(i.raised_u + i.raised_v, 0);
    EXPECT_LE(std::max(i.boundary_err_u, i.boundary_err_v), tol);
    // The arcs' rim nodes are spaced evenly along them.
    for (const auto& side : rim_sides(r.grid)) expect_even_spacing(side, 1e-3);
    // The rim lies on the outer loop, the interior on the cylinder.
    for (const Vec3& p : border_nodes(r.grid)) EXPECT_LT(distance_to_outer_loop(face, p), 2e-3);
    for (const auto& row : r.grid)
      for (const Vec3& p : row) EXPECT_LT(std::abs(std::hypot(p[0], p[1]) - 3.0), 0.01);
    EXPECT_EQ(i.bad_cells, 0);
  }
  // A smaller tolerance never gives fewer divisions.
  const auto div_at = [&](double tol) {
    const FormSafeGrid r = _build_form_safe_boundary_grid(face, 2, 2, 16, 0.001, 48, false, 0, tol);
    return std::max(r.info.grid_u, r.info.grid_v);
  };
  EXPECT_LT(div_at(0.05), div_at(0.0005));
}

TEST_F(FormSafeGridTest, TooFewSamplesFail) {
  auto d = platform::workbench::fixtures::box(10, 4, 3);
  auto top = faces_of(d)[0];
  arm("BRepFace.loops", FaultKind::Empty, 1000);
  try {
    _build_form_safe_boundary_grid(top, 4, 4, 16, 0.001, 48);
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "outer boundary 3D samples < 4");
  }
}

}  // namespace
