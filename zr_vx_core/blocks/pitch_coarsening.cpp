/*
 * Lowers division counts where a finished grid's cells are narrower than a requested pitch, then
 * solves the block intervals again. Too-fine directions are turned into per-key upper caps, while
 * keys tied to boundary accuracy, and all keys linked to them through opposite sides, are held at
 * no less than their current counts. Caps and minima go to the interval solver, and only a fully
 * balanced answer is written back to the block plan. Caps from earlier calls are the starting
 * point, so repeated calls build on one another.
 */
#include "zr_vx_core/blocks/pitch_coarsening.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <stdexcept>
#include <string>

#include "zr_vantro_engine/errors.hpp"
#include "zr_vantro_engine/py_compat.hpp"
#include "zr_vx_core/blocks/interval_inputs.hpp"
#include "zr_vx_core/shell/log.hpp"

namespace zr_vx_core {

namespace {

// Returns a reference into the plan, preferring its own sides to those of its block, so the plan
// must outlive the use.
const std::vector<std::vector<SegmentKey>>& plan_sides(const FaceBlockPlan& plan) {
  if (!plan.sides.empty()) return plan.sides;
  if (!plan.block) throw std::out_of_range("face plan has neither sides nor a block");
  return plan.block->sides();
}

}  // namespace

// Shares a smaller side total among its keys by largest remainder, each keeping at least 1 and
// none exceeding its current count. Counts 6, 3, 1 with a desired total of 6 leave 3 to share over
// capacities 5, 2, 0: exact shares 2.14, 0.86, 0 give 3, 1, 1, and the one left over goes to the
// second key, ending at 3, 2, 1.
SegmentMap<std::int64_t> _pitch_side_caps_v1768(const std::vector<SegmentKey>& keys, const IntervalSolution& solution,
                                                std::int64_t desired_total) {
  SegmentMap<std::int64_t> out;
  if (keys.empty()) return out;
  const auto n = static_cast<std::int64_t>(keys.size());
  desired_total = std::max(n, desired_total);
  std::vector<std::int64_t> current(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) current[i] = std::max<std::int64_t>(1, solution_count(solution, keys[i], 1));
  const std::int64_t current_total = std::accumulate(current.begin(), current.end(), std::int64_t{0});
  // Nothing to reduce: the caps equal the current counts, so this function never proposes growth.
  if (desired_total >= current_total) {
    for (std::size_t i = 0; i < keys.size(); ++i) out.set(keys[i], current[i]);
    return out;
  }
  // What is left once each key has its guaranteed 1.
  const std::int64_t remaining = desired_total - n;
  std::vector<std::int64_t> capacities(keys.size()), result(keys.size(), 1);
  std::int64_t capacity_total = 0;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    capacities[i] = std::max<std::int64_t>(0, current[i] - 1);
    capacity_total += capacities[i];
  }
  if (remaining > 0 && capacity_total > 0) {
    std::vector<double> exact(keys.size());
    std::vector<std::int64_t> whole(keys.size());
    std::int64_t whole_sum = 0;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      exact[i] = static_cast<double>(remaining * capacities[i]) / static_cast<double>(capacity_total);
      whole[i] = std::min(capacities[i], static_cast<std::int64_t>(std::floor(exact[i])));
      result[i] = 1 + whole[i];
      whole_sum += whole[i];
    }
    // Equals the sum of the dropped fractions, which is less than the number of keys that have
    // one, so a single pass with one extra each uses it up.
    std::int64_t left = remaining - whole_sum;
    std::vector<std::size_t> order(keys.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::vector<std::string> text(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) text[i] = keys[i].text_form();
    // Largest fraction first, then text form, then the original position through the stable sort,
    // which makes the split repeatable.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      const double ra = -(exact[a] - static_cast<double>(whole[a]));
      const double rb = -(exact[b] - static_cast<double>(whole[b]));
      if (ra != rb) return ra < rb;
      return text[a] < text[b];
    });
    for (std::size_t i : order) {
      if (left <= 0) break;
      if (result[i] < current[i]) {
        ++result[i];
        --left;
      }
    }
  }
  for (std::size_t i = 0; i < keys.size(); ++i) out.set(keys[i], result[i]);
  return out;
}

