#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "tests/support/host_test_util.hpp"
#include "zr_vx_core/host/outer_loop.hpp"
#include "zr_vx_core/host/params.hpp"
#include "zr_vx_core/host/surface_eval.hpp"

using namespace zr_vx_core;
using namespace hostaccess_test;
namespace fixtures = platform::workbench::fixtures;
using platform::SurfaceTypes;

namespace {

double signed_area_uv(const std::vector<Vec2>& uv) {
  double a = 0.0;
  for (std::size_t i = 0; i < uv.size(); ++i) {
    const Vec2& p = uv[i];
    const Vec2& q = uv[(i + 1) % uv.size()];
    a += p[0] * q[1] - q[0] * p[1];
  }
  return 0.5 * a;
}

// Whether the surface collapses to one point along direction d at uv (a pole, an apex).
bool collapses_at(const Ptr<platform::SurfaceEvaluator>& ev, const Vec2& uv, int d, double period) {
  Vec2 moved = uv;
  moved[static_cast<std::size_t>(d)] += 0.5 * period;
  return _dist(_eval_face_point(ev, uv).point, _eval_face_point(ev, moved).point) < 1e-9;
}

// What every outer boundary must satisfy: parallel sequences, each pair evaluating to its
// point on the face's surface, the parameter pairs inside the face (on its boundary), samples
// apart by more than the join tolerance, continuous across seams (but for a step that leaves a
// pole or apex along a degenerate edge the loop leaves out), and running counter-clockwise
// about the face's outward side.
void expect_sound_boundary(const Ptr<platform::BRepFace>& face, const OuterBoundarySamples& s,
                           double tol, bool check_orientation = true) {
  ASSERT_EQ(s.uvs.size(), s.pts.size());
  ASSERT_GE(s.uvs.size(), 3u);
  auto ev = face->evaluator();
  const SurfacePeriods per = _periods(ev);
  for (std::size_t k = 0; k < s.uvs.size(); ++k) {
    const FacePointEval e = _eval_face_point(ev, s.uvs[k]);
    ASSERT_TRUE(e.ok);
    EXPECT_LT(_dist(e.point, s.pts[k]), 1e-6) << "sample " << k;
    EXPECT_LT(distance_to_surface(ev, s.pts[k]), 1e-6) << "sample " << k;
    EXPECT_TRUE(ev->isParameterOnFace(platform::Point2D::create(
        _wrap_uv(ev, s.uvs[k])[0], _wrap_uv(ev, s.uvs[k])[1])))
        << "sample " << k;
    if (k > 0) {
      EXPECT_GT(_dist(s.pts[k], s.pts[k - 1]), tol);
      const bool pole_u = per.u_period > 0 && (collapses_at(ev, s.uvs[k - 1], 0, per.u_period) ||
                                                collapses_at(ev, s.uvs[k], 0, per.u_period));
      const bool pole_v = per.v_period > 0 && (collapses_at(ev, s.uvs[k - 1], 1, per.v_period) ||
                                                collapses_at(ev, s.uvs[k], 1, per.v_period));
      if (per.u_period > 0 && !pole_u) {
        EXPECT_LE(std::fabs(s.uvs[k][0] - s.uvs[k - 1][0]), 0.5 * per.u_period);
      }
      if (per.v_period > 0 && !pole_v) {
        EXPECT_LE(std::fabs(s.uvs[k][1] - s.uvs[k - 1][1]), 0.5 * per.v_period);
      }
    }
  }
  EXPECT_GT(_dist(s.pts.front(), s.pts.back()), tol);  // no closing duplicate
  if (check_orientation) {
    const double area = signed_area_uv(s.uvs);
    if (face->isParamReversed()) {
      EXPECT_LT(area, 0.0);
    } else {
      EXPECT_GT(area, 0.0);
    }
  }
}

}  // namespace

class OuterLoop : public HostTest {};

