// The perimeter grid of one face on real faces: the border on the outer loop, the record's
// counts equal to a recount, and the cage's quads facing out of the face, on curved, saddle,
// parameter-reversed and holed faces and on the project's STEP models.
#include <gtest/gtest.h>

#include "tests/region/boundarygrids/grid_truth.hpp"
#include "zr_vx_core/host/grid_output.hpp"
#include "zr_vx_core/host/outer_loop.hpp"
#include "zr_vx_core/host/projection_factory.hpp"
#include "zr_vx_core/region/perimeter_grid.hpp"
#include "zr_vx_core/region/perimeter_sides.hpp"

namespace {

using namespace boundarygrids_test;
using namespace zr_vx_core;
using platform::SurfaceTypes;

class PerimeterGridTest : public HostTest {};

struct Checked {
  WindingCount winding;
  double border_dev = 0.0;
};

// Checks one perimeter grid against the face and returns what it measured.
Checked check_perimeter_grid(const Ptr<platform::BRepFace>& face, const PerimeterGridResult& r, double fit_tol) {
  Checked c;
  const PerimeterGridInfo& info = r.info;
  EXPECT_FALSE(info.method.empty());
  EXPECT_GE(r.grid.size(), 3u);
  if (r.grid.size() < 3) return c;
  EXPECT_EQ(r.grid.size(), static_cast<std::size_t>(info.grid_v.value_or(-1) + 1));
  EXPECT_EQ(r.grid[0].size(), static_cast<std::size_t>(info.grid_u.value_or(-1) + 1));
  // The border lies on the outer loop (within the chord sag of its samples).
  for (const Vec3& p : border_nodes(r.grid)) c.border_dev = std::max(c.border_dev, distance_to_outer_loop(face, p));
  // The recorded counts are those of the grid returned.
  EXPECT_EQ(info.bad_cells.value_or(-1), _grid_degenerate_count(r.grid, fit_tol).first) << info.method;
  if (info.method != "3D perimeter Coons fallback + anti-collapse repair") {
    EXPECT_EQ(info.folds.value_or(-1), _grid_fold_count(r.grid, fit_tol).first) << info.method;
    ProjectionPtr proj;
    if (face->loops()->count() <= 1) proj = _build_projection_for_face(face, std::max(fit_tol * 10.0, 0.0005)).first;
    const double diag = _estimate_outer_diag_cm(_sample_outer_boundary(face, 16, std::max(fit_tol, 1e-7)).pts);
    const OffFaceReport off = _grid_off_face_count(proj.get(), r.grid, std::max({fit_tol * 20.0, diag * 0.005, 1e-05}));
    EXPECT_EQ(info.off_face.value_or(-1), off.off) << info.method;
    EXPECT_EQ(info.off_sampled.value_or(-1), off.sampled) << info.method;
  }
  // The cage's quads: quad-only, and facing out of the face.
  QuadObjBuilder b(1e-6);
  const auto [added, bad] = _builder_add_complete_grid_checked(b, "Face_001", r.grid, r.reverse, fit_tol);
  EXPECT_EQ(added, static_cast<long long>((r.grid.size() - 1) * (r.grid[0].size() - 1)));
  EXPECT_EQ(bad, info.bad_cells.value_or(-1));
  for (const auto& [g, q] : b.quads) {
    std::vector<std::int64_t> ids(q.begin(), q.end());
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end());
  }
  c.winding = quad_winding(b, "Face_001", {face});
  return c;
}

// The cage is quad-only and faces out of the face; quads may face in only inside folds.
void expect_outward(const Checked& c, const PerimeterGridResult& r, const std::string& what) {
  EXPECT_EQ(c.winding.undecided, 0) << what;
  if (r.info.folds.value_or(0) == 0 && r.info.bad_cells.value_or(0) == 0) {
    EXPECT_EQ(c.winding.inward, 0) << what;
  } else {
    EXPECT_LE(c.winding.inward, r.info.folds.value_or(0)) << what;
    EXPECT_GT(c.winding.outward, 10 * c.winding.inward) << what;
  }
}

double outer_diag(const Ptr<platform::BRepFace>& face) {
  return _estimate_outer_diag_cm(_sample_outer_boundary(face, 64, 1e-6).pts);
}

