// The seeded projection a waist split fairs its chords with, on a free-form face of a real
// model: the chords it fairs are the ones the domain's own projection gives, its feet lie on the
// surface, it asks the host for far fewer parameter look-ups, and points it cannot answer by
// Newton get the domain's own answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "platform/workbench/design.hpp"
#include "platform/workbench/faults.hpp"
#include "tests/support/design_faces.hpp"
#include "tests/support/step_models.hpp"
#include "zr_vantro_engine/neck_split.hpp"
#include "zr_vantro_engine/vec.hpp"
#include "zr_vx_core/region/seeded_projection.hpp"

namespace {

namespace zvc = zr_vx_core;
namespace zve = zr_vantro_engine;
using platform::Point2D;
using platform::Point3D;
using platform::Ptr;

// The lifts of the face's own (u, v) by the host's evaluator, as an exact UV domain has them.
struct FaceLifts {
  Ptr<platform::SurfaceEvaluator> ev;
  zve::Vec3 to3d(const zve::Vec2& x) const {
    Ptr<Point3D> p;
    if (!ev->getPointAtParameter(Point2D::create(x[0], x[1]), p) || !p) throw std::runtime_error("no point");
    return {p->x(), p->y(), p->z()};
  }
  zve::Vec2 to2d(const zve::Vec3& p) const {
    Ptr<Point2D> uv;
    if (!ev->getParameterAtPoint(Point3D::create(p[0], p[1], p[2]), uv) || !uv) throw std::runtime_error("no parameter");
    return {uv->x(), uv->y()};
  }
  zve::Vec3 project(const zve::Vec3& p) const { return to3d(to2d(p)); }
};

class SeededProjectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    design = platform::workbench::WorkbenchDesign::fromStepFile(zrv_test::step_model_path("bug27693_cornetta-step.stp"));
    face = zrv_test::faces_of(design).at(8);  // a B-spline face
    lifts.ev = face->evaluator();
    const auto box = face->boundingBox();
    diag = zve::_dist(zve::Vec3{box->minPoint()->x(), box->minPoint()->y(), box->minPoint()->z()},
                      zve::Vec3{box->maxPoint()->x(), box->maxPoint()->y(), box->maxPoint()->z()});
    const auto range = lifts.ev->parametricRange();
    u0 = range->minPoint()->x(), u1 = range->maxPoint()->x();
    v0 = range->minPoint()->y(), v1 = range->maxPoint()->y();
  }
  zve::Vec2 at(double s, double t) const { return {u0 + (u1 - u0) * s, v0 + (v1 - v0) * t}; }
  zvc::SeededProjection seeded() const {
    const FaceLifts l = lifts;
    return zvc::SeededProjection([l](const zve::Vec2& x) { return l.to3d(x); },
                                 [l](const zve::Vec3& p) { return l.to2d(p); },
                                 [l](const zve::Vec3& p) { return l.project(p); }, diag);
  }
  int lookups() const { return platform::workbench::Faults::instance().calls("SurfaceEvaluator.getParameterAtPoint"); }

  Ptr<platform::workbench::WorkbenchDesign> design;
  Ptr<platform::BRepFace> face;
  FaceLifts lifts;
  double diag = 0.0, u0 = 0.0, u1 = 0.0, v0 = 0.0, v1 = 0.0;
};

TEST_F(SeededProjectionTest, FairedChordsAreTheDomainsOwnWithFeetOnTheSurfaceFromFewerLookUps) {
  // Chords across the face between points of it, faired as a waist split fairs them.
  const std::vector<std::pair<zve::Vec2, zve::Vec2>> chords = {
      {at(0.2, 0.3), at(0.8, 0.7)}, {at(0.1, 0.9), at(0.9, 0.1)}, {at(0.5, 0.05), at(0.5, 0.95)}};
  for (const auto& [a2, b2] : chords) {
    const zve::Vec3 a3 = lifts.to3d(a2), b3 = lifts.to3d(b2);
    const auto to3d = [&](const zve::Vec2& x) { return lifts.to3d(x); };
    const int before = lookups();
    const std::vector<zve::Vec3> plain =
        zve::fair_surface_chord(a3, b3, a2, b2, to3d, [&](const zve::Vec3& p) { return lifts.project(p); }, 24, 60);
    const int plain_lookups = lookups() - before;
    auto projection = seeded();
    const std::vector<zve::Vec3> faired =
        zve::fair_surface_chord(a3, b3, a2, b2, to3d, [&](const zve::Vec3& p) { return projection(p); }, 24, 60);
    const int seeded_lookups = lookups() - before - plain_lookups;

    ASSERT_EQ(faired.size(), plain.size());
    double apart = 0.0, off = 0.0;
    for (std::size_t i = 0; i < faired.size(); ++i) {
      apart = std::max(apart, zve::_dist(faired[i], plain[i]));
      off = std::max(off, zve::_dist(faired[i], lifts.project(faired[i])));  // the host's own foot
    }
    EXPECT_LT(apart, 1e-8 * diag);
    EXPECT_LT(off, 1e-9 * diag);
    EXPECT_GT(projection.seeded(), 0u);
    EXPECT_LT(5 * seeded_lookups, plain_lookups) << seeded_lookups << " against " << plain_lookups;
  }
}