TEST_F(OuterLoop, BoxFacesAreSampledOnTheirEdgesInLoopOrder) {
  auto design = fixtures::box(10.0, 8.0, 5.0);
  for (const auto& face : faces_of(design)) {
    const OuterBoundarySamples s = _sample_outer_boundary(face, 4, 1e-6);
    EXPECT_EQ(s.gaps, 0);
    ASSERT_EQ(s.uvs.size(), 16u);  // 5 + 4 + 4 + 4 joined, closing duplicate removed
    expect_sound_boundary(face, s, 1e-6);
    // Each point lies on an edge of the box: two of its coordinates are at an extreme.
    const Vec3 hi{10.0, 8.0, 5.0};
    for (const Vec3& p : s.pts) {
      int at_extreme = 0;
      for (int c = 0; c < 3; ++c) {
        EXPECT_GE(p[c], -1e-9);
        EXPECT_LE(p[c], hi[c] + 1e-9);
        at_extreme += (std::fabs(p[c]) < 1e-9 || std::fabs(p[c] - hi[c]) < 1e-9) ? 1 : 0;
      }
      EXPECT_GE(at_extreme, 2);
    }
    // The samples follow the coedges in loop order: every fourth sample starts the next coedge.
    const auto coedges = _ordered_coedges(_outer_loop(face));
    ASSERT_EQ(coedges.size(), 4u);
    for (std::size_t c = 0; c < 4; ++c) {
      const CoedgeSamples cs = _sample_coedge_uv(coedges[c], face->evaluator(), 4);
      ASSERT_EQ(cs.pts.size(), 5u);
      EXPECT_LT(_dist(s.pts[4 * c], cs.pts.front()), 1e-9);
      EXPECT_LT(_dist(s.pts[(4 * c + 4) % 16], cs.pts.back()), 1e-9);
    }
    // The samples span the face's rectangle: its diagonal is that of two of the box's sides.
    const double d = _estimate_outer_diag_cm(s.pts);
    const double expected[] = {std::sqrt(164.0), std::sqrt(125.0), std::sqrt(89.0)};
    EXPECT_TRUE(std::any_of(std::begin(expected), std::end(expected),
                            [d](double e) { return std::fabs(e - d) < 1e-9; }))
        << d;
  }
}

TEST_F(OuterLoop, CylinderSideUnwrapsAcrossItsSeam) {
  auto side = first_face(fixtures::cylinder(3.0, 8.0), SurfaceTypes::CylinderSurfaceType);
  const OuterBoundarySamples s = _sample_outer_boundary(side, 12, 1e-6);
  EXPECT_EQ(s.gaps, 0);
  expect_sound_boundary(side, s, 1e-6);
  double umin = INFINITY, umax = -INFINITY;
  for (std::size_t k = 0; k < s.pts.size(); ++k) {
    EXPECT_NEAR(std::hypot(s.pts[k][0], s.pts[k][1]), 3.0, 1e-9);
    umin = std::min(umin, s.uvs[k][0]);
    umax = std::max(umax, s.uvs[k][0]);
  }
  // The loop runs once round the full circle in one continuous parameter run.
  EXPECT_NEAR(umax - umin, 2.0 * M_PI, 1e-9);
  EXPECT_NEAR(std::fabs(signed_area_uv(s.uvs)), 2.0 * M_PI * 8.0, 1e-6);
}

TEST_F(OuterLoop, HoleWallIsReversedAndStillRunsInLoopOrder) {
  auto design = fixtures::boxWithHole(2.0);
  auto wall = first_face(design, SurfaceTypes::CylinderSurfaceType);
  ASSERT_TRUE(wall);
  ASSERT_TRUE(wall->isParamReversed());
  const OuterBoundarySamples s = _sample_outer_boundary(wall, 10, 1e-6);
  expect_sound_boundary(wall, s, 1e-6);
  for (const Vec3& p : s.pts) EXPECT_NEAR(std::hypot(p[0] - 5.0, p[1] - 5.0), 2.0, 1e-9);

  // Sampled from the edge curves only: the same points, in the same order.
  arm("CurveEvaluator2D.getParameterExtents", FaultKind::Fail, 1000);
  const OuterBoundarySamples f = _sample_outer_boundary(wall, 10, 1e-6);
  Faults::instance().clear();
  ASSERT_EQ(f.pts.size(), s.pts.size());
  for (std::size_t k = 0; k < s.pts.size(); ++k) EXPECT_LT(_dist(f.pts[k], s.pts[k]), 1e-6);
  expect_sound_boundary(wall, f, 1e-6);
}

