// The region boundary grid on real regions: seams locked onto grid lines and kept there through
// relaxation and repair, holes capped, a failing seam search reported while the grid stands,
// the grid's quads facing out of the solid, and an outline that four sides cannot follow
// refused before any sheet is laid.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "tests/region/boundarygrids/grid_truth.hpp"
#include "platform/workbench/design.hpp"
#include "tests/support/step_models.hpp"
#include "zr_vx_core/host/grid_output.hpp"
#include "zr_vx_core/region/boundary_fallback_grids.hpp"

namespace {

using namespace boundarygrids_test;
using namespace zr_vx_core;
using platform::SurfaceTypes;

class RegionGridTest : public HostTest {};

std::vector<Ptr<platform::BRepFace>> faces_by_box(const Ptr<platform::Design>& d,
                                                  const std::vector<std::pair<Vec3, Vec3>>& boxes) {
  std::vector<Ptr<platform::BRepFace>> out;
  for (const auto& [lo, hi] : boxes) {
    for (const auto& f : faces_of(d)) {
      const auto [flo, fhi] = zrv_test::face_bounds(f);
      bool same = true;
      for (int k = 0; k < 3; ++k) same = same && std::abs(flo[k] - lo[k]) < 1e-6 && std::abs(fhi[k] - hi[k]) < 1e-6;
      if (same) {
        out.push_back(f);
        break;
      }
    }
  }
  return out;
}

// The grid's quads as the cage gets them: quad-only, every quad facing out of the solid.
void expect_outward_cage(const RegionBoundaryGrid& r, const std::vector<Ptr<platform::BRepFace>>& faces) {
  for (const auto& f : faces) expect_outward_reference_points_out_of_the_solid(f);
  QuadObjBuilder b(1e-6);
  const auto [added, bad] = _builder_add_complete_grid_checked(b, "Region_001_LEGACY", r.grid, r.reverse, 1e-3);
  EXPECT_EQ(added, r.info.total_cells);
  EXPECT_EQ(bad, r.info.bad_cells);
  for (const auto& [g, q] : b.quads) {
    std::vector<std::int64_t> ids(q.begin(), q.end());
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end());
  }
  const WindingCount w = quad_winding(b, "Region_001_LEGACY", faces);
  EXPECT_EQ(w.inward, 0);
  EXPECT_GT(w.outward, 0.9 * static_cast<double>(added));
}

// The interior nodes of the line a seam was locked to, read from its report text.
std::vector<Vec3> locked_line_interior(const PointGrid& g, const std::string& report) {
  std::vector<Vec3> out;
  const auto row = report.find("locked to U row ");
  const auto col = report.find("locked to V column ");
  if (row != std::string::npos) {
    const std::size_t j = std::stoul(report.substr(row + 16));
    for (std::size_t i = 1; i + 1 < g[0].size(); ++i) out.push_back(g[j][i]);
  } else if (col != std::string::npos) {
    const std::size_t i = std::stoul(report.substr(col + 19));
    for (std::size_t j = 1; j + 1 < g.size(); ++j) out.push_back(g[j][i]);
  }
  return out;
}

TEST_F(RegionGridTest, TwoRectanglesLockTheirSharedEdgeThroughRelaxationAndRepair) {
  auto d = platform::workbench::fixtures::lPlateSplitTop();
  const auto faces = faces_by_box(d, {{{0, 0, 1}, {4, 4, 1}}, {{4, 0, 1}, {10, 4, 1}}});
  ASSERT_EQ(faces.size(), 2u);
  const RegionBoundaryGrid r = _build_region_boundary_grid(faces, 10, 10, 16, 0.001, 48);
  EXPECT_EQ(r.info.faces_in_region, 2);
  EXPECT_EQ(r.info.perimeter_loops, 1);
  EXPECT_EQ(r.info.internal_seams, 1);
  EXPECT_EQ(r.info.internal_seams_locked, 1) << r.info.internal_seam_reports;
  EXPECT_GT(r.info.relax_iters, 0);
  ASSERT_EQ(r.grid.size(), static_cast<std::size_t>(r.info.grid_v + 1));
  // The locked line lies on the shared edge x = 4, 0 <= y <= 4, its nodes spread along it.
  const std::vector<Vec3> line = locked_line_interior(r.grid, r.info.internal_seam_reports);
  ASSERT_GE(line.size(), 3u);
  for (const Vec3& p : line) {
    EXPECT_NEAR(p[0], 4.0, 1e-9);
    EXPECT_NEAR(p[2], 1.0, 1e-9);
    EXPECT_GT(p[1], -1e-9);
    EXPECT_LT(p[1], 4.0 + 1e-9);
  }
  // Every node lies on the plate's top, the border on the 10 x 4 perimeter.
  for (const auto& row : r.grid)
    for (const Vec3& p : row) {
      EXPECT_NEAR(p[2], 1.0, 1e-9);
      EXPECT_GT(p[0], -1e-9);
      EXPECT_LT(p[0], 10 + 1e-9);
      EXPECT_GT(p[1], -1e-9);
      EXPECT_LT(p[1], 4 + 1e-9);
    }
  for (const Vec3& p : border_nodes(r.grid))
    EXPECT_LT(std::min({std::abs(p[0]), std::abs(p[0] - 10), std::abs(p[1]), std::abs(p[1] - 4)}), 1e-9);
  EXPECT_EQ(r.info.folds, 0);
  EXPECT_EQ(r.info.bad_cells, 0);
  expect_outward_cage(r, faces);
  EXPECT_EQ(log_count("internal seam 1: locked to "), 1);
}

