// One build of the selection region by region.
#include "zr_vx_core/pipeline/region_road/road.hpp"

namespace zr_vx_core::region_road {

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

namespace {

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

}  // namespace

namespace {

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

}  // namespace

bool run_stops_already(const BuildRunState& s, const OpenHoleBuilds& open_holes, const char* item_name,
                       std::size_t idx) {
  if (!s.req.abort_on_quad_failure || s.failed.empty() || !open_holes.holes.empty()) return false;
  _log(fmt::format("{} {} and the items after it are not built: the run stops for the failure already recorded "
                   "({}: {})",
                   item_name, idx, s.failed.front().first, s.failed.front().second));
  return true;
}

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

bool may_build_last(const OpenHoleBuilds& open_holes, std::size_t n, const std::vector<std::size_t>& positions) {
  if (open_holes.builds.count(n) || open_holes.face_by_face.count(n) || open_holes.rims_walled.count(n) ||
      open_holes.after_walls.count(n))
    return false;
  return std::none_of(positions.begin(), positions.end(), [&](std::size_t f) { return open_holes.walls.count(f) > 0; });
}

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

namespace {

// One build of the selection region by region (see region_strategy_pass): each region in its
// turn goes up the ladder of attempts until one builds it, the closed regions (no outer
// perimeter) in batches before the regions with open holes and at the end.
class RegionStrategyPass {
 public:
  // `walled_alone`: the regions whose cages with open holes failed the output check in an earlier
  // build, each with the stop it gave way; with `may_give_way`, this build may give way so too.
  RegionStrategyPass(BuildRunState& s, const StrategyCalls& calls, const RimCells& denser, RimCells& coarse,
                     bool alone_where_crossing, const std::map<std::size_t, std::exception_ptr>& walled_alone,
                     bool may_give_way)
      : s_(s),
        faces_(s.req.faces),
        calls_(calls),
        denser_(denser),
        coarse_(coarse),
        alone_where_crossing_(alone_where_crossing),
        walled_alone_(walled_alone),
        may_give_way_(may_give_way) {}

  RegionPass run(const std::set<std::size_t>& last) {
    group_regions();
    settings_ = region_settings(s_);
    budget_value_ = budget_of(s_.req);
    record_item_bodies(s_, "Region", comps_);
    // A region's faces built one by one may lay a face's fallback grid ("Face_012_LEGACY", by
    // its number in the run): its body is known as well, so that where it lies on another body's
    // cage (a ring on a plate) the two only touch.
    std::vector<std::vector<std::size_t>> single_faces;
    for (std::size_t f = 0; f < faces_.size(); ++f) single_faces.push_back({f});
    record_item_bodies(s_, "Face", single_faces);
    open_holes_ = build_open_holes_or_stop(s_, comps_, "Region", settings_, budget_value_, calls_);
    hand_walled_alone_over();
    for (const std::size_t n : last)
      if (n < comps_.size() && may_build_last(open_holes_, n, comps_[n])) built_last_.push_back(n);
    // Whether the selection spans several bodies, whose cages then take each other's rims apart.
    std::set<std::string> selected_bodies;
    for (std::size_t f = 0; f < faces_.size(); ++f) selected_bodies.insert(faces_body_token(s_, {f}));
    several_bodies_ = selected_bodies.size() > 1;
    for (const std::size_t n : build_order(comps_.size(), open_holes_)) {
      if (run_stops_already(s_, open_holes_, "Region", n + 1)) {
        closed_.clear();
        break;
      }
      build_region(n);
    }
    build_closed();
    std::set<std::size_t> last_crossing;
    if (!built_last_.empty() && !run_stops_already(s_, open_holes_, "Region", built_last_.front() + 1))
      last_crossing = build_regions_last(s_, built_last_, comps_, calls_, settings_, budget_value_, open_holes_.walls);
    std::map<std::size_t, std::exception_ptr> give_way;
    if (const std::optional<OpenHolesFailure> failure = open_holes_failure(s_, open_holes_))
      give_way = holes_give_way(*failure);
    if (give_way.empty()) _record_cage_deviation(s_);
    return RegionPass{std::move(comps_), {built_last_.begin(), built_last_.end()}, std::move(last_crossing),
                      std::move(give_way)};
  }

