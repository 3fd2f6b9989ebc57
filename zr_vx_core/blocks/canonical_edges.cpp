/*
 * Resamples each cached segment polyline to its solved division count, checks the chord error
 * against the edge tolerance, and then moves the inner nodes onto the real edge curve. The outcome
 * of each segment gathers in local maps, and the plan receives them only after the last segment
 * has passed. The returned map is what the sides of neighbouring faces later draw their common
 * nodes from.
 */
#include "zr_vx_core/blocks/canonical_edges.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "platform/api/geometry_types.hpp"
#include "zr_vantro_engine/errors.hpp"
#include "zr_vantro_engine/polyline.hpp"
#include "zr_vantro_engine/py_compat.hpp"
#include "zr_vx_core/blocks/tolerances.hpp"
#include "zr_vx_core/shell/engine_loader.hpp"
#include "zr_vx_core/shell/log.hpp"

namespace zr_vx_core {

namespace zv = zr_vantro_engine;

namespace {

// Moves the interior nodes onto the edge's curve. A node the host cannot place keeps its
// place; a host failure ends the snapping of this segment silently.
void snap_to_edge(const platform::Ptr<platform::BRepEdge>& edge, std::vector<Vec3>& exact) {
  // Nodes are replaced one at a time, so those moved before a failure keep their new place and the
  // rest stay on the polyline.
  try {
    const auto ev = edge->evaluator();
    if (!ev) return;
    // The first and last node are left out because adjoining segments meet there, and moving one
    // could open a corner.
    for (std::size_t i = 1; i + 1 < exact.size(); ++i) {
      const auto pt = platform::Point3D::create(exact[i][0], exact[i][1], exact[i][2]);
      double t = 0.0;
      if (!ev->getParameterAtPoint(pt, t)) continue;
      platform::Ptr<platform::Point3D> q;
      if (ev->getPointAtParameter(t, q) && q) {
        const Vec3 v = _p3(q);
        if (_finite_pt3(v)) exact[i] = v;
      }
    }
  } catch (const zv::EngineInterrupt&) {
    // This handler has to stand before the general one, which would otherwise swallow an interrupt
    // derived from std::exception.
    throw;
  } catch (const std::exception&) {
  }
}

}  // namespace

CanonicalNodeMap _canonical_block_edges_v1751(BlockPlan& block_result) {
  if (!_ensure_engine()) throw std::runtime_error("Geometry engine is unavailable");
  // A plan without an edge tolerance falls back to the weld tolerance, which is also the lower
  // limit for a given one.
  const double tolerance = std::max(block_result.edge_tolerance.value_or(0.0), WELD_TOLERANCE);
  const IntervalSolution empty;
  const IntervalSolution& solution = block_result.solution ? *block_result.solution : empty;

  CanonicalNodeMap result;
  SegmentMap<double> errors;
  SegmentMap<EdgeToleranceMiss> misses;
  for (const auto& [key, polyline] : block_result.edge_cache) {
    const std::int64_t divisions = std::max<std::int64_t>(1, solution_count(solution, key, 1));
    std::vector<Vec3> nodes =
        zv::canonical_resample_open_polyline3(polyline, static_cast<double>(divisions), tolerance, false);
    if (static_cast<std::int64_t>(nodes.size()) != divisions + 1)
      throw std::runtime_error("canonical edge " + key.text_form() + " returned " + std::to_string(nodes.size()) +
                               " nodes for " + std::to_string(divisions) + " divisions");
    // The error is measured on the polyline before any snapping, so the recorded deviation does
    // not include the move onto the curve.
    const double error = zv::uniform_chord_error_open_polyline3(polyline, static_cast<double>(divisions));
    errors.set(key, error);
    if (error > tolerance * 1.001) {
      const SegmentAccuracyRequirement* req = block_result.accuracy_requirements.find(key);
      const std::int64_t required = req ? req->edge : divisions;
      // If 12 divisions are required but 8 were solved, the miss is explained by the solution and
      // recorded. If 8 were required and 8 solved, the count should have sufficed, so the call
      // stops.
      if (required > divisions) {
        misses.set(key, EdgeToleranceMiss{error, tolerance, divisions, required});
        const std::string* label = block_result.short_.find(key);
        _log("BLOCKS 5.27 v1.7.97 edge " + (label ? *label : key.text_form()) + ": requested chord tolerance " +
             zv::py_format_g(tolerance, 6) + "cm not reached at " + std::to_string(divisions) +
             " divisions (limited by the shared/opposite-side equations or the technical cap, NOT by the pitch "
             "floor); measured chord error=" +
             zv::py_format_g(error, 6) + "cm");
      } else {
        throw std::runtime_error("uniform canonical edge " + key.text_form() + " misses tolerance: " +
                                 zv::py_format_g(error, 6) + ">" + zv::py_format_g(tolerance, 6) + " cm");
      }
    }
    const platform::Ptr<platform::BRepEdge>* edge = block_result.edge_objects.find(key);
    if (edge && *edge && nodes.size() > 2) snap_to_edge(*edge, nodes);
    result.set(key, std::move(nodes));
  }
  double max_dev = 0.0;
  for (const auto& [k, e] : errors) max_dev = std::max(max_dev, e);
  // This must be read before the misses are moved into the plan.
  const bool met = misses.empty();
  block_result.edge_actual_errors = std::move(errors);
  block_result.edge_tolerance_misses = std::move(misses);
  block_result.max_edge_deviation = max_dev;
  block_result.edge_tolerance_met = met;
  return result;
}

}  // namespace zr_vx_core
