// The region and per-face strategies: the selection built by the region quad-mesh build, either
// smooth region by smooth region or one face at a time, each build added to the run's two cages.
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "zr_vantro_engine/py_compat.hpp"
#include "zr_vx_core/host/cage_contracts.hpp"
#include "zr_vx_core/host/cage_coverage.hpp"
#include "zr_vx_core/host/outer_loop.hpp"
#include "zr_vx_core/pipeline/cage_deviation.hpp"
#include "zr_vx_core/pipeline/face_blocks_alone.hpp"
#include "zr_vx_core/pipeline/tolerances.hpp"
#include "zr_vx_core/region/boundary_fallback_grids.hpp"
#include "zr_vx_core/region/combined_projection.hpp"
#include "zr_vx_core/region/component_fallback.hpp"
#include "zr_vx_core/region/split_triangle_cage.hpp"
#include "zr_vx_core/region/tube_strip.hpp"
#include "zr_vx_core/blocks/face_grid.hpp"
#include "zr_vx_core/host/edge_vertex_point.hpp"
#include "zr_vx_core/host/entities.hpp"
#include "zr_vx_core/host/face_membership.hpp"
#include "zr_vx_core/host/grid_checks.hpp"
#include "zr_vx_core/host/grid_output.hpp"
#include "zr_vx_core/pipeline/stages.hpp"
#include "zr_vx_core/pipeline/walled_holes.hpp"
#include "zr_vx_core/region/hole_rims.hpp"
#include "zr_vx_core/neck/keyhole_region.hpp"
#include "zr_vx_core/region/open_holes.hpp"
#include "zr_vx_core/region/shared_rims.hpp"
#include "zr_vx_core/host/polyline_distances.hpp"
#include "zr_vx_core/region/region_perimeter.hpp"
#include "zr_vx_core/region/region_domain.hpp"
#include "zr_vx_core/region/rim_matched_grid.hpp"
#include "zr_vx_core/neck/region_result.hpp"
#include "zr_vx_core/host/region_topology.hpp"
#include "zr_vx_core/region/smooth_components.hpp"
#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/shell/errors.hpp"
#include "zr_vx_core/shell/language.hpp"
#include "zr_vx_core/shell/log.hpp"
#include "zr_vx_core/shell/state.hpp"

namespace zr_vx_core {

namespace zve = zr_vantro_engine;

namespace {

using Faces = std::vector<platform::Ptr<platform::BRepFace>>;

// The cage content of both builders before an attempt; an attempt that fails puts it back, so a
// failed attempt leaves no vertex, quad or weld entry behind. Flags such as preserve_groups stay
// as the attempt set them.
class CageSnapshot {
 public:
  explicit CageSnapshot(const BuildRunState& s)
      : verts_(s.builder.vertices), quads_(s.builder.quads), map_(s.builder._map),
        raw_verts_(s.raw_builder.vertices), raw_quads_(s.raw_builder.quads), raw_map_(s.raw_builder._map) {}
  void restore(BuildRunState& s) const {
    s.builder.vertices = verts_;
    s.builder.quads = quads_;
    s.builder._map = map_;
    s.raw_builder.vertices = raw_verts_;
    s.raw_builder.quads = raw_quads_;
    s.raw_builder._map = raw_map_;
  }
  // As restore, handing the content over instead of copying it.
  void move_into(BuildRunState& s) && {
    s.builder.vertices = std::move(verts_);
    s.builder.quads = std::move(quads_);
    s.builder._map = std::move(map_);
    s.raw_builder.vertices = std::move(raw_verts_);
    s.raw_builder.quads = std::move(raw_quads_);
    s.raw_builder._map = std::move(raw_map_);
  }