TEST_F(PerimeterGridTest, ARectangleStopsAtItsFirstCandidate) {
  auto d = platform::workbench::fixtures::box(10, 4, 3);
  auto top = face_where(d, [](const auto& f) {
    return surface_type(f) == SurfaceTypes::PlaneSurfaceType && std::abs(centre(f)[2] - 3) < 1e-9;
  });
  ASSERT_TRUE(top);
  const std::vector<Vec3> pts = _sample_outer_boundary(top, 16, 1e-3).pts;
  const std::vector<long long> starts = _candidate_boundary_start_indices(pts, top);
  const PerimeterGridResult r = _build_v26_perimeter_uv_coons_grid(top, 10, 4, 16, 0.001, 48);
  EXPECT_EQ(r.info.method, "perimeter-quarter UV Coons / multi-start + anti-collapse repair");
  EXPECT_EQ(r.info.start, starts.front());
  EXPECT_EQ(r.info.grid_u, 10);
  EXPECT_EQ(r.info.grid_v, 4);
  // One candidate was tried: its own report alone.
  ASSERT_TRUE(r.info.candidates);
  EXPECT_EQ(r.info.candidates->find("; "), std::string::npos);
  EXPECT_EQ(r.info.candidates->rfind("start=" + std::to_string(starts.front()) + " grid=10x4 bad:0->0 off=0/", 0), 0u);
  const Checked c = check_perimeter_grid(top, r, 0.001);
  EXPECT_LT(c.border_dev, 1e-9);
  expect_outward(c, r, "box top");
  EXPECT_TRUE(log_lines().empty());
}

TEST_F(PerimeterGridTest, CurvedSaddleReversedHoledAndModelFacesGetOutwardGridsOnTheirOuterLoops) {
  struct Case {
    std::string name;
    Ptr<platform::BRepFace> face;
  };
  std::vector<Case> cases;
  auto cyl = platform::workbench::fixtures::cylinder(3.0, 8.0);
  cases.push_back({"cylinder side", first_face(cyl, SurfaceTypes::CylinderSurfaceType)});
  auto saddle = platform::workbench::fixtures::saddlePatch();
  cases.push_back({"saddle", faces_of(saddle)[0]});
  auto hole = platform::workbench::fixtures::boxWithHole();
  cases.push_back({"reversed hole wall", first_face(hole, SurfaceTypes::CylinderSurfaceType)});
  auto rev = platform::workbench::fixtures::reversedRectangle();
  cases.push_back({"reversed rectangle", faces_of(rev)[0]});
  auto sample = platform::workbench::WorkbenchDesign::fromStepFile(
      zrv_test::step_model_path("face_recognition_sample_part.stp"));
  int k = 0;
  for (const auto& f : faces_of(sample)) cases.push_back({"sample face " + std::to_string(k++), f});
  auto as1 = platform::workbench::WorkbenchDesign::fromStepFile(zrv_test::step_model_path("as1_pe_203.stp"));
  const auto seven_loops = zrv_test::faces_of(bodies_of(as1)[0])[2];
  ASSERT_EQ(seven_loops->loops()->count(), 7u);
  cases.push_back({"as1_pe_203 0:2", seven_loops});

  int reversed = 0, fallbacks = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_outward_reference_points_out_of_the_solid(c.face);
    const PerimeterGridResult r = _build_v26_perimeter_uv_coons_grid(c.face, 16, 16, 64, 0.001, 48);
    const Checked got = check_perimeter_grid(c.face, r, 0.001);
    EXPECT_LT(got.border_dev, 2e-3 * outer_diag(c.face));
    expect_outward(got, r, c.name);
    reversed += c.face->isParamReversed();
    fallbacks += r.info.method != "perimeter-quarter UV Coons / multi-start + anti-collapse repair";
    // A face with holes is not measured off the face.
    if (c.face->loops()->count() > 1) {
      EXPECT_EQ(r.info.off_sampled.value_or(-1), 0);
    }
  }
  EXPECT_GE(reversed, 5);   // the orientation flag was tested on parameter-reversed faces
  EXPECT_GE(fallbacks, 1);  // and on a grid that a fallback replaced
}

TEST_F(PerimeterGridTest, WithoutParameterLookupsPlanarReversedAndSaddleFacesStillFaceOutward) {
  auto box = platform::workbench::fixtures::box(10, 4, 3);
  auto rev = platform::workbench::fixtures::reversedRectangle();
  auto saddle = platform::workbench::fixtures::saddlePatch();
  auto top = face_where(box, [](const auto& f) {
    return surface_type(f) == SurfaceTypes::PlaneSurfaceType && std::abs(centre(f)[2] - 3) < 1e-9;
  });
  auto bottom = face_where(box, [](const auto& f) {
    return surface_type(f) == SurfaceTypes::PlaneSurfaceType && std::abs(centre(f)[2]) < 1e-9;
  });
  for (const auto& face : {top, bottom, faces_of(rev)[0], faces_of(saddle)[0]}) {
    const PerimeterGridResult plain = _build_v26_perimeter_uv_coons_grid(face, 8, 8, 16, 0.001, 48);
    arm("SurfaceEvaluator.getParameterAtPoint", FaultKind::Fail, 1000000);
    const PerimeterGridResult blind = _build_v26_perimeter_uv_coons_grid(face, 8, 8, 16, 0.001, 48);
    Faults::instance().clear();
    EXPECT_EQ(blind.info.method, plain.info.method);
    expect_outward(check_perimeter_grid(face, blind, 0.001), blind, "without parameter lookups");
  }
  // The three normals the orientation can fall back to agree on a reversed face: the surface
  // normal at the first good cell, the host normal at the point on face (both turned over),
  // and the outer loop's own polygon normal.
  auto rf = faces_of(rev)[0];
  ASSERT_TRUE(rf->isParamReversed());
  const PerimeterGridResult r = _build_v26_perimeter_uv_coons_grid(rf, 8, 8, 16, 0.001, 48);
  const std::vector<Vec3> outer = _sample_outer_boundary(rf, 16, 1e-3).pts;
  EXPECT_EQ(_perimeter_grid_reverse(rf, r.grid, outer, 0.001), r.reverse);
  Faults::instance().clear();
  arm("SurfaceEvaluator.getParameterAtPoint", FaultKind::Fail, 1);  // the cell centre's lookup
  EXPECT_EQ(_perimeter_grid_reverse(rf, r.grid, outer, 0.001), r.reverse);
  EXPECT_EQ(Faults::instance().calls("SurfaceEvaluator.getParameterAtPoint"), 2);
  arm("SurfaceEvaluator.getParameterAtPoint", FaultKind::Fail, 2);  // and the point on face's
  EXPECT_EQ(_perimeter_grid_reverse(rf, r.grid, outer, 0.001), r.reverse);
  // A reversed face's grid, given unflipped, would face inward: the flag is not a constant.
  PointGrid flipped(r.grid.rbegin(), r.grid.rend());
  EXPECT_NE(_perimeter_grid_reverse(rf, flipped, outer, 0.001), r.reverse);
}

