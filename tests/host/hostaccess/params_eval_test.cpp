#include <gtest/gtest.h>

#include "tests/support/host_test_util.hpp"
#include "zr_vx_core/host/params.hpp"
#include "zr_vx_core/host/surface_eval.hpp"

using namespace zr_vx_core;
using namespace hostaccess_test;
namespace fixtures = platform::workbench::fixtures;
using platform::SurfaceTypes;

class ParamsAndEvaluation : public HostTest {};

TEST_F(ParamsAndEvaluation, RangesAndPeriodsOfRealSurfaces) {
  auto cyl = first_face(fixtures::cylinder(3.0, 8.0), SurfaceTypes::CylinderSurfaceType);
  ASSERT_TRUE(cyl);
  auto under = cyl->geometry()->evaluator();
  const SurfaceParamRange r = _surface_param_range(under);
  ASSERT_TRUE(r.ok);
  EXPECT_LE(r.u_min, r.u_max);
  EXPECT_LE(r.v_min, r.v_max);
  const SurfacePeriods p = _periods(under);
  EXPECT_NEAR(p.u_period, 2.0 * M_PI, 1e-12);
  EXPECT_EQ(p.v_period, 0.0);
  // The face's own evaluator wraps all the way round too (its loop crosses the seam).
  const SurfacePeriods pf = _periods(cyl->evaluator());
  EXPECT_NEAR(pf.u_period, 2.0 * M_PI, 1e-12);

  auto sph = first_face(fixtures::sphere(5.0), SurfaceTypes::SphereSurfaceType);
  const SurfacePeriods ps = _periods(sph->geometry()->evaluator());
  EXPECT_NEAR(ps.u_period, 2.0 * M_PI, 1e-12);
  EXPECT_EQ(ps.v_period, 0.0);

  auto plane = faces_of(fixtures::box())[0];
  const SurfacePeriods pp = _periods(plane->evaluator());
  EXPECT_EQ(pp.u_period, 0.0);
  EXPECT_EQ(pp.v_period, 0.0);

  // An unreadable range: failure value, and closedness is not asked.
  arm("SurfaceEvaluator.parametricRange", FaultKind::Throw, 2);
  EXPECT_FALSE(_surface_param_range(under).ok);
  const int closed_calls = Faults::instance().calls("SurfaceEvaluator.isClosedInU");
  const SurfacePeriods none = _periods(under);
  EXPECT_EQ(none.u_period, 0.0);
  EXPECT_EQ(Faults::instance().calls("SurfaceEvaluator.isClosedInU"), closed_calls);
  // A closedness flag that throws reads as open.
  arm("SurfaceEvaluator.isClosedInU", FaultKind::Throw);
  EXPECT_EQ(_periods(under).u_period, 0.0);
  EXPECT_FALSE(_bool_prop(Ptr<platform::SurfaceEvaluator>{}, &platform::SurfaceEvaluator::isClosedInU));
}

TEST_F(ParamsAndEvaluation, CurveExtentsOfCoedgesAndEdges) {
  auto face = faces_of(fixtures::box())[0];
  auto coedge = face->loops()->item(0)->coEdges()->item(0);
  const CurveParamExtents c2 = _curve_param_extents(coedge->evaluator());
  ASSERT_TRUE(c2.ok);
  const CurveParamExtents c3 = _curve_param_extents(coedge->edge()->evaluator());
  ASSERT_TRUE(c3.ok);
  EXPECT_NE(c3.start, c3.end);
  arm("CurveEvaluator2D.getParameterExtents", FaultKind::Fail);
  EXPECT_FALSE(_curve_param_extents(coedge->evaluator()).ok);
  arm("CurveEvaluator3D.getParameterExtents", FaultKind::Throw);
  const CurveParamExtents bad = _curve_param_extents(coedge->edge()->evaluator());
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.start, 0.0);
  EXPECT_EQ(bad.end, 0.0);
  EXPECT_FALSE(_curve_param_extents(Ptr<platform::CurveEvaluator2D>{}).ok);
}

