/*
 * Closes a region build by turning the joined cage and its raw twin into the returned mesh and one
 * report. _build_vantro_region_mesh_v52 runs the stages in order (preparation, neck split, part
 * builds, closing step), each fed by the results before it. The closing step orients and checks
 * first, fills the report while the builds are still intact, describes the source outline in 3-D
 * and 2-D, and moves the large members out last. A failed check throws, so no report leaves for
 * such a cage.
 */
#include "zr_vx_core/neck/region_result.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <stdexcept>

#include "zr_vantro_engine/frame.hpp"
#include "zr_vantro_engine/plane_mapping.hpp"
#include "zr_vx_core/host/cage_contracts.hpp"
#include "zr_vx_core/host/entities.hpp"
#include "zr_vx_core/neck/tolerances.hpp"
#include "zr_vx_core/region/cut_polylines.hpp"
#include "zr_vx_core/region/seeded_projection.hpp"
#include "zr_vx_core/shell/log.hpp"

namespace zr_vx_core {

namespace zve = zr_vantro_engine;

// Takes the builds by value because their meshes, ranges and part records are moved into the
// result. in.prep has to be set, since it is dereferenced at once.
std::pair<zve::QuadMesh, RegionMeshInfo> _region_mesh_result_v52(const RegionResultInputs& in,
                                                                 RegionPartBuilds b) {
  const RegionPrep& prep = *in.prep;
  // The normals at every quad's centre, of the cage and of its raw twin, each beside the foot of
  // the quad before it.
  const std::function<Vec3(const Vec3&)> normal_at = _seeded_normal_at(_seeded_projection_of(prep, true), prep);
  // An empty function means there are no normals to follow: both cages then keep the winding they
  // came with, and the quality check below receives the same empty function.
  if (normal_at) {
    b.mesh.orient_consistently(normal_at);
    b.raw_mesh.orient_consistently(normal_at);
  }
  // Measured after the orientation because it is given the same normals. Its counts decide the two
  // throws below, and the whole record goes into the report.
  const MeshQuality quality = _vantro_mesh_quality_v50(b.mesh, normal_at, in.fit_tol_cm);
  if (quality.degenerate > 0)
    throw std::runtime_error(fmt::format("VANTRO assembled mesh produced {} degenerate quads", quality.degenerate));
  if (quality.mixed_folds > 0)
    throw std::runtime_error(
        fmt::format("VANTRO assembled mesh produced {} locally inverted quads", quality.mixed_folds));
  std::vector<zve::SubRegionInfo> subs;
  for (const auto& pi : b.part_infos) subs.insert(subs.end(), pi.sub_regions.begin(), pi.sub_regions.end());
  // Pointers into in.parts, valid as long as the caller's inputs live. at() throws
  // std::out_of_range for an index outside the list.
  std::vector<const RegionPartOutline*> selected;
  for (std::int64_t i : in.selected_indices) selected.push_back(&in.parts.at(static_cast<std::size_t>(i)));
  // With 3 parts after a split, choosing 2 is partial and choosing 3 is not; an unsplit region is
  // not partial whatever its lists hold.
  const bool partial = in.split_applied && in.selected_indices.size() < in.parts.size();
  // A connected sheet or an unsplit region counts as one piece. Parts left separate count one
  // each, so 2 selected parts give 2.
  const std::int64_t components =
      (b.connected_neck_mesh || !in.split_applied) ? 1 : static_cast<std::int64_t>(selected.size());
  _log(fmt::format("VANTRO v5.25 stage 6/6 complete: assembled verts={} / quads={} / components={}",
                   b.mesh.verts.size(), b.mesh.quads.size(), components));

  RegionMeshInfo r;
  const std::string prefix = b.connected_neck_mesh ? "Geometry Engine neck split / connected conformal sheet + "
                             : in.split_applied    ? "Geometry Engine neck split / selected parts + "
                                                   : "Geometry Engine complete region + ";
  r.method = prefix + prep.domain.mode;
  r.engine = zve::ENGINE_VERSION;
  r.faces_in_region = static_cast<std::int64_t>(in.comp_faces ? in.comp_faces->size() : prep.comp_faces.size());
  r.boundary_pts_raw = static_cast<std::int64_t>(prep.outer_raw.size());
  r.boundary_pts = static_cast<std::int64_t>(prep.loop_pts.size());
  r.perimeter_loops = static_cast<std::int64_t>(prep.all_loops.size());
  r.filled_inner_loops = static_cast<std::int64_t>(prep.inner_loops.size());
  r.target_cell = prep.target_cell;
  r.raw_target_cell = prep.raw_target_cell;
  // A zero or negative pitch is reported as 0, which also switches off the limit flag below.
  const double pitch = prep.min_mesh_pitch > 0.0 ? prep.min_mesh_pitch : 0.0;
  r.requested_min_mesh_pitch = pitch;
  r.actual_min_mesh_pitch = _mesh_min_edge_length_v1761(b.mesh);
  r.raw_actual_min_mesh_pitch = _mesh_min_edge_length_v1761(b.raw_mesh);
  // With a pitch of 0.5, a raw target cell of 0.3 sets the flag; a raw cell of 0.8 sets it only if
  // the preparation had already limited k for the pitch.
  r.pitch_limit_active = pitch > 0.0 && (prep.raw_target_cell < pitch || prep.pitch_k_limited);
  r.k = prep.k_requested;
  // Restarts from the first part instead of the requested k, so that a request larger than what
  // was built cannot win the maximum. Parts built with 4 and 6 report 6 even if 10 was requested.
  if (!b.part_infos.empty()) {
    r.k = b.part_infos[0].k;
    for (const auto& pi : b.part_infos) r.k = std::max(r.k, pi.k);
  }
  for (const auto& pi : b.part_infos) {
    r.part_k.push_back(pi.k);
    r.part_requested_k.push_back(pi.requested_k);
    // One part held back by its budget is enough to mark the whole region as reduced.
    r.density_reduced = r.density_reduced || pi.budget_limited;
    r.decompose_calls += pi.decompose_calls;
  }
  r.quad_budget = b.total_quad_budget;
  r.part_quad_budget = b.part_quad_budgets;
  r.k_max = prep.k_max;
  r.sub_regions = static_cast<std::int64_t>(subs.size());
  for (const auto& s : subs) {
    r.sub_region_corners.push_back(s.corners);
    r.augmented_regions += s.augmented ? 1 : 0;
  }
  r.vertices = static_cast<std::int64_t>(b.mesh.verts.size());
  r.quads = static_cast<std::int64_t>(b.mesh.quads.size());
  // Reports the lowest count used, so parts relaxed 8 and 3 times give 3. The empty test comes
  // first because min_element would return end(), which must not be dereferenced.
  r.relax_iters = b.relax_used_values.empty()
                      ? in.relax_iters
                      : *std::min_element(b.relax_used_values.begin(), b.relax_used_values.end());
  r.quality = quality;
  r.mapping_mode = prep.domain.mode;
  r.domain_stats = prep.domain.stats;
  r.neck_preflight = in.neck.preflight;
  r.neck_detected = in.neck.neck_detected;
  r.neck_split_decision = in.neck.split_decision;
  r.neck_split_applied = in.split_applied;
  r.neck_partitioned = in.split_applied;
  r.neck_parts_total = static_cast<std::int64_t>(in.parts.size());
  r.neck_parts_selected = static_cast<std::int64_t>(in.selected_indices.size());
  // The report counts parts from 1, while selected_indices counts from 0: a selection of 0 and 2
  // is reported as 1 and 3.
  for (std::int64_t i : in.selected_indices) r.neck_selected_indices.push_back(i + 1);
  r.partial_selection = partial;
  r.neck_boundary_welded = b.connected_neck_mesh;
  // Joining n parts is counted as n - 1 welds, so 3 parts give 2. The size is cast to signed
  // before the subtraction, so an empty list gives -1, raised to 0, and does not wrap around.
  r.neck_seam_welds =
      b.connected_neck_mesh ? std::max<std::int64_t>(0, static_cast<std::int64_t>(in.parts.size()) - 1) : 0;
  r.output_components = components;
  r.surface_follow_comp_requested = in.surface_follow_comp;
  // Merges the parts' records by worst case: flags are or-ed, shift and residual take the maximum,
  // retreated vertices are summed and the fold scale takes the minimum. With no records the
  // defaults stand, including a fold scale of 1.0.
  for (const auto& c : b.compensation_infos) {
    r.surface_follow_comp_applied = r.surface_follow_comp_applied || c.applied;
    r.surface_follow_comp_reverted = r.surface_follow_comp_reverted || c.reverted;
    r.surface_follow_comp_failed = r.surface_follow_comp_failed || c.failed;
    r.surface_follow_comp_max_shift = std::max(r.surface_follow_comp_max_shift, c.max_shift);
    r.surface_follow_comp_max_residual = std::max(r.surface_follow_comp_max_residual, c.max_residual);
    r.surface_follow_comp_local_retreat_vertices += c.local_retreat_vertices;
    r.surface_follow_comp_min_fold_scale = std::min(r.surface_follow_comp_min_fold_scale, c.fold_scale);
  }

  SourceTopologyJob job;
  job.label = in.selection_label.empty() ? "Region" : in.selection_label;
  if (in.comp_faces)
    for (const auto& f : *in.comp_faces) {
      // A face with an empty token is skipped, so face_tokens can be shorter than the face list
      // and its positions need not match.
      std::string token = _entity_token(f);
      if (!token.empty()) job.face_tokens.push_back(std::move(token));
    }
  job.partial = partial;
  job.source_boundary3 = prep.loop_pts;
  // The lift and the 2-D outline are taken from the mapping together, so both use the same
  // coordinates.
  if (prep.mapping && prep.mapping->to2d) {
    job.to2d = prep.mapping->to2d;
    job.source_boundary2 = prep.mapping->pts2;
  }
  // Both lists get one entry per selected part. A part without 2-D points adds an empty outline,
  // which keeps the indices aligned.
  for (const auto* p : selected) {
    job.selected_boundaries3.push_back(p->points3);
    job.selected_boundaries2.push_back(p->points2.value_or(std::vector<Vec2>{}));
  }
  // Without a lift from the mapping, a plane is laid through the outline. The source boundary and
  // the selected parts are all projected again with it, replacing any 2-D points the parts
  // brought, so that everything in the job shares one coordinate system.
  if (!job.to2d) {
    job.to2d = zve::make_plane_mapping(prep.loop_pts).to2d_fn();
    std::vector<Vec2> src;
    for (const Vec3& p : prep.loop_pts) src.push_back(job.to2d(p));
    job.source_boundary2 = std::move(src);
    job.selected_boundaries2.clear();
    for (const auto& outline : job.selected_boundaries3) {
      std::vector<Vec2> pts;
      for (const Vec3& p : outline) pts.push_back(job.to2d(p));
      job.selected_boundaries2.push_back(std::move(pts));
    }
  }
  // The largest of the three wins: a mesh tolerance of 0.04 contributes 0.01, which holds unless
  // the diagonal's share or the absolute floor is greater.
  const double cut_tol = std::max({0.25 * prep.mesh_tol, CUT_TOL_DIAG_FRACTION * prep.diag, CUT_TOL_ABS_FLOOR});
  job.cut_polylines3 = _extract_conversion_cut_polylines_v152(prep.loop_pts, job.selected_boundaries3, cut_tol);
  job.project = prep.project;
  job.normal_at = prep.normal_at;
  job.mesh_tol = prep.mesh_tol;
  job.diag = prep.diag;

  // The moves come last because the counts, pitches and loops above still read these members.
  r.part_ranges = std::move(b.part_ranges);
  r.part_infos = std::move(b.part_infos);
  r._raw_mesh = std::move(b.raw_mesh);
  r._raw_part_ranges = std::move(b.raw_part_ranges);
  r._source_topology_job = std::move(job);
  return {std::move(b.mesh), std::move(r)};
}

std::pair<zve::QuadMesh, RegionMeshInfo> _build_vantro_region_mesh_v52(
    const std::vector<platform::Ptr<platform::BRepFace>>& comp_faces, const RegionBuildSettings& settings,
    const QuadBudgetValue& quad_budget, bool confirm_neck_split, const std::string& selection_label,
    bool surface_follow_comp) {
  const RegionPrep prep = _region_stage_prepare_v52(comp_faces, settings, selection_label);
  RegionResultInputs in;
  in.comp_faces = &comp_faces;
  in.fit_tol_cm = settings.fit_tol_cm;
  in.relax_iters = settings.relax_iters;
  in.surface_follow_comp = surface_follow_comp;
  in.selection_label = selection_label;
  // Points at the local prep, which outlives the closing call made in the return statement.
  in.prep = &prep;
  // The whole stage result is kept because the report reads its preflight, detection and decision.
  // The parts and selection are copied out of it, so the part builds and the report work from the
  // same lists.
  in.neck = _region_neck_stage_v52(prep, confirm_neck_split, {}, selection_label, settings.keep_every_part);
  in.parts = in.neck.parts;
  in.selected_indices = in.neck.selected_indices;
  in.split_applied = in.neck.split_applied;
  RegionPartBuilds builds = _region_part_builds_v52(prep, in.parts, in.selected_indices, in.split_applied, quad_budget,
                                                    settings.relax_iters, settings.fit_tol_cm, surface_follow_comp,
                                                    selection_label);
  return _region_mesh_result_v52(in, std::move(builds));
}

}  // namespace zr_vx_core