TEST_F(RegionGridTest, FilletedBoxTopFilletAndSideLockTwoSeamsAndRelaxationEvensTheCells) {
  auto d = platform::workbench::fixtures::boxAllEdgesFilleted(1.0);
  // The top, the fillet along its x = 0 edge and the side x = 0: one strip 6 wide, 12.6 long.
  const auto faces = faces_by_box(d, {{{1, 1, 5}, {9, 7, 5}}, {{0, 1, 4}, {1, 7, 5}}, {{0, 1, 1}, {0, 7, 4}}});
  ASSERT_EQ(faces.size(), 3u);
  const RegionBoundaryGrid raw = _build_region_boundary_grid(faces, 16, 16, 16, 0.001, 48, 0);
  const RegionBoundaryGrid r = _build_region_boundary_grid(faces, 16, 16, 16, 0.001, 48, 30);
  EXPECT_EQ(raw.info.relax_iters, 0);
  EXPECT_EQ(r.info.relax_iters, 30);
  EXPECT_EQ(r.info.internal_seams, 2);
  EXPECT_EQ(r.info.internal_seams_locked, 2) << r.info.internal_seam_reports;
  EXPECT_EQ(r.info.folds, 0);
  EXPECT_EQ(r.info.bad_cells, 0);
  EXPECT_LT(coefficient_of_variation(edge_lengths(r.grid)), coefficient_of_variation(edge_lengths(raw.grid)));
  // The two locked lines run along the fillet's edges: x = 1 on the top (z = 5) and z = 4 on
  // the side (x = 0).
  const auto sep = r.info.internal_seam_reports.find("; ");
  ASSERT_NE(sep, std::string::npos);
  std::vector<std::vector<Vec3>> lines = {locked_line_interior(r.grid, r.info.internal_seam_reports.substr(0, sep)),
                                          locked_line_interior(r.grid, r.info.internal_seam_reports.substr(sep + 2))};
  int on_top = 0, on_side = 0;
  for (const auto& line : lines) {
    ASSERT_GE(line.size(), 3u);
    bool top = true, side = true;
    for (const Vec3& p : line) {
      top = top && std::abs(p[0] - 1) < 1e-9 && std::abs(p[2] - 5) < 1e-9;
      side = side && std::abs(p[0]) < 1e-9 && std::abs(p[2] - 4) < 1e-9;
      EXPECT_GT(p[1], 1 - 1e-9);
      EXPECT_LT(p[1], 7 + 1e-9);
    }
    on_top += top;
    on_side += side;
  }
  EXPECT_EQ(on_top, 1);
  EXPECT_EQ(on_side, 1);
  // Every node lies on one of the three faces.
  for (const auto& row : r.grid)
    for (const Vec3& p : row) {
      double best = 1e9;
      for (const auto& f : faces) best = std::min(best, distance_to_surface(f->evaluator(), p));
      EXPECT_LT(best, 0.01);
    }
  expect_outward_cage(r, faces);
}

