// One region or face build added to the run's cages, the calls it is built with, and the lines
// the report gives of it.
#include <algorithm>
#include <map>
#include <memory>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "zr_vantro_engine/py_compat.hpp"
#include "zr_vx_core/host/entities.hpp"
#include "zr_vx_core/host/grid_output.hpp"
#include "zr_vx_core/host/region_topology.hpp"
#include "zr_vx_core/neck/region_result.hpp"
#include "zr_vx_core/pipeline/region_road/region_builds.hpp"
#include "zr_vx_core/pipeline/tolerances.hpp"
#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/shell/errors.hpp"
#include "zr_vx_core/shell/log.hpp"

namespace zr_vx_core::region_road {

// Turns one region or face of the selection into cages in the run's builders, or into a recorded
// failure. calls_for_item picks the build callable for the item, and region_route runs it, adds
// the resulting mesh to the builders, updates the run's totals and measures the deviation of the
// quads just added. If a step in region_route throws, the cages are taken back and the exception
// goes on to the caller; both_failed writes down an item that no method could build. The rest
// turns the request into bounded settings and the build's facts into report lines. BuildRunState
// is shared by nearly all of it, so the order of calls decides what each item finds already built.
Faces faces_of(const BuildRunState& s, const Road& road, std::size_t n) {
  Faces comp_faces;
  for (const std::size_t f : road.comps[n]) comp_faces.push_back(s.req.faces.at(f));
  return comp_faces;
}

// Raises request values that are too small to a usable minimum and leaves larger ones alone: a
// u_div of 1 becomes 2, samples_per_coedge of 3 becomes 4, and a relax_iters of -5 becomes 0.
// There is no upper bound here.
RegionBuildSettings region_settings(const BuildRunState& s) {
  const BuildRequest& r = s.req;
  // Taken from the run state, unlike the other counts, which come straight from the request.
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

namespace {

std::string mapping_of(const RegionMeshInfo& i) { return i.mapping_mode.empty() ? "unknown" : i.mapping_mode; }

}  // namespace

// Prints idx as given, so the caller passes the number the reader should see. The quad count is
// the one passed in, while the vertex count and the other figures come from the build's info.
std::string region_ok_line(std::size_t idx, std::size_t faces, std::int64_t qn, const RegionMeshInfo& i) {
  return fmt::format(
      "Region {}: VANTRO OK / faces={} / quads={} / verts={} / k={}/max{} / subRegions={} corners={} augmented={} / "
      "boundaryPts={}->{} / loops={} filledHoles={} / targetCell={:.4g}cm / edge(min/avg/max)={:.4g}/{:.4g}/{:.4g}cm "
      "/ ratio={:.3g} / mapping={} / relax={} / method={}",
      idx, faces, qn, i.vertices, i.k, i.k_max, i.sub_regions, i.sub_region_corners, i.augmented_regions,
      i.boundary_pts_raw, i.boundary_pts, i.perimeter_loops, i.filled_inner_loops, i.target_cell, i.quality.edge_min,
      i.quality.edge_avg, i.quality.edge_max, i.quality.edge_ratio, mapping_of(i), i.relax_iters, method_of(i));
}

namespace {

// A missing key reads as 0, and a fraction is cut toward zero, so 12.9 prints as 12.
std::int64_t stat_int(const DomainStats& ds, const char* key) {
  return static_cast<std::int64_t>(ds.number(key).value_or(0.0));
}

}  // namespace

// Lengths are held in cm and printed in mm, hence the factor of 10: a shift of 0.05 prints as
// 0.5mm. A compensation that was requested but reverted or failed still gets its line; one not
// requested gets none.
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

// Writes the OK line first, then the lines that apply. At most one neck line follows: a split that
// was made wins over a detected neck, and that wins over a slot or void candidate.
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
    // A split can be reported without preflight data, so width and prominence are added only where
    // it is present.
    if (pf) line += fmt::format(" / width={:.4g}cm / prominence={:.3g}x", pf->width, pf->prominence);
    report_line(s, line);
  } else if (pf && pf->fired)
    report_line(s, fmt::format("Region {} neck: detected / decision={} / complete region kept", idx,
                               i.neck_split_decision));
  else if (pf && pf->void_)
    report_line(s, fmt::format("Region {} slot/void candidate detected; no cross-void neck split was made.", idx));
}

