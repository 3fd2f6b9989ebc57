// The selection built again after its first build.
#include "zr_vx_core/pipeline/region_road/road.hpp"

namespace zr_vx_core::region_road {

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

}  // namespace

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

void build_region_road(BuildRunState& s, const StrategyCalls& calls) {
  const BuildRunState start = s;
  RimCells coarse;
  const Regions regions = region_strategy_pass(s, start, calls, {}, coarse).regions;
  const RimCells denser = coarse.empty() ? RimCells{} : build_with_finer_rims(s, start, calls, coarse);
  build_crossed_regions_last(s, start, calls, denser, regions);
  build_faces_alone_where_crossing(s, start, calls, denser);
}

}  // namespace zr_vx_core::region_road
