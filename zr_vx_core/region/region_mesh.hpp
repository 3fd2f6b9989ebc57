// The region quad-mesh build as the conversion pipeline calls it: preparation, the neck stage,
// the budgets and part builds, and the record the pipeline reports from.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zr_vantro_engine/neck_preflight.hpp"
#include "zr_vantro_engine/quad_mesh.hpp"
#include "zr_vx_core/region/cage_handover.hpp"
#include "zr_vx_core/region/mesh_quality.hpp"
#include "zr_vx_core/region/part_budgets.hpp"
#include "zr_vx_core/region/region_domain.hpp"
#include "zr_vx_core/region/region_build.hpp"

namespace zr_vx_core {

// What one region build did, as far as the pipeline reads it.
struct RegionMeshInfo {
  std::vector<PartRange> part_ranges;
  std::optional<zr_vantro_engine::QuadMesh> _raw_mesh;
  std::vector<PartRange> _raw_part_ranges;
  // Follow compensation over the region's parts: any part applied / reverted / failed.
  bool surface_follow_comp_requested = false;
  bool surface_follow_comp_applied = false;
  bool surface_follow_comp_reverted = false;
  bool surface_follow_comp_failed = false;
  double surface_follow_comp_max_shift = 0.0;     // cm
  double surface_follow_comp_max_residual = 0.0;  // cm
  std::int64_t surface_follow_comp_local_retreat_vertices = 0;
  double surface_follow_comp_min_fold_scale = 1.0;
  std::int64_t output_components = 1;
  bool partial_selection = false;
  bool neck_partitioned = false;
  MeshQuality quality;  // of the whole cage
  std::int64_t vertices = 0;
  std::int64_t k = 0;
  std::int64_t k_max = 0;
  std::int64_t sub_regions = 0;
  std::vector<std::int64_t> sub_region_corners;
  std::int64_t augmented_regions = 0;
  std::int64_t boundary_pts_raw = 0;
  std::int64_t boundary_pts = 0;
  std::int64_t perimeter_loops = 1;
  std::int64_t filled_inner_loops = 0;
  double target_cell = 0.0;  // cm
  std::string mapping_mode = "unknown";
  std::int64_t relax_iters = 0;
  std::string method = "VANTRO";
  DomainStats domain_stats;
  std::optional<zr_vantro_engine::NeckPreflight> neck_preflight;
  bool neck_split_applied = false;
  std::string neck_split_decision = "whole_region";
  std::int64_t total_quad_budget = 12000;
  // Pitch facts: the cage's shortest side (cm) and whether the minimum pitch capped the levels.
  std::optional<double> actual_min_mesh_pitch;
  bool pitch_limit_active = false;
};

struct RegionMeshResult {
  zr_vantro_engine::QuadMesh mesh;
  RegionMeshInfo info;
};

// Builds one region of faces as a whole (one part: the region's working outer loop). A fired neck
// preflight with confirm_neck_split true stops with OperationCancelled before any layout (the
// split confirmation is not offered); otherwise the whole region is laid out. Errors of the
// preparation and the layout pass through.
RegionMeshResult _build_vantro_region_mesh_v52(const std::vector<platform::Ptr<platform::BRepFace>>& comp_faces,
                                               const RegionBuildSettings& settings,
                                               const QuadBudgetValue& quad_budget, bool confirm_neck_split,
                                               const std::string& selection_label, bool surface_follow_comp);

}  // namespace zr_vx_core
