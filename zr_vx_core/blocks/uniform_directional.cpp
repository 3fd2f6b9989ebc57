// The uniform directional re-solve: the plan's interval problem with one synthetic total per face
// direction tied to both of its sides, solved in bounded passes until the solution repeats.
#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "zr_vx_core/blocks/uniform_solution.hpp"
#include "zr_vx_core/shell/absorb.hpp"

namespace zr_vx_core {

namespace {

// Passes of the re-solve: the caller's count, 0 or none meaning the most.
constexpr std::int64_t MAX_UNIFORM_PASSES = 8;
// The weight of a direction total, as a multiple of the plan's total weight, and of a no-op key.
constexpr double TOTAL_WEIGHT_FACTOR = 4.0;
constexpr double NOOP_WEIGHT = 0.01;
// The step budget of each pass's solve.
constexpr std::int64_t PASS_MAX_REPAIR = 20000;

// The result is at least 1 whatever the solution holds, so a side's candidate sum is never below
// its number of keys.
std::int64_t count_or_1(const IntervalSolution& s, const SegmentKey& k) {
  return std::max<std::int64_t>(1, solution_count(s, k, 1));
}

// One face direction: its synthetic total key and its two sides.
struct DirectionSpec {
  DirectionKey key;
  IAKey total_key;
  // Borrowed from the face plan or its block, not copied: the plans must outlive this spec and
  // stay unchanged while the passes run.
  const std::vector<std::vector<SegmentKey>>* sides;
  int a, b;
};

// The best pass so far: the lowest (largest side pitch ratio, estimated quads).
struct BestPass {
  // Pairs compare by their first member, so the quad estimate decides only between equal ratios:
  // (1.5, 900) beats (1.6, 400).
  std::pair<double, std::int64_t> score;
  IntervalSolution solution;
  IntervalSolveReport report;
  UniformSolutionMetrics metrics;
  // Kept with the pass that used them, because the totals of a later pass may be larger than those
  // behind the returned solution.
  DirectionTotals direction_targets;
};

// The solver's inputs of one pass.
struct PassInputs {
  // The plan's own segment keys share these maps with the synthetic totals and no-op keys;
  // run_passes drops the synthetic ones again after each solve.
  IAValueMap targets, hard, weights;
  DirectionTotals direction_targets;
};

// Works on a plan it does not change. The calls build on each other: collect_actual_keys, then
// raise_base_minima, which gives each collected key a minimum, then add_direction_total_blocks,
// then run_passes.
class DirectionalResolve {
 public:
  DirectionalResolve(const BlockPlan& block_result, const DirectionTotals* requested_totals,
                     const SegmentMap<std::int64_t>* base_hard_min,
                     const std::vector<DirectionKey>* shrinkable_directions, std::optional<std::int64_t> max_passes)
      : block_result_(block_result),
        plans_(block_result.face_plans),
        prior_solution_(block_result.solution.value_or(IntervalSolution{})),
        edge_lengths_(block_result.edge_lengths),
        original_weights_(block_result.weights),
        requested_totals_(requested_totals),
        base_hard_min_(base_hard_min) {
    // A null list means that no direction may fall below its prior total in the first pass.
    if (shrinkable_directions) shrinkable_.insert(shrinkable_directions->begin(), shrinkable_directions->end());
    std::int64_t mp = max_passes.value_or(MAX_UNIFORM_PASSES);
    if (mp == 0) mp = MAX_UNIFORM_PASSES;
    // The limit ends up between 1 and 8: none, 0 and 20 all give 8, 3 gives 3, and a negative
    // count gives 1. run_passes relies on at least one pass being made.
    pass_limit_ = std::max<std::int64_t>(1, std::min<std::int64_t>(MAX_UNIFORM_PASSES, mp));
    double weight_total = 0.0;
    for (const auto& [k, w] : original_weights_) weight_total += w;
    // Raised to 1 so that the direction totals still weigh at least 4 when the plan has no weights
    // or very small ones.
    total_weight_ = std::max(1.0, weight_total);
  }