 private:
  // The regions of `walled_alone_` wait, as those whose own cage fails with their holes filled
  // do, until every other region is built, and are then built face by face (build_region): their
  // held builds, their holes' names and loops leave the open holes.
  void hand_walled_alone_over() {
    for (const auto& entry : walled_alone_) {
      const std::size_t n = entry.first;
      const auto held = open_holes_.builds.find(n);
      if (held == open_holes_.builds.end()) continue;
      std::vector<std::string>& holes = open_holes_.holes;
      for (const std::string& name : held->second.names)
        if (const auto at = std::find(holes.begin(), holes.end(), name); at != holes.end()) holes.erase(at);
      open_holes_.loops_by_group.erase(fmt::format("Region_{:03d}", n + 1));
      open_holes_.builds.erase(held);
      open_holes_.face_by_face.emplace(n, error_message(entry.second));
      open_holes_.face_by_face_why.emplace(n, "the cages with its walled holes open fail the output check");
    }
  }

  // The regions whose cages with open holes are at fault in `failure`, each with the walled holes'
  // stop, for the next build to build face by face; where this build may not give way, or every
  // such region was built so already, the run stops.
  std::map<std::size_t, std::exception_ptr> holes_give_way(const OpenHolesFailure& failure) {
    std::map<std::size_t, std::exception_ptr> out;
    const std::exception_ptr stop = std::make_exception_ptr(walled_holes_stop(failure.found));
    std::string named;
    for (const std::size_t h : failure.at_fault) {
      if (!may_give_way_ || h >= holed_regions_.size() || walled_alone_.count(holed_regions_[h])) continue;
      out.emplace(holed_regions_[h], stop);
      named += fmt::format("{}Region {}", named.empty() ? "" : ", ", holed_regions_[h] + 1);
    }
    if (out.empty()) std::rethrow_exception(stop);
    _log(fmt::format("VANTRO ladder: the cages with the walled holes of {} open fail the output check; the selection "
                     "is built again with the faces of each built one by one, else alone",
                     named));
    return out;
  }

  // The selection's smooth regions at 20 degrees, or its edge-connected groups where the
  // grouping fails.
  void group_regions() {
    try {
      SmoothComponents sc = _smooth_region_components_v50(faces_, 20.0);
      comps_ = std::move(sc.groups);
      const auto& st = sc.stats;
      report_line(s_, fmt::format("VANTRO grouping: groups={} / internalEdges={} / creaseEdges={} / "
                                  "maxDihedral={:.2f}deg / measureFailed={} / threshold={:.1f}deg",
                                  st.groups, st.interior_edges, st.crease_edges, st.max_dihedral, st.failed_edges,
                                  st.crease_deg));
    } catch (...) {
      rethrow_interrupt();
      const std::exception_ptr error = std::current_exception();
      comps_ = _region_components(faces_);
      s_.report.push_back("VANTRO smooth grouping failed; edge-connected groups used: " + error_message(error));
      _log("VANTRO smooth grouping failed:\n" + traceback_text(error));
    }
  }

  Faces faces_of(std::size_t n) const {
    Faces comp_faces;
    for (std::size_t f : comps_[n]) comp_faces.push_back(faces_.at(f));
    return comp_faces;
  }