 private:
  std::vector<CagePoint> verts_;
  std::vector<GroupedQuad> quads_;
  std::map<WeldKey, std::int64_t> map_;
  std::vector<CagePoint> raw_verts_;
  std::vector<GroupedQuad> raw_quads_;
  std::map<WeldKey, std::int64_t> raw_map_;
};

// The settings every region build gets from the run, each held to its floor.
RegionBuildSettings region_settings(const BuildRunState& s) {
  const BuildRequest& r = s.req;
  const std::int64_t max_face_div = s.max_face_div;
  RegionBuildSettings set;
  set.run = *s.run;
  set.u_div = static_cast<double>(std::max<std::int64_t>(2, r.u_div));
  set.v_div = static_cast<double>(std::max<std::int64_t>(2, r.v_div));
  set.samples_per_coedge = static_cast<double>(std::max<std::int64_t>(4, r.samples_per_coedge));
  set.fit_tol_cm = std::max(SURFACE_TOLERANCE_FLOOR, r.fit_tol_cm);
  set.boundary_tol_cm = std::max(0.0, r.boundary_tol_cm);
  set.boundary_auto_max_div = static_cast<double>(std::max<std::int64_t>(2, r.boundary_auto_max_div));
  set.max_face_div = static_cast<double>(std::max<std::int64_t>(8, max_face_div));
  set.relax_iters = std::max<std::int64_t>(0, r.relax_iters);
  return set;
}

std::string mapping_of(const RegionMeshInfo& i) { return i.mapping_mode.empty() ? "unknown" : i.mapping_mode; }

std::string region_ok_line(std::size_t idx, std::size_t faces, std::int64_t qn, const RegionMeshInfo& i) {
  return fmt::format(
      "Region {}: VANTRO OK / faces={} / quads={} / verts={} / k={}/max{} / subRegions={} corners={} augmented={} / "
      "boundaryPts={}->{} / loops={} filledHoles={} / targetCell={:.4g}cm / edge(min/avg/max)={:.4g}/{:.4g}/{:.4g}cm "
      "/ ratio={:.3g} / mapping={} / relax={} / method={}",
      idx, faces, qn, i.vertices, i.k, i.k_max, i.sub_regions, i.sub_region_corners, i.augmented_regions,
      i.boundary_pts_raw, i.boundary_pts, i.perimeter_loops, i.filled_inner_loops, i.target_cell, i.quality.edge_min,
      i.quality.edge_avg, i.quality.edge_max, i.quality.edge_ratio, mapping_of(i), i.relax_iters, method_of(i));
}

std::int64_t stat_int(const DomainStats& ds, const char* key) {
  return static_cast<std::int64_t>(ds.number(key).value_or(0.0));
}

// The follow-compensation line of a built region or face, when compensation was requested.
void report_follow_compensation(BuildRunState& s, const std::string& item, const RegionMeshInfo& i) {
  if (!i.surface_follow_comp_requested) return;
  report_line(s, fmt::format("{} T-spline follow compensation: applied={} / reverted={} / failed={} / "
                             "maxShift={:.4g}mm / residual={:.4g}mm / localRetreat={} / foldScale={:.3f}",
                             item, zve::py_bool_str(i.surface_follow_comp_applied),
                             zve::py_bool_str(i.surface_follow_comp_reverted),
                             zve::py_bool_str(i.surface_follow_comp_failed), i.surface_follow_comp_max_shift * 10.0,
                             i.surface_follow_comp_max_residual * 10.0, i.surface_follow_comp_local_retreat_vertices,
                             i.surface_follow_comp_min_fold_scale));
}

// Reports one built region: OK, follow-compensation, domain and neck lines.
void report_region(BuildRunState& s, std::size_t idx, std::size_t faces, std::int64_t qn, const RegionMeshInfo& i) {
  report_line(s, region_ok_line(idx, faces, qn, i));
  report_follow_compensation(s, fmt::format("Region {}", idx), i);
  const DomainStats& ds = i.domain_stats;
  if (!ds.entries.empty())
    report_line(s, fmt::format("Region {} domain: verts={} / tris={} / boundaryLoops={} / tessTol={:.4g}cm / "
                               "weldTol={:.4g}cm / capTris={} / UVrecon={:.4g}cm",
                               idx, stat_int(ds, "domain_verts"), stat_int(ds, "domain_tris"),
                               stat_int(ds, "domain_boundary_loops"), ds.number("tess_tol").value_or(0.0),
                               ds.number("weld_tol").value_or(0.0), stat_int(ds, "cap_tris"),
                               ds.number("uv_reconstruction").value_or(0.0)));
  const auto& pf = i.neck_preflight;
  if (i.neck_split_applied) {
    std::string line = fmt::format(
        "Region {} neck: split confirmed / selected={}/{} / indices={} / outputComponents={} / welded={} / "
        "partial={} / partK={}",
        idx, i.neck_parts_selected, i.neck_parts_total, i.neck_selected_indices, i.output_components,
        zve::py_bool_str(i.neck_boundary_welded), zve::py_bool_str(i.partial_selection), i.part_k);
    if (pf) line += fmt::format(" / width={:.4g}cm / prominence={:.3g}x", pf->width, pf->prominence);
    report_line(s, line);
  } else if (pf && pf->fired)
    report_line(s, fmt::format("Region {} neck: detected / decision={} / complete region kept", idx,
                               i.neck_split_decision));
  else if (pf && pf->void_)
    report_line(s, fmt::format("Region {} slot/void candidate detected; no cross-void neck split was made.", idx));
}


QuadBudgetValue budget_of(const BuildRequest& r) {
  const std::optional<std::int64_t> budget = region_quad_budget(r.tspline_quad_limit);
  return budget ? QuadBudgetValue(*budget) : QuadBudgetValue(std::monostate{});
}

// What one successful region-build attempt added.
struct RegionRoute {
  std::int64_t qn = 0;
  RegionMeshInfo info;
  std::optional<CageDeviation> deviation;  // of the cage it added, where that was measured
};

// One attempt of the region build on `comp_faces`: the build, its pitch facts, both cages under
// `group`, the compensation flags, group preservation, the no-quads check, then the tokens (or the
// partial job), the neck counter and ok_faces. A failure leaves the cages as the attempt found
// them; the caller decides what follows. With `cages_before`, an attempt that succeeds leaves the
// cage content it started from there.
RegionRoute region_route(BuildRunState& s, const Faces& comp_faces, const RegionBuildSettings& settings,
                         const QuadBudgetValue& budget_value, const std::string& label, const std::string& group,
                         const char* no_quads_message, const StrategyCalls& calls,
                         std::optional<CageSnapshot>* cages_before = nullptr) {
  CageSnapshot before(s);
  const std::size_t first_quad = s.builder.quads.size(), first_raw_quad = s.raw_builder.quads.size();
  // The run's settings as they stand (a region's cells held finer).
  RegionBuildSettings set = settings;
  set.run = *s.run;
  try {
    auto [mesh, info] =
        calls.region_build
            ? calls.region_build(comp_faces, set, budget_value, s.req.confirm_neck_split, label,
                                 s.req.surface_follow_comp)
            : _build_vantro_region_mesh_v52(comp_faces, set, budget_value, s.req.confirm_neck_split, label,
                                            s.req.surface_follow_comp);
    BuildPitchFacts pitch;
    pitch.actual_min_mesh_pitch = info.actual_min_mesh_pitch;
    pitch.pitch_limit_active = info.pitch_limit_active;
    s.merge_fallback_pitch_info(&pitch);
    const std::int64_t qn = _builder_add_vantro_mesh_v52(s.builder, group, mesh, settings.fit_tol_cm, info.part_ranges);
    if (!info._raw_mesh.quads.empty() || !info._raw_mesh.verts.empty())
      _builder_add_vantro_mesh_v52(s.raw_builder, group, info._raw_mesh, settings.fit_tol_cm,
                                   info._raw_part_ranges.empty() ? info.part_ranges : info._raw_part_ranges);
    s.compensation_applied_any = s.compensation_applied_any || info.surface_follow_comp_applied;
    s.compensation_reverted_any = s.compensation_reverted_any || info.surface_follow_comp_reverted;
    s.compensation_failed_any = s.compensation_failed_any || info.surface_follow_comp_failed;
    if (info.surface_follow_comp_applied)
      s.compensation_max_shift = std::max(s.compensation_max_shift, info.surface_follow_comp_max_shift);
    if (info.output_components > 1) s.builder.preserve_groups = s.raw_builder.preserve_groups = true;
    if (qn <= 0) throw std::runtime_error(no_quads_message);
    if (info.partial_selection) {
      s.partial_region_selection = true;
      s.partial_source_topology_jobs.push_back(info._source_topology_job);
    } else {
      for (auto& t : collect_face_tokens(comp_faces)) s.converted_full_face_tokens.push_back(std::move(t));
    }
    if (info.neck_partitioned) ++s.neck_split_regions;
    s.ok_faces += static_cast<std::int64_t>(comp_faces.size());
    std::optional<CageDeviation> deviation = _measure_item_deviation(s, label, comp_faces, first_quad, first_raw_quad);
    if (cages_before) cages_before->emplace(std::move(before));
    return RegionRoute{qn, std::move(info), deviation};
  } catch (...) {
    before.restore(s);
    throw;
  }
}

std::string face_ok_line(std::size_t idx, std::int64_t qn, const RegionMeshInfo& i) {
  return fmt::format(
      "Face {}: VANTRO OK / quads={} / verts={} / k={}/max{} / subRegions={} corners={} / boundaryPts={}->{} / "
      "loops={} / targetCell={:.4g}cm / edge(min/avg/max)={:.4g}/{:.4g}/{:.4g}cm / mapping={} / relax={} / method={}",
      idx, qn, i.vertices, i.k, i.k_max, i.sub_regions, i.sub_region_corners, i.boundary_pts_raw, i.boundary_pts,
      i.perimeter_loops, i.target_cell, i.quality.edge_min, i.quality.edge_avg, i.quality.edge_max, mapping_of(i),
      i.relax_iters, method_of(i));
}

// The grid counts every fallback gets from the run, each held to its floor.
struct GridCounts {
  std::int64_t u_div, v_div, samples_per_coedge, max_face_div;
  double fit_tol_cm;
};

GridCounts grid_counts(const BuildRequest& r, std::int64_t max_face_div) {
  return GridCounts{std::max<std::int64_t>(2, r.u_div), std::max<std::int64_t>(2, r.v_div),
                    std::max<std::int64_t>(4, r.samples_per_coedge), std::max<std::int64_t>(8, max_face_div),
                    std::max(SURFACE_TOLERANCE_FLOOR, r.fit_tol_cm)};
}

// Records an item of which every attempt failed: its entry of `failed` and what the user is told
// of it.
void record_failure(BuildRunState& s, const std::string& item, const std::string& text, FailureCause cause) {
  s.failed.emplace_back(item, text);
  s.failure_causes.push_back(std::move(cause));
}

FailureCause region_cause(std::size_t idx, const Faces& faces, const std::string& reason) {
  return FailureCause{FailureCause::Item::region, static_cast<std::int64_t>(idx), 0, faces, reason};
}

// What a closed region's patches left: whether a face's patch was left crossing the patches built
// before it (drawing its rim in off them did not clear it), and the failure of the last face whose
// grid folds over itself, if any.
struct ClosedPatches {
  bool cross = false;
  std::optional<std::string> folded;
};

// A closed region (no perimeter edges): every face as a patch of its own. The attempt adds its
// patches to the output cage or, when it fails as a whole, nothing.
ClosedPatches closed_region_fallback(BuildRunState& s, std::size_t idx, const Faces& comp_faces, const StrategyCalls& calls,
                            const std::function<CageRim(const QuadObjBuilder&)>& cage_rims,
                            const std::vector<std::size_t>& ringed) {
  report_line(s, fmt::format("Region {}: no outer perimeter detected; closed/all-selected component. Auto fallback "
                             "to per-face structured Quad patches.",
                             idx));
  const GridCounts g = grid_counts(s.req, s.max_face_div);
  const CageSnapshot before(s);
  const std::size_t first_quad = s.builder.quads.size(), first_raw_quad = s.raw_builder.quads.size();
  try {
    const PerFaceFallbackResult fb = _build_component_per_face_fallback(
        s.builder, comp_faces, static_cast<std::int64_t>(idx), static_cast<double>(g.u_div),
        static_cast<double>(g.v_div), static_cast<double>(g.samples_per_coedge), g.fit_tol_cm,
        static_cast<double>(g.max_face_div), s.req.allow_mesh_bbox, calls.perimeter_grid, cage_rims, ringed);
    s.ok_faces += fb.local_ok;
    if (fb.local_ok == static_cast<std::int64_t>(comp_faces.size())) {
      for (auto& t : collect_face_tokens(comp_faces)) s.converted_full_face_tokens.push_back(std::move(t));
    } else {
      // Only some faces became patches: none of the region's source faces may be removed.
      s.report.push_back(fmt::format(
          "Region {} closed fallback was partial; source BRep faces are retained for safety.", idx));
    }
    s.total_fallback += fb.local_rejected;
    for (const auto& line : fb.local_report) report_line(s, line);
    ClosedPatches out{fb.patches_cross, std::nullopt};
    for (const auto& [face, text] : fb.local_failed) {
      if (std::find(fb.local_folded.begin(), fb.local_folded.end(), face) != fb.local_folded.end()) out.folded = text;
      FailureCause cause{FailureCause::Item::region_face, static_cast<std::int64_t>(idx), face, {}, text};
      if (face >= 1 && static_cast<std::size_t>(face) <= comp_faces.size())
        cause.faces.push_back(comp_faces[static_cast<std::size_t>(face) - 1]);
      record_failure(s, fmt::format("{}-{}", idx, face), text, std::move(cause));
    }
    if (fb.local_ok <= 0 && fb.local_failed.empty())
      record_failure(s, std::to_string(idx), "closed region per-face fallback generated no faces",
                     region_cause(idx, comp_faces, "closed region per-face fallback generated no faces"));
    _measure_item_deviation(s, fmt::format("Region {} per-face patches", idx), comp_faces, first_quad, first_raw_quad);
    return out;
  } catch (...) {
    rethrow_interrupt();
    before.restore(s);
    const std::exception_ptr error = std::current_exception();
    const std::string text = error_message(error);
    record_failure(s, std::to_string(idx), "closed region fallback failed: " + text,
                   region_cause(idx, comp_faces, "closed region fallback failed: " + text));
    s.report.push_back(fmt::format("Region {}: closed fallback failed: {}", idx, text));
    _log(fmt::format("Region {} closed fallback failed:\n{}", idx, traceback_text(error)));
  }
  return {};
}

// The end of an item whose region build and legacy grid both failed: the cages go back to
// `before`, the item is recorded in `failed` with both failures, skipped in the report, and the
// legacy failure's traceback is logged.
void both_failed(BuildRunState& s, const CageSnapshot& before, const char* item, std::size_t idx,
                 const Faces& item_faces, const std::string& vx_message, const std::exception_ptr& legacy_error,
                 const char* fallback_name) {
  before.restore(s);
  FailureCause cause = region_cause(idx, item_faces, vx_message);
  if (std::string(item) == "Face") {
    cause.item = FailureCause::Item::face;
    cause.region = 0;
    cause.face = static_cast<std::int64_t>(idx);
  }
  record_failure(s, std::to_string(idx), fmt::format("VANTRO: {}; legacy: {}", vx_message, error_message(legacy_error)),
                 std::move(cause));
  s.report.push_back(fmt::format("{} {}: skipped - VANTRO and {} both failed.", item, idx, fallback_name));
  _log(fmt::format("{} {} legacy fallback failed:\n{}", item, idx, traceback_text(legacy_error)));
}

// The cage of a face whose four-sided grids fold or cannot follow its outline (a tube whose rims
// are notched, a plate whose outline turns back on itself round deep notches): its tessellation,
// each triangle cut into three quads, added to the output cage as `group` and reported as
// `item`'s legacy result, `why` saying what the grid did, its rim drawn in off the cages built
// before it where it would cross them. False, with nothing added, where the item is more than
// one face or no such cage can be made.
bool add_split_triangle_cage(BuildRunState& s, const std::string& item, const std::string& group,
                             const Faces& item_faces, const GridCounts& g, std::size_t first_quad,
                             std::size_t first_raw_quad, const std::string& why, const StrategyCalls& calls) {
  if (item_faces.size() != 1) return false;
  std::optional<zve::QuadMesh> cage =
      calls.tessellation_cut ? calls.tessellation_cut(item_faces.front(), g.u_div, g.v_div, g.fit_tol_cm)
                             : _split_triangle_cage(item_faces.front(), g.u_div, g.v_div, g.fit_tol_cm);
  if (!cage) return false;
  // The tessellation's rim runs on nodes of its own: where the face meets a cage built before it
  // smoothly (a fillet running into a tube's notched rim), its chords pass through that cage's rim
  // quads, and its rim is drawn in off them.
  if (std::optional<zve::QuadMesh> drawn = drawn_off_built(*cage, &s.builder, g.fit_tol_cm, item + " legacy"))
    cage = std::move(drawn);
  const std::int64_t qn = _append_checked_cage(s.builder, group, *cage);
  ++s.ok_faces;
  for (auto& t : collect_face_tokens(item_faces)) s.converted_full_face_tokens.push_back(std::move(t));
  const std::string ok = fmt::format(
      "{}: LEGACY FALLBACK OK / quads={} / method=tessellation of {}, each triangle cut into three quads ({})", item,
      qn, _face_wraps_one_way(item_faces.front(), g.fit_tol_cm) ? "a tube" : "the face", why);
  s.report.push_back(ok);
  _log(ok);
  _measure_item_deviation(s, item + " legacy", item_faces, first_quad, first_raw_quad);
  return true;
}

// Any other failure: the legacy four-side grid of the whole region, added to the output cage
// whole or not at all.
void legacy_region_fallback(BuildRunState& s, std::size_t idx, const Faces& comp_faces,
                            const std::string& vx_message, const StrategyCalls& calls) {
  const BuildRequest& r = s.req;
  s.report.push_back(
      fmt::format("Region {}: VANTRO failed ({}). Trying legacy four-side Coons fallback.", idx, vx_message));
  const GridCounts g = grid_counts(r, s.max_face_div);
  const RegionGridCall grid_call = calls.region_grid ? calls.region_grid : default_region_grid_call();
  const CageSnapshot before(s);
  const std::size_t first_quad = s.builder.quads.size(), first_raw_quad = s.raw_builder.quads.size();
  // Whether the sheet was refused for folding, or for sides that cannot follow the outline (laid
  // anyway, it would fold at a reflex corner): only then does a one-face region take the
  // tessellation cut; a sheet that fails otherwise leaves the region failed.
  bool sheet_folds = false;
  try {
    const FallbackGrid grid = [&] {
      try {
        return grid_call(comp_faces, g.u_div, g.v_div, g.samples_per_coedge, g.fit_tol_cm, g.max_face_div,
                         std::max<std::int64_t>(0, r.relax_iters), std::max(0.0, r.boundary_tol_cm),
                         std::max<std::int64_t>(2, r.boundary_auto_max_div), r.lock_internal_seams,
                         std::max(0.0, r.internal_seam_lock_tol_cm));
      } catch (const SheetCannotFollowOutline&) {
        sheet_folds = true;
        throw;
      }
    }();
    // A folded sheet is refused here: neighbouring cells facing opposite ways cross, which the
    // output cage's contract would refuse for the whole run once every region was built.
    if (const std::int64_t folds = grid.info.folds.value_or(0); folds > 0) {
      sheet_folds = true;
      throw std::runtime_error(fmt::format("legacy region grid folds over itself: {} folded cell pair(s)", folds));
    }
    const auto [qn, rejected] = _builder_add_complete_grid_checked(s.builder, fmt::format("Region_{:03d}_LEGACY", idx),
                                                                   grid.grid, grid.reverse, g.fit_tol_cm);
    if (qn <= 0) throw std::runtime_error("legacy region grid produced no usable quads");
    const FallbackGridFigures& f = grid.info;
    s.ok_faces += static_cast<std::int64_t>(comp_faces.size());
    for (auto& t : collect_face_tokens(comp_faces)) s.converted_full_face_tokens.push_back(std::move(t));
    s.total_fallback += rejected;
    s.total_internal_seams += f.internal_seams.value_or(0);
    s.total_internal_seams_locked += f.internal_seams_locked.value_or(0);
    report_line(s, fmt::format("Region {}: LEGACY FALLBACK OK / faces={} / quads={} / grid={}x{} / boundaryPts={} / "
                               "folds={} / method={}",
                               idx, comp_faces.size(), qn, f.grid_u.value_or(r.u_div), f.grid_v.value_or(r.v_div),
                               f.boundary_pts.value_or(0), f.folds.value_or(0),
                               f.method.value_or("legacy four-side Coons")));
    _measure_item_deviation(s, fmt::format("Region {} legacy", idx), comp_faces, first_quad, first_raw_quad);
  } catch (...) {
    rethrow_interrupt();
    const std::exception_ptr legacy_error = std::current_exception();
    before.restore(s);
    if (sheet_folds && add_split_triangle_cage(s, fmt::format("Region {}", idx), fmt::format("Region_{:03d}_LEGACY", idx),
                                               comp_faces, g, first_quad, first_raw_quad,
                                               "its region grid: " + error_message(legacy_error), calls))
      return;
    both_failed(s, before, "Region", idx, comp_faces, vx_message, legacy_error, "legacy fallback");
  }
}

// The perimeter grid of `face` with (u_div, v_div) cells, as legacy_face_fallback makes its own
// with the counts `g`: the face's lattice where it overlaps itself at a seam; no value where it
// folds or cannot be made.
std::optional<FallbackGrid> coarser_face_grid(const platform::Ptr<platform::BRepFace>& face,
                                              const PerimeterGridCall& grid_call, const GridCounts& g,
                                              std::int64_t u_div, std::int64_t v_div, bool allow_mesh_bbox) {
  try {
    FallbackGrid grid = grid_call(face, u_div, v_div, g.samples_per_coedge, g.fit_tol_cm, g.max_face_div, allow_mesh_bbox);
    _lattice_where_grid_overlaps(face, grid, u_div, v_div, g.max_face_div, g.fit_tol_cm);
    if (grid.info.folds.value_or(0) > 0) return std::nullopt;
    return grid;
  } catch (...) {
    rethrow_interrupt();
    return std::nullopt;
  }
}

// How many crossings the search for the holed cages' crossings lists before it stops: enough to
// see every crossing of a cage that fails the output contract.
constexpr long long ALL_CROSSINGS = 1000000;
// How many faces of a closed region whose patches cross are built before the others at most.
constexpr std::size_t CROSSING_FACES_BUILT_FIRST = 3;

// Throws where the quads a face's fallback grid `grid` added to the run's cage (from `first_quad`)
// lie off the face by a good part of the grid's own size and cross the cages built before it: a
// grid that fills a hole whose edge touches the outline (the face's loops then run into one, and
// the hole cannot be opened) cuts through the cage of the face standing in that hole. A grid
// following its face sags off it by far less however coarse its cells; one that fills a slot or
// a window on purpose lies off the face across it but crosses no cage there. Returns the face's
// deviation projection it made, for the grid's deviation to be measured on.
DeviationProjection refuse_grid_off_face(const BuildRunState& s, const platform::Ptr<platform::BRepFace>& face,
                                         const PointGrid& grid, std::size_t first_quad, double fit_tol_cm) {
  if (first_quad == 0) return {};
  std::vector<Vec3> points;
  for (const auto& row : grid) points.insert(points.end(), row.begin(), row.end());
  const double size = _estimate_outer_diag_cm(points);
  const DeviationProjection projection = _item_deviation_projection({face}, fit_tol_cm);
  if (!projection.projection) return {};
  const std::optional<CageDeviation> d = absorb_failure(
      [&] { return std::optional<CageDeviation>(_added_cage_deviation(s.builder, first_quad, projection.projection)); },
      std::optional<CageDeviation>{});
  if (!d || !(d->surface - projection.uncertainty_cm > GRID_OFF_FACE_SIZE_FRACTION * size)) return projection;
  const long long first = static_cast<long long>(first_quad);
  const zve::SelfIntersectionReport crossings = absorb_failure(
      [&] { return cage_crossings(s.builder, ALL_CROSSINGS); }, zve::SelfIntersectionReport{});
  const bool crosses_built = std::any_of(crossings.intersections.begin(), crossings.intersections.end(),
                                         [&](const auto& pair) { return (pair.first < first) != (pair.second < first); });
  if (crosses_built)
    throw std::runtime_error(fmt::format("legacy structured grid lies {:.4g}cm off its face ({:.0f}% of its size) "
                                         "across the cages built before it",
                                         d->surface, 100.0 * d->surface / size));
  return projection;
}

// A tube whose rims are no parameter lines folds in any grid of its outline's four sides, or laps
// over itself without a fold (a cone's band, its quarters' lattice crossing its own cells): cut
// along its seam into a strip, its columns run from rim to rim and close round its period. The
// strip takes the place of `grid` (face `idx`'s legacy grid) where it is sound. Returns whether
// `grid` crosses itself unfolded and no strip took its place.
bool strip_where_grid_folds_or_crosses(BuildRunState& s, std::size_t idx, const platform::Ptr<platform::BRepFace>& face,
                                       const GridCounts& g, FallbackGrid& grid) {
  const std::int64_t grid_folds = grid.info.folds.value_or(0);
  const bool grid_crosses = grid_folds == 0 && _grid_crosses_itself(grid, s.builder, g.fit_tol_cm);
  if (grid_folds == 0 && !grid_crosses) return false;
  std::optional<FallbackGrid> strip = _tube_strip_grid(face, g.u_div, g.v_div, g.max_face_div, g.fit_tol_cm);
  if (!strip || _grid_fold_count(strip->grid, g.fit_tol_cm).first != 0 ||
      (grid_crosses && _grid_crosses_itself(*strip, s.builder, g.fit_tol_cm)))
    return grid_crosses;
  _log(fmt::format("Face {} legacy: its grid {}; the face is a tube, laid as a strip closed round its period ({}x{})",
                   idx,
                   grid_crosses ? std::string("crosses itself")
                                : fmt::format("folds over itself ({} folded cell pair(s))", grid_folds),
                   *strip->info.grid_u, *strip->info.grid_v));
  grid = std::move(*strip);
  return false;
}

// The legacy perimeter grid of one face whose region build failed, added to the output cage
// whole or not at all.
void legacy_face_fallback(BuildRunState& s, std::size_t idx, const platform::Ptr<platform::BRepFace>& face,
                          const std::string& vx_message, const StrategyCalls& calls) {
  const BuildRequest& r = s.req;
  const GridCounts g = grid_counts(r, s.max_face_div);
  const PerimeterGridCall grid_call = calls.perimeter_grid ? calls.perimeter_grid : default_perimeter_grid_call();
  const CageSnapshot before(s);
  const std::size_t first_quad = s.builder.quads.size(), first_raw_quad = s.raw_builder.quads.size();
  try {
    // A tube with a window across its seam has no four-sided grid (its perimeter grid folds round
    // the window or falls short of its curvature): its rim bands and panel instead.
    if (const std::optional<zve::QuadMesh> tube = _windowed_tube_patch(
            face, g.u_div, g.v_div, g.max_face_div, g.fit_tol_cm, &s.builder, fmt::format("Face {} legacy", idx))) {
      const std::int64_t qn = _append_checked_cage(s.builder, fmt::format("Face_{:03d}_LEGACY", idx), *tube);
      ++s.ok_faces;
      for (auto& t : collect_face_tokens({face})) s.converted_full_face_tokens.push_back(std::move(t));
      const std::string ok = fmt::format(
          "Face {}: LEGACY FALLBACK OK / quads={} / method=rim bands and panel of a tube with a window across its seam",
          idx, qn);
      s.report.push_back(ok);
      _log(ok);
      _measure_item_deviation(s, fmt::format("Face {} legacy", idx), {face}, first_quad, first_raw_quad);
      return;
    }
    FallbackGrid grid = grid_call(face, g.u_div, g.v_div, g.samples_per_coedge, g.fit_tol_cm, g.max_face_div,
                                  r.allow_mesh_bbox);
    if (_lattice_where_grid_overlaps(face, grid, g.u_div, g.v_div, g.max_face_div, g.fit_tol_cm))
      _log(fmt::format("Face {} legacy: the perimeter grid overlaps itself at the face's seam; the face's parameter "
                       "lattice ({}x{}) is used",
                       idx, *grid.info.grid_u, *grid.info.grid_v));
    const bool grid_crosses = strip_where_grid_folds_or_crosses(s, idx, face, g, grid);
    // A face no strip crosses once per column either (a tube whose rims are notched, a face whose
    // outline turns back round deep notches): its tessellation cut into quads. So too a face
    // without holes whose grid still crosses itself unfolded (its rows along a step of a notched
    // rim leaning across one another): laid whole, its patch would cross itself in the cage.
    if (const std::int64_t folds = grid.info.folds.value_or(0); folds > 0 || (grid_crosses && !face_has_holes(face)))
      if (add_split_triangle_cage(s, fmt::format("Face {}", idx), fmt::format("Face_{:03d}_LEGACY", idx), {face}, g,
                                  first_quad, first_raw_quad,
                                  folds > 0 ? fmt::format("its grid folded {} cell pair(s)", folds)
                                            : std::string("its grid crossed itself"),
                                  calls))
        return;
    // Refused when folded, as the region's sheet is.
    if (const std::int64_t folds = grid.info.folds.value_or(0); folds > 0)
      throw std::runtime_error(fmt::format("legacy structured grid folds over itself: {} folded cell pair(s)", folds));
    // Its holes that the cages built before it stand in stay open, ringed to their rims; a face
    // without holes takes their rim vertices along the edges it shares with them.
    const std::string group = fmt::format("Face_{:03d}_LEGACY", idx), label = fmt::format("Face {} legacy", idx);
    const double on_rim_tol = std::max(4.0 * g.fit_tol_cm, EDGE_TOLERANCE_FLOOR);
    const bool holed = face_has_holes(face);
    const auto [qn, rejected] =
        holed ? _add_face_grid_open_walled(s.builder, group, face, grid, [&] { return _cage_rim(s.builder); },
                                           g.fit_tol_cm, on_rim_tol, label, true)
              : _add_face_grid_beside_built(s.builder, group, grid, g.fit_tol_cm, on_rim_tol, label,
                                            [&](std::int64_t u_div, std::int64_t v_div) -> std::optional<FallbackGrid> {
                                              return coarser_face_grid(face, grid_call, g, u_div, v_div,
                                                                       r.allow_mesh_bbox);
                                            },
                                            face, s.run->MIN_MESH_PITCH_CM);
    if (qn <= 0) throw std::runtime_error("legacy structured grid produced no usable quads");
    const DeviationProjection measured_on = refuse_grid_off_face(s, face, grid.grid, first_quad, r.fit_tol_cm);
    if (rejected > 0)
      s.report.push_back(fmt::format("Face {} legacy: warning - thin quads kept (no holes): {}", idx, rejected));
    const FallbackGridFigures& f = grid.info;
    ++s.ok_faces;
    for (auto& t : collect_face_tokens({face})) s.converted_full_face_tokens.push_back(std::move(t));
    s.total_fallback += rejected;
    const std::string ok = fmt::format(
        "Face {}: LEGACY FALLBACK OK / quads={} / grid={}x{} / boundaryPts={} / badCells={} / offFace={}/{} / "
        "maxDev={:.4g}cm / folds={} / method={}",
        idx, qn, f.grid_u.value_or(r.u_div), f.grid_v.value_or(r.v_div), f.boundary_pts.value_or(0),
        f.bad_cells.value_or(0), f.off_face.value_or(0), f.off_sampled.value_or(0), f.max_dev.value_or(0.0),
        f.folds.value_or(0), f.method.value_or("legacy structured boundary grid"));
    s.report.push_back(ok);
    if (f.candidates && !f.candidates->empty())
      s.report.push_back(fmt::format("Face {} legacy candidates: {}", idx, *f.candidates));
    _log(ok);
    _measure_item_deviation(s, fmt::format("Face {} legacy", idx), {face}, first_quad, first_raw_quad, measured_on);
  } catch (...) {
    rethrow_interrupt();
    both_failed(s, before, "Face", idx, {face}, vx_message, std::current_exception(), "legacy per-face fallback");
  }
}

// Logs the cages' crossings by the groups of the two quads, each pair of groups with its count and
// the centre of its first crossing quad, so that a refused run says where its cages cross.
void log_crossing_groups(const QuadObjBuilder& cage, const zve::SelfIntersectionReport& report) {
  std::map<std::pair<std::string, std::string>, std::pair<std::size_t, Vec3>> by_groups;
  auto centre = [&](long long q) {
    Vec3 c{0.0, 0.0, 0.0};
    for (const std::int64_t id : cage.quads.at(static_cast<std::size_t>(q)).second) {
      const CagePoint& v = cage.vertices.at(static_cast<std::size_t>(id - 1));
      c = _add(c, Vec3{v[0], v[1], v[2]});
    }
    return _scale(c, 0.25);
  };
  for (const auto& [a, b] : report.intersections) {
    auto key = std::make_pair(cage.quads.at(static_cast<std::size_t>(a)).first, cage.quads.at(static_cast<std::size_t>(b)).first);
    auto [it, fresh] = by_groups.try_emplace(key, 0, Vec3{0.0, 0.0, 0.0});
    if (fresh) it->second.second = centre(a);
    ++it->second.first;
  }
  std::string text;
  for (const auto& [groups, found] : by_groups)
    text += fmt::format("{}{} x {}: {} pair(s) near ({:.4g}, {:.4g}, {:.4g})", text.empty() ? "" : "; ", groups.first,
                        groups.second, found.first, found.second[0], found.second[1], found.second[2]);
  if (!report.self_crossing_quads.empty())
    text += fmt::format("{}self-crossing quads: {}", text.empty() ? "" : "; ", report.self_crossing_quads.size());
  _log("VANTRO hole rim: the cages cross at " + (text.empty() ? std::string("no quad pair") : text));
}

// Whether a face of the item (positions `item_faces` in the run's face list) folds back at a
// knife edge onto a selected face outside the item: beside such an edge the two sheets stay
// within a hair of each other, and the follow compensation of a curved face moves its cage
// across the other face's sheet, where the other face's cage then crosses it.
bool folds_onto_other_selected(const Faces& faces, const std::vector<std::size_t>& item_faces) {
  std::map<const platform::BRepFace*, std::size_t> position;
  for (std::size_t f = 0; f < faces.size(); ++f)
    if (faces[f]) position.emplace(faces[f].get(), f);
  for (const std::size_t f : item_faces)
    for (const auto& edge : _face_edges(faces.at(f))) {
      if (!edge) continue;
      const auto on = absorb_failure([&] { return edge->faces(); }, platform::Ptr<platform::BRepFaces>{});
      for (std::size_t k = 0; on && k < on->count(); ++k) {
        const auto other = absorb_failure([&] { return on->item(k); }, platform::Ptr<platform::BRepFace>{});
        const auto it = other ? position.find(other.get()) : position.end();
        if (it == position.end() ||
            std::find(item_faces.begin(), item_faces.end(), it->second) != item_faces.end())
          continue;
        if (_faces_fold_back_at_edge(faces[f], other, edge)) return true;
      }
    }
  return false;
}


// The strategy's calls for item `n`: an item with walled holes hands over its build (once) in
// place of the region build, with its walled holes cut open and ringed to the vertices that the
// cages built so far (the faces on the rims) have there, and its other rims moved onto the
// vertices of those cages that lie on them. A hole that cannot be opened so stops the run.
StrategyCalls calls_for_item(BuildRunState& s, const StrategyCalls& calls, OpenHoleBuilds& open_holes,
                             std::size_t n, const std::vector<std::size_t>& item_faces, const char* item_name,
                             const RegionBuildSettings& settings) {
  auto it = open_holes.builds.find(n);
  StrategyCalls c = calls;
  if (it == open_holes.builds.end()) {
    // A wall of an open hole gets no follow compensation: it would move the rim vertices that
    // the holed face's ring takes off the hole's edge. Nor does a face folded back onto another
    // selected face: it would move its cage through the other's.
    const bool wall = std::any_of(item_faces.begin(), item_faces.end(), [&](std::size_t f) { return open_holes.walls.count(f) > 0; });
    const bool unfollowed = wall || folds_onto_other_selected(s.req.faces, item_faces);
    // A cage that crosses the cages built before it along an edge they share takes their
    // vertices on its rims; one that keeps clear of them stays as it was built.
    if (s.builder.quads.empty() && !unfollowed) return calls;
    c.region_build = build_sharing_rims(s, calls.region_build, settings.fit_tol_cm, item_name, n, unfollowed);
    return c;
  }
  OpenHoleItem item = std::move(it->second);
  open_holes.builds.erase(it);
  auto held = std::make_shared<RegionBuild>(
      open_walled_holes_of_item(s, std::move(item), n, item_faces, item_name, settings));
  c.region_build = [held](const Faces&, const RegionBuildSettings&, const QuadBudgetValue&, bool, const std::string&,
                          bool) { return std::move(*held); };
  return c;
}

// Whether the cages' crossings are the open holes' fault: a quad of `holed` (ranges of the cage's
// quads: the cages with open holes) within two of its own longest sides of a walled hole's loop
// crosses itself, or crosses a quad of the same body's cages that does not lie on it. Two quads
// lying on one another (nearly parallel, the one's centre on the other's plane) from two bodies'
// cages are faces of touching bodies (a plate on a plate, a pin in a bore): then no way of
// opening the holes keeps the cages apart, and the holes are not at fault. A search cut short
// counts as the holes' fault. The cages at fault: positions in `holed`, every one for a search cut
// short; none where the holes are not at fault.
std::set<std::size_t> holed_cages_at_fault(const QuadObjBuilder& cage, const OpenHoleBuilds& open_holes,
                                           const std::map<std::string, std::set<std::string>>& bodies_by_group) {
  const auto& holed = open_holes.holed_quads;
  std::set<std::size_t> every;
  for (std::size_t h = 0; h < holed.size(); ++h) every.insert(h);
  auto corners = [&](long long q) {
    std::array<Vec3, 4> p;
    for (std::size_t k = 0; k < 4; ++k) {
      const CagePoint& v = cage.vertices.at(static_cast<std::size_t>(cage.quads.at(static_cast<std::size_t>(q)).second[k] - 1));
      p[k] = Vec3{v[0], v[1], v[2]};
    }
    return p;
  };
  // The cage with open holes that quad `q` lies within a walled hole's reach of, if any.
  auto at_hole = [&](long long q) -> std::optional<std::size_t> {
    const auto range = std::find_if(holed.begin(), holed.end(), [&](const auto& r) {
      return static_cast<std::size_t>(q) >= r.first && static_cast<std::size_t>(q) < r.second;
    });
    if (range == holed.end()) return std::nullopt;
    const std::array<Vec3, 4> p = corners(q);
    double longest = 0.0;
    for (std::size_t k = 0; k < 4; ++k) longest = std::max(longest, _dist(p[k], p[(k + 1) % 4]));
    for (const auto& [group, loops] : open_holes.loops_by_group)
      for (const auto& loop : loops)
        for (const Vec3& v : p)
          if (_point_polyline_distance3(v, loop) <= 2.0 * longest)
            return static_cast<std::size_t>(range - holed.begin());
    return std::nullopt;
  };
  auto lying_on = [&](long long a, long long b) {
    const std::array<Vec3, 4> pa = corners(a), pb = corners(b);
    const Vec3 na = _normalize(_cross(_sub(pa[2], pa[0]), _sub(pa[3], pa[1])), Vec3{0.0, 0.0, 0.0});
    const Vec3 nb = _normalize(_cross(_sub(pb[2], pb[0]), _sub(pb[3], pb[1])), Vec3{0.0, 0.0, 0.0});
    if (!(std::abs(_dot(na, nb)) >= TOUCHING_FACES_COS)) return false;
    const Vec3 ca = _scale(_add(_add(pa[0], pa[1]), _add(pa[2], pa[3])), 0.25);
    const Vec3 cb = _scale(_add(_add(pb[0], pb[1]), _add(pb[2], pb[3])), 0.25);
    return std::abs(_dot(_sub(cb, ca), na)) <= TOUCHING_FACES_GAP_FRACTION * _dist(pa[0], pa[2]);
  };
  auto bodies_of = [&](long long q) -> const std::set<std::string>* {
    const std::string& group = cage.quads.at(static_cast<std::size_t>(q)).first;
    for (const auto& [key, bodies] : bodies_by_group)
      if (group == key || group.rfind(key + "_", 0) == 0) return &bodies;
    return nullptr;
  };
  auto of_one_body = [&](long long a, long long b) {
    const std::set<std::string>* ba = bodies_of(a);
    const std::set<std::string>* bb = bodies_of(b);
    if (!ba || !bb) return true;
    return std::any_of(ba->begin(), ba->end(), [&](const std::string& t) { return bb->count(t) > 0; });
  };
  std::vector<std::array<std::int64_t, 4>> quads;
  quads.reserve(cage.quads.size());
  for (const auto& [group, ids] : cage.quads) quads.push_back({ids[0] - 1, ids[1] - 1, ids[2] - 1, ids[3] - 1});
  try {
    const zve::SelfIntersectionReport report = _cage_self_intersections(
        cage.vertices, quads, std::max(OBJ_EPSILON_FLOOR, cage._tol * OBJ_EPSILON_FRACTION), ALL_CROSSINGS);
    if (report.truncated || static_cast<long long>(report.intersections.size()) >= ALL_CROSSINGS) return every;
    log_crossing_groups(cage, report);
    // Faces of two bodies lying on one another give crossing cages however the holes are built.
    for (const auto& [a, b] : report.intersections)
      if (!of_one_body(a, b) && lying_on(a, b)) return {};
    std::set<std::size_t> at_fault;
    for (const auto& [a, b] : report.intersections) {
      const std::optional<std::size_t> ha = at_hole(a), hb = at_hole(b);
      if ((!ha && !hb) || !of_one_body(a, b) || lying_on(a, b)) continue;
      if (ha) at_fault.insert(*ha);
      if (hb) at_fault.insert(*hb);
    }
    for (const long long q : report.self_crossing_quads)
      if (const std::optional<std::size_t> h = at_hole(q)) at_fault.insert(*h);
    return at_fault;
  } catch (...) {
    rethrow_interrupt();
    return every;
  }
}

// Where the cages with open holes fail the output contract as they stand after every item is
// built: each hole as the stop names it with why, and the cages at fault (positions in the holed
// quads' ranges).
struct OpenHolesFailure {
  std::vector<std::string> found;
  std::set<std::size_t> at_fault;
};

// After every item of a run with open holes is built: the cages must meet the output contract
// (no self-intersection above all) as they stand, or the open holes are refused, with the same
// stop, instead of the run failing later at the output. Quads that cross only where no cage with
// an open hole takes part (two other regions' cages), away from the open holes, or where bodies
// touch are no fault of the holes: the run goes on and the output's own check stops it with its
// own message. The failure, where the open holes are at fault; the stop is check_open_holes'.
std::optional<OpenHolesFailure> open_holes_failure(const BuildRunState& s, const OpenHoleBuilds& open_holes) {
  if (open_holes.holes.empty()) return std::nullopt;
  try {
    const CageBodies bodies = cage_bodies(s);
    _builder_topology_contract_v1763(s.builder, 0.0, false, &bodies);
    return std::nullopt;
  } catch (...) {
    rethrow_interrupt();
    const std::string why = error_message(std::current_exception());
    OpenHolesFailure failure;
    failure.at_fault = holed_cages_at_fault(s.builder, open_holes, s.bodies_by_group);
    if (failure.at_fault.empty()) {
      _log("VANTRO hole rim: the cages fail the output contract where no cage with an open hole takes part: " + why);
      return std::nullopt;
    }
    _log("VANTRO hole rim: the cages with open holes fail the output contract; the holes cannot be left open: " + why);
    for (const std::string& name : open_holes.holes)
      failure.found.push_back(fmt::format("{}: {}{}", name, _tr("開いた穴のケージが出力の条件を満たしません: ", "the cages with the hole open fail the output check: "), why));
    return failure;
  }
}

// Stops the run where open_holes_failure finds the open holes at fault.
void check_open_holes(const BuildRunState& s, const OpenHoleBuilds& open_holes) {
  if (const std::optional<OpenHolesFailure> failure = open_holes_failure(s, open_holes))
    stop_on_walled_holes(failure->found);
}

// The crossings of the run's cage as the output check counts them: quads of different bodies'
// cages that only touch where the bodies touch do not cross. `limit` at most.
zve::SelfIntersectionReport output_crossings(const BuildRunState& s, long long limit) {
  std::vector<std::array<std::int64_t, 4>> quads;
  quads.reserve(s.builder.quads.size());
  for (const auto& [group, ids] : s.builder.quads) quads.push_back({ids[0] - 1, ids[1] - 1, ids[2] - 1, ids[3] - 1});
  const CageBodies bodies = cage_bodies(s);
  return _cage_self_intersections(s.builder.vertices, quads,
                                  std::max(OBJ_EPSILON_FLOOR, s.builder._tol * OBJ_EPSILON_FRACTION), limit, false,
                                  std::nullopt, &bodies);
}

// Whether the run's cage crosses itself as the output check counts it, asked as that check asks
// (its first eight crossings), so that the check after the region stage finds the answer kept.
bool output_crosses(const BuildRunState& s) {
  const zve::SelfIntersectionReport report = output_crossings(s, 8);
  return report.truncated || !report.intersections.empty() || !report.self_crossing_quads.empty();
}

// Whether a face of a region (run positions `positions`) has a hole: the per-face patches of a
// closed region span each face's outer loop and fill its holes.
bool has_holed_face(const BuildRunState& s, const std::vector<std::size_t>& positions) {
  for (const std::size_t f : positions) {
    const std::size_t loops = absorb_failure(
        [&] {
          const auto l = s.req.faces.at(f)->loops();
          return l ? l->count() : std::size_t{0};
        },
        std::size_t{0});
    if (loops > 1) return true;
  }
  return false;
}

// Whether a face of a region (run positions `positions`) has a hole whose edge other faces of the
// region stand on along part of it only (a floor's hole with some of its fillets): the region's
// own hole loop then runs up those faces and back along the rest of the hole's edge, and its cage
// would fill the hole across it. A hole ringed all round by faces of the region is not one of
// these: the region's hole loop is then the far rim of those faces.
bool hole_partly_walled_within(const BuildRunState& s, const std::vector<std::size_t>& positions) {
  if (positions.size() < 2) return false;
  return absorb_failure(
      [&] {
        std::map<std::string, std::set<std::size_t>> used_by;
        for (const std::size_t f : positions)
          for (const std::string& key : _face_edge_keys(s.req.faces.at(f))) used_by[key].insert(f);
        for (const std::size_t f : positions) {
          const auto loops = s.req.faces.at(f)->loops();
          for (std::size_t l = 0; loops && l < loops->count(); ++l) {
            const auto loop = loops->item(l);
            if (!loop || loop->isOuter()) continue;
            const auto edges = loop->edges();
            std::size_t on_others = 0, count = 0;
            for (std::size_t e = 0; edges && e < edges->count(); ++e) {
              const auto& users = used_by[_edge_key(edges->item(e))];
              ++count;
              if (std::any_of(users.begin(), users.end(), [&](std::size_t g) { return g != f; })) ++on_others;
            }
            if (on_others > 0 && on_others < count) return true;
          }
        }
        return false;
      },
      false);
}

// The faces among `faces` at `positions`, other than `face`, that share an edge with it.
Faces faces_sharing_edges(const platform::Ptr<platform::BRepFace>& face, const Faces& faces,
                          const std::vector<std::size_t>& positions) {
  Faces out;
  if (!face) return out;
  auto tokens_of = [](const platform::Ptr<platform::BRepFace>& f) {
    std::set<std::string> tokens;
    absorb_failure([&] {
      const auto es = f->edges();
      for (std::size_t e = 0; es && e < es->count(); ++e)
        if (const auto edge = es->item(e)) tokens.insert(edge->entityToken());
    });
    return tokens;
  };
  const std::set<std::string> edges = tokens_of(face);
  for (const std::size_t f : positions) {
    const auto& other = faces.at(f);
    if (!other || other == face) continue;
    const std::set<std::string> theirs = tokens_of(other);
    const bool beside = std::any_of(theirs.begin(), theirs.end(), [&](const std::string& t) { return edges.count(t) > 0; });
    if (beside) out.push_back(other);
  }
  return out;
}

// The rims of the cages built before face `f` (a run position) that lie on the face's edges go
// back onto them, where follow compensation moved them off: the face's rim takes their vertices
// only where they lie on its own. Where moving them makes those cages cross (a rim narrower than
// its move), they stay, and so does a vertex that lies nearer the far edge of a narrow face beside
// it among `positions` (the rim of a wall across a flat strip narrower than that wall's rim step).
void pin_built_rims_to_face(BuildRunState& s, std::size_t f, const std::vector<std::size_t>& positions,
                            const RegionBuildSettings& settings) {
  if (s.builder.quads.empty()) return;
  // The pinning moves vertices and nothing else: only they are kept, to go back.
  std::vector<CagePoint> verts = s.builder.vertices, raw_verts = s.raw_builder.vertices;
  const auto put_back = [&] {
    s.builder.vertices = std::move(verts);
    s.raw_builder.vertices = std::move(raw_verts);
  };
  bool kept = false;
  std::size_t pinned = 0;
  try {
    pinned = _pin_rims_to_face_edges(s.builder, &s.raw_builder, {}, {s.req.faces[f]},
                                     std::max(4.0 * settings.fit_tol_cm, EDGE_TOLERANCE_FLOOR),
                                     faces_sharing_edges(s.req.faces[f], s.req.faces, positions));
    kept = pinned > 0 && !cage_crosses(s.builder);
  } catch (...) {
    put_back();
    throw;
  }
  if (!kept) {
    put_back();
  } else {
    _log(fmt::format("VANTRO shared rims: {} rim vertices of the cages built before face {} are moved onto its edges",
                     pinned, f + 1));
  }
}

bool crosses_from(const BuildRunState& s, std::size_t first_quad);
bool own_quads_cross(const BuildRunState& s, std::size_t first_quad);

// The run's state `s` without its cages' content (vertices, quads, weld entries): what a face's
// build changes besides its cages, kept before the face is built while the build keeps the cages
// (region_route), so that the cages are not copied twice for every face.
BuildRunState state_without_cages(BuildRunState& s) {
  struct Aside {
    BuildRunState& s;
    QuadObjBuilder cage, raw;
    explicit Aside(BuildRunState& state) : s(state) { swap_with(s); }
    ~Aside() { swap_with(s); }
    Aside(const Aside&) = delete;
    Aside& operator=(const Aside&) = delete;
    void swap_with(BuildRunState& state) {
      state.builder.vertices.swap(cage.vertices);
      state.builder.quads.swap(cage.quads);
      state.builder._map.swap(cage._map);
      state.raw_builder.vertices.swap(raw.vertices);
      state.raw_builder.quads.swap(raw.quads);
      state.raw_builder._map.swap(raw._map);
    }
  } aside(s);
  return s;
}

// The run's state before a face: `rest` as state_without_cages took it, and the cage content
// region_route started from.
struct StateBeforeFace {
  std::optional<BuildRunState> rest;
  std::optional<CageSnapshot> cages;
  BuildRunState take() && {
    BuildRunState out = std::move(*rest);
    std::move(*cages).move_into(out);
    return out;
  }
};

// A face (run position `f`, numbered `face_idx` in the log) whose own cage, in `s` from
// `first_quad` on, still crosses the cages built before it whatever its rims take (a narrow cone
// among a wheel's fins, its chords across theirs): its fallback grid from `before`, the run's state
// before that cage, laid on the rims of those cages or drawn in off them. True when that grid is
// built and clear of them, and `s` then holds it; otherwise `s` keeps the face's own cage.
bool fallback_grid_clear_beside(BuildRunState& s, StateBeforeFace&& before, std::size_t face_idx, std::size_t f,
                                std::size_t first_quad, const StrategyCalls& calls) {
  if (!crosses_from(s, first_quad)) return false;
  BuildRunState grid = std::move(before).take();
  const std::size_t failed_before = grid.failed.size();
  legacy_face_fallback(grid, face_idx, grid.req.faces[f], "its own cage crosses the cages built before it", calls);
  if (grid.failed.size() > failed_before || crosses_from(grid, first_quad)) {
    _log(fmt::format("Face {}: its own cage crosses the cages built before it, and so does its fallback grid; its own "
                     "cage stays",
                     face_idx));
    return false;
  }
  _log(fmt::format("Face {}: its own cage crosses the cages built before it; its fallback grid, clear of them, is "
                   "kept",
                   face_idx));
  s = std::move(grid);
  return true;
}

// The faces of a region (run positions `positions`, region `idx`) built one by one as the
// per-face strategy builds them: each face's own region build, its walled holes left open and
// its rims on the vertices of the cages built before it, the legacy grid of the face where that
// build fails. `run_walls` are the faces (run positions) on the rims of the walled holes of the
// run's other regions. True when every face is built and the cage does not cross itself (with
// `bodies_touch`, as the output check counts crossings: cages of touching bodies may touch; with
// `own_crossings_only` too, the faces' own cages take part in no crossing); otherwise the run's
// state may be left anywhere and the caller restores it. With `last_rung` (no attempt after this
// one but the stop), a face whose own cage still crosses the cages built before it gets its
// fallback grid where that is clear of them.
bool region_face_by_face(BuildRunState& s, std::size_t idx, const std::vector<std::size_t>& positions,
                         const StrategyCalls& calls, const RegionBuildSettings& given,
                         const QuadBudgetValue& budget_value, const std::set<std::size_t>& run_walls,
                         bool bodies_touch = false, bool last_rung = false, bool own_crossings_only = false) {
  const std::size_t failed_before = s.failed.size();
  const std::size_t region_first_quad = s.builder.quads.size();
  // The region is converted whole: no face's neck split asks which of its parts to keep.
  RegionBuildSettings settings = given;
  settings.keep_every_part = true;
  try {
    std::vector<std::vector<std::size_t>> items;
    for (const std::size_t f : positions) items.push_back({f});
    OpenHoleBuilds open_holes = build_open_holes_or_stop(s, items, "Face", settings, budget_value, calls);
    // A face on the rim of another region's walled hole is a wall as well: that hole's ring takes
    // its rim vertices, which follow compensation would move off the hole's edge.
    open_holes.walls.insert(run_walls.begin(), run_walls.end());
    for (const std::size_t k : build_order(items.size(), open_holes)) {
      const std::size_t face_idx = items[k].front() + 1;
      pin_built_rims_to_face(s, items[k].front(), positions, settings);
      // A face whose own cage cannot leave its walled holes open gets its fallback grid, those
      // holes opened on the rims of the walls built before it.
      std::optional<std::string> no_own_cage;
      if (open_holes.grid_alone.count(k)) no_own_cage = "its own cage fails with its holes filled";
      StrategyCalls item_calls;
      if (!no_own_cage) {
        try {
          item_calls = calls_for_item(s, calls, open_holes, k, items[k], "Face", settings);
        } catch (const WalledHolesStop& e) {
          no_own_cage = e.what();
        }
      }
      if (no_own_cage) {
        legacy_face_fallback(s, face_idx, s.req.faces[items[k].front()], *no_own_cage, calls);
        if (s.failed.size() > failed_before) return false;
        continue;
      }
      try {
        StateBeforeFace before_face;
        if (last_rung) before_face.rest = state_without_cages(s);
        const std::size_t first_quad = s.builder.quads.size();
        const RegionRoute r = region_route(s, {s.req.faces[items[k].front()]}, settings, budget_value,
                                           fmt::format("Face {}", face_idx), fmt::format("Region_{:03d}_Face_{:03d}", idx, face_idx),
                                           "VANTRO face mesh produced no usable quads", item_calls,
                                           last_rung ? &before_face.cages : nullptr);
        if (last_rung && r.info.crosses_cages_built_before &&
            fallback_grid_clear_beside(s, std::move(before_face), face_idx, items[k].front(), first_quad, calls))
          continue;
        before_face = StateBeforeFace{};
        report_line(s, face_ok_line(face_idx, r.qn, r.info));
        report_follow_compensation(s, fmt::format("Face {}", face_idx), r.info);
      } catch (...) {
        rethrow_interrupt();
        const std::string vx_message = error_message(std::current_exception());
        // Where its own cage fails, the face is built as it converts alone: the block road's grid
        // where that road takes it (a tube between two rims), before the legacy grid.
        const bool follow = !open_holes.walls.count(items[k].front()) && !folds_onto_other_selected(s.req.faces, items[k]);
        const auto face_blocks = calls.face_blocks ? calls.face_blocks : build_face_blocks_on_rims;
        if (!face_blocks(s, items[k].front(), fmt::format("Face {}", face_idx),
                         fmt::format("Region_{:03d}_Face_{:03d}", idx, face_idx), follow))
          legacy_face_fallback(s, face_idx, s.req.faces[items[k].front()], vx_message, calls);
      }
      // A face that fails leaves the region unbuilt whatever the faces after it give.
      if (s.failed.size() > failed_before) return false;
    }
    if (bodies_touch ? !output_crosses(s) : !cage_crosses(s.builder)) return true;
    // The output check found a crossing already: only whether the region's own quads take part.
    if (own_crossings_only &&
        !(bodies_touch ? own_quads_cross(s, region_first_quad) : crosses_from(s, region_first_quad)))
      return true;
    // Where they cross, for whoever reads the log of a run that stops.
    log_crossing_groups(s.builder,
                        bodies_touch ? output_crossings(s, ALL_CROSSINGS) : cage_crossings(s.builder, ALL_CROSSINGS));
    return false;
  } catch (...) {
    rethrow_interrupt();
    _log(fmt::format("Region {}: its faces built one by one fail too: {}", idx, error_message(std::current_exception())));
    return false;
  }
}

// The faces of region `idx` built one by one from `before`, the run's state before the region's
// own attempt, in place of what that attempt left in `s` (`run_walls` and `last_rung` as for
// region_face_by_face). True when that build is kept (every face built, the cage clear);
// otherwise `s` holds what the attempt left, as it did.
bool rebuild_face_by_face(BuildRunState& s, const BuildRunState& before, std::size_t idx,
                          const std::vector<std::size_t>& positions, const StrategyCalls& calls,
                          const RegionBuildSettings& settings, const QuadBudgetValue& budget_value,
                          const std::set<std::size_t>& run_walls, bool last_rung = false) {
  BuildRunState attempt = std::move(s);
  s = before;
  if (region_face_by_face(s, idx, positions, calls, settings, budget_value, run_walls, false, last_rung)) return true;
  s = std::move(attempt);
  return false;
}

// The position (in `kept`) of the face whose patch, among the per-face patches of region `idx`
// built for the faces `kept` (each group "Region_{idx}_FaceFallback_{k + 1}"), crosses the most
// other patches of that region in `cage`; no value where no two of its patches cross. Building
// the region's faces in another order mends only what its own patches do to one another: a patch
// that crosses only other regions' cages (another body's, where the solids touch) gives none.
std::optional<std::size_t> patch_crossing_most(const QuadObjBuilder& cage, std::size_t idx, std::size_t kept) {
  std::map<std::string, std::size_t> patch_of;
  for (std::size_t k = 0; k < kept; ++k) patch_of[fmt::format("Region_{:03d}_FaceFallback_{:03d}", idx, k + 1)] = k;
  std::map<std::size_t, std::set<std::string>> partners;
  for (const auto& [a, b] : cage_crossings(cage, ALL_CROSSINGS).intersections) {
    const std::string& ga = cage.quads.at(static_cast<std::size_t>(a)).first;
    const std::string& gb = cage.quads.at(static_cast<std::size_t>(b)).first;
    if (ga == gb) continue;
    const auto ia = patch_of.find(ga), ib = patch_of.find(gb);
    if (ia == patch_of.end() || ib == patch_of.end()) continue;
    partners[ia->second].insert(gb);
    partners[ib->second].insert(ga);
  }
  std::optional<std::size_t> most;
  for (const auto& [k, groups] : partners)
    if (!most || groups.size() > partners[*most].size()) most = k;
  return most;
}

// A closed region (run positions `positions`, region `idx`) whose per-face patches, left in `s`
// from `before`, cross one another where no holed face explains it: the face whose patch crosses
// the patches of the most other faces (a sphere's few cells whose chords cut past the roots of the
// fins round it, its outline of many edges on a four-sided grid) is built first, from `before`, as
// it converts alone (its own cage, whose rim follows every edge), and the other faces' patches
// after it, on its rim vertices or drawn in off them; while the cage still crosses, so is the next
// such face, up to CROSSING_FACES_BUILT_FIRST of them. True when that build is kept (every face
// built, the cage clear); otherwise `s` holds what the patches left, as it did. `cage_rims` and
// `ringed` are the patches' as for closed_region_fallback, `run_walls` as for region_face_by_face.
bool build_crossing_faces_first(BuildRunState& s, const BuildRunState& before, std::size_t idx,
                               const std::vector<std::size_t>& positions, const StrategyCalls& calls,
                               const RegionBuildSettings& settings, const QuadBudgetValue& budget_value,
                               const std::set<std::size_t>& run_walls,
                               const std::function<CageRim(const QuadObjBuilder&)>& cage_rims,
                               const std::vector<std::size_t>& ringed) {
  std::vector<std::size_t> kept(positions.size());  // positions in `positions` built as patches
  for (std::size_t k = 0; k < kept.size(); ++k) kept[k] = k;
  std::vector<std::size_t> first;  // run positions built before the patches
  std::optional<BuildRunState> attempt;
  for (std::size_t round = 0; round < CROSSING_FACES_BUILT_FIRST && kept.size() > 1; ++round) {
    const std::optional<std::size_t> most = patch_crossing_most(attempt ? attempt->builder : s.builder, idx, kept.size());
    if (!most) break;
    first.push_back(positions[kept[*most]]);
    kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(*most));
    _log(fmt::format("Region {}: the patch of face {} crosses the patches of the most faces beside it; it is built "
                     "first, as it converts alone, and the patches after it",
                     idx, first.back() + 1));
    attempt = before;
    Faces kept_faces;
    std::vector<std::size_t> kept_ringed;
    for (std::size_t k = 0; k < kept.size(); ++k) {
      kept_faces.push_back(s.req.faces.at(positions[kept[k]]));
      if (std::find(ringed.begin(), ringed.end(), kept[k]) != ringed.end()) kept_ringed.push_back(k);
    }
    const std::size_t failed_before = attempt->failed.size();
    if (!region_face_by_face(*attempt, idx, first, calls, settings, budget_value, run_walls)) break;
    closed_region_fallback(*attempt, idx, kept_faces, calls, cage_rims, kept_ringed);
    if (attempt->failed.size() > failed_before) break;
    if (!cage_crosses(attempt->builder)) {
      s = std::move(*attempt);
      report_line(s, fmt::format("Region {}: {} face(s) built first, as each converts alone, the per-face patches "
                                 "on their rims",
                                 idx, first.size()));
      return true;
    }
  }
  _log(fmt::format("Region {}: with its crossing faces built first its cage is not whole and clear; the patches stay",
                   idx));
  return false;
}

// Whether the cage region `idx` added lies over every face of `faces`: its cage before follow
// compensation where it added one (from `first_raw_quad`), else its output cage (from
// `first_quad`), each sample point of a face within the run's tolerance, the compensation's
// largest move `max_shift` and twice the cage's measured deviation from its faces `deviation`
// (cm) of a quad, as the output's check holds it, and the sag share of the quad besides.
bool region_cage_covers(const BuildRunState& s, std::size_t idx, const Faces& faces, std::size_t first_quad,
                        std::size_t first_raw_quad, double max_shift, double deviation) {
  const bool raw_added = first_raw_quad < s.raw_builder.quads.size();
  const zve::QuadMesh cage =
      raw_added ? _builder_quads_mesh(s.raw_builder, first_raw_quad) : _builder_quads_mesh(s.builder, first_quad);
  const double reach = _coverage_reach(s.req.fit_tol_cm, max_shift, deviation);
  const CoverageGap gap = _cage_coverage_gap(cage, faces, reach);
  if (gap.uncovered == 0) return true;
  _log(fmt::format("Region {}: {} of {} sample points of its faces lie off its cage (up to {:.4g}mm; reach {:.4g}mm, "
                   "face {} of the region the first)",
                   idx, gap.uncovered, gap.points, gap.farthest * 10.0, reach * 10.0, gap.first_face + 1));
  return false;
}

// The run position of the face whose own cage quad `q` of `cage` belongs to, by its group
// ("Face_012_LEGACY", "Region_001_Face_012_Part_000": the face's number in the run from 1); no
// value for a quad of no one face (a region's cage, a closed region's patches).
std::optional<std::size_t> face_of_quad(const QuadObjBuilder& cage, std::size_t q) {
  static const std::string head = "Face_";
  const std::string& group = cage.quads.at(q).first;
  for (std::size_t at = group.find(head); at != std::string::npos; at = group.find(head, at + 1)) {
    if (at > 0 && group[at - 1] != '_') continue;
    std::size_t number = 0, end = at + head.size();
    for (; end < group.size() && std::isdigit(static_cast<unsigned char>(group[end])); ++end)
      number = number * 10 + static_cast<std::size_t>(group[end] - '0');
    if (end > at + head.size() && number > 0) return number - 1;
  }
  return std::nullopt;
}

// The failures of region `idx` (run positions `positions`) whose faces, each built as it converts
// alone, are all built but whose cages cross in `cage`: one per pair of its faces whose cages
// cross each other, one per face whose cage crosses itself, and one per face whose cage crosses a
// cage of no face of the region, each with how many quad pairs cross. None where no crossing
// names a face of the region.
std::vector<FailureCause> crossing_face_causes(const BuildRunState& s, std::size_t idx,
                                               const std::vector<std::size_t>& positions, const QuadObjBuilder& cage) {
  std::map<std::size_t, std::size_t> in_region;  // run position -> number in the region from 1
  for (std::size_t p = 0; p < positions.size(); ++p) in_region.emplace(positions[p], p + 1);
  const auto face_at = [&](long long q) -> std::optional<std::size_t> {
    const auto f = face_of_quad(cage, static_cast<std::size_t>(q));
    return f && in_region.count(*f) ? f : std::nullopt;
  };
  // (earlier face, later face or none) -> quad pairs; a face with itself where its cage crosses itself.
  std::map<std::pair<std::size_t, std::optional<std::size_t>>, std::size_t> pairs;
  const zve::SelfIntersectionReport report = cage_crossings(cage, ALL_CROSSINGS);
  for (const auto& [a, b] : report.intersections) {
    const auto fa = face_at(a), fb = face_at(b);
    if (fa && fb) ++pairs[{std::min(*fa, *fb), std::max(*fa, *fb)}];
    else if (fa || fb) ++pairs[{fa ? *fa : *fb, std::nullopt}];
  }
  for (const long long q : report.self_crossing_quads)
    if (const auto f = face_at(q)) ++pairs[{*f, *f}];
  std::vector<FailureCause> out;
  for (const auto& [faces, count] : pairs) {
    const auto& [first, second] = faces;
    FailureCause cause{FailureCause::Item::region_face, static_cast<std::int64_t>(idx),
                       static_cast<std::int64_t>(in_region.at(first)), {s.req.faces.at(first)}, {}};
    if (second && *second != first) {
      cause.faces.push_back(s.req.faces.at(*second));
      cause.reason = fmt::format(fmt::runtime(_tr("単独で作った面のケージどうしが交差します（四辺形{}組）",
                                                  "built alone, their cages cross each other ({} quad pair(s))")),
                                 count);
    } else if (second) {
      cause.reason = fmt::format(fmt::runtime(_tr("単独で作った面のケージが自分自身と交差します（四辺形{}組）",
                                                  "built alone, its cage crosses itself ({} quad pair(s))")),
                                 count);
    } else {
      cause.reason = fmt::format(fmt::runtime(_tr("単独で作った面のケージが領域外のケージと交差します（四辺形{}組）",
                                                  "built alone, its cage crosses the cages of other regions ({} quad "
                                                  "pair(s))")),
                                 count);
    }
    out.push_back(std::move(cause));
  }
  return out;
}

// How the last rung came to a region: the earlier attempt's failure, and whether it was the
// build of the region's walled holes face by face, whose cages are held as the output check holds
// them (the cages of touching bodies may touch; crossings the faces' own cages take no part in,
// left by regions before it, are theirs).
struct LastRungEntry {
  std::string failure;
  bool walled_holes = false;
};

// The last rung of a region whose earlier attempt failed on one of its faces: every face of the
// region built from `before` (the run's state before that attempt) as it converts alone, its
// rims on the vertices of the cages built before it, so that two cages meet on the same rim
// vertices. True when that build is kept (every face built, the cage clear); otherwise `s` holds
// what the earlier attempt left, its failure standing, or, where the run stops on failures, the
// failures of this rung (the face not built alone and why, or the faces whose cages cross).
bool build_faces_alone(BuildRunState& s, const BuildRunState& before, std::size_t idx,
                       const std::vector<std::size_t>& positions, const StrategyCalls& calls,
                       const RegionBuildSettings& settings, const QuadBudgetValue& budget_value,
                       const std::set<std::size_t>& run_walls, const LastRungEntry& entry = {}) {
  const std::string& failure = entry.failure;
  _log(fmt::format("VANTRO ladder: Region {}: rung \"faces built alone\" tried ({})", idx, failure));
  BuildRunState attempt = std::move(s);
  s = before;
  if (region_face_by_face(s, idx, positions, calls, settings, budget_value, run_walls, entry.walled_holes, true,
                          entry.walled_holes)) {
    _log(fmt::format("VANTRO ladder: Region {}: rung \"faces built alone\" built the region", idx));
    report_line(s, fmt::format("Region {}: {}; faces built one by one as each converts alone, their cages on shared "
                               "rims",
                               idx, failure));
    return true;
  }
  // The first face that is not built alone either, and why.
  std::optional<std::pair<std::string, std::string>> alone;
  for (std::size_t f = before.failed.size(); f < s.failed.size() && !alone; ++f) alone = s.failed[f];
  // Where every face is built and their cages cross, the faces whose cages cross.
  std::vector<FailureCause> crossing;
  if (!alone && s.req.abort_on_quad_failure)
    crossing = absorb_failure([&] { return crossing_face_causes(s, idx, positions, s.builder); },
                              std::vector<FailureCause>{});
  s = std::move(attempt);
  _log(fmt::format("VANTRO ladder: Region {}: rung \"faces built alone\" gave way: {}", idx,
                   alone ? fmt::format("face {} is not built alone: {}", alone->first, alone->second)
                         : std::string("the faces' cages cross")));
  if (!alone && !crossing.empty()) {
    // A run that stops where the faces' cages cross says, under its message, which faces of the
    // region they are: the region's failures before the rung give way to those crossings.
    s.failed.resize(before.failed.size());
    s.failure_causes.resize(before.failure_causes.size());
    for (FailureCause& cause : crossing) {
      const std::string text = cause.reason;
      record_failure(s, fmt::format("{}-{}", idx, cause.face), text, std::move(cause));
    }
    return false;
  }
  if (!alone || !s.req.abort_on_quad_failure) return false;
  // A run that stops on a face that cannot be built alone either says, under its message, which
  // face of the region it was and why: the region's failures give way to that one.
  FailureCause cause{FailureCause::Item::region_face, static_cast<std::int64_t>(idx), 0, {},
                     fmt::format(fmt::runtime(_tr("領域としても単独でも作れません（{}）",
                                                  "cannot be built, neither with its region nor alone ({})")),
                                 alone->second)};
  absorb_failure([&] {
    const std::size_t at = static_cast<std::size_t>(std::stoul(alone->first)) - 1;
    cause.faces.push_back(s.req.faces.at(at));
    for (std::size_t p = 0; p < positions.size(); ++p)
      if (positions[p] == at) cause.face = static_cast<std::int64_t>(p) + 1;
  });
  s.failed.resize(before.failed.size());
  s.failure_causes.resize(before.failure_causes.size());
  const std::string text = cause.reason;
  record_failure(s, fmt::format("{}-{}", idx, cause.face), text, std::move(cause));
  return false;
}

// The closed regions `closed` (positions in `comps`, each a list of positions in `faces`) in the
// order they are built: each next the first of them (in their order) that shares an edge with a
// region built or placed before it, else the first left. A closed region's faces take the rim
// vertices of the cages beside them, so a ring between two tubes built after both would meet two
// rims of different spacings; built after the one beside a cage already made, it hands its own
// rim on to the other.
std::vector<std::size_t> beside_built_first(const std::vector<std::size_t>& closed,
                                            const std::vector<std::vector<std::size_t>>& comps, const Faces& faces) {
  std::vector<std::set<std::string>> keys(comps.size());
  for (std::size_t n = 0; n < comps.size(); ++n)
    for (const std::size_t f : comps[n])
      for (std::string& k : absorb_failure([&] { return _face_edge_keys(faces.at(f)); }, std::vector<std::string>{}))
        keys[n].insert(std::move(k));
  std::set<std::string> placed;
  for (std::size_t n = 0; n < comps.size(); ++n)
    if (std::find(closed.begin(), closed.end(), n) == closed.end()) placed.insert(keys[n].begin(), keys[n].end());
  std::vector<std::size_t> left = closed, order;
  while (!left.empty()) {
    auto next = std::find_if(left.begin(), left.end(), [&](std::size_t n) {
      return std::any_of(keys[n].begin(), keys[n].end(), [&](const std::string& k) { return placed.count(k) > 0; });
    });
    if (next == left.end()) next = left.begin();
    placed.insert(keys[*next].begin(), keys[*next].end());
    order.push_back(*next);
    left.erase(next);
  }
  return order;
}

// The closed regions `order` (positions in `comps`) with each one that has a face holed by a
// face of another of them built after that one: a plate's face built one by one leaves its
// walled hole open on the rim of the tube standing in it only where the tube's cage is built
// already; built first, its ring finds no rim there and runs along its own coarse cage's rim,
// across the fine cages of the fillets round the plate. The order stays otherwise.
std::vector<std::size_t> walls_before_holes(const std::vector<std::size_t>& order,
                                            const std::vector<std::vector<std::size_t>>& comps, const Faces& faces) {
  std::vector<std::vector<std::string>> keys(order.size());
  for (std::size_t j = 0; j < order.size(); ++j)
    for (const std::size_t f : comps[order[j]])
      for (std::string& k : absorb_failure([&] { return _face_edge_keys(faces.at(f)); }, std::vector<std::string>{}))
        keys[j].push_back(std::move(k));
  std::vector<const std::vector<std::string>*> refs;
  for (const auto& k : keys) refs.push_back(&k);
  // Region -> the regions (positions in `order`) that wall a hole of one of its faces.
  std::map<std::size_t, std::set<std::size_t>> walled_by;
  for (std::size_t j = 0; j < order.size(); ++j)
    for (const std::size_t f : comps[order[j]])
      for (const std::size_t w : inner_loop_walls(faces.at(f), refs))
        if (w != j) walled_by[order[j]].insert(w);
  std::vector<std::size_t> out;
  std::set<std::size_t> placed, placing;
  std::function<void(std::size_t)> place = [&](std::size_t n) {
    if (placed.count(n) || placing.count(n)) return;
    placing.insert(n);
    for (const std::size_t w : walled_by[n]) place(order[w]);
    placing.erase(n);
    placed.insert(n);
    out.push_back(n);
  };
  for (const std::size_t n : order) place(n);
  return out;
}

// Whether the run stops for an item that failed, whatever the items not built yet would give: a
// failure stays recorded to the generation gate, and with no walled hole left open no later item
// can end the run with another message. Those items are not built, so a run that must stop asks
// no more boxes and says so at once.
bool run_stops_already(const BuildRunState& s, const OpenHoleBuilds& open_holes, const char* item_name,
                       std::size_t idx) {
  if (!s.req.abort_on_quad_failure || s.failed.empty() || !open_holes.holes.empty()) return false;
  _log(fmt::format("{} {} and the items after it are not built: the run stops for the failure already recorded "
                   "({}: {})",
                   item_name, idx, s.failed.front().first, s.failed.front().second));
  return true;
}

// Region position -> the longest cell its build may have (cm).
using RimCells = std::map<std::size_t, double>;
// The run's regions, each the positions of its faces in the run's face list.
using Regions = std::vector<std::vector<std::size_t>>;
// What a build of the selection region by region tells its caller: its regions, those it built
// after all others, and those of these whose own cages still cross the cages built before them.
// A build whose cages with open holes fail the output check gives way instead of stopping: it
// names the regions at fault, each with the walled holes' stop, for the next build to build face
// by face.
struct RegionPass {
  Regions regions;
  std::set<std::size_t> built_last;
  std::set<std::size_t> last_crossing;
  std::map<std::size_t, std::exception_ptr> walled_alone;  // not empty: the build gave way
};

// Holds the run's maximum element length at `len` or shorter while it lives, when there is one:
// every region build of the run meanwhile, the region's and those its faces or holes ask for,
// whichever state of the run they restore.
class ScopedMaxElementLength {
 public:
  ScopedMaxElementLength(RunSettings& run, std::optional<double> len) : run_(run), kept_(run.MAX_ELEMENT_LEN_CM) {
    if (len) run_.MAX_ELEMENT_LEN_CM = kept_ > 0.0 ? std::min(kept_, *len) : *len;
  }
  ~ScopedMaxElementLength() { run_.MAX_ELEMENT_LEN_CM = kept_; }
  ScopedMaxElementLength(const ScopedMaxElementLength&) = delete;
  ScopedMaxElementLength& operator=(const ScopedMaxElementLength&) = delete;