// No budget is passed on as the monostate alternative, which keeps it distinct from a budget of
// any number.
QuadBudgetValue budget_of(const BuildRequest& r) {
  const std::optional<std::int64_t> budget = region_quad_budget(r.tspline_quad_limit);
  return budget ? QuadBudgetValue(*budget) : QuadBudgetValue(std::monostate{});
}

// Takes the state to go back to from `before` when the caller gives one, which may reach further
// back than this item; otherwise it makes its own, of the cages only. `own` is declared outside
// the try block because `before` may point into it until the catch block has run.
RegionRoute region_route(BuildRunState& s, const Faces& comp_faces, const RegionBuildSettings& settings,
                         const QuadBudgetValue& budget_value, const std::string& label, const std::string& group,
                         const char* no_quads_message, const StrategyCalls& calls, const Attempt* before) {
  std::optional<Attempt> own;
  if (!before) before = &own.emplace(s, Attempt::Reach::cages);
  // Counted before anything is added, so they mark where this item's quads begin: with 120 quads
  // already built, its first is at index 120. The deviation measurement at the end relies on them.
  const std::size_t first_quad = s.builder.quads.size(), first_raw_quad = s.raw_builder.quads.size();
  // The run's settings as they stand (a region's cells held finer).
  RegionBuildSettings set = settings;
  set.run = *s.run;
  try {
    // An empty region_build means the standard region builder; a callable set there, such as one
    // from calls_for_item, replaces it with the same arguments.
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
    // The raw cage is added only where the build supplied one. Without part ranges of its own it
    // takes those of the finished mesh.
    if (!info._raw_mesh.quads.empty() || !info._raw_mesh.verts.empty())
      _builder_add_vantro_mesh_v52(s.raw_builder, group, info._raw_mesh, settings.fit_tol_cm,
                                   info._raw_part_ranges.empty() ? info.part_ranges : info._raw_part_ranges);
    s.compensation_applied_any = s.compensation_applied_any || info.surface_follow_comp_applied;
    s.compensation_reverted_any = s.compensation_reverted_any || info.surface_follow_comp_reverted;
    s.compensation_failed_any = s.compensation_failed_any || info.surface_follow_comp_failed;
    if (info.surface_follow_comp_applied)
      s.compensation_max_shift = std::max(s.compensation_max_shift, info.surface_follow_comp_max_shift);
    // Set on both builders together and never cleared here, so one item with several components
    // turns it on for the items after it too.
    if (info.output_components > 1) s.builder.preserve_groups = s.raw_builder.preserve_groups = true;
    // Checked after the mesh was added, so the catch block has to remove what was put in. The
    // source topology and face counts below are reached only by a build that gave quads.
    if (qn <= 0) throw std::runtime_error(no_quads_message);
    // A partly selected region hands on its topology job instead of its face tokens, since its
    // faces were not converted in full.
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
    // Cages go back before the exception is passed on unchanged, so the caller can try another
    // method on builders without leftovers of this one.
    before->take_back_cages(s);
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

// The same minimums as region_settings, kept as integers: counts of 1, 1, 3 and 5 come out as 2,
// 2, 4 and 8. The face division limit is the caller's argument.
GridCounts grid_counts(const BuildRequest& r, std::int64_t max_face_div) {
  return GridCounts{std::max<std::int64_t>(2, r.u_div), std::max<std::int64_t>(2, r.v_div),
                    std::max<std::int64_t>(4, r.samples_per_coedge), std::max<std::int64_t>(8, max_face_div),
                    std::max(SURFACE_TOLERANCE_FLOOR, r.fit_tol_cm)};
}

// Both lists grow together, so the text and the cause of one failure sit at matching positions;
// adding to only one would break that pairing.
void record_failure(BuildRunState& s, const std::string& item, const std::string& text, FailureCause cause) {
  s.failed.emplace_back(item, text);
  s.failure_causes.push_back(std::move(cause));
}

FailureCause region_cause(std::size_t idx, const Faces& faces, const std::string& reason) {
  return FailureCause{FailureCause::Item::region, static_cast<std::int64_t>(idx), 0, faces, reason};
}

// The state is taken back first, so the failure entry and the report line are written onto the
// restored state. The short messages go into the failure entry, the full traceback only into the
// log.
void both_failed(BuildRunState& s, const Attempt& before, const char* item, std::size_t idx,
                 const Faces& item_faces, const std::string& vx_message, const std::exception_ptr& legacy_error,
                 const char* fallback_name) {
  before.take_back(s);
  FailureCause cause = region_cause(idx, item_faces, vx_message);
  // Compared as a std::string because comparing two char pointers would compare addresses. For
  // face 7 the number moves from region to face, leaving region 0 and face 7.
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

// item_faces holds indices into `faces`. Neighbours are matched by object pointer, and a face
// listed twice keeps its first position.
bool folds_onto_other_selected(const Faces& faces, const std::vector<std::size_t>& item_faces) {
  std::map<const platform::BRepFace*, std::size_t> position;
  for (std::size_t f = 0; f < faces.size(); ++f)
    if (faces[f]) position.emplace(faces[f].get(), f);
  for (const std::size_t f : item_faces)
    for (const auto& edge : _face_edges(faces.at(f))) {
      if (!edge) continue;
      // A failed lookup gives an empty pointer, so the edge or neighbour is passed over and counts
      // as no fold.
      const auto on = absorb_failure([&] { return edge->faces(); }, platform::Ptr<platform::BRepFaces>{});
      for (std::size_t k = 0; on && k < on->count(); ++k) {
        const auto other = absorb_failure([&] { return on->item(k); }, platform::Ptr<platform::BRepFace>{});
        const auto it = other ? position.find(other.get()) : position.end();
        // Skips neighbours outside the selection and those of the item itself. For item {2}, an
        // edge shared with selected face 5 is tested, while one shared with an unselected face is
        // not.
        if (it == position.end() ||
            std::find(item_faces.begin(), item_faces.end(), it->second) != item_faces.end())
          continue;
        if (_faces_fold_back_at_edge(faces[f], other, edge)) return true;
      }
    }
  return false;
}

// Gives one of three results: the calls unchanged, a build that shares rims with earlier cages, or
// a ready result for an item with open holes. own_rims_last matters only for the last,
// face_meets_rims only for the second.
StrategyCalls calls_for_item(BuildRunState& s, const StrategyCalls& calls, OpenHoleBuilds& open_holes,
                             std::size_t n, const std::vector<std::size_t>& item_faces, const char* item_name,
                             const RegionBuildSettings& settings, bool own_rims_last, bool face_meets_rims) {
  auto it = open_holes.builds.find(n);
  StrategyCalls c = calls;
  if (it == open_holes.builds.end()) {
    // A wall of an open hole gets no follow compensation: it would move the rim vertices that
    // the holed face's ring takes off the hole's edge. Nor does a face folded back onto another
    // selected face: it would move its cage through the other's.
    const bool wall = std::any_of(item_faces.begin(), item_faces.end(), [&](std::size_t f) { return open_holes.walls.count(f) > 0; });
    // The fold test walks every edge of the item's faces, so it runs only when the wall test has
    // not already decided.
    const bool unfollowed = wall || folds_onto_other_selected(s.req.faces, item_faces);
    // A cage that crosses the cages built before it along an edge they share takes their
    // vertices on its rims; one that keeps clear of them stays as it was built.
    if (s.builder.quads.empty() && !unfollowed) return calls;
    // Reached by the first item too when it must go unfollowed, although there are no earlier
    // cages yet.
    c.region_build = build_sharing_rims(s, calls.region_build, settings.fit_tol_cm, item_name, n, unfollowed,
                                        face_meets_rims);
    return c;
  }
  // Moved out before the erase, which invalidates the iterator. With the entry gone, a later call
  // for the same n takes the branch above.
  OpenHoleItem item = std::move(it->second);
  open_holes.builds.erase(it);
  // The build happens here, not when region_route makes its call, so an exception from it leaves
  // through calls_for_item. Copies of the callable share this one result.
  auto held = std::make_shared<RegionBuild>(
      open_walled_holes_of_item(s, std::move(item), n, item_faces, item_name, settings, own_rims_last));
  // Ignores its arguments and moves the stored result out, so it may be called only once; a second
  // call would get a moved-from build.
  c.region_build = [held](const Faces&, const RegionBuildSettings&, const QuadBudgetValue&, bool, const std::string&,
                          bool) { return std::move(*held); };
  return c;
}

}  // namespace zr_vx_core::region_road