  // Region `n` in its turn: its walled holes built face by face where the stage found that its
  // own cage cannot open them, a closed region waiting for the next batch, or else its own cage
  // with what gives way to its faces built one by one.
  void build_region(std::size_t n) {
    const std::size_t idx = n + 1;
    if (std::find(built_last_.begin(), built_last_.end(), n) != built_last_.end()) return;
    if (open_holes_.builds.count(n) || open_holes_.face_by_face.count(n)) build_closed();
    if (const auto alone = walled_alone_.find(n); alone != walled_alone_.end() && open_holes_.face_by_face.count(n)) {
      walled_face_by_face(n,
                          comps_[n].size() > 1
                              ? fmt::format("Region {}: walled holes left open with its faces built one by one, "
                                            "their cages on shared rims",
                                            idx)
                              : fmt::format("Region {}: built as its face converts alone, its walled holes open on "
                                            "the rims of the cages on them",
                                            idx),
                          fmt::format("Region {}: the faces built one by one are not whole and clear", idx),
                          open_holes_.face_by_face_why.at(n), alone->second);
      return;
    }
    if (const auto by_face = open_holes_.face_by_face.find(n); by_face != open_holes_.face_by_face.end()) {
      walled_face_by_face(n,
                          comps_[n].size() > 1
                              ? fmt::format("Region {}: faces built one by one, their walled holes open and their "
                                            "cages on shared rims",
                                            idx)
                              : fmt::format("Region {}: built as its face converts alone, its walled holes open on "
                                            "the rims of the cages on them",
                                            idx),
                          fmt::format("Region {}: the faces built one by one are not whole and clear", idx),
                          open_holes_.face_by_face_why.at(n), std::make_exception_ptr(std::runtime_error(by_face->second)));
      return;
    }
    if (open_holes_.rims_walled.count(n)) {
      closed_.push_back(n);
      return;
    }
    const Faces comp_faces = faces_of(n);
    const bool holed = open_holes_.builds.count(n) > 0;
    const std::size_t first_quad = s_.builder.quads.size(), first_raw_quad = s_.raw_builder.quads.size();
    const std::optional<StrategyCalls> item_calls = calls_of_region(n);
    if (!item_calls) return;
    // A region of several faces whose cage still crosses the cages built before it, whatever its
    // rims take (a thin band between a plate and the fillets round it, whose ends meet the
    // fillets' fine cages), is built face by face instead, each face's rims meeting those cages
    // on their own; its own cage stays where that build is not whole and clear, and where the run's
    // cage is left crossing, a build after the others has each face built alone instead
    // (faces_alone_clear). One mapped onto
    // its best-fit plane whose cage lies far off its faces (a thin band round a plate's curved
    // outline, its chords across the plate beside it) has its faces patched one by one with the
    // closed regions instead, each patch on its own face.
    // A region of one face whose cage crosses them is built again so too, as the per-face strategy
    // builds that face, the rims of those cages pinned to its edges first. Its state is kept only
    // where cages are built before it, since copying it costs time on a big model.
    const bool several = comps_[n].size() > 1;
    const std::optional<BuildRunState> before_build =
        !holed && (several || !s_.builder.quads.empty()) ? std::optional<BuildRunState>(s_) : std::nullopt;
    if (before_build && several && hole_partly_walled_within(s_, comps_[n]) &&
        partly_walled_face_by_face(n, *before_build))
      return;
    try {
      build_own_cage(n, comp_faces, holed, first_quad, first_raw_quad, before_build, *item_calls);
    } catch (...) {
      rethrow_interrupt();
      own_cage_failed(n, comp_faces, holed, std::current_exception());
    }
  }

  // The strategy's calls for region `n`. A region whose walled holes no cage of its own opens
  // (the two ends of a bore through an eye whose faces map to one disk lie in the same few cells)
  // is built face by face: each face's holes are opened in its own cage, on the rims of the walls
  // built before it, or in its fallback grid; no value then. Where that fails too, the holes'
  // stop stands.
  std::optional<StrategyCalls> calls_of_region(std::size_t n) {
    const std::size_t idx = n + 1;
    try {
      return calls_for_item(s_, calls_, open_holes_, n, comps_[n], "Region", settings_);
    } catch (const WalledHolesStop&) {
      if (comps_[n].size() < 2) throw;
      _log(fmt::format("Region {}: its own cage cannot leave its walled holes open; its faces are built one by one",
                       idx));
      walled_face_by_face(n,
                          fmt::format("Region {}: walled holes left open with its faces built one by one, their cages "
                                      "on shared rims",
                                      idx),
                          fmt::format("Region {}: the faces built one by one are not whole and clear", idx),
                          "its own cage cannot leave its walled holes open", std::current_exception());
      return std::nullopt;
    }
  }

