// The grid of one face of a block plan in one round of the synchronized build: four sides of
// shared canonical nodes checked against the interval solution, interior candidates laid in the
// face's parameters and in model space, the choice among the clean ones, and the measurements of
// the chosen grid.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zr_vx_core/blocks/block_plan.hpp"
#include "zr_vx_core/blocks/block_sides.hpp"
#include "zr_vx_core/blocks/face_grid_info.hpp"
#include "zr_vx_core/host/grid_checks.hpp"

namespace zr_vx_core {

// Border tags of a face grid in grid order: bottom is side 0, right side 1, top side 2 reversed,
// left side 3 reversed.
struct FaceBoundaryTags {
  std::vector<SideNodeTag> bottom;
  std::vector<SideNodeTag> right;
  std::vector<SideNodeTag> top;
  std::vector<SideNodeTag> left;
};

// One candidate interior grid with its defect counts. Valid when collapsed, folds, eval_fail
// and projection_fail are all 0.
struct GridCandidate {
  std::string label;
  PointGrid grid;
  std::int64_t priority = 0;
  std::int64_t eval_fail = 0;
  std::int64_t projected = 0;
  std::int64_t projection_fail = 0;
  double max_pull = 0.0;
  std::int64_t relax_iters = 0;
  std::int64_t collapsed = 0;
  std::int64_t quads = 0;
  std::int64_t folds = 0;
  std::int64_t fold_pairs = 0;
  bool offset = false;
  bool valid() const { return collapsed == 0 && folds == 0 && eval_fail == 0 && projection_fail == 0; }
};

struct BlockFaceGrid {
  PointGrid grid;  // (grid_v + 1) rows of (grid_u + 1) points
  bool reverse = false;  // the natural cell order runs against the face's normal
  FaceBoundaryTags boundary_tags;
  FaceGridInfo face_info;
};

// The mesh tolerance of the projection a face grid measures and projects on, for the grid's fit
// tolerance: a quarter of it, floored.
double _face_grid_projection_tolerance(double fit_tol_cm);

// Builds the face's grid on the round's canonical nodes. Writes only the plan's projection
// cache. Throws std::runtime_error with the texts of the side checks, the missing projection,
// a face without any clean candidate and an incomplete deviation measurement.
BlockFaceGrid _build_block_face_grid_v1751(FaceBlockPlan& plan, const CanonicalNodeMap& canonical,
                                           const IntervalSolution& solution, double fit_tol_cm,
                                           double boundary_tol_cm, std::int64_t relax_iters);

}  // namespace zr_vx_core
