// The neck cut's job: its defaults, and the view the split-cut tools take of it.
#include <gtest/gtest.h>

#include "zr_vx_core/host/cut_job.hpp"
#include "zr_vx_core/host/neck_split_job.hpp"

namespace {

using zr_vx_core::NeckSplitJob;
using zr_vx_core::Vec3;

// The defaults are read from a job nobody has filled, and the view from a second job with only
// four members set.
TEST(NeckSplitJob, DefaultsAndTheToolsView) {
  const NeckSplitJob empty;
  EXPECT_TRUE(empty.label.empty());
  EXPECT_TRUE(empty.face_tokens.empty());
  EXPECT_TRUE(empty.focus_face_tokens.empty());
  EXPECT_TRUE(empty.source_boundary3.empty());
  EXPECT_FALSE(empty.project);
  EXPECT_FALSE(empty.normal_at);
  EXPECT_FALSE(empty.split_validator);
  EXPECT_EQ(empty.mesh_tol, 0.0);
  EXPECT_EQ(empty.diag, 0.0);

  NeckSplitJob job;
  job.mesh_tol = 0.01;
  job.diag = 12.5;
  job.source_boundary3 = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
  // The callback ignores its point, so the call at (5, 5, 5) below can give (0, 0, 1) only if the
  // view carries the callback across.
  job.normal_at = [](const Vec3&) { return Vec3{0, 0, 1}; };
  const auto view = zr_vx_core::cut_job_view(job);
  EXPECT_EQ(view.mesh_tol, 0.01);
  EXPECT_EQ(view.diag, 12.5);
  EXPECT_EQ(view.source_boundary3, job.source_boundary3);
  // This stops the test, since the next check calls the callback.
  ASSERT_TRUE(view.normal_at);
  EXPECT_EQ(view.normal_at({5, 5, 5}), (Vec3{0, 0, 1}));
}

}  // namespace
