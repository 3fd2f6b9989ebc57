// The tolerance refinement pass of the synchronized block build: after a round has built and
// measured every face grid, it raises the U or V total of each face whose grid misses the
// surface tolerance (and lowers the totals of faces far inside it), re-solves the whole plan
// with each side's total spread equally over its segments, and installs the new solution only
// after checking it against the minimum element length, the per-BRep-edge cap, the runaway
// quad guard and the quad limit.
//
// The pass works on whole face directions, never on single segments. What it carries between
// its calls lives in the plan under `_uniform_refinement_state_v17105`; the passes that install
// a solution of their own remove that state.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "zr_vx_core/blocks/block_plan.hpp"
#include "zr_vx_core/blocks/face_grid_info.hpp"
#include "zr_vx_core/blocks/uniform_solution.hpp"

namespace zr_vx_core {

// Kept in the plan between refinements. The base floors stay as built from the solution the
// first refinement found; the direction minima only grow; `round` counts accepted refinements.
struct UniformRefinementState {
  SegmentMap<std::int64_t> base_hard_min;
  DirectionTotals direction_minima;
  std::int64_t round = 0;
};

// One refined face direction.
struct RefinementRequest {
  std::int64_t face_index = 0;
  std::string direction;  // "U" or "V"
  std::int64_t before_total = 0;
  std::int64_t required_total = 0;
  double factor = 1.0;
  double deviation = 0.0;  // cm, the deviation that drove the factor
};

// One face direction released towards a smaller total because its face is far inside the
// tolerance.
struct QuietRelease {
  std::int64_t face_index = 0;
  std::string direction;
  std::int64_t before_total = 0;
  std::int64_t requested_total = 0;
  double deviation = 0.0;  // cm, the direction's measured deviation
};

// Why the re-solve of a refinement was not satisfiable (copied from its solver report).
struct RefinementRejection {
  std::vector<IAResidual> residual;
  std::vector<IAInfeasibleBound> infeasible_bounds;
  std::string reason;
};

// (segment, new count, pitch cap): a segment whose refined count grew past its pitch cap.
using CapExcess = std::tuple<SegmentKey, std::int64_t, std::int64_t>;

// A refinement given up because it would have pushed segments past their pitch caps.
struct MinimumLengthLimit {
  std::vector<RefinementRequest> requested;
  std::vector<CapExcess> cap_excess;  // ascending by the text form of the key
};

// The record of an accepted refinement.
struct UniformRedistributionRecord {
  std::vector<RefinementRequest> requests;
  std::vector<QuietRelease> quiet_releases;
  std::int64_t passes = 0;
  bool converged = false;
  UniformSolutionMetrics before;
  UniformSolutionMetrics after;
  std::vector<UniformPassRecord> pass_records;
};

// Refines the plan's solution towards `surface_tol_cm` (floored at 1e-12 cm) from the round's
// face records (one per face, in face-plan order). True when a new solution was installed (the
// grids must be rebuilt); false when the plan keeps its solution: no face above 1.02 x the
// tolerance, the re-solve not satisfiable (recorded in `tolerance_refinement_rejected`) or
// giving the prior solution, or new pitch-cap excesses (recorded in
// `minimum_length_limited_refinement_v17108`, with `pitch_floor_reached`).
//
// Throws ReachabilityStop with the reachability stop text when the refined solution would put
// a BRep edge over the per-edge cap or the estimate over a positive quad limit (the raised
// requirement table and the reachability estimates are stored first, since the text quotes
// them); the runaway quad guard's error; std::runtime_error "equal-spacing redistribution broke
// opposite-side totals". On every error the plan's solution, its tables and the refinement
// state stay as they were.
bool _refine_block_solution_v1751(BlockPlan& block_result, const std::vector<FaceGridInfo>& face_infos,
                                  double surface_tol_cm);

}  // namespace zr_vx_core
