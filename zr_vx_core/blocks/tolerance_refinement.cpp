/*
 * Drives one refinement attempt as a fixed order of steps on a single run object, which carries
 * the requests and the re-solved counts from step to step.
 */
#include "zr_vx_core/blocks/tolerance_refinement.hpp"

#include "zr_vx_core/blocks/refinement_run.hpp"

namespace zr_vx_core {

bool _refine_block_solution_v1751(BlockPlan& block_result, const std::vector<FaceGridInfo>& face_infos,
                                  double surface_tol_cm) {
  refinement_steps::RefinementRun run(block_result, face_infos, surface_tol_cm);
  run.plan_requested_totals();
  run.request_refinements();
  if (!run.has_requests()) return false;  // quiet releases alone never change the plan
  run.resolve_directions();
  if (run.record_rejection()) return false;
  if (run.solution_unchanged()) return false;
  run.check_opposite_sides();
  if (run.record_new_cap_excess()) return false;
  run.record_segments_past_caps();
  run.take_new_minima();
  run.stop_over_cap();
  run.stop_over_quad_limit();
  run.check_runaway_budget();
  // Stays behind every early return and limit check, so a refused or stopped refinement leaves the
  // plan's previous solution in place.
  run.install();
  run.log_redistribution();
  return true;
}

}  // namespace zr_vx_core
