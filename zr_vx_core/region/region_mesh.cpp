/*
 * Runs one region through preparation, the neck stage and a part build with a single outline, then
 * condenses the results into the record returned beside the cage. The neck stage comes before the
 * layout so that it can stop the build by throwing. The figures are read from the stage results
 * first, and the meshes are moved out at the end.
 */
#include "zr_vx_core/region/region_mesh.hpp"

#include <algorithm>

namespace zr_vx_core {

RegionMeshResult _build_vantro_region_mesh_v52(const std::vector<platform::Ptr<platform::BRepFace>>& comp_faces,
                                               const RegionBuildSettings& settings,
                                               const QuadBudgetValue& quad_budget, bool confirm_neck_split,
                                               const std::string& selection_label, bool surface_follow_comp) {
  const RegionPrep prep = _region_stage_prepare_v52(comp_faces, settings, selection_label);
  const RegionNeckStage neck = _region_neck_stage_v52(prep, confirm_neck_split);
  // Stays empty when the domain has no mapping (the best-fit plane mode); the outline then carries
  // its 3-D points alone.
  std::optional<std::vector<Vec2>> pts2;
  if (prep.mapping) pts2 = prep.mapping->pts2;
  RegionPartBuilds b = _region_part_builds_v52(prep, {RegionPartOutline{prep.loop_pts, pts2}}, {0}, false, quad_budget,
                                               settings.relax_iters, settings.fit_tol_cm, surface_follow_comp,
                                               selection_label);
  RegionMeshResult out;
  RegionMeshInfo& info = out.info;
  info.part_ranges = b.part_ranges;
  info._raw_part_ranges = b.raw_part_ranges;
  info.surface_follow_comp_requested = surface_follow_comp;
  // Folds the parts' records into one: flags by or, shift and residual by maximum, retreats by
  // sum, fold scale by minimum. Scales 0.8 and 0.5 give 0.5; with no records the defaults stay,
  // 1.0 for the scale.
  for (const auto& c : b.compensation_infos) {
    info.surface_follow_comp_applied = info.surface_follow_comp_applied || c.applied;
    info.surface_follow_comp_reverted = info.surface_follow_comp_reverted || c.reverted;
    info.surface_follow_comp_failed = info.surface_follow_comp_failed || c.failed;
    info.surface_follow_comp_max_shift = std::max(info.surface_follow_comp_max_shift, c.max_shift);
    info.surface_follow_comp_max_residual = std::max(info.surface_follow_comp_max_residual, c.max_residual);
    info.surface_follow_comp_local_retreat_vertices += c.local_retreat_vertices;
    info.surface_follow_comp_min_fold_scale = std::min(info.surface_follow_comp_min_fold_scale, c.fold_scale);
  }
  info.quality = _vantro_mesh_quality_v50(b.mesh, prep.normal_at, settings.fit_tol_cm);
  info.vertices = static_cast<std::int64_t>(b.mesh.verts.size());
  // One outline is built, so the first value stands for the region; 0 where the list is empty.
  info.k = b.part_k_values.empty() ? 0 : b.part_k_values.front();
  info.k_max = prep.k_max;
  for (const auto& p : b.part_infos) {
    info.sub_regions += static_cast<std::int64_t>(p.sub_regions.size());
    for (const auto& sr : p.sub_regions) {
      // One entry per sub-region, so the list's length equals sub_regions.
      info.sub_region_corners.push_back(sr.corners);
      if (sr.augmented) ++info.augmented_regions;
    }
  }
  info.boundary_pts_raw = static_cast<std::int64_t>(prep.outer_raw.size());
  info.boundary_pts = static_cast<std::int64_t>(prep.loop_pts.size());
  info.perimeter_loops = static_cast<std::int64_t>(prep.all_loops.size());
  info.filled_inner_loops = static_cast<std::int64_t>(prep.inner_loops.size());
  info.target_cell = prep.target_cell;
  if (!prep.domain.mode.empty()) info.mapping_mode = prep.domain.mode;
  info.relax_iters = b.relax_used_values.empty() ? 0 : b.relax_used_values.front();
  info.domain_stats = prep.domain.stats;
  info.neck_preflight = neck.preflight;
  info.neck_split_decision = neck.neck_detected ? neck.split_decision : std::string("whole_region");
  info.total_quad_budget = b.total_quad_budget;
  // A shortest side of 0 leaves the pitch without a value, so it is not reported as a pitch of 0.
  if (info.quality.edge_min > 0.0) info.actual_min_mesh_pitch = info.quality.edge_min;
  info.pitch_limit_active = prep.pitch_k_limited;
  // The moves come last: the quality and the vertex count above read b.mesh, whose content is
  // unspecified once moved from.
  info._raw_mesh = std::move(b.raw_mesh);
  out.mesh = std::move(b.mesh);
  return out;
}

}  // namespace zr_vx_core