// Spreads protection from the keys with accuracy minima. If one key of a direction is protected,
// all keys on both opposite sides become so, since their totals must match and lowering one side
// would force the other. Those keys may lie on neighbouring faces, hence the repeated passes.
AccuracyProtection _boundary_accuracy_protection_v17110(const BlockPlan& block_result) {
  AccuracyProtection pr;
  for (const auto& [k, v] : block_result.boundary_accuracy_minima_v17110) pr.minima.set(k, std::max<std::int64_t>(1, v));
  for (const auto& [k, v] : pr.minima) pr.keys.insert(k);
  const auto& plans = block_result.face_plans;
  // A direction adds all its keys when first touched, so it can cause a change only once. With two
  // directions per face, three faces need at most 6 changing passes and one quiet pass to confirm,
  // which makes 7.
  const std::int64_t limit = std::max<std::int64_t>(1, 2 * static_cast<std::int64_t>(plans.size()) + 1);
  pr.bounded = false;
  for (std::int64_t pass = 1; pass <= limit; ++pass) {
    pr.passes = pass;
    bool changed = false;
    for (const FaceBlockPlan& plan : plans) {
      const auto& sides = plan_sides(plan);
      for (const auto& [name, a, b] : {std::tuple<const char*, int, int>{"U", 0, 2}, {"V", 1, 3}}) {
        std::vector<SegmentKey> keys = sides.at(static_cast<std::size_t>(a));
        const auto& other = sides.at(static_cast<std::size_t>(b));
        keys.insert(keys.end(), other.begin(), other.end());
        const bool touched = std::any_of(keys.begin(), keys.end(), [&](const SegmentKey& k) { return pr.keys.count(k) != 0; });
        if (!touched) continue;
        if (pr.directions.insert(DirectionKey{plan.face_index, name}).second) changed = true;
        const std::size_t before = pr.keys.size();
        pr.keys.insert(keys.begin(), keys.end());
        if (pr.keys.size() > before) changed = true;
      }
    }
    if (!changed) {
      // Set only by a pass that added nothing, meaning the protected set is closed.
      pr.bounded = true;
      break;
    }
  }
  return pr;
}

