/*
 * Plans the blocks of a set of faces and measures the tolerance cell of a face from its display
 * mesh. _face_block_analysis_v1752 calls plan_faces, which builds a PlanningRun and calls its
 * steps in a fixed order; later steps read what earlier ones left in the run and its plan. A first
 * pass may work from estimated cells, and a second pass replaces it unless the first produced a
 * plan with over-cap edges. The cell functions form a chain: fetch the mesh, take a low percentile
 * of its edge lengths, clamp the result. The _within pair uses coarse meshes to decide whether the
 * fine mesh gets measured at all.
 */
#include "zr_vx_core/blocks/block_planner.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <array>
#include <map>
#include <set>
#include <unordered_map>

#include "zr_vantro_engine/py_compat.hpp"
#include "zr_vx_core/blocks/division_targets.hpp"
#include "zr_vx_core/blocks/face_corners.hpp"
#include "zr_vx_core/blocks/outer_loop.hpp"
#include "zr_vx_core/blocks/planner_run.hpp"
#include "zr_vx_core/blocks/polyline_fractions.hpp"
#include "zr_vx_core/blocks/reachability.hpp"
#include "zr_vx_core/blocks/tolerances.hpp"
#include "zr_vx_core/host/face_tessellation.hpp"
#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/shell/engine_loader.hpp"
#include "zr_vx_core/shell/log.hpp"
#include "zr_vx_core/shell/state.hpp"

