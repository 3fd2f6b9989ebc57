// Resource limits of a block plan: the per-BRep-edge division cap of a run, the estimate of the
// finest tolerance (no finer than the requested one) at which the cap and the quad limit are
// still met, and the bilingual message that stops a run whose tolerance cannot be reached.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zr_vx_core/blocks/block_plan.hpp"

namespace zr_vx_core {

inline constexpr std::int64_t BREP_EDGE_CAP_FLOOR = 8;
inline constexpr std::int64_t BREP_EDGE_TECHNICAL_CEILING = 1024;

// The per-BRep-edge division cap, from 8 to 1024: the configured cap (truncated; missing or 0
// counts as 8; at least 8) raised up to the quad budget; 1024 when the quad limit is missing,
// zero or negative (unlimited automatic conversion). Throws std::invalid_argument for a value
// that is not a finite number.
std::int64_t _effective_brep_edge_cap_v1760(std::optional<double> configured_cap, std::optional<double> quad_limit);

// The smallest tolerance t >= requested_tol_cm (floored at 1e-12 cm) found by doubling and then
// 48 log-bisection steps whose trial meets `cap` (largest per-BRep-edge total) and a positive
// `quad_limit`. A trial scales the edge and surface counts (and, with `relax_density`, the
// density counts) by sqrt(requested / t), fails when a scaled minimum exceeds its pitch
// ceiling, and solves the blocks with the minima as targets and lower bounds (with the
// ceilings, then without them when that solve is not ok). No estimate when there are no
// blocks or requirements or nothing within 2^40 times the requested tolerance is accepted.
// `cap_groups` null or empty: every segment counts on its own; `pitch_caps` null or empty: no
// ceilings.
std::optional<ReachabilityEstimate> _reachable_tolerance_v1752(
    const std::vector<std::shared_ptr<const IABlock>>& blocks,
    const SegmentMap<SegmentAccuracyRequirement>& requirements, const SegmentMap<double>& weights,
    double requested_tol_cm, std::optional<std::int64_t> cap = std::nullopt,
    std::optional<std::int64_t> quad_limit = std::nullopt,
    const PhysicalMap<std::vector<SegmentKey>>* cap_groups = nullptr, bool relax_density = false,
    const SegmentMap<std::int64_t>* pitch_caps = nullptr);

// The reachability stop text in the display language: the requirement and cap lines (when
// there are over-cap edges), the quad-count line (estimated quads above a positive limit), the
// quad-limit line (always), the pitch-cap note (when the plan has pitch caps), one advice line
// and the details of the first eight over-cap edges; lines joined by "\n". Lengths in mm.
std::string _reachability_stop_message_v1752(const BlockPlan& block_result, double requested_tol_cm,
                                             const std::vector<OverCapEdge>& over_cap);

}  // namespace zr_vx_core
