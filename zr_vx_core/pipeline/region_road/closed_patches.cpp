// A closed region's faces each as a patch of its own, and its crossing faces built first.
#include "zr_vx_core/pipeline/region_road/road.hpp"

namespace zr_vx_core::region_road {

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

namespace {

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

}  // namespace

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

}  // namespace zr_vx_core::region_road