  // Region `n`, whose walled holes its own cage cannot leave open (`why`), built face by face:
  // each face's walled holes open in its own cage on the rims of the cages built before it.
  // `built` is reported when every face is built and its cages take part in no crossing as the
  // output check counts crossings (the cages of touching bodies may touch: a hub's bore on the pin
  // through it; regions that failed before it leave crossings of their own, for their own stop);
  // otherwise `not_built` is logged and the region goes to the last rung, its faces built again as
  // each converts alone. Where that fails too, its failures (the face not built alone, or the
  // faces whose cages cross) stop the run; where it records none, `stop`, the walled holes' stop,
  // ends the run, and what the faces left in `s` goes with it.
  void walled_face_by_face(std::size_t n, const std::string& built, const std::string& not_built,
                           const std::string& why, const std::exception_ptr& stop) {
    const BuildRunState before = s_;
    if (region_face_by_face(s_, n + 1, comps_[n], calls_, settings_, budget_value_, open_holes_.walls, true, false,
                            true)) {
      report_line(s_, built);
      return;
    }
    _log(not_built);
    if (build_faces_alone(s_, before, n + 1, comps_[n], calls_, settings_, budget_value_, open_holes_.walls,
                          LastRungEntry{why, true}))
      return;
    if (!s_.req.abort_on_quad_failure || s_.failed.size() == before.failed.size()) std::rethrow_exception(stop);
  }

  // A hole of one of its faces with other faces of the region on part of its edge would be
  // filled by the region's own cage across the hole: its faces are built one by one instead,
  // that hole left open on the rims of the faces standing on it. Where that build is not whole
  // and clear, the run goes back to `before_build` and the region's own cage is tried; false then.
  bool partly_walled_face_by_face(std::size_t n, const BuildRunState& before_build) {
    const std::size_t idx = n + 1;
    _log(fmt::format("Region {}: a hole of one of its faces has other faces of the region on part of its edge; its "
                     "faces are built one by one",
                     idx));
    if (region_face_by_face(s_, idx, comps_[n], calls_, settings_, budget_value_, open_holes_.walls)) {
      report_line(s_, fmt::format("Region {}: faces built one by one, their walled holes open and their cages on "
                                  "shared rims",
                                  idx));
      return true;
    }
    _log(fmt::format("Region {}: the faces built one by one are not whole and clear; its own cage stays", idx));
    s_ = before_build;
    return false;
  }

  // The region's own cage (one sheet over its domain, split at its necks), kept unless it gives
  // way to its faces built one by one.
  void build_own_cage(std::size_t n, const Faces& comp_faces, bool holed, std::size_t first_quad,
                      std::size_t first_raw_quad, const std::optional<BuildRunState>& before_build,
                      const StrategyCalls& item_calls) {
    const std::size_t idx = n + 1;
    const auto cells = denser_.find(n);
    const ScopedMaxElementLength finer(*s_.run, cells == denser_.end() ? std::nullopt : std::optional<double>(cells->second));
    if (cells != denser_.end())
      _log(fmt::format("Region {}: built with cells of {:.4g}cm at most, for the per-face patches on its curved rims",
                       idx, cells->second));
    const RegionRoute r =
        region_route(s_, comp_faces, settings_, budget_value_, fmt::format("Region {}", idx),
                     fmt::format("Region_{:03d}", idx), "VANTRO mesh produced no usable quads", item_calls);
    if (before_build && own_cage_gives_way(n, r, comp_faces, first_quad, first_raw_quad, *before_build)) return;
    if (holed) {
      open_holes_.holed_quads.emplace_back(first_quad, s_.builder.quads.size());
      holed_regions_.push_back(n);
    } else
      built_.push_back(BuiltRegionQuads{n, first_quad, s_.builder.quads.size()});
    report_region(s_, idx, comp_faces.size(), r.qn, r.info);
  }

