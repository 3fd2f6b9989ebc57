#pragma once
// The earlier four-sided grid of one face built in model space: four corners on the sampled
// outer loop, the loop stretches between them resampled as sides, a Coons interior pulled onto
// the face's display mesh.
#include <string>
#include <vector>

#include "platform/api/brep.hpp"
#include "zr_vx_core/host/uv_grid.hpp"
#include "zr_vx_core/superseded/tolerances.hpp"

namespace zr_vx_core {

struct FourSideCoonsInfo {
  std::string bbox_source;
  std::string eval_label;  // the note of the projection build
  long long eval_fail = 0;
  long long underlying = 0;  // interior nodes moved onto the face mesh
  long long fallback = 0;
  long long trim = 0;
  long long expected_quads = 0;
  long long final_u = 0;
  long long final_v = 0;
  double fit_tol_cm = DEFAULT_FIT_TOL_CM;
  double max_err = 0.0;  // largest projection distance of a moved node, cm
  double max_edge = 0.0;
  long long sampled = 0;
  std::vector<long long> corners;  // as the corner choice returned them
  long long boundary_pts = 0;
  long long degenerate = 0;
  long long degenerate_total = 0;
};

struct FourSideCoonsResult {
  PointGrid grid;  // v_div + 1 rows of u_div + 1 points; borders on the sides, never projected
  bool reverse = false;
  FourSideCoonsInfo info;
};

// Failure texts (std::runtime_error): "outer loop 3D samples < 4" (without allow_mesh_bbox),
// "outer loop and bbox fallback failed", "four corner detection failed", "one or more Coons
// sides are too short". A failed evaluation of a box corner gives the origin as that loop point.
FourSideCoonsResult _build_four_side_coons_grid(const platform::Ptr<platform::BRepFace>& face, double seed_u_div,
                                                double seed_v_div, double samples_per_coedge, double fit_tol_cm,
                                                double max_face_div, bool allow_mesh_bbox = false);

}  // namespace zr_vx_core
