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

// A cylinder face over the angles -0.5 .. 0.5: the face itself is open, its surface is closed
// and has its seam at angle 0, in the middle of the face.
class SeamPatch : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    face_ = faces_of(fixtures::cylinderPatchAcrossSeam(3.0, 4.0, 0.5))[0];
  }
  Ptr<platform::BRepFace> face_;
};

TEST_F(SeamPatch, OuterLoopAndBoxStayInOnePiece) {
  const OuterBoundarySamples s = _sample_outer_boundary(face_, 8, 1e-6);
  EXPECT_EQ(s.gaps, 0);
  ASSERT_EQ(s.uvs.size(), 32u);
  auto ev = face_->evaluator();
  for (std::size_t k = 0; k < s.pts.size(); ++k) {
    EXPECT_NEAR(std::hypot(s.pts[k][0], s.pts[k][1]), 3.0, 1e-9);
    EXPECT_LE(std::fabs(std::atan2(s.pts[k][1], s.pts[k][0])), 0.5 + 1e-9);
    EXPECT_LT(_dist(_eval_face_point(ev, s.uvs[k]).point, s.pts[k]), 1e-9);
  }
  const UvBoxResult box = _uv_bbox_from_outer(face_, 8, 1e-6);
  ASSERT_TRUE(box.box);
  EXPECT_NEAR((*box.box)[1] - (*box.box)[0], 1.0, 1e-9);
  EXPECT_NEAR((*box.box)[3] - (*box.box)[2], 4.0, 1e-9);
  for (const Vec2& uv : s.uvs) {
    EXPECT_GE(uv[0], (*box.box)[0] - 1e-12);
    EXPECT_LE(uv[0], (*box.box)[1] + 1e-12);
  }

  // Against the closed surface the samples' U values are one short interval across the seam:
  // it starts inside the surface's range and ends beyond it.
  auto surf = face_->geometry()->evaluator();
  const SurfaceParamRange r = _surface_param_range(surf);
  const SurfacePeriods p = _periods(surf);
  ASSERT_GT(p.u_period, 0.0);
  std::vector<double> us;
  for (const Vec2& uv : s.uvs) us.push_back(uv[0]);
  const auto iu = _minimal_cover_interval(us, p.u_period, r.u_min);
  ASSERT_TRUE(iu);
  EXPECT_NEAR(iu->end - iu->start, 1.0, 1e-9);
  EXPECT_GE(iu->start, r.u_min);
  EXPECT_LT(iu->start, r.u_max);
  EXPECT_GT(iu->end, r.u_max);
}

TEST_F(SeamPatch, LatticeEvaluatesThroughTheSurfaceEvaluatorAcrossTheSeam) {
  const auto [grid, info] = _fallback_bbox_uv_grid(face_, 8, 4, 8, 1e-6);
  const SurfaceEvaluatorChoice choice = _surface_evaluator_for_face(face_);
  ASSERT_EQ(choice.label, "underlying surface");
  auto fe = face_->evaluator();
  PointGrid pts;
  for (const auto& row : grid) {
    pts.emplace_back();
    for (const Vec2& uv : row) {
      // The closed surface's evaluator wraps the pair into its own range first.
      const SurfacePointEval e = _eval_surface_point(choice.evaluator, uv);
      ASSERT_TRUE(e.ok);
      const FacePointEval f = _eval_face_point(fe, uv);
      ASSERT_TRUE(f.ok);
      EXPECT_LT(_dist(e.point, f.point), 1e-9);
      EXPECT_NEAR(std::hypot(e.point[0], e.point[1]), 3.0, 1e-9);
      EXPECT_LE(std::fabs(std::atan2(e.point[1], e.point[0])), 0.5 + 1e-6);
      pts.back().push_back(e.point);
    }
  }
  // The lattice's cells face the surface normal (outward here, the face is not reversed).
  EXPECT_FALSE(face_->isParamReversed());
  EXPECT_FALSE(_needs_reverse(choice.evaluator, pts, _grid_center_uv(grid)));
  EXPECT_FALSE(_needs_reverse(fe, pts, _grid_center_uv(grid)));
  // Samples taken from the closed surface's side of the seam unwrap into one run.
  std::vector<Vec2> wrapped;
  for (const Vec2& uv : grid[2]) wrapped.push_back(_wrap_uv(choice.evaluator, uv));
  const auto un = _unwrap_uvs(wrapped, choice.evaluator);
  for (std::size_t k = 1; k < un.size(); ++k) {
    EXPECT_NEAR(un[k][0] - un[k - 1][0], grid[2][k][0] - grid[2][k - 1][0], 1e-9);
  }
}
