// The trimmed-then-underlying evaluation and the strict scan-line grid on real faces: points on
// the surface, counters against a recount, the orientation flag against the surface normal,
// and the failure texts reached by switches.
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

#include "tests/superseded/superseded_util.hpp"
#include "zr_vx_core/host/outer_loop.hpp"
#include "zr_vx_core/superseded/strict_uv_grid.hpp"
#include "zr_vx_core/superseded/trim_eval.hpp"

namespace {

using namespace superseded_test;
using namespace zr_vx_core;

class StrictGridTest : public HostTest {};

TEST_F(StrictGridTest, TrimEvaluationAnswersTrimInsideHolesAndUnderlyingWhenTheFaceFails) {
  const ModelFaces models = model_faces();
  int holes_seen = 0;
  for (const auto& nf : models.faces) {
    const auto& face = nf.face;
    auto trim = face->evaluator();
    auto surface = face->geometry()->evaluator();
    std::vector<Vec2> probes = hole_points(face);
    holes_seen += static_cast<int>(probes.size());
    Ptr<platform::Point2D> on;
    ASSERT_TRUE(surface->getParameterAtPoint(face->pointOnFace(), on)) << nf.name;
    probes.push_back(Vec2{on->x(), on->y()});
    for (const Vec2& uv : probes) {
      const TrimThenUnderlyingEval t = _eval_trim_then_underlying(trim, surface, uv);
      EXPECT_TRUE(t.ok) << nf.name;
      EXPECT_EQ(t.how, "trim") << nf.name;
      EXPECT_LT(dist3(t.point, eval(surface, uv)), 1e-9) << nf.name;
      // The face's evaluator fails once: the surface answers the same point.
      arm("SurfaceEvaluator.getPointAtParameter", FaultKind::Fail);
      const TrimThenUnderlyingEval u = _eval_trim_then_underlying(trim, surface, uv);
      EXPECT_EQ(u.how, "underlying") << nf.name;
      EXPECT_TRUE(u.ok);
      EXPECT_LT(dist3(u.point, t.point), 1e-9) << nf.name;
      // Both fail: the fallback, else the origin.
      arm("SurfaceEvaluator.getPointAtParameter", FaultKind::Throw, 2);
      const TrimThenUnderlyingEval f = _eval_trim_then_underlying(trim, surface, uv, Vec3{1, 2, 3});
      EXPECT_FALSE(f.ok);
      EXPECT_EQ(f.how, "fallback");
      EXPECT_EQ(f.point, (Vec3{1, 2, 3}));
      arm("SurfaceEvaluator.getPointAtParameter", FaultKind::Fail, 2);
      const TrimThenUnderlyingEval z = _eval_trim_then_underlying(trim, surface, uv);
      EXPECT_EQ(z.how, "zero");
      EXPECT_EQ(z.point, (Vec3{0, 0, 0}));
    }
  }
  // face_recognition_sample_part has two faces with holes, as1_pe_203 0:2 six.
  EXPECT_GE(holes_seen, 8);
}

TEST_F(StrictGridTest, GridPointsLieOnTheSurfaceAndTheFlagFollowsTheNormal) {
  const ModelFaces models = model_faces();
  std::map<std::string, int> sources;
  int flags_checked = 0;
  for (const auto& nf : models.faces) {
    const auto& face = nf.face;
    StrictUvGridResult r;
    try {
      r = _build_strict_uv_grid(face, 6, 5, 12, 0.001);
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()).rfind("Boundary scan failed: ", 0), 0u) << nf.name << ": " << e.what();
      r = _build_strict_uv_grid(face, 6, 5, 12, 0.001, true);
    }
    ++sources[r.info.bbox_source.substr(0, r.info.bbox_source.find(" / "))];
    ASSERT_EQ(r.grid.size(), 6u) << nf.name;
    long long points = 0;
    for (const auto& row : r.grid) {
      ASSERT_EQ(row.size(), 7u) << nf.name;
      for (const Vec3& p : row) {
        ++points;
        EXPECT_LT(off_surface(face, p), 1e-6) << nf.name;
      }
    }
    EXPECT_EQ(r.info.underlying, points) << nf.name;
    EXPECT_EQ(r.info.eval_fail, 0) << nf.name;
    EXPECT_EQ(r.info.fallback, 0) << nf.name;
    EXPECT_EQ(r.info.expected_quads, 30);
    EXPECT_EQ(r.info.eval_label, "underlying surface");
    // The deciding cell sits at the middle node (3, 3); its normal is read at that node.
    const Vec3 n = surface_normal(face, uv_of_point(face, r.grid[3][3]));
    if (auto against = cell_faces_against(r.grid, 3, 3, n)) {
      EXPECT_EQ(r.reverse, *against) << nf.name;
      ++flags_checked;
    }
  }
  EXPECT_GT(sources["outer-loop boundary scan"], 20);
  EXPECT_GT(flags_checked, 20);
}