  // Whether region `n`'s own cage `r` gave way (the run then holds what replaced it): a cage far
  // off its faces goes to the closed regions' patches, one that leaves part of its faces bare or
  // still crosses the cages built before it to its faces built one by one, where those are whole
  // and clear. `before_build` is the run before its own cage.
  bool own_cage_gives_way(std::size_t n, const RegionRoute& r, const Faces& comp_faces, std::size_t first_quad,
                          std::size_t first_raw_quad, const BuildRunState& before_build) {
    const std::size_t idx = n + 1;
    const bool several = comps_[n].size() > 1;
    if (several && !r.info.crosses_cages_built_before && r.info.mapping_mode == kModeBestFitPlane && r.deviation &&
        _cage_far_off_faces(s_, *r.deviation)) {
      _log(fmt::format("Region {}: its cage lies far off its faces; its faces get patches of their own", idx));
      s_ = before_build;
      closed_.push_back(n);
      far_off_.insert(n);
      return true;
    }
    // A cage that leaves part of its faces bare (a sheet whose outline cuts across a face) gives
    // way to its faces built one by one; where those are not whole and clear either, its own
    // cage stays and the output's coverage check stops the run. A cage of the parts of a neck
    // split that the user kept leaves the other parts bare on purpose.
    if (!r.info.crosses_cages_built_before && !r.info.partial_selection &&
        !region_cage_covers(s_, idx, comp_faces, first_quad, first_raw_quad, r.info.surface_follow_comp_max_shift,
                            r.deviation ? r.deviation->surface + r.deviation->uncertainty : 0.0)) {
      _log(fmt::format("Region {}: its cage leaves part of its faces bare; its faces are built one by one", idx));
      if (rebuild_face_by_face(s_, before_build, idx, comps_[n], calls_, settings_, budget_value_, open_holes_.walls)) {
        report_line(s_, fmt::format("Region {}: faces built one by one, its own cage leaving part of them bare", idx));
        return true;
      }
      _log(fmt::format("Region {}: the faces built one by one are not whole and clear; its own cage stays", idx));
    }
    if (r.info.crosses_cages_built_before) {
      _log(fmt::format("Region {}: its cage still crosses the cages built before it; its faces are built one by one",
                       idx));
      if (rebuild_face_by_face(s_, before_build, idx, comps_[n], calls_, settings_, budget_value_, open_holes_.walls)) {
        report_line(s_, fmt::format("Region {}: faces built one by one, their cages on the rims of the cages built "
                                    "before it",
                                    idx));
        return true;
      }
      // In a build after the others left the cage crossing, and only for a cage the output check
      // would refuse: one whose crossings the build's own measure counts but the output check
      // lets pass (the cages of touching bodies) stays.
      if (alone_where_crossing_ && crosses_from(s_, first_quad) && faces_alone_clear(n, before_build)) return true;
      _log(fmt::format("Region {}: the faces built one by one are not whole and clear; its own cage stays", idx));
    }
    return false;
  }

  // Region `n`, whose own cage and faces built one by one both cross the cages built before it,
  // on the last rung from `before_build`: each face built as it converts alone, one whose own cage
  // still crosses those cages getting its fallback grid where that is clear of them. True when
  // that build is whole and clear, and `s_` then holds it; otherwise `s_` holds what it held.
  bool faces_alone_clear(std::size_t n, const BuildRunState& before_build) {
    const std::size_t idx = n + 1;
    _log(fmt::format("VANTRO ladder: Region {}: rung \"faces built alone\" tried (its own cage and its faces "
                     "built one by one cross the cages built before it)",
                     idx));
    if (rebuild_face_by_face(s_, before_build, idx, comps_[n], calls_, settings_, budget_value_, open_holes_.walls,
                             true)) {
      _log(fmt::format("VANTRO ladder: Region {}: rung \"faces built alone\" built the region", idx));
      report_line(s_, fmt::format("Region {}: faces built one by one as each converts alone, clear of the cages "
                                  "built before it",
                                  idx));
      return true;
    }
    _log(fmt::format("VANTRO ladder: Region {}: rung \"faces built alone\" gave way: the faces' cages cross", idx));
    return false;
  }

