#pragma once
// The arguments of two build calls compared value by value (the neck plan, the region pick, the
// scope and the split confirmation aside: the dialog's own).
#include <gtest/gtest.h>

#include "platform/api/brep.hpp"
#include "zr_vx_core/pipeline/build_run.hpp"

namespace command_test {

// The face's position among its body's faces (-1 when it is not found there).
inline long face_position(const platform::Ptr<platform::BRepFace>& face) {
  auto faces = face && face->body() ? face->body()->faces() : nullptr;
  for (std::size_t i = 0; faces && i < faces->count(); ++i)
    if (faces->item(i) == face) return static_cast<long>(i);
  return -1;
}

inline void expect_same_request(const zr_vx_core::BuildRequest& a, const zr_vx_core::BuildRequest& b) {
  // The same faces in the same order: the same places of their bodies (of one model or of two
  // copies of it).
  ASSERT_EQ(a.faces.size(), b.faces.size());
  for (std::size_t i = 0; i < a.faces.size(); ++i) {
    EXPECT_EQ(face_position(a.faces[i]), face_position(b.faces[i])) << "face " << i;
    EXPECT_NE(face_position(a.faces[i]), -1) << "face " << i;
  }
  EXPECT_EQ(a.u_div, b.u_div);
  EXPECT_EQ(a.v_div, b.v_div);
  EXPECT_EQ(a.samples_per_coedge, b.samples_per_coedge);
  EXPECT_NEAR(a.fit_tol_cm, b.fit_tol_cm, 1e-15);
  EXPECT_NEAR(a.min_element_len_cm.value_or(0.0), b.min_element_len_cm.value_or(0.0), 1e-15);
  EXPECT_NEAR(a.boundary_tol_cm, b.boundary_tol_cm, 1e-15);
  EXPECT_EQ(a.boundary_auto_max_div, b.boundary_auto_max_div);
  EXPECT_EQ(a.tspline_quad_limit, b.tspline_quad_limit);
  EXPECT_EQ(a.max_face_div, b.max_face_div);
  EXPECT_DOUBLE_EQ(a.weld_tol_cm, b.weld_tol_cm);
  EXPECT_DOUBLE_EQ(a.stitch_tol_cm, b.stitch_tol_cm);
  EXPECT_EQ(a.use_unstitch, b.use_unstitch);
  EXPECT_EQ(a.fallback_extract_delete, b.fallback_extract_delete);
  EXPECT_EQ(a.stitch_detached_surfaces, b.stitch_detached_surfaces);
  EXPECT_EQ(a.show_detached_surfaces, b.show_detached_surfaces);
  EXPECT_EQ(a.output_mode, b.output_mode);
  EXPECT_EQ(a.allow_mesh_bbox, b.allow_mesh_bbox);
  EXPECT_EQ(a.abort_on_quad_failure, b.abort_on_quad_failure);
  EXPECT_EQ(a.obj_unit, b.obj_unit);
  EXPECT_EQ(a.region_mode, b.region_mode);
  EXPECT_EQ(a.relax_iters, b.relax_iters);
  EXPECT_EQ(a.lock_internal_seams, b.lock_internal_seams);
  EXPECT_DOUBLE_EQ(a.internal_seam_lock_tol_cm, b.internal_seam_lock_tol_cm);
  EXPECT_EQ(a.surface_follow_comp, b.surface_follow_comp);
}

}  // namespace command_test
