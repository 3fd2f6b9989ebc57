// The completed-grid record of one face in one round of the synchronized block build.
#pragma once

#include <cstdint>
#include <string>

#include "zr_vx_core/host/tri_projection.hpp"

namespace zr_vx_core {

struct FaceGridInfo {
  std::int64_t face_index = 0;  // the face plan's 1-based index
  std::int64_t grid_u = 0;      // divisions along U; the grid has grid_u + 1 columns
  std::int64_t grid_v = 0;      // divisions along V; the grid has grid_v + 1 rows
  std::int64_t quads = 0;       // cells looked at by the chosen candidate's degenerate test
  double target_cell = 0.0;     // cm
  std::string mapping;          // the chosen candidate's label
  std::int64_t eval_fail = 0;
  std::string projection;       // description of the face's projection
  std::int64_t projected = 0;
  double max_pull = 0.0;        // cm
  std::int64_t relax_iters = 0;
  std::int64_t fold_pairs = 0;
  double boundary_spacing_ratio = 1.0;
  double opposite_arc_mismatch = 0.0;
  std::string interior_layout;  // "contour-offset" or "coons"
  double max_surface_deviation = 0.0;  // cm, five samples per cell
  std::int64_t deviation_samples = 0;
  double u_surface_deviation = 0.0;    // cm, midpoints of sampled U edges
  double v_surface_deviation = 0.0;    // cm, midpoints of sampled V edges
  std::int64_t directional_deviation_samples = 0;
  std::string dominant_tolerance_direction;  // "U", "V" or "U/V"
  double minimum_u_pitch = 0.0;  // shortest U edge longer than 1e-15 cm, 0.0 without one
  double minimum_v_pitch = 0.0;  // shortest V edge longer than 1e-15 cm, 0.0 without one
  double minimum_grid_pitch = 0.0;  // the smaller positive of the two, 0.0 when neither is
  ProjectionPtr _projection;     // the face's projection, for measuring the output cage
};

}  // namespace zr_vx_core