 private:
  RunSettings& run_;
  double kept_;
};

// The quads a region's own build added to the output cage: its position and their range.
struct BuiltRegionQuads {
  std::size_t region, first, last;
};

// Adds to `out` the regions of `built` whose rim edges the quads of `cage` from `first_quad` on
// (a closed region's per-face patches on `patch_faces`) take as edges of their own where such a
// chord leaves those faces by more than the run's tolerance `tol` and by a good part of its
// quad's height, tilting the quad off its face. A patch on a face standing on a curved edge of
// a coarser cage follows that cage's chords across the curve, as far off its face as they sag: a
// pocket's floor with four rim vertices round each 5 mm corner lays its fillets' middle columns a
// third of a millimetre off them, more than their lowest quads are tall, and those quads, nearer
// the floor than the fillets, face into the part. Each such region gets the longest chord of
// that curvature that keeps within the tolerance (a chord's sag grows with its square), held to
// the minimum element length, where that is well short of the chord it has.
void coarse_rims_under_patches(const QuadObjBuilder& cage, const std::vector<BuiltRegionQuads>& built,
                               std::size_t first_quad, const Faces& patch_faces, double tol, double min_pitch,
                               RimCells& out) {
  using Place = std::array<long long, 3>;
  using EdgeKey = std::pair<Place, Place>;
  const auto place = [&](std::int64_t id) {
    const CagePoint& p = cage.vertices.at(static_cast<std::size_t>(id - 1));
    return Place{std::llround(p[0] * RIM_PLACE_SCALE), std::llround(p[1] * RIM_PLACE_SCALE),
                 std::llround(p[2] * RIM_PLACE_SCALE)};
  };
  const auto edge_key = [&](std::int64_t a, std::int64_t b) {
    const Place pa = place(a), pb = place(b);
    return pa < pb ? EdgeKey{pa, pb} : EdgeKey{pb, pa};
  };
  std::map<EdgeKey, std::size_t> rim_of;
  for (const BuiltRegionQuads& r : built) {
    std::map<EdgeKey, int> use;
    for (std::size_t q = r.first; q < r.last && q < cage.quads.size(); ++q) {
      const QuadIds& ids = cage.quads[q].second;
      for (std::size_t k = 0; k < 4; ++k) ++use[edge_key(ids[k], ids[(k + 1) % 4])];
    }
    for (const auto& [edge, count] : use)
      if (count == 1) rim_of.emplace(edge, r.region);
  }
  if (rim_of.empty()) return;
  std::set<EdgeKey> seen;
  for (std::size_t q = first_quad; q < cage.quads.size(); ++q) {
    const QuadIds& ids = cage.quads[q].second;
    for (std::size_t k = 0; k < 4; ++k) {
      const EdgeKey key = edge_key(ids[k], ids[(k + 1) % 4]);
      const auto at = rim_of.find(key);
      if (at == rim_of.end() || !seen.insert(key).second) continue;
      const CagePoint& a = cage.vertices.at(static_cast<std::size_t>(ids[k] - 1));
      const CagePoint& b = cage.vertices.at(static_cast<std::size_t>(ids[(k + 1) % 4] - 1));
      const Vec3 pa{a[0], a[1], a[2]}, pb{b[0], b[1], b[2]};
      const double chord = _dist(pa, pb);
      double sag = std::numeric_limits<double>::infinity();
      for (const auto& face : patch_faces)
        sag = std::min(sag, _face_point_membership_v1758(face, _scale(_add(pa, pb), 0.5)).distance);
      if (!std::isfinite(sag) || !(sag > tol)) continue;
      const auto side = [&](std::size_t from, std::size_t to) {
        const CagePoint& p = cage.vertices.at(static_cast<std::size_t>(ids[from % 4] - 1));
        const CagePoint& r = cage.vertices.at(static_cast<std::size_t>(ids[to % 4] - 1));
        return _dist(Vec3{p[0], p[1], p[2]}, Vec3{r[0], r[1], r[2]});
      };
      // The quad on the chord stands tilted off its face only where the chord sags by a good part
      // of the quad's height across it.
      const double height = 0.5 * (side(k + 1, k + 2) + side(k + 3, k + 4));
      if (!(sag > COARSE_RIM_TILT * height)) continue;
      const double cell = std::max(chord * std::sqrt(tol / sag), min_pitch);
      if (!(cell < COARSE_RIM_CELL_GAIN * chord)) continue;
      const auto [kept, fresh] = out.emplace(at->second, cell);
      if (!fresh) kept->second = std::min(kept->second, cell);
    }
  }
}

}  // namespace

