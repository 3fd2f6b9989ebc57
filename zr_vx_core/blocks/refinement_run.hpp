#pragma once
// One run of the tolerance refinement (tolerance_refinement.cpp): its inputs, the state it
// carries from step to step, and the steps, in the order the refinement takes them; the steps
// are in refinement_steps.cpp. Internal to the refinement.
#include <cstdint>
#include <map>
#include <vector>

#include "zr_vx_core/blocks/tolerance_refinement.hpp"
#include "zr_vx_core/blocks/uniform_solution.hpp"

namespace zr_vx_core::refinement_steps {

class RefinementRun {
 public:
  // The inputs, and the refinement state: the stored one, else one built from the solution of
  // this moment.
  RefinementRun(BlockPlan& block_result, const std::vector<FaceGridInfo>& face_infos, double surface_tol_cm);

  // Current and requested totals per face direction; quiet releases of faces far inside the
  // tolerance.
  void plan_requested_totals();
  // Requests for every face above the tolerance, by whole directions.
  void request_refinements();
  bool has_requests() const { return !requests.empty(); }
  // The re-solve with every face direction's requested total.
  void resolve_directions();
  // True when the re-solve is not satisfiable (recorded in the plan; the prior solution stays).
  bool record_rejection();
  bool solution_unchanged() const;
  // The new solution keeps opposite sides equal (throws otherwise).
  void check_opposite_sides();
  // True when the refinement pushes a segment past its pitch cap (recorded; the prior grid stays).
  bool record_new_cap_excess();
  // Segments already past their caps are accepted and listed.
  void record_segments_past_caps();
  // Hard minima and targets of the new solution.
  void take_new_minima();
  // Stops with the reachability message when a BRep edge exceeds the per-edge cap, or the
  // estimate exceeds the quad limit (checked ahead of the runaway guard: with a configured limit
  // the guard's budget is that same limit, so the guard would otherwise always answer first, and
  // the user would get the bare growth error instead of the stop that quotes the reachable
  // tolerance); then the runaway quad guard, before anything is installed.
  void stop_over_cap();
  void stop_over_quad_limit();
  void check_runaway_budget();
  // The new solution, minima, state and record into the plan, and the log lines.
  void install();
  void log_redistribution() const;

 private:
  BlockPlan& block_result;
  const std::vector<FaceGridInfo>& face_infos;
  const double tol;
  const IntervalSolution prior;
  const SegmentMap<std::int64_t>& pitch_caps;
  const double min_pitch;
  const std::int64_t cap;
  const std::vector<FaceBlockPlan>& plans;
  const std::int64_t quad_limit;
  const PhysicalMap<std::vector<SegmentKey>>* cap_groups;
  std::map<std::int64_t, const FaceBlockPlan*> plan_by_face;
  std::map<std::int64_t, const FaceGridInfo*> info_by_face;

  UniformRefinementState state;
  SegmentMap<std::int64_t> base_hard;
  DirectionTotals direction_minima;
  DirectionTotals requested_totals;
  std::vector<DirectionKey> shrinkable;
  std::vector<QuietRelease> quiet_releases;
  std::vector<RefinementRequest> requests;
  UniformSolutionMetrics before_metrics;
  UniformSolveResult res;
  UniformSolutionMetrics after_metrics;
  SegmentMap<std::int64_t> hard;
  SegmentMap<std::int64_t> targets;
  std::int64_t estimated = 0;
};

}  // namespace zr_vx_core::refinement_steps
