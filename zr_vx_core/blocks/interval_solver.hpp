// The interval problem of the block strategy: every face is a four-sided block whose sides
// are lists of segment keys; one integer division count is chosen per key so that the two
// opposite sides of every block have equal totals, every count stays within its key's
// bounds, and the counts stay close (by weight) to their targets.
//
// Keys that must be equal (single-key opposite sides) are merged into classes by union-find,
// each class starts at the weighted lower median of its members' targets, and a greedy
// repair moves one class by +-1 at a time. What stays unmet is reported, never raised.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "zr_vx_core/blocks/ia_key.hpp"
#include "zr_vx_core/blocks/insertion_map.hpp"

namespace zr_vx_core {

// One four-sided block. Throws std::invalid_argument "block %r needs 4 sides" or
// "block %r has an empty side" (with the key's literal form).
class IABlock {
 public:
  IABlock(IAKey key, const std::vector<std::vector<IAKey>>& sides);

  const IAKey& key() const { return key_; }
  const std::vector<std::vector<IAKey>>& sides() const { return sides_; }
  // ((sides[0], sides[2]), (sides[1], sides[3])): the two opposite pairs, pair 0 first.
  std::pair<std::pair<const std::vector<IAKey>*, const std::vector<IAKey>*>,
            std::pair<const std::vector<IAKey>*, const std::vector<IAKey>*>>
  pairs() const {
    return {{&sides_[0], &sides_[2]}, {&sides_[1], &sides_[3]}};
  }

 private:
  IAKey key_;
  std::vector<std::vector<IAKey>> sides_;
};

// Per-key numbers given to the solver (targets, weights, bounds).
using IAValueMap = std::unordered_map<IAKey, double>;

// One division count per distinct key of the blocks, in key order.
using IntervalSolution = InsertionMap<IAKey, std::int64_t>;

// The no-cap value: the upper bound of a key without one.
inline constexpr std::int64_t IA_NO_CAP = 1000000000;

struct IAResidual {
  IAKey block_key;
  int pair_index = 0;
  std::int64_t difference = 0;  // total of the first side - total of the second side
  bool operator==(const IAResidual&) const = default;
};

struct IAInfeasibleBound {
  IAKey class_key;
  std::int64_t lower = 0;
  std::int64_t upper = 0;
  std::vector<IAKey> members;
  bool operator==(const IAInfeasibleBound&) const = default;
};

struct IAUpperViolation {
  IAKey key;
  std::int64_t count = 0;
  std::int64_t upper = 0;
  bool operator==(const IAUpperViolation&) const = default;
};

// The solver's report; members in the documented order.
struct IntervalSolveReport {
  bool ok = true;
  std::int64_t classes = 0;
  double cost = 0.0;
  InsertionMap<IAKey, std::pair<std::int64_t, std::int64_t>> moved;  // (clamped target, count)
  std::vector<IAResidual> residual;
  std::int64_t steps = 0;
  InsertionMap<IAKey, std::pair<std::int64_t, std::int64_t>> clamped_max;  // (requested, clamped)
  std::vector<IAInfeasibleBound> infeasible_bounds;
  std::vector<IAUpperViolation> upper_violations;
};

// Optional inputs; an absent map is empty. A key missing from `weights` weighs 1.0, from
// `min_n` has the lower bound 1, from `max_n` the upper bound IA_NO_CAP.
struct IASolveOptions {
  const IAValueMap* weights = nullptr;
  const IAValueMap* min_n = nullptr;
  const IAValueMap* max_n = nullptr;
  std::int64_t max_repair = 20000;
  // When the repair ends unbalanced, an exact phase looks for balanced counts (see
  // interval_exact.hpp); off, the repair's result is returned as it is.
  bool exact_phase = true;
};

// Weighted lower median of (value, weight) pairs, rounded half to even and raised to `lo`;
// `lo` unchanged when `items` is empty.
std::int64_t _ia_weighted_median(std::vector<std::pair<double, double>> items, std::int64_t lo);

// Solves the blocks. Throws std::invalid_argument "target missing for edge %r" when a key of
// the blocks has no target. The repair updates its violation count and cost incrementally but
// takes exactly the moves that scoring every trial from scratch would take. When the repair
// ran and still leaves a constraint unmet while every class's bounds are consistent, the
// exact phase may replace its counts by balanced ones of least weighted deviation; the report
// then describes those counts (`ok` true, `cost` and `moved` from them) and keeps the repair's
// `steps`. Where the repair balances, the phase never runs.
std::pair<IntervalSolution, IntervalSolveReport> _ia_solve_intervals(
    const std::vector<IABlock>& blocks, const IAValueMap& targets,
    const IASolveOptions& options = {});

}  // namespace zr_vx_core
