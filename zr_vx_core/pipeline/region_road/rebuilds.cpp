// The builds of the selection: one build region by region, made again where its walled holes
// give way, and the rebuilds after the first (ladder.cpp's rebuild table), each from the start of
// the stage where the builds before it left what such a build could mend.
#include <algorithm>
#include <iterator>
#include <set>
#include <string>

#include <fmt/format.h>

#include "zr_vx_core/pipeline/region_road/rebuilds.hpp"
#include "zr_vx_core/pipeline/region_road/crossings.hpp"
#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/shell/errors.hpp"
#include "zr_vx_core/shell/log.hpp"

namespace zr_vx_core::region_road {

namespace {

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

// The selection built again from the start with the regions of `last` built after all others,
// face by face; no value where that build fails.
std::optional<RegionPass> build_with_last(BuildRunState& built, const BuildRunState& start, const Selection& sel,
                                          const std::set<std::size_t>& last) {
  RoadInput in(sel.calls, sel.denser);
  in.last = last;
  RimCells unused;
  try {
    return build_selection_again_for_walled_holes(built, start, sel, std::move(in), unused);
  } catch (...) {
    rethrow_interrupt();
    _log("VANTRO build order: the build with those regions built last fails:\n" +
         traceback_text(std::current_exception()));
    return std::nullopt;
  }
}

}  // namespace

RegionPass build_selection_again_for_walled_holes(BuildRunState& s, const BuildRunState& start, const Selection& sel,
                                                  RoadInput in, RimCells& coarse) {
  const RimCells coarse_at_start = coarse;
  const ScopedMaxElementLength even(*s.run, sel.cells_at_most);
  for (int build = 1;; ++build) {
    in.may_give_way = build < sel.walled_builds;
    RegionPass pass = build_selection(s, in, coarse);
    if (pass.walled_alone.empty()) return pass;
    in.walled_alone.insert(pass.walled_alone.begin(), pass.walled_alone.end());
    s = start;
    coarse = coarse_at_start;
  }
}

void rebuild_with_finer_rims(BuildRunState& s, const BuildRunState& start, Selection& sel, int builds) {
  if (sel.coarse.empty() || builds < 1) return;
  // The closed regions' patches lie off their faces along the curved rims of the cages beside
  // them: the selection is built again with those cages finer.
  std::string finer;
  for (const auto& [n, cell] : sel.coarse)
    finer += fmt::format("{}Region {} at {:.4g}cm", finer.empty() ? "" : ", ", n + 1, cell);
  _log(fmt::format("VANTRO coarse rims: the per-face patches of the closed regions follow the chords of coarser "
                   "cages round curved edges beyond the tolerance; built again with finer cells there ({})",
                   finer));
  Attempt first = Attempt::holding(std::move(s));
  s = start;
  RimCells still;
  try {
    build_selection_again_for_walled_holes(s, start, sel, RoadInput(sel.calls, sel.coarse), still);
  } catch (...) {
    rethrow_interrupt();
    _log("VANTRO coarse rims: the build with finer cells fails; the first build stays:\n" +
         traceback_text(std::current_exception()));
    std::move(first).take_back(s);
    return;
  }
  if (!kept(s, against(first.state()), Clear::cage_where_clear)) {
    _log("VANTRO coarse rims: the build with finer cells is not whole and clear; the first build stays");
    std::move(first).take_back(s);
    return;
  }
  std::move(first).keep();
  report_line(s, fmt::format("VANTRO coarse rims: built with finer cells along the curved rims that closed regions' "
                             "patches take ({})",
                             finer));
  sel.denser = sel.coarse;
}

void rebuild_crossed_regions_last(BuildRunState& s, const BuildRunState& start, Selection& sel, int builds) {
  if (!output_crosses(s)) return;
  // Built last; gone back to their place, their own cages built last crossing; kept at their place.
  std::set<std::size_t> last, back, held;
  std::set<std::set<std::size_t>> tried;
  Attempt first = Attempt::holding(std::move(s));
  std::optional<BuildRunState> attempt;
  for (int round = 0; round < builds; ++round) {
    const BuildRunState& latest = attempt ? *attempt : first.state();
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
                     earlier.empty() ? std::string("no further region") : regions_named(earlier, sel.regions),
                     regions_named(last, sel.regions)));
    BuildRunState built = start;
    const std::optional<RegionPass> pass = build_with_last(built, start, sel, last);
    if (!pass) break;
    // A region whose walled holes, or the holes it walls, keep it at its place was built there.
    std::set_difference(last.begin(), last.end(), pass->built_last.begin(), pass->built_last.end(),
                        std::inserter(held, held.end()));
    if (pass->built_last.empty()) break;
    if (!kept(built, against(first.state()), Clear::not_asked)) {
      _log("VANTRO build order: the build with those regions built last leaves faces unbuilt");
      break;
    }
    if (clear(built, against(first.state()), Clear::output)) {
      report_line(built, fmt::format("VANTRO build order: built with {} last, face by face, their cages on the rims "
                                     "of the cages round them",
                                     regions_named(pass->built_last, sel.regions)));
      std::move(first).keep();
      s = std::move(built);
      return;
    }
    back.insert(pass->last_crossing.begin(), pass->last_crossing.end());
    attempt = std::move(built);
  }
  _log("VANTRO build order: no build with the crossed regions built last is whole and clear; the first build stays");
  std::move(first).take_back(s);
}

void rebuild_faces_alone_where_crossing(BuildRunState& s, const BuildRunState& start, Selection& sel, int builds) {
  if (!output_crosses(s) || builds < 1) return;
  _log("VANTRO ladder: the cage still crosses itself; the selection is built again with the faces built alone of "
       "each region whose own cage and faces built one by one cross the cages built before it");
  BuildRunState built = start;
  RoadInput in(sel.calls, sel.denser);
  in.alone_where_crossing = true;
  RimCells unused;
  try {
    build_selection_again_for_walled_holes(built, start, sel, std::move(in), unused);
  } catch (...) {
    rethrow_interrupt();
    _log("VANTRO ladder: the build with faces built alone fails; the first build stays:\n" +
         traceback_text(std::current_exception()));
    return;
  }
  if (!kept(built, against(s), Clear::output)) {
    _log("VANTRO ladder: the build with faces built alone is not whole and clear; the first build stays");
    return;
  }
  s = std::move(built);
}

}  // namespace zr_vx_core::region_road
