// The 1.7.51 block analysis: "Authoritative per-face tolerance plan with shared-edge
// constraints." It reads every selected face by the whole BRep edges of its outer loop, gives
// every edge one capped division requirement from the edge tolerance and the faces' surface
// cells, takes the faces with exactly four corners as blocks, solves one count per edge so that
// opposite block sides agree, and reports grid sizes, the estimated quad count and the number
// of boundary chains. Kept beside the current planner; no conversion calls it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/api/brep.hpp"
#include "zr_vx_core/blocks/block_plan.hpp"
#include "zr_vx_core/blocks/interval_solver.hpp"
#include "zr_vx_core/blocks/outer_loop.hpp"

namespace zr_vx_core {

// The settings after `v_div`, with their defaults.
struct LegacyAnalysisOptions {
  double max_face_div = 96;          // per-edge cap, used as max(1, int(max_face_div))
  double corner_deg = 32.0;          // a junction turning at least this much is a corner
  std::optional<double> quad_limit;  // only stored: int(quad_limit), 0 when absent or zero
  bool verbose = true;               // writes the perimeter, edge, face and grid lines
};

// One four-cornered face: its sides as edge keys in walk order (side 0 from the first corner in
// loop order to the second, and so on), the same sides with each edge's polyline in loop
// direction, and the face's cells. `grid_u` and `grid_v` (the solved totals of sides 0 and 1)
// are set after a solve.
struct LegacyFacePlan {
  std::int64_t face_index = 0;  // 1-based position in the selection
  platform::Ptr<platform::BRepFace> face;
  std::shared_ptr<const IABlock> block;  // "face{n}", the same object as in LegacyBlockPlan::blocks
  std::vector<std::vector<std::string>> sides;
  std::vector<std::vector<OrientedSegment>> oriented_sides;
  double perimeter = 0.0;
  double target_cell = 0.0;
  double density_cell = 0.0;
  std::int64_t tolerance_triangles = 0;
  std::optional<std::int64_t> grid_u;
  std::optional<std::int64_t> grid_v;
};

// The analysis result. Maps are keyed by edge key, in the order the faces' loops first met the
// edges. When no face became a block the plan is the short form (`full` false): it carries only
// blocks and face_plans (empty), irregular, edge_share, edge_cache, edge_objects,
// edge_endpoints, over_cap, short_ and boundary_loops.
struct LegacyBlockPlan {
  bool full = true;
  std::vector<std::shared_ptr<const IABlock>> blocks;
  std::vector<LegacyFacePlan> face_plans;
  std::vector<std::int64_t> irregular;  // 1-based indices of the faces that are not blocks
  std::optional<IntervalSolution> solution;
  std::optional<IntervalSolveReport> report;
  std::optional<std::int64_t> estimated_quads;
  double target_cell = 0.0;               // upper median of the faces' target cells
  std::vector<double> face_target_cells;  // every face's target cell, ascending
  PhysicalMap<std::string> short_;        // "e1" for the longest edge, "e2", ...
  EdgePolylineCache edge_cache;           // polyline in the edge's own direction
  EdgeObjectMap edge_objects;
  PhysicalMap<std::pair<std::string, std::string>> edge_endpoints;  // (start, end) vertex keys
  PhysicalMap<double> edge_lengths;
  PhysicalMap<std::int64_t> edge_share;  // outer-loop uses over all faces
  PhysicalMap<double> edge_cells;
  PhysicalMap<std::int64_t> targets;
  PhysicalMap<std::int64_t> hard_min;
  PhysicalMap<double> weights;
  std::vector<OverCapEdge> over_cap;  // reasons "edge", "surface", "constraint"
  double edge_tolerance = 0.0;
  double boundary_fit_tol_cm = 0.0;
  double surface_tolerance = 0.0;
  std::int64_t boundary_loops = 0;
  std::int64_t cap = 0;
  std::int64_t quad_limit = 0;
};

// Analyses `faces` (lengths in cm). No plan when no face has outer-loop edges ("BLOCKS 5.25
// legacy: no usable outer loop"), when the engine cannot be loaded, or when the interval solve
// raises ("BLOCKS 5.25 legacy: interval solve failed:" and the error). Once past the usable
// check it stores 0.0 in the run result GLOBAL_TARGET_CELL. Other errors of the services it
// calls reach the caller.
std::optional<LegacyBlockPlan> _face_block_analysis_v1751(const std::vector<platform::Ptr<platform::BRepFace>>& faces,
                                                          double edge_tol_cm, double surface_tol_cm, double u_div,
                                                          double v_div, const LegacyAnalysisOptions& options = {});

}  // namespace zr_vx_core
