// Segment division requirements of one planning run.
#include <algorithm>

#include <fmt/format.h>

#include "zr_vx_core/blocks/division_targets.hpp"
#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/shell/log.hpp"
#include "zr_vx_core/shell/state.hpp"
#include "zr_vx_core/blocks/planner_run.hpp"

namespace zr_vx_core::planner_steps {

// Turns each logical segment's length, polyline and incident cells into the division counts and
// bounds for the interval solve. The accuracy count is the largest of the edge-tolerance, raw
// surface and raw density needs; the minimum mesh pitch then caps it, except that an
// outer-boundary segment keeps its edge-tolerance count. The segment tables and the sorted cell
// lists must be filled beforehand, since the opening log line already reads the ends of those
// lists. The override step afterwards compares the boundary minima with the pitch caps, both
// stored here.
void PlanningRun::set_division_requirements() {
  state().GLOBAL_TARGET_CELL = 0.0;
  vlog("BLOCKS 5.25: outerPerimeter=" + g4(selected_perimeter) + "cm / edgeTol=" + g4(edge_tol_cm) +
       "cm / surfaceTol=" + g4(surface_tol_cm) + "cm / perFaceCell(min/med/max)=" + g4(face_cells.front()) + "/" +
       g4(median_cell) + "/" + g4(face_cells.back()) + "cm / rawMin=" + g4(raw_face_cells.front()) +
       "cm / minMeshPitch=" + g4(min_mesh_pitch_cm) + "cm / maxBRepEdgeDiv=" + num(cap));

  std::vector<std::pair<SegmentKey, double>> by_length(plan.edge_lengths.begin(), plan.edge_lengths.end());
  // Longest first, so the longest segment becomes e1. The stable sort leaves equal lengths in
  // table order, so ties do not shuffle the labels.
  std::stable_sort(by_length.begin(), by_length.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  for (const auto& [key, length] : by_length) {
    const std::string label = fmt::format("e{}", plan.short_.size() + 1);
    plan.short_.set(key, label);
    const Polyline3* cached = plan.edge_cache.find(key);
    static const Polyline3 kEmpty;
    const Polyline3& points = cached ? *cached : kEmpty;

    // Fewer than three points form a straight chord with no deviation to divide away, so one
    // division is enough.
    std::int64_t by_tolerance = 1;
    if (points.size() >= 3) {
      try {
        const std::int64_t* counted = edge_tolerance_counts.find(key);
        by_tolerance = _uniform_edge_divisions_v1756(points, edge_tol_cm, label,
                                                     counted ? std::optional<std::int64_t>(*counted) : std::nullopt);
      } catch (...) {
        // Runs first in the handler so that an interrupt can still leave the run; for other
        // failures the count comes from the second method.
        rethrow_interrupt();
        by_tolerance = _ia_target_from_tolerance(points, edge_tol_cm);
      }
    }
    const std::vector<double>& own_cells = *edge_face_cells.find(key);
    // A segment without cells of its own uses the cells of all faces. The cell tables must hold an
    // entry for each segment, even an empty one, because the lookups are dereferenced directly.
    const std::vector<double>& incident_cells = own_cells.empty() ? face_cells : own_cells;
    const double edge_cell = min_cell(incident_cells);
    plan.edge_cells.set(key, edge_cell);
    // Rounding up keeps a division no longer than the cell: 10 cm over a 3 cm cell gives 4. A zero
    // length gives 1.
    const std::int64_t by_surface = length > 0.0 ? ceil_count(length / edge_cell) : 1;
    const std::vector<double>& own_raw = *edge_raw_face_cells.find(key);
    const double raw_surface_cell = min_cell(own_raw.empty() ? incident_cells : own_raw);
    const std::int64_t by_surface_accuracy = length > 0.0 ? ceil_count(length / raw_surface_cell) : 1;
    const std::vector<double>& own_density = *edge_density_cells.find(key);
    // With no density cells the edge cell stands in, which makes by_density equal to by_surface.
    const std::vector<double> incident_density = own_density.empty() ? std::vector<double>{edge_cell} : own_density;
    const double density_cell = min_cell(incident_density);
    const std::int64_t by_density = length > 0.0 ? ceil_count(length / density_cell) : 1;
    const std::vector<double>& own_raw_density = *edge_raw_density_cells.find(key);
    const double raw_density_cell = min_cell(own_raw_density.empty() ? incident_density : own_raw_density);
    const std::int64_t by_density_accuracy = length > 0.0 ? ceil_count(length / raw_density_cell) : 1;
    // Only the raw-cell counts enter here; by_surface and by_density go to the requirements table
    // and the log.
    const std::int64_t accuracy_required =
        std::max<std::int64_t>({1, by_tolerance, by_surface_accuracy, by_density_accuracy});
    const std::int64_t pitch_cap = (min_mesh_pitch_cm > 0.0 && length > 0.0)
                                       ? _uniform_pitch_division_cap_v1761(points, min_mesh_pitch_cm)
                                       : NO_CAP;
    plan.pitch_caps.set(key, pitch_cap);
    std::int64_t required = std::min(accuracy_required, pitch_cap);
    const std::int64_t* share = plan.edge_share.find(key);
    const bool is_outer_boundary = (share ? *share : 0) == 1;
    // The chord accuracy of a curved outer edge outranks the pitch. With by_tolerance 12,
    // by_surface_accuracy 20 and pitch cap 8, required falls from 20 to 8 and is then raised to
    // 12, not back to 20.
    if (is_outer_boundary && by_tolerance > 1) {
      const std::int64_t boundary_required = std::max<std::int64_t>(1, by_tolerance);
      plan.boundary_accuracy_minima_v17110.set(key, boundary_required);
      required = std::max(required, boundary_required);
    }
    const std::int64_t* minimum = plan.boundary_accuracy_minima_v17110.find(key);
    // The solver's cap must not lie below the boundary minimum, or the segment would have no
    // admissible count; in the example above it is 12 while pitch_caps keeps 8.
    plan.solver_pitch_caps_v17110.set(key, std::max(pitch_cap, minimum ? *minimum : 1));
    plan.accuracy_requirements.set(key, {by_tolerance, by_surface_accuracy, by_density_accuracy, accuracy_required});
    plan.requirements.set(key, {is_outer_boundary ? by_tolerance : std::min(by_tolerance, pitch_cap),
                                std::min(by_surface, pitch_cap), std::min(by_density, pitch_cap)});
    if (accuracy_required > pitch_cap) plan.pitch_limited_edges.set(key, {accuracy_required, pitch_cap, length});
    plan.targets.set(key, required);
    // With a minimum pitch, a segment without a boundary minimum may be solved down to 1; without
    // a pitch, its full requirement is the floor.
    plan.hard_min.set(key, minimum ? *minimum : (min_mesh_pitch_cm > 0.0 ? 1 : required));
    plan.weights.set(key, std::max(1.0, length / density_cell));
    vlog("BLOCKS 5.25 edge " + label + ": len=" + g4(length) + "cm shared=" + num(share ? *share : 0) +
         " faceCell=" + g4(edge_cell) + "cm byEdgeTol=" + num(by_tolerance) + " bySurfaceTol=" + num(by_surface) +
         "/" + num(by_surface_accuracy) + " byDensity=" + num(by_density) + "/" + num(by_density_accuracy) +
         " -> cage=" + num(required) + " / pitchCap=" + num(pitch_cap) +
         (accuracy_required > pitch_cap ? " (PITCH LIMITED)" : "") + (required > cap ? " (OVER CAP)" : ""));
  }
}

// Needs the minima and pitch caps of the finished requirements step. A minimum equal to its cap is
// no override; 12 against a cap of 8 is recorded as (key, 12, 8).
void PlanningRun::record_boundary_accuracy_overrides() {
  for (const auto& [key, minimum] : plan.boundary_accuracy_minima_v17110) {
    const std::int64_t pc = plan.pitch_caps.at(key);
    if (minimum > pc) plan.boundary_accuracy_overrides_v17110.emplace_back(key, minimum, pc);
  }
  std::sort(plan.boundary_accuracy_overrides_v17110.begin(), plan.boundary_accuracy_overrides_v17110.end(),
            pitch_exception_less);
  // Goes through _log rather than vlog, so the notice does not depend on the verbose setting.
  if (!plan.boundary_accuracy_overrides_v17110.empty())
    _log("BLOCKS 5.39 v1.7.110 outer-boundary chord priority: " +
         num(plan.boundary_accuracy_overrides_v17110.size()) +
         " curved logical edge(s) exceed the 1 mm editing cap; counts are local accuracy minima and completed short "
         "cells will not propagate to another direction/component");
}

}  // namespace zr_vx_core::planner_steps
