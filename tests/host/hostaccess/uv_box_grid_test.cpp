#include <gtest/gtest.h>

#include "tests/support/host_test_util.hpp"
#include "zr_vx_core/host/outer_loop.hpp"
#include "zr_vx_core/host/params.hpp"
#include "zr_vx_core/host/surface_eval.hpp"
#include "zr_vx_core/host/uv_box.hpp"
#include "zr_vx_core/host/uv_grid.hpp"

using namespace zr_vx_core;
using namespace hostaccess_test;
namespace fixtures = platform::workbench::fixtures;
using platform::SurfaceTypes;

namespace {

// x lies in [lo, hi] up to `eps`, after whole periods when `period` > 0.
bool in_interval(double x, double lo, double hi, double period, double eps = 1e-9) {
  if (period > 0.0) {
    const double k = std::floor((x - lo) / period);
    for (double kk : {k - 1.0, k, k + 1.0}) {
      const double y = x - kk * period;
      if (y >= lo - eps && y <= hi + eps) return true;
    }
    return false;
  }
  return x >= lo - eps && x <= hi + eps;
}

void expect_box_holds(const UvBox& box, const std::vector<Vec2>& uvs, const SurfacePeriods& p) {
  EXPECT_LE(box[0], box[1]);
  EXPECT_LE(box[2], box[3]);
  for (const Vec2& uv : uvs) {
    EXPECT_TRUE(in_interval(uv[0], box[0], box[1], p.u_period)) << uv[0];
    EXPECT_TRUE(in_interval(uv[1], box[2], box[3], p.v_period)) << uv[1];
  }
}

PointGrid evaluate(const Ptr<platform::SurfaceEvaluator>& ev, const UvGrid& g) {
  PointGrid out;
  for (const auto& row : g) {
    std::vector<Vec3> r;
    for (const Vec2& uv : row) {
      const FacePointEval e = _eval_face_point(ev, uv);
      EXPECT_TRUE(e.ok);
      r.push_back(e.point);
    }
    out.push_back(r);
  }
  return out;
}

}  // namespace

class UvBoxes : public HostTest {};

TEST_F(UvBoxes, ValidityAndWidening) {
  EXPECT_FALSE(_bbox_is_valid(std::optional<UvBox>{}));
  EXPECT_FALSE(_bbox_is_valid(std::vector<double>{}));
  EXPECT_TRUE(_bbox_is_valid(UvBox{0.0, 1.0, 0.0, 1.0}));
  EXPECT_TRUE(_bbox_is_valid(UvBox{1.0, 0.0, 0.0, 1.0}));
  EXPECT_FALSE(_bbox_is_valid(UvBox{0.0, 1e-12, 0.0, 1.0}));
  EXPECT_TRUE(_bbox_is_valid(UvBox{0.0, 2e-12, 0.0, 1.0}));
  EXPECT_FALSE(_bbox_is_valid(UvBox{0.0, 1e100, 0.0, 1.0}));
  EXPECT_TRUE(_bbox_is_valid(UvBox{0.0, 9.9e99, 0.0, 1.0}));
  EXPECT_FALSE(_bbox_is_valid(UvBox{0.0, INFINITY, 0.0, 1.0}));
  EXPECT_FALSE(_bbox_is_valid(UvBox{0.0, 1.0, NAN, 1.0}));
  EXPECT_THROW(_bbox_is_valid(std::vector<double>{0.0, 1.0, 0.0}), std::invalid_argument);

  const UvBox a = _expand_uv_bbox({0.0, 0.5, 2.0, 6.0}, 0.1);
  EXPECT_DOUBLE_EQ(a[0], -0.1);
  EXPECT_DOUBLE_EQ(a[1], 0.6);
  EXPECT_DOUBLE_EQ(a[2], 1.6);
  EXPECT_DOUBLE_EQ(a[3], 6.4);
  const UvBox b = _expand_uv_bbox({0.0, 1.0, 0.0, 1.0}, 1e-8);
  EXPECT_EQ(b, (UvBox{-1e-8, 1.00000001, -1e-8, 1.00000001}));
}