TEST_F(OuterLoop, PlateWithHoleSamplesTheOuterLoopOnly) {
  auto plate = faces_of(fixtures::plateWithHole(2.0))[0];
  const OuterBoundarySamples s = _sample_outer_boundary(plate, 6, 1e-6);
  expect_sound_boundary(plate, s, 1e-6);
  EXPECT_EQ(s.pts.size(), 24u);
  for (const Vec3& p : s.pts) {
    const bool on_rim = std::fabs(p[0]) < 1e-9 || std::fabs(p[0] - 10.0) < 1e-9 ||
                        std::fabs(p[1]) < 1e-9 || std::fabs(p[1] - 8.0) < 1e-9;
    EXPECT_TRUE(on_rim);
  }
  // Unreadable outer flags: loop 0 is taken, whichever loop that is.
  arm("BRepLoop.isOuter", FaultKind::Throw, 10);
  EXPECT_EQ(_outer_loop(plate), plate->loops()->item(0));
  Faults::instance().clear();
  // No loops at all: the empty pair.
  arm("BRepLoops.count", FaultKind::Fail);
  const OuterBoundarySamples none = _sample_outer_boundary(plate, 6, 1e-6);
  EXPECT_TRUE(none.uvs.empty());
  EXPECT_TRUE(none.pts.empty());
}

TEST_F(OuterLoop, SphereAndSplinePatchLieOnTheirFaces) {
  auto sph = first_face(fixtures::sphere(5.0), SurfaceTypes::SphereSurfaceType);
  const OuterBoundarySamples ss = _sample_outer_boundary(sph, 8, 1e-6);
  expect_sound_boundary(sph, ss, 1e-6);
  for (const Vec3& p : ss.pts) EXPECT_NEAR(_length(p), 5.0, 1e-9);

  auto patch = faces_of(fixtures::bsplinePatch())[0];
  const OuterBoundarySamples ps = _sample_outer_boundary(patch, 9, 1e-6);
  EXPECT_EQ(ps.gaps, 0);
  expect_sound_boundary(patch, ps, 1e-6);
}

TEST_F(OuterLoop, FacesWithAPoleRunRoundTheirWholeParameterRectangle) {
  // The loop leaves out the degenerate edge at a pole or apex: in parameter space it still runs
  // up one side of the seam and down the other, one period apart, enclosing the whole face.
  auto sphere = fixtures::sphere(5.0);
  auto cone = fixtures::cone(3.0, 6.0);
  const struct {
    const char* name;
    Ptr<platform::BRepFace> face;
    std::size_t seam_samples;  // samples on the side of the seam the loop leaves from the pole
  } cases[] = {{"sphere", first_face(sphere, SurfaceTypes::SphereSurfaceType), 8},
               {"cone side", first_face(cone, SurfaceTypes::ConeSurfaceType), 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.face);
    const OuterBoundarySamples s = _sample_outer_boundary(c.face, 8, 1e-6);
    expect_sound_boundary(c.face, s, 1e-6);
    double umin = INFINITY, umax = -INFINITY, vmin = INFINITY, vmax = -INFINITY;
    for (const Vec2& uv : s.uvs) {
      umin = std::min(umin, uv[0]);
      umax = std::max(umax, uv[0]);
      vmin = std::min(vmin, uv[1]);
      vmax = std::max(vmax, uv[1]);
    }
    EXPECT_NEAR(umax - umin, 2.0 * M_PI, 1e-9);
    // The polygon lacks only the triangle between the pole and the first sample after it.
    const double dv = (vmax - vmin) / static_cast<double>(c.seam_samples);
    const double full = (umax - umin) * (vmax - vmin);
    EXPECT_NEAR(std::fabs(signed_area_uv(s.uvs)), full - 0.5 * (umax - umin) * dv * (c.name[0] == 's' ? 2.0 : 1.0),
                1e-6 * full);
  }
}

TEST_F(OuterLoop, SplineCageFaces) {
  auto cage = platform::workbench::WorkbenchDesign::fromStepFile(
      zrv_test::step_model_path("splinecage.stp"));
  const auto faces = faces_of(cage);
  ASSERT_EQ(faces.size(), 4u);
  for (const auto& face : faces) {
    const OuterBoundarySamples s = _sample_outer_boundary(face, 8, 1e-5);
    EXPECT_EQ(s.gaps, 0);
    expect_sound_boundary(face, s, 1e-5);
    // The box diagonal bounds every chord between samples.
    double longest = 0.0;
    for (const Vec3& a : s.pts) {
      for (const Vec3& b : s.pts) longest = std::max(longest, _dist(a, b));
    }
    EXPECT_GE(_estimate_outer_diag_cm(s.pts), longest - 1e-12);
    EXPECT_LE(_estimate_outer_diag_cm(s.pts), longest * std::sqrt(3.0) + 1e-12);
  }
}

