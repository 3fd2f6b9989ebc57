// The uniform solution passes of the block strategy: side apportioning by arc length, face
// direction totals, solution metrics, the bounded uniform directional re-solve, the runaway
// quad budget, the calculated Form direction support and the face side redistribution.
//
// Counting in the passes: a segment counts max(1, its count), and a key missing from the
// solution counts 1. Quad counts are 64-bit and saturate instead of wrapping.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zr_vx_core/blocks/block_plan.hpp"

namespace zr_vx_core {

// ---- side apportioning and direction totals ---------------------------------------------------

// (face index, "U") and (face index, "V") to the larger total of each pair of opposite sides.
using DirectionTotals = std::map<DirectionKey, std::int64_t>;

// The four sides of a face plan: its own `sides`, else its block's. Throws std::invalid_argument
// when neither holds four sides.
const std::vector<std::vector<SegmentKey>>& _plan_sides(const FaceBlockPlan& plan);

DirectionTotals _direction_totals_v17106(const FaceBlockPlan& plan, const IntervalSolution* solution);

// Spreads `desired_total` over the keys of one side in proportion to their lengths (a bounded
// water-fill with the hard lower bounds, then largest remainders, ties by key text). The counts
// add up to max(desired_total, the sum of the bounds). Throws std::invalid_argument
// "a block side contains a duplicate logical edge".
SegmentMap<std::int64_t> _uniform_side_counts_v17105(const std::vector<SegmentKey>& keys,
                                                     std::int64_t desired_total,
                                                     const SegmentMap<double>* edge_lengths,
                                                     const SegmentMap<std::int64_t>* lower_bounds);

// ---- metrics ----------------------------------------------------------------------------------

struct UniformFaceMetrics {
  std::int64_t face_index = 0;
  std::int64_t grid_u = 0;
  std::int64_t grid_v = 0;
  std::int64_t quads = 0;
  std::vector<double> side_pitch_ratios;
  std::vector<double> side_minimum_pitches;
  std::vector<double> side_average_pitches;
  double minimum_logical_pitch = 0.0;
  double maximum_side_pitch_ratio = 1.0;
  double face_pitch_ratio = 1.0;
};

struct UniformSolutionMetrics {
  std::int64_t estimated_quads = 0;
  double minimum_logical_pitch = 0.0;
  double maximum_side_pitch_ratio = 1.0;
  double maximum_face_pitch_ratio = 1.0;
  bool opposite_sums_match = true;
  std::vector<UniformFaceMetrics> faces;
};

// Logical pitches (segment length / count) of a solution over the face plans. Throws
// std::invalid_argument for a plan without four sides.
UniformSolutionMetrics _uniform_solution_metrics_v17105(const std::vector<FaceBlockPlan>& plans,
                                                        const IntervalSolution& solution,
                                                        const SegmentMap<double>& edge_lengths);

// ---- uniform directional re-solve -------------------------------------------------------------

struct UniformSolveReport {
  bool ok = false;
  std::optional<std::string> reason;
  std::optional<IntervalSolveReport> solve;  // the interval solver's report, when one ran
  std::optional<std::int64_t> uniform_passes;
  std::optional<bool> uniform_converged;
};

struct UniformPassRecord {
  std::int64_t pass = 0;
  std::int64_t estimated_quads = 0;
  double minimum_logical_pitch = 0.0;
  double maximum_side_pitch_ratio = 1.0;
};

struct UniformSolveDiagnostics {
  bool empty = true;  // the early failure forms carry nothing
  std::int64_t passes = 0;
  bool converged = false;
  std::vector<UniformPassRecord> pass_records;
  DirectionTotals direction_targets;
  std::optional<UniformSolutionMetrics> metrics;
};

struct UniformSolveResult {
  IntervalSolution solution;
  UniformSolveReport report;
  UniformSolveDiagnostics diagnostics;
};

// Re-solves the plan's interval problem with one synthetic total per face direction tied to both
// of its sides; reads the plan and never writes it. At most 8 passes.
UniformSolveResult _uniform_directional_solution_v17105(
    const BlockPlan& block_result, const DirectionTotals* requested_totals,
    const SegmentMap<std::int64_t>* base_hard_min,
    const std::vector<DirectionKey>* shrinkable_directions = nullptr,
    std::optional<std::int64_t> max_passes = 8);

// The signature of a solution.
SolutionSignature _solution_signature(const IntervalSolution& solution);

// ---- runaway quad budget ----------------------------------------------------------------------

// Installs the budget (the configured limit, else min(250000, max(20000, 8 x estimate))), logs
// it and checks the plan's own estimate against it.
std::int64_t _initialize_runaway_quad_budget_v17107(BlockPlan& block_result);
// True when `estimated` is within the budget (installed first when missing); else throws
// std::runtime_error with the bilingual stop text naming `stage`.
bool _check_runaway_quad_budget_v17107(BlockPlan& block_result, std::optional<std::int64_t> estimated,
                                       const std::string& stage);

// ---- calculated Form direction support --------------------------------------------------------

struct FormFaceCalculation {
  std::int64_t face_index = 0;
  bool skipped = false;  // a virtual-corner face that kept its topology solution
  double u_length_cm = 0.0;
  double v_length_cm = 0.0;
  std::int64_t short_side_divisions = 0;
  double support_cell_cm = 0.0;
  std::string reason;
  std::int64_t virtual_corners = 0;
  std::int64_t calculated_u_divisions = 0;
  std::int64_t calculated_v_divisions = 0;
};

struct FormSupportRequest {
  std::int64_t face_index = 0;
  std::string direction;
  std::int64_t before_divisions = 0;
  std::int64_t after_divisions = 0;
  double support_cell_cm = 0.0;
};

struct FormSupportRecord {
  std::int64_t minimum_divisions = 0;
  std::string calculation = "shorter physical direction / divisions";
  std::vector<FormFaceCalculation> face_calculations;
  std::vector<FormSupportRequest> requests;
  std::optional<bool> already_satisfied;
  std::int64_t estimated_quads_before = 0;
  std::int64_t estimated_quads_after = 0;
  std::optional<std::int64_t> passes;
  std::optional<std::vector<PitchCapException>> pitch_exceptions;
};

// Every face with four real corners gets at least `short_side_divisions` (3 when 0) divisions
// across its shorter physical direction and the matching count along the longer one; counts
// only rise. True when raised totals were solved and applied.
bool _ensure_calculated_form_direction_support_v201(BlockPlan& block_result,
                                                    std::int64_t short_side_divisions = 3);

// ---- face side redistribution -----------------------------------------------------------------

struct SideRedistributionLimitedRecord {
  std::string stage;
  std::vector<PitchCapException> exceptions;
  DirectionTotals requested_totals;
};

struct SideRedistributionRecord {
  std::string stage;
  UniformSolutionMetrics before;
  UniformSolutionMetrics after;
  DirectionTotals requested_totals;
  std::int64_t passes = 0;
};

// Keeps every face direction's total (raised where a side cannot carry its densest seed pitch)
// and spreads each side's total over its segments by arc length. True when a different solution
// was applied.
bool _redistribute_face_sides_v17107(BlockPlan& block_result, const std::string& stage = "initial");

// ---- small helpers shared by the passes -------------------------------------------------------

std::int64_t _sat_add(std::int64_t a, std::int64_t b);
std::int64_t _sat_mul(std::int64_t a, std::int64_t b);
// "1234567" -> "1,234,567".
std::string _thousands(std::int64_t v);

}  // namespace zr_vx_core
