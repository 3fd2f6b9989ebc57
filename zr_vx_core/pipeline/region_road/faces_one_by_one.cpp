// A region's faces built one by one, each as the per-face strategy builds it.
#include "zr_vx_core/pipeline/region_road/road.hpp"

namespace zr_vx_core::region_road {

bool has_holed_face(const BuildRunState& s, const std::vector<std::size_t>& positions) {
  for (const std::size_t f : positions) {
    const std::size_t loops = absorb_failure(
        [&] {
          const auto l = s.req.faces.at(f)->loops();
          return l ? l->count() : std::size_t{0};
        },
        std::size_t{0});
    if (loops > 1) return true;
  }
  return false;
}

bool hole_partly_walled_within(const BuildRunState& s, const std::vector<std::size_t>& positions) {
  if (positions.size() < 2) return false;
  return absorb_failure(
      [&] {
        std::map<std::string, std::set<std::size_t>> used_by;
        for (const std::size_t f : positions)
          for (const std::string& key : _face_edge_keys(s.req.faces.at(f))) used_by[key].insert(f);
        for (const std::size_t f : positions) {
          const auto loops = s.req.faces.at(f)->loops();
          for (std::size_t l = 0; loops && l < loops->count(); ++l) {
            const auto loop = loops->item(l);
            if (!loop || loop->isOuter()) continue;
            const auto edges = loop->edges();
            std::size_t on_others = 0, count = 0;
            for (std::size_t e = 0; edges && e < edges->count(); ++e) {
              const auto& users = used_by[_edge_key(edges->item(e))];
              ++count;
              if (std::any_of(users.begin(), users.end(), [&](std::size_t g) { return g != f; })) ++on_others;
            }
            if (on_others > 0 && on_others < count) return true;
          }
        }
        return false;
      },
      false);
}

namespace {

// The faces among `faces` at `positions`, other than `face`, that share an edge with it.
Faces faces_sharing_edges(const platform::Ptr<platform::BRepFace>& face, const Faces& faces,
                          const std::vector<std::size_t>& positions) {
  Faces out;
  if (!face) return out;
  auto tokens_of = [](const platform::Ptr<platform::BRepFace>& f) {
    std::set<std::string> tokens;
    absorb_failure([&] {
      const auto es = f->edges();
      for (std::size_t e = 0; es && e < es->count(); ++e)
        if (const auto edge = es->item(e)) tokens.insert(edge->entityToken());
    });
    return tokens;
  };
  const std::set<std::string> edges = tokens_of(face);
  for (const std::size_t f : positions) {
    const auto& other = faces.at(f);
    if (!other || other == face) continue;
    const std::set<std::string> theirs = tokens_of(other);
    const bool beside = std::any_of(theirs.begin(), theirs.end(), [&](const std::string& t) { return edges.count(t) > 0; });
    if (beside) out.push_back(other);
  }
  return out;
}

}  // namespace

void pin_built_rims_to_face(BuildRunState& s, std::size_t f, const std::vector<std::size_t>& positions,
                            const RegionBuildSettings& settings) {
  if (s.builder.quads.empty()) return;
  // The pinning moves vertices and nothing else: only they are kept, to go back.
  std::vector<CagePoint> verts = s.builder.vertices, raw_verts = s.raw_builder.vertices;
  const auto put_back = [&] {
    s.builder.vertices = std::move(verts);
    s.raw_builder.vertices = std::move(raw_verts);
  };
  bool kept = false;
  std::size_t pinned = 0;
  try {
    pinned = _pin_rims_to_face_edges(s.builder, &s.raw_builder, {}, {s.req.faces[f]},
                                     std::max(4.0 * settings.fit_tol_cm, EDGE_TOLERANCE_FLOOR),
                                     faces_sharing_edges(s.req.faces[f], s.req.faces, positions));
    kept = pinned > 0 && !cage_crosses(s.builder);
  } catch (...) {
    put_back();
    throw;
  }
  if (!kept) {
    put_back();
  } else {
    _log(fmt::format("VANTRO shared rims: {} rim vertices of the cages built before face {} are moved onto its edges",
                     pinned, f + 1));
  }
}

namespace {

// The run's state `s` without its cages' content (vertices, quads, weld entries): what a face's
// build changes besides its cages, kept before the face is built while the build keeps the cages
// (region_route), so that the cages are not copied twice for every face.
BuildRunState state_without_cages(BuildRunState& s) {
  struct Aside {
    BuildRunState& s;
    QuadObjBuilder cage, raw;
    explicit Aside(BuildRunState& state) : s(state) { swap_with(s); }
    ~Aside() { swap_with(s); }
    Aside(const Aside&) = delete;
    Aside& operator=(const Aside&) = delete;
    void swap_with(BuildRunState& state) {
      state.builder.vertices.swap(cage.vertices);
      state.builder.quads.swap(cage.quads);
      state.builder._map.swap(cage._map);
      state.raw_builder.vertices.swap(raw.vertices);
      state.raw_builder.quads.swap(raw.quads);
      state.raw_builder._map.swap(raw._map);
    }
  } aside(s);
  return s;
}

}  // namespace

bool fallback_grid_clear_beside(BuildRunState& s, StateBeforeFace&& before, std::size_t face_idx, std::size_t f,
                                std::size_t first_quad, const StrategyCalls& calls) {
  if (!crosses_from(s, first_quad)) return false;
  BuildRunState grid = std::move(before).take();
  const std::size_t failed_before = grid.failed.size();
  legacy_face_fallback(grid, face_idx, grid.req.faces[f], "its own cage crosses the cages built before it", calls);
  if (grid.failed.size() > failed_before || crosses_from(grid, first_quad)) {
    _log(fmt::format("Face {}: its own cage crosses the cages built before it, and so does its fallback grid; its own "
                     "cage stays",
                     face_idx));
    return false;
  }
  _log(fmt::format("Face {}: its own cage crosses the cages built before it; its fallback grid, clear of them, is "
                   "kept",
                   face_idx));
  s = std::move(grid);
  return true;
}

bool region_face_by_face(BuildRunState& s, std::size_t idx, const std::vector<std::size_t>& positions,
                         const StrategyCalls& calls, const RegionBuildSettings& given,
                         const QuadBudgetValue& budget_value, const std::set<std::size_t>& run_walls,
                         bool bodies_touch, bool last_rung, bool own_crossings_only) {
  const std::size_t failed_before = s.failed.size();
  const std::size_t region_first_quad = s.builder.quads.size();
  // The region is converted whole: no face's neck split asks which of its parts to keep.
  RegionBuildSettings settings = given;
  settings.keep_every_part = true;
  try {
    std::vector<std::vector<std::size_t>> items;
    for (const std::size_t f : positions) items.push_back({f});
    OpenHoleBuilds open_holes = build_open_holes_or_stop(s, items, "Face", settings, budget_value, calls);
    // A face on the rim of another region's walled hole is a wall as well: that hole's ring takes
    // its rim vertices, which follow compensation would move off the hole's edge.
    open_holes.walls.insert(run_walls.begin(), run_walls.end());
    for (const std::size_t k : build_order(items.size(), open_holes)) {
      const std::size_t face_idx = items[k].front() + 1;
      pin_built_rims_to_face(s, items[k].front(), positions, settings);
      // A face whose own cage cannot leave its walled holes open gets its fallback grid, those
      // holes opened on the rims of the walls built before it.
      std::optional<std::string> no_own_cage;
      if (open_holes.grid_alone.count(k)) no_own_cage = "its own cage fails with its holes filled";
      StrategyCalls item_calls;
      if (!no_own_cage) {
        try {
          item_calls = calls_for_item(s, calls, open_holes, k, items[k], "Face", settings);
        } catch (const WalledHolesStop& e) {
          no_own_cage = e.what();
        }
      }
      if (no_own_cage) {
        legacy_face_fallback(s, face_idx, s.req.faces[items[k].front()], *no_own_cage, calls);
        if (s.failed.size() > failed_before) return false;
        continue;
      }
      try {
        StateBeforeFace before_face;
        if (last_rung) before_face.rest = state_without_cages(s);
        const std::size_t first_quad = s.builder.quads.size();
        const RegionRoute r = region_route(s, {s.req.faces[items[k].front()]}, settings, budget_value,
                                           fmt::format("Face {}", face_idx), fmt::format("Region_{:03d}_Face_{:03d}", idx, face_idx),
                                           "VANTRO face mesh produced no usable quads", item_calls,
                                           last_rung ? &before_face.cages : nullptr);
        if (last_rung && r.info.crosses_cages_built_before &&
            fallback_grid_clear_beside(s, std::move(before_face), face_idx, items[k].front(), first_quad, calls))
          continue;
        before_face = StateBeforeFace{};
        report_line(s, face_ok_line(face_idx, r.qn, r.info));
        report_follow_compensation(s, fmt::format("Face {}", face_idx), r.info);
      } catch (...) {
        rethrow_interrupt();
        const std::string vx_message = error_message(std::current_exception());
        // Where its own cage fails, the face is built as it converts alone: the block road's grid
        // where that road takes it (a tube between two rims), before the legacy grid.
        const bool follow = !open_holes.walls.count(items[k].front()) && !folds_onto_other_selected(s.req.faces, items[k]);
        const auto face_blocks = calls.face_blocks ? calls.face_blocks : build_face_blocks_on_rims;
        if (!face_blocks(s, items[k].front(), fmt::format("Face {}", face_idx),
                         fmt::format("Region_{:03d}_Face_{:03d}", idx, face_idx), follow))
          legacy_face_fallback(s, face_idx, s.req.faces[items[k].front()], vx_message, calls);
      }
      // A face that fails leaves the region unbuilt whatever the faces after it give.
      if (s.failed.size() > failed_before) return false;
    }
    if (bodies_touch ? !output_crosses(s) : !cage_crosses(s.builder)) return true;
    // The output check found a crossing already: only whether the region's own quads take part.
    if (own_crossings_only &&
        !(bodies_touch ? own_quads_cross(s, region_first_quad) : crosses_from(s, region_first_quad)))
      return true;
    // Where they cross, for whoever reads the log of a run that stops.
    log_crossing_groups(s.builder,
                        bodies_touch ? output_crossings(s, ALL_CROSSINGS) : cage_crossings(s.builder, ALL_CROSSINGS));
    return false;
  } catch (...) {
    rethrow_interrupt();
    _log(fmt::format("Region {}: its faces built one by one fail too: {}", idx, error_message(std::current_exception())));
    return false;
  }
}

bool rebuild_face_by_face(BuildRunState& s, const BuildRunState& before, std::size_t idx,
                          const std::vector<std::size_t>& positions, const StrategyCalls& calls,
                          const RegionBuildSettings& settings, const QuadBudgetValue& budget_value,
                          const std::set<std::size_t>& run_walls, bool last_rung) {
  BuildRunState attempt = std::move(s);
  s = before;
  if (region_face_by_face(s, idx, positions, calls, settings, budget_value, run_walls, false, last_rung)) return true;
  s = std::move(attempt);
  return false;
}

}  // namespace zr_vx_core::region_road
