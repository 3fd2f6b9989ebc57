// The exact second phase of the interval solve. The greedy repair moves one class by +-1 at a
// time, so a block set that only balances through a coordinated move of two or more classes
// (one segment up together with the opposite total) stalls although balanced counts exist.
// This phase takes the classes of every constraint group the repair left unbalanced and hands
// them to an integer-programming solver: class values within their bounds that meet every
// open constraint of the group and minimise the weighted deviation from the targets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace zr_vx_core {

// Wall-clock limit of one exact phase (all groups together), in seconds.
inline constexpr double IA_EXACT_TIME_LIMIT_S = 2.0;
// Largest number of classes the phase hands to the integer solver in one call; a larger
// unbalanced part is left as the repair returned it.
inline constexpr std::size_t IA_EXACT_MAX_CLASSES = 20000;

// The classes of one solve after the repair, indexed 0..n-1.
struct IAExactProblem {
  std::vector<std::int64_t> lo, hi;     // class bounds (lo <= hi)
  std::vector<std::int64_t> start;      // the repair's values
  // Per class: its members' (clamped target, weight) pairs; the class's cost is
  // sum weight * |value - target|.
  std::vector<std::vector<std::pair<std::int64_t, double>>> cost_terms;
  // Open constraints: sum coefficient * value == 0 over (class, coefficient).
  std::vector<std::vector<std::pair<int, std::int64_t>>> constraints;
};

// Values of every class that meet every constraint, found by changing only the classes of
// constraint groups the start leaves unbalanced (the other classes keep their start values).
// Answers nothing when a group has no balanced assignment, the solver finds none within
// IA_EXACT_TIME_LIMIT_S, the unbalanced part exceeds IA_EXACT_MAX_CLASSES, or a weight is
// negative or not finite (the deviation would then have no minimum).
std::optional<std::vector<std::int64_t>> ia_exact_balance(const IAExactProblem& problem);

}  // namespace zr_vx_core
