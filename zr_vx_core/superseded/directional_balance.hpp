// Measures of the directional balancing of the block strategy, and the steps its two passes
// share. A face of a block plan is a tensor grid with two directions, U (sides 0 and 2) and V
// (sides 1 and 3). When a minimum element length makes the tolerance unreachable, both
// directions can end up at their pitch caps, so that a long, gently curved direction carries
// several times the intervals of a short one that holds the larger error; the balancing passes
// lower the over-resolved direction only, and these give them the numbers.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "zr_vx_core/blocks/block_plan.hpp"

namespace zr_vx_core {

// The safe count of one direction from its own error (`low_error`) and the other direction's
// (`high_error`), in cm: between the floor (max(1, min(current, density_floor)); an absent or
// zero floor counts 1) and max(1, current_total). Below the current count only when the other
// direction misses the tolerance by more than 2 % and is at least four times this direction's
// error and the tolerance; it then aims at half the other direction's error, scaling the count
// by the square root of the error ratio with 8 % headroom.
std::int64_t _balanced_direction_total_v1770(std::int64_t current_total, double low_error, double high_error,
                                             std::optional<std::int64_t> density_floor, double tolerance = 0.0);

// The largest edge error over the segments of the given sides (a key without an entry counts
// 0.0); 0.0 when the sides hold no segment.
double _directional_side_error_v1770(const std::vector<int>& side_indices,
                                     const std::vector<std::vector<SegmentKey>>& sides,
                                     const SegmentMap<double>& edge_errors);

// The sum over the plans of (side-0 total) x (side-1 total) of each plan's block under
// `solution` (a missing key counts 0). Saturates instead of overflowing.
std::int64_t _directional_solution_quads_v1770(const std::vector<FaceBlockPlan>& plans,
                                               const IntervalSolution& solution);

// ---- steps shared by the pre-balance and the measured rebalance ---------------------------------

// Lowers the proposed caps of the keys of sides `first` and `second` of `sides` towards
// `desired_total`, shared out over each side from the current solution. A key's cap never rises
// above its previous value (its proposed cap, else its current count, else the new share), so a
// key on several lowered sides keeps the smallest. True when some cap fell.
bool lower_direction_caps(const std::vector<std::vector<SegmentKey>>& sides, int first, int second,
                          const IntervalSolution& solution, std::int64_t desired_total,
                          SegmentMap<std::int64_t>& proposed);

// The balanced U and V totals of one face from its current totals and directional errors, and
// whether either lies below its current total (`lowers`) and lowered a proposed cap
// (`caps_fell`). Each lowered direction's caps are shared out by `lower_direction_caps`.
struct FaceDirectionBalance {
  std::int64_t u = 0;
  std::int64_t v = 0;
  bool lowers = false;
  bool caps_fell = false;
};
FaceDirectionBalance balance_face_directions(const FaceBlockPlan& plan, std::int64_t current_u,
                                             std::int64_t current_v, double u_error, double v_error,
                                             double tolerance, const IntervalSolution& solution,
                                             SegmentMap<std::int64_t>& proposed);

// Raises `lower` so that every side of every plan keeps at least min(its current total, its
// requested count) divisions, shared out over the side's segments; a key on several sides
// takes the largest bound.
void raise_side_floors(const std::vector<FaceBlockPlan>& plans, const IntervalSolution& solution,
                       SegmentMap<std::int64_t>& lower);

// One solve of the plan's blocks within [lower, caps]; targets fall back to the solution when
// empty. No value when the solve raises (a user abort still passes).
std::optional<std::pair<IntervalSolution, IntervalSolveReport>> solve_within_bounds(
    const std::vector<std::shared_ptr<const IABlock>>& blocks, const SegmentMap<std::int64_t>& targets,
    const IntervalSolution& solution, const SegmentMap<double>& weights, const SegmentMap<std::int64_t>& lower,
    const SegmentMap<std::int64_t>& caps);

}  // namespace zr_vx_core
