#pragma once
// The working state of one interval solve (interval_solver.cpp): keys, bounds and targets,
// edge classes, constraints and the class values, with the solve's phases in order: set-up
// (interval_solver.cpp), the repair (interval_repair.cpp), the exact phase and the result.
// Internal to the solver.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "zr_vx_core/blocks/interval_solver.hpp"

namespace zr_vx_core::interval_steps {

// A constraint that the class merging left open: (class, coefficient), coefficient != 0.
struct OpenCon {
  std::vector<std::pair<int, std::int64_t>> net;
};

class Solver {
 public:
  // Key order, bounds and targets, constraints and merging, classes in the order of their first
  // member with their bounds and median values, the open constraints.
  Solver(const std::vector<IABlock>& blocks, const IAValueMap& targets, const IASolveOptions& opt);

  // Score of the current values computed from scratch: the integer violation over the open
  // constraints, the cost summed over the keys in key order, BIG * violation + cost.
  double score_from_scratch(double big) const;
  double cost_from_scratch() const;

  // The repair: single-class moves of one count that lower the score, and a sweep when none
  // does, until every open constraint holds, the step budget is spent or the repair stalls.
  // Returns the steps taken.
  std::int64_t repair(std::int64_t max_repair);

  // When the repair ran and left a constraint unmet, and every class's bounds are consistent,
  // the exact phase looks for balanced values; found, they replace the repair's values.
  void balance_exactly(std::int64_t steps);

  std::pair<IntervalSolution, IntervalSolveReport> finish(std::int64_t steps);

 private:
  struct Con {
    std::size_t block = 0;
    int pair = 0;
    std::vector<int> a, b;
  };
  // The repair's running state (interval_repair.cpp).
  struct RepairState;
  struct Trial;
  struct BestTrial;
  struct RoundingBound;
  RepairState start_repair() const;
  RoundingBound rounding_bound(const RepairState& r) const;
  void start_slots(RepairState& r) const;
  void derive_slots(RepairState& r, std::size_t position) const;
  void refresh_slots(RepairState& r, int moved) const;
  void list_trial_moves(RepairState& r) const;
  const Trial* exact_best_trial(RepairState& r) const;
  BestTrial best_trial(RepairState& r, const RoundingBound& bound);
  bool improves(const RepairState& r, const RoundingBound& bound, BestTrial& best);
  double apply(RepairState& r, int c, int d);
  void sweep_move(RepairState& r, std::int64_t step, bool exact);

  const std::vector<IABlock>& blocks_;
  std::vector<IAKey> keys_;
  std::unordered_map<IAKey, int> index_;
  std::vector<std::int64_t> lo_, hi_, req_, tgt_;
  std::vector<double> w_;
  std::vector<Con> cons_;
  std::vector<int> cls_of_, roots_;
  std::vector<std::vector<int>> members_;
  std::vector<std::int64_t> cls_lo_, cls_hi_, val_;
  std::vector<IAInfeasibleBound> infeasible_;
  std::vector<OpenCon> open_;
  std::vector<std::vector<std::pair<int, std::int64_t>>> occ_;
};

}  // namespace zr_vx_core::interval_steps
