// The 1.7.70 rebalance of a block plan after a build round's face grids were measured: where a
// face's surface deviation along one grid direction is at least four times smaller than along
// the other, it lowers that direction's segment caps (never below the face's requested count)
// and re-solves the whole plan, so that shared segments and opposite sides still agree. The
// plan changes only when the solve succeeds and the quad count falls.
#pragma once

#include <vector>

#include "zr_vx_core/blocks/block_plan.hpp"
#include "zr_vx_core/blocks/face_grid_info.hpp"

namespace zr_vx_core {

// True when it changed `block_result`: then solution, pitch_caps, hard_min, report and
// estimated_quads are replaced, the saved tolerance-refinement state is dropped,
// directional_surface_rebalanced is set, this call's entries are appended to
// directional_surface_rebalance_diagnostics, every face plan's grid_u and grid_v are rewritten,
// and the outcome is logged. A solve that is not ok logs its rejection; every other refusal is
// silent. A face grid record without a grid size (0) takes the plan's solved totals.
bool _rebalance_block_solution_for_surface_direction_v1770(BlockPlan& block_result,
                                                           const std::vector<FaceGridInfo>& face_infos,
                                                           double surface_tol_cm);

}  // namespace zr_vx_core