TEST_F(ParamsAndEvaluation, WrappedPairsEvaluateToTheSamePointAcrossTheSeam) {
  auto cyl = first_face(fixtures::cylinder(3.0, 8.0), SurfaceTypes::CylinderSurfaceType);
  auto ev = cyl->geometry()->evaluator();
  const SurfaceParamRange r = _surface_param_range(ev);
  const double tau = 2.0 * M_PI;
  const double v = 4.0;
  for (double u : {0.3, 2.0, 6.0}) {
    const FacePointEval inside = _eval_face_point(ev, {u, v});
    ASSERT_TRUE(inside.ok);
    EXPECT_NEAR(std::hypot(inside.point[0], inside.point[1]), 3.0, 1e-9);
    for (double k : {-3.0, -1.0, 1.0, 5.0}) {
      const Vec2 shifted{u + k * tau, v};
      const Vec2 w = _wrap_uv(ev, shifted);
      EXPECT_GE(w[0], r.u_min);
      EXPECT_LE(w[0], r.u_max);
      EXPECT_NEAR(w[0], u, 1e-9);
      EXPECT_EQ(w[1], v);  // the open direction is untouched
      const FacePointEval out = _eval_face_point(ev, shifted);
      ASSERT_TRUE(out.ok);
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(out.point[c], inside.point[c], 1e-9);
    }
  }
  // u_max stays u_max (not folded onto u_min).
  EXPECT_EQ(_wrap_uv(ev, {r.u_max, v})[0], r.u_max);
  // A parameter that cannot be brought into range fails the evaluation.
  EXPECT_THROW(_wrap_uv(ev, {INFINITY, v}), PeriodicShiftError);
  EXPECT_THROW(_wrap_uv(ev, {1.0, NAN}), PeriodicShiftError);  // the open direction too
  EXPECT_FALSE(_face_normal(ev, {1.0, NAN}).has_value());
  const FacePointEval nan_eval = _eval_face_point(ev, {NAN, v}, Vec3{7, 8, 9});
  EXPECT_FALSE(nan_eval.ok);
  EXPECT_EQ(nan_eval.point, (Vec3{7, 8, 9}));
  EXPECT_FALSE(_eval_face_point(ev, {1e300, v}).ok);
  EXPECT_FALSE(_face_normal(ev, {INFINITY, v}).has_value());
  // An unreadable range leaves the pair as it is.
  arm("SurfaceEvaluator.parametricRange", FaultKind::Throw);
  EXPECT_EQ(_wrap_uv(ev, {100.0, v}), (Vec2{100.0, v}));
}

TEST_F(ParamsAndEvaluation, UnwrapMakesASeamCrossingContinuous) {
  auto cyl = first_face(fixtures::cylinder(3.0, 8.0), SurfaceTypes::CylinderSurfaceType);
  auto ev = cyl->geometry()->evaluator();
  const double tau = 2.0 * M_PI;
  // Points walked round the cylinder one and a half times, as projections give them (in range).
  std::vector<Vec2> raw;
  for (int k = 0; k <= 30; ++k) {
    const double ang = -1.0 + 0.3 * k;
    Ptr<platform::Point2D> q;
    ASSERT_TRUE(ev->getParameterAtPoint(
        platform::Point3D::create(3.0 * std::cos(ang), 3.0 * std::sin(ang), 2.0), q));
    raw.push_back({q->x(), q->y()});
  }
  const auto un = _unwrap_uvs(raw, ev);
  ASSERT_EQ(un.size(), raw.size());
  EXPECT_EQ(un[0], raw[0]);
  for (std::size_t k = 1; k < un.size(); ++k) {
    EXPECT_NEAR(un[k][0] - un[k - 1][0], 0.3, 1e-7);  // continuous, climbing past the range
    EXPECT_NEAR(un[k][1], raw[k][1], 1e-12);
    // Shifted by whole periods only.
    const double turns = (un[k][0] - raw[k][0]) / tau;
    EXPECT_NEAR(turns, std::round(turns), 1e-9);
  }
  EXPECT_GT(un.back()[0] - un.front()[0], tau);
  EXPECT_TRUE(_unwrap_uvs({}, ev).empty());
  EXPECT_THROW(_unwrap_uvs({{0.0, 0.0}, {NAN, 0.0}}, ev), PeriodicShiftError);
  // Open directions are copied.
  auto plane = faces_of(fixtures::box())[0]->evaluator();
  const auto same = _unwrap_uvs({{0.0, 0.0}, {100.0, -50.0}}, plane);
  EXPECT_EQ(same[1], (Vec2{100.0, -50.0}));
}

