/*
 * Measures the chord error of each cached edge at its solved count, lowers segment caps face by
 * face, then solves all blocks once within the new caps. The map `proposed` is the state the faces
 * share: each face may lower it further, and the one solve sees all their requests together. The
 * outcome is taken only when a cap fell, the solve is ok and the quad count drops; the other ways
 * out return the given solution and caps.
 */
#include "zr_vx_core/superseded/directional_prebalance.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "zr_vantro_engine/py_compat.hpp"
#include "zr_vx_core/blocks/interval_inputs.hpp"
#include "zr_vx_core/host/vx_calls.hpp"
#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/shell/log.hpp"
#include "zr_vx_core/superseded/directional_balance.hpp"

namespace zr_vx_core {

namespace {

// The chord error of an edge polyline at `count` equal-arc intervals; 0.0 when it cannot be
// measured.
double measured_edge_error(const std::vector<Vec3>& polyline, std::int64_t count) {
  // A NaN counts the same as a failed measurement, so that none reaches the error comparisons that
  // follow.
  const double error = absorb_failure([&] { return vx_uniform_chord_error_open_polyline3(polyline, count); }, 0.0);
  return std::isnan(error) ? 0.0 : error;
}

}  // namespace

DirectionalPrebalanceResult _prebalance_pitch_limited_directions_v1770(
    const std::vector<std::shared_ptr<const IABlock>>& blocks, const std::vector<FaceBlockPlan>& plans,
    const IntervalSolution& solution, const SegmentMap<std::int64_t>& targets, const SegmentMap<double>& weights,
    const SegmentMap<std::int64_t>& pitch_caps, const SegmentMap<std::vector<Vec3>>& edge_cache, double tolerance) {
  const IntervalSolution& current = solution;
  // Returns the argument `pitch_caps`, not `proposed`, so caps lowered before a refusal do not
  // leak into the result.
  auto unchanged = [&] { return DirectionalPrebalanceResult{current, pitch_caps, std::nullopt, {}}; };
  if (current.empty() || plans.empty()) return unchanged();

  SegmentMap<double> edge_errors;
  for (const auto& [key, polyline] : edge_cache)
    edge_errors.set(key, measured_edge_error(polyline, std::max<std::int64_t>(1, solution_count(current, key, 1))));

  SegmentMap<std::int64_t> proposed = pitch_caps;
  std::vector<DirectionalPrebalanceRecord> diagnostics;
  bool changed = false;
  for (const FaceBlockPlan& plan : plans) {
    const auto& sides = plan.sides;
    DirectionalPrebalanceRecord record;
    record.face_index = plan.face_index;
    record.before_u = solution_side_total(sides.at(0), current);
    record.before_v = solution_side_total(sides.at(1), current);
    record.u_error = _directional_side_error_v1770({0, 2}, sides, edge_errors);
    record.v_error = _directional_side_error_v1770({1, 3}, sides, edge_errors);
    // The totals and errors come from `current`, which stays fixed during the loop, while
    // `proposed` carries the reductions of earlier faces; a segment shared by two faces therefore
    // ends with the smaller cap.
    const FaceDirectionBalance balance = balance_face_directions(plan, record.before_u, record.before_v,
                                                                 record.u_error, record.v_error, tolerance, current,
                                                                 proposed);
    record.requested_u = balance.u;
    record.requested_v = balance.v;
    changed = changed || balance.caps_fell;
    // A face can be recorded although it lowered no cap itself, for instance when a neighbour had
    // already brought the shared segments down.
    if (balance.lowers) diagnostics.push_back(record);
  }
  if (!changed) return unchanged();

  // Lower bounds: no earlier bound enters; each side keeps its requested count.
  SegmentMap<std::int64_t> soft_min;
  for (const auto& [key, count] : current) soft_min.set(key, 1);
  // A side with 10 solved divisions and a requested count of 4 keeps at least min(10, 4) = 4; with
  // a requested count of 12 it keeps 10.
  raise_side_floors(plans, current, soft_min);

  auto solved = solve_within_bounds(blocks, targets, current, weights, soft_min, proposed);
  if (!solved) return unchanged();
  auto& [new_solution, report] = *solved;
  if (!report.ok) {
    _log("BLOCKS 5.25 directional pre-balance rejected: " + ia_residual_text(report.residual));
    return unchanged();
  }
  const std::int64_t quads_before = _directional_solution_quads_v1770(plans, current);
  const std::int64_t quads_after = _directional_solution_quads_v1770(plans, new_solution);
  // An equal count is refused too: a plan of 200 quads must come back with 199 or fewer.
  if (quads_after >= quads_before) return unchanged();

  using zr_vantro_engine::py_format_g;
  for (DirectionalPrebalanceRecord& record : diagnostics) {
    // Each record took its face_index from one of these plans, so the search finds an owner; where
    // an index repeats, it is the first such plan.
    const auto owner = std::find_if(plans.begin(), plans.end(),
                                    [&](const FaceBlockPlan& p) { return p.face_index == record.face_index; });
    if (!owner->block) throw std::invalid_argument("face plan has no block");
    const auto& block_sides = owner->block->sides();
    record.after_u = solution_side_total(block_sides[0], new_solution);
    record.after_v = solution_side_total(block_sides[1], new_solution);
    _log("BLOCKS 5.25 face" + std::to_string(record.face_index) + " directional pre-balance: edgeResidual(U/V)=" +
         py_format_g(record.u_error, 6) + "/" + py_format_g(record.v_error, 6) + "cm / grid " +
         std::to_string(record.before_u) + "x" + std::to_string(record.before_v) + " -> " +
         std::to_string(*record.after_u) + "x" + std::to_string(*record.after_v));
  }
  _log("BLOCKS 5.25 directional pre-balance: quads " + std::to_string(quads_before) + " -> " +
       std::to_string(quads_after) + " / shared/opposite constraints preserved");
  // The moves empty `solved` and `proposed`, so the totals and log lines above have to be finished
  // first.
  return DirectionalPrebalanceResult{std::move(new_solution), std::move(proposed), std::move(report),
                                     std::move(diagnostics)};
}

}  // namespace zr_vx_core