TEST_F(UvBoxes, OuterLoopBoxesHoldEverySample) {
  std::vector<Ptr<platform::BRepFace>> faces;
  for (const auto& f : faces_of(fixtures::box())) faces.push_back(f);
  faces.push_back(faces_of(fixtures::plateWithHole())[0]);
  faces.push_back(first_face(fixtures::cylinder(), SurfaceTypes::CylinderSurfaceType));
  faces.push_back(first_face(fixtures::boxWithHole(), SurfaceTypes::CylinderSurfaceType));
  faces.push_back(faces_of(fixtures::bsplinePatch())[0]);
  for (const auto& f :
       faces_of(platform::workbench::WorkbenchDesign::fromStepFile(
           zrv_test::step_model_path("splinecage.stp")))) {
    faces.push_back(f);
  }
  for (const auto& face : faces) {
    const UvBoxResult r = _uv_bbox_from_outer(face, 8, 1e-6);
    ASSERT_TRUE(r.box) << r.label;
    const OuterBoundarySamples s = _sample_outer_boundary(face, 8, 1e-6);
    EXPECT_EQ(r.label, "outer-loop UV bbox / samples=" + std::to_string(s.uvs.size()));
    const SurfacePeriods p = _periods(face->evaluator());
    expect_box_holds(*r.box, s.uvs, p);
    // The box is tight: each of its ends is reached by a sample.
    for (int c = 0; c < 2; ++c) {
      const double period = c == 0 ? p.u_period : p.v_period;
      const double lo = (*r.box)[2 * c], hi = (*r.box)[2 * c + 1];
      bool lo_hit = false, hi_hit = false;
      for (const Vec2& uv : s.uvs) {
        lo_hit = lo_hit || in_interval(uv[c], lo, lo, period, 1e-9);
        hi_hit = hi_hit || in_interval(uv[c], hi, hi, period, 1e-9);
      }
      EXPECT_TRUE(lo_hit && hi_hit);
    }
    // The face evaluator's own box of the trimmed face agrees with the outer loop's box when
    // the face is not periodic.
    if (p.u_period == 0.0 && p.v_period == 0.0) {
      const SurfaceParamRange fr = _surface_param_range(face->evaluator());
      EXPECT_NEAR((*r.box)[0], fr.u_min, 1e-6);
      EXPECT_NEAR((*r.box)[1], fr.u_max, 1e-6);
      EXPECT_NEAR((*r.box)[2], fr.v_min, 1e-6);
      EXPECT_NEAR((*r.box)[3], fr.v_max, 1e-6);
    }
  }
}

TEST_F(UvBoxes, ShortfallsHaveTheirLabels) {
  auto plate = faces_of(fixtures::plateWithHole())[0];
  arm("BRepFace.loops", FaultKind::Empty);
  EXPECT_EQ(_uv_bbox_from_outer(plate, 8, 1e-6).label, "outer loop UV unavailable");
  // The sphere's loop runs up and down its seam: one U value, a degenerate box.
  auto sph = first_face(fixtures::sphere(5.0), SurfaceTypes::SphereSurfaceType);
  const UvBoxResult d = _uv_bbox_from_outer(sph, 8, 1e-6);
  EXPECT_FALSE(d.box);
  EXPECT_EQ(d.label, "outer loop bbox degenerate");
  // A range that cannot be read: intervals on base 0.0, box still built.
  arm("SurfaceEvaluator.parametricRange", FaultKind::Throw, 1000);
  auto cyl = first_face(fixtures::cylinder(), SurfaceTypes::CylinderSurfaceType);
  const UvBoxResult nr = _uv_bbox_from_outer(plate, 8, 1e-6);
  EXPECT_TRUE(nr.box);
  EXPECT_TRUE(_uv_bbox_from_outer(cyl, 8, 1e-6).box);
}