std::optional<std::int64_t> region_quad_budget(std::int64_t tspline_quad_limit) {
  // 0 or less means unlimited: no budget, so the build's own default applies.
  if (tspline_quad_limit <= 0) return std::nullopt;
  return std::max<std::int64_t>(64, tspline_quad_limit);
}

namespace {

// The region (position in the run's region list) whose cage quad `q` of `cage` belongs to, by its
// group ("Region_012_Part_001", "Region_001_Face_011_Part_000", "Region_001_FaceFallback_004");
// no value for a quad of no region.
std::optional<std::size_t> region_of_quad(const QuadObjBuilder& cage, std::size_t q) {
  static const std::string head = "Region_";
  const std::string& group = cage.quads.at(q).first;
  if (group.rfind(head, 0) != 0) return std::nullopt;
  std::size_t number = 0, at = head.size();
  for (; at < group.size() && std::isdigit(static_cast<unsigned char>(group[at])); ++at)
    number = number * 10 + static_cast<std::size_t>(group[at] - '0');
  if (at == head.size() || number == 0) return std::nullopt;
  return number - 1;
}

// The regions whose cages cross the cages of regions built after them in `report` (crossings of
// `cage`), each crossing naming the one of its two regions whose first quad came first. Crossings
// within one region, or with a region of `passed` (one whose own cage is at fault), name none.
std::set<std::size_t> regions_crossed_by_later(const QuadObjBuilder& cage, const zve::SelfIntersectionReport& report,
                                               const std::set<std::size_t>& passed) {
  std::map<std::size_t, std::size_t> first_quad;
  for (std::size_t q = 0; q < cage.quads.size(); ++q)
    if (const auto r = region_of_quad(cage, q)) first_quad.try_emplace(*r, q);
  std::set<std::size_t> out;
  for (const auto& [a, b] : report.intersections) {
    const auto ra = region_of_quad(cage, static_cast<std::size_t>(a));
    const auto rb = region_of_quad(cage, static_cast<std::size_t>(b));
    if (!ra || !rb || *ra == *rb || passed.count(*ra) || passed.count(*rb)) continue;
    out.insert(first_quad.at(*ra) < first_quad.at(*rb) ? *ra : *rb);
  }
  return out;
}

// Whether region `n` (faces `positions`) may be built after every other region: not one whose
// walled holes, or the walls of others' holes, tie it to its place in the build order.
bool may_build_last(const OpenHoleBuilds& open_holes, std::size_t n, const std::vector<std::size_t>& positions) {
  if (open_holes.builds.count(n) || open_holes.face_by_face.count(n) || open_holes.rims_walled.count(n) ||
      open_holes.after_walls.count(n))
    return false;
  return std::none_of(positions.begin(), positions.end(), [&](std::size_t f) { return open_holes.walls.count(f) > 0; });
}

// Whether a quad of the run's cage from `first_quad` on crosses another as the output check
// counts crossings.
bool crosses_from(const BuildRunState& s, std::size_t first_quad) {
  return output_crosses(s) && own_quads_cross(s, first_quad);
}

// As crosses_from, where the output check is known to find a crossing in the run's cage.
bool own_quads_cross(const BuildRunState& s, std::size_t first_quad) {
  const zve::SelfIntersectionReport report = output_crossings(s, ALL_CROSSINGS);
  if (report.truncated) return true;
  const auto own = [&](long long q) { return static_cast<std::size_t>(q) >= first_quad; };
  return std::any_of(report.intersections.begin(), report.intersections.end(),
                     [&](const auto& pair) { return own(pair.first) || own(pair.second); }) ||
         std::any_of(report.self_crossing_quads.begin(), report.self_crossing_quads.end(),
                     [&](auto q) { return own(static_cast<long long>(q)); });
}

// The regions `last` (positions in `comps`) built after every other region, each face by face as
// it converts alone, so that the edges its faces share with the cages all round them take those
// cages' rim vertices. The regions whose own cage, so built, still crosses the cages built before
// it (as the output check counts crossings) or whose faces are not all built.
std::set<std::size_t> build_regions_last(BuildRunState& s, const std::vector<std::size_t>& last, const Regions& comps,
                                         const StrategyCalls& calls, const RegionBuildSettings& settings,
                                         const QuadBudgetValue& budget_value, const std::set<std::size_t>& run_walls) {
  std::set<std::size_t> crossing;
  for (const std::size_t n : last) {
    const std::size_t first_quad = s.builder.quads.size(), failed_before = s.failed.size();
    if (region_face_by_face(s, n + 1, comps[n], calls, settings, budget_value, run_walls, true) ||
        (s.failed.size() == failed_before && !crosses_from(s, first_quad))) {
      report_line(s, fmt::format("Region {}: built after the regions whose cages crossed it, faces one by one, their "
                                 "cages on the rims of the cages round them",
                                 n + 1));
      continue;
    }
    _log(fmt::format("Region {}: built after the regions whose cages crossed it, faces one by one; its cage is not "
                     "whole and clear",
                     n + 1));
    crossing.insert(n);
  }
  return crossing;
}

// One build of the selection region by region (see region_strategy_pass): each region in its
// turn goes up the ladder of attempts until one builds it, the closed regions (no outer
// perimeter) in batches before the regions with open holes and at the end.
class RegionStrategyPass {
 public:
  // `walled_alone`: the regions whose cages with open holes failed the output check in an earlier
  // build, each with the stop it gave way; with `may_give_way`, this build may give way so too.
  RegionStrategyPass(BuildRunState& s, const StrategyCalls& calls, const RimCells& denser, RimCells& coarse,
                     bool alone_where_crossing, const std::map<std::size_t, std::exception_ptr>& walled_alone,
                     bool may_give_way)
      : s_(s),
        faces_(s.req.faces),
        calls_(calls),
        denser_(denser),
        coarse_(coarse),
        alone_where_crossing_(alone_where_crossing),
        walled_alone_(walled_alone),
        may_give_way_(may_give_way) {}

