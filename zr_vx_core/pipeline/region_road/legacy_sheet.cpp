// Rung 3, the legacy sheet: one four-sided Coons grid of the whole region, refused where it folds;
// and the tessellation cut of a face whose grids fold.
#include <fmt/format.h>

#include "zr_vx_core/host/cage_contracts.hpp"
#include "zr_vx_core/pipeline/cage_deviation.hpp"
#include "zr_vx_core/pipeline/region_road/legacy_sheet.hpp"
#include "zr_vx_core/pipeline/region_road/region_builds.hpp"
#include "zr_vx_core/host/grid_output.hpp"
#include "zr_vx_core/region/boundary_fallback_grids.hpp"
#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/region/component_fallback.hpp"
#include "zr_vx_core/region/split_triangle_cage.hpp"
#include "zr_vx_core/region/tube_strip.hpp"
#include "zr_vx_core/shell/errors.hpp"
#include "zr_vx_core/shell/log.hpp"

namespace zr_vx_core::region_road {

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

void legacy_region_fallback(BuildRunState& s, std::size_t idx, const Faces& comp_faces,
                            const std::string& vx_message, const StrategyCalls& calls) {
  const BuildRequest& r = s.req;
  s.report.push_back(
      fmt::format("Region {}: VANTRO failed ({}). Trying legacy four-side Coons fallback.", idx, vx_message));
  const GridCounts g = grid_counts(r, s.max_face_div);
  const RegionGridCall grid_call = calls.region_grid ? calls.region_grid : default_region_grid_call();
  const Attempt before(s, Attempt::Reach::cages);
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
    before.take_back(s);
    if (sheet_folds && add_split_triangle_cage(s, fmt::format("Region {}", idx), fmt::format("Region_{:03d}_LEGACY", idx),
                                               comp_faces, g, first_quad, first_raw_quad,
                                               "its region grid: " + error_message(legacy_error), calls))
      return;
    both_failed(s, before, "Region", idx, comp_faces, vx_message, legacy_error, "legacy fallback");
  }
}

Climbed legacy_sheet(BuildRunState& s, OnRung& on) {
  Road& road = on.road;
  const std::size_t n = on.n;
  const bool several = road.comps[n].size() > 1, holed = road.holed.count(n) > 0;
  // The run before the sheet, for the faces built one by one in its place: a region of several
  // faces whose own cage and one sheet both fail (an outline whose every layout folds where a
  // neck split leaves a part pinched), and a holed region whose sheet fills its walled holes.
  std::optional<Attempt> before;
  if (several || holed) before.emplace(s, Attempt::Reach::run);
  Against at = against(s);
  at.state = before ? &before->state() : nullptr;
  legacy_region_fallback(s, n + 1, faces_of(s, road, n), on.detail, *road.in.calls);
  const bool sheet_fails = !kept(s, at, Clear::not_asked);
  // The one sheet fills every hole of the region, its walled holes too: where it then cuts through
  // the walls' cages, the faces are built one by one, each face's walled holes left open.
  if (holed && !sheet_fails && !clear(s, at, Clear::cage_where_clear)) {
    Climbed out = Climbed::stands_for(GiveWay::sheet_fills_walled_holes, on.detail);
    out.before = std::move(before);
    return out;
  }
  if (!sheet_fails) return Climbed::kept_as();
  if (!several) return Climbed::gives_way(GiveWay::fails, s.failed.back().second);
  Climbed out = Climbed::stands_for(GiveWay::sheet_fails, on.detail);
  out.before = std::move(before);
  return out;
}

}  // namespace zr_vx_core::region_road
