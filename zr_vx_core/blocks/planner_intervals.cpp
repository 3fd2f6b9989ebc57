// Interval solve, topology exceptions and edge caps of one planning run.
#include <algorithm>
#include <exception>

#include "zr_vx_core/blocks/interval_solver.hpp"
#include "zr_vx_core/host/cage_contracts.hpp"
#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/shell/log.hpp"
#include "zr_vx_core/blocks/planner_run.hpp"

namespace zr_vx_core::planner_steps {

// Moves the edge tables out of the run's plan into a new one with full set to false, so the run's
// own plan must not be read for them afterwards. boundary_loops is copied as it stands and has to
// be counted before this call.
BlockPlan PlanningRun::plan_without_blocks() {
  BlockPlan reduced;
  reduced.full = false;
  reduced.irregular = std::move(plan.irregular);
  reduced.edge_share = std::move(plan.edge_share);
  reduced.edge_cache = std::move(plan.edge_cache);
  reduced.edge_objects = std::move(plan.edge_objects);
  reduced.edge_endpoints = std::move(plan.edge_endpoints);
  reduced.short_ = std::move(plan.short_);
  reduced.boundary_loops = plan.boundary_loops;
  return reduced;
}

// Solves under the pitch caps first and, if that system is infeasible, once more without them.
// Only the second solve's failure gives BothSolvesFailed; an exception in the first gives Raised.
// With no minimum pitch there is no second solve, and a report that is not ok still ends in
// Solved, so solve_report.ok has to be read separately.
PlanningRun::SolveOutcome PlanningRun::solve_intervals() {
  const std::vector<IABlock> solve_blocks = ia_blocks(plan.blocks);
  const IAValueMap targets_v = ia_values(plan.targets);
  const IAValueMap weights_v = ia_values(plan.weights);
  const IAValueMap hard_min_v = ia_values(plan.hard_min);
  const IAValueMap solver_caps_v = ia_values(plan.solver_pitch_caps_v17110);

  try {
    IASolveOptions opts;
    // The options hold addresses of the maps above, so those maps must outlive both solves.
    opts.weights = &weights_v;
    opts.min_n = &hard_min_v;
    opts.max_n = min_mesh_pitch_cm > 0.0 ? &solver_caps_v : nullptr;
    std::tie(solution, solve_report) = _ia_solve_intervals(solve_blocks, targets_v, opts);
  } catch (const std::exception& e) {
    // Called before anything else in the handler, so that an interrupt leaves this method instead
    // of being turned into a solve failure.
    rethrow_interrupt();
    _log(std::string("BLOCKS 5.25: interval solve failed:\n") + e.what());
    return SolveOutcome::Raised;
  } catch (...) {
    rethrow_interrupt();
    _log("BLOCKS 5.25: interval solve failed:\nunknown error");
    return SolveOutcome::Raised;
  }
  // Keeps a copy of the capped solve's report, because solve_report is overwritten when the second
  // solve is taken.
  plan.pitch_bound_report = solve_report;

  short_exceptions.clear();
  if (min_mesh_pitch_cm > 0.0) {
    for (const auto& [key, length] : plan.edge_lengths) {
      // The margin keeps a segment that falls short of the pitch by no more than that amount off
      // the list. A listed segment is too short even undivided, hence the count of 1.
      if (length + pitch_shortfall_margin(min_mesh_pitch_cm) < min_mesh_pitch_cm) {
        const std::int64_t* pc = plan.pitch_caps.find(key);
        short_exceptions.emplace_back(key, 1, pc ? *pc : 1);
      }
    }
    std::sort(short_exceptions.begin(), short_exceptions.end(), pitch_exception_less);
  }
  plan.pitch_topology_exceptions = short_exceptions;
  plan.pitch_solver_fallback = false;

  if (min_mesh_pitch_cm > 0.0 && !solve_report.ok) {
    _log("BLOCKS 5.25 pitch-bounded interval system is infeasible: residual=" +
         ia_residual_text(plan.pitch_bound_report->residual) +
         " / bounds=" + bounds_text(plan.pitch_bound_report->infeasible_bounds));
    IntervalSolution fallback_solution;
    IntervalSolveReport fallback_report;
    bool raised = false;
    try {
      IASolveOptions opts;
      opts.weights = &weights_v;
      opts.min_n = &hard_min_v;
      // max_n is left unset this time, while the weights and hard minima still hold, so only the
      // pitch caps can be exceeded.
      std::tie(fallback_solution, fallback_report) = _ia_solve_intervals(solve_blocks, targets_v, opts);
    } catch (...) {
      rethrow_interrupt();
      raised = true;
      // A raised solve is reset to a default solution and a report that is not ok, so it takes the
      // same failure branch as a solve that reports infeasible.
      fallback_solution = IntervalSolution();
      fallback_report = IntervalSolveReport();
      fallback_report.ok = false;
    }
    if (!fallback_report.ok) {
      _log("BLOCKS 5.37: topology-exception solve also failed: " +
           (raised ? std::string("None") : ia_residual_text(fallback_report.residual)));
      // The failed result is stored too, since marked_interval_failure hands over whatever
      // solution and solve_report hold.
      solution = std::move(fallback_solution);
      solve_report = std::move(fallback_report);
      return SolveOutcome::BothSolvesFailed;
    }
    solution = fallback_solution;
    solve_report = fallback_report;
    std::vector<PitchCapException> fallback_exceptions;
    for (const auto& [key, count] : solution) {
      const std::int64_t* pc = plan.pitch_caps.find(key);
      // A segment without a cap is compared with its own count and so is not listed. With a cap of
      // 4 and a count of 6 the entry is (key, 6, 4).
      const std::int64_t c = pc ? *pc : count;
      if (count > c) fallback_exceptions.emplace_back(key, count, c);
    }
    std::sort(fallback_exceptions.begin(), fallback_exceptions.end(), pitch_exception_less);
    // The fallback entries are set last and replace a short-segment entry for the same key, so the
    // solved count wins: (key, 1, 1) becomes (key, 3, 1) if the solve gave 3 divisions.
    InsertionMap<SegmentKey, PitchCapException> by_key;
    for (const auto& e : short_exceptions) by_key.set(std::get<0>(e), e);
    for (const auto& e : fallback_exceptions) by_key.set(std::get<0>(e), e);
    std::vector<std::pair<std::string, PitchCapException>> texted;
    for (const auto& [k, e] : by_key) texted.emplace_back(k.text_form(), e);
    // After a fallback the merged list is ordered by the key's text form, unlike the list of short
    // segments alone, which keeps the pitch_exception_less order.
    std::stable_sort(texted.begin(), texted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    plan.pitch_topology_exceptions.clear();
    for (auto& [t, e] : texted) plan.pitch_topology_exceptions.push_back(e);
    plan.pitch_solver_fallback = true;
  }
  if (!plan.pitch_topology_exceptions.empty())
    _log("BLOCKS 5.37 v1.7.108 minimum-length topology exceptions: " + num(plan.pitch_topology_exceptions.size()) +
         " logical edge(s) / unavoidable short segment or exact shared-opposite equation");
  return SolveOutcome::Solved;
}

BlockPlan PlanningRun::marked_interval_failure() {
  // The plan goes back marked, so that the run stops with its interval-failure message.
  plan.interval_solve_failed = true;
  // The solution, the report and finally the plan itself are moved out, so the settings are
  // recorded before the return and the run's members are not to be read after it.
  plan.solution = std::move(solution);
  plan.report = std::move(solve_report);
  record_settings();
  return std::move(plan);
}

// Lists the boundary segments whose solved count exceeds their pitch cap. With a minimum of 5, a
// cap of 3 and a count of 5 the entry is (key, 5, 3). Entries are appended without clearing the
// list, and the solution must still be in the run.
void PlanningRun::record_boundary_accuracy_exceptions() {
  for (const auto& [key, minimum] : plan.boundary_accuracy_minima_v17110) {
    const std::int64_t count = solution_count(solution, key, minimum);
    const std::int64_t* pc = plan.pitch_caps.find(key);
    const std::int64_t c = pc ? *pc : minimum;
    if (count > c) plan.boundary_accuracy_exceptions_v17110.emplace_back(key, count, c);
  }
  std::sort(plan.boundary_accuracy_exceptions_v17110.begin(), plan.boundary_accuracy_exceptions_v17110.end(),
            pitch_exception_less);
  if (!plan.boundary_accuracy_exceptions_v17110.empty()) {
    // Counts segments that have no accuracy minimum of their own yet ended above their cap; the
    // number goes into the log only.
    std::size_t propagated = 0;
    for (const auto& [key, count] : solution) {
      if (plan.boundary_accuracy_minima_v17110.contains(key)) continue;
      const std::int64_t* pc = plan.pitch_caps.find(key);
      if (count > (pc ? *pc : count)) ++propagated;
    }
    _log("BLOCKS 5.39 v1.7.110 boundary-accuracy exceptions accepted: direct=" +
         num(plan.boundary_accuracy_exceptions_v17110.size()) + " / coupledSharedOpposite=" + num(propagated) +
         " / outer chord tolerance remains authoritative / component feedback=OFF");
  }
  plan.directional_prebalance.clear();
  if (min_mesh_pitch_cm > 0.0 && solve_report.ok) _log("BLOCKS 5.37 v1.7.108: minimum-length-priority totals retained");
}

// Numbers the BRep edges from the longest down. Starting from an empty label table, lengths 3, 7,
// 3 give B2, B1, B3, as the stable sort keeps equal lengths in their table order.
void PlanningRun::label_brep_edges() {
  std::vector<std::pair<std::string, double>> by_edge_length;
  for (const auto& [pk, segs] : plan.physical_segments) {
    // An edge with no recorded length counts as 0 and sorts to the end.
    const double* len = physical_lengths.find(pk);
    by_edge_length.emplace_back(pk, len ? *len : 0.0);
  }
  std::stable_sort(by_edge_length.begin(), by_edge_length.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  for (const auto& [pk, len] : by_edge_length) {
    std::string label = "B";
    // The number comes from the table's size, so each label must be stored before the next one is
    // made.
    label += num(static_cast<std::int64_t>(plan.physical_short.size() + 1));
    plan.physical_short.set(pk, label);
    // The label is also stored under a segment key made from the edge key, so look-ups in short_
    // find it as well.
    plan.short_.set(SegmentKey(pk), label);
  }
}

namespace {

// What a BRep edge's segments need on their own: the sums of their edge, surface and density
// counts, and of the largest of the three per segment.
struct EdgeNeeds {
  std::int64_t edge = 0, surface = 0, density = 0, local = 0;
};

EdgeNeeds needs_of(const BlockPlan& plan, const std::vector<SegmentKey>& members) {
  EdgeNeeds n;
  for (const auto& k : members) {
    const SegmentRequirement* r = plan.requirements.find(k);
    const SegmentRequirement req = r ? *r : SegmentRequirement{};
    n.edge += req.edge;
    n.surface += req.surface;
    n.density += req.density;
    // The maximum is taken per segment before summing, so local can exceed all three other sums.
    // Edge, surface and density needs of (4, 1, 1) and (1, 5, 1) give edge 5, surface 6, density 2
    // and local 9.
    n.local += std::max({req.edge, req.surface, req.density});
  }
  return n;
}

// Which need drives a total: "constraint" when the total is above what the segments need alone.
std::string over_cap_reason(std::int64_t total, const EdgeNeeds& n) {
  // For needs of edge 5, surface 6, density 2 and local 9, a total of 10 is a "constraint" while a
  // total of 9 is "surface". Ties go to edge first, then to surface.
  if (total > n.local) return "constraint";
  if (n.edge >= n.surface && n.edge >= n.density) return "edge";
  if (n.surface >= n.density) return "surface";
  return "density";
}

}  // namespace

// Compares each BRep edge's solved total with the cap, a total equal to the cap being allowed. It
// reads the run's solution and so has to come before record_grid_sizes, which moves it away.
void PlanningRun::record_over_cap_edges() {
  for (const auto& [pk, members] : plan.cap_groups) {
    std::int64_t total = 0;
    for (const auto& k : members) total += solution_count(solution, k, 0);
    if (total <= cap) continue;
    const std::string reason = over_cap_reason(total, needs_of(plan, members));
    plan.over_cap.emplace_back(pk, total, cap, reason);
    const std::string* label = plan.physical_short.find(pk);
    _log("BLOCKS 5.25 BRep " + (label ? *label : pk) + ": logicalSegments=" + num(members.size()) +
         " / totalDivisions=" + num(total) + " > cap" + num(cap) + " (" + reason + ")");
  }
}

// Does the same check from the requirements alone, so it needs no solution. The total passed on is
// the local need itself, which means the reason is never "constraint" here.
void PlanningRun::record_required_over_cap_edges() {
  std::vector<std::pair<std::string, EdgeNeeds>> over;
  for (const auto& [pk, members] : plan.cap_groups) {
    const EdgeNeeds needs = needs_of(plan, members);
    if (needs.local > cap) over.emplace_back(pk, needs);
  }
  if (over.empty()) return;
  // Labels are made only once an edge is known to be over the cap, and before the loop below looks
  // them up for its log lines.
  label_brep_edges();
  for (const auto& [pk, needs] : over) {
    const std::string reason = over_cap_reason(needs.local, needs);
    plan.over_cap.emplace_back(pk, needs.local, cap, reason);
    const std::string* label = plan.physical_short.find(pk);
    _log("BLOCKS 5.25 BRep " + (label ? *label : pk) + ": logicalSegments=" + num(plan.cap_groups.at(pk).size()) +
         " / requiredDivisions=" + num(needs.local) + " > cap" + num(cap) + " without a solve (" + reason + ")");
  }
}

// Reads the grid from sides 0 and 1 only, which relies on the solution giving opposite sides equal
// totals. A first side of 3 + 5 divisions and a second of 4 make an 8x4 grid of 32 quads.
void PlanningRun::record_grid_sizes() {
  std::int64_t total_quads = 0;
  for (FaceBlockPlan& fp : plan.face_plans) {
    const std::int64_t gu = solution_side_total(fp.block->sides()[0], solution);
    const std::int64_t gv = solution_side_total(fp.block->sides()[1], solution);
    fp.grid_u = gu;
    fp.grid_v = gv;
    total_quads += gu * gv;
    vlog("BLOCKS 5.25 " + fp.block->key().text_form() + ": grid " + num(gu) + "x" + num(gv) + "=" + num(gu * gv) +
         " quads");
  }
  // Moved only after the loop, which still reads the solution; from here on it and the report
  // belong to the plan.
  plan.solution = std::move(solution);
  plan.report = std::move(solve_report);
  plan.estimated_quads = total_quads;
}

}  // namespace zr_vx_core::planner_steps