TEST_F(PerimeterGridTest, WithoutLoopsAReversedFaceGetsAnOutwardBoxGrid) {
  auto rev = platform::workbench::fixtures::reversedRectangle();
  auto hole = platform::workbench::fixtures::boxWithHole();
  auto box = platform::workbench::fixtures::box(10, 4, 3);
  auto top = face_where(box, [](const auto& f) {
    return surface_type(f) == SurfaceTypes::PlaneSurfaceType && std::abs(centre(f)[2] - 3) < 1e-9;
  });
  for (const auto& face : {faces_of(rev)[0], first_face(hole, SurfaceTypes::CylinderSurfaceType), top}) {
    arm("BRepFace.loops", FaultKind::Empty, 1000000);
    EXPECT_THROW(_build_v26_perimeter_uv_coons_grid(face, 8, 6, 16, 0.001, 48), std::runtime_error);
    const PerimeterGridResult r = _build_v26_perimeter_uv_coons_grid(face, 8, 6, 16, 0.001, 48, true);
    Faults::instance().clear();
    EXPECT_EQ(r.info.method, "UV bbox fallback complete grid");
    EXPECT_EQ(r.info.start, -1);
    EXPECT_EQ(r.info.boundary_pts, 0);
    EXPECT_EQ(r.info.source, "mesh UV bbox");
    EXPECT_EQ(r.info.eval_fail, 0);
    ASSERT_EQ(r.grid.size(), 7u);
    ASSERT_EQ(r.grid[0].size(), 9u);
    QuadObjBuilder b(1e-6);
    _builder_add_complete_grid_checked(b, "Face_001", r.grid, r.reverse, 0.001);
    const WindingCount w = quad_winding(b, "Face_001", {face});
    EXPECT_EQ(w.inward, 0);
    EXPECT_EQ(w.outward, 48);
  }
}

TEST_F(PerimeterGridTest, AFailedFallbackLogsItsLineAndKeepsTheBestGrid) {
  auto sample = platform::workbench::WorkbenchDesign::fromStepFile(
      zrv_test::step_model_path("face_recognition_sample_part.stp"));
  const auto face = faces_of(sample)[10];
  const PerimeterGridResult plain = _build_v26_perimeter_uv_coons_grid(face, 16, 16, 16, 0.001, 48);
  ASSERT_EQ(plain.info.method, "geometric-corner 3D Coons + face projection (twist fallback)");
  // The loops read for the outer loop's samples and the projection pass; from the form-safe
  // grid's own sampling on they fail, and with them that fallback.
  Faults::instance().clear();
  (void)_sample_outer_boundary(face, 16, 0.001);
  const int sampling_reads = Faults::instance().calls("BRepFace.loops");
  Faults::instance().clear();
  arm("BRepFace.loops", FaultKind::Throw, 1000000, sampling_reads + 1);
  const PerimeterGridResult r = _build_v26_perimeter_uv_coons_grid(face, 16, 16, 16, 0.001, 48);
  Faults::instance().clear();
  EXPECT_EQ(log_count("geometric-corner 3D fallback failed: outer boundary 3D samples < 4"), 1);
  EXPECT_EQ(r.info.method, "perimeter-quarter UV Coons / multi-start + anti-collapse repair");
  EXPECT_EQ(r.info.bad_cells, 0);
  EXPECT_GT(r.info.folds.value_or(0), std::max(2LL, r.info.total_cells.value_or(0) / 50));
  // The kept grid is the search's best, measured as such.
  const Checked c = check_perimeter_grid(face, r, 0.001);
  EXPECT_EQ(c.winding.undecided, 0);
}

}  // namespace