  RegionPass run(const std::set<std::size_t>& last) {
    group_regions();
    settings_ = region_settings(s_);
    budget_value_ = budget_of(s_.req);
    record_item_bodies(s_, "Region", comps_);
    // A region's faces built one by one may lay a face's fallback grid ("Face_012_LEGACY", by
    // its number in the run): its body is known as well, so that where it lies on another body's
    // cage (a ring on a plate) the two only touch.
    std::vector<std::vector<std::size_t>> single_faces;
    for (std::size_t f = 0; f < faces_.size(); ++f) single_faces.push_back({f});
    record_item_bodies(s_, "Face", single_faces);
    open_holes_ = build_open_holes_or_stop(s_, comps_, "Region", settings_, budget_value_, calls_);
    hand_walled_alone_over();
    for (const std::size_t n : last)
      if (n < comps_.size() && may_build_last(open_holes_, n, comps_[n])) built_last_.push_back(n);
    // Whether the selection spans several bodies, whose cages then take each other's rims apart.
    std::set<std::string> selected_bodies;
    for (std::size_t f = 0; f < faces_.size(); ++f) selected_bodies.insert(faces_body_token(s_, {f}));
    several_bodies_ = selected_bodies.size() > 1;
    for (const std::size_t n : build_order(comps_.size(), open_holes_)) {
      if (run_stops_already(s_, open_holes_, "Region", n + 1)) {
        closed_.clear();
        break;
      }
      build_region(n);
    }
    build_closed();
    std::set<std::size_t> last_crossing;
    if (!built_last_.empty() && !run_stops_already(s_, open_holes_, "Region", built_last_.front() + 1))
      last_crossing = build_regions_last(s_, built_last_, comps_, calls_, settings_, budget_value_, open_holes_.walls);
    std::map<std::size_t, std::exception_ptr> give_way;
    if (const std::optional<OpenHolesFailure> failure = open_holes_failure(s_, open_holes_))
      give_way = holes_give_way(*failure);
    if (give_way.empty()) _record_cage_deviation(s_);
    return RegionPass{std::move(comps_), {built_last_.begin(), built_last_.end()}, std::move(last_crossing),
                      std::move(give_way)};
  }