TEST_F(UvBoxes, MeshBoxesCoverTheFace) {
  auto plate = faces_of(fixtures::plateWithHole())[0];
  const UvBoxResult outer = _uv_bbox_from_outer(plate, 8, 1e-6);
  const UvBoxResult mesh = _uv_bbox_from_mesh(plate);
  ASSERT_TRUE(mesh.box);
  EXPECT_EQ(mesh.label, "mesh UV bbox");
  for (int c = 0; c < 4; ++c) EXPECT_NEAR((*mesh.box)[c], (*outer.box)[c], 1e-6);
  EXPECT_EQ(Faults::instance().calls("SurfaceEvaluator.getParameterAtPoint"), 0);

  // The sphere's mesh covers the sphere: the whole U period and the V range pole to pole.
  auto sph = first_face(fixtures::sphere(1.0), SurfaceTypes::SphereSurfaceType);
  const UvBoxResult sm = _uv_bbox_from_mesh(sph);
  ASSERT_TRUE(sm.box);
  EXPECT_TRUE(_bbox_is_valid(sm.box));
  const SurfaceParamRange sr = _surface_param_range(sph->evaluator());
  EXPECT_GT((*sm.box)[1] - (*sm.box)[0], 0.9 * 2.0 * M_PI);
  EXPECT_NEAR((*sm.box)[2], sr.v_min, 1e-6);
  EXPECT_NEAR((*sm.box)[3], sr.v_max, 1e-6);

  // Without texture coordinates the nodes are inverted on the face's evaluator.
  arm("TriangleMesh.textureCoordinates", FaultKind::Empty);
  const UvBoxResult nodes = _uv_bbox_from_mesh(plate);
  ASSERT_TRUE(nodes.box);
  for (int c = 0; c < 4; ++c) EXPECT_NEAR((*nodes.box)[c], (*outer.box)[c], 1e-6);
  EXPECT_GT(Faults::instance().calls("SurfaceEvaluator.getParameterAtPoint"), 0);

  // A refused tolerance is ignored silently; a failed calculation is logged once.
  arm("MeshCalculator.surfaceTolerance.set", FaultKind::Throw);
  EXPECT_TRUE(_uv_bbox_from_mesh(plate).box);
  EXPECT_TRUE(log_lines().empty());
  arm("MeshCalculator.calculate", FaultKind::Throw);
  const UvBoxResult failed = _uv_bbox_from_mesh(plate);
  EXPECT_FALSE(failed.box);
  EXPECT_EQ(failed.label, "mesh UV unavailable");
  EXPECT_EQ(log_count("mesh UV bbox failed: "), 1);
  arm("MeshCalculator.calculate", FaultKind::Empty);
  EXPECT_EQ(_uv_bbox_from_mesh(plate).label, "mesh UV unavailable");
  EXPECT_EQ(log_count("mesh UV bbox failed: "), 1);
}

class FallbackGrids : public HostTest {};

TEST_F(FallbackGrids, LatticesEvaluateOntoTheSurface) {
  std::vector<Ptr<platform::BRepFace>> faces{
      faces_of(fixtures::box())[2], faces_of(fixtures::bsplinePatch())[0],
      first_face(fixtures::cylinder(), SurfaceTypes::CylinderSurfaceType),
      first_face(fixtures::sphere(1.0), SurfaceTypes::SphereSurfaceType)};
  for (const auto& f : faces_of(platform::workbench::WorkbenchDesign::fromStepFile(
           zrv_test::step_model_path("splinecage.stp")))) {
    faces.push_back(f);
  }
  for (const auto& face : faces) {
    const auto [grid, info] = _fallback_bbox_uv_grid(face, 6, 4, 8, 1e-6);
    EXPECT_EQ(info.orientation, "UV rectangle fallback");
    EXPECT_EQ(info.invalid, 0);
    ASSERT_EQ(grid.size(), 5u);
    for (const auto& row : grid) ASSERT_EQ(row.size(), 7u);
    // Corners of the lattice are the widened box.
    EXPECT_EQ(grid[0][0], (Vec2{info.bbox[0], info.bbox[2]}));
    EXPECT_NEAR(grid[4][6][0], info.bbox[1], 1e-12 * std::max(1.0, std::fabs(info.bbox[1])));
    EXPECT_NEAR(grid[4][6][1], info.bbox[3], 1e-12 * std::max(1.0, std::fabs(info.bbox[3])));
    auto ev = face->evaluator();
    const PointGrid pts = evaluate(ev, grid);
    for (const auto& row : pts) {
      for (const Vec3& p : row) EXPECT_LT(distance_to_surface(ev, p), 1e-6);
    }
    // Rows run along U at increasing V.
    for (std::size_t j = 1; j < grid.size(); ++j) EXPECT_GT(grid[j][0][1], grid[j - 1][0][1]);
    // The box used comes from the outer loop, or from the mesh where the loop's box is
    // degenerate (the sphere).
    if (surface_type(face) == SurfaceTypes::SphereSurfaceType) {
      EXPECT_EQ(info.source, "mesh UV bbox");
    } else {
      EXPECT_EQ(info.source.rfind("outer-loop UV bbox / samples=", 0), 0u) << info.source;
    }
  }
}

