// The 1.7.70 pre-balance of a block plan, run before any face grid is built: it measures the
// chord error of every edge polyline at its solved count, and where one direction of a face is
// at least four times more accurate than the other it lowers that direction's segment caps and
// re-solves the whole plan, so that shared segments and opposite sides still agree. It changes
// none of its arguments; the caller decides whether the run is pitch-bounded and adopts the
// result.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "zr_vx_core/blocks/block_plan.hpp"

namespace zr_vx_core {

// One face with a desired total below its current total in at least one direction. Errors in
// cm; `after_u` and `after_v` are set on acceptance.
struct DirectionalPrebalanceRecord {
  std::int64_t face_index = 0;
  double u_error = 0.0;  // largest edge error over sides 0 and 2
  double v_error = 0.0;  // largest edge error over sides 1 and 3
  std::int64_t before_u = 0;
  std::int64_t before_v = 0;
  std::int64_t requested_u = 0;  // the desired totals of the safe-count rule
  std::int64_t requested_v = 0;
  std::optional<std::int64_t> after_u;
  std::optional<std::int64_t> after_v;
};

// On acceptance: the new solution, the proposed caps, the solve's report and the records in
// face-plan order. Otherwise copies of the given solution and caps, no report, no records.
struct DirectionalPrebalanceResult {
  IntervalSolution solution;
  SegmentMap<std::int64_t> pitch_caps;
  std::optional<IntervalSolveReport> report;
  std::vector<DirectionalPrebalanceRecord> diagnostics;
};

// An empty map or list stands for an absent argument. Edge errors are measured by the engine;
// a failed measurement (the engine not loaded included) counts 0.0. Logs the rejection of a
// solve that is not ok, and on acceptance one line per record and a summary.
DirectionalPrebalanceResult _prebalance_pitch_limited_directions_v1770(
    const std::vector<std::shared_ptr<const IABlock>>& blocks, const std::vector<FaceBlockPlan>& plans,
    const IntervalSolution& solution, const SegmentMap<std::int64_t>& targets, const SegmentMap<double>& weights,
    const SegmentMap<std::int64_t>& pitch_caps, const SegmentMap<std::vector<Vec3>>& edge_cache, double tolerance);

}  // namespace zr_vx_core
