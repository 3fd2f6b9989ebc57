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

// Two quads on one edge whose normals' dot is below minus this face opposite ways: one is folded
// back over the other.
constexpr double FOLDED_ONTO_DOT = 0.5;

// Passes that even out the rows of a face's grid laid on the rim vertices of the cages beside it
// in place of a build that kept vertices of its own along their rims.
constexpr std::size_t SHARED_RIM_GRID_EVENING_PASSES = 20;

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
std::string method_of(const RegionMeshInfo& i) { return i.method.empty() ? "VANTRO" : i.method; }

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
// them; the caller decides what follows.
RegionRoute region_route(BuildRunState& s, const Faces& comp_faces, const RegionBuildSettings& settings,
                         const QuadBudgetValue& budget_value, const std::string& label, const std::string& group,
                         const char* no_quads_message, const StrategyCalls& calls) {
  const CageSnapshot before(s);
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

// A closed region (no perimeter edges): every face as a patch of its own. The attempt adds its
// patches to the output cage or, when it fails as a whole, nothing. True when a face's patch was
// left crossing the patches built before it (drawing its rim in off them did not clear it).
bool closed_region_fallback(BuildRunState& s, std::size_t idx, const Faces& comp_faces, const StrategyCalls& calls,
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
    for (const auto& [face, text] : fb.local_failed) {
      FailureCause cause{FailureCause::Item::region_face, static_cast<std::int64_t>(idx), face, {}, text};
      if (face >= 1 && static_cast<std::size_t>(face) <= comp_faces.size())
        cause.faces.push_back(comp_faces[static_cast<std::size_t>(face) - 1]);
      record_failure(s, fmt::format("{}-{}", idx, face), text, std::move(cause));
    }
    if (fb.local_ok <= 0 && fb.local_failed.empty())
      record_failure(s, std::to_string(idx), "closed region per-face fallback generated no faces",
                     region_cause(idx, comp_faces, "closed region per-face fallback generated no faces"));
    _measure_item_deviation(s, fmt::format("Region {} per-face patches", idx), comp_faces, first_quad, first_raw_quad);
    return fb.patches_cross;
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
  return false;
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
  try {
    const FallbackGrid grid = grid_call(
        comp_faces, g.u_div, g.v_div, g.samples_per_coedge, g.fit_tol_cm, g.max_face_div,
        std::max<std::int64_t>(0, r.relax_iters), std::max(0.0, r.boundary_tol_cm),
        std::max<std::int64_t>(2, r.boundary_auto_max_div), r.lock_internal_seams,
        std::max(0.0, r.internal_seam_lock_tol_cm));
    // A folded sheet is refused here: neighbouring cells facing opposite ways cross, which the
    // output cage's contract would refuse for the whole run once every region was built.
    if (const std::int64_t folds = grid.info.folds.value_or(0); folds > 0)
      throw std::runtime_error(fmt::format("legacy region grid folds over itself: {} folded cell pair(s)", folds));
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
    both_failed(s, before, "Region", idx, comp_faces, vx_message, std::current_exception(), "legacy fallback");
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
ProjectionPtr refuse_grid_off_face(const BuildRunState& s, const platform::Ptr<platform::BRepFace>& face,
                                   const PointGrid& grid, std::size_t first_quad, double fit_tol_cm) {
  if (first_quad == 0) return nullptr;
  std::vector<Vec3> points;
  for (const auto& row : grid) points.insert(points.end(), row.begin(), row.end());
  const double size = _estimate_outer_diag_cm(points);
  const ProjectionPtr projection = _item_deviation_projection({face}, fit_tol_cm);
  if (!projection) return nullptr;
  const std::optional<CageDeviation> d = absorb_failure(
      [&] { return std::optional<CageDeviation>(_added_cage_deviation(s.builder, first_quad, projection)); },
      std::optional<CageDeviation>{});
  if (!d || !(d->surface > GRID_OFF_FACE_SIZE_FRACTION * size)) return projection;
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
    // A tube whose rims are no parameter lines folds in any grid of its outline's four sides: cut
    // along its seam into a strip, its columns run from rim to rim and close round its period.
    if (const std::int64_t folds = grid.info.folds.value_or(0); folds > 0)
      if (std::optional<FallbackGrid> strip = _tube_strip_grid(face, g.u_div, g.v_div, g.max_face_div, g.fit_tol_cm);
          strip && _grid_fold_count(strip->grid, g.fit_tol_cm).first == 0) {
        _log(fmt::format("Face {} legacy: its grid folds over itself ({} folded cell pair(s)); the face is a tube, "
                         "laid as a strip closed round its period ({}x{})",
                         idx, folds, *strip->info.grid_u, *strip->info.grid_v));
        grid = std::move(*strip);
      }
    // A tube no strip crosses once per column either: its tessellation cut into quads.
    if (const std::int64_t folds = grid.info.folds.value_or(0);
        folds > 0 && _face_wraps_one_way(face, g.fit_tol_cm))
      if (const std::optional<zve::QuadMesh> cage = _split_triangle_cage(face, g.u_div, g.v_div, g.fit_tol_cm)) {
        const std::int64_t qn = _append_checked_cage(s.builder, fmt::format("Face_{:03d}_LEGACY", idx), *cage);
        ++s.ok_faces;
        for (auto& t : collect_face_tokens({face})) s.converted_full_face_tokens.push_back(std::move(t));
        const std::string ok = fmt::format(
            "Face {}: LEGACY FALLBACK OK / quads={} / method=tessellation of a tube, each triangle cut into three "
            "quads (its grid folded {} cell pair(s))",
            idx, qn, folds);
        s.report.push_back(ok);
        _log(ok);
        _measure_item_deviation(s, fmt::format("Face {} legacy", idx), {face}, first_quad, first_raw_quad);
        return;
      }
    // Refused when folded, as the region's sheet is.
    if (const std::int64_t folds = grid.info.folds.value_or(0); folds > 0)
      throw std::runtime_error(fmt::format("legacy structured grid folds over itself: {} folded cell pair(s)", folds));
    // Its holes that the cages built before it stand in stay open, ringed to their rims; a face
    // without holes takes their rim vertices along the edges it shares with them.
    const std::string group = fmt::format("Face_{:03d}_LEGACY", idx), label = fmt::format("Face {} legacy", idx);
    const double on_rim_tol = std::max(4.0 * g.fit_tol_cm, EDGE_TOLERANCE_FLOOR);
    const bool holed = absorb_failure(
        [&] {
          const auto loops = face->loops();
          return loops && loops->count() > 1;
        },
        true);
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
    const ProjectionPtr measured_on = refuse_grid_off_face(s, face, grid.grid, first_quad, r.fit_tol_cm);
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

// The stop for walled holes that cannot be left open, told apart from other failures so that a
// region whose own cage cannot open them can be built face by face before the run stops.
class WalledHolesStop : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Stops the run naming the holes `found` (item, loop, faces on the rim and why each cannot be
// left open) that another selected face stands on.
[[noreturn]] void stop_on_walled_holes(const std::vector<std::string>& found) {
  // Every hole is in the log; the message names the first few so that a plate with hundreds of
  // walled holes still gives a readable box.
  constexpr std::size_t kNamedHoles = 6;
  std::string where;
  for (std::size_t i = 0; i < std::min(found.size(), kNamedHoles); ++i) where += (i ? "; " : "") + found[i];
  if (found.size() > kNamedHoles)
    where += fmt::format(fmt::runtime(_tr("、ほか{}件", "; and {} more")), found.size() - kNamedHoles);
  throw WalledHolesStop(fmt::format(
      fmt::runtime(_tr("穴の縁に別の選択面がつながっている穴を開いたまま変換できません（{}）。穴をふさぐと、ふさいだ穴が"
                       "縁の面のケージを貫きます。穴のある面と縁の面は別々に変換してください。処理を中止し、"
                       "コマンド変更をロールバックします。",
                       "A hole of the selection has another selected face on its rim and cannot be left open ({}). "
                       "Filling it instead would cut through the cage of the face on its rim. Convert the face with "
                       "the hole and the faces on the hole's rim separately. Processing stops and the command "
                       "changes are rolled back.")),
      where));
}

// An item with walled holes, built with its holes filled, waiting for its turn to open them.
struct OpenHoleItem {
  std::pair<zve::QuadMesh, RegionMeshInfo> build;
  std::vector<std::vector<Vec3>> loops;  // each walled hole's loop, sampled finely from its edges
  std::vector<Vec3> outer;               // the outer loop so sampled, when the item's one other loop is its one walled hole
  std::vector<std::string> names;        // each walled hole as the stop names it
  std::vector<std::string> log_names;    // and as the log does
  std::vector<std::size_t> faces;        // the item's faces: positions in the run's face list
  std::set<std::size_t> walls;           // and those on its walled holes' rims
  std::vector<std::set<std::size_t>> hole_walls;  // those on each walled hole's rim
  // The item's build again with `finer` times the cells along each side (the run's budget holds);
  // with `below_floor`, its cells may be shorter than the run's minimum element length.
  std::function<std::pair<zve::QuadMesh, RegionMeshInfo>(double finer, bool below_floor)> rebuild;
};

// Items whose walled holes are left open: item position -> its build and holes.
struct OpenHoleBuilds {
  std::map<std::size_t, OpenHoleItem> builds;
  std::vector<std::string> holes;  // every walled hole as the stop names it, in item order
  std::set<std::size_t> walls;     // positions in the run's face list of the faces on those holes' rims
  // Items of wrapped faces alone (rings, tubes) whose walled "hole" is a rim of their own: built
  // face by face after the cages beside them, each face a lattice between its rims.
  std::set<std::size_t> rims_walled;
  // Faces with walled holes and no outline to fill them in, built by their fallback grid, which
  // leaves open the holes whose walls are built: they come after every other face but those
  // above.
  std::set<std::size_t> after_walls;
  std::vector<std::pair<std::size_t, std::size_t>> holed_quads;  // the run cage's quads [first, last) of each such item
  // Each item's walled hole loops (closed: the first point again at the end), by the group its
  // quads take in the cages ("Region_001", "Face_001").
  std::map<std::string, std::vector<std::vector<Vec3>>> loops_by_group;
  // Regions of several faces whose own cage fails with their holes filled: built face by face at
  // their turn, each face's walled holes left open, or else the run stops with the failure kept here.
  std::map<std::size_t, std::string> face_by_face;
  // Faces built one by one whose own cage fails with their holes filled: each gets its fallback
  // grid after the walls, its walled holes open on their rims (also in `after_walls`).
  std::set<std::size_t> grid_alone;
};

// The hole loop of `fine` (the region's perimeter loops sampled finely) nearest `coarse`, the
// loop as the hole check sampled it; the coarse loop itself when none lies along it.
std::vector<Vec3> fine_hole_loop(const std::vector<std::vector<Vec3>>& fine, const std::vector<Vec3>& coarse) {
  std::vector<Vec3> closed = coarse;
  if (!closed.empty()) closed.push_back(closed.front());
  double length = 0.0;
  for (std::size_t i = 1; i < closed.size(); ++i) length += _dist(closed[i - 1], closed[i]);
  double best = std::numeric_limits<double>::infinity();
  std::vector<Vec3> pick = coarse;
  // A loop whose box stands further from the coarse loop's box than twice the accepted mean
  // distance has every point further than that, so it is passed over without measuring: a plate
  // of hundreds of walled holes would otherwise measure every hole against every other.
  auto box_of = [](const std::vector<Vec3>& pts) {
    Vec3 lo{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
            std::numeric_limits<double>::infinity()};
    Vec3 hi{-lo[0], -lo[1], -lo[2]};
    for (const Vec3& p : pts)
      for (int a = 0; a < 3; ++a) {
        lo[a] = std::min(lo[a], p[a]);
        hi[a] = std::max(hi[a], p[a]);
      }
    return std::pair<Vec3, Vec3>{lo, hi};
  };
  const auto [coarse_lo, coarse_hi] = box_of(closed);
  for (std::size_t i = 1; i < fine.size(); ++i) {
    const auto [lo, hi] = box_of(fine[i]);
    bool far = false;
    for (int a = 0; a < 3 && !fine[i].empty() && !closed.empty(); ++a)
      far = far || lo[a] - coarse_hi[a] > 0.1 * length || coarse_lo[a] - hi[a] > 0.1 * length;
    if (far) continue;
    double sum = 0.0;
    for (const Vec3& p : fine[i]) sum += _point_polyline_distance3(p, closed);
    const double mean = sum / static_cast<double>(std::max<std::size_t>(1, fine[i].size()));
    if (mean < best && mean <= 0.05 * length) {
      best = mean;
      pick = fine[i];
    }
  }
  return pick;
}

// Whether `face` wraps all the way round in one direction and has one loop: its edges (two rims and
// the seam) all lie on the border of its parameter box, so it has no hole of its own.
bool wrapped_between_rims(const platform::Ptr<platform::BRepFace>& face) {
  return absorb_failure(
      [&] {
        const auto ev = face ? face->evaluator() : nullptr;
        const auto loops = face ? face->loops() : nullptr;
        return ev && loops && loops->count() == 1 && ev->isClosedInU() != ev->isClosedInV();
      },
      false);
}

// The outside faces (positions in `other_keys`) that share an edge of one of `face`'s inner loops.
std::set<std::size_t> inner_loop_walls(const platform::Ptr<platform::BRepFace>& face,
                                       const std::vector<const std::vector<std::string>*>& other_keys) {
  std::set<std::string> inner;
  absorb_failure([&] {
    const auto loops = face ? face->loops() : nullptr;
    for (std::size_t l = 0; loops && l < loops->count(); ++l) {
      const auto loop = loops->item(l);
      if (!loop || loop->isOuter()) continue;
      const auto edges = loop->edges();
      for (std::size_t e = 0; edges && e < edges->count(); ++e)
        if (const auto edge = edges->item(e)) inner.insert(_edge_key(edge));
    }
  });
  std::set<std::size_t> out;
  for (std::size_t j = 0; j < other_keys.size() && !inner.empty(); ++j)
    for (const std::string& key : *other_keys[j])
      if (inner.count(key)) out.insert(j);
  return out;
}

// Before any item is built, finds the holes that the region build would fill (every perimeter
// loop of an item but the longest) with another selected face on their rim, as the top of a box
// has where the selected wall of its through hole meets it: the filled hole would run through
// the cage of the face on its rim. Such an item is built now with its holes filled; at its turn,
// after every other item, the quads over its walled holes are cut out and rings join the cut to
// the rims' vertices. When such an item's build fails, a region is built face by face at its
// turn, and a face gets its fallback grid after its walls, its walled holes open; the run's stop
// for the holes (the item named) stays with the region, for when that fails too. `items` holds
// each item's positions in the run's face list; holes no other selected face touches stay filled.
OpenHoleBuilds build_open_holes_or_stop(const BuildRunState& s, const std::vector<std::vector<std::size_t>>& items,
                                        const char* item_name, const RegionBuildSettings& settings,
                                        const QuadBudgetValue& budget_value, const StrategyCalls& calls) {
  const Faces& faces = s.req.faces;
  // Every face's edge identities are read once for all items: the holed faces of a perforated
  // plate list hundreds of edges, and each item checks every other face.
  std::vector<std::vector<std::string>> edge_keys;
  edge_keys.reserve(faces.size());
  for (const auto& face : faces) edge_keys.push_back(_face_edge_keys(face));
  // So are the edges of the faces of other bodies that a hole's rim may follow by position.
  FaceEdgeSamples edge_samples;
  OpenHoleBuilds built;
  for (std::size_t n = 0; n < items.size(); ++n) {
    Faces comp_faces;
    std::vector<const std::vector<std::string>*> other_keys;
    std::vector<std::size_t> other_positions;
    Faces other_faces;
    for (std::size_t f = 0; f < faces.size(); ++f) {
      if (std::find(items[n].begin(), items[n].end(), f) != items[n].end()) {
        comp_faces.push_back(faces[f]);
      } else {
        other_keys.push_back(&edge_keys[f]);
        other_positions.push_back(f + 1);
        other_faces.push_back(faces[f]);
      }
    }
    const std::vector<HoleRimContact> walled = _hole_loops_on_other_faces(
        comp_faces, other_keys, settings.samples_per_coedge, settings.fit_tol_cm, &other_faces, &edge_samples);
    if (walled.empty()) {
      // A tube whose inner loop is longer than either rim (the eye's wall where the rod's arm
      // joins it) takes that loop for its outline, so no hole of its perimeter is walled; its
      // fallback grid still leaves that loop open when the faces on it are built first.
      if (std::string(item_name) == "Face") {
        const std::set<std::size_t> on_inner = inner_loop_walls(comp_faces.front(), other_keys);
        if (!on_inner.empty()) {
          built.after_walls.insert(n);
          for (const std::size_t j : on_inner) built.walls.insert(other_positions.at(j) - 1);
        }
      }
      continue;
    }
    if (std::string(item_name) == "Region" && std::all_of(comp_faces.begin(), comp_faces.end(), wrapped_between_rims)) {
      // A flat ring round a tube's wall: what the region build would fill is the ring's inner
      // rim, and no cut of its filled disk leaves a ring of quads as narrow as the face.
      _log(fmt::format("VANTRO hole rim: {} {} is wrapped round between its rims, one of them on another selected "
                       "face; its faces are built one by one on the rims of the cages beside them",
                       item_name, n + 1));
      built.rims_walled.insert(n);
      continue;
    }
    OpenHoleItem item;
    const std::string item_label =
        fmt::format(fmt::runtime(std::string(item_name) == "Region" ? _tr("領域{}", "Region {}") : _tr("面{}", "Face {}")),
                    n + 1);
    const RegionPerimeter fine =
        _region_perimeter_loop(comp_faces, 120.0, std::max(settings.fit_tol_cm, SAMPLING_TOLERANCE_FLOOR));
    std::set<std::size_t> walls;
    for (const HoleRimContact& c : walled) {
      std::vector<std::size_t> on_rim;
      for (std::size_t j : c.faces) on_rim.push_back(other_positions.at(j));
      for (std::size_t j : c.faces) walls.insert(other_positions.at(j) - 1);
      item.hole_walls.emplace_back();
      for (std::size_t j : c.faces) item.hole_walls.back().insert(other_positions.at(j) - 1);
      _log(fmt::format("VANTRO hole rim: {} {} hole loop {} of {} ends on selected face(s) {} (run order); the hole "
                       "would be filled across them",
                       item_name, n + 1, c.loop_number, c.loop_count, on_rim));
      item.names.push_back(fmt::format(fmt::runtime(_tr("{}: 穴ループ {}/{}（縁の面: {}）", "{}: hole loop {}/{} (faces on its rim: {})")),
                                       item_label, c.loop_number, c.loop_count, fmt::join(on_rim, ", ")));
      item.log_names.push_back(fmt::format("{} {} hole loop {} of {}", item_name, n + 1, c.loop_number, c.loop_count));
      item.loops.push_back(fine_hole_loop(fine.loops, c.loop));
    }
    if (fine.loops.size() == 2 && item.loops.size() == 1) item.outer = fine.outer_loop;
    item.faces = items[n];
    item.walls = walls;
    const std::string label = fmt::format("{} {}", item_name, n + 1);
    item.rebuild = [comp_faces, settings, budget_value, label, region_build = calls.region_build,
                    run = s.run](double finer, bool below_floor) {
      RegionBuildSettings set = settings;
      // The run's settings as they stand when it is built again (a region's cells held finer).
      set.run = *run;
      set.u_div *= finer;
      set.v_div *= finer;
      // Its rims move onto the walls' cages when its holes are opened: a thin first row along
      // them would fold over.
      set.raise_rim_slivers = true;
      // Below the floor: without the run's minimum element length.
      if (below_floor) set.run.MIN_MESH_PITCH_CM = 0.0;
      // The whole region, not split at its necks: a kept part would leave the walls' rims
      // without a cage to meet. No follow compensation: it moves the cage's rims, and the open
      // holes' rims are shared.
      return region_build ? region_build(comp_faces, set, budget_value, false, label, false)
                          : _build_vantro_region_mesh_v52(comp_faces, set, budget_value, false, label, false);
    };
    try {
      item.build = item.rebuild(1.0, false);
    } catch (...) {
      rethrow_interrupt();
      const std::string why = error_message(std::current_exception());
      if (_is_closed_region_no_perimeter_error(std::current_exception())) {
        // A tube (its rims open, neither of them a hole) or a closed region has no outline to
        // fill its holes in: it is built face by face after the cages beside it, whose rim
        // vertices its faces take along the edges they share, the walls' cages among them.
        _log(fmt::format("VANTRO hole rim: {} {} has no outer perimeter ({}); its faces are built one by one on "
                         "the rims of the cages beside them",
                         item_name, n + 1, why));
        // A face so built (a tube whose wall the rod's arm joins) leaves open the holes that the
        // cages built before it stand in: it is built after the faces on its holes' rims, which
        // keep their rims on its edges.
        if (std::string(item_name) == "Face") {
          built.after_walls.insert(n);
          built.walls.insert(walls.begin(), walls.end());
        }
        continue;
      }
      _log(fmt::format("VANTRO hole rim: {} {} build failed; its holes cannot be left open:\n{}", item_name, n + 1,
                       traceback_text(std::current_exception())));
      // A region is built face by face instead, after the cages beside it: each face's outline is
      // simpler than the region's, and its walled holes open face by face. A region of one face
      // so gets what that face gets built alone, its fallback grid where its own cage fails
      // again, the walled holes opened on the walls' rims. The holes' stop is kept for when that
      // fails too.
      if (std::string(item_name) == "Region") {
        _log(fmt::format("VANTRO hole rim: {} {} is built face by face at its turn, its faces' walled holes open",
                         item_name, n + 1));
        built.walls.insert(walls.begin(), walls.end());
        built.face_by_face.emplace(
            n, fmt::format(fmt::runtime(_tr("縁に別の選択面がつながっている穴のある{}のケージを作れません: {}。処理を中止"
                                            "し、コマンド変更をロールバックします。",
                                            "The cage of {}, whose holes have other selected faces on their rims, "
                                            "cannot be built: {}. Processing stops and the command changes are "
                                            "rolled back.")),
                           item_label, why));
        continue;
      }
      // A face gets its fallback grid instead, after its walls.
      _log(fmt::format("VANTRO hole rim: {} {} gets its fallback grid after its walls, its walled holes open",
                       item_name, n + 1));
      built.walls.insert(walls.begin(), walls.end());
      built.after_walls.insert(n);
      built.grid_alone.insert(n);
      continue;
    }
    built.walls.insert(walls.begin(), walls.end());
    built.holes.insert(built.holes.end(), item.names.begin(), item.names.end());
    auto& closed_loops = built.loops_by_group[fmt::format("{}_{:03d}", item_name, n + 1)];
    for (const std::vector<Vec3>& loop : item.loops) {
      closed_loops.push_back(loop);
      if (!loop.empty()) closed_loops.back().push_back(loop.front());
    }
    built.builds.emplace(n, std::move(item));
  }
  return built;
}

// The order the items are built in: an item whose hole stays open comes after every other item,
// so that the cages of the faces on its rim already exist and its rim can take their vertices,
// and a region built face by face for its walled holes comes last, its faces taking the vertices
// of every cage beside them; before those, the faces whose fallback grid leaves their walled
// holes open. Among the items whose holes stay open, one whose faces stand on another's walled
// hole comes before it (a plate round a region that has walled holes of its own), so that the
// plate's ring takes the region's rim vertices instead of laying chords of its own along the
// rim; where such items stand on each other's holes, they keep their order.
std::vector<std::size_t> build_order(std::size_t count, const OpenHoleBuilds& open_holes) {
  std::vector<std::size_t> order;
  for (std::size_t n = 0; n < count; ++n)
    if (!open_holes.builds.count(n) && !open_holes.face_by_face.count(n) && !open_holes.after_walls.count(n))
      order.push_back(n);
  order.insert(order.end(), open_holes.after_walls.begin(), open_holes.after_walls.end());
  // Whether item `a`'s faces stand on item `b`'s walled holes.
  auto on_holes_of = [&](std::size_t a, std::size_t b) {
    const OpenHoleItem& wall = open_holes.builds.at(a);
    const std::set<std::size_t>& rims = open_holes.builds.at(b).walls;
    return a != b && std::any_of(wall.faces.begin(), wall.faces.end(), [&](std::size_t f) { return rims.count(f) > 0; });
  };
  std::vector<std::size_t> waiting;
  for (const auto& entry : open_holes.builds) waiting.push_back(entry.first);
  while (!waiting.empty()) {
    // The first item that no waiting item stands on; the first of all where each has one.
    auto next = std::find_if(waiting.begin(), waiting.end(), [&](std::size_t b) {
      return std::none_of(waiting.begin(), waiting.end(), [&](std::size_t a) { return on_holes_of(a, b); });
    });
    if (next == waiting.end()) next = waiting.begin();
    order.push_back(*next);
    waiting.erase(next);
  }
  for (const auto& entry : open_holes.face_by_face) order.push_back(entry.first);
  return order;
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

bool cage_crosses(const QuadObjBuilder& cage);

// Puts each vertex of `cage` whose twin in `raw` (the same cages before compensation) `mesh`
// takes as a vertex of its own back where it was built: a cage laid on the rims of the cages
// beside it as built meets them there only when their compensation, which pushes a rim off its
// edge (by more than a thin wall is tall), is taken back at those vertices. Returns how many
// moved.
std::size_t restore_taken_twins(QuadObjBuilder& cage, const QuadObjBuilder& raw, const zve::QuadMesh& mesh) {
  if (raw.vertices.size() != cage.vertices.size()) return 0;
  std::map<CagePoint, std::size_t> at;
  for (std::size_t v = 0; v < raw.vertices.size(); ++v) at.emplace(raw.vertices[v], v);
  std::size_t moved = 0;
  for (const zve::Vec3& p : mesh.verts) {
    const auto it = at.find(CagePoint{p[0], p[1], p[2]});
    if (it == at.end() || cage.vertices[it->second] == it->first) continue;
    cage.vertices[it->second] = it->first;
    ++moved;
  }
  return moved;
}

// Whether `p` lies within `reach` of a point or an edge of `rim`.
bool near_rim(const Vec3& p, const CageRim& rim, double reach) {
  for (const Vec3& q : rim.points)
    if (_dist(p, q) <= reach) return true;
  for (const auto& [a, b] : rim.edges)
    if (_dist(p, _closest_point_on_segment3(p, rim.points[a], rim.points[b])) <= reach) return true;
  return false;
}

// Where a build's rim runs along a rim edge of a cage built before it, a rim vertex of its own
// there lies on that edge's chord when the face edge they share is straight: the earlier cage's
// quad side spans it and the two cages close on each other. Along a curved edge it lies on the
// edge, off the chord by up to the chord's sag: the two rims part between the earlier cage's
// vertices. A vertex is on the chord within this share of the run's tolerance.
constexpr double RIM_PARTING_TOL_SHARE = 0.1;
// A vertex lies along a rim edge within the run's tolerance, or this share of the edge's length
// where that is more: a cage's rim may follow a curved face edge more loosely than the tolerance.
constexpr double RIM_LOOSE_STEP_SHARE = 0.05;

// How many rim vertices of `mesh` lie between rim vertices it shares with `rim` along a rim edge
// of `rim`, off that edge's chord: vertices of its own where a cage built before it has its rim,
// which that cage's quads do not use, and where the two rims part (as above, for `on_rim` the
// run's tolerance). A rim vertex of `mesh` within `reach` of a point of `rim` is one it shares;
// a vertex counts only where its rim runs from such a vertex to another through vertices along
// `rim` alone. A vertex within `reach` of that rim but farther than the above from its edges (the
// far edge of a wall a few hundredths of a millimetre tall) is not along it, nor is a stretch of
// its rim that leaves that rim at one end (where the earlier rim turns away at a corner).
std::size_t own_vertices_off_rim_chords(const zve::QuadMesh& mesh, const CageRim& rim, double on_rim, double reach) {
  const CageRim mine = _cage_rim(QuadObjBuilder(), {&mesh});
  const std::size_t count = mine.points.size();
  enum class At { shared, along, off, elsewhere };
  std::vector<At> at(count, At::elsewhere);
  for (std::size_t i = 0; i < count; ++i) {
    const Vec3& p = mine.points[i];
    bool shared = false;
    for (const Vec3& q : rim.points) shared = shared || _dist(p, q) <= reach;
    if (shared) {
      at[i] = At::shared;
      continue;
    }
    double off = std::numeric_limits<double>::infinity();
    double along_within = 0.0;
    for (const auto& [ea, eb] : rim.edges) {
      const double d = _dist(p, _closest_point_on_segment3(p, rim.points[ea], rim.points[eb]));
      if (d >= off) continue;
      off = d;
      along_within = std::max(on_rim, RIM_LOOSE_STEP_SHARE * _dist(rim.points[ea], rim.points[eb]));
    }
    if (off <= along_within) at[i] = off > RIM_PARTING_TOL_SHARE * on_rim ? At::off : At::along;
  }
  std::vector<std::vector<std::size_t>> next(count);
  for (const auto& [ea, eb] : mine.edges) {
    next[ea].push_back(eb);
    next[eb].push_back(ea);
  }
  // Each stretch of its rim through vertices along `rim` counts when every vertex its ends run on
  // to is one it shares.
  std::size_t out = 0;
  std::vector<bool> seen(count, false);
  for (std::size_t start = 0; start < count; ++start) {
    if (seen[start] || at[start] == At::shared || at[start] == At::elsewhere) continue;
    std::vector<std::size_t> stretch{start};
    seen[start] = true;
    bool between_shared = true;
    for (std::size_t k = 0; k < stretch.size(); ++k)
      for (const std::size_t o : next[stretch[k]]) {
        if (at[o] == At::shared) continue;
        if (at[o] == At::elsewhere) {
          between_shared = false;
          continue;
        }
        if (!seen[o]) {
          seen[o] = true;
          stretch.push_back(o);
        }
      }
    if (!between_shared) continue;
    for (const std::size_t v : stretch) out += at[v] == At::off ? 1 : 0;
  }
  return out;
}

// The region build `built` with its cage and its twin before compensation both replaced by
// `mesh`, grids laid on the rim vertices of the cages beside it; the report says what it now is.
std::pair<zve::QuadMesh, RegionMeshInfo> on_cage_rims(std::pair<zve::QuadMesh, RegionMeshInfo> built,
                                                      zve::QuadMesh mesh) {
  RegionMeshInfo& info = built.second;
  info.part_ranges.clear();
  info._raw_part_ranges.clear();
  info.vertices = static_cast<std::int64_t>(mesh.verts.size());
  info.quads = static_cast<std::int64_t>(mesh.quads.size());
  info.method = "face grids on the rim vertices of the cages beside it";
  info.surface_follow_comp_applied = false;
  info._raw_mesh = mesh;
  built.first = std::move(mesh);
  return built;
}

// The unit normal of the quad with corners `a`, `b`, `c`, `d` in turn.
Vec3 quad_normal(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& d) {
  return _normalize(_cross(_sub(c, a), _sub(d, b)));
}

// The sides of a cage's quads, each by its ends in order with the normal of its quad, sorted by
// side: a side's quads are found by a search instead of a tree of the whole cage made for each
// look-up.
struct CageSideNormals {
  std::vector<std::pair<std::pair<Vec3, Vec3>, Vec3>> sides;
};

CageSideNormals cage_side_normals(const QuadObjBuilder& cage) {
  CageSideNormals out;
  out.sides.reserve(4 * cage.quads.size());
  for (const auto& [group, ids] : cage.quads) {
    std::array<Vec3, 4> p;
    for (std::size_t a = 0; a < 4; ++a) p[a] = cage.vertices.at(static_cast<std::size_t>(ids[a] - 1));
    const Vec3 n = quad_normal(p[0], p[1], p[2], p[3]);
    for (std::size_t a = 0; a < 4; ++a) out.sides.emplace_back(std::minmax(p[a], p[(a + 1) % 4]), n);
  }
  std::sort(out.sides.begin(), out.sides.end(),
            [](const auto& x, const auto& y) { return x.first < y.first; });
  return out;
}

// The quads of `mesh` turned back onto a quad of the cage whose sides are `cage`: the two share
// an edge (its ends at the same places) and face opposite ways. A rim vertex taken across a face
// narrower than the reach of the taking (a fillet's vertex on its far edge, beside the corner
// where the rims meet) folds its quad back over that face's quad there, which no crossing check
// sees.
std::vector<std::size_t> quads_folded_onto(const zve::QuadMesh& mesh, const CageSideNormals& cage) {
  auto by_side = [](const auto& x, const auto& y) { return x.first < y.first; };
  std::vector<std::size_t> out;
  for (std::size_t q = 0; q < mesh.quads.size(); ++q) {
    std::array<Vec3, 4> p;
    for (std::size_t a = 0; a < 4; ++a) p[a] = mesh.verts.at(static_cast<std::size_t>(mesh.quads[q][static_cast<int>(a)]));
    const Vec3 n = quad_normal(p[0], p[1], p[2], p[3]);
    bool folded = false;
    for (std::size_t a = 0; a < 4 && !folded; ++a) {
      const std::pair<std::pair<Vec3, Vec3>, Vec3> key{std::minmax(p[a], p[(a + 1) % 4]), Vec3{}};
      const auto [lo, hi] = std::equal_range(cage.sides.begin(), cage.sides.end(), key, by_side);
      for (auto it = lo; it != hi; ++it) folded = folded || _dot(n, it->second) < -FOLDED_ONTO_DOT;
    }
    if (folded) out.push_back(q);
  }
  return out;
}

// The rim vertices of the cages built before the faces `faces` that lie across a selected face
// beside them narrower than the reach of their rims (on its far edge, off their own edges by
// more than `fit_tol`): a fillet between the faces and a cage built before them.
std::set<Vec3> vertices_across_narrow_faces(const BuildRunState& s, const Faces& faces, double fit_tol) {
  std::set<std::string> own, edges;
  for (const auto& f : faces) {
    own.insert(f->entityToken());
    const auto es = f->edges();
    for (std::size_t e = 0; es && e < es->count(); ++e)
      if (const auto edge = es->item(e)) edges.insert(edge->entityToken());
  }
  Faces beside;
  for (const auto& f : s.req.faces) {
    if (!f || own.count(f->entityToken())) continue;
    const auto es = f->edges();
    bool touches = false;
    for (std::size_t e = 0; es && e < es->count() && !touches; ++e) {
      const auto edge = es->item(e);
      touches = edge && edges.count(edge->entityToken()) > 0;
    }
    if (touches) beside.push_back(f);
  }
  std::set<Vec3> out;
  if (beside.empty()) return out;
  const std::vector<Vec3> points = _cage_rim(s.builder).points;
  const std::vector<bool> marked = absorb_failure(
      [&] { return _points_beside_other_faces(points, faces, beside, fit_tol, std::max(4.0 * fit_tol, EDGE_TOLERANCE_FLOOR)); },
      std::vector<bool>(points.size(), false));
  for (std::size_t i = 0; i < points.size() && i < marked.size(); ++i)
    if (marked[i]) out.insert(points[i]);
  return out;
}

// `cage` (the run's cage or a copy of it) with the quads of `bodies` (body tokens) and of no known
// body alone, every vertex kept at its id.
QuadObjBuilder cage_of_bodies(const BuildRunState& s, const QuadObjBuilder& cage, const std::set<std::string>& bodies) {
  const std::vector<std::string> of = quad_body_tokens(s, cage);
  QuadObjBuilder out(cage._tol);
  out.vertices = cage.vertices;
  for (std::size_t q = 0; q < cage.quads.size(); ++q)
    if (of[q].empty() || bodies.count(of[q])) out.quads.push_back(cage.quads[q]);
  return out;
}

// The cages whose vertices `item`'s rims and the rings of its walled holes take: the run's cage
// without the quads of other bodies than the item's, but for those of a body that alone walls a
// hole of the item (a hole shared by position only). Another body's cage on a rim of the item (a
// pin's shaft through a bracket's bore, its head standing on the bracket's face) has vertices of
// its own there; a rim taking them as well as those of its own body's cages meets these in
// T-junctions and crosses them, whereas the two bodies' cages only touch where the bodies do.
// No value when no quad would be left out (one body, or the item's body not known).
std::optional<QuadObjBuilder> rim_cages_of(const BuildRunState& s, const OpenHoleItem& item) {
  const std::string own = faces_body_token(s, item.faces);
  if (own.empty()) return std::nullopt;
  std::set<std::string> kept{own};
  for (const std::set<std::size_t>& walls : item.hole_walls) {
    std::set<std::string> bodies;
    for (const std::size_t f : walls) bodies.insert(faces_body_token(s, {f}));
    if (!bodies.count(own)) kept.insert(bodies.begin(), bodies.end());
  }
  QuadObjBuilder out = cage_of_bodies(s, s.builder, kept);
  if (out.quads.size() == s.builder.quads.size()) return std::nullopt;
  return out;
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
    c.region_build = [&s, inner = calls.region_build, fit_tol = settings.fit_tol_cm, item_name, n, unfollowed](
                         const Faces& faces, const RegionBuildSettings& set, const QuadBudgetValue& budget,
                         bool confirm, const std::string& label, bool follow) {
      if (unfollowed) follow = false;
      auto build = [&](double finer) {
        RegionBuildSettings denser = set;
        denser.u_div *= finer;
        denser.v_div *= finer;
        // More cells along the sides of a face that the minimum element length holds at that
        // length are no more cells: the denser builds take that length down with them.
        if (finer > 1.0) denser.run.MIN_MESH_PITCH_CM *= 1.0 / finer;
        return inner ? inner(faces, denser, budget, confirm, label, follow)
                     : _build_vantro_region_mesh_v52(faces, denser, budget, confirm, label, follow);
      };
      auto built = build(1.0);
      const std::size_t crossings = _rim_crossings_with_built(built.first, s.builder);
      if (crossings == 0) return built;
      // The rim vertices of those cages that its rims snap onto, with their raw twins where the raw
      // cage holds one for each, but those across a selected face beside the item narrower than
      // the reach of its rims. Their other vertices are not on their rims: the first row of a cage
      // beside a curved edge may lie nearer this rim than the reach of its snapping, and a rim
      // vertex taken by such a vertex leaves that cage's rim vertex there without one.
      const std::set<Vec3> across = vertices_across_narrow_faces(s, faces, fit_tol);
      if (!across.empty())
        _log(fmt::format("VANTRO shared rims: {} {}: {} vertices of the cages built before it lie across a narrow "
                         "selected face beside it; its rims snap onto none of them",
                         item_name, n + 1, across.size()));
      std::vector<Vec3> points;
      std::optional<std::vector<Vec3>> raw_points;
      if (s.raw_builder.vertices.size() == s.builder.vertices.size()) raw_points.emplace();
      std::set<Vec3> on_built_rims;
      for (const Vec3& p : _cage_rim(s.builder).points) on_built_rims.insert(p);
      for (std::size_t i = 0; i < s.builder.vertices.size(); ++i) {
        if (across.count(s.builder.vertices[i]) || !on_built_rims.count(s.builder.vertices[i])) continue;
        points.push_back(s.builder.vertices[i]);
        if (raw_points) raw_points->push_back(s.raw_builder.vertices[i]);
      }
      // So do the corners of its faces that its rims run past, where no such vertex lies within
      // the run's tolerance: where the faces beside it change along a stretch shorter than
      // its rim step (a fillet's end between the arm's flat and the eye's torus), the cages built
      // there after it meet its rim at that corner.
      const std::size_t of_cages = points.size();
      for (const auto& f : faces)
        for (const Vec3& corner : _face_corner_points(f)) {
          bool near = false;
          for (std::size_t i = 0; i < of_cages && !near; ++i) near = _dist(points[i], corner) <= fit_tol;
          const auto corners = points.begin() + static_cast<std::ptrdiff_t>(of_cages);
          if (near || std::find(corners, points.end(), corner) != points.end()) continue;
          points.push_back(corner);
          if (raw_points) raw_points->push_back(corner);
        }
      // The rims take the vertices of the cages on them; a rim coarser than the cage it meets
      // cannot, so a cage still crossing is built again with more cells along its sides (twice,
      // at most four times as many), and the first that keeps clear is kept.
      using Built = std::decay_t<decltype(built)>;
      // A rim that takes those vertices can collapse a quad beside it onto one of them, and the
      // cage handover refuses a cage with a collapsed quad: the vertices of such a quad go back to
      // where the build put them, and a build still holding one is not kept. So do those of a quad
      // that taking them folds back over a quad of the cages built before it.
      auto collapsed = [fit_tol](const zve::QuadMesh& m) {
        std::vector<std::size_t> out;
        std::vector<Vec3> pts(4);
        for (std::size_t i = 0; i < m.quads.size(); ++i) {
          for (int a = 0; a < 4; ++a) {
            const auto& p = m.verts.at(static_cast<std::size_t>(m.quads[i][a]));
            pts[static_cast<std::size_t>(a)] = Vec3{p[0], p[1], p[2]};
          }
          if (!_quad_geom_ok(pts, fit_tol)) out.push_back(i);
        }
        return out;
      };
      auto whole = [&collapsed](const zve::QuadMesh& m) { return collapsed(m).empty(); };
      // The sides of the cages built before it, which stay as they are while it is built.
      std::optional<CageSideNormals> built_sides;
      auto snap_keeping_quads = [&](Built& b, bool by_stretch) {
        zve::QuadMesh* raw = b.second._raw_mesh.quads.empty() ? nullptr : &b.second._raw_mesh;
        const std::vector<zve::Vec3> was = b.first.verts;
        const std::optional<std::vector<zve::Vec3>> raw_was =
            raw && raw->verts.size() == was.size() ? std::optional<std::vector<zve::Vec3>>(raw->verts) : std::nullopt;
        const std::size_t moved =
            _snap_rims_to_points(b.first, raw, points, 4.0 * fit_tol, raw_points ? &*raw_points : nullptr, by_stretch);
        for (int round = 0; round < 8; ++round) {
          bool undone = false;
          std::vector<std::size_t> undo = collapsed(b.first);
          if (!built_sides) built_sides = cage_side_normals(s.builder);
          for (const std::size_t q : quads_folded_onto(b.first, *built_sides)) undo.push_back(q);
          for (const std::size_t q : undo)
            for (int a = 0; a < 4; ++a) {
              const auto v = static_cast<std::size_t>(b.first.quads[q][a]);
              if (b.first.verts[v] == was[v]) continue;
              b.first.verts[v] = was[v];
              if (raw_was) raw->verts[v] = (*raw_was)[v];
              undone = true;
            }
          if (!undone) break;
        }
        return moved;
      };
      // A rim with fewer vertices than the rims of the cages it meets cannot take all of theirs by
      // moving its own. Where the build's cells are held at the minimum element length (a face
      // smaller than a few of them, beside a cage whose rim took the vertices of others), its
      // denser builds are no denser: it takes a vertex at each of theirs it lacks instead, its
      // quads cut across the cage from there.
      auto take_every_rim_point = [&](Built& b) {
        // The rim vertices of the cages built before it, with their raw twins where the raw cage
        // holds one for each vertex.
        const CageRim built_rim = _cage_rim(s.builder);
        std::optional<std::vector<Vec3>> raw_rim_points;
        if (raw_points) {
          std::map<Vec3, std::size_t> index_of;
          for (std::size_t i = 0; i < s.builder.vertices.size(); ++i) index_of.emplace(s.builder.vertices[i], i);
          raw_rim_points.emplace();
          for (const Vec3& p : built_rim.points) raw_rim_points->push_back(s.raw_builder.vertices[index_of.at(p)]);
        }
        std::vector<std::vector<PartRange>*> ranges;
        for (std::vector<PartRange>* r : {&b.second.part_ranges, &b.second._raw_part_ranges})
          if (!r->empty()) ranges.push_back(r);
        zve::QuadMesh* raw = b.second._raw_mesh.quads.empty() ? nullptr : &b.second._raw_mesh;
        const double reach = _rim_point_reach(b.first, 4.0 * fit_tol);
        const RimPointsTaken taken =
            _take_rim_points(b.first, raw, ranges, built_rim.points, raw_rim_points ? &*raw_rim_points : nullptr, reach);
        // Its rim vertices between theirs go onto their chords.
        if (taken.added > 0) _lay_rims_on_cage_rims(b.first, raw, built_rim, reach);
        b.second.quads = static_cast<std::int64_t>(b.first.quads.size());
        b.second.vertices = static_cast<std::int64_t>(b.first.verts.size());
        return taken;
      };
      // A rim that took the vertices of the cages before it may keep vertices of its own between
      // them, where its layout spaces its nodes closer than theirs (the cells of a neck's parts
      // along the flat beside the arm's flat): the two cages then meet with vertices that one of
      // them alone uses, and along a curved edge their rims part between those cages' vertices.
      // The grid of its faces on those cages' rims takes their vertices alone there, and a vertex
      // at each corner of its faces that no cage marks, where the cages built after it meet it;
      // it is tried only where the rims part so (a rim of its own on the chords of theirs closes
      // on them, and the build is kept as it is), and kept when it keeps clear of them with fewer
      // vertices of its own along their rims.
      auto on_rims_where_shared = [&](Built b) -> Built {
        const double reach = std::max(4.0 * fit_tol, EDGE_TOLERANCE_FLOOR);
        const CageRim built_rim = _cage_rim(s.builder);
        const double on_rim = std::max(fit_tol, EDGE_TOLERANCE_FLOOR);
        const std::size_t own = own_vertices_off_rim_chords(b.first, built_rim, on_rim, reach);
        if (own == 0) return b;
        std::vector<Vec3> corners;
        for (const auto& f : faces)
          for (const Vec3& corner : _face_corner_points(f))
            if (!near_rim(corner, built_rim, fit_tol)) corners.push_back(corner);
        // The sides across its rims start with the vertices of the cages there, a small part of
        // a cell from the corners at the neck, and the Coons rows follow them all along: a first
        // row that thin between the sparser vertices of the rim it now takes lies past the curved
        // edge, over the face beside it, where the rim's chords sag into it. Its rows are evened
        // out across the face.
        const bool twins = s.raw_builder.vertices.size() == s.builder.vertices.size();
        std::optional<zve::QuadMesh> grid = absorb_failure(
            [&] {
              return _faces_on_cage_rims(faces, twins ? s.raw_builder : s.builder, 4, 4,
                                         on_rim, fit_tol, corners,
                                         SHARED_RIM_GRID_EVENING_PASSES);
            },
            std::optional<zve::QuadMesh>{});
        // The cages beside it with the rim vertices it takes back where they were built, unless
        // that makes them cross.
        QuadObjBuilder beside = s.builder;
        const std::size_t restored = grid ? restore_taken_twins(beside, s.raw_builder, *grid) : 0;
        const std::size_t grid_own = grid ? own_vertices_off_rim_chords(*grid, _cage_rim(beside), on_rim, reach) : own;
        const bool kept = grid && grid_own < own && whole(*grid) && (restored == 0 || !cage_crosses(beside)) &&
                          _contract_accepts_beside(beside, *grid, fit_tol);
        _log(fmt::format("VANTRO shared rims: {} {} keeps {} rim vertices of its own along the rims of the cages "
                         "built before it; as grids of its faces on their rim vertices: {}",
                         item_name, n + 1, own,
                         !grid ? "no such grid" : kept ? fmt::format("kept, {} of its own", grid_own) : "not kept"));
        if (!kept) return b;
        s.builder.vertices = std::move(beside.vertices);
        return on_cage_rims(std::move(b), std::move(*grid));
      };
      std::optional<Built> passing;  // the first build that the output check accepts beside them
      // The output check's verdict on `built` as it stands, once the loop has asked it.
      std::optional<bool> built_accepted;
      for (double finer = 1.0;; finer *= 2.0) {
        // Each stretch of a rim takes the vertices beside it where it can. Where some stretches
        // cannot, so that the cage still crosses the earlier cages, a cage whose rims are taken
        // whole or not at all and passes the output check beside them that way is kept instead:
        // the rims of its faces built after it meet it as they did.
        const Built unsnapped = built;
        std::size_t moved = snap_keeping_quads(built, true);
        std::size_t left = _rim_crossings_with_built(built.first, s.builder);
        bool is_whole = whole(built.first);
        if (left > 0 || !is_whole) {
          Built rim_whole = unsnapped;
          const std::size_t moved_whole = snap_keeping_quads(rim_whole, false);
          const bool clean_whole = whole(rim_whole.first);
          if (rim_whole.first.verts != built.first.verts && clean_whole &&
              (_rim_crossings_with_built(rim_whole.first, s.builder) == 0 ||
               _contract_accepts_beside(s.builder, rim_whole.first, fit_tol))) {
            built = std::move(rim_whole);
            moved = moved_whole;
            left = _rim_crossings_with_built(built.first, s.builder);
            is_whole = clean_whole;
          }
        }
        std::string added_text;
        if (finer == 1.0 && unsnapped.second.pitch_limit_active && (left > 0 || !is_whole)) {
          Built split = unsnapped;
          if (const RimPointsTaken taken = take_every_rim_point(split); taken.added > 0) {
            const std::size_t split_left = _rim_crossings_with_built(split.first, s.builder);
            if (whole(split.first) && (split_left < left || !is_whole)) {
              built = std::move(split);
              moved = taken.moved;
              left = split_left;
              is_whole = true;
              added_text = fmt::format(" ({} added to them)", taken.added);
            }
          }
        }
        _log(fmt::format("VANTRO shared rims: {} {} crosses the cages built before it in {} quad pair(s); with {}x "
                         "the cells its rims take {} of their vertices{}; pairs left: {}{}",
                         item_name, n + 1, crossings, finer, moved, added_text, left,
                         is_whole ? "" : " / a quad collapsed"));
        if (left == 0 && is_whole) return on_rims_where_shared(std::move(built));
        // One denser build is made to share the earlier cages' vertices; a second (four times
        // the cells) only when the first would still fail the output check beside them and no
        // coarser build passes it: with one that passes in hand, the second could only trade it
        // for shared vertices, at the cost of the densest build of all.
        const bool accepted = is_whole && _contract_accepts_beside(s.builder, built.first, fit_tol);
        built_accepted = accepted;
        if (finer >= 2.0 && accepted) return built;
        if (finer >= 2.0 && passing) return std::move(*passing);
        if (accepted && !passing) passing = built;
        if (finer >= 4.0) break;
        try {
          auto denser = build(2.0 * finer);
          built = std::move(denser);
          built_accepted.reset();
        } catch (...) {
          rethrow_interrupt();
          break;
        }
      }
      // A rim on nodes of its own still touches the earlier cage along the edge between their
      // nodes, or crosses it where a compensation pushed either rim past the edge: the crossing
      // quads' rim vertices are drawn into their own cage until it keeps clear.
      if (built_accepted ? *built_accepted : whole(built.first) && _contract_accepts_beside(s.builder, built.first, fit_tol))
        return built;
      // A denser build that crosses where a coarser one touched without crossing is no better.
      if (passing) return std::move(*passing);
      zve::QuadMesh* raw = built.second._raw_mesh.quads.empty() ? nullptr : &built.second._raw_mesh;
      const QuadObjBuilder* raw_built =
          s.raw_builder.vertices.size() == s.builder.vertices.size() ? &s.raw_builder : nullptr;
      // The raw twin keeps clear of the earlier raw cages too where it can; the written cage must.
      RimsDrawnOff off = _draw_rims_off_built(built.first, raw, s.builder, raw_built, 2.0 * fit_tol);
      if (off.crossings_after > 0 && off.raw_crossed)
        off = _draw_rims_off_built(built.first, raw, s.builder, nullptr, 2.0 * fit_tol);
      _log(fmt::format("VANTRO shared rims: {} {} rim drawn off the cages built before it: {} / moved vertices={} / "
                       "largest move={:.4g}cm / pairs left: {}",
                       item_name, n + 1, off.crossings_after == 0 ? "clear" : "still crossing", off.moved_vertices,
                       off.largest_move, off.crossings_after));
      if (off.crossings_after == 0) return built;
      // A band narrower than the sag of the chords of a coarse cage beside it (a plate's thin
      // side wall along its curved outline) crosses that cage whatever its own spacing: its faces
      // are laid as grids whose sides are that cage's rim vertices alone, and are kept when they
      // keep clear. Its sides that no cage reaches get four cells across (the wall's end, where it
      // flares into a tube round two tight turns, needs that many for the tube's patch built
      // after it to meet it without crossing).
      std::optional<zve::QuadMesh> on_rims = absorb_failure(
          [&] {
            // Laid on the cages as built, before compensation moved their rims off the edges.
            const bool twins = s.raw_builder.vertices.size() == s.builder.vertices.size();
            return _faces_on_cage_rims(faces, twins ? s.raw_builder : s.builder, 4, 4,
                                       std::max(4.0 * fit_tol, EDGE_TOLERANCE_FLOOR), fit_tol);
          },
          std::optional<zve::QuadMesh>{});
      // The cages beside it with the rim vertices it takes back where they were built, unless
      // that makes them cross.
      QuadObjBuilder beside = s.builder;
      const std::size_t restored = on_rims ? restore_taken_twins(beside, s.raw_builder, *on_rims) : 0;
      const bool clear = on_rims && whole(*on_rims) && (restored == 0 || !cage_crosses(beside)) &&
                         _contract_accepts_beside(beside, *on_rims, fit_tol);
      _log(fmt::format("VANTRO shared rims: {} {} as grids of its faces on the rim vertices of the cages beside it: {}"
                       " / their vertices back where they were built: {}",
                       item_name, n + 1, !on_rims ? "no such grid" : clear ? "clear" : "still crossing", restored));
      if (!clear) {
        built.second.crosses_cages_built_before = true;
        return built;
      }
      s.builder.vertices = std::move(beside.vertices);
      return on_cage_rims(std::move(built), std::move(*on_rims));
    };
    return c;
  }
  auto held = std::make_shared<std::pair<zve::QuadMesh, RegionMeshInfo>>(std::move(it->second.build));
  OpenHoleItem item = std::move(it->second);
  open_holes.builds.erase(it);
  const BuiltCages cages{&s.builder, s.raw_builder.vertices.size() == s.builder.vertices.size() ? &s.raw_builder : nullptr};
  const std::optional<QuadObjBuilder> own_rims = rim_cages_of(s, item);
  const BuiltCages rim_cages{own_rims ? &*own_rims : cages.cage, cages.raw};
  // The vertices of those cages, which the item's rims take where they lie on them.
  std::vector<Vec3> rim_points;
  std::vector<bool> of_rim_cages(s.builder.vertices.size(), !own_rims);
  if (own_rims)
    for (const auto& [group, ids] : own_rims->quads)
      for (const std::int64_t id : ids) of_rim_cages[static_cast<std::size_t>(id - 1)] = true;
  for (std::size_t v = 0; v < of_rim_cages.size(); ++v)
    if (of_rim_cages[v]) rim_points.push_back(s.builder.vertices[v]);
  const double on_rim_tol = std::max(4.0 * settings.fit_tol_cm, EDGE_TOLERANCE_FLOOR);
  // Whether a cage of the item keeps clear of the cages built before it, touching other bodies'
  // cages only where the bodies touch (a pin's shaft through the hole).
  auto accepts_beside = [&](const zve::QuadMesh& mesh) {
    const CageBodies bodies = cage_bodies(s, &item_faces, mesh.quads.size());
    return _contract_accepts_beside(s.builder, mesh, settings.fit_tol_cm, &bodies);
  };
  using Build = std::pair<zve::QuadMesh, RegionMeshInfo>;
  auto open_in = [&](Build& build, bool to_cage_rim, bool bridge = false) {
    RegionMeshInfo& info = build.second;
    const bool has_raw = !info._raw_mesh.quads.empty();
    return _open_walled_holes(build.first, has_raw ? &info._raw_mesh : nullptr,
                              info.part_ranges.empty() ? nullptr : &info.part_ranges,
                              info._raw_part_ranges.empty() ? nullptr : &info._raw_part_ranges, item.loops, rim_cages,
                              on_rim_tol, to_cage_rim, bridge);
  };
  auto log_opened = [&](const std::vector<OpenedHole>& opened, bool to_cage_rim) {
    for (std::size_t h = 0; h < opened.size(); ++h) {
      const OpenedHole& o = opened[h];
      _log(fmt::format("VANTRO hole rim: {} left open / cut quads={} / ring quads={} / rim vertices={} / shared "
                       "with the cages on the rim={}{}{}{}",
                       item.log_names[h], o.cut_quads, o.ring_quads, o.rim_vertices, o.shared,
                       o.own_parity_vertex ? " / one rim vertex of its own between two shared ones" : "",
                       to_cage_rim ? " / the ring runs along the cage's rim" : "",
                       o.bridged ? " / one ring with another hole, a bridge between them" : ""));
    }
  };
  // The rims of the opened cage take the vertices of the cages on them; with `check`, whether the
  // cage then keeps clear of those cages as the output contract counts it.
  auto settle_rims = [&](Build& build, bool check) -> bool {
    zve::QuadMesh& mesh = build.first;
    zve::QuadMesh* raw = build.second._raw_mesh.quads.empty() ? nullptr : &build.second._raw_mesh;
    try {
      const std::size_t moved = _snap_rims_to_points(mesh, raw, rim_points, 4.0 * settings.fit_tol_cm);
      _log(fmt::format("VANTRO hole rim: {} {} rims take {} vertices of the cages on them", item_name, n + 1, moved));
      // A rim denser than the cage it meets (a cage built finer to open its holes) keeps its other
      // vertices on that cage's chords.
      const std::size_t laid =
          _lay_rims_on_cage_rims(mesh, raw, _cage_rim(*rim_cages.cage), std::max(4.0 * settings.fit_tol_cm, EDGE_TOLERANCE_FLOOR));
      if (laid > 0)
        _log(fmt::format("VANTRO hole rim: {} {} rims lay {} more vertices on the chords of the cages on them", item_name,
                         n + 1, laid));
      // Where the cages on its rims end (a corner of theirs) its rim has a vertex too.
      const std::size_t cornered = _take_rim_corners(mesh, raw, _cage_rim(*rim_cages.cage),
                                                     std::max(4.0 * settings.fit_tol_cm, EDGE_TOLERANCE_FLOOR));
      if (cornered > 0)
        _log(fmt::format("VANTRO hole rim: {} {} rims take {} corners of the cages on them", item_name, n + 1, cornered));
    } catch (...) {
      rethrow_interrupt();
      _log(fmt::format("VANTRO hole rim: {} {} rims keep their own vertices: {}", item_name, n + 1,
                       error_message(std::current_exception())));
    }
    return !check || accepts_beside(mesh);
  };
  // A settled rim of its own vertices still crossing the cages beside it (a ring of theirs with
  // rim vertices of its own, chords across a corner that this cage's rim follows) has the
  // crossing quads' rim vertices drawn into this cage until it keeps clear, as a region without
  // holes does; whether the cage then keeps clear of them as the output contract counts it.
  auto draw_rims_off = [&](Build& build) -> bool {
    zve::QuadMesh& mesh = build.first;
    zve::QuadMesh* raw = build.second._raw_mesh.quads.empty() ? nullptr : &build.second._raw_mesh;
    const QuadObjBuilder* raw_built = s.raw_builder.vertices.size() == s.builder.vertices.size() ? &s.raw_builder : nullptr;
    RimsDrawnOff off = _draw_rims_off_built(mesh, raw, s.builder, raw_built, 2.0 * settings.fit_tol_cm);
    if (off.crossings_after > 0 && off.raw_crossed)
      off = _draw_rims_off_built(mesh, raw, s.builder, nullptr, 2.0 * settings.fit_tol_cm);
    _log(fmt::format("VANTRO hole rim: {} {} rim drawn off the cages built before it: {} / moved vertices={} / largest "
                     "move={:.4g}cm / pairs left: {}",
                     item_name, n + 1, off.crossings_after == 0 ? "clear" : "still crossing", off.moved_vertices,
                     off.largest_move, off.crossings_after));
    return off.crossings_after == 0 && accepts_beside(mesh);
  };
  // The first cage that opened its holes but crosses the cages beside it, kept when no other
  // keeps clear of them, and whether its ring runs along the cage's rim.
  std::optional<Build> first_open;
  std::optional<std::vector<OpenedHole>> first_report;
  bool first_along_rim = false;
  // A hole that cannot be opened in the cage as built (within a cell of the cage's rim or of
  // another hole, or in a cage too coarse to ring it) gets a finer cage, twice at most. A hole
  // still within a cell of the cage's rim in each of them (a bore beside a plate's edge, in a
  // cage that its minimum element length keeps coarse) is then opened with its ring running
  // along the cage's rim, in the coarsest of those cages that keeps clear of the cages beside it.
  // A ring can still cross the walls' cages (a thin quad across a corner of the hole where the
  // holed face's cage is coarse): the finer cages are tried then too.
  std::vector<Build> near_rim;
  std::string stop_text;
  bool opened = false;
  const Build as_built = *held;
  // The item's faces as a closest-point projection of their tessellation, made when first asked.
  std::optional<ProjectionPtr> item_surface;
  auto surface_of_item = [&]() -> const ProjectionPtr& {
    if (!item_surface) {
      Faces faces;
      for (const std::size_t f : item.faces) faces.push_back(s.req.faces.at(f));
      item_surface = absorb_failure(
          [&] { return _build_combined_projection(faces, _face_grid_projection_tolerance(settings.fit_tol_cm)).first; },
          ProjectionPtr{});
    }
    return *item_surface;
  };
  // The staircase's smoothing moves its vertices in the plane of their quads, and a fan's inner
  // vertices lie half way between the staircase and the rim: across the coarse cells of a
  // tightly curved face (a torus round a boss) they stand off it by a good part of a cell. Those
  // farther from the item's faces than the tessellation its cage lies on (its domain's
  // tessellation tolerance, four fit tolerances at least) are moved onto them; where that turns a
  // quad over or makes one cross itself, `build` goes back to `unopened` and the opening is not
  // taken. A ring within that tessellation is left as it is.
  auto opened_on_faces = [&](Build& build, const Build& unopened) {
    const ProjectionPtr& surface = surface_of_item();
    if (!surface || !surface->valid()) return true;
    zve::QuadMesh* raw = build.second._raw_mesh.quads.empty() ? nullptr : &build.second._raw_mesh;
    const double within = std::max(on_rim_tol, build.second.domain_stats.number("tess_tol").value_or(0.0));
    const RingOnFaces on = _keep_ring_on_faces(build.first, raw, unopened.first.verts, s.builder, *surface, within);
    if (on.moved > 0 || !on.on_faces)
      _log(fmt::format("VANTRO hole rim: {} {} opened in a cage of {} quads: farthest ring vertex={:.4g}cm off its faces "
                       "/ {}",
                       item_name, n + 1, build.first.quads.size(), on.farthest,
                       on.on_faces ? fmt::format("moved onto the faces={}", on.moved)
                                   : std::string("they cannot be moved onto them, the opening is not taken")));
    if (!on.on_faces) build = unopened;
    return on.on_faces;
  };
  for (double finer = 1.0;; finer *= 2.0) {
    try {
      const Build unopened = *held;
      std::vector<OpenedHole> report = open_in(*held, false);
      if (!opened_on_faces(*held, unopened)) {
        stop_text = fmt::format("{}: {}", item.names.front(),
                                _tr("穴の周りのケージが穴のある面から離れます", "the cage round the hole leaves the face with the hole"));
      } else if (settle_rims(*held, true)) {
        log_opened(report, false);
        opened = true;
        break;
      } else {
        _log(fmt::format("VANTRO hole rim: {} {} opened in a cage of {} quads crosses the cages on its rims", item_name,
                         n + 1, held->first.quads.size()));
        if (!first_open) {
          first_open = *held;
          first_report = std::move(report);
        }
      }
    } catch (const HoleNotOpened& e) {
      _log(fmt::format("VANTRO hole rim: {} cannot be left open in a cage of {} quads: {}", item.log_names.at(e.hole),
                       held->first.quads.size(), e.what()));
      stop_text = fmt::format("{}: {}", item.names.at(e.hole), e.what());
      if (e.too_close) near_rim.push_back(*held);
    }
    if (finer >= 4.0) break;
    try {
      *held = item.rebuild(2.0 * finer, false);
    } catch (...) {
      rethrow_interrupt();
      stop_text = fmt::format("{}: {}{}", item.names.front(),
                              _tr("穴のある面のケージを作れません: ", "the cage of the face with the hole fails: "),
                              error_message(std::current_exception()));
      break;
    }
  }
  // A ring along the cage's rim spans the coarse cage's cells between its staircase and the
  // hole's rim, its own vertices on straight lines between them, off a curved face: they are
  // kept on the item's faces within the run's tolerance, or the ring is not taken.
  auto ring_on_faces = [&](Build& build, const std::vector<Vec3>& before) {
    RingOnFaces on;
    if (const ProjectionPtr& surface = surface_of_item(); surface && surface->valid()) {
      zve::QuadMesh* raw = build.second._raw_mesh.quads.empty() ? nullptr : &build.second._raw_mesh;
      on = _keep_ring_on_faces(build.first, raw, before, s.builder, *surface, settings.fit_tol_cm);
    }
    _log(fmt::format("VANTRO hole rim: {} {} ring along the rim of a cage of {} quads: {} / farthest ring vertex={:.4g}cm "
                     "/ moved onto the faces={}",
                     item_name, n + 1, build.first.quads.size(), on.on_faces ? "on its faces" : "off its faces, not taken",
                     on.farthest, on.moved));
    return on.on_faces;
  };
  // A ring along the cage's rim keeps that rim's own vertices, so a cage whose rim is coarser
  // than the cages beside it crosses them there: the first of the cages that keeps clear of
  // them is kept, or else (below) the first that opens.
  if (!opened) {
    for (std::size_t k = 0; k < near_rim.size() && !opened; ++k) {
      std::vector<OpenedHole> report;
      const std::vector<Vec3> before = near_rim[k].first.verts;
      try {
        report = open_in(near_rim[k], true);
      } catch (const HoleNotOpened& e) {
        _log(fmt::format("VANTRO hole rim: {} cannot be left open with its ring along the rim of a cage of {} quads: {}",
                         item.log_names.at(e.hole), near_rim[k].first.quads.size(), e.what()));
        continue;
      }
      if (!ring_on_faces(near_rim[k], before)) continue;
      if (settle_rims(near_rim[k], true)) {
        log_opened(report, true);
        *held = std::move(near_rim[k]);
        opened = true;
      } else {
        _log(fmt::format("VANTRO hole rim: {} {} with its ring along the rim of a cage of {} quads crosses the cages "
                         "on its rims",
                         item_name, n + 1, near_rim[k].first.quads.size()));
        if (!first_open) {
          first_open = std::move(near_rim[k]);
          first_report = std::move(report);
          first_along_rim = true;
        }
      }
    }
  }
  // A face smaller than a few minimum element lengths keeps its cells at that length however many
  // it asks for, so its finer cages above are no finer: where none of them opens its holes clear
  // of the cages beside it, it is built below that length (the walls' own cages are finer
  // already), with as many cells as it asks for, twice and four times as many, and the first of
  // those that opens clear is kept. A cage of tiny cells may fail where a coarser one holds.
  if (!opened && held->second.pitch_limit_active) {
    const std::size_t coarse = held->first.quads.size();
    for (double finer = 1.0; finer <= 4.0 && !opened; finer *= 2.0) {
      try {
        Build below = item.rebuild(finer, true);
        if (below.first.quads.size() == coarse) continue;
        const Build unopened = below;
        const std::vector<OpenedHole> report = open_in(below, false);
        if (!opened_on_faces(below, unopened)) continue;
        settle_rims(below, false);
        if (accepts_beside(below.first)) {
          log_opened(report, false);
          *held = std::move(below);
          opened = true;
        } else {
          _log(fmt::format("VANTRO hole rim: {} {} built {}x finer below the minimum element length crosses the "
                           "cages on its rims",
                           item_name, n + 1, finer));
        }
      } catch (const HoleNotOpened& e) {
        _log(fmt::format("VANTRO hole rim: {} cannot be left open in a cage built {}x finer below the minimum "
                         "element length: {}",
                         item.log_names.at(e.hole), finer, e.what()));
      } catch (...) {
        rethrow_interrupt();
        _log(fmt::format("VANTRO hole rim: {} {} built {}x finer below the minimum element length fails: {}", item_name,
                         n + 1, finer, error_message(std::current_exception())));
      }
    }
  }
  // Two holes within a cell of one another in every cage above (the finer cages keep the coarse
  // one's cells where the part's budget holds them) are cut as one in the cage as built: one
  // staircase round both, one ring to a rim round each joined by a bridge between them.
  if (!opened && !near_rim.empty() && item.loops.size() > 1) {
    Build bridged = as_built;
    try {
      const std::vector<OpenedHole> report = open_in(bridged, false, true);
      if (opened_on_faces(bridged, as_built) && (settle_rims(bridged, true) || draw_rims_off(bridged))) {
        log_opened(report, false);
        *held = std::move(bridged);
        opened = true;
      } else {
        _log(fmt::format("VANTRO hole rim: {} {} with its holes bridged crosses the cages on its rims", item_name, n + 1));
      }
    } catch (const HoleNotOpened& e) {
      _log(fmt::format("VANTRO hole rim: {} cannot be left open bridged to another hole: {}", item.log_names.at(e.hole),
                       e.what()));
    }
  }
  // A face whose hole stays within a cell of its outer rim in every cage above, that outer rim
  // lined by the cages built before it as the hole is by its walls (a narrow flat ring round a
  // boss, its fillets built on either side), is one ring of quads from those cages' vertices on
  // its outer loop to the walls' on its hole: neither rim keeps a vertex of its own to cross them.
  // Where no cage lines the outer loop (the ring with its hole's fillets alone), each of the
  // walls' vertices on the hole has one across from it on the outer loop.
  if (!opened && !item.outer.empty()) {
    Build ring = *held;
    try {
      zve::QuadMesh* raw = ring.second._raw_mesh.quads.empty() ? nullptr : &ring.second._raw_mesh;
      const OpenedHole o = _ring_between_built_rims(ring.first, raw, item.outer, item.loops.front(), cages, on_rim_tol);
      if (accepts_beside(ring.first)) {
        for (std::vector<PartRange>* ranges : {&ring.second.part_ranges, &ring.second._raw_part_ranges}) {
          if (ranges->empty()) continue;
          ranges->resize(1);
          ranges->front().quad_start = 0;
          ranges->front().quad_count = static_cast<std::int64_t>(ring.first.quads.size());
          ranges->front().vertex_start = 0;
          ranges->front().vertex_count = static_cast<std::int64_t>(ring.first.verts.size());
        }
        _log(fmt::format("VANTRO hole rim: {} left open / cut quads={} / ring quads={} / rim vertices={} / shared with "
                         "the cages on the rim={} / one ring from the cages on its outer rim",
                         item.log_names.front(), o.cut_quads, o.ring_quads, o.rim_vertices, o.shared));
        *held = std::move(ring);
        opened = true;
      } else {
        _log(fmt::format("VANTRO hole rim: {} {} as one ring from the cages on its outer rim crosses the cages beside it",
                         item_name, n + 1));
      }
    } catch (const HoleNotOpened& e) {
      _log(fmt::format("VANTRO hole rim: {} cannot be one ring from the cages on its outer rim: {}",
                       item.log_names.front(), e.what()));
    }
  }
  if (!opened && first_open) {
    log_opened(*first_report, first_along_rim);
    *held = std::move(*first_open);
    opened = true;
  }
  if (!opened) stop_on_walled_holes({stop_text});
  zve::QuadMesh& mesh = held->first;
  RegionMeshInfo& info = held->second;
  info.filled_inner_loops = std::max<std::int64_t>(0, info.filled_inner_loops - static_cast<std::int64_t>(item.loops.size()));
  info.quads = static_cast<std::int64_t>(mesh.quads.size());
  info.vertices = static_cast<std::int64_t>(mesh.verts.size());
  info.method = method_of(info) + " / walled holes left open";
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
// counts as the holes' fault.
bool holed_cages_cross(const QuadObjBuilder& cage, const OpenHoleBuilds& open_holes,
                       const std::map<std::string, std::set<std::string>>& bodies_by_group) {
  const auto& holed = open_holes.holed_quads;
  auto corners = [&](long long q) {
    std::array<Vec3, 4> p;
    for (std::size_t k = 0; k < 4; ++k) {
      const CagePoint& v = cage.vertices.at(static_cast<std::size_t>(cage.quads.at(static_cast<std::size_t>(q)).second[k] - 1));
      p[k] = Vec3{v[0], v[1], v[2]};
    }
    return p;
  };
  auto at_hole = [&](long long q) {
    const bool in_holed = std::any_of(holed.begin(), holed.end(), [&](const auto& r) {
      return static_cast<std::size_t>(q) >= r.first && static_cast<std::size_t>(q) < r.second;
    });
    if (!in_holed) return false;
    const std::array<Vec3, 4> p = corners(q);
    double longest = 0.0;
    for (std::size_t k = 0; k < 4; ++k) longest = std::max(longest, _dist(p[k], p[(k + 1) % 4]));
    for (const auto& [group, loops] : open_holes.loops_by_group)
      for (const auto& loop : loops)
        for (const Vec3& v : p)
          if (_point_polyline_distance3(v, loop) <= 2.0 * longest) return true;
    return false;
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
    if (report.truncated || static_cast<long long>(report.intersections.size()) >= ALL_CROSSINGS) return true;
    log_crossing_groups(cage, report);
    // Faces of two bodies lying on one another give crossing cages however the holes are built.
    for (const auto& [a, b] : report.intersections)
      if (!of_one_body(a, b) && lying_on(a, b)) return false;
    for (const auto& [a, b] : report.intersections)
      if ((at_hole(a) || at_hole(b)) && of_one_body(a, b) && !lying_on(a, b)) return true;
    return std::any_of(report.self_crossing_quads.begin(), report.self_crossing_quads.end(), at_hole);
  } catch (...) {
    rethrow_interrupt();
    return true;
  }
}

// After every item of a run with open holes is built: the cages must meet the output contract
// (no self-intersection above all) as they stand, or the open holes are refused, with the same
// stop, instead of the run failing later at the output. Quads that cross only where no cage with
// an open hole takes part (two other regions' cages), away from the open holes, or where bodies
// touch are no fault of the holes: the run goes on and the output's own check stops it with its
// own message.
void check_open_holes(const BuildRunState& s, const OpenHoleBuilds& open_holes) {
  if (open_holes.holes.empty()) return;
  try {
    const CageBodies bodies = cage_bodies(s);
    _builder_topology_contract_v1763(s.builder, 0.0, false, &bodies);
  } catch (...) {
    rethrow_interrupt();
    const std::string why = error_message(std::current_exception());
    if (!holed_cages_cross(s.builder, open_holes, s.bodies_by_group)) {
      _log("VANTRO hole rim: the cages fail the output contract where no cage with an open hole takes part: " + why);
      return;
    }
    _log("VANTRO hole rim: the cages with open holes fail the output contract; the holes cannot be left open: " + why);
    std::vector<std::string> found;
    for (const std::string& name : open_holes.holes)
      found.push_back(fmt::format("{}: {}{}", name, _tr("開いた穴のケージが出力の条件を満たしません: ", "the cages with the hole open fail the output check: "), why));
    stop_on_walled_holes(found);
  }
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

// Whether the quads of `cage` cross one another as the output contract counts crossings.
bool cage_crosses(const QuadObjBuilder& cage) {
  const zve::SelfIntersectionReport report = cage_crossings(cage, 1);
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
  QuadObjBuilder cage = s.builder, raw = s.raw_builder;
  const std::size_t pinned = _pin_rims_to_face_edges(cage, &raw, {}, {s.req.faces[f]},
                                                     std::max(4.0 * settings.fit_tol_cm, EDGE_TOLERANCE_FLOOR),
                                                     faces_sharing_edges(s.req.faces[f], s.req.faces, positions));
  if (pinned > 0 && !cage_crosses(cage)) {
    s.builder = std::move(cage);
    s.raw_builder = std::move(raw);
    _log(fmt::format("VANTRO shared rims: {} rim vertices of the cages built before face {} are moved onto its edges",
                     pinned, f + 1));
  }
}

// Whether a quad of the run's cage from `first_quad` on takes part in a crossing as the output
// check counts crossings (cages of touching bodies may touch).
bool crossings_from(const BuildRunState& s, std::size_t first_quad) {
  const zve::SelfIntersectionReport report = output_crossings(s, ALL_CROSSINGS);
  if (report.truncated) return true;
  const auto own = [&](long long q) { return static_cast<std::size_t>(q) >= first_quad; };
  return std::any_of(report.intersections.begin(), report.intersections.end(),
                     [&](const auto& pair) { return own(pair.first) || own(pair.second); }) ||
         std::any_of(report.self_crossing_quads.begin(), report.self_crossing_quads.end(),
                     [&](auto q) { return own(static_cast<long long>(q)); });
}

// The faces of a region (run positions `positions`, region `idx`) built one by one as the
// per-face strategy builds them: each face's own region build, its walled holes left open and
// its rims on the vertices of the cages built before it, the legacy grid of the face where that
// build fails. `run_walls` are the faces (run positions) on the rims of the walled holes of the
// run's other regions. True when every face is built and the cage does not cross itself (with
// `bodies_touch`, as the output check counts crossings: cages of touching bodies may touch; with
// `own_crossings_only` too, the faces' own cages take part in no crossing);
// otherwise the run's state may be left anywhere and the caller restores it.
bool region_face_by_face(BuildRunState& s, std::size_t idx, const std::vector<std::size_t>& positions,
                         const StrategyCalls& calls, const RegionBuildSettings& settings,
                         const QuadBudgetValue& budget_value, const std::set<std::size_t>& run_walls,
                         bool bodies_touch = false, bool own_crossings_only = false) {
  const std::size_t failed_before = s.failed.size();
  const std::size_t first_quad = s.builder.quads.size();
  // The region is converted whole: no face's neck split asks which of its parts to keep.
  struct KeepEveryPart {
    KeepEveryPart() { ++state().NECK_KEEP_EVERY_PART; }
    ~KeepEveryPart() { --state().NECK_KEEP_EVERY_PART; }
    KeepEveryPart(const KeepEveryPart&) = delete;
    KeepEveryPart& operator=(const KeepEveryPart&) = delete;
  } keep_every_part;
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
        const RegionRoute r = region_route(s, {s.req.faces[items[k].front()]}, settings, budget_value,
                                           fmt::format("Face {}", face_idx), fmt::format("Region_{:03d}_Face_{:03d}", idx, face_idx),
                                           "VANTRO face mesh produced no usable quads", item_calls);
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
    if (own_crossings_only && !crossings_from(s, first_quad)) return true;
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
// own attempt, in place of what that attempt left in `s` (`run_walls` as for region_face_by_face).
// True when that build is kept (every face built, the cage clear); otherwise `s` holds what the
// attempt left, as it did.
bool rebuild_face_by_face(BuildRunState& s, const BuildRunState& before, std::size_t idx,
                          const std::vector<std::size_t>& positions, const StrategyCalls& calls,
                          const RegionBuildSettings& settings, const QuadBudgetValue& budget_value,
                          const std::set<std::size_t>& run_walls) {
  BuildRunState attempt = std::move(s);
  s = before;
  if (region_face_by_face(s, idx, positions, calls, settings, budget_value, run_walls)) return true;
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

// The last rung of a region whose earlier attempt failed on one of its faces: every face of the
// region built from `before` (the run's state before that attempt) as it converts alone, its
// rims on the vertices of the cages built before it, so that two cages meet on the same rim
// vertices. True when that build is kept (every face built, the cage clear); otherwise `s` holds
// what the earlier attempt left, its failure standing.
bool build_faces_alone(BuildRunState& s, const BuildRunState& before, std::size_t idx,
                       const std::vector<std::size_t>& positions, const StrategyCalls& calls,
                       const RegionBuildSettings& settings, const QuadBudgetValue& budget_value,
                       const std::set<std::size_t>& run_walls) {
  std::string failure;
  for (std::size_t f = before.failed.size(); f < s.failed.size(); ++f)
    if (s.failed[f].second.find("folds over itself") != std::string::npos) failure = s.failed[f].second;
  _log(fmt::format("VANTRO ladder: Region {}: rung \"faces built alone\" tried ({})", idx, failure));
  BuildRunState attempt = std::move(s);
  s = before;
  if (region_face_by_face(s, idx, positions, calls, settings, budget_value, run_walls)) {
    _log(fmt::format("VANTRO ladder: Region {}: rung \"faces built alone\" built the region", idx));
    report_line(s, fmt::format("Region {}: {}; faces built one by one as each converts alone, their cages on shared "
                               "rims",
                               idx, failure));
    return true;
  }
  // The first face that is not built alone either, and why.
  std::optional<std::pair<std::string, std::string>> alone;
  for (std::size_t f = before.failed.size(); f < s.failed.size() && !alone; ++f) alone = s.failed[f];
  s = std::move(attempt);
  _log(fmt::format("VANTRO ladder: Region {}: rung \"faces built alone\" gave way: {}", idx,
                   alone ? fmt::format("face {} is not built alone: {}", alone->first, alone->second)
                         : std::string("the faces' cages cross")));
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
struct RegionPass {
  Regions regions;
  std::set<std::size_t> built_last;
  std::set<std::size_t> last_crossing;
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
  if (!output_crosses(s)) return false;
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

// One build of the selection region by region. A region of `denser` is built with cells no longer
// than it gives; `coarse` gets the regions whose rims the closed regions' per-face patches take
// along curved edges where those sag off the patches' faces beyond the run's tolerance. The
// regions of `last` that may go last (may_build_last) are built after all others, face by face.
RegionPass region_strategy_pass(BuildRunState& s, const StrategyCalls& calls, const RimCells& denser, RimCells& coarse,
                                const std::set<std::size_t>& last = {}) {
  const auto& faces = s.req.faces;
  std::vector<std::vector<std::size_t>> comps;
  try {
    SmoothComponents sc = _smooth_region_components_v50(faces, 20.0);
    comps = std::move(sc.groups);
    const auto& st = sc.stats;
    report_line(s, fmt::format("VANTRO grouping: groups={} / internalEdges={} / creaseEdges={} / "
                               "maxDihedral={:.2f}deg / measureFailed={} / threshold={:.1f}deg",
                               st.groups, st.interior_edges, st.crease_edges, st.max_dihedral, st.failed_edges,
                               st.crease_deg));
  } catch (...) {
    rethrow_interrupt();
    const std::exception_ptr error = std::current_exception();
    comps = _region_components(faces);
    s.report.push_back("VANTRO smooth grouping failed; edge-connected groups used: " + error_message(error));
    _log("VANTRO smooth grouping failed:\n" + traceback_text(error));
  }

  const RegionBuildSettings settings = region_settings(s);
  const QuadBudgetValue budget_value = budget_of(s.req);
  record_item_bodies(s, "Region", comps);
  OpenHoleBuilds open_holes = build_open_holes_or_stop(s, comps, "Region", settings, budget_value, calls);
  std::vector<std::size_t> built_last;
  for (const std::size_t n : last)
    if (n < comps.size() && may_build_last(open_holes, n, comps[n])) built_last.push_back(n);
  auto faces_of = [&](std::size_t n) {
    Faces comp_faces;
    for (std::size_t f : comps[n]) comp_faces.push_back(faces.at(f));
    return comp_faces;
  };
  // A closed region's faces are built after the regions beside them, whose rim vertices they
  // take along the edges they share, and before the regions with open holes, whose rings take
  // theirs.
  std::vector<std::size_t> closed;
  std::vector<BuiltRegionQuads> built;
  // Whether the selection spans several bodies, whose cages then take each other's rims apart.
  std::set<std::string> selected_bodies;
  for (std::size_t f = 0; f < faces.size(); ++f) selected_bodies.insert(faces_body_token(s, {f}));
  const bool several_bodies = selected_bodies.size() > 1;
  // The regions whose own cage lay far off their faces (thin bands round a plate), patched face by
  // face with the closed regions.
  std::set<std::size_t> far_off;
  auto build_closed = [&] {
    if (closed.empty() || run_stops_already(s, open_holes, "Region", closed.front() + 1)) return;
    closed = walls_before_holes(beside_built_first(closed, comps, faces), comps, faces);
    // A band's patches go after the other closed regions: built first, their rims run straight past
    // the corners where a band, a fillet and the plate meet, and the fillets' and the plate's cages
    // built after them cross them there; built last, they meet those cages on their rims.
    std::stable_partition(closed.begin(), closed.end(), [&](std::size_t n) { return !far_off.count(n); });
    // Their faces take the rim vertices of the cages beside them, which lie on the edges they
    // share: neither follow compensation nor a coarse rim leaves them beside the edge.
    Faces closed_faces;
    for (const std::size_t n : closed)
      for (const auto& f : faces_of(n)) closed_faces.push_back(f);
    // The regions with open holes are built already (their holes filled) and added last: their
    // outer rims count as well.
    // Each body's cages meet its own faces' edges: where bodies touch, another body's face has
    // edges at the same places (a pin's shaft in a bracket's bore), and its cage only touches
    // theirs, on vertices of its own.
    std::map<std::string, std::vector<std::pair<zve::QuadMesh*, zve::QuadMesh*>>> held;
    std::map<std::string, std::vector<const zve::QuadMesh*>> held_meshes;
    for (auto& [item, open] : open_holes.builds) {
      zve::QuadMesh& raw = open.build.second._raw_mesh;
      const std::string body = faces_body_token(s, open.faces);
      held[body].emplace_back(&open.build.first, raw.quads.empty() ? nullptr : &raw);
      held_meshes[body].push_back(&open.build.first);
    }
    std::map<std::string, Faces> closed_by_body;
    for (const std::size_t n : closed) {
      Faces& of_body = closed_by_body[faces_body_token(s, comps[n])];
      for (const auto& f : faces_of(n)) of_body.push_back(f);
    }
    // Where the selection is of one body or a closed region's body is not known, every cage meets
    // every closed face's edges.
    const bool by_body = several_bodies && !closed_by_body.count(std::string());
    const double pin_tol = std::max(4.0 * settings.fit_tol_cm, EDGE_TOLERANCE_FLOOR);
    std::size_t pinned = 0;
    if (!by_body) {
      std::vector<std::pair<zve::QuadMesh*, zve::QuadMesh*>> every;
      for (const auto& [body, meshes] : held) every.insert(every.end(), meshes.begin(), meshes.end());
      pinned = _pin_rims_to_face_edges(s.builder, &s.raw_builder, every, closed_faces, pin_tol);
    } else {
      for (const auto& [body, body_faces] : closed_by_body) {
        // The body's own cages, every vertex at its id, with their twins before compensation.
        QuadObjBuilder own = cage_of_bodies(s, s.builder, {body});
        QuadObjBuilder own_raw(s.raw_builder._tol);
        own_raw.vertices = s.raw_builder.vertices;
        pinned += _pin_rims_to_face_edges(own, &own_raw, held[body], body_faces, pin_tol);
        s.builder.vertices = std::move(own.vertices);
        s.raw_builder.vertices = std::move(own_raw.vertices);
      }
    }
    if (pinned > 0)
      _log(fmt::format("VANTRO shared rims: {} rim vertices of the cages beside the closed regions are moved onto the "
                       "edges they share with them",
                       pinned));
    for (const std::size_t n : closed) {
      // The walls of open holes: the holes' rings take their vertices after them.
      std::vector<std::size_t> ringed;
      for (std::size_t f = 0; f < comps[n].size(); ++f)
        if (open_holes.walls.count(comps[n][f])) ringed.push_back(f);
      // A face's patch spans its outer loop and fills its holes, across the faces that stand on
      // them and beside the finer rims round them: where the patches of a region with a holed
      // face cross one another, its faces are built one by one instead, as the per-face strategy
      // builds them (walled holes open, rims on the cages beside them), and that build is kept
      // when it is whole and clear.
      const bool holed_region = has_holed_face(s, comps[n]);
      const std::optional<BuildRunState> before(s);
      const std::size_t patches_from = s.builder.quads.size();
      const std::string body = faces_body_token(s, comps[n]);
      std::vector<const zve::QuadMesh*> beside;
      for (const auto& [b, meshes] : held_meshes)
        if (!by_body || b == body) beside.insert(beside.end(), meshes.begin(), meshes.end());
      const std::function<CageRim(const QuadObjBuilder&)> patch_rims = [&](const QuadObjBuilder& cage) {
        return by_body ? _cage_rim(cage_of_bodies(s, cage, {body}), beside) : _cage_rim(cage, beside);
      };
      const bool patches_cross = closed_region_fallback(s, n + 1, faces_of(n), calls, patch_rims, ringed);
      // The last rung: where a face's patch fails (a tube's or a fillet's uniform grid folds over
      // itself), the region's faces are built one by one as each converts alone, their rims on
      // the vertices of the cages built before them.
      const auto folded = [](const std::pair<std::string, std::string>& f) {
        return f.second.find("folds over itself") != std::string::npos;
      };
      if (std::any_of(s.failed.begin() + static_cast<std::ptrdiff_t>(before->failed.size()), s.failed.end(), folded)) {
        if (build_faces_alone(s, *before, n + 1, comps[n], calls, settings, budget_value, open_holes.walls)) {
          coarse_rims_under_patches(s.builder, built, patches_from, faces_of(n), settings.fit_tol_cm,
                                    s.run->MIN_MESH_PITCH_CM, coarse);
          continue;
        }
      } else if (holed_region && cage_crosses(s.builder) && !cage_crosses(before->builder)) {
        _log(fmt::format("Region {}: its per-face patches cross one another; its faces are built one by one", n + 1));
        if (rebuild_face_by_face(s, *before, n + 1, comps[n], calls, settings, budget_value, open_holes.walls))
          report_line(s, fmt::format("Region {}: faces built one by one, their cages on shared rims", n + 1));
        else
          _log(fmt::format("Region {}: the faces built one by one are not whole and clear; the per-face patches stay",
                           n + 1));
      } else if (!holed_region && patches_cross && output_crosses(s) && !output_crosses(*before)) {
        // Only where the output check would refuse the patches: cages of touching bodies may touch.
        build_crossing_faces_first(s, *before, n + 1, comps[n], calls, settings, budget_value, open_holes.walls,
                                  patch_rims, ringed);
      }
      coarse_rims_under_patches(s.builder, built, patches_from, faces_of(n), settings.fit_tol_cm,
                                s.run->MIN_MESH_PITCH_CM, coarse);
    }
    closed.clear();
  };
  // Region `n`, whose walled holes its own cage cannot leave open, built face by face: each face's
  // walled holes open in its own cage on the rims of the cages built before it. `built` is
  // reported when every face is built and its cages take part in no crossing as the output check
  // counts crossings (the cages of touching bodies may touch: a hub's bore on the pin through it;
  // regions that failed before it leave crossings of their own, for their own stop); otherwise
  // `not_built` is logged and `stop`, the walled holes' stop, ends the run, and what the faces left
  // in `s` goes with it.
  auto walled_face_by_face = [&](std::size_t n, const std::string& built, const std::string& not_built,
                                 const std::exception_ptr& stop) {
    if (region_face_by_face(s, n + 1, comps[n], calls, settings, budget_value, open_holes.walls, true, true)) {
      report_line(s, built);
      return;
    }
    _log(not_built);
    std::rethrow_exception(stop);
  };
  for (const std::size_t n : build_order(comps.size(), open_holes)) {
    const std::size_t idx = n + 1;
    if (run_stops_already(s, open_holes, "Region", idx)) {
      closed.clear();
      break;
    }
    if (std::find(built_last.begin(), built_last.end(), n) != built_last.end()) continue;
    if (open_holes.builds.count(n) || open_holes.face_by_face.count(n)) build_closed();
    if (const auto by_face = open_holes.face_by_face.find(n); by_face != open_holes.face_by_face.end()) {
      walled_face_by_face(n,
                          comps[n].size() > 1
                              ? fmt::format("Region {}: faces built one by one, their walled holes open and their "
                                            "cages on shared rims",
                                            idx)
                              : fmt::format("Region {}: built as its face converts alone, its walled holes open on "
                                            "the rims of the cages on them",
                                            idx),
                          fmt::format("Region {}: the faces built one by one are not whole and clear", idx),
                          std::make_exception_ptr(std::runtime_error(by_face->second)));
      continue;
    }
    if (open_holes.rims_walled.count(n)) {
      closed.push_back(n);
      continue;
    }
    const Faces comp_faces = faces_of(n);
    const bool holed = open_holes.builds.count(n) > 0;
    const std::size_t first_quad = s.builder.quads.size(), first_raw_quad = s.raw_builder.quads.size();
    StrategyCalls item_calls;
    try {
      item_calls = calls_for_item(s, calls, open_holes, n, comps[n], "Region", settings);
    } catch (const WalledHolesStop&) {
      // A region whose walled holes no cage of its own opens (the two ends of a bore through an
      // eye whose faces map to one disk lie in the same few cells) is built face by face: each
      // face's holes are opened in its own cage, on the rims of the walls built before it, or in
      // its fallback grid. Where that fails too, the holes' stop stands.
      if (comps[n].size() < 2) throw;
      _log(fmt::format("Region {}: its own cage cannot leave its walled holes open; its faces are built one by one",
                       idx));
      walled_face_by_face(n,
                          fmt::format("Region {}: walled holes left open with its faces built one by one, their cages "
                                      "on shared rims",
                                      idx),
                          fmt::format("Region {}: the faces built one by one are not whole and clear; the walled "
                                      "holes stop the run",
                                      idx),
                          std::current_exception());
      continue;
    }
    // A region of several faces whose cage still crosses the cages built before it, whatever its
    // rims take (a thin band between a plate and the fillets round it, whose ends meet the
    // fillets' fine cages), is built face by face instead, each face's rims meeting those cages
    // on their own; its own cage stays where that build is not whole and clear. One mapped onto
    // its best-fit plane whose cage lies far off its faces (a thin band round a plate's curved
    // outline, its chords across the plate beside it) has its faces patched one by one with the
    // closed regions instead, each patch on its own face.
    // A region of one face whose cage crosses them is built again so too, as the per-face strategy
    // builds that face, the rims of those cages pinned to its edges first. Its state is kept only
    // where cages are built before it, since copying it costs time on a big model.
    const bool several = comps[n].size() > 1;
    const std::optional<BuildRunState> before_build =
        !holed && (several || !s.builder.quads.empty()) ? std::optional<BuildRunState>(s) : std::nullopt;
    // A hole of one of its faces with other faces of the region on part of its edge would be
    // filled by the region's own cage across the hole: its faces are built one by one instead,
    // that hole left open on the rims of the faces standing on it. Where that build is not whole
    // and clear, the region's own cage stays.
    if (before_build && several && hole_partly_walled_within(s, comps[n])) {
      _log(fmt::format("Region {}: a hole of one of its faces has other faces of the region on part of its edge; its "
                       "faces are built one by one",
                       idx));
      if (region_face_by_face(s, idx, comps[n], calls, settings, budget_value, open_holes.walls)) {
        report_line(s, fmt::format("Region {}: faces built one by one, their walled holes open and their cages on "
                                   "shared rims",
                                   idx));
        continue;
      }
      _log(fmt::format("Region {}: the faces built one by one are not whole and clear; its own cage stays", idx));
      s = *before_build;
    }
    try {
      const auto cells = denser.find(n);
      const ScopedMaxElementLength finer(*s.run,
                                         cells == denser.end() ? std::nullopt : std::optional<double>(cells->second));
      if (cells != denser.end())
        _log(fmt::format("Region {}: built with cells of {:.4g}cm at most, for the per-face patches on its curved rims",
                         idx, cells->second));
      const RegionRoute r =
          region_route(s, comp_faces, settings, budget_value, fmt::format("Region {}", idx),
                       fmt::format("Region_{:03d}", idx), "VANTRO mesh produced no usable quads", item_calls);
      if (before_build && several && !r.info.crosses_cages_built_before && r.info.mapping_mode == kModeBestFitPlane &&
          r.deviation && _cage_far_off_faces(s, *r.deviation)) {
        _log(fmt::format("Region {}: its cage lies far off its faces; its faces get patches of their own", idx));
        s = *before_build;
        closed.push_back(n);
        far_off.insert(n);
        continue;
      }
      // A cage that leaves part of its faces bare (a sheet whose outline cuts across a face) gives
      // way to its faces built one by one; where those are not whole and clear either, its own
      // cage stays and the output's coverage check stops the run. A cage of the parts of a neck
      // split that the user kept leaves the other parts bare on purpose.
      if (before_build && !r.info.crosses_cages_built_before && !r.info.partial_selection &&
          !region_cage_covers(s, idx, comp_faces, first_quad, first_raw_quad, r.info.surface_follow_comp_max_shift,
                              r.deviation ? r.deviation->surface : 0.0)) {
        _log(fmt::format("Region {}: its cage leaves part of its faces bare; its faces are built one by one", idx));
        if (rebuild_face_by_face(s, *before_build, idx, comps[n], calls, settings, budget_value, open_holes.walls)) {
          report_line(s, fmt::format("Region {}: faces built one by one, its own cage leaving part of them bare", idx));
          continue;
        }
        _log(fmt::format("Region {}: the faces built one by one are not whole and clear; its own cage stays", idx));
      }
      if (before_build && r.info.crosses_cages_built_before) {
        _log(fmt::format("Region {}: its cage still crosses the cages built before it; its faces are built one by one",
                         idx));
        if (rebuild_face_by_face(s, *before_build, idx, comps[n], calls, settings, budget_value, open_holes.walls)) {
          report_line(s, fmt::format("Region {}: faces built one by one, their cages on the rims of the cages built "
                                     "before it",
                                     idx));
          continue;
        }
        _log(fmt::format("Region {}: the faces built one by one are not whole and clear; its own cage stays", idx));
      }
      if (holed)
        open_holes.holed_quads.emplace_back(first_quad, s.builder.quads.size());
      else
        built.push_back(BuiltRegionQuads{n, first_quad, s.builder.quads.size()});
      report_region(s, idx, comp_faces.size(), r.qn, r.info);
    } catch (...) {
      rethrow_interrupt();
      const std::exception_ptr vx_error = std::current_exception();
      _log(fmt::format("Region {} VANTRO failed:\n{}", idx, traceback_text(vx_error)));
      if (_is_closed_region_no_perimeter_error(vx_error)) {
        closed.push_back(n);
        continue;
      }
      // A region of several faces whose own cage and one sheet both fail (an outline whose every
      // layout folds where a neck split leaves a part pinched, a sheet that cannot follow it) is
      // built face by face, as the per-face strategy builds it: each face's outline is simpler
      // than the region's, and the faces' cages meet on shared rims. Where that fails too, the
      // region's own failure stands. The one sheet fills every hole of the region, its walled
      // holes too: where it then cuts through the walls' cages, the faces are built one by one as
      // well, each face's walled holes left open on the walls' rims.
      const std::optional<BuildRunState> before =
          comps[n].size() > 1 || holed ? std::optional<BuildRunState>(s) : std::nullopt;
      const std::size_t failed_before = s.failed.size();
      legacy_region_fallback(s, idx, comp_faces, error_message(vx_error), calls);
      const bool sheet_fails = s.failed.size() > failed_before;
      const bool fills_walled_holes = holed && !sheet_fails && cage_crosses(s.builder) && !cage_crosses(before->builder);
      if (fills_walled_holes)
        _log(fmt::format("Region {}: its one sheet fills its walled holes across the cages on their rims; its faces "
                         "are built one by one",
                         idx));
      if (before && ((comps[n].size() > 1 && sheet_fails) || fills_walled_holes)) {
        if (sheet_fails)
          _log(fmt::format("Region {}: its own cage and its one sheet both fail; its faces are built one by one", idx));
        if (rebuild_face_by_face(s, *before, idx, comps[n], calls, settings, budget_value, open_holes.walls))
          report_line(s, fmt::format("Region {}: VANTRO {}failed ({}); faces built one by one, their cages on "
                                     "shared rims",
                                     idx, sheet_fails ? "and legacy fallback " : "", error_message(vx_error)));
        else
          _log(fmt::format("Region {}: the faces built one by one are not whole and clear; {}", idx,
                           sheet_fails ? "the region fails" : "its one sheet stays"));
      }
    }
  }
  build_closed();
  std::set<std::size_t> last_crossing;
  if (!built_last.empty() && !run_stops_already(s, open_holes, "Region", built_last.front() + 1))
    last_crossing = build_regions_last(s, built_last, comps, calls, settings, budget_value, open_holes.walls);
  check_open_holes(s, open_holes);
  _record_cage_deviation(s);
  return RegionPass{std::move(comps), {built_last.begin(), built_last.end()}, std::move(last_crossing)};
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
    region_strategy_pass(s, calls, coarse, still);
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
      pass = region_strategy_pass(built, calls, denser, unused, last);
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

}  // namespace

void stage_region_strategy(BuildRunState& s, const StrategyCalls& calls) {
  const BuildRunState start = s;
  RimCells coarse;
  const Regions regions = region_strategy_pass(s, calls, {}, coarse).regions;
  const RimCells denser = coarse.empty() ? RimCells{} : build_with_finer_rims(s, start, calls, coarse);
  build_crossed_regions_last(s, start, calls, denser, regions);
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