TEST_F(FallbackGrids, LatticeArithmeticAndDivisions) {
  auto plate = faces_of(fixtures::plateWithHole())[0];
  const UvBox outer = *_uv_bbox_from_outer(plate, 8, 1e-6).box;
  const auto [g, info] = _fallback_bbox_uv_grid(plate, 2, 1, 8, 1e-6);
  const UvBox w = _expand_uv_bbox(outer, 1e-8);
  EXPECT_EQ(info.bbox, w);
  ASSERT_EQ(g.size(), 2u);
  EXPECT_EQ(g[0][1][0], w[0] + ((w[1] - w[0]) * 1.0) / 2.0);
  EXPECT_EQ(g[1][0][1], w[2] + ((w[3] - w[2]) * 1.0) / 1.0);
  EXPECT_EQ(_fallback_bbox_uv_grid(plate, 0, 0, 8, 1e-6).first.size(), 1u);
  EXPECT_EQ(_fallback_bbox_uv_grid(plate, 0, 0, 8, 1e-6).first[0].size(), 1u);
  EXPECT_TRUE(_fallback_bbox_uv_grid(plate, 3, -1, 8, 1e-6).first.empty());
  EXPECT_EQ(_fallback_bbox_uv_grid(plate, 2.9, 1, 8, 1e-6).first[0].size(), 3u);
}

TEST_F(FallbackGrids, TheBoxSourcesAreTriedInOrder) {
  auto plate = faces_of(fixtures::plateWithHole())[0];
  // No outer loop, mesh not allowed: fails with the outer loop's label, the mesh never made.
  arm("BRepFace.loops", FaultKind::Empty, 10);
  try {
    _fallback_bbox_uv_grid(plate, 2, 2, 8, 1e-6, false);
    ADD_FAILURE() << "no box, no lattice";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "UV bbox fallback failed: outer loop UV unavailable");
  }
  EXPECT_EQ(Faults::instance().calls("MeshManager.createMeshCalculator"), 0);
  EXPECT_EQ(_fallback_bbox_uv_grid(plate, 2, 2, 8, 1e-6).second.source, "mesh UV bbox");
  // Mesh fails too: the whole parameter range when allowed, else the mesh's label.
  arm("MeshCalculator.calculate", FaultKind::Throw, 10);
  const auto full = _fallback_bbox_uv_grid(plate, 2, 2, 8, 1e-6, true, true);
  EXPECT_EQ(full.second.source, "full parametric range fallback");
  const SurfaceParamRange r = _surface_param_range(plate->evaluator());
  EXPECT_EQ(full.second.bbox, _expand_uv_bbox({r.u_min, r.u_max, r.v_min, r.v_max}, 1e-8));
  try {
    _fallback_bbox_uv_grid(plate, 2, 2, 8, 1e-6, true, false);
    ADD_FAILURE() << "no box, no lattice";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "UV bbox fallback failed: mesh UV unavailable");
  }
  // No evaluator can be read: fails before any box is tried.
  Faults::instance().clear();
  arm("BRepFace.evaluator", FaultKind::Throw);
  EXPECT_THROW(_fallback_bbox_uv_grid(plate, 2, 2, 8, 1e-6), platform::HostError);
}

TEST_F(FallbackGrids, CentreNode) {
  auto grid = [](int rows, int cols) {
    UvGrid g(rows);
    for (int j = 0; j < rows; ++j) {
      for (int i = 0; i < cols; ++i) g[j].push_back({double(i), double(j)});
    }
    return g;
  };
  EXPECT_EQ(_grid_center_uv(grid(3, 5)), (Vec2{2.0, 1.0}));
  EXPECT_EQ(_grid_center_uv(grid(4, 4)), (Vec2{2.0, 2.0}));
  EXPECT_EQ(_grid_center_uv(grid(2, 2)), (Vec2{1.0, 1.0}));
  EXPECT_EQ(_grid_center_uv(UvGrid{}), std::nullopt);
  EXPECT_EQ(_grid_center_uv(UvGrid{{}}), std::nullopt);
  UvGrid ragged = grid(3, 4);
  ragged[1].resize(1);
  EXPECT_EQ(_grid_center_uv(ragged), std::nullopt);
}

