// Face projections built on a thread of their own while the caller goes on: each face taken
// gives what building it in place gives, on real NURBS faces, and failures, cancellations and
// log lines reach the caller where the face is taken.
#include <gtest/gtest.h>

#include <exception>

#include "tests/support/host_test_util.hpp"
#include "zr_vx_core/host/face_tessellation.hpp"
#include "zr_vx_core/host/projection_factory.hpp"
#include "zr_vx_core/shell/engine_loader.hpp"
#include "zr_vx_core/shell/errors.hpp"

namespace hostaccess_test {
namespace {

using zr_vx_core::ProjectionPrefetch;
using zr_vx_core::ProjectionPtr;

constexpr double kTol = 0.0025;  // cm, a face grid's projection at the default 0.01 mm

class ProjectionPrefetchTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    ASSERT_TRUE(zr_vx_core::_ensure_engine());
    design_ = platform::workbench::WorkbenchDesign::fromStepFile(zrv_test::step_model_path("splinecage.stp"));
    faces_ = faces_of(design_);
    ASSERT_GE(faces_.size(), 4u);
    other_ = faces_[3];
    faces_.resize(3);
  }

  // Points around the face: the nodes of a coarse mesh of it, moved off the face both ways.
  std::vector<Vec3> queries(const Ptr<platform::BRepFace>& face) const {
    std::vector<Vec3> out;
    for (const Vec3& n : zr_vx_core::_triangle_mesh_nodes_and_indices(face, 0.05).nodes) {
      out.push_back({n[0] + 0.03, n[1] - 0.02, n[2] + 0.04});
      out.push_back({n[0] - 0.05, n[1] + 0.01, n[2] - 0.03});
    }
    return out;
  }

  // The taken projection answers every query as the one built in place does, point for point,
  // and its answers lie on the face's surface within the mesh tolerance.
  void expect_same_as_built_in_place(const Ptr<platform::BRepFace>& face, const ProjectionPtr& taken,
                                     const std::string& taken_note) const {
    const auto [built, note] = zr_vx_core::_build_projection_for_face(face, kTol);
    ASSERT_TRUE(built);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken_note, note);
    const auto evaluator = face->evaluator();
    const std::vector<Vec3> points = queries(face);
    ASSERT_GT(points.size(), 20u);
    for (const Vec3& p : points) {
      const zr_vx_core::ProjectionHit a = taken->project(p), b = built->project(p);
      ASSERT_TRUE(a.ok);
      EXPECT_EQ(a.q, b.q);
      EXPECT_EQ(a.dist, b.dist);
      EXPECT_LE(distance_to_surface(evaluator, a.q), kTol);
    }
  }

  Ptr<platform::Design> design_;
  std::vector<Ptr<platform::BRepFace>> faces_;
  Ptr<platform::BRepFace> other_;
};

TEST_F(ProjectionPrefetchTest, TakenFacesAreTheFacesBuiltInPlace) {
  // Taken in another order than built, one taken while the thread may still be on the others,
  // and twice for the same face.
  ProjectionPrefetch prefetch(faces_, kTol);
  EXPECT_DOUBLE_EQ(prefetch.tolerance(), kTol);
  for (std::size_t i : {2u, 0u, 1u, 2u}) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(prefetch.holds(faces_[i]));
    const auto [projection, note] = prefetch.take(faces_[i]);
    expect_same_as_built_in_place(faces_[i], projection, note);
  }
  // A face it was not given is built where it is asked for.
  EXPECT_FALSE(prefetch.holds(other_));
  EXPECT_FALSE(prefetch.holds(nullptr));
  const auto [projection, note] = prefetch.take(other_);
  expect_same_as_built_in_place(other_, projection, note);
}

TEST_F(ProjectionPrefetchTest, SettledBeforeTheFacesAreTakenStillGivesEveryFace) {
  // Settling lets the faces not yet started go; taking one of them builds it in place.
  ProjectionPrefetch prefetch(faces_, kTol);
  prefetch.settle();
  prefetch.settle();
  for (const auto& face : faces_) {
    const auto [projection, note] = prefetch.take(face);
    expect_same_as_built_in_place(face, projection, note);
  }
}

TEST_F(ProjectionPrefetchTest, FailuresReachTheCallerWhereTheFaceIsTaken) {
  // A host error in the tessellation: no projection, and the tessellation's log line written
  // when the face is taken, once, never from the thread.
  arm("MeshCalculator.calculate", FaultKind::Throw, 1);
  {
    ProjectionPrefetch prefetch({faces_[0]}, kTol);
    prefetch.settle();
    EXPECT_EQ(log_count("triangle mesh extraction failed: "), 0);
    const auto [projection, note] = prefetch.take(faces_[0]);
    EXPECT_FALSE(projection);
    EXPECT_EQ(note, "no projection mesh");
    EXPECT_EQ(log_count("triangle mesh extraction failed: "), 1);
  }
  Faults::instance().clear();

  // A cancellation raised in the host while the thread builds the first face is raised where
  // that face is taken; the thread leaves the faces after it, which are built in place.
  Faults::instance().arm_error("MeshCalculator.calculate", std::make_exception_ptr(zr_vx_core::UserAbort("esc")), 1);
  ProjectionPrefetch prefetch({faces_[0], faces_[1]}, kTol);
  EXPECT_THROW(prefetch.take(faces_[0]), zr_vx_core::UserAbort);
  EXPECT_THROW(prefetch.take(faces_[0]), zr_vx_core::UserAbort);
  const auto [projection, note] = prefetch.take(faces_[1]);
  expect_same_as_built_in_place(faces_[1], projection, note);
}

}  // namespace
}  // namespace hostaccess_test