  // The distinct keys of the plan's blocks, in block order.
  void collect_actual_keys() {
    // A segment shared by neighbouring blocks turns up on a side of each; the set keeps its first
    // occurrence only, so it is solved, targeted and reported once.
    std::unordered_set<SegmentKey> seen;
    for (const auto& b : block_result_.blocks) {
      if (!b) continue;
      for (const auto& side : b->sides())
        for (const SegmentKey& k : side)
          if (seen.insert(k).second) actual_keys_.push_back(k);
    }
  }
  bool has_work() const { return !plans_.empty() && !actual_keys_.empty(); }
  // The prior solution is handed back with a report that is not ok, so a caller must test the
  // report and not whether a solution is present.
  UniformSolveResult nothing_to_solve() const {
    UniformSolveResult out;
    out.solution = prior_solution_;
    out.report.ok = false;
    out.report.reason = "no face plans or logical edges";
    return out;
  }

  // Every key's minimum: the caller's, raised to 1.
  void raise_base_minima() {
    if (base_hard_min_)
      for (const auto& [k, v] : *base_hard_min_) base_hard_.set(k, std::max<std::int64_t>(1, v));
    // Afterwards each actual key has an entry, which pass_inputs relies on when it dereferences
    // the lookup without a test. Minima the caller gave for other keys stay in the map too.
    for (const SegmentKey& k : actual_keys_) {
      const std::int64_t* v = base_hard_.find(k);
      base_hard_.set(k, std::max<std::int64_t>(1, v ? *v : 1));
    }
  }

  // Per face direction, a synthetic total and one block per side tying the side to it.
  void add_direction_total_blocks() {
    std::vector<IABlock> total_blocks;
    for (const FaceBlockPlan& plan : plans_) {
      const std::int64_t face = plan.face_index;
      const auto& sides = _plan_sides(plan);
      // Sides 0 and 2 face each other and carry U, sides 1 and 3 carry V.
      for (const auto& [letter, a, b] : {std::tuple<const char*, int, int>{"U", 0, 2}, {"V", 1, 3}}) {
        // The key holds the face and the letter, so both sides of a direction meet in one total
        // while the directions of other faces keep their own.
        const IAKey total_key = IAKey::tuple({std::string("__zrvx_uniform_total_v17105__"), face, std::string(letter)});
        specs_.push_back({DirectionKey{face, letter}, total_key, &sides, a, b});
        for (int s : {a, b}) {
          // The side number makes the no-op key unique to its block, so the filler sides do not
          // couple one tie block to another.
          const IAKey noop = IAKey::tuple(
              {std::string("__zrvx_uniform_noop_v17105__"), face, std::string(letter), static_cast<std::int64_t>(s)});
          noops_.push_back(noop);
          // The block's four sides are the real side, the no-op, the total and the no-op again.
          // The real side thus lies opposite the total, and matching opposite sums makes its
          // counts add up to it. Both blocks of a direction use the same total, so the face's two
          // opposite sides get equal sums.
          total_blocks.emplace_back(IAKey(fmt::format("uniform:{}:{}:{}", face, letter, s)),
                                    std::vector<std::vector<IAKey>>{sides[static_cast<std::size_t>(s)], {noop}, {total_key}, {noop}});
        }
      }
    }
    // Null blocks are passed over here as in collect_actual_keys, so both see the same set of
    // blocks.
    for (const auto& b : block_result_.blocks)
      if (b) all_blocks_.push_back(*b);
    for (const auto& b : total_blocks) all_blocks_.push_back(b);
  }

