// The steps of one tolerance refinement run.
#include "zr_vx_core/blocks/refinement_run.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <unordered_set>

#include "zr_vantro_engine/py_compat.hpp"
#include "zr_vx_core/blocks/reachability.hpp"
#include "zr_vx_core/blocks/tolerances.hpp"
#include "zr_vx_core/shell/errors.hpp"
#include "zr_vx_core/shell/log.hpp"

namespace zr_vx_core {

namespace {


using zr_vantro_engine::py_bool_str;
using zr_vantro_engine::py_format_g;

constexpr double REFINE_TRIGGER = TOLERANCE_MET_FACTOR;  // a face that misses the tolerance is refined
constexpr double QUIET_FACE_LIMIT = 0.35;   // a face at or below 0.35 x tolerance may be released
constexpr const char* BUDGET_STAGE = "surface tolerance refinement";

std::string g6(double x) { return py_format_g(x, 6); }

// ceil(x) as a count, held within [0, int64 max]; not-a-number gives 0.
std::int64_t ceil_count(double x) {
  // Written as a negated comparison so that not-a-number, which fails every ordering test, is
  // caught here too.
  if (!(x > 0.0)) return 0;
  const double c = std::ceil(x);
  // Must come before the cast: converting a double outside the int64 range is undefined. 9.2e18
  // lies just below 2^63.
  if (c >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(c);
}

// The two dictionaries hold the same keys with the same counts (order does not matter).
bool same_solution(const IntervalSolution& a, const IntervalSolution& b) {
  // With equal sizes and unique keys, looking up one side's keys in the other is enough.
  if (a.size() != b.size()) return false;
  for (const auto& [k, v] : a) {
    const std::int64_t* w = b.find(k);
    if (!w || *w != v) return false;
  }
  return true;
}

// The requirement table handed to the reachability estimate before a stop: the plan's
// uncapped accuracy requirements (its solver requirements when it has none), each segment's
// surface count raised to its refined count.
SegmentMap<SegmentAccuracyRequirement> raised_requirements(const BlockPlan& plan,
                                                           const SegmentMap<std::int64_t>& hard) {
  // The estimate scales surface counts with the tolerance, so putting the refined count there lets
  // its trials start from the refined grid. A segment with edge 4, surface 6, density 2 and a
  // refined count of 12 ends with surface 12 and required 12, while edge and density keep their
  // values.
  SegmentMap<SegmentAccuracyRequirement> out;
  if (!plan.accuracy_requirements.empty()) {
    for (const auto& [k, r] : plan.accuracy_requirements) out.set(k, r);
  } else {
    for (const auto& [k, r] : plan.requirements)
      out.set(k, SegmentAccuracyRequirement{r.edge, r.surface, r.density,
                                            std::max({std::int64_t{1}, r.edge, r.surface, r.density})});
  }
  for (const auto& [k, count] : hard) {
    SegmentAccuracyRequirement* r = out.find(k);
    // A refined segment without a requirement gets a default entry, so that its count still
    // reaches the estimate.
    if (!r) r = &out.set(k, SegmentAccuracyRequirement{});
    r->surface = std::max(r->surface, count);
    r->required = std::max({r->required, r->edge, r->surface, r->density, std::int64_t{1}});
  }
  return out;
}

// Drops the combined `required` value, which the solver's table has no field for.
SegmentMap<SegmentRequirement> as_solver_requirements(const SegmentMap<SegmentAccuracyRequirement>& table) {
  SegmentMap<SegmentRequirement> out;
  for (const auto& [k, r] : table) out.set(k, SegmentRequirement{r.edge, r.surface, r.density});
  return out;
}

struct DirectionSpec {
  const char* letter;
  int side_a;
  int side_b;
};
// U counts run along sides 0 and 2, V counts along sides 1 and 3. The letters are also the second
// half of a DirectionKey and are compared as text in the helpers below, so they have to stay in
// step.
constexpr DirectionSpec DIRECTIONS[2] = {{"U", 0, 2}, {"V", 1, 3}};

// A face without a measurement counts as deviation 0.
double direction_deviation(const FaceGridInfo* info, const std::string& letter) {
  if (!info) return 0.0;
  return letter == "U" ? info->u_surface_deviation : info->v_surface_deviation;
}

// A requested division of 0 or less gives a floor of 1, so a release cannot empty a direction.
std::int64_t density_floor(const FaceBlockPlan& plan, const std::string& letter) {
  const std::int64_t requested = letter == "U" ? plan.requested_u_div : plan.requested_v_div;
  return std::max<std::int64_t>(1, requested == 0 ? 1 : requested);
}

}  // namespace

namespace refinement_steps {

// Holds references into the plan and to the caller's face infos, so both must outlive the run.
// `prior` is a copy on purpose: it stays the baseline for comparisons after the plan receives a
// new solution. The floor on `tol` keeps the later divisions by it away from zero, and
// `cap_groups` is null when the plan has no groups, which switches the cap test to single
// segments.
RefinementRun::RefinementRun(BlockPlan& block_result_in, const std::vector<FaceGridInfo>& face_infos_in,
                             double surface_tol_cm)
    : block_result(block_result_in),
      face_infos(face_infos_in),
      tol(std::max(surface_tol_cm, MIN_TOLERANCE_CM)),
      prior(block_result_in.solution.value_or(IntervalSolution{})),
      pitch_caps(block_result_in.pitch_caps),
      min_pitch(std::max(0.0, block_result_in.min_mesh_pitch)),
      cap(std::max<std::int64_t>(1, block_result_in.cap)),
      plans(block_result_in.face_plans),
      quad_limit(block_result_in.quad_limit),
      cap_groups(block_result_in.cap_groups.empty() ? nullptr : &block_result_in.cap_groups) {
  // Stores pointers into the plan's vector, so face plans must not be added or removed while the
  // run exists.
  for (const FaceBlockPlan& p : plans) plan_by_face[p.face_index] = &p;
  // The stored base is reused because `install` overwrites `hard_min` with the refined counts.
  // Rebuilding the base from those would turn each earlier refinement into a permanent floor.
  if (block_result._uniform_refinement_state_v17105) {
    state = *block_result._uniform_refinement_state_v17105;
  } else {
    SegmentMap<std::int64_t> base = block_result.hard_min;
    for (const auto& [k, count] : prior) {
      const SegmentAccuracyRequirement* acc = block_result.accuracy_requirements.find(k);
      const std::int64_t edge = std::max<std::int64_t>(1, acc ? acc->edge : 1);
      // The edge requirement becomes a floor only as far as the present solution reaches it: with
      // a requirement of 10, a count of 7 gives 7 and a count of 15 gives 10. An existing higher
      // hard minimum wins in the line that stores it.
      const std::int64_t achieved_edge = std::min(std::max<std::int64_t>(1, count), edge);
      const std::int64_t* b = base.find(k);
      base.set(k, std::max(b ? *b : 1, achieved_edge));
    }
    state.base_hard_min = std::move(base);
  }
  base_hard = state.base_hard_min;
  direction_minima = state.direction_minima;
  for (const FaceGridInfo& fi : face_infos) info_by_face[fi.face_index] = &fi;

  for (const FaceGridInfo& fi : face_infos) info_by_face[fi.face_index] = &fi;
}

// Starts each direction from the larger of its present total and the minimum kept from earlier
// runs, so an earlier request is not lost. It has to run before `request_refinements`, which
// raises the totals set here.
void RefinementRun::plan_requested_totals() {
  for (const FaceBlockPlan& plan : plans) {
    const DirectionTotals current_totals = _direction_totals_v17106(plan, &prior);
    auto info_it = info_by_face.find(plan.face_index);
    const FaceGridInfo* info = info_it == info_by_face.end() ? nullptr : info_it->second;
    const double face_deviation = info ? info->max_surface_deviation : 0.0;
    for (const DirectionSpec& d : DIRECTIONS) {
      const DirectionKey dk{plan.face_index, d.letter};
      const std::int64_t current = current_totals.at(dk);
      auto min_it = direction_minima.find(dk);
      const std::int64_t minimum = min_it == direction_minima.end() ? 0 : min_it->second;
      std::int64_t requested = std::max(current, minimum);
      const double deviation = direction_deviation(info, d.letter);
      const std::int64_t floor = density_floor(plan, d.letter);
      // The whole face must be quiet, not just this direction. A nonzero minimum means an earlier
      // run asked for this direction; releasing it would undo that refinement and could make the
      // two alternate.
      const bool quiet = !block_result.side_redistribution_v17107 && minimum == 0 &&
                         face_deviation <= QUIET_FACE_LIMIT * tol && current > floor;
      if (quiet) {
        double quiet_total = static_cast<double>(floor);
        // The negated test sends a not-a-number deviation into the formula, where the check below
        // turns it back into the current total, so nothing is released on a bad measurement.
        if (!(deviation <= NEGLIGIBLE_MAGNITUDE)) {
          // Aims at half the tolerance with 8 percent in reserve. A total of 20 with a deviation
          // of 0.125 x tolerance gives 20 x sqrt(0.25) x 1.08 = 10.8, rounded up to 11.
          quiet_total = std::ceil(static_cast<double>(current) * std::sqrt(deviation / std::max(0.5 * tol, NEGLIGIBLE_MAGNITUDE)) *
                                  1.08);
          if (std::isnan(quiet_total)) quiet_total = static_cast<double>(current);
        }
        // Clamped while still a double, so that the cast below gets a value between the floor and
        // the current total.
        quiet_total = std::max(static_cast<double>(floor), std::min(static_cast<double>(current), quiet_total));
        const std::int64_t released = static_cast<std::int64_t>(quiet_total);
        // Only a real reduction is recorded; the direction is then listed as shrinkable for the
        // re-solve.
        if (released < current) {
          requested = released;
          shrinkable.push_back(dk);
          quiet_releases.push_back({plan.face_index, d.letter, current, released, deviation});
        }
      }
      requested_totals[dk] = requested;
    }
  }
}

// Turns measured deviations into higher totals for the re-solve and logs each request. A measured
// face without a block plan is skipped, as it has no direction to refine.
void RefinementRun::request_refinements() {
  for (const FaceGridInfo& fi : face_infos) {
    const double deviation = fi.max_surface_deviation;
    if (deviation <= REFINE_TRIGGER * tol) continue;
    if (!plan_by_face.count(fi.face_index)) continue;
    const double du = fi.u_surface_deviation, dv = fi.v_surface_deviation;
    std::vector<std::pair<std::string, double>> refine;
    if (du > REFINE_TRIGGER * tol) refine.emplace_back("U", du);
    if (dv > REFINE_TRIGGER * tol) refine.emplace_back("V", dv);
    // The face maximum can miss the tolerance while neither direction does by itself. Both are
    // then refined from that maximum, as the measurement does not tell which one is at fault.
    if (refine.empty()) refine = {{"U", deviation}, {"V", deviation}};
    std::string letters;
    for (const auto& [letter, d] : refine) letters += (letters.empty() ? "" : ",") + letter;
    _log(fmt::format("BLOCKS 5.34 face{} whole-direction refinement request: measured(U/V/max)={}/{}/{}cm / refine={}",
                     fi.face_index, g6(du), g6(dv), g6(deviation), letters));
    for (const auto& [letter, d] : refine) {
      const DirectionKey dk{fi.face_index, letter};
      auto rt = requested_totals.find(dk);
      const std::int64_t before = std::max<std::int64_t>(1, rt == requested_totals.end() ? 1 : rt->second);
      // Deviation falls with the square of the count, so the root gives the growth needed, plus 4
      // percent. The bounds force visible progress and stop one bad measurement from inflating the
      // grid: 2.25 x tolerance gives 1.56, so 10 becomes 16; 9 x tolerance would give 3.12 and is
      // held at 2, so 10 becomes 20.
      const double factor = std::min(2.0, std::max(1.12, 1.04 * std::sqrt(d / tol)));
      const std::int64_t required = std::max(_sat_add(before, 1), ceil_count(static_cast<double>(before) * factor));
      requested_totals[dk] = required;
      auto dm = direction_minima.find(dk);
      // Kept beyond this run by `install`: the next run starts from at least this total and does
      // not treat the direction as quiet.
      direction_minima[dk] = std::max(dm == direction_minima.end() ? 0 : dm->second, required);
      requests.push_back({fi.face_index, letter, before, required, factor, d});
    }
  }
}

// Measures the prior solution for the later comparison, then solves from the base minima rather
// than the plan's refined ones. The last argument is the pass limit, which the text in
// `log_redistribution` repeats as a literal 8; change both together.
void RefinementRun::resolve_directions() {
  before_metrics = _uniform_solution_metrics_v17105(plans, prior, block_result.edge_lengths);
  res = _uniform_directional_solution_v17105(block_result, &requested_totals, &base_hard, &shrinkable, 8);
}

bool RefinementRun::record_rejection() {
  if (!res.report.ok) {
    auto rejection = std::make_shared<RefinementRejection>();
    // The solver report may be absent; the residual and bounds then keep their defaults and only
    // the reason is filled in.
    if (res.report.solve) {
      rejection->residual = res.report.solve->residual;
      rejection->infeasible_bounds = res.report.solve->infeasible_bounds;
    }
    rejection->reason = res.report.reason.value_or("");
    block_result.tolerance_refinement_rejected = rejection;
    _log("BLOCKS 5.34: equal-spacing direction solve is not satisfiable; retaining the prior solution");
    return true;
  }
  return false;
}

bool RefinementRun::solution_unchanged() const {
  return same_solution(res.solution, prior);
}

// Also fills `after_metrics`, which the quad limit test, `install` and the log read, so this step
// cannot be left out even when the sums are known to match.
void RefinementRun::check_opposite_sides() {
  const IntervalSolution& solution = res.solution;
  after_metrics =
      res.diagnostics.metrics ? *res.diagnostics.metrics
                              : _uniform_solution_metrics_v17105(plans, solution, block_result.edge_lengths);
  if (!after_metrics.opposite_sums_match)
    throw std::runtime_error("equal-spacing redistribution broke opposite-side totals");
}

bool RefinementRun::record_new_cap_excess() {
  const IntervalSolution& solution = res.solution;
  if (min_pitch > 0.0) {
    std::vector<CapExcess> excess;
    for (const auto& [k, count] : solution) {
      const std::int64_t* pc = pitch_caps.find(k);
      if (!pc || count <= *pc) continue;
      // Only growth counts as new. With a cap of 10, a segment that was already at 12 may stay at
      // 12, but 13 is an excess, and so is going from 8 to 11.
      if (count > solution_count(prior, k, 0)) excess.emplace_back(k, count, *pc);
    }
    if (!excess.empty()) {
      // Sorted by text so that the record does not depend on the order of the solution's entries.
      std::stable_sort(excess.begin(), excess.end(), [](const CapExcess& a, const CapExcess& b) {
        return std::get<0>(a).text_form() < std::get<0>(b).text_form();
      });
      auto record = std::make_shared<MinimumLengthLimit>();
      record->requested = requests;
      record->cap_excess = excess;
      block_result.minimum_length_limited_refinement_v17108 = record;
      block_result.pitch_floor_reached = true;
      _log(fmt::format("BLOCKS 5.37 v1.7.108 tolerance refinement limited by minimum element length: {} new cap "
                       "excess(es); prior grid kept",
                       excess.size()));
      return true;
    }
  }
  return false;
}

// Meant to follow `record_new_cap_excess`: once that has returned false, a segment found here is
// past its cap without having grown in this run.
void RefinementRun::record_segments_past_caps() {
  const IntervalSolution& solution = res.solution;
  if (min_pitch > 0.0) {
    std::vector<SegmentKey> limited;
    for (const auto& [k, count] : solution) {
      const std::int64_t* pc = pitch_caps.find(k);
      if (pc && count > *pc) limited.push_back(k);
    }
    if (!limited.empty()) {
      block_result.pitch_floor_reached = true;
      // Keyed by text, so the map both removes duplicates and sorts. Entries from earlier runs go
      // in first and are kept, which makes the list accumulate.
      std::map<std::string, SegmentKey> merged;
      for (const SegmentKey& k : block_result.pitch_refinement_limited) merged.emplace(k.text_form(), k);
      for (const SegmentKey& k : limited) merged.emplace(k.text_form(), k);
      std::vector<SegmentKey> sorted;
      for (auto& [text, k] : merged) sorted.push_back(k);
      block_result.pitch_refinement_limited = std::move(sorted);
      _log(fmt::format("BLOCKS 5.34: {} interval(s) exceed the editing-comfort pitch cap; requested surface "
                       "accuracy remains authoritative",
                       limited.size()));
    }
  }
}

// Makes the whole solution both minimum and target, with at least one division per segment. It
// must precede the two stops, which build their requirement table from `hard`; the lower base
// minima live on separately in `base_hard`.
void RefinementRun::take_new_minima() {
  const IntervalSolution& solution = res.solution;
  hard = SegmentMap<std::int64_t>();
  for (const auto& [k, count] : solution) hard.set(k, std::max<std::int64_t>(1, count));
  targets = hard;
}

void RefinementRun::stop_over_cap() {
  const IntervalSolution& solution = res.solution;
  std::vector<OverCapEdge> over_cap;
  if (cap_groups) {
    for (const auto& [group, members] : *cap_groups) {
      // The sum saturates: refined counts can reach the int64 maximum, and a wrapped negative
      // total would slip under the cap.
      std::int64_t total = 0;
      for (const SegmentKey& k : members) total = _sat_add(total, solution_count(solution, k, 0));
      if (total > cap) over_cap.emplace_back(group, total, cap, "surface");
    }
  } else {
    for (const auto& [k, count] : solution)
      if (count > cap) over_cap.emplace_back(k.text_form(), count, cap, "surface");
  }
  if (!over_cap.empty()) {
    const SegmentMap<SegmentAccuracyRequirement> table = raised_requirements(block_result, hard);
    // Written to the plan although the run is about to stop, so the plan shows the requirements
    // behind the estimates.
    block_result.requirements = as_solver_requirements(table);
    // Tries first with the density counts held, since they were asked for separately from the
    // tolerance. Only when no tolerance fits are they scaled down as well.
    std::optional<ReachabilityEstimate> reachable_cap =
        _reachable_tolerance_v1752(block_result.blocks, table, block_result.weights, tol, cap, std::nullopt,
                                   cap_groups, false, &pitch_caps);
    if (!reachable_cap)
      reachable_cap = _reachable_tolerance_v1752(block_result.blocks, table, block_result.weights, tol, cap,
                                                 std::nullopt, cap_groups, true, &pitch_caps);
    block_result.reachable_cap = reachable_cap;
    // Has to satisfy the cap and the quad limit together. Without a limit it is set to empty, so
    // no estimate from an earlier run remains in the plan. Both estimates must be stored before
    // the message is built, because it reads them from the plan.
    block_result.reachable_quads =
        quad_limit > 0 ? _reachable_tolerance_v1752(block_result.blocks, table, block_result.weights, tol, cap,
                                                    quad_limit, cap_groups, true, &pitch_caps)
                       : std::nullopt;
    throw ReachabilityStop(_reachability_stop_message_v1752(block_result, tol, over_cap));
  }
}

// Sets `estimated` even when there is no limit; the runaway guard, `install` and the log use it,
// and before this step it is 0.
void RefinementRun::stop_over_quad_limit() {
  estimated = after_metrics.estimated_quads;
  if (quad_limit > 0 && estimated > quad_limit) {
    const SegmentMap<SegmentAccuracyRequirement> table = raised_requirements(block_result, hard);
    block_result.requirements = as_solver_requirements(table);
    block_result.reachable_quads = _reachable_tolerance_v1752(block_result.blocks, table, block_result.weights, tol,
                                                              cap, quad_limit, cap_groups, true, &pitch_caps);
    // The empty list leaves the per-edge lines and details out of the message, so it speaks of
    // quads only.
    throw ReachabilityStop(_reachability_stop_message_v1752(block_result, tol, {}));
  }
}

void RefinementRun::check_runaway_budget() {
  _check_runaway_quad_budget_v17107(block_result, estimated, BUDGET_STAGE);
}

// The steps that can stop or reject the run come earlier, so a refused refinement leaves the
// plan's solution and stored state as they were.
void RefinementRun::install() {
  const IntervalSolution& solution = res.solution;
  auto stored = std::make_shared<UniformRefinementState>();
  // Stores the base, not the refined `hard`, so that the next run can still lower counts that no
  // request holds up.
  stored->base_hard_min = base_hard;
  stored->direction_minima = direction_minima;
  stored->round = state.round + 1;
  block_result._uniform_refinement_state_v17105 = stored;
  block_result.hard_min = hard;
  block_result.targets = targets;
  block_result.solution = solution;
  block_result.report = res.report.solve;
  block_result.estimated_quads = estimated;
  auto record = std::make_shared<UniformRedistributionRecord>();
  record->requests = requests;
  record->quiet_releases = quiet_releases;
  record->passes = res.diagnostics.passes;
  record->converged = res.diagnostics.converged;
  record->before = before_metrics;
  record->after = after_metrics;
  record->pass_records = res.diagnostics.pass_records;
  block_result.uniform_redistribution_v17105 = record;
  // Updates the plans in place, which keeps the pointers in `plan_by_face` valid. Sides 0 and 1
  // are enough because `check_opposite_sides` has shown that the opposite totals agree.
  for (FaceBlockPlan& plan : block_result.face_plans) {
    const auto& sides = _plan_sides(plan);
    plan.grid_u = solution_side_total(sides[0], solution);
    plan.grid_v = solution_side_total(sides[1], solution);
  }
}

void RefinementRun::log_redistribution() const {
  _log(fmt::format("BLOCKS 5.34 v1.7.105 equal-spacing redistribution: passes={}/8 converged={} / quads {} -> {} / "
                   "minimumLogicalPitch={}cm / maxSidePitchRatio {} -> {}",
                   res.diagnostics.passes, py_bool_str(res.diagnostics.converged), before_metrics.estimated_quads, estimated,
                   g6(after_metrics.minimum_logical_pitch), g6(before_metrics.maximum_side_pitch_ratio),
                   g6(after_metrics.maximum_side_pitch_ratio)));
  for (const RefinementRequest& r : requests)
    _log(fmt::format("BLOCKS 5.34 face{} {} total: {} -> {} (factor={}, deviation={}cm)", r.face_index, r.direction,
                     r.before_total, r.required_total, py_format_g(r.factor, 4), g6(r.deviation)));
  for (const UniformFaceMetrics& f : after_metrics.faces)
    _log(fmt::format("BLOCKS 5.34 face{} redistributed grid={}x{}={} quads / minimumLogicalPitch={}cm / "
                     "maxSidePitchRatio={}",
                     f.face_index, f.grid_u, f.grid_v, f.quads, g6(f.minimum_logical_pitch),
                     g6(f.maximum_side_pitch_ratio)));
  // These are totals asked for, not results: the constraints of neighbouring faces may have kept a
  // direction higher.
  for (const QuietRelease& q : quiet_releases)
    _log(fmt::format("BLOCKS 5.34 face{} {} quiet propagation release: {} -> {} (measured={}cm; completed grid will "
                     "be rechecked)",
                     q.face_index, q.direction, q.before_total, q.requested_total, g6(q.deviation)));
}

}  // namespace refinement_steps

}  // namespace zr_vx_core