  // Region `n`'s own cage failed with `vx_error`: a closed region waits for the next batch of
  // patches; any other gets the legacy sheet. A region of several faces whose own cage and one
  // sheet both fail (an outline whose every layout folds where a neck split leaves a part
  // pinched, a sheet that cannot follow it) is built face by face, as the per-face strategy
  // builds it: each face's outline is simpler than the region's, and the faces' cages meet on
  // shared rims. Where that fails too, the region's own failure stands. The one sheet fills every
  // hole of the region, its walled holes too: where it then cuts through the walls' cages, the
  // faces are built one by one as well, each face's walled holes left open on the walls' rims.
  void own_cage_failed(std::size_t n, const Faces& comp_faces, bool holed, const std::exception_ptr& vx_error) {
    const std::size_t idx = n + 1;
    _log(fmt::format("Region {} VANTRO failed:\n{}", idx, traceback_text(vx_error)));
    if (_is_closed_region_no_perimeter_error(vx_error)) {
      closed_.push_back(n);
      return;
    }
    const std::optional<BuildRunState> before =
        comps_[n].size() > 1 || holed ? std::optional<BuildRunState>(s_) : std::nullopt;
    const std::size_t failed_before = s_.failed.size();
    legacy_region_fallback(s_, idx, comp_faces, error_message(vx_error), calls_);
    const bool sheet_fails = s_.failed.size() > failed_before;
    const bool fills_walled_holes = holed && !sheet_fails && cage_crosses(s_.builder) && !cage_crosses(before->builder);
    if (fills_walled_holes)
      _log(fmt::format("Region {}: its one sheet fills its walled holes across the cages on their rims; its faces "
                       "are built one by one",
                       idx));
    if (!before || !((comps_[n].size() > 1 && sheet_fails) || fills_walled_holes)) return;
    if (sheet_fails)
      _log(fmt::format("Region {}: its own cage and its one sheet both fail; its faces are built one by one", idx));
    if (rebuild_face_by_face(s_, *before, idx, comps_[n], calls_, settings_, budget_value_, open_holes_.walls))
      report_line(s_, fmt::format("Region {}: VANTRO {}failed ({}); faces built one by one, their cages on "
                                  "shared rims",
                                  idx, sheet_fails ? "and legacy fallback " : "", error_message(vx_error)));
    else
      _log(fmt::format("Region {}: the faces built one by one are not whole and clear; {}", idx,
                       sheet_fails ? "the region fails" : "its one sheet stays"));
  }

  // The cages that the closed regions' patches meet beside them: the held builds of the regions
  // with open holes (their holes filled) by body, and whether each body's patches meet its own
  // cages alone.
  struct ClosedNeighbours {
    bool by_body = false;
    std::map<std::string, std::vector<const zve::QuadMesh*>> held_meshes;
  };

  // A closed region's faces are built after the regions beside them, whose rim vertices they
  // take along the edges they share, and before the regions with open holes, whose rings take
  // theirs: the waiting closed regions are built now, in the order their walls and neighbours
  // ask for.
  void build_closed() {
    if (closed_.empty() || run_stops_already(s_, open_holes_, "Region", closed_.front() + 1)) return;
    closed_ = walls_before_holes(beside_built_first(closed_, comps_, faces_), comps_, faces_);
    // A band's patches go after the other closed regions: built first, their rims run straight past
    // the corners where a band, a fillet and the plate meet, and the fillets' and the plate's cages
    // built after them cross them there; built last, they meet those cages on their rims.
    std::stable_partition(closed_.begin(), closed_.end(), [&](std::size_t n) { return !far_off_.count(n); });
    const ClosedNeighbours beside = pin_rims_beside_closed();
    for (const std::size_t n : closed_) build_closed_region(n, beside);
    closed_.clear();
  }

