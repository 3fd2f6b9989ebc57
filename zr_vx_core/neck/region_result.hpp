// The closing phase of a region build: the joined cage and its raw twin oriented along the
// region's normals, the output cage checked, and the two records that leave the build: the
// region's report and the description of the selected part or parts of the source region.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zr_vantro_engine/neck_preflight.hpp"
#include "zr_vantro_engine/quad_mesh.hpp"
#include "zr_vx_core/neck/region_build.hpp"
#include "zr_vx_core/host/source_topology_job.hpp"
#include "zr_vx_core/neck/tolerances.hpp"

namespace zr_vx_core {


// The report of one built region.
struct RegionMeshInfo {
  std::string method;
  std::string engine;
  std::int64_t faces_in_region = 0;
  std::int64_t boundary_pts_raw = 0;
  std::int64_t boundary_pts = 0;
  std::int64_t perimeter_loops = 0;
  std::int64_t filled_inner_loops = 0;
  double target_cell = 0.0;
  double raw_target_cell = 0.0;
  double requested_min_mesh_pitch = 0.0;
  double actual_min_mesh_pitch = 0.0;
  double raw_actual_min_mesh_pitch = 0.0;
  bool pitch_limit_active = false;
  std::int64_t k = 0;
  std::vector<std::int64_t> part_k;
  std::vector<std::int64_t> part_requested_k;
  std::int64_t quad_budget = 0;
  std::vector<std::int64_t> part_quad_budget;
  bool density_reduced = false;
  std::int64_t decompose_calls = 0;
  std::int64_t k_max = 0;
  std::int64_t sub_regions = 0;
  std::vector<std::int64_t> sub_region_corners;
  std::int64_t augmented_regions = 0;
  std::int64_t vertices = 0;
  std::int64_t quads = 0;
  std::int64_t relax_iters = 0;
  MeshQuality quality;
  std::string mapping_mode;
  DomainStats domain_stats;
  std::optional<zr_vantro_engine::NeckPreflight> neck_preflight;
  bool neck_detected = false;
  std::string neck_split_decision;
  bool neck_split_applied = false;
  bool neck_partitioned = false;
  std::int64_t neck_parts_total = 1;
  std::int64_t neck_parts_selected = 1;
  std::vector<std::int64_t> neck_selected_indices;
  bool partial_selection = false;
  bool neck_boundary_welded = false;
  std::int64_t neck_seam_welds = 0;
  std::int64_t output_components = 1;
  std::vector<PartRange> part_ranges;
  std::vector<PartBuildInfo> part_infos;
  std::int64_t internal_seams = 0;
  std::int64_t internal_seams_locked = 0;
  bool surface_follow_comp_requested = false;
  bool surface_follow_comp_applied = false;
  bool surface_follow_comp_reverted = false;
  bool surface_follow_comp_failed = false;
  // The cage still crosses the cages built before it, whose rims its own could not be made to meet.
  bool crosses_cages_built_before = false;
  double surface_follow_comp_max_shift = 0.0;
  double surface_follow_comp_max_residual = 0.0;
  std::int64_t surface_follow_comp_local_retreat_vertices = 0;
  double surface_follow_comp_min_fold_scale = 1.0;
  zr_vantro_engine::QuadMesh _raw_mesh;
  std::vector<PartRange> _raw_part_ranges;
  SourceTopologyJob _source_topology_job;
};

// What the driver knows when the closing phase starts.
struct RegionResultInputs {
  const std::vector<platform::Ptr<platform::BRepFace>>* comp_faces = nullptr;
  double fit_tol_cm = DEFAULT_FIT_TOL_CM;
  std::int64_t relax_iters = 0;
  bool surface_follow_comp = true;
  std::string selection_label;
  const RegionPrep* prep = nullptr;
  RegionNeckStage neck;
  bool split_applied = false;
  std::vector<RegionPartOutline> parts;
  std::vector<std::int64_t> selected_indices;
};

// Orients both cages (when the region has normals), refuses an output cage with degenerate or
// locally inverted quads ("VANTRO assembled mesh produced {} degenerate quads" / "... locally
// inverted quads"), logs the closing line of stage 6 and returns the oriented cage with its
// report.
std::pair<zr_vantro_engine::QuadMesh, RegionMeshInfo> _region_mesh_result_v52(const RegionResultInputs& in,
                                                                              RegionPartBuilds builds);

// One smooth selected region built into one quad cage in six logged stages. A detected neck
// with confirm_neck_split false builds the whole region; with it true the user confirms the
// split at the neck (an answer given before for the same cut is reused), the region is split
// and the parts chosen in the part box are built; a cancelled box raises OperationCancelled
// before any layout.
std::pair<zr_vantro_engine::QuadMesh, RegionMeshInfo> _build_vantro_region_mesh_v52(
    const std::vector<platform::Ptr<platform::BRepFace>>& comp_faces, const RegionBuildSettings& settings,
    const QuadBudgetValue& quad_budget = std::monostate{}, bool confirm_neck_split = true,
    const std::string& selection_label = "", bool surface_follow_comp = true);

}  // namespace zr_vx_core
