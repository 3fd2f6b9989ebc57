// Rung 1, the region's own cage: one sheet over the region's domain (UV or harmonic disk), split
// at its necks into parts, its rims sharing those of the cages built before it and its walled
// holes opened at its turn.
#include <memory>

#include <fmt/format.h>

#include "zr_vx_core/host/cage_coverage.hpp"
#include "zr_vx_core/pipeline/cage_deviation.hpp"
#include "zr_vx_core/pipeline/region_road/own_cage.hpp"
#include "zr_vx_core/pipeline/region_road/region_builds.hpp"
#include "zr_vx_core/pipeline/region_road/crossings.hpp"
#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/region/component_fallback.hpp"
#include "zr_vx_core/region/region_domain.hpp"
#include "zr_vx_core/shell/errors.hpp"
#include "zr_vx_core/shell/log.hpp"

namespace zr_vx_core::region_road {

namespace {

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

// The cells region `n` is held to while it and the rungs that answer its own cage's give-way are
// built (the closed regions' per-face patches on its curved rims asked for them), logged.
std::shared_ptr<ScopedMaxElementLength> finer_cells(BuildRunState& s, const Road& road, std::size_t n) {
  const auto cells = road.in.denser.find(n);
  const bool finer = cells != road.in.denser.end();
  auto held = std::make_shared<ScopedMaxElementLength>(*s.run, finer ? std::optional<double>(cells->second) : std::nullopt);
  if (finer)
    _log(fmt::format("Region {}: built with cells of {:.4g}cm at most, for the per-face patches on its curved rims",
                     n + 1, cells->second));
  return held;
}

// Why region `n`'s own cage `r` (from `first_quad` on) gives way, if it does: a cage of several
// faces mapped onto its best-fit plane far off its faces is taken back (its faces get patches of
// their own); one that leaves part of its faces bare, or still crosses the cages built before it,
// stands until a later rung is kept.
std::optional<Climbed> why_own_cage_gives_way(BuildRunState& s, const Road& road, std::size_t n, const RegionRoute& r,
                                              std::size_t first_quad, std::size_t first_raw_quad,
                                              const BuildRunState& before) {
  const RegionMeshInfo& info = r.info;
  if (road.comps[n].size() > 1 && !info.crosses_cages_built_before && info.mapping_mode == kModeBestFitPlane &&
      r.deviation && _cage_far_off_faces(s, *r.deviation)) {
    s = before;
    return Climbed::gives_way(GiveWay::far_off_faces);
  }
  // A cage of the parts of a neck split that the user kept leaves the other parts bare on purpose.
  if (!info.crosses_cages_built_before && !info.partial_selection &&
      !region_cage_covers(s, n + 1, faces_of(s, road, n), first_quad, first_raw_quad, info.surface_follow_comp_max_shift,
                          r.deviation ? r.deviation->surface + r.deviation->uncertainty : 0.0))
    return Climbed::stands_for(GiveWay::faces_left_bare);
  if (!info.crosses_cages_built_before) return std::nullopt;
  // Where the build of the selection asks for faces built alone, and only for a cage the output
  // check would refuse: one whose crossings the build's own measure counts but the output check
  // lets pass (the cages of touching bodies) stays.
  return Climbed::stands_for(road.in.alone_where_crossing && crosses_from(s, first_quad) ? GiveWay::crosses_built_in_output
                                                                                          : GiveWay::crosses_built);
}

// What keeping region `n`'s own cage means: its quads recorded among the cages with open holes or
// the regions built, and its report.
std::function<void(BuildRunState&)> keep_own_cage(Road& road, std::size_t n, bool holed, std::size_t first_quad,
                                                  RegionRoute&& r) {
  auto built = std::make_shared<RegionRoute>(std::move(r));
  return [&road, n, holed, first_quad, built](BuildRunState& s) {
    if (holed) {
      road.open_holes.holed_quads.emplace_back(first_quad, s.builder.quads.size());
      road.holed_regions.push_back(n);
    } else {
      road.built.push_back(BuiltRegionQuads{n, first_quad, s.builder.quads.size()});
    }
    report_region(s, n + 1, road.comps[n].size(), built->qn, built->info);
  };
}

}  // namespace

Climbed own_cage(BuildRunState& s, OnRung& on) {
  Road& road = on.road;
  const std::size_t n = on.n;
  const bool holed = road.holed.count(n) > 0;
  const std::size_t first_quad = s.builder.quads.size(), first_raw_quad = s.raw_builder.quads.size();
  StrategyCalls item_calls;
  try {
    item_calls = calls_for_item(s, *road.in.calls, road.open_holes, n, road.comps[n], "Region", road.settings,
                                road.comps[n].size() < 2);
  } catch (const WalledHolesStop&) {
    // A region whose walled holes no cage of its own opens (the two ends of a bore through an eye
    // whose faces map to one disk lie in the same few cells); one face alone stops the run.
    if (road.comps[n].size() < 2) throw;
    Climbed out = Climbed::gives_way(GiveWay::walled_holes_stay_filled, "its own cage cannot leave its walled holes open");
    out.stop = std::current_exception();
    return out;
  }
  // The run before its own cage, to go back to where a later rung builds it: kept only where it
  // may give way, and cages are built before it, since copying it costs time on a big model.
  std::optional<Attempt> own_before;
  const BuildRunState* before = nullptr;
  if (!holed && (road.comps[n].size() > 1 || !s.builder.quads.empty()))
    before = on.before ? on.before : &own_before.emplace(s, Attempt::Reach::run).state();
  std::shared_ptr<ScopedMaxElementLength> finer = finer_cells(s, road, n);
  try {
    RegionRoute r = region_route(s, faces_of(s, road, n), road.settings, road.budget, fmt::format("Region {}", n + 1),
                                 fmt::format("Region_{:03d}", n + 1), "VANTRO mesh produced no usable quads", item_calls);
    std::optional<Climbed> way =
        before ? why_own_cage_gives_way(s, road, n, r, first_quad, first_raw_quad, *before) : std::nullopt;
    if (way && way->reason == GiveWay::far_off_faces) return std::move(*way);
    std::function<void(BuildRunState&)> keep = keep_own_cage(road, n, holed, first_quad, std::move(r));
    if (!way) return Climbed::kept_as({}, std::move(keep));
    way->on_keep = std::move(keep);
    way->before = std::move(own_before);
    way->hold = std::move(finer);
    return std::move(*way);
  } catch (...) {
    rethrow_interrupt();
    finer.reset();
    const std::exception_ptr error = std::current_exception();
    _log(fmt::format("Region {} VANTRO failed:\n{}", n + 1, traceback_text(error)));
    return Climbed::gives_way(_is_closed_region_no_perimeter_error(error) ? GiveWay::no_outer_perimeter
                                                                          : GiveWay::build_fails,
                              error_message(error));
  }
}

}  // namespace zr_vx_core::region_road
