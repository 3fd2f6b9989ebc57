// The one loop that builds faces alone, each as it converts on its own: the per-face stage builds
// the selection so, and every rung that builds a region's faces one by one builds them so.
#include <algorithm>
#include <set>
#include <string>

#include <fmt/format.h>

#include "zr_vx_core/host/cage_contracts.hpp"
#include "zr_vx_core/host/face_membership.hpp"
#include "zr_vx_core/pipeline/face_blocks_alone.hpp"
#include "zr_vx_core/pipeline/region_road/face_alone.hpp"
#include "zr_vx_core/pipeline/region_road/region_builds.hpp"
#include "zr_vx_core/pipeline/region_road/face_grid.hpp"
#include "zr_vx_core/pipeline/region_road/crossings.hpp"
#include "zr_vx_core/pipeline/region_road/selection.hpp"
#include "zr_vx_core/region/rim_matched_grid.hpp"
#include "zr_vx_core/pipeline/tolerances.hpp"
#include "zr_vx_core/region/shared_rims.hpp"
#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/shell/errors.hpp"
#include "zr_vx_core/shell/log.hpp"

namespace zr_vx_core::region_road {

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

// The rims of the cages built before face `f` (a run position) that lie on the face's edges go
// back onto them, where follow compensation moved them off: the face's rim takes their vertices
// only where they lie on its own. Where moving them makes those cages cross (a rim narrower than
// its move), they stay, and so does a vertex that lies nearer the far edge of a narrow face beside
// it among `positions` (the rim of a wall across a flat strip narrower than that wall's rim step).
void pin_built_rims_to_face(BuildRunState& s, std::size_t f, const std::vector<std::size_t>& positions,
                            const RegionBuildSettings& settings) {
  if (s.builder.quads.empty()) return;
  // The pinning moves vertices and nothing else: only they are kept, to go back.
  Attempt pinning(s, Attempt::Reach::vertices);
  bool kept = false;
  std::size_t pinned = 0;
  try {
    pinned = _pin_rims_to_face_edges(s.builder, &s.raw_builder, {}, {s.req.faces[f]},
                                     std::max(4.0 * settings.fit_tol_cm, EDGE_TOLERANCE_FLOOR),
                                     faces_sharing_edges(s.req.faces[f], s.req.faces, positions));
    kept = pinned > 0 && !cage_crosses(s.builder);
  } catch (...) {
    std::move(pinning).take_back(s);
    throw;
  }
  if (!kept) {
    std::move(pinning).take_back(s);
    return;
  }
  std::move(pinning).keep();
  _log(fmt::format("VANTRO shared rims: {} rim vertices of the cages built before face {} are moved onto its edges",
                   pinned, f + 1));
}

// A face (run position `f`, numbered `face_idx` in the log) whose own cage, in `s` from
// `first_quad` on, still crosses the cages built before it whatever its rims take (a narrow cone
// among a wheel's fins, its chords across theirs): its fallback grid from `before`, the run's state
// before that cage, laid on the rims of those cages or drawn in off them. True when that grid is
// built and clear of them, and `s` then holds it; otherwise `s` keeps the face's own cage.
bool fallback_grid_clear_beside(BuildRunState& s, Attempt&& before, std::size_t face_idx, std::size_t f,
                                std::size_t first_quad, const StrategyCalls& calls) {
  if (!crosses_from(s, first_quad)) return false;
  BuildRunState grid = std::move(before).state();
  Against at = against(grid);
  at.first_quad = first_quad;
  legacy_face_fallback(grid, face_idx, grid.req.faces[f], "its own cage crosses the cages built before it", calls);
  if (!kept(grid, at, Clear::own_quads)) {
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

// What the faces built alone share: how they are built, their items (one face each) with the
// walled holes among them, and what their builds are given.
struct FaceLoop {
  const FaceCourse& course;
  const std::vector<std::size_t>& positions;
  const StrategyCalls& calls;
  RegionBuildSettings settings;
  const QuadBudgetValue& budget;
  std::vector<std::vector<std::size_t>> items;
  OpenHoleBuilds open_holes;
};

// The group a face's own cage takes in the cages.
std::string group_of(const FaceCourse& course, std::size_t face_idx) {
  return course.of == FaceCourse::Of::region ? fmt::format("Region_{:03d}_Face_{:03d}", course.region, face_idx)
                                             : fmt::format("Face_{:03d}", face_idx);
}

// Item `k`'s face, whose own build failed with `error`: its legacy grid; a region's face first
// tries the block road's grid, as the face converts alone where that road takes it (a tube
// between two rims).
void own_build_failed(BuildRunState& s, const FaceLoop& loop, std::size_t k, const std::exception_ptr& error) {
  const std::size_t f = loop.items[k].front(), face_idx = f + 1;
  const std::string vx_message = error_message(error);
  if (loop.course.of == FaceCourse::Of::selection) {
    s.report.push_back(
        fmt::format("Face {}: VANTRO failed ({}). Trying legacy per-face Coons fallback.", face_idx, vx_message));
    _log(fmt::format("Face {} VANTRO failed:\n{}", face_idx, traceback_text(error)));
    legacy_face_fallback(s, face_idx, s.req.faces[f], vx_message, loop.calls);
    return;
  }
  const bool follow = !loop.open_holes.walls.count(f) && !folds_onto_other_selected(s.req.faces, loop.items[k]);
  const auto face_blocks = loop.calls.face_blocks ? loop.calls.face_blocks : build_face_blocks_on_rims;
  if (!face_blocks(s, f, fmt::format("Face {}", face_idx), group_of(loop.course, face_idx), follow))
    legacy_face_fallback(s, face_idx, s.req.faces[f], vx_message, loop.calls);
}

// Item `k`'s face built alone: its own region build, its walled holes left open and its rims on
// the vertices of the cages built before it, else its fallback grid. A face whose own cage
// cannot leave its walled holes open gets its fallback grid with those holes open on the rims of
// the walls built before it (the per-face stage stops the run where a held build cannot open
// them).
void build_face(BuildRunState& s, FaceLoop& loop, std::size_t k) {
  const std::size_t f = loop.items[k].front(), face_idx = f + 1;
  const bool holed = loop.open_holes.builds.count(k) > 0;
  pin_built_rims_to_face(s, f, loop.positions, loop.settings);
  std::optional<std::string> no_own_cage;
  if (loop.open_holes.grid_alone.count(k)) no_own_cage = "its own cage fails with its holes filled";
  StrategyCalls item_calls;
  if (!no_own_cage) {
    try {
      // The faces of a region built one by one make one sheet: each meets the cages of its
      // neighbours on their rim vertices, where the last rung's faces keep their own.
      const bool meets_rims = loop.course.of == FaceCourse::Of::region &&
                              loop.course.where_crossing == WhereCrossing::own_cage_stays;
      item_calls = calls_for_item(s, loop.calls, loop.open_holes, k, loop.items[k], "Face", loop.settings,
                                  loop.course.of == FaceCourse::Of::selection, meets_rims);
    } catch (const WalledHolesStop& e) {
      if (loop.course.of == FaceCourse::Of::selection) throw;
      no_own_cage = e.what();
    }
  }
  if (no_own_cage) {
    legacy_face_fallback(s, face_idx, s.req.faces[f], *no_own_cage, loop.calls);
    return;
  }
  const std::size_t first_quad = s.builder.quads.size();
  const bool grid_where_crossing = loop.course.where_crossing == WhereCrossing::fallback_grid_if_clear;
  try {
    std::optional<Attempt> before;
    if (grid_where_crossing) before.emplace(s, Attempt::Reach::run);
    const RegionRoute r = region_route(s, {s.req.faces[f]}, loop.settings, loop.budget, fmt::format("Face {}", face_idx),
                                       group_of(loop.course, face_idx), "VANTRO face mesh produced no usable quads",
                                       item_calls, before ? &*before : nullptr);
    if (holed) loop.open_holes.holed_quads.emplace_back(first_quad, s.builder.quads.size());
    if (grid_where_crossing && r.info.crosses_cages_built_before &&
        fallback_grid_clear_beside(s, std::move(*before), face_idx, f, first_quad, loop.calls))
      return;
    before.reset();
    report_line(s, face_ok_line(face_idx, r.qn, r.info));
    report_follow_compensation(s, fmt::format("Face {}", face_idx), r.info);
  } catch (...) {
    rethrow_interrupt();
    own_build_failed(s, loop, k, std::current_exception());
  }
}

}  // namespace

FacesBuilt build_faces_alone(BuildRunState& s, const std::vector<std::size_t>& positions, const FaceCourse& course,
                             const StrategyCalls& calls, const RegionBuildSettings& settings,
                             const QuadBudgetValue& budget) {
  FaceLoop loop{course, positions, calls, settings, budget, {}, {}};
  // A region is converted whole: no face's neck split asks which of its parts to keep.
  if (course.of == FaceCourse::Of::region) loop.settings.keep_every_part = true;
  for (const std::size_t f : positions) loop.items.push_back({f});
  const std::size_t failed_before = s.failed.size();
  loop.open_holes = build_open_holes_or_stop(s, loop.items, "Face", loop.settings, budget, calls);
  // A face on the rim of another region's walled hole is a wall as well: that hole's ring takes
  // its rim vertices, which follow compensation would move off the hole's edge.
  loop.open_holes.walls.insert(course.walls.begin(), course.walls.end());
  for (const std::size_t k : build_order(loop.items.size(), loop.open_holes)) {
    if (course.of == FaceCourse::Of::selection && run_stops_already(s, loop.open_holes, "Face", loop.items[k].front() + 1))
      break;
    build_face(s, loop, k);
    // A face that fails leaves its region unbuilt whatever the faces after it give.
    if (course.of == FaceCourse::Of::region && s.failed.size() > failed_before)
      return FacesBuilt{std::move(loop.open_holes), false};
  }
  return FacesBuilt{std::move(loop.open_holes), true};
}

bool region_faces_alone(BuildRunState& s, Road& road, std::size_t n, const std::vector<std::size_t>& positions,
                        WhereCrossing where_crossing) {
  try {
    const FaceCourse course{FaceCourse::Of::region, n + 1, road.open_holes.walls, where_crossing};
    return build_faces_alone(s, positions, course, *road.in.calls, road.settings, road.budget).every_face;
  } catch (...) {
    rethrow_interrupt();
    _log(fmt::format("Region {}: its faces built one by one fail too: {}", n + 1,
                     error_message(std::current_exception())));
    return false;
  }
}

bool faces_kept(const BuildRunState& s, const Against& before, bool every_face, Clear how) {
  if (how == Clear::own_quads_as_left) return kept(s, before, Clear::own_quads);
  if (every_face && kept(s, before, how)) return true;
  // Where they cross, for whoever reads the log of a run that stops.
  if (every_face)
    log_crossing_groups(s.builder, how == Clear::cage ? cage_crossings(s.builder, ALL_CROSSINGS)
                                                      : output_crossings(s, ALL_CROSSINGS));
  return false;
}

}  // namespace zr_vx_core::region_road