  // The passes; the result of the best one, or the failure of the first pass that fails.
  UniformSolveResult run_passes() {
    IntervalSolution candidate = prior_solution_;
    std::optional<SolutionSignature> previous_signature;
    bool converged = false;
    std::optional<BestPass> best;
    std::vector<UniformPassRecord> pass_records;
    for (std::int64_t pass_index = 0; pass_index < pass_limit_; ++pass_index) {
      const PassInputs in = pass_inputs(pass_index, candidate);
      std::pair<IntervalSolution, IntervalSolveReport> solved;
      try {
        IASolveOptions opts;
        // The options hold pointers into this pass's inputs, which therefore have to live until
        // the solve returns.
        opts.weights = &in.weights;
        opts.min_n = &in.hard;
        opts.max_repair = PASS_MAX_REPAIR;
        solved = _ia_solve_intervals(all_blocks_, in.targets, opts);
      } catch (const std::exception& e) {
        rethrow_interrupt();
        UniformSolveResult out;
        out.solution = prior_solution_;
        out.report.ok = false;
        out.report.reason = fmt::format("uniform total solve raised: {}", e.what());
        return out;
      }
      // A failure in a later pass also ends the run with the prior solution, and a best pass found
      // before it is not used. The solver's report goes along in the solve field, while the reason
      // text is set only for an exception or for having no work.
      if (!solved.second.ok) {
        UniformSolveResult out;
        out.solution = prior_solution_;
        out.report.ok = false;
        out.report.solve = solved.second;
        out.diagnostics.empty = false;
        out.diagnostics.passes = pass_index + 1;
        out.diagnostics.converged = false;
        out.diagnostics.direction_targets = in.direction_targets;
        return out;
      }
      // Only the plan's own keys are copied out, so that the metrics, the signature and the next
      // candidate do not see the totals and no-ops.
      IntervalSolution actual_solution;
      for (const SegmentKey& k : actual_keys_) {
        const std::int64_t* c = solved.first.find(k);
        actual_solution.set(k, std::max<std::int64_t>(1, c ? *c : 1));
      }
      UniformSolutionMetrics metrics = _uniform_solution_metrics_v17105(plans_, actual_solution, edge_lengths_);
      const std::pair<double, std::int64_t> score{metrics.maximum_side_pitch_ratio, metrics.estimated_quads};
      // The comparison is strict: of two passes with equal scores the earlier one stays.
      if (!best || score < best->score)
        best = BestPass{score, actual_solution, solved.second, metrics, in.direction_targets};
      const SolutionSignature signature = _solution_signature(actual_solution);
      pass_records.push_back({pass_index + 1, metrics.estimated_quads, metrics.minimum_logical_pitch,
                              metrics.maximum_side_pitch_ratio});
      candidate = actual_solution;
      // Only the pass just before is compared, so convergence takes at least two passes, and a
      // solution that alternates between two states runs to the limit and is reported as not
      // converged.
      if (previous_signature && signature == *previous_signature) {
        converged = true;
        break;
      }
      previous_signature = signature;
    }
    UniformSolveResult out;
    // The best pass is set by now, since at least one pass ran and each pass that did not return
    // was scored. It need not be the last one, so the converged flag describes the run and not the
    // returned solution.
    out.solution = best->solution;
    out.report.ok = best->report.ok;
    out.report.solve = best->report;
    out.report.uniform_passes = static_cast<std::int64_t>(pass_records.size());
    out.report.uniform_converged = converged;
    out.diagnostics.empty = false;
    out.diagnostics.passes = static_cast<std::int64_t>(pass_records.size());
    out.diagnostics.converged = converged;
    out.diagnostics.pass_records = pass_records;
    out.diagnostics.direction_targets = best->direction_targets;
    out.diagnostics.metrics = best->metrics;
    return out;
  }