namespace zr_vx_core {

using platform::Ptr;
using zr_vantro_engine::py_bool_str;
using zr_vantro_engine::py_format_g;
using zr_vantro_engine::py_round;
using zr_vantro_engine::round_half_even;

namespace {

// The 35th-percentile edge length of the mesh's triangles whose three indices are nodes (edges
// no longer than ZERO_TRIANGLE_EDGE left out), with the number of such triangles; no length when
// no edge is measured.
std::pair<std::optional<double>, std::int64_t> percentile_edge(const FaceTessellation& mesh) {
  std::vector<double> lengths;
  // Three indices give at most three edges, so this capacity is enough for every length pushed
  // below. An edge shared by two triangles is counted once for each.
  lengths.reserve(mesh.indices.size());
  std::int64_t triangles = 0;
  const long long n_nodes = static_cast<long long>(mesh.nodes.size());
  // An incomplete triple at the end of the index list is ignored.
  for (std::size_t offset = 0; offset + 2 < mesh.indices.size(); offset += 3) {
    const long long a = mesh.indices[offset], b = mesh.indices[offset + 1], c = mesh.indices[offset + 2];
    // A triangle with an index outside the node list is skipped before it is counted, so it
    // affects neither the count nor the percentile.
    if (a < 0 || b < 0 || c < 0 || a >= n_nodes || b >= n_nodes || c >= n_nodes) continue;
    ++triangles;
    const Vec3& pa = mesh.nodes[a];
    const Vec3& pb = mesh.nodes[b];
    const Vec3& pc = mesh.nodes[c];
    for (double d : {_dist(pa, pb), _dist(pb, pc), _dist(pc, pa)})
      if (d > ZERO_TRIANGLE_EDGE) lengths.push_back(d);
  }
  // The count can be above zero here: triangles whose edges are all too short are counted but give
  // no length.
  if (lengths.empty()) return {std::nullopt, triangles};
  // The k-th smallest length, as the sorted list holds it at k.
  const auto k = static_cast<std::size_t>(round_half_even(static_cast<double>(lengths.size() - 1) * 0.35));
  // Two triangles give six lengths, so k is 5 * 0.35 = 1.75, rounded to 2: the third smallest
  // length.
  const auto at = lengths.begin() + static_cast<std::ptrdiff_t>(std::min(k, lengths.size() - 1));
  // Only the element at `at` has to be in its sorted place, so a full sort is not needed. The
  // iterator stays valid and afterwards points at the wanted length.
  std::nth_element(lengths.begin(), at, lengths.end());
  return {*at, triangles};
}

}  // namespace

MeasuredToleranceCell _face_tolerance_cell_of_mesh(const FaceTessellation& mesh, double fallback_cell) {
  MeasuredToleranceCell out;
  out.cell = fallback_cell;
  try {
    if (mesh.nodes.size() < 3 || mesh.indices.size() < 3) return out;
    const auto [sample, triangles] = percentile_edge(mesh);
    out.triangles = triangles;
    // Without a sample the cell stays at the fallback, but the triangle count is still reported.
    if (!sample) return out;
    out.sample = *sample;
    // The fallback is applied last, so it wins over the floor and the cell never exceeds it. With
    // a fallback of 0.5, a sample of 0.9 gives a cell of 0.5 while `sample` still reports 0.9.
    out.cell = std::min(fallback_cell, std::max(*sample, SAMPLE_CELL_FLOOR));
    return out;
  } catch (...) {
    // Called before the fallback result is built, so that whatever it rethrows leaves this
    // function instead of turning into an unmeasured cell.
    rethrow_interrupt();
    MeasuredToleranceCell failed;
    failed.cell = fallback_cell;
    return failed;
  }
}

FaceTessellation _face_tolerance_mesh_unlogged(const Ptr<platform::BRepFace>& face, double surface_tol_cm,
                                               std::optional<std::string>& failure) {
  return _triangle_mesh_nodes_and_indices_unlogged(face, std::max(surface_tol_cm, SAMPLING_TOLERANCE_FLOOR), failure);
}

MeasuredToleranceCell _face_tolerance_cell_unlogged(const Ptr<platform::BRepFace>& face, double surface_tol_cm,
                                                    double fallback_cell) {
  // Declared outside the lambda so that a line recorded by the fetch is still available when the
  // work after it fails; it is attached to the result once the measurement is over.
  std::optional<std::string> failure;
  MeasuredToleranceCell unmeasured;
  unmeasured.cell = fallback_cell;
  MeasuredToleranceCell out = absorb_failure(
      [&] {
        return _face_tolerance_cell_of_mesh(_face_tolerance_mesh_unlogged(face, surface_tol_cm, failure), fallback_cell);
      },
      unmeasured);
  out.failure = std::move(failure);
  return out;
}

std::tuple<double, std::int64_t, double> _face_tolerance_cell_v1751(const Ptr<platform::BRepFace>& face,
                                                                     double surface_tol_cm, double fallback_cell) {
  const MeasuredToleranceCell m = _face_tolerance_cell_unlogged(face, surface_tol_cm, fallback_cell);
  if (m.failure) _log(*m.failure);
  return {m.cell, m.triangles, m.sample};
}

FaceToleranceCell _face_tolerance_cell_within(const Ptr<platform::BRepFace>& face, double surface_tol_cm,
                                              double fallback_cell, std::int64_t max_triangles) {
  // The same fallback goes to the measurement and to the estimate, so both kinds of cell have the
  // same upper limit. The lambda captures by reference, which holds because the other overload
  // calls it only before returning.
  return _face_tolerance_cell_within(surface_tol_cm, fallback_cell, max_triangles,
                                     [&](double tol) { return _face_tolerance_cell_v1751(face, tol, fallback_cell); });
}

// Measures the coarsest mesh first and refines only as needed. With a budget of 150000, 30
// coarsest triangles predict 30 * 4096 = 122880, so the requested tolerance is measured. 50
// predict 204800, but 50 * 16 = 800 at COARSE_FACTOR, so that mesh is measured next; if it holds
// 700 triangles, 700 * 256 = 179200 exceeds the budget and the cell is estimated from it. 10000
// predict 160000 even at COARSE_FACTOR, so the estimate comes straight from the coarsest mesh.
FaceToleranceCell _face_tolerance_cell_within(double surface_tol_cm, double fallback_cell, std::int64_t max_triangles,
                                              const CellMeasure& measure) {
  auto measured = [&](double tol) {
    FaceToleranceCell out;
    std::tie(out.cell, out.triangles, out.sample) = measure(tol);
    return out;
  };
  auto estimated_from = [&](const FaceToleranceCell& coarse, double factor) {
    FaceToleranceCell out;
    // The divisor is 64 for COARSEST_FACTOR and 16 for COARSE_FACTOR.
    out.sample = coarse.sample / std::sqrt(factor);
    out.cell = std::min(fallback_cell, std::max(out.sample, SAMPLE_CELL_FLOOR));
    // The limit of 9.0e18 lies below the largest 64-bit integer, so the cast back from double
    // cannot overflow.
    out.triangles = static_cast<std::int64_t>(std::min(9.0e18, static_cast<double>(coarse.triangles) * factor));
    out.estimated = true;
    return out;
  };
  const double budget = static_cast<double>(max_triangles);
  // The floors apply to the base of the coarse meshes; a direct measurement receives
  // `surface_tol_cm` as the caller gave it.
  const double tol = std::max({surface_tol_cm, SAMPLING_TOLERANCE_FLOOR, MIN_MESH_TOLERANCE_CM});
  // A coarse mesh holds more triangles than its tolerance alone predicts (its edges bound it),
  // so a prediction from it within the budget is sure.
  const FaceToleranceCell coarsest = measured(tol * COARSEST_FACTOR);
  // Nothing can be scaled from an empty or failed coarse measurement, so the requested tolerance
  // is measured directly. The negated comparison also catches a NaN sample.
  if (coarsest.triangles == 0 || !(coarsest.sample > 0.0)) return measured(surface_tol_cm);
  if (static_cast<double>(coarsest.triangles) * COARSEST_FACTOR <= budget) return measured(surface_tol_cm);
  const double ratio = COARSEST_FACTOR / COARSE_FACTOR;
  if (static_cast<double>(coarsest.triangles) * ratio > budget) return estimated_from(coarsest, COARSEST_FACTOR);
  const FaceToleranceCell coarse = measured(tol * COARSE_FACTOR);
  // The coarsest result already passed the same test above, so it can still serve when this finer
  // mesh gives nothing.
  if (coarse.triangles == 0 || !(coarse.sample > 0.0)) return estimated_from(coarsest, COARSEST_FACTOR);
  if (static_cast<double>(coarse.triangles) * COARSE_FACTOR <= budget) return measured(surface_tol_cm);
  return estimated_from(coarse, COARSE_FACTOR);
}

namespace planner_steps {

// Clamps the caller's inputs into the run's members. `kept` is held as a pointer, so the object it
// points to must outlive the run.
PlanningRun::PlanningRun(const std::vector<Ptr<platform::BRepFace>>& faces_in, double edge_tol_in,
                         double surface_tol_in, double u_div, double v_div, const BlockAnalysisOptions& options_in,
                         MeasuredCells* kept)
    : faces(faces_in), options(options_in), kept_cells(kept) {
  edge_tol_cm = std::max(SAMPLING_TOLERANCE_FLOOR, edge_tol_in);
  surface_tol_cm = std::max(SURFACE_TOLERANCE_FLOOR, surface_tol_in);
  // Taken before the uv branch below overwrites `edge_tol_cm`, so in uv mode sampling still uses a
  // real tolerance rather than 1e9.
  sampling_tol_cm = std::max(SURFACE_TOLERANCE_FLOOR, options.sampling_tol_cm.value_or(edge_tol_cm));
  density_mode = density_mode_from_option(options.density_mode);
  if (density_mode == DensityMode::uv) {
    edge_tol_cm = 1e9;
    surface_tol_cm = 1e9;
  }
  min_mesh_pitch_cm = std::max(0.0, options.min_mesh_pitch_cm.value_or(0.0));
  verbose = options.verbose;
  u_req = std::max<std::int64_t>(2, _int_trunc(u_div));
  v_req = std::max<std::int64_t>(2, _int_trunc(v_div));
  density_sum = std::max(4.0, static_cast<double>(u_req) + static_cast<double>(v_req));
  // A negative limit is stored as given; the test for a value above zero in estimate_reachability
  // treats it like 0.
  quad_limit = options.quad_limit.value_or(0);
  cap = std::max<std::int64_t>(1, options.max_face_div);
}

// Reads the plan's blocks, requirements and weights, so it must run after the steps that fill
// them. The cap estimate passes no quad limit and is repeated with the flag set to true only when
// the first attempt gives nothing.
void PlanningRun::estimate_reachability() {
  plan.reachable_cap = _reachable_tolerance_v1752(plan.blocks, plan.accuracy_requirements, plan.weights,
                                                  surface_tol_cm, cap, std::nullopt, &plan.cap_groups, false,
                                                  &plan.solver_pitch_caps_v17110);
  if (!plan.reachable_cap)
    plan.reachable_cap = _reachable_tolerance_v1752(plan.blocks, plan.accuracy_requirements, plan.weights,
                                                    surface_tol_cm, cap, std::nullopt, &plan.cap_groups, true,
                                                    &plan.solver_pitch_caps_v17110);
  // The estimate under the quad limit is separate from the one above and does not replace it.
  if (quad_limit > 0)
    plan.reachable_quads = _reachable_tolerance_v1752(plan.blocks, plan.accuracy_requirements, plan.weights,
                                                      surface_tol_cm, cap, quad_limit, &plan.cap_groups, true,
                                                      &plan.solver_pitch_caps_v17110);
}

void PlanningRun::log_closing_lines() {
  // Tolerances are kept in cm and logged in mm, so 0.05 is written as 0.5mm.
  const std::string cap_text = plan.reachable_cap ? g6(plan.reachable_cap->tolerance_cm * 10.0) + "mm (quads=" +
                                                        num(plan.reachable_cap->quads) + ")"
                                                  : std::string("unavailable");
  const std::string quad_text = plan.reachable_quads ? g6(plan.reachable_quads->tolerance_cm * 10.0) +
                                                           "mm (maxDiv=" + num(plan.reachable_quads->max_division) + ")"
                                                     : std::string("unavailable");
  _log("BLOCKS 5.25 reachability: requested=" + g6(surface_tol_cm * 10.0) +
       "mm / pitchBound=" + py_bool_str(!plan.pitch_caps.empty()) + " / cap" + num(cap) + "=" + cap_text +
       " / quadLimit" + num(quad_limit) + "=" + quad_text);
  std::int64_t virtual_corners = 0;
  for (const auto& fp : plan.face_plans) virtual_corners += fp.corner_info.virtual_corners;
  std::int64_t shared_segments = 0;
  for (const auto& [k, s] : plan.edge_share)
    if (s > 1) ++shared_segments;
  // Dereferences `plan.report`, so a report must exist by now; plan_faces gets here only after a
  // Solved outcome.
  _log("BLOCKS 5.25 summary: blocks=" + num(plan.blocks.size()) + " / irregular=" + num(plan.irregular.size()) +
       " / virtualCorners=" + num(virtual_corners) + " / sharedSegments=" + num(shared_segments) +
       " / estimatedQuads=" + num(plan.estimated_quads) + " / solverOK=" + py_bool_str(plan.report->ok) +
       " / boundaryLoops=" + num(plan.boundary_loops));
}

// Moves the cell tables into the plan, so no later step may read them from the run.
void PlanningRun::record_settings() {
  plan.target_cell = median_cell;
  plan.face_target_cells = std::move(face_cells);
  plan.raw_face_target_cells = std::move(raw_face_cells);
  plan.min_mesh_pitch = min_mesh_pitch_cm;
  plan.edge_tolerance = edge_tol_cm;
  plan.boundary_fit_tol_cm = edge_tol_cm;
  plan.surface_tolerance = surface_tol_cm;
  plan.cap = cap;
  plan.quad_limit = quad_limit;
}

// Ends the run: the plan is moved out, and the run's own `plan` must not be used afterwards.
BlockPlan PlanningRun::full_plan() {
  record_settings();
  plan.target_cell_pitch_limited = false;
  if (min_mesh_pitch_cm > 0.0)
    for (const auto& rec : per_face)
      if (rec.raw_target_cell < min_mesh_pitch_cm || rec.raw_density_cell < min_mesh_pitch_cm) {
        // One face is enough, through either its target or its density cell: with a pitch of 0.2,
        // a raw cell of 0.15 sets the flag.
        plan.target_cell_pitch_limited = true;
        break;
      }
  return std::move(plan);
}

}  // namespace planner_steps

namespace {

// One planning run; `estimates` allows estimated face cells in a run that will stop at the cap.
// `estimated` tells whether the run used them.
std::optional<BlockPlan> plan_faces(const std::vector<Ptr<platform::BRepFace>>& faces, double edge_tol_in,
                                    double surface_tol_in, double u_div, double v_div,
                                    const BlockAnalysisOptions& options, bool estimates, bool& estimated,
                                    planner_steps::MeasuredCells& kept) {
  using planner_steps::PlanningRun;
  PlanningRun run(faces, edge_tol_in, surface_tol_in, u_div, v_div, options, &kept);
  // Reset before the first early return, so a run that ends without a usable outer loop reports no
  // estimates and is not repeated.
  estimated = false;

  run.read_face_records();
  if (!run.has_usable_outer_loop()) {
    _log("BLOCKS 5.25: no usable outer loop");
    return std::nullopt;
  }
  run.read_edge_end_vertices();

  run.cut_logical_segments();
  run.order_face_segments();
  run.read_face_cells(estimates);
  // Read as soon as the cells are known, so the caller gets the answer however the run ends from
  // here on.
  estimated = run.used_estimated_cells();
  run.measure_face_cells();

  run.set_division_requirements();
  run.record_boundary_accuracy_overrides();

  run.count_boundary_loops();
  run.make_face_blocks();

  // Without blocks there is nothing to solve, so this returns before the interval solve.
  if (!run.has_blocks()) return run.plan_without_blocks();
  switch (run.solve_intervals()) {
    case PlanningRun::SolveOutcome::Raised:
      return std::nullopt;
    case PlanningRun::SolveOutcome::BothSolvesFailed:
      // No counts were found, but an edge whose own requirements pass the cap is over it
      // whatever counts the solve would have given: the run stops at the cap as after a solve.
      run.record_required_over_cap_edges();
      if (run.has_over_cap_edges()) run.estimate_reachability();
      return run.marked_interval_failure();
    case PlanningRun::SolveOutcome::Solved:
      break;
  }
  run.record_boundary_accuracy_exceptions();
  run.label_brep_edges();
  run.record_over_cap_edges();
  run.record_grid_sizes();

  // Must come before log_closing_lines, which prints the reachable tolerances, and before
  // full_plan, which moves the plan away.
  run.estimate_reachability();
  run.log_closing_lines();
  return run.full_plan();
}

}  // namespace

std::optional<BlockPlan> _face_block_analysis_v1752(const std::vector<Ptr<platform::BRepFace>>& faces,
                                                    double edge_tol_in, double surface_tol_in, double u_div,
                                                    double v_div, const BlockAnalysisOptions& options) {
  if (!_ensure_engine()) return std::nullopt;
  bool estimated = false;
  // Lives here so that both passes are given the same object.
  planner_steps::MeasuredCells kept;
  std::optional<BlockPlan> plan =
      plan_faces(faces, edge_tol_in, surface_tol_in, u_div, v_div, options, true, estimated, kept);
  // A pass that used estimates and returned no plan, or a plan without over-cap edges, falls
  // through to the second pass.
  if (!estimated || (plan && !plan->over_cap.empty())) return plan;
  // Estimated cells serve only a plan that stops at the cap; any other plan is made again from
  // the measured cells.
  _log("BLOCKS 5.25: the plan from estimated tolerance cells does not stop at the cap; planning again from measured "
       "cells");
  // With estimates disallowed, this result is final whatever it holds, including no plan.
  return plan_faces(faces, edge_tol_in, surface_tol_in, u_div, v_div, options, false, estimated, kept);
}

}  // namespace zr_vx_core