 private:
  // The regions of `walled_alone_` wait, as those whose own cage fails with their holes filled
  // do, until every other region is built, and are then built face by face (build_region): their
  // held builds, their holes' names and loops leave the open holes.
  void hand_walled_alone_over() {
    for (const auto& entry : walled_alone_) {
      const std::size_t n = entry.first;
      const auto held = open_holes_.builds.find(n);
      if (held == open_holes_.builds.end()) continue;
      std::vector<std::string>& holes = open_holes_.holes;
      for (const std::string& name : held->second.names)
        if (const auto at = std::find(holes.begin(), holes.end(), name); at != holes.end()) holes.erase(at);
      open_holes_.loops_by_group.erase(fmt::format("Region_{:03d}", n + 1));
      open_holes_.builds.erase(held);
      open_holes_.face_by_face.emplace(n, error_message(entry.second));
      open_holes_.face_by_face_why.emplace(n, "the cages with its walled holes open fail the output check");
    }
  }

  // The regions whose cages with open holes are at fault in `failure`, each with the walled holes'
  // stop, for the next build to build face by face; where this build may not give way, or every
  // such region was built so already, the run stops.
  std::map<std::size_t, std::exception_ptr> holes_give_way(const OpenHolesFailure& failure) {
    std::map<std::size_t, std::exception_ptr> out;
    const std::exception_ptr stop = std::make_exception_ptr(walled_holes_stop(failure.found));
    std::string named;
    for (const std::size_t h : failure.at_fault) {
      if (!may_give_way_ || h >= holed_regions_.size() || walled_alone_.count(holed_regions_[h])) continue;
      out.emplace(holed_regions_[h], stop);
      named += fmt::format("{}Region {}", named.empty() ? "" : ", ", holed_regions_[h] + 1);
    }
    if (out.empty()) std::rethrow_exception(stop);
    _log(fmt::format("VANTRO ladder: the cages with the walled holes of {} open fail the output check; the selection "
                     "is built again with the faces of each built one by one, else alone",
                     named));
    return out;
  }

  // The selection's smooth regions at 20 degrees, or its edge-connected groups where the
  // grouping fails.
  void group_regions() {
    try {
      SmoothComponents sc = _smooth_region_components_v50(faces_, 20.0);
      comps_ = std::move(sc.groups);
      const auto& st = sc.stats;
      report_line(s_, fmt::format("VANTRO grouping: groups={} / internalEdges={} / creaseEdges={} / "
                                  "maxDihedral={:.2f}deg / measureFailed={} / threshold={:.1f}deg",
                                  st.groups, st.interior_edges, st.crease_edges, st.max_dihedral, st.failed_edges,
                                  st.crease_deg));
    } catch (...) {
      rethrow_interrupt();
      const std::exception_ptr error = std::current_exception();
      comps_ = _region_components(faces_);
      s_.report.push_back("VANTRO smooth grouping failed; edge-connected groups used: " + error_message(error));
      _log("VANTRO smooth grouping failed:\n" + traceback_text(error));
    }
  }

  Faces faces_of(std::size_t n) const {
    Faces comp_faces;
    for (std::size_t f : comps_[n]) comp_faces.push_back(faces_.at(f));
    return comp_faces;
  }

  // Region `n` in its turn: its walled holes built face by face where the stage found that its
  // own cage cannot open them, a closed region waiting for the next batch, or else its own cage
  // with what gives way to its faces built one by one.
  void build_region(std::size_t n) {
    const std::size_t idx = n + 1;
    if (std::find(built_last_.begin(), built_last_.end(), n) != built_last_.end()) return;
    if (open_holes_.builds.count(n) || open_holes_.face_by_face.count(n)) build_closed();
    if (const auto alone = walled_alone_.find(n); alone != walled_alone_.end() && open_holes_.face_by_face.count(n)) {
      walled_face_by_face(n,
                          comps_[n].size() > 1
                              ? fmt::format("Region {}: walled holes left open with its faces built one by one, "
                                            "their cages on shared rims",
                                            idx)
                              : fmt::format("Region {}: built as its face converts alone, its walled holes open on "
                                            "the rims of the cages on them",
                                            idx),
                          fmt::format("Region {}: the faces built one by one are not whole and clear", idx),
                          open_holes_.face_by_face_why.at(n), alone->second);
      return;
    }
    if (const auto by_face = open_holes_.face_by_face.find(n); by_face != open_holes_.face_by_face.end()) {
      walled_face_by_face(n,
                          comps_[n].size() > 1
                              ? fmt::format("Region {}: faces built one by one, their walled holes open and their "
                                            "cages on shared rims",
                                            idx)
                              : fmt::format("Region {}: built as its face converts alone, its walled holes open on "
                                            "the rims of the cages on them",
                                            idx),
                          fmt::format("Region {}: the faces built one by one are not whole and clear", idx),
                          open_holes_.face_by_face_why.at(n), std::make_exception_ptr(std::runtime_error(by_face->second)));
      return;
    }
    if (open_holes_.rims_walled.count(n)) {
      closed_.push_back(n);
      return;
    }
    const Faces comp_faces = faces_of(n);
    const bool holed = open_holes_.builds.count(n) > 0;
    const std::size_t first_quad = s_.builder.quads.size(), first_raw_quad = s_.raw_builder.quads.size();
    const std::optional<StrategyCalls> item_calls = calls_of_region(n);
    if (!item_calls) return;
    // A region of several faces whose cage still crosses the cages built before it, whatever its
    // rims take (a thin band between a plate and the fillets round it, whose ends meet the
    // fillets' fine cages), is built face by face instead, each face's rims meeting those cages
    // on their own; its own cage stays where that build is not whole and clear, and where the run's
    // cage is left crossing, a build after the others has each face built alone instead
    // (faces_alone_clear). One mapped onto
    // its best-fit plane whose cage lies far off its faces (a thin band round a plate's curved
    // outline, its chords across the plate beside it) has its faces patched one by one with the
    // closed regions instead, each patch on its own face.
    // A region of one face whose cage crosses them is built again so too, as the per-face strategy
    // builds that face, the rims of those cages pinned to its edges first. Its state is kept only
    // where cages are built before it, since copying it costs time on a big model.
    const bool several = comps_[n].size() > 1;
    const std::optional<BuildRunState> before_build =
        !holed && (several || !s_.builder.quads.empty()) ? std::optional<BuildRunState>(s_) : std::nullopt;
    if (before_build && several && hole_partly_walled_within(s_, comps_[n]) &&
        partly_walled_face_by_face(n, *before_build))
      return;
    try {
      build_own_cage(n, comp_faces, holed, first_quad, first_raw_quad, before_build, *item_calls);
    } catch (...) {
      rethrow_interrupt();
      own_cage_failed(n, comp_faces, holed, std::current_exception());
    }
  }

