// The projection onto a face's own surface: a point off the face by a known distance along the
// face's normal is found at that distance, its foot the surface point it was moved from (on a
// free-form face of a real part, and across the seam of faces that wrap round), never nearer
// than the host's own nearest surface point; a point beyond the face's rim, on the untrimmed
// surface, is as far off as the face's nearest edge point, not on the surface.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <tuple>

#include "tests/support/host_test_util.hpp"
#include "zr_vx_core/host/surface_foot_projection.hpp"
#include "zr_vx_core/host/vec.hpp"

namespace hostaccess_test {
namespace {

using zr_vx_core::ProjectionHit;
using zr_vx_core::ProjectionPtr;

constexpr double kSeedTol = 0.001;  // cm, the fit tolerance of a run at 0.01 mm

struct FaceCase {
  std::string name;
  std::function<Ptr<platform::Design>()> design;
  std::function<Ptr<platform::BRepFace>(const Ptr<platform::Design>&)> face;
  bool rims = true;  // whether the face has a rim to lie beyond (a torus has none)
};

void PrintTo(const FaceCase& c, std::ostream* os) { *os << c.name; }

Ptr<platform::BRepFace> picked_face(const FaceCase& c, Ptr<platform::Design>& keep) {
  keep = c.design();
  return c.face(keep);
}

Ptr<platform::BRepFace> wrapping_face(const Ptr<platform::Design>& design) {
  for (const auto& f : faces_of(design))
    if (f->evaluator()->isClosedInU()) return f;
  return nullptr;
}

Vec3 unit_normal(const Ptr<platform::SurfaceEvaluator>& ev, const Vec2& uv) {
  Ptr<platform::Vector3D> n;
  EXPECT_TRUE(ev->getNormalAtParameter(platform::Point2D::create(uv[0], uv[1]), n));
  return n ? zr_vx_core::_normalize(Vec3{n->x(), n->y(), n->z()}, Vec3{0.0, 0.0, 1.0}) : Vec3{NAN, NAN, NAN};
}

// The distance to the nearest point of the face's edges, as the host's edge evaluators find it.
double distance_to_rim(const Ptr<platform::BRepFace>& face, const Vec3& p) {
  double best = std::numeric_limits<double>::infinity();
  auto edges = face->edges();
  for (std::size_t i = 0; i < edges->count(); ++i) {
    const auto ev = edges->item(i)->evaluator();
    double t0 = 0.0, t1 = 0.0, t = 0.0;
    Ptr<platform::Point3D> q;
    if (!ev->getParameterExtents(t0, t1) || !ev->getParameterAtPoint(platform::Point3D::create(p[0], p[1], p[2]), t))
      continue;
    if (!ev->getPointAtParameter(std::clamp(t, std::min(t0, t1), std::max(t0, t1)), q)) continue;
    best = std::min(best, zr_vx_core::_dist(p, Vec3{q->x(), q->y(), q->z()}));
  }
  return best;
}

class SurfaceFootProjectionTest : public HostTest, public ::testing::WithParamInterface<FaceCase> {
 protected:
  // The case's face, its projection and its parameter box.
  void SetUp() override {
    HostTest::SetUp();
    face_ = picked_face(GetParam(), design_);
    ASSERT_TRUE(face_);
    std::string note;
    std::tie(projection_, note) = zr_vx_core::_build_surface_foot_projection(face_, kSeedTol);
    ASSERT_TRUE(projection_) << note;
    ev_ = face_->evaluator();
    const auto range = ev_->parametricRange();
    u0_ = range->minPoint()->x();
    u1_ = range->maxPoint()->x();
    v0_ = range->minPoint()->y();
    v1_ = range->maxPoint()->y();
  }
  Vec2 at(double fu, double fv) const { return Vec2{u0_ + fu * (u1_ - u0_), v0_ + fv * (v1_ - v0_)}; }

  Ptr<platform::Design> design_;
  Ptr<platform::BRepFace> face_;
  ProjectionPtr projection_;
  Ptr<platform::SurfaceEvaluator> ev_;
  double u0_ = 0.0, u1_ = 0.0, v0_ = 0.0, v1_ = 0.0;
};

TEST_P(SurfaceFootProjectionTest, PointsOffTheFaceAlongItsNormalAreFoundAtTheirDistance) {
  int measured = 0;
  // A lattice over the face's parameter box, its first and last columns on its sides (on the
  // seam of a face that wraps round).
  for (int i = 0; i <= 12; ++i) {
    for (int j = 1; j < 12; ++j) {
      const Vec2 uv = at(i / 12.0, j / 12.0);
      if (!ev_->isParameterOnFace(platform::Point2D::create(uv[0], uv[1]))) continue;
      const Vec3 s = eval(ev_, uv), n = unit_normal(ev_, uv);
      for (const double d : {0.0005, -0.0005, 0.02}) {
        SCOPED_TRACE(GetParam().name + " u=" + std::to_string(uv[0]) + " v=" + std::to_string(uv[1]) +
                     " d=" + std::to_string(d));
        const Vec3 p = zr_vx_core::_add(s, zr_vx_core::_scale(n, d));
        const ProjectionHit hit = projection_->project(p);
        ASSERT_TRUE(hit.ok);
        EXPECT_NEAR(hit.dist, std::abs(d), 1e-8);
        EXPECT_LT(zr_vx_core::_dist(hit.q, s), 1e-6);
        EXPECT_GE(hit.dist, distance_to_surface(ev_, p) - 1e-10);
        ++measured;
      }
    }
  }
  EXPECT_GT(measured, 200);
}

TEST_P(SurfaceFootProjectionTest, PointsBeyondTheRimOnTheSurfaceAreAsFarAsTheRim) {
  if (!GetParam().rims) GTEST_SKIP() << "a face without a rim";
  int beyond = 0;
  for (int i = 1; i < 10; ++i) {
    for (const double fv : {-0.03, 1.03}) {
      const Vec2 uv = at(i / 10.0, fv);
      if (ev_->isParameterOnFace(platform::Point2D::create(uv[0], uv[1]))) continue;
      const Vec3 p = eval(ev_, uv);  // on the untrimmed surface, beyond the face
      const double rim = distance_to_rim(face_, p);
      ASSERT_GT(rim, 1e-3);
      const ProjectionHit hit = projection_->project(p);
      ASSERT_TRUE(hit.ok);
      EXPECT_NEAR(hit.dist, rim, 1e-7) << GetParam().name << " u=" << uv[0] << " v=" << uv[1];
      ++beyond;
    }
  }
  EXPECT_GT(beyond, 10);
}

INSTANTIATE_TEST_SUITE_P(
    Faces, SurfaceFootProjectionTest,
    ::testing::Values(
        // A free-form face of the cornetta handset whose parameters run 1..104 one way and 0..1
        // the other.
        FaceCase{"cornetta face 8",
                 [] { return platform::workbench::WorkbenchDesign::fromStepFile(zrv_test::step_model_path("bug27693_cornetta-step.stp")); },
                 [](const Ptr<platform::Design>& d) { return faces_of(d).at(8); }},
        FaceCase{"cylinder side", [] { return platform::workbench::fixtures::cylinder(); }, wrapping_face},
        FaceCase{"torus", [] { return platform::workbench::fixtures::torus(); }, wrapping_face, false}),
    [](const ::testing::TestParamInfo<FaceCase>& info) {
      std::string name;
      for (const char c : info.param.name) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

}  // namespace
}  // namespace hostaccess_test
