/*
 * Turns one component of selected faces into a quad mesh in three calls whose results feed each
 * other. The first prepares the region, the second looks for a neck in its outline and may replace
 * the single whole outline with several parts, and the third lays out quads for the selected
 * parts. The preparation result is passed on to both later calls, and the part list and selected
 * indices of the neck stage have the form the build takes. The build has two routes: one connected
 * layout over the original outline, or separate part meshes that are assembled at the end. Layout
 * and neck preflight can each be replaced by a callable, with the engine's own used when that is
 * empty.
 */
#include "zr_vx_core/neck/region_build.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>

#include "zr_vantro_engine/py_compat.hpp"
#include "zr_vx_core/neck/neck_confirm.hpp"
#include "zr_vx_core/region/neck_preflight_options.hpp"
#include "zr_vx_core/neck/neck_stages.hpp"
#include "zr_vx_core/region/part_assembly.hpp"
#include "zr_vx_core/region/progress_monitor.hpp"
#include "zr_vx_core/shell/errors.hpp"
#include "zr_vx_core/shell/language.hpp"
#include "zr_vx_core/shell/log.hpp"

namespace zr_vx_core {

namespace zve = zr_vantro_engine;

namespace {

// Tests the variant's alternatives in turn and takes whatever is left as a string, so an
// alternative added to ProgressValue needs its own branch here or std::get throws.
std::string value_text(const zve::ProgressValue& v) {
  if (std::holds_alternative<std::monostate>(v)) return "None";
  if (const auto* b = std::get_if<bool>(&v)) return zve::py_bool_str(*b);
  if (const auto* i = std::get_if<long long>(&v)) return std::to_string(*i);
  if (const auto* d = std::get_if<double>(&v)) return zve::py_repr(*d);
  return std::get<std::string>(v);
}

// Gives "[400, 300]" for the values 400 and 300, and "[]" for an empty vector.
template <class T>
std::string list_text(const std::vector<T>& v) {
  std::string s = "[";
  for (std::size_t i = 0; i < v.size(); ++i) s += (i ? ", " : "") + fmt::format("{}", v[i]);
  return s + "]";
}

std::string label_or_region(const std::string& label) { return label.empty() ? "Region" : label; }

// Layout values of zero or less count as not reported and are replaced. The order matters: k is
// settled first because requested_k falls back to it, so li.k = 0, prep.k_requested = 6 and
// li.requested_k = 0 give 6 for both. The quad estimate falls back to the size of r.mesh, so call
// this before the mesh is moved out of r.
PartBuildInfo part_info_of(const RegionPrep& prep, std::int64_t source_index, std::size_t boundary_pts,
                           const OnePartResult& r) {
  const zve::LayoutInfo& li = r.layout_info;
  PartBuildInfo info;
  info.source_index = source_index;
  info.boundary_pts = static_cast<std::int64_t>(boundary_pts);
  info.k = li.k > 0 ? li.k : prep.k_requested;
  info.requested_k = li.requested_k > 0 ? li.requested_k : info.k;
  info.patch_factor = li.patch_factor;
  info.estimated_quads = li.estimated_quads > 0 ? li.estimated_quads : static_cast<std::int64_t>(r.mesh.quads.size());
  info.quad_budget = li.quad_budget;
  info.budget_limited = li.budget_limited;
  info.decompose_calls = li.decompose_calls;
  info.decompose_leaves = li.decompose_leaves;
  info.sub_regions = li.sub_regions;
  info.quality = r.quality;
  info.relax_iters = r.relax_used;
  info.compensation = r.comp;
  return info;
}

// One range over the full mesh. Its source_index of 0 stands for the undivided region, since
// separately built parts are numbered from 1.
PartRange whole_range(const zve::QuadMesh& m, std::int64_t k) {
  PartRange r;
  r.part_index = 1;
  r.source_index = 0;
  r.k = k;
  r.vertex_start = 0;
  r.vertex_count = static_cast<std::int64_t>(m.verts.size());
  r.quad_start = 0;
  r.quad_count = static_cast<std::int64_t>(m.quads.size());
  return r;
}

}  // namespace

RegionPrep _region_stage_prepare_v52(const std::vector<platform::Ptr<platform::BRepFace>>& comp_faces,
                                     const RegionBuildSettings& s, const std::string& selection_label) {
  _log(fmt::format("VANTRO v5.25 stage 1/6: prepare region / faces={} / label={}", comp_faces.size(),
                   selection_label.empty() ? "-" : selection_label));
  RegionPrep prep = _prepare_vantro_region_v52(comp_faces, s.u_div, s.v_div, s.samples_per_coedge, s.fit_tol_cm,
                                               s.boundary_tol_cm, s.boundary_auto_max_div, s.max_face_div, s.run);
  _refuse_tube_region(prep);
  // The flag is not among the arguments of the preparation call, and the part layout later
  // receives the prep but not the settings, so it has to be carried on the prep.
  prep.raise_rim_slivers = s.raise_rim_slivers;
  _log(fmt::format("VANTRO v5.25 stage 1/6 complete: domain={} / boundary_pts={} / loops={}",
                   prep.domain.mode.empty() ? "?" : prep.domain.mode, prep.loop_pts.size(),
                   prep.all_loops.size()));
  return prep;
}

// The result describes the whole region as one part until a split has succeeded, so each route
// without a split can return it as it stands. split_decision records which route was taken once a
// neck fired or a void candidate was found.
RegionNeckStage _region_neck_stage_v52(const RegionPrep& prep, bool confirm_neck_split,
                                       const NeckPreflightCall& preflight_call,
                                       const std::string& selection_label, bool keep_every_part) {
  RegionNeckStage out;
  {
    std::optional<std::vector<Vec2>> pts2;
    if (prep.mapping) pts2 = prep.mapping->pts2;
    out.parts = {RegionPartOutline{prep.loop_pts, pts2}};
  }
  _log("VANTRO v5.25 stage 2/6: neck preflight start");
  try {
    const zve::NeckPreflightOptions o = _region_neck_preflight_options_v52(prep);
    out.preflight = preflight_call ? preflight_call(prep.loop_pts, o) : zve::neck_preflight(prep.loop_pts, o);
  } catch (const zve::EngineInterrupt&) {
    // Must come before the catch-all, which would otherwise turn an interrupt into a region
    // without a candidate and let the run go on.
    throw;
  } catch (...) {
    // A failed preflight does not end the build: with no result left, neck_detected becomes false
    // and the region stays whole.
    _log("neck preflight failed; continuing without split prompt:\n" + traceback_text(std::current_exception()));
    out.preflight.reset();
  }
  if (out.preflight) {
    std::string fields;
    for (const auto& [key, value] : zve::neck_preflight_log_fields(out.preflight))
      fields += (fields.empty() ? "" : ", ") + key + "=" + value_text(value);
    _log("VANTRO v5.25 stage 2/6 complete: {" + fields + "}");
  } else {
    _log("VANTRO v5.25 stage 2/6 complete: no candidate");
  }
  out.neck_detected = out.preflight && out.preflight->fired;
  if (out.neck_detected) {
    if (!confirm_neck_split) {
      out.split_decision = "prompt_disabled_whole_region";
    } else {
      // Stands outside the try block, so an exception from the question leaves the stage instead
      // of being taken as a decision. Simply returning means the split goes ahead.
      _ask_split_at_neck_v52(prep, out.preflight, selection_label);
      try {
        // The selection is complete before anything in the result is changed. If it throws
        // NoNeckPartsError, out.parts still holds the whole outline that the handler relies on;
        // other exceptions pass to the caller.
        NeckSplitSelection sel = _neck_split_and_select_v525(prep, out.preflight, selection_label, keep_every_part);
        out.split_decision = "split_and_select";
        out.parts.clear();
        for (auto& part : sel.parts)
          out.parts.push_back(RegionPartOutline{std::move(part.points3), std::move(part.points2)});
        // These are positions in out.parts, so the loop above has to keep the order of sel.parts.
        out.selected_indices = std::move(sel.selected_indices);
        out.split_applied = true;
      } catch (const NoNeckPartsError& e) {
        // The cut would leave no part of its own, so there is nothing to split off: the region
        // is laid out whole, as a region whose neck is not offered is, rather than given up
        // (its fallback grid folds where the neck pinches it).
        out.split_decision = "whole_region";
        _log(fmt::format("VANTRO v5.25 neck split kept the region whole: {}", e.what()));
      }
    }
  } else if (out.preflight && out.preflight->void_) {
    // Reached only when the candidate did not fire; the region stays whole and no question is
    // asked.
    out.split_decision = "void_candidate_not_split";
  }
  return out;
}

// The selected indices must be valid positions in `parts`. The returned lists run parallel, with
// one entry per built mesh: a single entry on the connected route, otherwise one per selected part
// in selection order.
RegionPartBuilds _region_part_builds_v52(const RegionPrep& prep, const std::vector<RegionPartOutline>& parts,
                                         const std::vector<std::int64_t>& selected_indices,
                                         bool split_applied, const QuadBudgetValue& quad_budget,
                                         std::int64_t relax_iters, double fit_tol_cm,
                                         bool surface_follow_comp, const std::string& selection_label,
                                         const OnePartCall& one_part) {
  const OnePartCall layout = one_part ? one_part
                                      : OnePartCall([](const RegionPrep& p, const std::vector<Vec3>& p3,
                                                       const std::optional<std::vector<Vec2>>& p2,
                                                       std::optional<std::int64_t> k, std::int64_t relax,
                                                       double tol, std::optional<double> budget,
                                                       zve::ProgressFn progress, bool comp, bool necks) {
                                          return _build_one_vantro_part_v52(p, p3, p2, k, relax, tol, budget,
                                                                            std::move(progress), comp, necks);
                                        });
  std::vector<const RegionPartOutline*> selected;
  // Keeps pointers into `parts`, which outlives them. An index outside the list throws
  // std::out_of_range, a negative one too, as the cast makes it huge.
  for (std::int64_t i : selected_indices) selected.push_back(&parts.at(static_cast<std::size_t>(i)));

  RegionPartBuilds out;
  out.total_quad_budget = _region_total_quad_budget(quad_budget);
  std::vector<std::vector<Vec3>> outlines;
  for (const auto* p : selected) outlines.push_back(p->points3);
  // Only the selected outlines are measured, so parts that were left out take no share of the
  // total.
  out.part_quad_budgets = _region_part_quad_budgets(out.total_quad_budget, _region_part_perimeters(outlines));
  _log(fmt::format(
      "VANTRO v5.25 stage 5/6: density deferred to bounded build / selected_parts={} / totalBudget={} / "
      "partBudgets={}",
      selected.size(), out.total_quad_budget, list_text(out.part_quad_budgets)));

  // True only if a split produced several parts and all are kept: 3 of 3 gives one connected mesh,
  // 2 of 3 gives separate ones. Only counts are compared, so the indices must be distinct.
  out.connected_neck_mesh = split_applied && parts.size() > 1 && selected_indices.size() == parts.size();
  _log(fmt::format("VANTRO v5.25 stage 6/6: quad build start / connectedNeckMesh={}",
                   zve::py_bool_str(out.connected_neck_mesh)));
  const std::string label = label_or_region(selection_label);

  if (out.connected_neck_mesh) {
    const auto monitor = _vantro_progress_monitor_v54(label + " connected neck layout", 120.0);
    std::optional<std::vector<Vec2>> pts2;
    if (prep.mapping) pts2 = prep.mapping->pts2;
    // Works on the original outline with the full budget and ignores the part outlines; the final
    // `true` is what sets this layout call apart from the separate route, which passes false.
    OnePartResult r = layout(prep, prep.loop_pts, pts2, std::nullopt, relax_iters, fit_tol_cm,
                             static_cast<double>(out.total_quad_budget), monitor, surface_follow_comp, true);
    PartBuildInfo info = part_info_of(prep, 0, prep.loop_pts.size(), r);
    out.part_k_values.push_back(info.k);
    out.compensation_infos.push_back(r.comp);
    out.relax_used_values.push_back(r.relax_used);
    out.part_ranges = {whole_range(r.mesh, info.k)};
    out.raw_part_ranges = {whole_range(r.raw_mesh, info.k)};
    // Replaces the shares computed per part, so that the list matches the single mesh built here.
    out.part_quad_budgets = {out.total_quad_budget};
    _log(fmt::format("VANTRO v5.25 connected neck mesh complete / verts={} / quads={} / subRegions={} / k={}",
                     r.mesh.verts.size(), r.mesh.quads.size(), info.sub_regions.size(), info.k));
    out.part_infos.push_back(std::move(info));
    out.mesh = std::move(r.mesh);
    out.raw_mesh = std::move(r.raw_mesh);
    return out;
  }

  std::vector<zve::QuadMesh> part_meshes, raw_part_meshes;
  const std::size_t count = selected.size();
  for (std::size_t local = 0; local < count; ++local) {
    const RegionPartOutline& part = *selected[local];
    // A budget list shorter than the selection lends its last entry to the remaining parts: with
    // budgets {400, 300}, the third part has local = 2, is clamped to index 1 and gets 300. For an
    // empty list the subtraction wraps around, and at() throws.
    const std::int64_t part_budget = out.part_quad_budgets.at(std::min(local, out.part_quad_budgets.size() - 1));
    _log(fmt::format("VANTRO v5.25 stage 6/6: building part {}/{} / boundary_pts={} / k=auto / budget={}",
                     local + 1, count, part.points3.size(), part_budget));
    const auto monitor = _vantro_progress_monitor_v54(fmt::format("{} part {}/{}", label, local + 1, count), 120.0);
    OnePartResult r = layout(prep, part.points3, part.points2, std::nullopt, relax_iters, fit_tol_cm,
                             static_cast<double>(part_budget), monitor, surface_follow_comp, false);
    // Shifted by one so that part 0 is reported as 1 and cannot be confused with the whole
    // region's 0.
    PartBuildInfo info = part_info_of(prep, selected_indices[local] + 1, part.points3.size(), r);
    out.part_k_values.push_back(info.k);
    _log(fmt::format(
        "VANTRO v5.25 stage 6/6: part {}/{} complete / verts={} / quads={} / requestedK={} / effectiveK={} / "
        "patchFactor={} / estimated={} / budget={} / limited={} / decomposeCalls={} / relax={}",
        local + 1, count, r.mesh.verts.size(), r.mesh.quads.size(), info.requested_k, info.k, info.patch_factor,
        info.estimated_quads, info.quad_budget ? std::to_string(*info.quad_budget) : std::string("None"),
        zve::py_bool_str(info.budget_limited), info.decompose_calls, r.relax_used));
    // Moved only after part_info_of and the log line have read the mesh sizes. The raw meshes are
    // collected in the same order, so entry i is the same part in both lists.
    part_meshes.push_back(std::move(r.mesh));
    raw_part_meshes.push_back(std::move(r.raw_mesh));
    out.compensation_infos.push_back(r.comp);
    out.part_infos.push_back(std::move(info));
    out.relax_used_values.push_back(r.relax_used);
  }
  std::tie(out.mesh, out.part_ranges) = _assemble_vantro_parts_v52(part_meshes);
  std::tie(out.raw_mesh, out.raw_part_ranges) = _assemble_vantro_parts_v52(raw_part_meshes);
  // The assembly sees only meshes, so source index and k are filled in afterwards by position.
  // With parts 0 and 2 selected, the ranges get source indices 1 and 3. The loop stops at the
  // shortest of the three lists.
  for (std::size_t i = 0; i < out.part_infos.size() && i < out.part_ranges.size() && i < out.raw_part_ranges.size(); ++i) {
    out.part_ranges[i].source_index = out.raw_part_ranges[i].source_index = out.part_infos[i].source_index;
    out.part_ranges[i].k = out.raw_part_ranges[i].k = out.part_infos[i].k;
  }
  return out;
}

}  // namespace zr_vx_core