// Returns true only when new counts were written. On false the counts, caps and report are as
// before, though skipped directions may already have been recorded.
bool _coarsen_block_solution_for_pitch_v1768(BlockPlan& block_result, const std::vector<FaceGridInfo>& face_infos,
                                             double requested_pitch_cm) {
  // NaN and negative pitches become 0, which turns the coarsening off.
  const double requested = std::max(0.0, std::isnan(requested_pitch_cm) ? 0.0 : requested_pitch_cm);
  if (requested <= 0.0) return false;
  const IntervalSolution solution = block_result.solution.value_or(IntervalSolution{});
  if (solution.empty()) return false;

  std::map<std::int64_t, const FaceBlockPlan*> by_index;
  for (const FaceBlockPlan& plan : block_result.face_plans) by_index[plan.face_index] = &plan;
  SegmentMap<std::int64_t> proposed = block_result.pitch_caps;

  const AccuracyProtection protection = _boundary_accuracy_protection_v17110(block_result);
  // Lifts an earlier cap that lies below the present count: cap 3 with count 5 becomes 5. A key
  // without a cap is capped at its count.
  for (const SegmentKey& k : protection.keys) {
    const std::int64_t* cap = proposed.find(k);
    proposed.set(k, std::max(cap ? *cap : 1, solution_count(solution, k, 1)));
  }

  bool changed = false;
  std::vector<std::tuple<DirectionKey, double, double>> skipped;
  const double safety = 0.985;
  for (const FaceGridInfo& info : face_infos) {
    auto found = by_index.find(info.face_index);
    if (found == by_index.end()) continue;
    const FaceBlockPlan& plan = *found->second;
    for (const auto& [name, a, b] : {std::tuple<const char*, int, int>{"U", 0, 2}, {"V", 1, 3}}) {
      const bool is_u = std::string(name) == "U";
      const double actual = is_u ? info.minimum_u_pitch : info.minimum_v_pitch;
      // Skips directions with no positive measured pitch, NaN included, and those that meet the
      // request up to a tiny relative margin.
      if (!(actual > 0.0) || actual >= requested * 0.9999999) continue;
      const DirectionKey dir{plan.face_index, name};
      if (protection.directions.count(dir)) {
        skipped.emplace_back(dir, actual, requested);
        continue;
      }
      const std::int64_t current_total = is_u ? info.grid_u : info.grid_v;
      // Fewer cells widen the pitch in proportion, with a small reserve. With 40 cells, an actual
      // pitch of 0.05 and 0.1 requested, 40 * 0.5 * 0.985 = 19.7 gives 19.
      std::int64_t desired = std::max<std::int64_t>(
          1, static_cast<std::int64_t>(std::floor(static_cast<double>(current_total) * actual / requested * safety)));
      for (int side_index : {a, b}) {
        const std::vector<SegmentKey>& side = plan.sides.at(static_cast<std::size_t>(side_index));
        // A side cannot have fewer cells than keys, because each key needs at least one.
        desired = std::max(static_cast<std::int64_t>(side.size()), desired);
        const SegmentMap<std::int64_t> caps = _pitch_side_caps_v1768(side, solution, desired);
        for (const auto& [key, cap] : caps) {
          const std::int64_t* pc = proposed.find(key);
          const std::int64_t* cur = solution.find(key);
          // Compares with the cap so far, else the current count. A key shared by two faces that
          // ask for 6 and 4 therefore ends at 4, whichever face comes first.
          const std::int64_t old = pc ? *pc : cur ? *cur : cap;
          const std::int64_t nv = std::min(old, cap);
          if (nv < old) {
            proposed.set(key, std::max<std::int64_t>(1, nv));
            changed = true;
          }
        }
      }
    }
  }

  // Recorded before the check for changes, so the exceptions are kept even if no retry follows.
  if (!skipped.empty()) {
    PitchCoarseningExceptions ex;
    ex.directions = skipped;
    ex.protected_keys.assign(protection.keys.begin(), protection.keys.end());
    std::sort(ex.protected_keys.begin(), ex.protected_keys.end(),
              [](const SegmentKey& x, const SegmentKey& y) { return x.text_form() < y.text_form(); });
    ex.closure_passes = protection.passes;
    ex.closure_bounded = protection.bounded;
    ex.component_feedback = false;
    block_result.boundary_accuracy_pitch_exceptions_v17110 = std::move(ex);
    _log("BLOCKS 5.39 v1.7.110 completed-grid pitch coarsening skipped for " + std::to_string(skipped.size()) +
         " outer-accuracy direction(s); local below-1mm cells retained / perpendicular and component feedback=OFF"
         " / closurePasses=" +
         std::to_string(protection.passes) + " / closureBounded=" + zr_vantro_engine::py_bool_str(protection.bounded));
  }
  if (!changed) {
    if (!skipped.empty())
      _log("BLOCKS 5.39 v1.7.110 no unprotected pitch direction requires a retry; current conformal counts retained");
    return false;
  }

  // Minima come from the density requirement, not the current counts; otherwise the solver would
  // have no room to go down.
  SegmentMap<std::int64_t> soft;
  for (const auto& [k, v] : solution) {
    const SegmentRequirement* req = block_result.requirements.find(k);
    soft.set(k, std::max<std::int64_t>(1, req ? req->density : 1));
  }
  // Protected keys are the exception: their minimum is at least the current count, which the
  // raised caps above still allow.
  for (const SegmentKey& k : protection.keys) {
    const std::int64_t* s = soft.find(k);
    soft.set(k, std::max(s ? *s : 1, solution_count(solution, k, 1)));
  }

  const std::vector<IABlock> blocks = ia_blocks(block_result.blocks);
  const IAValueMap targets = block_result.targets.empty() ? ia_values(solution) : ia_values(block_result.targets);
  IAValueMap weights;
  for (const auto& [k, v] : block_result.weights) weights[k] = v;
  const IAValueMap min_n = ia_values(soft), max_n = ia_values(proposed);
  std::pair<IntervalSolution, IntervalSolveReport> solved;
  // An interrupt must reach the caller, whereas other standard exceptions, such as a missing
  // target, only cancel the retry.
  try {
    solved = _ia_solve_intervals(blocks, targets, IASolveOptions{&weights, &min_n, &max_n});
  } catch (const zr_vantro_engine::EngineInterrupt&) {
    throw;
  } catch (const std::exception&) {
    return false;
  }
  // Also catches caps that contradict minima: a density of 6 under a cap of 4 gives an infeasible
  // class, `ok` is false and the old solution stays.
  if (!solved.second.ok) {
    _log("BLOCKS 5.25 projected-pitch coarsening rejected: " + ia_residual_text(solved.second.residual));
    return false;
  }

  // First write to counts and bounds; everything that can reject the retry lies above.
  block_result.pitch_caps = std::move(proposed);
  block_result.hard_min = std::move(soft);
  block_result.solution = solved.first;
  // Read before the report is moved away on the next line.
  const std::size_t moved = solved.second.moved.size();
  block_result.report = std::move(solved.second);
  block_result._uniform_refinement_state_v17105.reset();
  block_result.pitch_geometry_coarsened = true;
  std::int64_t estimated = 0;
  for (FaceBlockPlan& plan : block_result.face_plans) {
    const auto& sides = plan.block ? plan.block->sides() : plan.sides;
    // One side per direction is enough, because an accepted solution has equal totals on opposite
    // sides. Totals of 12 and 8 make 96 quads for the face.
    const std::int64_t gu = solution_side_total(sides.at(0), *block_result.solution);
    const std::int64_t gv = solution_side_total(sides.at(1), *block_result.solution);
    plan.grid_u = gu;
    plan.grid_v = gv;
    estimated += gu * gv;
  }
  block_result.estimated_quads = estimated;
  _log("BLOCKS 5.25 projected-pitch retry: requested=" + zr_vantro_engine::py_format_g(requested, 6) +
       "cm / estimatedQuads=" + std::to_string(estimated) + " / moved=" + std::to_string(moved));
  return true;
}

}  // namespace zr_vx_core