  // Their faces take the rim vertices of the cages beside them, which lie on the edges they
  // share: neither follow compensation nor a coarse rim leaves them beside the edge. The regions
  // with open holes are built already (their holes filled) and added last: their outer rims
  // count as well. Each body's cages meet its own faces' edges: where bodies touch, another
  // body's face has edges at the same places (a pin's shaft in a bracket's bore), and its cage
  // only touches theirs, on vertices of its own.
  ClosedNeighbours pin_rims_beside_closed() {
    Faces closed_faces;
    for (const std::size_t n : closed_)
      for (const auto& f : faces_of(n)) closed_faces.push_back(f);
    ClosedNeighbours out;
    std::map<std::string, std::vector<std::pair<zve::QuadMesh*, zve::QuadMesh*>>> held;
    for (auto& entry : open_holes_.builds) {
      OpenHoleItem& open = entry.second;
      zve::QuadMesh& raw = open.build.second._raw_mesh;
      const std::string body = faces_body_token(s_, open.faces);
      held[body].emplace_back(&open.build.first, raw.quads.empty() ? nullptr : &raw);
      out.held_meshes[body].push_back(&open.build.first);
    }
    std::map<std::string, Faces> closed_by_body;
    for (const std::size_t n : closed_) {
      Faces& of_body = closed_by_body[faces_body_token(s_, comps_[n])];
      for (const auto& f : faces_of(n)) of_body.push_back(f);
    }
    // Where the selection is of one body or a closed region's body is not known, every cage meets
    // every closed face's edges.
    out.by_body = several_bodies_ && !closed_by_body.count(std::string());
    const double pin_tol = std::max(4.0 * settings_.fit_tol_cm, EDGE_TOLERANCE_FLOOR);
    std::size_t pinned = 0;
    if (!out.by_body) {
      std::vector<std::pair<zve::QuadMesh*, zve::QuadMesh*>> every;
      for (const auto& [body, meshes] : held) every.insert(every.end(), meshes.begin(), meshes.end());
      pinned = _pin_rims_to_face_edges(s_.builder, &s_.raw_builder, every, closed_faces, pin_tol);
    } else {
      for (const auto& [body, body_faces] : closed_by_body) {
        // The body's own cages, every vertex at its id, with their twins before compensation.
        QuadObjBuilder own = cage_of_bodies(s_, s_.builder, {body});
        QuadObjBuilder own_raw(s_.raw_builder._tol);
        own_raw.vertices = s_.raw_builder.vertices;
        pinned += _pin_rims_to_face_edges(own, &own_raw, held[body], body_faces, pin_tol);
        s_.builder.vertices = std::move(own.vertices);
        s_.raw_builder.vertices = std::move(own_raw.vertices);
      }
    }
    if (pinned > 0)
      _log(fmt::format("VANTRO shared rims: {} rim vertices of the cages beside the closed regions are moved onto the "
                       "edges they share with them",
                       pinned));
    return out;
  }