TEST_F(OuterLoop, CoedgeSamplingCountsAndFailures) {
  auto face = faces_of(fixtures::box())[0];
  auto ev = face->evaluator();
  auto coedge = _ordered_coedges(_outer_loop(face))[0];
  for (double n : {0.0, 1.0, 2.0}) EXPECT_EQ(_sample_coedge_uv(coedge, ev, n).uvs.size(), 3u);
  EXPECT_EQ(_sample_coedge_uv(coedge, ev, 7.9).uvs.size(), 8u);
  const CoedgeSamples full = _sample_coedge_uv(coedge, ev, 4);

  // A parameter whose curve point fails leaves a gap; sampling goes on.
  arm("CurveEvaluator2D.getPointAtParameter", FaultKind::Fail, 1, 1);
  const CoedgeSamples gap = _sample_coedge_uv(coedge, ev, 4);
  ASSERT_EQ(gap.uvs.size(), 4u);
  EXPECT_EQ(gap.pts[0], full.pts[0]);
  EXPECT_EQ(gap.pts[1], full.pts[2]);

  // The curve evaluator fails outright at the third parameter: two samples, logged, and the
  // edge curve is never asked.
  arm("CurveEvaluator2D.getPointAtParameter", FaultKind::Throw, 1, 2);
  const int edge_calls = Faults::instance().calls("CurveEvaluator3D.getPointAtParameter");
  const CoedgeSamples two = _sample_coedge_uv(coedge, ev, 4);
  EXPECT_EQ(two.uvs.size(), 2u);
  EXPECT_EQ(log_count("coedge UV sample failed: "), 1);
  EXPECT_EQ(Faults::instance().calls("CurveEvaluator3D.getPointAtParameter"), edge_calls);

  // Every coedge sampled from its edge curve runs in the coedge's direction.
  for (const auto& c : _ordered_coedges(_outer_loop(face))) {
    const CoedgeSamples primary = _sample_coedge_uv(c, ev, 4);
    arm("CurveEvaluator2D.getParameterExtents", FaultKind::Fail);
    const CoedgeSamples fallback = _sample_coedge_uv(c, ev, 4);
    ASSERT_EQ(fallback.pts.size(), 5u);
    for (std::size_t k = 0; k < 5; ++k) EXPECT_LT(_dist(fallback.pts[k], primary.pts[k]), 1e-9);
  }
  // The edge curve fails too: nothing, logged once.
  arm("CurveEvaluator2D.getParameterExtents", FaultKind::Fail);
  arm("CurveEvaluator3D.getPointAtParameter", FaultKind::Throw);
  EXPECT_TRUE(_sample_coedge_uv(coedge, ev, 4).uvs.empty());
  EXPECT_EQ(log_count("coedge 3D fallback failed: "), 1);
  // No extents anywhere: nothing, and no log entry.
  arm("CurveEvaluator2D.getParameterExtents", FaultKind::Fail);
  arm("CurveEvaluator3D.getParameterExtents", FaultKind::Fail);
  EXPECT_TRUE(_sample_coedge_uv(coedge, ev, 4).uvs.empty());
  EXPECT_EQ(log_count("coedge 3D fallback failed: "), 1);
  EXPECT_EQ(log_count("coedge UV sample failed: "), 1);
}

TEST_F(OuterLoop, ADroppedCoedgeIsReportedAsAGap) {
  auto face = faces_of(fixtures::box())[0];
  const OuterBoundarySamples whole = _sample_outer_boundary(face, 4, 1e-6);
  arm("CurveEvaluator2D.getParameterExtents", FaultKind::Fail);
  arm("CurveEvaluator3D.getParameterExtents", FaultKind::Fail);
  const OuterBoundarySamples s = _sample_outer_boundary(face, 4, 1e-6);
  EXPECT_EQ(s.gaps, 1);
  EXPECT_EQ(log_count("outer loop: coedge 0 of 4 gave 0 samples"), 1);
  ASSERT_EQ(s.uvs.size(), 13u);  // 5 + 4 + 4; the far ends do not meet, nothing is closed
  ASSERT_EQ(s.pts.size(), 13u);
  for (std::size_t k = 0; k < 13; ++k) EXPECT_LT(_dist(s.pts[k], whole.pts[k + 4]), 1e-9);
}

