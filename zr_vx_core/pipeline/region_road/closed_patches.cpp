// Rung 4, the closed region's patches: for a region without an outer perimeter (a tube, or every
// face of a closed part), one patch per face on the rims of the cages built before it.
#include <algorithm>

#include <fmt/format.h>

#include "zr_vx_core/pipeline/cage_deviation.hpp"
#include "zr_vx_core/pipeline/region_road/closed_patches.hpp"
#include "zr_vx_core/pipeline/region_road/region_builds.hpp"
#include "zr_vx_core/pipeline/region_road/faces_one_by_one.hpp"
#include "zr_vx_core/region/rim_matched_grid.hpp"
#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/region/component_fallback.hpp"
#include "zr_vx_core/region/shared_rims.hpp"
#include "zr_vx_core/shell/errors.hpp"
#include "zr_vx_core/shell/log.hpp"

namespace zr_vx_core::region_road {

// Builds a region with no outer perimeter as one patch per face, then decides whether those
// patches are the final result. closed_patches snapshots the run, gathers the neighbouring rims
// and the ringed faces, and hands them to closed_region_fallback, which adds the quads, tallies
// and failures to the shared BuildRunState. A thrown error is taken back and recorded there, so
// the caller gets an empty result instead of an exception. Folding or crossing patches stay in the
// state, and the Climbed result names the reason. The rims come from road.closed_turn, so this
// works only during the closed regions' turn.
ClosedPatches closed_region_fallback(BuildRunState& s, std::size_t idx, const Faces& comp_faces, const StrategyCalls& calls,
                            const std::function<CageRim(const QuadObjBuilder&)>& cage_rims,
                            const std::vector<std::size_t>& ringed) {
  report_line(s, fmt::format("Region {}: no outer perimeter detected; closed/all-selected component. Auto fallback "
                             "to per-face structured Quad patches.",
                             idx));
  const GridCounts g = grid_counts(s.req, s.max_face_div);
  const Attempt before(s, Attempt::Reach::cages);
  // Taken before the build, so the deviation measured below starts at this region's own quads:
  // with 120 quads already in the cage, it starts at index 120.
  const std::size_t first_quad = s.builder.quads.size(), first_raw_quad = s.raw_builder.quads.size();
  try {
    const PerFaceFallbackResult fb = _build_component_per_face_fallback(
        s.builder, comp_faces, static_cast<std::int64_t>(idx), static_cast<double>(g.u_div),
        static_cast<double>(g.v_div), static_cast<double>(g.samples_per_coedge), g.fit_tol_cm,
        static_cast<double>(g.max_face_div), s.req.allow_mesh_bbox, calls.perimeter_grid, cage_rims, ringed,
        calls.edge_grids);
    s.ok_faces += fb.local_ok;
    // All or nothing: with 5 of 6 faces built, ok_faces still grows by 5, but no face token is
    // marked as converted.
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
    // Face numbers here count from 1 within the region, so face 3 is comp_faces[2]. A number
    // outside the region is still recorded, but without a face in its cause. When several faces
    // fold, the last one's text is kept.
    for (const auto& [face, text] : fb.local_failed) {
      if (std::find(fb.local_folded.begin(), fb.local_folded.end(), face) != fb.local_folded.end()) out.folded = text;
      FailureCause cause{FailureCause::Item::region_face, static_cast<std::int64_t>(idx), face, {}, text};
      if (face >= 1 && static_cast<std::size_t>(face) <= comp_faces.size())
        cause.faces.push_back(comp_faces[static_cast<std::size_t>(face) - 1]);
      record_failure(s, fmt::format("{}-{}", idx, face), text, std::move(cause));
    }
    // With no patch and no per-face failure, the loop above records nothing, so the region gets a
    // failure of its own.
    if (fb.local_ok <= 0 && fb.local_failed.empty())
      record_failure(s, std::to_string(idx), "closed region per-face fallback generated no faces",
                     region_cause(idx, comp_faces, "closed region per-face fallback generated no faces"));
    _measure_item_deviation(s, fmt::format("Region {} per-face patches", idx), comp_faces, first_quad, first_raw_quad);
    return out;
  } catch (...) {
    rethrow_interrupt();
    // The cages are restored before the failure is recorded, so the entry is written to the state
    // that remains.
    before.take_back(s);
    const std::exception_ptr error = std::current_exception();
    const std::string text = error_message(error);
    record_failure(s, std::to_string(idx), "closed region fallback failed: " + text,
                   region_cause(idx, comp_faces, "closed region fallback failed: " + text));
    s.report.push_back(fmt::format("Region {}: closed fallback failed: {}", idx, text));
    _log(fmt::format("Region {} closed fallback failed:\n{}", idx, traceback_text(error)));
  }
  return {};
}

// Requires road.closed_turn to be set, since it is dereferenced unchecked. The returned function
// holds `s` by reference and plain pointers to the held meshes, so it must not outlive either.
std::function<CageRim(const QuadObjBuilder&)> patch_rims_of(const BuildRunState& s, const Road& road, std::size_t n) {
  const ClosedNeighbours& neighbours = *road.closed_turn;
  const std::string body = faces_body_token(s, road.comps[n]);
  const bool by_body = neighbours.by_body;
  std::vector<const zve::QuadMesh*> beside;
  for (const auto& [b, meshes] : neighbours.held_meshes)
    if (!by_body || b == body) beside.insert(beside.end(), meshes.begin(), meshes.end());
  // The cage is an argument, not a capture, so each call reads the rims of the cage as passed at
  // that moment.
  return [&s, by_body, body, beside](const QuadObjBuilder& cage) {
    return by_body ? _cage_rim(cage_of_bodies(s, cage, {body}), beside) : _cage_rim(cage, beside);
  };
}

std::vector<std::size_t> ringed_of(const Road& road, std::size_t n) {
  std::vector<std::size_t> ringed;
  // Walls are looked up by position in the whole selection, but the position within the region is
  // returned: for faces {4, 7, 9} with 7 a wall, the result is {1}.
  for (std::size_t f = 0; f < road.comps[n].size(); ++f)
    if (road.open_holes.walls.count(road.comps[n][f])) ringed.push_back(f);
  return ringed;
}

Climbed closed_patches(BuildRunState& s, OnRung& on) {
  const Road& road = on.road;
  const std::size_t n = on.n;
  // A face's patch spans its outer loop and fills its holes, across the faces that stand on them
  // and beside the finer rims round them: a region with a holed face whose patches cross one
  // another is built face by face instead.
  const bool holed_region = has_holed_face(s, road.comps[n]);
  Attempt before(s, Attempt::Reach::run);
  const Against at = against(before.state());
  // Regions are numbered from 1 in reports and failures, while `n` indexes road.comps from 0.
  const ClosedPatches patches = closed_region_fallback(s, n + 1, faces_of(s, road, n), *road.in.calls,
                                                       patch_rims_of(s, road, n), ringed_of(road, n));
  std::optional<Climbed> way;
  // The order matters: a fold decides before any crossing test. A holed region is tested whether
  // or not `cross` is set, another region only when it is.
  if (patches.folded)  // a tube's or a fillet's uniform grid folds over itself
    way = Climbed::stands_for(GiveWay::patch_folds, *patches.folded);
  else if (holed_region && !clear(s, at, Clear::cage_where_clear))
    way = Climbed::stands_for(GiveWay::holed_patches_cross);
  else if (!holed_region && patches.cross && !clear(s, at, Clear::output_where_clear))
    way = Climbed::stands_for(GiveWay::patches_cross);  // the cages of touching bodies may touch
  else if (!kept(s, at, Clear::not_asked))
    return Climbed::gives_way(GiveWay::fails, s.failed.back().second);
  if (!way) return Climbed::kept_as();
  // Moved only after the last check against the earlier state; the snapshot travels with the
  // result while the patches stay in place.
  way->before = std::move(before);
  return std::move(*way);
}

}  // namespace zr_vx_core::region_road