  // The strategy's calls for region `n`. A region whose walled holes no cage of its own opens
  // (the two ends of a bore through an eye whose faces map to one disk lie in the same few cells)
  // is built face by face: each face's holes are opened in its own cage, on the rims of the walls
  // built before it, or in its fallback grid; no value then. Where that fails too, the holes'
  // stop stands.
  std::optional<StrategyCalls> calls_of_region(std::size_t n) {
    const std::size_t idx = n + 1;
    try {
      return calls_for_item(s_, calls_, open_holes_, n, comps_[n], "Region", settings_);
    } catch (const WalledHolesStop&) {
      if (comps_[n].size() < 2) throw;
      _log(fmt::format("Region {}: its own cage cannot leave its walled holes open; its faces are built one by one",
                       idx));
      walled_face_by_face(n,
                          fmt::format("Region {}: walled holes left open with its faces built one by one, their cages "
                                      "on shared rims",
                                      idx),
                          fmt::format("Region {}: the faces built one by one are not whole and clear", idx),
                          "its own cage cannot leave its walled holes open", std::current_exception());
      return std::nullopt;
    }
  }

  // Region `n`, whose walled holes its own cage cannot leave open (`why`), built face by face:
  // each face's walled holes open in its own cage on the rims of the cages built before it.
  // `built` is reported when every face is built and its cages take part in no crossing as the
  // output check counts crossings (the cages of touching bodies may touch: a hub's bore on the pin
  // through it; regions that failed before it leave crossings of their own, for their own stop);
  // otherwise `not_built` is logged and the region goes to the last rung, its faces built again as
  // each converts alone. Where that fails too, its failures (the face not built alone, or the
  // faces whose cages cross) stop the run; where it records none, `stop`, the walled holes' stop,
  // ends the run, and what the faces left in `s` goes with it.
  void walled_face_by_face(std::size_t n, const std::string& built, const std::string& not_built,
                           const std::string& why, const std::exception_ptr& stop) {
    const BuildRunState before = s_;
    if (region_face_by_face(s_, n + 1, comps_[n], calls_, settings_, budget_value_, open_holes_.walls, true, false,
                            true)) {
      report_line(s_, built);
      return;
    }
    _log(not_built);
    if (build_faces_alone(s_, before, n + 1, comps_[n], calls_, settings_, budget_value_, open_holes_.walls,
                          LastRungEntry{why, true}))
      return;
    if (!s_.req.abort_on_quad_failure || s_.failed.size() == before.failed.size()) std::rethrow_exception(stop);
  }

  // A hole of one of its faces with other faces of the region on part of its edge would be
  // filled by the region's own cage across the hole: its faces are built one by one instead,
  // that hole left open on the rims of the faces standing on it. Where that build is not whole
  // and clear, the run goes back to `before_build` and the region's own cage is tried; false then.
  bool partly_walled_face_by_face(std::size_t n, const BuildRunState& before_build) {
    const std::size_t idx = n + 1;
    _log(fmt::format("Region {}: a hole of one of its faces has other faces of the region on part of its edge; its "
                     "faces are built one by one",
                     idx));
    if (region_face_by_face(s_, idx, comps_[n], calls_, settings_, budget_value_, open_holes_.walls)) {
      report_line(s_, fmt::format("Region {}: faces built one by one, their walled holes open and their cages on "
                                  "shared rims",
                                  idx));
      return true;
    }
    _log(fmt::format("Region {}: the faces built one by one are not whole and clear; its own cage stays", idx));
    s_ = before_build;
    return false;
  }

  // The region's own cage (one sheet over its domain, split at its necks), kept unless it gives
  // way to its faces built one by one.
  void build_own_cage(std::size_t n, const Faces& comp_faces, bool holed, std::size_t first_quad,
                      std::size_t first_raw_quad, const std::optional<BuildRunState>& before_build,
                      const StrategyCalls& item_calls) {
    const std::size_t idx = n + 1;
    const auto cells = denser_.find(n);
    const ScopedMaxElementLength finer(*s_.run, cells == denser_.end() ? std::nullopt : std::optional<double>(cells->second));
    if (cells != denser_.end())
      _log(fmt::format("Region {}: built with cells of {:.4g}cm at most, for the per-face patches on its curved rims",
                       idx, cells->second));
    const RegionRoute r =
        region_route(s_, comp_faces, settings_, budget_value_, fmt::format("Region {}", idx),
                     fmt::format("Region_{:03d}", idx), "VANTRO mesh produced no usable quads", item_calls);
    if (before_build && own_cage_gives_way(n, r, comp_faces, first_quad, first_raw_quad, *before_build)) return;
    if (holed) {
      open_holes_.holed_quads.emplace_back(first_quad, s_.builder.quads.size());
      holed_regions_.push_back(n);
    } else
      built_.push_back(BuiltRegionQuads{n, first_quad, s_.builder.quads.size()});
    report_region(s_, idx, comp_faces.size(), r.qn, r.info);
  }

  // Whether region `n`'s own cage `r` gave way (the run then holds what replaced it): a cage far
  // off its faces goes to the closed regions' patches, one that leaves part of its faces bare or
  // still crosses the cages built before it to its faces built one by one, where those are whole
  // and clear. `before_build` is the run before its own cage.
  bool own_cage_gives_way(std::size_t n, const RegionRoute& r, const Faces& comp_faces, std::size_t first_quad,
                          std::size_t first_raw_quad, const BuildRunState& before_build) {
    const std::size_t idx = n + 1;
    const bool several = comps_[n].size() > 1;
    if (several && !r.info.crosses_cages_built_before && r.info.mapping_mode == kModeBestFitPlane && r.deviation &&
        _cage_far_off_faces(s_, *r.deviation)) {
      _log(fmt::format("Region {}: its cage lies far off its faces; its faces get patches of their own", idx));
      s_ = before_build;
      closed_.push_back(n);
      far_off_.insert(n);
      return true;
    }
    // A cage that leaves part of its faces bare (a sheet whose outline cuts across a face) gives
    // way to its faces built one by one; where those are not whole and clear either, its own
    // cage stays and the output's coverage check stops the run. A cage of the parts of a neck
    // split that the user kept leaves the other parts bare on purpose.
    if (!r.info.crosses_cages_built_before && !r.info.partial_selection &&
        !region_cage_covers(s_, idx, comp_faces, first_quad, first_raw_quad, r.info.surface_follow_comp_max_shift,
                            r.deviation ? r.deviation->surface + r.deviation->uncertainty : 0.0)) {
      _log(fmt::format("Region {}: its cage leaves part of its faces bare; its faces are built one by one", idx));
      if (rebuild_face_by_face(s_, before_build, idx, comps_[n], calls_, settings_, budget_value_, open_holes_.walls)) {
        report_line(s_, fmt::format("Region {}: faces built one by one, its own cage leaving part of them bare", idx));
        return true;
      }
      _log(fmt::format("Region {}: the faces built one by one are not whole and clear; its own cage stays", idx));
    }
    if (r.info.crosses_cages_built_before) {
      _log(fmt::format("Region {}: its cage still crosses the cages built before it; its faces are built one by one",
                       idx));
      if (rebuild_face_by_face(s_, before_build, idx, comps_[n], calls_, settings_, budget_value_, open_holes_.walls)) {
        report_line(s_, fmt::format("Region {}: faces built one by one, their cages on the rims of the cages built "
                                    "before it",
                                    idx));
        return true;
      }
      // In a build after the others left the cage crossing, and only for a cage the output check
      // would refuse: one whose crossings the build's own measure counts but the output check
      // lets pass (the cages of touching bodies) stays.
      if (alone_where_crossing_ && crosses_from(s_, first_quad) && faces_alone_clear(n, before_build)) return true;
      _log(fmt::format("Region {}: the faces built one by one are not whole and clear; its own cage stays", idx));
    }
    return false;
  }

  // Region `n`, whose own cage and faces built one by one both cross the cages built before it,
  // on the last rung from `before_build`: each face built as it converts alone, one whose own cage
  // still crosses those cages getting its fallback grid where that is clear of them. True when
  // that build is whole and clear, and `s_` then holds it; otherwise `s_` holds what it held.
  bool faces_alone_clear(std::size_t n, const BuildRunState& before_build) {
    const std::size_t idx = n + 1;
    _log(fmt::format("VANTRO ladder: Region {}: rung \"faces built alone\" tried (its own cage and its faces "
                     "built one by one cross the cages built before it)",
                     idx));
    if (rebuild_face_by_face(s_, before_build, idx, comps_[n], calls_, settings_, budget_value_, open_holes_.walls,
                             true)) {
      _log(fmt::format("VANTRO ladder: Region {}: rung \"faces built alone\" built the region", idx));
      report_line(s_, fmt::format("Region {}: faces built one by one as each converts alone, clear of the cages "
                                  "built before it",
                                  idx));
      return true;
    }
    _log(fmt::format("VANTRO ladder: Region {}: rung \"faces built alone\" gave way: the faces' cages cross", idx));
    return false;
  }

  // Region `n`'s own cage failed with `vx_error`: a closed region waits for the next batch of
  // patches; any other gets the legacy sheet. A region of several faces whose own cage and one
  // sheet both fail (an outline whose every layout folds where a neck split leaves a part
  // pinched, a sheet that cannot follow it) is built face by face, as the per-face strategy
  // builds it: each face's outline is simpler than the region's, and the faces' cages meet on
  // shared rims. Where that fails too, the region's own failure stands. The one sheet fills every
  // hole of the region, its walled holes too: where it then cuts through the walls' cages, the
  // faces are built one by one as well, each face's walled holes left open on the walls' rims.
  void own_cage_failed(std::size_t n, const Faces& comp_faces, bool holed, const std::exception_ptr& vx_error) {
    const std::size_t idx = n + 1;
    _log(fmt::format("Region {} VANTRO failed:\n{}", idx, traceback_text(vx_error)));
    if (_is_closed_region_no_perimeter_error(vx_error)) {
      closed_.push_back(n);
      return;
    }
    const std::optional<BuildRunState> before =
        comps_[n].size() > 1 || holed ? std::optional<BuildRunState>(s_) : std::nullopt;
    const std::size_t failed_before = s_.failed.size();
    legacy_region_fallback(s_, idx, comp_faces, error_message(vx_error), calls_);
    const bool sheet_fails = s_.failed.size() > failed_before;
    const bool fills_walled_holes = holed && !sheet_fails && cage_crosses(s_.builder) && !cage_crosses(before->builder);
    if (fills_walled_holes)
      _log(fmt::format("Region {}: its one sheet fills its walled holes across the cages on their rims; its faces "
                       "are built one by one",
                       idx));
    if (!before || !((comps_[n].size() > 1 && sheet_fails) || fills_walled_holes)) return;
    if (sheet_fails)
      _log(fmt::format("Region {}: its own cage and its one sheet both fail; its faces are built one by one", idx));
    if (rebuild_face_by_face(s_, *before, idx, comps_[n], calls_, settings_, budget_value_, open_holes_.walls))
      report_line(s_, fmt::format("Region {}: VANTRO {}failed ({}); faces built one by one, their cages on "
                                  "shared rims",
                                  idx, sheet_fails ? "and legacy fallback " : "", error_message(vx_error)));
    else
      _log(fmt::format("Region {}: the faces built one by one are not whole and clear; {}", idx,
                       sheet_fails ? "the region fails" : "its one sheet stays"));
  }

  // The cages that the closed regions' patches meet beside them: the held builds of the regions
  // with open holes (their holes filled) by body, and whether each body's patches meet its own
  // cages alone.
  struct ClosedNeighbours {
    bool by_body = false;
    std::map<std::string, std::vector<const zve::QuadMesh*>> held_meshes;
  };

  // A closed region's faces are built after the regions beside them, whose rim vertices they
  // take along the edges they share, and before the regions with open holes, whose rings take
  // theirs: the waiting closed regions are built now, in the order their walls and neighbours
  // ask for.
  void build_closed() {
    if (closed_.empty() || run_stops_already(s_, open_holes_, "Region", closed_.front() + 1)) return;
    closed_ = walls_before_holes(beside_built_first(closed_, comps_, faces_), comps_, faces_);
    // A band's patches go after the other closed regions: built first, their rims run straight past
    // the corners where a band, a fillet and the plate meet, and the fillets' and the plate's cages
    // built after them cross them there; built last, they meet those cages on their rims.
    std::stable_partition(closed_.begin(), closed_.end(), [&](std::size_t n) { return !far_off_.count(n); });
    const ClosedNeighbours beside = pin_rims_beside_closed();
    for (const std::size_t n : closed_) build_closed_region(n, beside);
    closed_.clear();
  }

  // Their faces take the rim vertices of the cages beside them, which lie on the edges they
  // share: neither follow compensation nor a coarse rim leaves them beside the edge. The regions
  // with open holes are built already (their holes filled) and added last: their outer rims
  // count as well. Each body's cages meet its own faces' edges: where bodies touch, another
  // body's face has edges at the same places (a pin's shaft in a bracket's bore), and its cage
  // only touches theirs, on vertices of its own.
  ClosedNeighbours pin_rims_beside_closed() {
    Faces closed_faces;
    for (const std::size_t n : closed_)
      for (const auto& f : faces_of(n)) closed_faces.push_back(f);
    ClosedNeighbours out;
    std::map<std::string, std::vector<std::pair<zve::QuadMesh*, zve::QuadMesh*>>> held;
    for (auto& entry : open_holes_.builds) {
      OpenHoleItem& open = entry.second;
      zve::QuadMesh& raw = open.build.second._raw_mesh;
      const std::string body = faces_body_token(s_, open.faces);
      held[body].emplace_back(&open.build.first, raw.quads.empty() ? nullptr : &raw);
      out.held_meshes[body].push_back(&open.build.first);
    }
    std::map<std::string, Faces> closed_by_body;
    for (const std::size_t n : closed_) {
      Faces& of_body = closed_by_body[faces_body_token(s_, comps_[n])];
      for (const auto& f : faces_of(n)) of_body.push_back(f);
    }
    // Where the selection is of one body or a closed region's body is not known, every cage meets
    // every closed face's edges.
    out.by_body = several_bodies_ && !closed_by_body.count(std::string());
    const double pin_tol = std::max(4.0 * settings_.fit_tol_cm, EDGE_TOLERANCE_FLOOR);
    std::size_t pinned = 0;
    if (!out.by_body) {
      std::vector<std::pair<zve::QuadMesh*, zve::QuadMesh*>> every;
      for (const auto& [body, meshes] : held) every.insert(every.end(), meshes.begin(), meshes.end());
      pinned = _pin_rims_to_face_edges(s_.builder, &s_.raw_builder, every, closed_faces, pin_tol);
    } else {
      for (const auto& [body, body_faces] : closed_by_body) {
        // The body's own cages, every vertex at its id, with their twins before compensation.
        QuadObjBuilder own = cage_of_bodies(s_, s_.builder, {body});
        QuadObjBuilder own_raw(s_.raw_builder._tol);
        own_raw.vertices = s_.raw_builder.vertices;
        pinned += _pin_rims_to_face_edges(own, &own_raw, held[body], body_faces, pin_tol);
        s_.builder.vertices = std::move(own.vertices);
        s_.raw_builder.vertices = std::move(own_raw.vertices);
      }
    }
    if (pinned > 0)
      _log(fmt::format("VANTRO shared rims: {} rim vertices of the cages beside the closed regions are moved onto the "
                       "edges they share with them",
                       pinned));
    return out;
  }