TEST_F(ParamsAndEvaluation, UnwrapKeepsAStepThatMovesAlongAPole) {
  // On a sphere every u names the pole, so a step to or from it says nothing about the period:
  // it keeps the shift the sequence had, while a step between two ordinary points still takes
  // the nearest period.
  auto ev = first_face(fixtures::sphere(5.0), SurfaceTypes::SphereSurfaceType)->evaluator();
  const double tau = 2.0 * M_PI, pole = 0.5 * M_PI;
  const struct {
    std::vector<Vec2> raw;
    std::vector<double> u;
  } cases[] = {
      // From the pole round to the far end of the range, and on from there.
      {{{0.3, 1.2}, {0.3, pole}, {5.9, 1.2}, {5.8, 1.0}}, {0.3, 0.3, 5.9, 5.8}},
      // The same step between two ordinary points is a seam crossing.
      {{{0.3, 1.2}, {5.9, 1.2}}, {0.3, 5.9 - tau}},
      // Into the pole and out again at the other pole: the shift of the seam crossing before it stays.
      {{{6.0, 1.0}, {0.2, 1.0}, {0.2, pole}, {3.5, 1.0}}, {6.0, 0.2 + tau, 0.2 + tau, 3.5 + tau}},
      {{{6.0, -1.0}, {0.2, -1.0}, {0.2, -pole}, {3.5, -1.0}}, {6.0, 0.2 + tau, 0.2 + tau, 3.5 + tau}},
  };
  for (const auto& c : cases) {
    const std::vector<Vec2> un = _unwrap_uvs(c.raw, ev);
    ASSERT_EQ(un.size(), c.u.size());
    for (std::size_t k = 0; k < un.size(); ++k) {
      EXPECT_NEAR(un[k][0], c.u[k], 1e-12) << k;
      EXPECT_EQ(un[k][1], c.raw[k][1]);
      // Whatever the shift, the pair names the same point of the surface.
      EXPECT_LT(_dist(_eval_face_point(ev, un[k]).point, _eval_face_point(ev, c.raw[k]).point), 1e-9);
    }
  }
}

TEST_F(ParamsAndEvaluation, EvaluatorChoicePrefersTheUnderlyingSurface) {
  auto face = faces_of(fixtures::plateWithHole())[0];
  const SurfaceEvaluatorChoice c = _surface_evaluator_for_face(face);
  EXPECT_EQ(c.label, "underlying surface");
  // Evaluator handles are made afresh at each read: tell them apart by their ranges (the
  // underlying plane is unbounded, the face's own evaluator spans the plate).
  const auto range_of = [](const Ptr<platform::SurfaceEvaluator>& ev) {
    const SurfaceParamRange r = _surface_param_range(ev);
    return std::vector<double>{r.u_min, r.u_max, r.v_min, r.v_max};
  };
  ASSERT_TRUE(c.evaluator);
  EXPECT_EQ(range_of(c.evaluator), range_of(face->geometry()->evaluator()));
  EXPECT_NE(range_of(c.evaluator), range_of(face->evaluator()));
  EXPECT_TRUE(log_lines().empty());

  // A geometry without an evaluator: the face's own, no log line.
  arm("Surface.evaluator", FaultKind::Empty);
  const SurfaceEvaluatorChoice own = _surface_evaluator_for_face(face);
  EXPECT_EQ(own.label, "BRepFace evaluator");
  ASSERT_TRUE(own.evaluator);
  EXPECT_EQ(range_of(own.evaluator), range_of(face->evaluator()));
  EXPECT_TRUE(log_lines().empty());

  // A geometry that cannot be read: one log line, then the face's own.
  arm("BRepFace.geometry", FaultKind::Throw);
  EXPECT_EQ(_surface_evaluator_for_face(face).label, "BRepFace evaluator");
  EXPECT_EQ(log_count("underlying evaluator unavailable: "), 1);

  // Neither can be read.
  arm("BRepFace.geometry", FaultKind::Throw);
  arm("BRepFace.evaluator", FaultKind::Throw);
  const SurfaceEvaluatorChoice none = _surface_evaluator_for_face(face);
  EXPECT_EQ(none.label, "no evaluator");
  EXPECT_EQ(none.evaluator, nullptr);
  // The face's evaluator reads as no value.
  arm("BRepFace.geometry", FaultKind::Empty);
  arm("BRepFace.evaluator", FaultKind::Empty);
  const SurfaceEvaluatorChoice empty = _surface_evaluator_for_face(face);
  EXPECT_EQ(empty.label, "BRepFace evaluator");
  EXPECT_EQ(empty.evaluator, nullptr);
  EXPECT_EQ(log_count("underlying evaluator unavailable: "), 2);
}