  // Closed region `n`'s per-face patches, and where they fail or cross, its faces built again.
  void build_closed_region(std::size_t n, const ClosedNeighbours& neighbours) {
    // The walls of open holes: the holes' rings take their vertices after them.
    std::vector<std::size_t> ringed;
    for (std::size_t f = 0; f < comps_[n].size(); ++f)
      if (open_holes_.walls.count(comps_[n][f])) ringed.push_back(f);
    // A face's patch spans its outer loop and fills its holes, across the faces that stand on
    // them and beside the finer rims round them: where the patches of a region with a holed
    // face cross one another, its faces are built one by one instead, as the per-face strategy
    // builds them (walled holes open, rims on the cages beside them), and that build is kept
    // when it is whole and clear.
    const bool holed_region = has_holed_face(s_, comps_[n]);
    const std::optional<BuildRunState> before(s_);
    const std::size_t patches_from = s_.builder.quads.size();
    const std::string body = faces_body_token(s_, comps_[n]);
    const bool by_body = neighbours.by_body;
    std::vector<const zve::QuadMesh*> beside;
    for (const auto& [b, meshes] : neighbours.held_meshes)
      if (!by_body || b == body) beside.insert(beside.end(), meshes.begin(), meshes.end());
    const std::function<CageRim(const QuadObjBuilder&)> patch_rims = [&](const QuadObjBuilder& cage) {
      return by_body ? _cage_rim(cage_of_bodies(s_, cage, {body}), beside) : _cage_rim(cage, beside);
    };
    const ClosedPatches patches = closed_region_fallback(s_, n + 1, faces_of(n), calls_, patch_rims, ringed);
    const bool patches_cross = patches.cross;
    // The last rung: where a face's patch fails (a tube's or a fillet's uniform grid folds over
    // itself), the region's faces are built one by one as each converts alone, their rims on
    // the vertices of the cages built before them.
    if (patches.folded) {
      if (build_faces_alone(s_, *before, n + 1, comps_[n], calls_, settings_, budget_value_, open_holes_.walls,
                            LastRungEntry{*patches.folded, false})) {
        coarse_rims_under_patches(s_.builder, built_, patches_from, faces_of(n), settings_.fit_tol_cm,
                                  s_.run->MIN_MESH_PITCH_CM, coarse_);
        return;
      }
    } else if (holed_region && cage_crosses(s_.builder) && !cage_crosses(before->builder)) {
      _log(fmt::format("Region {}: its per-face patches cross one another; its faces are built one by one", n + 1));
      if (rebuild_face_by_face(s_, *before, n + 1, comps_[n], calls_, settings_, budget_value_, open_holes_.walls))
        report_line(s_, fmt::format("Region {}: faces built one by one, their cages on shared rims", n + 1));
      else
        _log(fmt::format("Region {}: the faces built one by one are not whole and clear; the per-face patches stay",
                         n + 1));
    } else if (!holed_region && patches_cross && output_crosses(s_) && !output_crosses(*before)) {
      // Only where the output check would refuse the patches: cages of touching bodies may touch.
      build_crossing_faces_first(s_, *before, n + 1, comps_[n], calls_, settings_, budget_value_, open_holes_.walls,
                                 patch_rims, ringed);
    }
    coarse_rims_under_patches(s_.builder, built_, patches_from, faces_of(n), settings_.fit_tol_cm,
                              s_.run->MIN_MESH_PITCH_CM, coarse_);
  }

  BuildRunState& s_;
  const Faces& faces_;
  const StrategyCalls& calls_;
  const RimCells& denser_;
  RimCells& coarse_;
  // Whether a region whose own cage and faces built one by one both cross the cages built before
  // it takes the last rung, its faces built alone (faces_alone_clear).
  const bool alone_where_crossing_;
  const std::map<std::size_t, std::exception_ptr>& walled_alone_;
  const bool may_give_way_;
  Regions comps_;
  RegionBuildSettings settings_;
  QuadBudgetValue budget_value_;
  OpenHoleBuilds open_holes_;
  std::vector<std::size_t> built_last_;    // the regions of `last` built after all others
  std::vector<std::size_t> closed_;        // closed regions waiting for their patches
  std::vector<BuiltRegionQuads> built_;    // each region's own cage in the run's cage
  std::vector<std::size_t> holed_regions_;  // the region of each range of open_holes_.holed_quads
  bool several_bodies_ = false;
  // The regions whose own cage lay far off their faces (thin bands round a plate), patched face by
  // face with the closed regions.
  std::set<std::size_t> far_off_;
};

}  // namespace

RegionPass region_strategy_pass(BuildRunState& s, const BuildRunState& start, const StrategyCalls& calls,
                                const RimCells& denser, RimCells& coarse, const std::set<std::size_t>& last,
                                bool alone_where_crossing) {
  constexpr int kBuilds = 3;
  const RimCells coarse_at_start = coarse;
  std::map<std::size_t, std::exception_ptr> walled_alone;
  for (int build = 1;; ++build) {
    RegionPass pass =
        RegionStrategyPass(s, calls, denser, coarse, alone_where_crossing, walled_alone, build < kBuilds).run(last);
    if (pass.walled_alone.empty()) return pass;
    walled_alone.insert(pass.walled_alone.begin(), pass.walled_alone.end());
    s = start;
    coarse = coarse_at_start;
  }
}

}  // namespace zr_vx_core::region_road