TEST_F(OuterLoop, BrokenNextChainFallsBackToTheCollectionOrder) {
  auto face = faces_of(fixtures::bsplinePatch())[0];
  auto loop = _outer_loop(face);
  const auto walked = _ordered_coedges(loop);
  ASSERT_EQ(walked.size(), loop->coEdges()->count());
  arm("BRepCoEdge.next", FaultKind::Empty, 1, 1);
  const auto listed = _ordered_coedges(loop);
  ASSERT_EQ(listed.size(), walked.size());
  for (std::size_t i = 0; i < listed.size(); ++i) EXPECT_EQ(listed[i], loop->coEdges()->item(i));
  arm("BRepCoEdge.next", FaultKind::Throw, 1, 0);
  EXPECT_EQ(_ordered_coedges(loop).size(), walked.size());
  arm("BRepLoop.coEdges", FaultKind::Throw, 2);
  EXPECT_TRUE(_ordered_coedges(loop).empty());
}

TEST_F(OuterLoop, DiagonalOfTheSamples) {
  EXPECT_EQ(_estimate_outer_diag_cm(std::optional<std::vector<Vec3>>{}), 1.0);
  EXPECT_EQ(_estimate_outer_diag_cm(std::vector<Vec3>{}), 1.0);
  EXPECT_EQ(_estimate_outer_diag_cm(std::vector<Vec3>{{NAN, 0, 0}, {INFINITY, 1, 1}}), 1.0);
  EXPECT_DOUBLE_EQ(_estimate_outer_diag_cm(std::vector<Vec3>{{0, 0, 0}, {3, 4, 12}}), 13.0);
  EXPECT_EQ(_estimate_outer_diag_cm(std::vector<Vec3>{{1, 2, 3}}), 0.0);
}

TEST_F(OuterLoop, MisdirectedCoedgesAreTurnedToContinueTheChain) {
  // Every coedge sampled from its edge curve with its direction flag unreadable: coedges that
  // run against their edge come out backwards, and the join turns them round.
  std::vector<Ptr<platform::BRepFace>> faces = faces_of(fixtures::box());
  faces.push_back(faces_of(fixtures::bsplinePatch())[0]);
  int turned_faces = 0;
  for (const auto& face : faces) {
    const OuterBoundarySamples ref = _sample_outer_boundary(face, 4, 1e-6);
    const auto coedges = _ordered_coedges(_outer_loop(face));
    // The first coedge sets the chain's direction and is never turned, so it must run the
    // right way itself.
    if (coedges[0]->isOpposedToEdge()) continue;
    int opposed = 0;
    for (const auto& c : coedges) opposed += c->isOpposedToEdge() ? 1 : 0;
    turned_faces += opposed > 0 ? 1 : 0;

    arm("CurveEvaluator2D.getParameterExtents", FaultKind::Fail, 1000);
    arm("BRepCoEdge.isOpposedToEdge", FaultKind::Throw, 1000);
    const OuterBoundarySamples s = _sample_outer_boundary(face, 4, 1e-6);
    Faults::instance().clear();
    ASSERT_EQ(s.pts.size(), ref.pts.size());
    EXPECT_EQ(s.gaps, 0);
    // The same points, each next to its neighbours of the reference loop.
    const std::size_t n = ref.pts.size();
    std::vector<std::size_t> at(n);
    for (std::size_t k = 0; k < n; ++k) {
      std::size_t best = 0;
      for (std::size_t m = 1; m < n; ++m) {
        if (_dist(s.pts[k], ref.pts[m]) < _dist(s.pts[k], ref.pts[best])) best = m;
      }
      EXPECT_LT(_dist(s.pts[k], ref.pts[best]), 1e-9);
      at[k] = best;
    }
    for (std::size_t k = 1; k < n; ++k) EXPECT_EQ((at[k - 1] + 1) % n, at[k]) << "sample " << k;
    for (std::size_t k = 0; k < n; ++k) {
      EXPECT_LT(_dist(_eval_face_point(face->evaluator(), s.uvs[k]).point, s.pts[k]), 1e-6);
    }
  }
  EXPECT_GT(turned_faces, 0);  // the case was met at all
}

TEST_F(OuterLoop, UnreadableLoopsGiveNoOuterLoop) {
  auto plate = faces_of(fixtures::plateWithHole())[0];
  ASSERT_TRUE(_outer_loop(plate));
  EXPECT_TRUE(_outer_loop(plate)->isOuter());
  arm("BRepLoops.item", FaultKind::Throw);
  EXPECT_EQ(_outer_loop(plate), nullptr);
  arm("BRepFace.loops", FaultKind::Throw);
  EXPECT_EQ(_outer_loop(plate), nullptr);
  EXPECT_EQ(_outer_loop(nullptr), nullptr);
  arm("BRepFace.evaluator", FaultKind::Throw);
  EXPECT_THROW(_sample_outer_boundary(plate, 4, 1e-6), platform::HostError);
}
