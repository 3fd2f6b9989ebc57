/*
 * Finds faces where one direction is far more accurate than the other, lowers the count of that
 * direction and solves the intervals again. For each face, new totals are chosen and split into
 * caps per edge, gathered in a map that successive faces can share. The requested divisions are
 * split the same way into minimums. Both maps then bound the new solve; the solution passed in is
 * only read, so a failed attempt leaves it as it was.
 */
#include "zr_vx_core/superseded/directional_balance.hpp"

#include <algorithm>
#include <cmath>

#include "zr_vantro_engine/py_compat.hpp"
#include "zr_vx_core/blocks/interval_inputs.hpp"
#include "zr_vx_core/blocks/pitch_coarsening.hpp"
#include "zr_vx_core/blocks/uniform_solution.hpp"
#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/superseded/tolerances.hpp"

namespace zr_vx_core {

std::int64_t _balanced_direction_total_v1770(std::int64_t current_total, double low_error, double high_error,
                                             std::optional<std::int64_t> density_floor, double tolerance) {
  const std::int64_t current = std::max<std::int64_t>(1, current_total);
  // The floor is held at or below the current count, so a requested density above it leaves the
  // count alone and does not raise it.
  const std::int64_t floor = std::max<std::int64_t>(1, std::min(current, density_floor.value_or(1)));
  const double low = std::max(0.0, low_error);
  const double high = std::max(0.0, high_error);
  const double requested = std::max(0.0, tolerance);
  if (current <= floor) return current;
  // The other direction meets the tolerance within 2 %: nothing needs balancing.
  if (high <= requested * 1.02) return current;
  // Not lopsided enough: the other direction's error is below four times this one's (or the
  // tolerance's). Exactly four times passes.
  if (high < 4.0 * std::max(low, requested)) return current;
  // Half the larger residual, never below the tolerance; positive here since high > 0.
  const double target = std::max(requested, high * 0.5);
  // Stays in force when this direction has practically no error, as on a straight side: the count
  // then drops directly to the floor.
  std::int64_t desired = floor;
  if (low > NEGLIGIBLE_MAGNITUDE) {
    if (low >= target) return current;
    // Chord and bilinear errors grow with the square of the interval length: scaling the count
    // by the root of the error ratio brings this direction up to the target, with 8 % headroom.
    desired = zr_vantro_engine::py_int(std::ceil(static_cast<double>(current) * std::sqrt(low / target) * 1.08));
  }
  // Never raises the count. A small one may stay put: 2 divisions at an error ratio of 0.5 give
  // ceil(1.53), which is 2 again.
  return std::max(floor, std::min(current, desired));
}

double _directional_side_error_v1770(const std::vector<int>& side_indices,
                                     const std::vector<std::vector<SegmentKey>>& sides,
                                     const SegmentMap<double>& edge_errors) {
  std::optional<double> worst;
  for (int index : side_indices) {
    for (const SegmentKey& key : sides.at(static_cast<std::size_t>(index))) {
      // An edge without a recorded error counts as exact, and sides without edges give 0.
      const double* e = edge_errors.find(key);
      const double value = e ? *e : 0.0;
      if (!worst || value > *worst) worst = value;
    }
  }
  return worst.value_or(0.0);
}

std::int64_t _directional_solution_quads_v1770(const std::vector<FaceBlockPlan>& plans,
                                               const IntervalSolution& solution) {
  std::int64_t total = 0;
  for (const FaceBlockPlan& plan : plans) {
    if (!plan.block) throw std::invalid_argument("face plan has no block");
    const auto& sides = plan.block->sides();
    total = _sat_add(total, _sat_mul(solution_side_total(sides[0], solution), solution_side_total(sides[1], solution)));
  }
  return total;
}

// Opposite sides are capped together because a block needs equal totals on them. The map gathers
// the lowest cap for each edge: a count of 12 capped at 8 stores 8 and reports a change, and a
// later cap of 10 leaves 8 and reports none.
bool lower_direction_caps(const std::vector<std::vector<SegmentKey>>& sides, int first, int second,
                          const IntervalSolution& solution, std::int64_t desired_total,
                          SegmentMap<std::int64_t>& proposed) {
  bool changed = false;
  for (int side_index : {first, second}) {
    const auto& keys = sides.at(static_cast<std::size_t>(side_index));
    for (const auto& [key, cap] : _pitch_side_caps_v1768(keys, solution, desired_total)) {
      const std::int64_t* held = proposed.find(key);
      const std::int64_t* count = solution.find(key);
      // Compares with the cap already proposed, then with the solved count. An edge known to
      // neither takes the new cap as its own previous value and so reports no change.
      const std::int64_t previous = held ? *held : count ? *count : cap;
      const std::int64_t lowered = std::max<std::int64_t>(1, std::min(previous, cap));
      proposed.set(key, lowered);
      changed = changed || lowered < previous;
    }
  }
  return changed;
}

FaceDirectionBalance balance_face_directions(const FaceBlockPlan& plan, std::int64_t current_u,
                                             std::int64_t current_v, double u_error, double v_error,
                                             double tolerance, const IntervalSolution& solution,
                                             SegmentMap<std::int64_t>& proposed) {
  FaceDirectionBalance out;
  // The errors are swapped between the two calls, so each direction is judged against the other.
  out.u = _balanced_direction_total_v1770(current_u, u_error, v_error, plan.requested_u_div, tolerance);
  out.v = _balanced_direction_total_v1770(current_v, v_error, u_error, plan.requested_v_div, tolerance);
  if (out.u < current_u && lower_direction_caps(plan.sides, 0, 2, solution, out.u, proposed)) out.caps_fell = true;
  if (out.v < current_v && lower_direction_caps(plan.sides, 1, 3, solution, out.v, proposed)) out.caps_fell = true;
  // Can be true while caps_fell is false, when earlier faces already proposed caps at least as
  // low.
  out.lowers = out.u < current_u || out.v < current_v;
  return out;
}

void raise_side_floors(const std::vector<FaceBlockPlan>& plans, const IntervalSolution& solution,
                       SegmentMap<std::int64_t>& lower) {
  for (const FaceBlockPlan& plan : plans) {
    for (const auto& [side_index, requested] :
         {std::pair<int, std::int64_t>{0, plan.requested_u_div}, {2, plan.requested_u_div},
          {1, plan.requested_v_div}, {3, plan.requested_v_div}}) {
      const auto& keys = plan.sides.at(static_cast<std::size_t>(side_index));
      // Limited to the side's present total, so the minimums do not ask for more than the current
      // solution gives.
      const std::int64_t floor =
          std::min(solution_side_total(keys, solution), std::max<std::int64_t>(1, requested));
      for (const auto& [key, share] : _pitch_side_caps_v1768(keys, solution, floor)) {
        // An edge on several faces keeps the largest minimum, starting from 1.
        const std::int64_t* held = lower.find(key);
        lower.set(key, std::max(held ? *held : 1, share));
      }
    }
  }
}

std::optional<std::pair<IntervalSolution, IntervalSolveReport>> solve_within_bounds(
    const std::vector<std::shared_ptr<const IABlock>>& blocks, const SegmentMap<std::int64_t>& targets,
    const IntervalSolution& solution, const SegmentMap<double>& weights, const SegmentMap<std::int64_t>& lower,
    const SegmentMap<std::int64_t>& caps) {
  const std::vector<IABlock> solve_blocks = ia_blocks(blocks);
  // Without targets the present solution serves as the target, so the solve starts from the counts
  // already in use.
  const IAValueMap target_values = ia_values(targets.empty() ? solution : targets);
  const IAValueMap weight_values = ia_values(weights);
  const IAValueMap lower_values = ia_values(lower);
  const IAValueMap cap_values = ia_values(caps);
  using Solved = std::optional<std::pair<IntervalSolution, IntervalSolveReport>>;
  // Only the solve is covered: a failure there gives an empty result, while errors from the
  // conversions above reach the caller.
  return absorb_failure(
      [&]() -> Solved {
        return _ia_solve_intervals(solve_blocks, target_values, IASolveOptions{&weight_values, &lower_values, &cap_values});
      },
      Solved());
}

}  // namespace zr_vx_core