TEST_F(StrictGridTest, ScanFailuresAreLoggedAndEndTheCallUnlessAFallbackIsAllowed) {
  auto d = platform::workbench::fixtures::box();
  auto face = faces_of(d).front();
  // An empty outer loop: the scan has no samples.
  for (int allow = 0; allow < 3; ++allow) {
    arm("BRepFace.loops", FaultKind::Empty, 1000);
    if (allow == 0) {
      try {
        _build_strict_uv_grid(face, 4, 4, 8, 0.001);
        ADD_FAILURE() << "no failure";
      } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Boundary scan failed: outer loop samples < 4");
      }
      EXPECT_EQ(log_count("Boundary scan failed: outer loop samples < 4"), 1);
      continue;
    }
    Faults::instance().clear();
    arm("BRepFace.loops", FaultKind::Empty, 2);
    // Either flag allows the rectangle; the outer-loop box fails again, the mesh box serves.
    const StrictUvGridResult r = _build_strict_uv_grid(face, 4, 3, 8, 0.001, allow == 1, allow == 2);
    EXPECT_EQ(r.info.scan_orientation, "UV rectangle fallback");
    EXPECT_EQ(r.info.scan_invalid, 0);
    EXPECT_EQ(r.info.bbox_source.rfind("UV rectangle fallback / ", 0), 0u) << r.info.bbox_source;
    ASSERT_TRUE(r.info.bbox.has_value());
    // Written as (umin, vmin, umax, vmax).
    EXPECT_LT((*r.info.bbox)[0], (*r.info.bbox)[2]);
    EXPECT_LT((*r.info.bbox)[1], (*r.info.bbox)[3]);
    EXPECT_EQ(r.grid.size(), 4u);
    for (const auto& row : r.grid)
      for (const Vec3& p : row) EXPECT_LT(off_surface(face, p), 1e-9);
    Faults::instance().clear();
  }
}

TEST_F(StrictGridTest, UnplaceablePairsTakeThePointOnFaceAndAreCounted) {
  auto d = platform::workbench::fixtures::box();
  auto face = faces_of(d).front();
  const Vec3 pof = _p3(face->pointOnFace());
  // The face's own evaluator has nothing underneath: every pair fails on both.
  arm("BRepFace.geometry", FaultKind::Empty, 1000);
  arm("SurfaceEvaluator.getPointAtParameter", FaultKind::Fail, 100000);
  const StrictUvGridResult r = _build_strict_uv_grid(face, 4.7, 3, 8, 0.001);
  Faults::instance().clear();
  EXPECT_EQ(r.info.eval_label, "BRepFace evaluator");
  EXPECT_EQ(r.info.expected_quads, 12);
  EXPECT_EQ(r.info.eval_fail, 20);
  EXPECT_EQ(r.info.fallback, 20);
  EXPECT_EQ(r.info.underlying, 0);
  for (const auto& row : r.grid)
    for (const Vec3& p : row) EXPECT_EQ(p, pof);
  // Without a point-on-face the origin stands in.
  arm("BRepFace.pointOnFace", FaultKind::Empty, 1000);
  arm("SurfaceEvaluator.getPointAtParameter", FaultKind::Fail, 100000);
  const StrictUvGridResult z = _build_strict_uv_grid(face, 2, 2, 8, 0.001);
  Faults::instance().clear();
  EXPECT_EQ(z.grid[1][1], (Vec3{0, 0, 0}));
}

}  // namespace