TEST_F(ParamsAndEvaluation, PointsAndNormalsOnRealFaces) {
  // A point inside the plate's hole still evaluates on the untrimmed plane.
  auto plate = faces_of(fixtures::plateWithHole())[0];
  auto pev = plate->evaluator();
  Ptr<platform::Point2D> hole_uv;
  ASSERT_TRUE(pev->getParameterAtPoint(platform::Point3D::create(5.0, 4.0, 0.0), hole_uv));
  const FacePointEval in_hole = _eval_face_point(pev, {hole_uv->x(), hole_uv->y()});
  ASSERT_TRUE(in_hole.ok);
  EXPECT_NEAR(in_hole.point[0], 5.0, 1e-9);
  EXPECT_NEAR(in_hole.point[1], 4.0, 1e-9);
  EXPECT_NEAR(in_hole.point[2], 0.0, 1e-9);

  // Sphere: the normal is radial (either sense) and the point lies at the radius.
  auto sph = first_face(fixtures::sphere(5.0), SurfaceTypes::SphereSurfaceType);
  auto sev = sph->geometry()->evaluator();
  const SurfacePointEval sp = _eval_surface_point(sev, {1.0, 0.4});
  ASSERT_TRUE(sp.ok);
  EXPECT_EQ(sp.source, "underlying");
  EXPECT_NEAR(_length(sp.point), 5.0, 1e-9);
  const auto n = _face_normal(sev, {1.0, 0.4});
  ASSERT_TRUE(n);
  EXPECT_NEAR(std::fabs(_dot(_normalize(*n), _normalize(sp.point))), 1.0, 1e-9);

  // Failures take the fallback, the origin, or no normal.
  arm("SurfaceEvaluator.getPointAtParameter", FaultKind::Fail, 2);
  const FacePointEval f1 = _eval_face_point(sev, {1.0, 0.4}, Vec3{1, 2, 3});
  EXPECT_FALSE(f1.ok);
  EXPECT_EQ(f1.point, (Vec3{1, 2, 3}));
  const SurfacePointEval f2 = _eval_surface_point(sev, {1.0, 0.4});
  EXPECT_FALSE(f2.ok);
  EXPECT_EQ(f2.source, "zero");
  EXPECT_EQ(f2.point, (Vec3{0, 0, 0}));
  arm("SurfaceEvaluator.getPointAtParameter", FaultKind::Throw);
  const SurfacePointEval f3 = _eval_surface_point(sev, {1.0, 0.4}, Vec3{4, 5, 6});
  EXPECT_EQ(f3.source, "fallback");
  EXPECT_EQ(f3.point, (Vec3{4, 5, 6}));
  EXPECT_FALSE(_eval_face_point(nullptr, {0.0, 0.0}).ok);
  // No evaluator: no host call at all.
  const int calls = Faults::instance().calls("SurfaceEvaluator.getPointAtParameter");
  EXPECT_EQ(_eval_surface_point(nullptr, {0.0, 0.0}).source, "zero");
  EXPECT_EQ(Faults::instance().calls("SurfaceEvaluator.getPointAtParameter"), calls);
  arm("SurfaceEvaluator.getNormalAtParameter", FaultKind::Fail);
  EXPECT_FALSE(_face_normal(sev, {1.0, 0.4}).has_value());
  arm("SurfaceEvaluator.getNormalAtParameter", FaultKind::Throw);
  EXPECT_FALSE(_face_normal(sev, {1.0, 0.4}).has_value());
}