  // Closed region `n`'s per-face patches, and where they fail or cross, its faces built again.
  void build_closed_region(std::size_t n, const ClosedNeighbours& neighbours) {
    // The walls of open holes: the holes' rings take their vertices after them.
    std::vector<std::size_t> ringed;
    for (std::size_t f = 0; f < comps_[n].size(); ++f)
      if (open_holes_.walls.count(comps_[n][f])) ringed.push_back(f);
    // A face's patch spans its outer loop and fills its holes, across the faces that stand on
    // them and beside the finer rims round them: where the patches of a region with a holed
    // face cross one another, its faces are built one by one instead, as the per-face strategy
    // builds them (walled holes open, rims on the cages beside them), and that build is kept
    // when it is whole and clear.
    const bool holed_region = has_holed_face(s_, comps_[n]);
    const std::optional<BuildRunState> before(s_);
    const std::size_t patches_from = s_.builder.quads.size();
    const std::string body = faces_body_token(s_, comps_[n]);
    const bool by_body = neighbours.by_body;
    std::vector<const zve::QuadMesh*> beside;
    for (const auto& [b, meshes] : neighbours.held_meshes)
      if (!by_body || b == body) beside.insert(beside.end(), meshes.begin(), meshes.end());
    const std::function<CageRim(const QuadObjBuilder&)> patch_rims = [&](const QuadObjBuilder& cage) {
      return by_body ? _cage_rim(cage_of_bodies(s_, cage, {body}), beside) : _cage_rim(cage, beside);
    };
    const ClosedPatches patches = closed_region_fallback(s_, n + 1, faces_of(n), calls_, patch_rims, ringed);
    const bool patches_cross = patches.cross;
    // The last rung: where a face's patch fails (a tube's or a fillet's uniform grid folds over
    // itself), the region's faces are built one by one as each converts alone, their rims on
    // the vertices of the cages built before them.
    if (patches.folded) {
      if (build_faces_alone(s_, *before, n + 1, comps_[n], calls_, settings_, budget_value_, open_holes_.walls,
                            LastRungEntry{*patches.folded, false})) {
        coarse_rims_under_patches(s_.builder, built_, patches_from, faces_of(n), settings_.fit_tol_cm,
                                  s_.run->MIN_MESH_PITCH_CM, coarse_);
        return;
      }
    } else if (holed_region && cage_crosses(s_.builder) && !cage_crosses(before->builder)) {
      _log(fmt::format("Region {}: its per-face patches cross one another; its faces are built one by one", n + 1));
      if (rebuild_face_by_face(s_, *before, n + 1, comps_[n], calls_, settings_, budget_value_, open_holes_.walls))
        report_line(s_, fmt::format("Region {}: faces built one by one, their cages on shared rims", n + 1));
      else
        _log(fmt::format("Region {}: the faces built one by one are not whole and clear; the per-face patches stay",
                         n + 1));
    } else if (!holed_region && patches_cross && output_crosses(s_) && !output_crosses(*before)) {
      // Only where the output check would refuse the patches: cages of touching bodies may touch.
      build_crossing_faces_first(s_, *before, n + 1, comps_[n], calls_, settings_, budget_value_, open_holes_.walls,
                                 patch_rims, ringed);
    }
    coarse_rims_under_patches(s_.builder, built_, patches_from, faces_of(n), settings_.fit_tol_cm,
                              s_.run->MIN_MESH_PITCH_CM, coarse_);
  }

  BuildRunState& s_;
  const Faces& faces_;
  const StrategyCalls& calls_;
  const RimCells& denser_;
  RimCells& coarse_;
  // Whether a region whose own cage and faces built one by one both cross the cages built before
  // it takes the last rung, its faces built alone (faces_alone_clear).
  const bool alone_where_crossing_;
  const std::map<std::size_t, std::exception_ptr>& walled_alone_;
  const bool may_give_way_;
  Regions comps_;
  RegionBuildSettings settings_;
  QuadBudgetValue budget_value_;
  OpenHoleBuilds open_holes_;
  std::vector<std::size_t> built_last_;    // the regions of `last` built after all others
  std::vector<std::size_t> closed_;        // closed regions waiting for their patches
  std::vector<BuiltRegionQuads> built_;    // each region's own cage in the run's cage
  std::vector<std::size_t> holed_regions_;  // the region of each range of open_holes_.holed_quads
  bool several_bodies_ = false;
  // The regions whose own cage lay far off their faces (thin bands round a plate), patched face by
  // face with the closed regions.
  std::set<std::size_t> far_off_;
};

// One build of the selection region by region. A region of `denser` is built with cells no longer
// than it gives; `coarse` gets the regions whose rims the closed regions' per-face patches take
// along curved edges where those sag off the patches' faces beyond the run's tolerance. The
// regions of `last` that may go last (may_build_last) are built after all others, face by face.
// With `alone_where_crossing`, a region whose own cage and faces built one by one both cross the
// cages built before it has its faces built alone. `s` holds `start` when it is called: a build
// whose cages with open holes fail the output check is made again from `start` with the regions
// at fault built face by face, else alone, after every other region, up to three builds; the last
// stops the run on the walled holes where it fails so too.
RegionPass region_strategy_pass(BuildRunState& s, const BuildRunState& start, const StrategyCalls& calls,
                                const RimCells& denser, RimCells& coarse, const std::set<std::size_t>& last = {},
                                bool alone_where_crossing = false) {
  constexpr int kBuilds = 3;
  const RimCells coarse_at_start = coarse;
  std::map<std::size_t, std::exception_ptr> walled_alone;
  for (int build = 1;; ++build) {
    RegionPass pass =
        RegionStrategyPass(s, calls, denser, coarse, alone_where_crossing, walled_alone, build < kBuilds).run(last);
    if (pass.walled_alone.empty()) return pass;
    walled_alone.insert(pass.walled_alone.begin(), pass.walled_alone.end());
    s = start;
    coarse = coarse_at_start;
  }
}

}  // namespace

namespace {

// The selection built again from `start` where the first build `s` (from `coarse`, the regions
// whose rims the closed regions' patches take) has coarse rims: those regions with finer cells.
// That build is kept unless it fails where the first did not or crosses itself where the first
// did not. The cells the kept build took: `coarse` or none.
RimCells build_with_finer_rims(BuildRunState& s, const BuildRunState& start, const StrategyCalls& calls,
                               const RimCells& coarse) {
  // The closed regions' patches lie off their faces along the curved rims of the cages beside
  // them: the selection is built again with those cages finer, and that build is kept unless it
  // fails where the first did not or crosses itself where the first did not.
  std::string finer;
  for (const auto& [n, cell] : coarse) finer += fmt::format("{}Region {} at {:.4g}cm", finer.empty() ? "" : ", ", n + 1, cell);
  _log(fmt::format("VANTRO coarse rims: the per-face patches of the closed regions follow the chords of coarser "
                   "cages round curved edges beyond the tolerance; built again with finer cells there ({})",
                   finer));
  BuildRunState first = std::move(s);
  s = start;
  RimCells still;
  try {
    region_strategy_pass(s, start, calls, coarse, still);
  } catch (...) {
    rethrow_interrupt();
    _log("VANTRO coarse rims: the build with finer cells fails; the first build stays:\n" +
         traceback_text(std::current_exception()));
    s = std::move(first);
    return {};
  }
  if (s.failed.size() > first.failed.size() || s.ok_faces < first.ok_faces ||
      (cage_crosses(s.builder) && !cage_crosses(first.builder))) {
    _log("VANTRO coarse rims: the build with finer cells is not whole and clear; the first build stays");
    s = std::move(first);
    return {};
  }
  report_line(s, fmt::format("VANTRO coarse rims: built with finer cells along the curved rims that closed regions' "
                             "patches take ({})",
                             finer));
  return coarse;
}

// Regions in `regions` as a log names them: "Region 12 (face 12), Region 13 (face 49)".
std::string regions_named(const std::set<std::size_t>& regions, const Regions& comps) {
  std::string out;
  for (const std::size_t n : regions) {
    std::string faces;
    if (n < comps.size())
      for (const std::size_t f : comps[n]) faces += fmt::format("{}{}", faces.empty() ? "" : ", ", f + 1);
    out += fmt::format("{}Region {} (face{} {})", out.empty() ? "" : ", ", n + 1,
                       n < comps.size() && comps[n].size() > 1 ? "s" : "", faces);
  }
  return out;
}

// The first build `s` of the selection (from `start`, its regions `regions`, the regions of
// `denser` with finer cells) where its cage crosses itself as the output check counts it, and
// crossings join a region's cage to that of a region built after it: each region built later
// has had its own rebuilds (its rims on the cages built before it, its faces one by one), and
// where those did not clear it, it is the earlier cage that stands in the way (a face's coarse
// grid whose rim a finer neighbour cannot meet, a single face beside a closed region whose
// faces' fine sheets cross it). The selection is built again with those earlier regions built
// after all others, face by face, their edges shared with the cages round them divided as
// those cages' rims are. A build is kept when every face the first built is built and its cage
// is clear. Otherwise a region whose own cage built last still crosses goes back to its place,
// the regions the new build's crossings name besides are added, and the selection is built
// again, up to three builds. Where none is whole and clear the first build stays, and the
// output check stops the run.
void build_crossed_regions_last(BuildRunState& s, const BuildRunState& start, const StrategyCalls& calls,
                                const RimCells& denser, const Regions& regions) {
  if (!output_crosses(s)) return;
  constexpr int kBuilds = 3;
  // Built last; gone back to their place, their own cages built last crossing; kept at their place.
  std::set<std::size_t> last, back, held;
  std::set<std::set<std::size_t>> tried;
  BuildRunState first = std::move(s);
  std::optional<BuildRunState> attempt;
  for (int round = 0; round < kBuilds; ++round) {
    const BuildRunState& latest = attempt ? *attempt : first;
    const zve::SelfIntersectionReport crossings = output_crossings(latest, ALL_CROSSINGS);
    log_crossing_groups(latest.builder, crossings);
    const std::set<std::size_t> earlier = regions_crossed_by_later(latest.builder, crossings, back);
    std::set<std::size_t> next = last;
    next.insert(earlier.begin(), earlier.end());
    for (const std::size_t n : back) next.erase(n);
    for (const std::size_t n : held) next.erase(n);
    if (next.empty() || !tried.insert(next).second) break;
    last = std::move(next);
    _log(fmt::format("VANTRO build order: cages built later cross the cages of {}; the selection is built again with "
                     "{} built last, face by face",
                     earlier.empty() ? std::string("no further region") : regions_named(earlier, regions),
                     regions_named(last, regions)));
    BuildRunState built = start;
    RimCells unused;
    RegionPass pass;
    try {
      pass = region_strategy_pass(built, start, calls, denser, unused, last);
    } catch (...) {
      rethrow_interrupt();
      _log("VANTRO build order: the build with those regions built last fails:\n" +
           traceback_text(std::current_exception()));
      break;
    }
    // A region whose walled holes, or the holes it walls, keep it at its place was built there.
    std::set_difference(last.begin(), last.end(), pass.built_last.begin(), pass.built_last.end(),
                        std::inserter(held, held.end()));
    if (pass.built_last.empty()) break;
    if (built.failed.size() > first.failed.size() || built.ok_faces < first.ok_faces) {
      _log("VANTRO build order: the build with those regions built last leaves faces unbuilt");
      break;
    }
    if (!output_crosses(built)) {
      report_line(built, fmt::format("VANTRO build order: built with {} last, face by face, their cages on the rims "
                                     "of the cages round them",
                                     regions_named(pass.built_last, regions)));
      s = std::move(built);
      return;
    }
    back.insert(pass.last_crossing.begin(), pass.last_crossing.end());
    attempt = std::move(built);
  }
  _log("VANTRO build order: no build with the crossed regions built last is whole and clear; the first build stays");
  s = std::move(first);
}

// The build `s` of the selection (from `start`, the regions of `denser` with finer cells) whose
// cage still crosses itself as the output check counts it when the regions it crosses are built
// last too: a region whose own cage crossed the cages built before it and whose faces built one
// by one crossed them as well kept its own cage. The selection is built again with each such
// region on the last rung, its faces built alone, a face whose own cage still crosses those cages
// on its fallback grid where that is clear of them. That build is kept when every face the first
// built is built and its cage is clear; otherwise the first stays, and the output check stops the
// run.
void build_faces_alone_where_crossing(BuildRunState& s, const BuildRunState& start, const StrategyCalls& calls,
                                      const RimCells& denser) {
  if (!output_crosses(s)) return;
  _log("VANTRO ladder: the cage still crosses itself; the selection is built again with the faces built alone of "
       "each region whose own cage and faces built one by one cross the cages built before it");
  BuildRunState built = start;
  RimCells unused;
  try {
    region_strategy_pass(built, start, calls, denser, unused, {}, true);
  } catch (...) {
    rethrow_interrupt();
    _log("VANTRO ladder: the build with faces built alone fails; the first build stays:\n" +
         traceback_text(std::current_exception()));
    return;
  }
  if (built.failed.size() > s.failed.size() || built.ok_faces < s.ok_faces || output_crosses(built)) {
    _log("VANTRO ladder: the build with faces built alone is not whole and clear; the first build stays");
    return;
  }
  s = std::move(built);
}

}  // namespace

void stage_region_strategy(BuildRunState& s, const StrategyCalls& calls) {
  const BuildRunState start = s;
  RimCells coarse;
  const Regions regions = region_strategy_pass(s, start, calls, {}, coarse).regions;
  const RimCells denser = coarse.empty() ? RimCells{} : build_with_finer_rims(s, start, calls, coarse);
  build_crossed_regions_last(s, start, calls, denser, regions);
  build_faces_alone_where_crossing(s, start, calls, denser);
}

void stage_per_face_strategy(BuildRunState& s, const StrategyCalls& calls) {
  const RegionBuildSettings settings = region_settings(s);
  const QuadBudgetValue budget_value = budget_of(s.req);
  std::vector<std::vector<std::size_t>> single_faces;
  std::vector<std::size_t> all_faces;
  for (std::size_t n = 0; n < s.req.faces.size(); ++n) {
    single_faces.push_back({n});
    all_faces.push_back(n);
  }
  record_item_bodies(s, "Face", single_faces);
  // A face whose own cage cannot leave its walled holes open gets its fallback grid after its
  // walls, those holes opened on the walls' rims, as in a region built face by face.
  OpenHoleBuilds open_holes = build_open_holes_or_stop(s, single_faces, "Face", settings, budget_value, calls);
  for (const std::size_t n : build_order(s.req.faces.size(), open_holes)) {
    const std::size_t idx = n + 1;
    if (run_stops_already(s, open_holes, "Face", idx)) break;
    const bool holed = open_holes.builds.count(n) > 0;
    pin_built_rims_to_face(s, n, all_faces, settings);
    if (open_holes.grid_alone.count(n)) {
      legacy_face_fallback(s, idx, s.req.faces[n], "its own cage fails with its holes filled", calls);
      continue;
    }
    const std::size_t first_quad = s.builder.quads.size();
    const StrategyCalls item_calls = calls_for_item(s, calls, open_holes, n, {n}, "Face", settings);
    try {
      const RegionRoute r =
          region_route(s, {s.req.faces[n]}, settings, budget_value, fmt::format("Face {}", idx),
                       fmt::format("Face_{:03d}", idx), "VANTRO face mesh produced no usable quads", item_calls);
      if (holed) open_holes.holed_quads.emplace_back(first_quad, s.builder.quads.size());
      report_line(s, face_ok_line(idx, r.qn, r.info));
      report_follow_compensation(s, fmt::format("Face {}", idx), r.info);
    } catch (...) {
      rethrow_interrupt();
      const std::exception_ptr vx_error = std::current_exception();
      const std::string vx_message = error_message(vx_error);
      s.report.push_back(
          fmt::format("Face {}: VANTRO failed ({}). Trying legacy per-face Coons fallback.", idx, vx_message));
      _log(fmt::format("Face {} VANTRO failed:\n{}", idx, traceback_text(vx_error)));
      legacy_face_fallback(s, idx, s.req.faces[n], vx_message, calls);
    }
  }
  check_open_holes(s, open_holes);
  _record_cage_deviation(s);
}

}  // namespace zr_vx_core
