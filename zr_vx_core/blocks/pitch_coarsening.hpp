// Lowering the division counts of a block solution whose completed face grids are finer than
// the requested minimum element length, without touching the directions that keep the outer
// boundary of the selection accurate.
#pragma once

#include <cstdint>
#include <set>
#include <unordered_set>
#include <vector>

#include "zr_vx_core/blocks/block_plan.hpp"
#include "zr_vx_core/blocks/face_grid_info.hpp"

namespace zr_vx_core {

// Caps for the segments of one side so that they add up to desired_total (raised to the number
// of keys): every segment keeps one division and the rest is shared in proportion to what each
// can give up (current count - 1), by whole shares and the largest remainders (ties by the
// smaller text form). A total at or above the current sum returns the current counts.
SegmentMap<std::int64_t> _pitch_side_caps_v1768(const std::vector<SegmentKey>& keys, const IntervalSolution& solution,
                                                std::int64_t desired_total);

struct AccuracyProtection {
  SegmentMap<std::int64_t> minima;
  std::unordered_set<SegmentKey> keys;
  std::set<DirectionKey> directions;
  std::int64_t passes = 1;
  bool bounded = false;
};

// The segments and face directions that must not be coarsened: the outer-boundary accuracy
// minima, closed over opposite sides of a block and segments shared between faces.
AccuracyProtection _boundary_accuracy_protection_v17110(const BlockPlan& block_result);

// One coarsening step after a round: true when the plan now holds a new solution under lowered
// caps (another round should run), false when the solution is unchanged.
bool _coarsen_block_solution_for_pitch_v1768(BlockPlan& block_result, const std::vector<FaceGridInfo>& face_infos,
                                             double requested_pitch_cm);

}  // namespace zr_vx_core