 private:
  // Each direction's total: the largest of its request, its sides' minima and (but in the
  // first pass for a shrinkable direction) its sides' counts in the last candidate; each side
  // apportioned to it; the totals and the no-op keys as extra keys of the solve.
  PassInputs pass_inputs(std::int64_t pass_index, const IntervalSolution& candidate) const {
    PassInputs in;
    std::unordered_map<SegmentKey, std::vector<std::int64_t>> proposals;
    // The minima are the same in each pass; only the totals and targets derived from the candidate
    // move.
    for (const auto& [k, v] : base_hard_) in.hard[k] = static_cast<double>(v);
    for (const auto& [k, w] : original_weights_) in.weights[k] = w;
    const auto hard_of = [&](const SegmentKey& k) {
      const std::int64_t* h = base_hard_.find(k);
      return h ? *h : std::int64_t{1};
    };
    for (const DirectionSpec& dir_spec : specs_) {
      std::int64_t requested = 1;
      if (requested_totals_) {
        auto it = requested_totals_->find(dir_spec.key);
        if (it != requested_totals_->end()) requested = std::max<std::int64_t>(1, it->second);
      }
      const auto& side_a = (*dir_spec.sides)[static_cast<std::size_t>(dir_spec.a)];
      const auto& side_b = (*dir_spec.sides)[static_cast<std::size_t>(dir_spec.b)];
      std::int64_t cand_a = 0, cand_b = 0;
      // For a shrinkable direction the first pass leaves the candidate sums at 0, so its total may
      // drop below the prior one. With a prior total of 12, a request of 8 and minima adding up to
      // 5, the total becomes 8; for another direction it stays 12. Later passes count the
      // candidate again, so the total does not fall from pass to pass.
      if (!(pass_index == 0 && shrinkable_.count(dir_spec.key))) {
        for (const SegmentKey& k : side_a) cand_a = _sat_add(cand_a, count_or_1(candidate, k));
        for (const SegmentKey& k : side_b) cand_b = _sat_add(cand_b, count_or_1(candidate, k));
      }
      std::int64_t hard_a = 0, hard_b = 0;
      for (const SegmentKey& k : side_a) hard_a = _sat_add(hard_a, hard_of(k));
      for (const SegmentKey& k : side_b) hard_b = _sat_add(hard_b, hard_of(k));
      const std::int64_t pair_total = std::max({requested, hard_a, hard_b, cand_a, cand_b});
      in.direction_targets[dir_spec.key] = pair_total;
      for (const auto* side : {&side_a, &side_b}) {
        const SegmentMap<std::int64_t> alloc = _uniform_side_counts_v17105(*side, pair_total, &edge_lengths_, &base_hard_);
        // A segment that lies on sides of two faces collects one proposal from each of them; the
        // largest is chosen below.
        for (const auto& [k, c] : alloc) proposals[k].push_back(c);
      }
      in.targets[dir_spec.total_key] = static_cast<double>(pair_total);
      // The total is its own minimum as well as its target, so the solve may exceed it to
      // reconcile neighbouring faces but is not meant to go under it.
      in.hard[dir_spec.total_key] = static_cast<double>(pair_total);
      in.weights[dir_spec.total_key] = total_weight_ * TOTAL_WEIGHT_FACTOR;
    }
    for (const IAKey& k : noops_) {
      in.targets[k] = 1.0;
      in.hard[k] = 1.0;
      in.weights[k] = NOOP_WEIGHT;
    }
    for (const SegmentKey& k : actual_keys_) {
      std::vector<std::int64_t> values;
      auto it = proposals.find(k);
      // A key on no side of a face plan has no proposals and aims at its count in the candidate,
      // or at 1 if it has none.
      if (it != proposals.end() && !it->second.empty()) values = it->second;
      else values = {candidate.find(k) ? *candidate.find(k) : 1};
      const std::int64_t hard = *base_hard_.find(k);
      // The largest proposal wins, so neither face gets fewer divisions than it asked for:
      // proposals of 4 and 6 with a minimum of 3 give a target of 6.
      in.targets[k] = static_cast<double>(std::max(hard, *std::max_element(values.begin(), values.end())));
      auto wi = in.weights.find(k);
      // Weights below 1 are raised to 1, which keeps each real segment well above the weight of a
      // no-op key.
      in.weights[k] = std::max(1.0, wi != in.weights.end() ? wi->second : 1.0);
    }
    return in;
  }

  // Held by reference, as are the plans, lengths and weights taken from it; the resolve must not
  // outlive the block plan.
  const BlockPlan& block_result_;
  const std::vector<FaceBlockPlan>& plans_;
  const IntervalSolution prior_solution_;
  const SegmentMap<double>& edge_lengths_;
  const SegmentMap<double>& original_weights_;
  const DirectionTotals* requested_totals_;
  const SegmentMap<std::int64_t>* base_hard_min_;
  std::set<DirectionKey> shrinkable_;
  std::int64_t pass_limit_ = 1;
  double total_weight_ = 1.0;

  std::vector<SegmentKey> actual_keys_;
  SegmentMap<std::int64_t> base_hard_;
  std::vector<DirectionSpec> specs_;
  std::vector<IAKey> noops_;
  std::vector<IABlock> all_blocks_;
};

}  // namespace

UniformSolveResult _uniform_directional_solution_v17105(const BlockPlan& block_result,
                                                        const DirectionTotals* requested_totals,
                                                        const SegmentMap<std::int64_t>* base_hard_min,
                                                        const std::vector<DirectionKey>* shrinkable_directions,
                                                        std::optional<std::int64_t> max_passes) {
  DirectionalResolve resolve(block_result, requested_totals, base_hard_min, shrinkable_directions, max_passes);
  resolve.collect_actual_keys();
  // Leaves before any synthetic block is built.
  if (!resolve.has_work()) return resolve.nothing_to_solve();
  resolve.raise_base_minima();
  resolve.add_direction_total_blocks();
  return resolve.run_passes();
}

}  // namespace zr_vx_core