TEST_F(RegionGridTest, PlateWithAHoleCapsTheHoleAndKeepsTheRimOnTheOuterLoop) {
  auto d = platform::workbench::fixtures::plateWithHole(2.0);
  const auto faces = faces_of(d);
  ASSERT_EQ(faces.size(), 1u);
  const RegionBoundaryGrid r = _build_region_boundary_grid(faces, 12, 12, 16, 0.001, 48);
  EXPECT_EQ(r.info.perimeter_loops, 2);
  EXPECT_EQ(r.info.filled_inner_loops, 1);
  EXPECT_EQ(r.info.internal_seams, 0);
  EXPECT_EQ(r.info.internal_seam_reports, "");
  for (const auto& row : r.grid)
    for (const Vec3& p : row) EXPECT_NEAR(p[2], 0.0, 1e-9);
  for (const Vec3& p : border_nodes(r.grid)) EXPECT_LT(distance_to_outer_loop(faces[0], p), 1e-6);
  // Interior points over the hole stay in the plane: they projected onto its cap.
  EXPECT_GT(r.info.projected, 0);
}

// An outline with corners between the four the sheet is cut at (the L of three rectangles, the
// one-sided dog bone's notch, the lever's face 15 of about fifty edges) keeps sides that no
// division count brings within a tight boundary tolerance: the sheet is refused before it is
// laid, instead of a sheet at the raising cap's counts that folds at those corners. Without a
// tolerance, or with one the sides meet, the same outline still gets its sheet.
TEST_F(RegionGridTest, AnOutlineTheFourSidesCannotFollowIsRefusedBeforeTheSheetIsLaid) {
  auto l_plate = platform::workbench::fixtures::lPlateSplitTop();
  const auto l_top = faces_by_box(l_plate, {{{0, 0, 1}, {4, 4, 1}}, {{4, 0, 1}, {10, 4, 1}}, {{0, 4, 1}, {4, 10, 1}}});
  ASSERT_EQ(l_top.size(), 3u);
  auto dog_bone = platform::workbench::fixtures::dogBonePlateOneSided(1.0);
  auto lever = platform::workbench::WorkbenchDesign::fromStepFile(zrv_test::step_model_path("bm2_ec_lever-A.stp"));
  const auto lever_faces = faces_of(lever);
  ASSERT_GT(lever_faces.size(), 15u);
  struct Case {
    const char* name;
    std::vector<Ptr<platform::BRepFace>> faces;
    double cap;  // the division limit and the raising cap
  };
  const std::vector<Case> cases = {
      {"L of three rectangles", l_top, 256},
      {"one-sided dog bone", faces_of(dog_bone), 256},
      {"lever face 15", {lever_faces[15]}, 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      const RegionBoundaryGrid r = _build_region_boundary_grid(c.faces, 24, 24, 16, 0.001, c.cap, 30, 0.001, c.cap);
      ADD_FAILURE() << "a " << r.info.grid_u << "x" << r.info.grid_v << " sheet with "
                    << r.info.folds << " folds was laid";
    } catch (const std::runtime_error& e) {
      const std::string text = e.what();
      EXPECT_NE(text.find("region outline cannot be followed by one four-sided sheet"), std::string::npos) << text;
      EXPECT_NE(text.find("above the boundary tolerance of 0.001 cm"), std::string::npos) << text;
    }
  }
  // The outline of the L is 32 long: a tolerance of a fifth of that is met at the requested
  // counts, and no tolerance asks for none; both lay the sheet, its rim on the outline.
  for (const double tol : {6.4, 0.0}) {
    SCOPED_TRACE(tol);
    const RegionBoundaryGrid r = _build_region_boundary_grid(l_top, 12, 12, 16, 0.001, 256, 0, tol, 256);
    EXPECT_EQ(r.info.grid_u, 12);
    EXPECT_EQ(r.info.grid_v, 12);
    for (const Vec3& p : border_nodes(r.grid)) {
      EXPECT_NEAR(p[2], 1.0, 1e-9);
      const bool on_outline = std::abs(p[0]) < 1e-9 || std::abs(p[1]) < 1e-9 ||
                              (std::abs(p[0] - 10) < 1e-9 && p[1] < 4 + 1e-9) ||
                              (std::abs(p[1] - 10) < 1e-9 && p[0] < 4 + 1e-9) ||
                              (std::abs(p[0] - 4) < 1e-9 && p[1] > 4 - 1e-9) ||
                              (std::abs(p[1] - 4) < 1e-9 && p[0] > 4 - 1e-9);
      EXPECT_TRUE(on_outline) << p[0] << ", " << p[1];
    }
  }
}

}  // namespace
