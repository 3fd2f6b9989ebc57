#pragma once
// The synchronized face-block build: a clean block plan becomes one quad cage with one vertex per
// shared boundary node, oriented, checked against the selection, follow-compensated under
// guards, checked for self-intersection and measured against the selected faces.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "zr_vantro_engine/quad_mesh.hpp"
#include "zr_vantro_engine/self_intersection.hpp"
#include "zr_vx_core/blocks/block_plan.hpp"
#include "zr_vx_core/blocks/block_sides.hpp"
#include "zr_vx_core/blocks/face_grid.hpp"
#include "zr_vx_core/blocks/face_grid_info.hpp"
#include "zr_vx_core/blocks/grid_measures.hpp"
#include "zr_vx_core/host/mesh_topology_stats.hpp"
#include "zr_vx_core/blocks/uniform_solution.hpp"
#include "zr_vx_core/host/grid_checks.hpp"
#include "zr_vx_core/host/mesh_quality.hpp"
#include "zr_vx_core/host/quad_mesh_copy.hpp"

namespace zr_vx_core {

// The node tags of a face grid's four sides: bottom = row 0 and top = last row, by column;
// left = column 0 and right = last column, by row.
using BoundaryTags = FaceBoundaryTags;

// What one face contributes to a round: its plan, its grid, whether the grid's winding opposes
// the face's outward normal, its boundary tags and its measurements.
struct FaceBuild {
  FaceBlockPlan plan;
  PointGrid grid;
  bool reverse = false;
  BoundaryTags boundary_tags;
  FaceGridInfo face_info;
};

using FaceGridResult = std::tuple<PointGrid, bool, BoundaryTags, FaceGridInfo>;

// The block passes the round loop drives. An empty entry is a pass this build does not have:
// the canonical node lists and the face grids are required (the build fails without them); a
// missing Form support, quad allocation guard or side redistribution is skipped, and a missing
// tolerance refinement counts as a refused refinement. Every skipped pass is logged.
struct SyncedBuildPasses {
  std::function<bool(BlockPlan&, std::int64_t)> form_direction_support;
  std::function<std::int64_t(BlockPlan&)> initialize_quad_budget;
  std::function<bool(BlockPlan&, const std::string&)> redistribute_sides;
  std::function<CanonicalNodeMap(BlockPlan&)> canonical_edges;
  std::function<FaceGridResult(FaceBlockPlan&, const CanonicalNodeMap&, const IntervalSolution&, double, double,
                               std::int64_t)>
      face_grid;
  std::function<bool(BlockPlan&, const std::vector<FaceGridInfo>&, double)> coarsen_for_pitch;
  std::function<bool(BlockPlan&, const std::vector<FaceGridInfo>&, double)> refine_for_tolerance;
};

// The passes of this build, bound to the implementations it links.
SyncedBuildPasses default_synced_build_passes();

struct SyncedStageTimings {
  double total = 0.0;
  double calculated_form_support = 0.0;
  double face_grid_candidates = 0.0;
  double global_self_intersection = 0.0;
  double output_cage_verification = 0.0;
};

// The report of one synchronized build (lengths in cm).
struct SyncedBuildInfo {
  std::string method = "surface-tolerance face grids + canonical shared BRep-edge nodes/indices";
  std::int64_t vertices = 0;
  std::int64_t quads = 0;
  std::int64_t faces = 0;
  std::vector<FaceGridInfo> face_infos;  // without their projections
  std::int64_t shared_edges = 0;
  std::int64_t shared_nodes = 0;
  std::int64_t expected_open_edges = 0;
  MeshTopologyStats topology;
  MeshQuality quality;
  zr_vantro_engine::SelfIntersectionReport intersection_quality;
  SyncedStageTimings stage_timings_seconds;
  FollowCompensationInfo compensation;
  std::int64_t refinement_rounds = 0;
  std::int64_t directional_rebalance_rounds = 0;
  std::int64_t directional_prebalance_faces = 0;
  bool directional_surface_rebalanced = false;
  std::optional<FormSupportRecord> form_direction_support;  // a copy of the plan's record
  double max_surface_deviation = 0.0;
  double max_edge_deviation = 0.0;
  bool surface_tolerance_met = false;
  bool edge_tolerance_met = false;
  bool requested_tolerance_met = false;
  double raw_cage_max_surface_deviation = 0.0;
  double raw_cage_max_edge_deviation = 0.0;
  bool raw_cage_surface_tolerance_met = false;
  bool raw_cage_edge_tolerance_met = false;
  bool raw_cage_tolerance_met = false;
  double output_cage_max_surface_deviation = 0.0;
  double output_cage_max_edge_deviation_bound = 0.0;
  double output_cage_boundary_shift = 0.0;
  std::int64_t output_cage_deviation_samples = 0;
  bool output_cage_tolerance_met = false;
  std::string deviation_measurement_scope =
      "five bilinear samples per output Quad; bounded U/V edge-midpoint samples classify refinement direction; "
      "shared-edge value is a conservative raw-error plus boundary-shift bound";
  std::optional<double> predicted_limit_vertex_residual;
  bool final_tspline_tolerance_verified = false;
  bool pitch_limit_active = false;
  double requested_min_mesh_pitch = 0.0;
  double raw_actual_min_mesh_pitch = 0.0;
  double actual_min_mesh_pitch = 0.0;
  std::int64_t pitch_limited_edges = 0;
  std::vector<PitchCapException> pitch_topology_exceptions;
  SegmentMap<std::int64_t> boundary_accuracy_minima_v17110;
  std::vector<PitchCapException> boundary_accuracy_overrides_v17110;
  std::vector<PitchCapException> boundary_accuracy_exceptions_v17110;
  std::optional<PitchCoarseningExceptions> boundary_accuracy_pitch_exceptions_v17110;
  bool boundary_accuracy_component_feedback_v17110 = false;
  bool pitch_geometry_coarsened = false;
  std::int64_t pitch_coarsen_rounds = 0;
  std::optional<ReachabilityEstimate> reachable_tolerance_at_cap;
  std::optional<ReachabilityEstimate> reachable_tolerance_at_quad_limit;
  bool reachability_includes_pitch_caps = false;
  double target_cell_min = 0.0;
  double target_cell_max = 0.0;
};

struct SyncedBuildResult {
  zr_vantro_engine::QuadMesh mesh;      // the final cage
  zr_vantro_engine::QuadMesh raw_mesh;  // its copy before compensation
  SyncedBuildInfo info;
};

// What the round loop leaves for the second half of the build.
struct SyncedRoundsOutcome {
  std::vector<FaceBuild> final_builds;
  std::int64_t refinement_rounds = 0;
  std::int64_t pitch_coarsen_rounds = 0;
  bool surface_tolerance_met = false;
  bool pitch_limited_result = false;
  double final_maximum = 0.0;
  std::chrono::steady_clock::time_point started;
  double support_elapsed = 0.0;
  double face_grid_elapsed = 0.0;
};

// The assembled, oriented and checked cage (the state the later stages work on).
struct SyncedCage {
  zr_vantro_engine::QuadMesh mesh;
  zr_vantro_engine::QuadMesh raw_mesh;
  std::vector<FaceGridInfo> face_infos;        // without their projections
  std::vector<FaceQuadRange> face_runtime_ranges;
  zr_vantro_engine::OrientationReport orientation_info;
  std::int64_t reference_calls = 0;
  MeshTopologyStats topology;
  std::int64_t expected_components = 0;
  std::int64_t expected_open_edges = 0;
  double requested_pitch = 0.0;
  double raw_min_pitch = 0.0;
  MeshQuality quality;
  FollowCompensationInfo compensation;
  double compensated_min_pitch = 0.0;  // set by the compensation stage
};

// The cage's own count of pieces the selection must give: faces joined when their grids share a
// boundary node key (a segment, or a corner identifier), so that faces touching at one vertex
// count as one piece, as they are one piece of the cage.
std::int64_t _synced_expected_components(const BlockPlan& block_result, const std::vector<FaceBuild>& final_builds);

// Process-wide values for the stitch stage, cm; 0.0 until a build has set them.
double last_edge_deviation_bound_cm();
double last_boundary_fit_tol_cm();
// Sets both back to 0.0: every run starts without the figures of the run before.
void clear_last_stitch_figures();

// ---- the stages -------------------------------------------------------------------------------

// The entry and the bounded rounds: preconditions, Form support, quad allocation guard, then at
// most eight rounds of redistribution, canonical nodes, face grids and the coarsen / met /
// refine / not-met decision. Errors of the passes pass through.
SyncedRoundsOutcome _synced_build_rounds_v1751(BlockPlan& block_result, double fit_tol_cm, double boundary_tol_cm,
                                               std::int64_t relax_iters, const SyncedBuildPasses& passes);

// Shared-node assembly, orientation, topology against the selection, raw copy, strict minimum
// pitch and the quality gate.
SyncedCage _assemble_synced_cage_v1751(const BlockPlan& block_result, std::vector<FaceBuild> final_builds,
                                       double fit_tol_cm, double boundary_tol_cm, bool surface_follow_comp,
                                       bool strict_min_pitch);

// What _retreat_pleats did: the quads a compensation pass had turned by more than
// PLEAT_TURN_DEG, the vertices it drew back, the quads still turned so far after it, and the
// pass's largest shift and limit residual (cm) over the vertices it moved, as they stand after it.
struct PleatRetreat {
  std::int64_t pleated = 0;
  std::int64_t retreated_vertices = 0;
  std::int64_t left = 0;
  double max_shift = 0.0;
  double max_residual = 0.0;
};

// Draws the vertices of every quad of `mesh` that a compensation pass turned by more than
// PLEAT_TURN_DEG from the same quad of `before` (the cage before the pass) back toward their
// places there, round after round, until none is turned so far; vertices the pass left alone stay.
PleatRetreat _retreat_pleats(zr_vantro_engine::QuadMesh& mesh, const zr_vantro_engine::QuadMesh& before);

// Surface follow compensation with its fold, pitch and boundary guards; fills cage.compensation.
void _guarded_follow_compensation_v1751(SyncedCage& cage, const BlockPlan& block_result, double fit_tol_cm,
                                        bool surface_follow_comp);

// Self-intersection contract, output-cage deviation, verdicts and the report.
SyncedBuildResult _verify_and_report_synced_cage_v1751(SyncedCage cage, BlockPlan& block_result, double fit_tol_cm,
                                                       const SyncedRoundsOutcome& rounds);

// The whole build. Fails with an error; no partial result.
SyncedBuildResult _build_synced_face_blocks_v1751(BlockPlan& block_result, double fit_tol_cm, double boundary_tol_cm,
                                                  std::int64_t relax_iters, bool surface_follow_comp = true,
                                                  bool strict_min_pitch = false);
SyncedBuildResult _build_synced_face_blocks_v1751(BlockPlan& block_result, double fit_tol_cm, double boundary_tol_cm,
                                                  std::int64_t relax_iters, bool surface_follow_comp,
                                                  bool strict_min_pitch, const SyncedBuildPasses& passes);

}  // namespace zr_vx_core