TEST_F(FallbackGrids, NeedsReverseFollowsTheEvaluatorNormal) {
  // Plane, spline patch, the outward cylinder and the reversed hole wall.
  std::vector<Ptr<platform::BRepFace>> faces{
      faces_of(fixtures::box())[0], faces_of(fixtures::bsplinePatch())[0],
      first_face(fixtures::cylinder(), SurfaceTypes::CylinderSurfaceType),
      first_face(fixtures::boxWithHole(2.0), SurfaceTypes::CylinderSurfaceType)};
  for (const auto& face : faces) {
    auto ev = face->evaluator();
    const auto [g, info] = _fallback_bbox_uv_grid(face, 4, 4, 8, 1e-6);
    const PointGrid pts = evaluate(ev, g);
    const auto centre = _grid_center_uv(g);
    ASSERT_TRUE(centre);
    // U crossed with V agrees with the evaluator's normal: no reversal.
    EXPECT_FALSE(_needs_reverse(ev, pts, centre));
    // The same grid with its rows in reverse order faces the other way.
    PointGrid flipped(pts.rbegin(), pts.rend());
    EXPECT_TRUE(_needs_reverse(ev, flipped, centre));

    // Geometric truth at the middle cell: on the hole wall the evaluator's normal points away
    // from the hole's axis, the face's outward side toward it (the face is reversed).
    if (surface_type(face) == SurfaceTypes::CylinderSurfaceType) {
      const std::size_t j = 2, i = 2;
      const Vec3 cell = _cross(_sub(pts[j][i + 1], pts[j][i]), _sub(pts[j + 1][i], pts[j][i]));
      const Vec3 mid = _scale(_add(pts[j][i], pts[j][i + 1]), 0.5);
      const Vec3 axis = face->isParamReversed() ? Vec3{5.0, 5.0, mid[2]} : Vec3{0.0, 0.0, mid[2]};
      const Vec3 radial = _normalize(_sub(mid, axis));
      EXPECT_GT(_dot(_normalize(cell), radial), 0.999);
      const Vec3 outward = face->isParamReversed() ? _scale(cell, -1.0) : cell;
      EXPECT_EQ(_dot(outward, radial) < 0.0, face->isParamReversed());
    }
  }
  // A lattice round most of the cylinder: the first cell faces away from the middle's normal,
  // the middle cell does not.
  {
    auto side = first_face(fixtures::cylinder(3.0, 8.0), SurfaceTypes::CylinderSurfaceType);
    auto ev = side->geometry()->evaluator();
    UvGrid g;
    for (int j = 0; j <= 2; ++j) {
      g.emplace_back();
      for (int i = 0; i <= 4; ++i) g.back().push_back({0.1 + 1.5 * i, 2.0 + j});
    }
    const PointGrid pts = evaluate(ev, g);
    const Vec3 first = _cross(_sub(pts[0][1], pts[0][0]), _sub(pts[1][0], pts[0][0]));
    const auto n = _face_normal(ev, *_grid_center_uv(g));
    ASSERT_TRUE(n);
    EXPECT_LT(_dot(first, *n), 0.0);
    EXPECT_FALSE(_needs_reverse(ev, pts, _grid_center_uv(g)));
  }
  auto ev = faces_of(fixtures::box())[0]->evaluator();
  const PointGrid one_row{{{0, 0, 0}, {1, 0, 0}}};
  EXPECT_FALSE(_needs_reverse(ev, one_row, Vec2{0.5, 0.5}));
  const PointGrid flat{{{0, 0, 0}, {0, 0, 0}}, {{0, 1, 0}, {1, 1, 0}}};
  EXPECT_FALSE(_needs_reverse(ev, flat, Vec2{0.5, 0.5}));
  const PointGrid good{{{0, 0, 0}, {1, 0, 0}}, {{0, 1, 0}, {1, 1, 0}}};
  EXPECT_FALSE(_needs_reverse(ev, good, std::nullopt));
  arm("SurfaceEvaluator.getNormalAtParameter", FaultKind::Fail, 2);
  EXPECT_FALSE(_needs_reverse(ev, good, Vec2{0.5, 0.5}));
  const PointGrid bad{{{0, 1, 0}, {1, 1, 0}}, {{0, 0, 0}, {1, 0, 0}}};
  EXPECT_FALSE(_needs_reverse(ev, bad, Vec2{0.5, 0.5}));
}
