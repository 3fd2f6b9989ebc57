/*
 * Applies the directional balancing to the deviations measured on built face grids and writes the
 * outcome into the block plan. Faces are matched to plans by index, their cap reductions gather in
 * `proposed`, and one solve of all blocks decides for all faces together. The plan is written only
 * after the solve is ok and the quad count has fallen, so a return of false leaves it as it was.
 */
#include "zr_vx_core/superseded/directional_rebalance.hpp"

#include <algorithm>
#include <map>

#include "zr_vx_core/blocks/interval_inputs.hpp"
#include "zr_vx_core/blocks/tolerance_refinement.hpp"
#include "zr_vx_core/shell/log.hpp"
#include "zr_vx_core/superseded/directional_balance.hpp"
#include "zr_vx_core/superseded/tolerances.hpp"

namespace zr_vx_core {

bool _rebalance_block_solution_for_surface_direction_v1770(BlockPlan& block_result,
                                                           const std::vector<FaceGridInfo>& face_infos,
                                                           double surface_tol_cm) {
  const IntervalSolution current = block_result.solution.value_or(IntervalSolution{});
  if (current.empty()) return false;

  // Of two plans with one face index the later wins.
  std::map<std::int64_t, const FaceBlockPlan*> by_index;
  // The stored pointers stay valid because face_plans is not resized during the call.
  for (const FaceBlockPlan& plan : block_result.face_plans) by_index[plan.face_index] = &plan;
  SegmentMap<std::int64_t> proposed = block_result.pitch_caps;
  std::vector<DirectionalRebalanceEntry> entries;
  bool changed = false;
  const double tolerance = std::max(surface_tol_cm, MIN_TOLERANCE_CM);

  for (const FaceGridInfo& info : face_infos) {
    const auto found = by_index.find(info.face_index);
    if (found == by_index.end()) continue;
    const FaceBlockPlan& plan = *found->second;
    DirectionalRebalanceEntry entry;
    entry.face_index = info.face_index;
    // The deviations were measured on the built grid, so its size, where known, is the count they
    // are weighed against rather than the solved total.
    entry.current_u = info.grid_u > 0 ? info.grid_u : solution_side_total(plan.sides.at(0), current);
    entry.current_v = info.grid_v > 0 ? info.grid_v : solution_side_total(plan.sides.at(1), current);
    entry.u_error = info.u_surface_deviation;
    entry.v_error = info.v_surface_deviation;
    const FaceDirectionBalance balance = balance_face_directions(plan, entry.current_u, entry.current_v,
                                                                 entry.u_error, entry.v_error, tolerance, current,
                                                                 proposed);
    entry.balanced_u = balance.u;
    entry.balanced_v = balance.v;
    changed = changed || balance.caps_fell;
    if (balance.lowers) entries.push_back(entry);
  }
  if (!changed) return false;

  // A key whose cap now lies below its count loses any higher bound the plan held for it; then
  // every side keeps its requested count.
  SegmentMap<std::int64_t> lower = block_result.hard_min;
  // With a count of 12, a new cap of 8 and an old bound of 10, the range [10, 8] would be empty; a
  // bound of 1 opens it to [1, 8]. A key without a count compares its cap with itself and keeps
  // its bound.
  for (const auto& [key, cap] : proposed)
    if (cap < solution_count(current, key, cap)) lower.set(key, 1);
  // Has to follow the loop above, which would otherwise set the raised floors back to 1.
  raise_side_floors(block_result.face_plans, current, lower);

  auto solved = solve_within_bounds(block_result.blocks, block_result.targets, current, block_result.weights, lower,
                                    proposed);
  if (!solved) return false;
  auto& [new_solution, report] = *solved;
  if (!report.ok) {
    _log("BLOCKS 5.25 measured directional rebalance rejected: " + ia_residual_text(report.residual));
    return false;
  }
  const std::int64_t quads_before = _directional_solution_quads_v1770(block_result.face_plans, current);
  const std::int64_t quads_after = _directional_solution_quads_v1770(block_result.face_plans, new_solution);
  if (quads_after >= quads_before) return false;

  // Both quad counts were taken before this point, because the move empties `new_solution`; later
  // reads go through block_result.solution.
  block_result.solution = std::move(new_solution);
  block_result.pitch_caps = std::move(proposed);
  // Caps and relaxed bounds are stored together, and a further call starts from both.
  block_result.hard_min = std::move(lower);
  block_result.report = std::move(report);
  block_result._uniform_refinement_state_v17105.reset();
  block_result.directional_surface_rebalanced = true;
  auto& diagnostics = block_result.directional_surface_rebalance_diagnostics;
  if (!diagnostics) diagnostics.emplace();
  diagnostics->insert(diagnostics->end(), entries.begin(), entries.end());
  block_result.estimated_quads = quads_after;
  // Covers all plans and not just the recorded ones, since the solve spans all blocks and a shared
  // segment can change the grid of a neighbouring face.
  for (FaceBlockPlan& plan : block_result.face_plans) {
    plan.grid_u = solution_side_total(plan.block->sides()[0], *block_result.solution);
    plan.grid_v = solution_side_total(plan.block->sides()[1], *block_result.solution);
  }
  _log("BLOCKS 5.25 measured directional rebalance: quads " + std::to_string(quads_before) + " -> " +
       std::to_string(quads_after) + " / faces=" + std::to_string(entries.size()) +
       " / shared/opposite constraints preserved");
  return true;
}

}  // namespace zr_vx_core