TEST_F(SeededProjectionTest, APointAskedAgainFromTheFootItSettledOnIsAnsweredWithoutTheSurface) {
  // A faired chord that has settled asks the same points sweep after sweep, each from the foot
  // it found for that point the sweep before. Asked again and again, a point beside the face
  // (off it along the normal by a millionth of its size) settles on a foot that Newton from that
  // foot finds again bit for bit; from then on it is answered as before, and the surface is not
  // evaluated again. A point asked from another seed is found afresh.
  const auto evaluations = [] { return platform::workbench::Faults::instance().calls("SurfaceEvaluator.getPointAtParameter"); };
  Ptr<platform::Vector3D> n;
  ASSERT_TRUE(lifts.ev->getNormalAtParameter(Point2D::create(at(0.3, 0.4)[0], at(0.3, 0.4)[1]), n));
  const zve::Vec3 p = zve::_add(lifts.to3d(at(0.3, 0.4)), zve::_scale(zve::Vec3{n->x(), n->y(), n->z()}, 1e-6 * diag));
  auto projection = seeded();
  std::vector<zvc::SeededProjection::Answer> answers;
  std::vector<int> asked_surface;
  for (int k = 0; k < 12; ++k) {
    const int before = evaluations();
    answers.push_back(projection.foot(p));
    asked_surface.push_back(evaluations() - before);
  }
  // The first answer is the domain's; Newton answers every later one.
  EXPECT_EQ(projection.seeded(), answers.size() - 1);
  std::size_t settled = answers.size();
  for (std::size_t k = 2; k < answers.size() && settled == answers.size(); ++k)
    if (answers[k - 1].p2 == answers[k - 2].p2) settled = k;
  ASSERT_LT(settled, answers.size()) << "the point's feet never settled";
  for (std::size_t k = settled; k < answers.size(); ++k) {
    EXPECT_EQ(answers[k].p3, answers[settled - 1].p3) << k;
    EXPECT_EQ(answers[k].p2, answers[settled - 1].p2) << k;
    EXPECT_EQ(asked_surface[k], 0) << k;
  }
  EXPECT_GT(asked_surface[1], 0);
  EXPECT_LT(zve::_dist(answers.back().p3, lifts.project(p)), 1e-9 * diag);
  // A point beside it is found from the same foot by evaluating the surface again.
  const zve::Vec3 q = zve::_add(p, zve::Vec3{1e-5 * diag, 0.0, 0.0});
  const int before = evaluations();
  const zve::Vec3 foot_q = projection(q);
  EXPECT_GT(evaluations() - before, 0);
  EXPECT_LT(zve::_dist(foot_q, lifts.project(q)), 1e-9 * diag);
}

TEST_F(SeededProjectionTest, PointsNewtonCannotAnswerGetTheDomainsAnswer) {
  auto projection = seeded();
  const zve::Vec3 on = lifts.to3d(at(0.4, 0.6));
  EXPECT_EQ(projection(on), lifts.project(on));  // nothing kept yet to start from
  // Off the surface by a tenth of the face's size along its normal: beyond the seeded reach.
  Ptr<platform::Vector3D> n;
  ASSERT_TRUE(lifts.ev->getNormalAtParameter(Point2D::create(at(0.4, 0.6)[0], at(0.4, 0.6)[1]), n));
  const zve::Vec3 far = zve::_add(on, zve::_scale(zve::Vec3{n->x(), n->y(), n->z()}, 0.1 * diag));
  const std::size_t before = projection.seeded();
  EXPECT_EQ(projection(far), lifts.project(far));
  EXPECT_EQ(projection.seeded(), before);

  // Lifts that fail: the domain's projection answers.
  const zve::Vec3 marker{1.0, 2.0, 3.0};
  zvc::SeededProjection failing([](const zve::Vec2&) -> zve::Vec3 { throw std::runtime_error("no point"); },
                                [](const zve::Vec3&) -> zve::Vec2 { throw std::runtime_error("no parameter"); },
                                [&](const zve::Vec3&) { return marker; }, diag);
  EXPECT_EQ(failing(on), marker);
}

}  // namespace
