// One build of the selection region by region: the smooth regions, their walled holes found
// before any is built, and each region in its turn climbing the ladder until a rung keeps it, the
// closed regions in turns of their own before the regions with open holes and at the end.
#include <algorithm>
#include <set>
#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "zr_vx_core/host/region_topology.hpp"
#include "zr_vx_core/pipeline/cage_deviation.hpp"
#include "zr_vx_core/pipeline/region_road/selection.hpp"
#include "zr_vx_core/pipeline/region_road/closed_turn.hpp"
#include "zr_vx_core/pipeline/region_road/crossings.hpp"
#include "zr_vx_core/pipeline/region_road/faces_one_by_one.hpp"
#include "zr_vx_core/pipeline/region_road/region_builds.hpp"
#include "zr_vx_core/region/smooth_components.hpp"
#include "zr_vx_core/shell/errors.hpp"
#include "zr_vx_core/shell/log.hpp"

namespace zr_vx_core::region_road {

namespace {

// The selection's smooth regions at 20 degrees, or its edge-connected groups where the grouping
// fails.
Regions group_regions(BuildRunState& s) {
  try {
    SmoothComponents sc = _smooth_region_components_v50(s.req.faces, 20.0);
    const auto& st = sc.stats;
    report_line(s, fmt::format("VANTRO grouping: groups={} / internalEdges={} / creaseEdges={} / maxDihedral={:.2f}deg "
                               "/ measureFailed={} / threshold={:.1f}deg",
                               st.groups, st.interior_edges, st.crease_edges, st.max_dihedral, st.failed_edges,
                               st.crease_deg));
    return std::move(sc.groups);
  } catch (...) {
    rethrow_interrupt();
    const std::exception_ptr error = std::current_exception();
    Regions comps = _region_components(s.req.faces);
    s.report.push_back("VANTRO smooth grouping failed; edge-connected groups used: " + error_message(error));
    _log("VANTRO smooth grouping failed:\n" + traceback_text(error));
    return comps;
  }
}

// The regions whose cages with open holes failed the output check in an earlier build wait, as
// those whose own cage fails with their holes filled do, until every other region is built: their
// held builds, their holes' names and loops leave the open holes.
void hand_walled_alone_over(Road& road) {
  OpenHoleBuilds& open_holes = road.open_holes;
  for (const auto& [n, stop] : road.in.walled_alone) {
    const auto held = open_holes.builds.find(n);
    if (held == open_holes.builds.end()) continue;
    std::vector<std::string>& holes = open_holes.holes;
    for (const std::string& name : held->second.names)
      if (const auto at = std::find(holes.begin(), holes.end(), name); at != holes.end()) holes.erase(at);
    open_holes.loops_by_group.erase(fmt::format("Region_{:03d}", n + 1));
    open_holes.builds.erase(held);
    open_holes.face_by_face.emplace(n, error_message(stop));
    open_holes.face_by_face_why.emplace(n, "the cages with its walled holes open fail the output check");
  }
}

// The regions whose cages with open holes are at fault in `failure`, each with the walled holes'
// stop, for the next build to build face by face; where this build may not give way, or every
// such region was built so already, the run stops.
std::map<std::size_t, std::exception_ptr> holes_give_way(const Road& road, const OpenHolesFailure& failure) {
  std::map<std::size_t, std::exception_ptr> out;
  const std::exception_ptr stop = std::make_exception_ptr(walled_holes_stop(failure.found));
  std::string named;
  for (const std::size_t h : failure.at_fault) {
    if (!road.in.may_give_way || h >= road.holed_regions.size() || road.in.walled_alone.count(road.holed_regions[h]))
      continue;
    out.emplace(road.holed_regions[h], stop);
    named += fmt::format("{}Region {}", named.empty() ? "" : ", ", road.holed_regions[h] + 1);
  }
  if (out.empty()) std::rethrow_exception(stop);
  _log(fmt::format("VANTRO ladder: the cages with the walled holes of {} open fail the output check; the selection "
                   "is built again with the faces of each built one by one, else alone",
                   named));
  return out;
}

// Where region `n` starts on the ladder: face by face for the walled holes its own cage cannot
// open (found before any region was built, or by an earlier build's output check), with the
// closed regions where it wraps round between walled rims, face by face where a hole of one of
// its faces is walled by others of its faces on part of its edge, else on its own cage.
Entry entry_of(const BuildRunState& s, const Road& road, std::size_t n) {
  const OpenHoleBuilds& open_holes = road.open_holes;
  if (const auto by_face = open_holes.face_by_face.find(n); by_face != open_holes.face_by_face.end()) {
    const std::string& why = open_holes.face_by_face_why.at(n);
    if (const auto alone = road.in.walled_alone.find(n); alone != road.in.walled_alone.end())
      return Entry{GiveWay::walled_holes_fail_output, why, alone->second};
    return Entry{GiveWay::held_build_fails, why, std::make_exception_ptr(std::runtime_error(by_face->second))};
  }
  if (open_holes.rims_walled.count(n)) return Entry{GiveWay::rims_walled, {}, {}};
  if (road.comps[n].size() > 1 && !road.holed.count(n) && hole_partly_walled_within(s, road.comps[n]))
    return Entry{GiveWay::hole_partly_walled, {}, {}};
  return Entry{GiveWay::none, {}, {}};
}

// Whether region `n` (faces `positions`) may be built after every other region: not one whose
// walled holes, or the walls of others' holes, tie it to its place in the build order.
bool may_build_last(const OpenHoleBuilds& open_holes, std::size_t n, const std::vector<std::size_t>& positions) {
  if (open_holes.builds.count(n) || open_holes.face_by_face.count(n) || open_holes.rims_walled.count(n) ||
      open_holes.after_walls.count(n))
    return false;
  return std::none_of(positions.begin(), positions.end(), [&](std::size_t f) { return open_holes.walls.count(f) > 0; });
}

// The road of one build: its regions and their walled holes, what the regions' builds are given,
// and the regions it builds after all others.
void lay_road(BuildRunState& s, Road& road) {
  road.comps = group_regions(s);
  road.settings = region_settings(s);
  road.budget = budget_of(s.req);
  record_item_bodies(s, "Region", road.comps);
  // A region's faces built one by one may lay a face's fallback grid ("Face_012_LEGACY", by its
  // number in the run): its body is known as well, so that where it lies on another body's cage
  // (a ring on a plate) the two only touch.
  std::vector<std::vector<std::size_t>> single_faces;
  for (std::size_t f = 0; f < s.req.faces.size(); ++f) single_faces.push_back({f});
  record_item_bodies(s, "Face", single_faces);
  road.open_holes = build_open_holes_or_stop(s, road.comps, "Region", road.settings, road.budget, *road.in.calls);
  hand_walled_alone_over(road);
  for (const auto& held : road.open_holes.builds) road.holed.insert(held.first);
  for (const std::size_t n : road.in.last)
    if (n < road.comps.size() && may_build_last(road.open_holes, n, road.comps[n])) road.built_last.push_back(n);
  // Whether the selection spans several bodies, whose cages then take each other's rims apart.
  std::set<std::string> selected_bodies;
  for (std::size_t f = 0; f < s.req.faces.size(); ++f) selected_bodies.insert(faces_body_token(s, {f}));
  road.several_bodies = selected_bodies.size() > 1;
}

// Region `n` in its turn: a region built after all others waits; one whose walled holes are built
// face by face comes after the closed regions waiting before it.
void build_in_turn(BuildRunState& s, Road& road, std::size_t n) {
  if (std::find(road.built_last.begin(), road.built_last.end(), n) != road.built_last.end()) return;
  if (road.open_holes.builds.count(n) || road.open_holes.face_by_face.count(n)) build_closed_regions(s, road);
  climb(s, road, n, entry_of(s, road, n));
}

}  // namespace

bool run_stops_already(const BuildRunState& s, const OpenHoleBuilds& open_holes, const char* item_name,
                       std::size_t idx) {
  if (!s.req.abort_on_quad_failure || s.failed.empty() || !open_holes.holes.empty()) return false;
  _log(fmt::format("{} {} and the items after it are not built: the run stops for the failure already recorded "
                   "({}: {})",
                   item_name, idx, s.failed.front().first, s.failed.front().second));
  return true;
}

RegionPass build_selection(BuildRunState& s, const RoadInput& in, RimCells& coarse) {
  Road road{in, coarse};
  lay_road(s, road);
  for (const std::size_t n : build_order(road.comps.size(), road.open_holes)) {
    if (run_stops_already(s, road.open_holes, "Region", n + 1)) {
      road.waiting.clear();
      break;
    }
    build_in_turn(s, road, n);
  }
  build_closed_regions(s, road);
  // The regions built after all others, each face by face, so that the edges its faces share with
  // the cages all round them take those cages' rim vertices; those whose own cage so built still
  // crosses the cages built before it (as the output check counts crossings), or whose faces are
  // not all built, are told.
  std::set<std::size_t> last_crossing;
  if (!road.built_last.empty() && !run_stops_already(s, road.open_holes, "Region", road.built_last.front() + 1))
    for (const std::size_t n : road.built_last)
      if (climb(s, road, n, Entry{GiveWay::built_last, {}, {}}) != Climb::kept) last_crossing.insert(n);
  std::map<std::size_t, std::exception_ptr> give_way;
  if (const std::optional<OpenHolesFailure> failure = open_holes_failure(s, road.open_holes))
    give_way = holes_give_way(road, *failure);
  if (give_way.empty()) _record_cage_deviation(s);
  return RegionPass{std::move(road.comps), {road.built_last.begin(), road.built_last.end()}, std::move(last_crossing),
                    std::move(give_way)};
}

}  // namespace zr_vx_core::region_road
