// Before any item is built: the holes of each item that another selected face stands on (walled
// holes), the item built with them filled to wait for its turn to open them, and the order the
// items are built in.
#include <algorithm>
#include <exception>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "zr_vx_core/host/polyline_distances.hpp"
#include "zr_vx_core/host/region_topology.hpp"
#include "zr_vx_core/neck/region_result.hpp"
#include "zr_vx_core/pipeline/tolerances.hpp"
#include "zr_vx_core/pipeline/walled_holes.hpp"
#include "zr_vx_core/region/hole_rims.hpp"
#include "zr_vx_core/region/region_perimeter.hpp"
#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/shell/errors.hpp"
#include "zr_vx_core/shell/language.hpp"
#include "zr_vx_core/shell/log.hpp"

namespace zr_vx_core {

namespace {

using Faces = std::vector<platform::Ptr<platform::BRepFace>>;

// The hole loop of `fine` (the region's perimeter loops sampled finely) nearest `coarse`, the
// loop as the hole check sampled it; the coarse loop itself when none lies along it.
std::vector<Vec3> fine_hole_loop(const std::vector<std::vector<Vec3>>& fine, const std::vector<Vec3>& coarse) {
  std::vector<Vec3> closed = coarse;
  if (!closed.empty()) closed.push_back(closed.front());
  double length = 0.0;
  for (std::size_t i = 1; i < closed.size(); ++i) length += _dist(closed[i - 1], closed[i]);
  double best = std::numeric_limits<double>::infinity();
  std::vector<Vec3> pick = coarse;
  // A loop whose box stands further from the coarse loop's box than twice the accepted mean
  // distance has every point further than that, so it is passed over without measuring: a plate
  // of hundreds of walled holes would otherwise measure every hole against every other.
  auto box_of = [](const std::vector<Vec3>& pts) {
    Vec3 lo{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
            std::numeric_limits<double>::infinity()};
    Vec3 hi{-lo[0], -lo[1], -lo[2]};
    for (const Vec3& p : pts)
      for (int a = 0; a < 3; ++a) {
        lo[a] = std::min(lo[a], p[a]);
        hi[a] = std::max(hi[a], p[a]);
      }
    return std::pair<Vec3, Vec3>{lo, hi};
  };
  const auto [coarse_lo, coarse_hi] = box_of(closed);
  for (std::size_t i = 1; i < fine.size(); ++i) {
    const auto [lo, hi] = box_of(fine[i]);
    bool far = false;
    for (int a = 0; a < 3 && !fine[i].empty() && !closed.empty(); ++a)
      far = far || lo[a] - coarse_hi[a] > 0.1 * length || coarse_lo[a] - hi[a] > 0.1 * length;
    if (far) continue;
    double sum = 0.0;
    for (const Vec3& p : fine[i]) sum += _point_polyline_distance3(p, closed);
    const double mean = sum / static_cast<double>(std::max<std::size_t>(1, fine[i].size()));
    if (mean < best && mean <= 0.05 * length) {
      best = mean;
      pick = fine[i];
    }
  }
  return pick;
}

// Whether `face` wraps all the way round in one direction and has one loop: its edges (two rims and
// the seam) all lie on the border of its parameter box, so it has no hole of its own.
bool wrapped_between_rims(const platform::Ptr<platform::BRepFace>& face) {
  return absorb_failure(
      [&] {
        const auto ev = face ? face->evaluator() : nullptr;
        const auto loops = face ? face->loops() : nullptr;
        return ev && loops && loops->count() == 1 && ev->isClosedInU() != ev->isClosedInV();
      },
      false);
}

// An item's faces and the other selected faces, with the others' edge identities and positions
// (from 1) in the run's face list.
struct ItemAndOthers {
  Faces comp_faces;
  std::vector<const std::vector<std::string>*> other_keys;
  std::vector<std::size_t> other_positions;
  Faces other_faces;
};

ItemAndOthers item_and_others(const Faces& faces, const std::vector<std::size_t>& item,
                              const std::vector<std::vector<std::string>>& edge_keys) {
  ItemAndOthers out;
  for (std::size_t f = 0; f < faces.size(); ++f) {
    if (std::find(item.begin(), item.end(), f) != item.end()) {
      out.comp_faces.push_back(faces[f]);
    } else {
      out.other_keys.push_back(&edge_keys[f]);
      out.other_positions.push_back(f + 1);
      out.other_faces.push_back(faces[f]);
    }
  }
  return out;
}

// Item `n` with its walled holes `walled`: each named as the stop and the log name it, with its
// loop sampled finely and the faces on its rim; `item_label` names the item in the stop.
OpenHoleItem walled_item(const std::vector<HoleRimContact>& walled, const ItemAndOthers& io, const char* item_name,
                         std::size_t n, const std::string& item_label, const RegionBuildSettings& settings) {
  OpenHoleItem item;
  const RegionPerimeter fine =
      _region_perimeter_loop(io.comp_faces, 120.0, std::max(settings.fit_tol_cm, SAMPLING_TOLERANCE_FLOOR));
  for (const HoleRimContact& c : walled) {
    std::vector<std::size_t> on_rim;
    for (std::size_t j : c.faces) on_rim.push_back(io.other_positions.at(j));
    for (std::size_t j : c.faces) item.walls.insert(io.other_positions.at(j) - 1);
    item.hole_walls.emplace_back();
    for (std::size_t j : c.faces) item.hole_walls.back().insert(io.other_positions.at(j) - 1);
    _log(fmt::format("VANTRO hole rim: {} {} hole loop {} of {} ends on selected face(s) {} (run order); the hole "
                     "would be filled across them",
                     item_name, n + 1, c.loop_number, c.loop_count, on_rim));
    item.names.push_back(fmt::format(fmt::runtime(_tr("{}: 穴ループ {}/{}（縁の面: {}）", "{}: hole loop {}/{} (faces on its rim: {})")),
                                     item_label, c.loop_number, c.loop_count, fmt::join(on_rim, ", ")));
    item.log_names.push_back(fmt::format("{} {} hole loop {} of {}", item_name, n + 1, c.loop_number, c.loop_count));
    item.loops.push_back(fine_hole_loop(fine.loops, c.loop));
  }
  if (fine.loops.size() == 2 && item.loops.size() == 1) {
    item.outer = fine.outer_loop;
    std::vector<Vec3> hole = item.loops.front();
    if (!hole.empty()) hole.push_back(hole.front());
    const double on_rim_tol = std::max(4.0 * settings.fit_tol_cm, EDGE_TOLERANCE_FLOOR);
    item.touches_outline = std::any_of(item.outer.begin(), item.outer.end(), [&](const Vec3& p) {
      return _point_polyline_distance3(p, hole) <= on_rim_tol;
    });
  }
  return item;
}

// The build of the item's faces `comp_faces` (logged as `label`) with `finer` times the cells.
std::function<RegionBuild(double, bool)> item_rebuild(const BuildRunState& s, const Faces& comp_faces,
                                                     const RegionBuildSettings& settings,
                                                     const QuadBudgetValue& budget_value, const std::string& label,
                                                     const StrategyCalls& calls) {
  return [comp_faces, settings, budget_value, label, region_build = calls.region_build,
          run = s.run](double finer, bool below_floor) {
    RegionBuildSettings set = settings;
    // The run's settings as they stand when it is built again (a region's cells held finer).
    set.run = *run;
    set.u_div *= finer;
    set.v_div *= finer;
    // Its rims move onto the walls' cages when its holes are opened: a thin first row along
    // them would fold over.
    set.raise_rim_slivers = true;
    // Below the floor: without the run's minimum element length. Coarser: a face whose cells
    // stand at that length already gets fewer only where the length grows with them.
    if (below_floor) set.run.MIN_MESH_PITCH_CM = 0.0;
    else if (finer < 1.0 && finer > 0.0) set.run.MIN_MESH_PITCH_CM /= finer;
    // The whole region, not split at its necks: a kept part would leave the walls' rims
    // without a cage to meet. No follow compensation: it moves the cage's rims, and the open
    // holes' rims are shared.
    return region_build ? region_build(comp_faces, set, budget_value, false, label, false)
                        : _build_vantro_region_mesh_v52(comp_faces, set, budget_value, false, label, false);
  };
}

// Item `n` (walled holes on the faces `walls`), whose build with its holes filled failed with
// `error`, recorded in `built` for how it is built at its turn.
void item_build_failed(OpenHoleBuilds& built, std::size_t n, const char* item_name, const std::set<std::size_t>& walls,
                       const std::string& item_label, const std::exception_ptr& error) {
  const std::string why = error_message(error);
  if (_is_closed_region_no_perimeter_error(error)) {
    // A tube (its rims open, neither of them a hole) or a closed region has no outline to
    // fill its holes in: it is built face by face after the cages beside it, whose rim
    // vertices its faces take along the edges they share, the walls' cages among them.
    _log(fmt::format("VANTRO hole rim: {} {} has no outer perimeter ({}); its faces are built one by one on "
                     "the rims of the cages beside them",
                     item_name, n + 1, why));
    // A face so built (a tube whose wall the rod's arm joins) leaves open the holes that the
    // cages built before it stand in: it is built after the faces on its holes' rims, which
    // keep their rims on its edges.
    if (std::string(item_name) == "Face") {
      built.after_walls.insert(n);
      built.after_walls_on[n] = walls;
      built.walls.insert(walls.begin(), walls.end());
    }
    return;
  }
  _log(fmt::format("VANTRO hole rim: {} {} build failed; its holes cannot be left open:\n{}", item_name, n + 1,
                   traceback_text(error)));
  // A region is built face by face instead, after the cages beside it: each face's outline is
  // simpler than the region's, and its walled holes open face by face. A region of one face
  // so gets what that face gets built alone, its fallback grid where its own cage fails
  // again, the walled holes opened on the walls' rims; where that fails, the region goes to
  // the last rung. The holes' stop is kept for when that fails too without naming its faces.
  if (std::string(item_name) == "Region") {
    _log(fmt::format("VANTRO hole rim: {} {} is built face by face at its turn, its faces' walled holes open",
                     item_name, n + 1));
    built.walls.insert(walls.begin(), walls.end());
    built.face_by_face.emplace(
        n, fmt::format(fmt::runtime(_tr("縁に別の選択面がつながっている穴のある{}のケージを作れません: {}。処理を中止"
                                        "し、コマンド変更をロールバックします。",
                                        "The cage of {}, whose holes have other selected faces on their rims, "
                                        "cannot be built: {}. Processing stops and the command changes are "
                                        "rolled back.")),
                       item_label, why));
    built.face_by_face_why.emplace(n, why);
    return;
  }
  // A face gets its fallback grid instead, after its walls.
  _log(fmt::format("VANTRO hole rim: {} {} gets its fallback grid after its walls, its walled holes open", item_name,
                   n + 1));
  built.walls.insert(walls.begin(), walls.end());
  built.after_walls.insert(n);
  built.grid_alone.insert(n);
}

// Item `n`, built with its walled holes filled, waiting in `built` for its turn to open them.
void hold_item(OpenHoleBuilds& built, std::size_t n, const char* item_name, OpenHoleItem item) {
  built.walls.insert(item.walls.begin(), item.walls.end());
  built.holes.insert(built.holes.end(), item.names.begin(), item.names.end());
  auto& closed_loops = built.loops_by_group[fmt::format("{}_{:03d}", item_name, n + 1)];
  for (const std::vector<Vec3>& loop : item.loops) {
    closed_loops.push_back(loop);
    if (!loop.empty()) closed_loops.back().push_back(loop.front());
  }
  built.builds.emplace(n, std::move(item));
}

}  // namespace

// The outside faces (positions in `other_keys`) that share an edge of one of `face`'s inner loops.
std::set<std::size_t> inner_loop_walls(const platform::Ptr<platform::BRepFace>& face,
                                       const std::vector<const std::vector<std::string>*>& other_keys) {
  std::set<std::string> inner;
  absorb_failure([&] {
    const auto loops = face ? face->loops() : nullptr;
    for (std::size_t l = 0; loops && l < loops->count(); ++l) {
      const auto loop = loops->item(l);
      if (!loop || loop->isOuter()) continue;
      const auto edges = loop->edges();
      for (std::size_t e = 0; edges && e < edges->count(); ++e)
        if (const auto edge = edges->item(e)) inner.insert(_edge_key(edge));
    }
  });
  std::set<std::size_t> out;
  for (std::size_t j = 0; j < other_keys.size() && !inner.empty(); ++j)
    for (const std::string& key : *other_keys[j])
      if (inner.count(key)) out.insert(j);
  return out;
}

// Before any item is built, finds the holes that the region build would fill (every perimeter
// loop of an item but the longest) with another selected face on their rim, as the top of a box
// has where the selected wall of its through hole meets it: the filled hole would run through
// the cage of the face on its rim. Such an item is built now with its holes filled; at its turn,
// after every other item, the quads over its walled holes are cut out and rings join the cut to
// the rims' vertices. When such an item's build fails, a region is built face by face at its
// turn, and a face gets its fallback grid after its walls, its walled holes open; the run's stop
// for the holes (the item named) stays with the region, for when that fails too. `items` holds
// each item's positions in the run's face list; holes no other selected face touches stay filled.
OpenHoleBuilds build_open_holes_or_stop(const BuildRunState& s, const std::vector<std::vector<std::size_t>>& items,
                                        const char* item_name, const RegionBuildSettings& settings,
                                        const QuadBudgetValue& budget_value, const StrategyCalls& calls) {
  const Faces& faces = s.req.faces;
  // Every face's edge identities are read once for all items: the holed faces of a perforated
  // plate list hundreds of edges, and each item checks every other face.
  std::vector<std::vector<std::string>> edge_keys;
  edge_keys.reserve(faces.size());
  for (const auto& face : faces) edge_keys.push_back(_face_edge_keys(face));
  // So are the edges of the faces of other bodies that a hole's rim may follow by position.
  FaceEdgeSamples edge_samples;
  OpenHoleBuilds built;
  for (std::size_t n = 0; n < items.size(); ++n) {
    const ItemAndOthers io = item_and_others(faces, items[n], edge_keys);
    const std::vector<HoleRimContact> walled = _hole_loops_on_other_faces(
        io.comp_faces, io.other_keys, settings.samples_per_coedge, settings.fit_tol_cm, &io.other_faces, &edge_samples);
    if (walled.empty()) {
      // A tube whose inner loop is longer than either rim (the eye's wall where the rod's arm
      // joins it) takes that loop for its outline, so no hole of its perimeter is walled; its
      // fallback grid still leaves that loop open when the faces on it are built first.
      if (std::string(item_name) == "Face") {
        const std::set<std::size_t> on_inner = inner_loop_walls(io.comp_faces.front(), io.other_keys);
        if (!on_inner.empty()) {
          built.after_walls.insert(n);
          for (const std::size_t j : on_inner) built.walls.insert(io.other_positions.at(j) - 1);
        }
      }
      continue;
    }
    if (std::string(item_name) == "Region" &&
        std::all_of(io.comp_faces.begin(), io.comp_faces.end(), wrapped_between_rims)) {
      // A flat ring round a tube's wall: what the region build would fill is the ring's inner
      // rim, and no cut of its filled disk leaves a ring of quads as narrow as the face.
      _log(fmt::format("VANTRO hole rim: {} {} is wrapped round between its rims, one of them on another selected "
                       "face; its faces are built one by one on the rims of the cages beside them",
                       item_name, n + 1));
      built.rims_walled.insert(n);
      continue;
    }
    const std::string item_label =
        fmt::format(fmt::runtime(std::string(item_name) == "Region" ? _tr("領域{}", "Region {}") : _tr("面{}", "Face {}")),
                    n + 1);
    OpenHoleItem item = walled_item(walled, io, item_name, n, item_label, settings);
    item.faces = items[n];
    item.rebuild = item_rebuild(s, io.comp_faces, settings, budget_value, fmt::format("{} {}", item_name, n + 1), calls);
    try {
      item.build = item.rebuild(1.0, false);
    } catch (...) {
      rethrow_interrupt();
      item_build_failed(built, n, item_name, item.walls, item_label, std::current_exception());
      continue;
    }
    hold_item(built, n, item_name, std::move(item));
  }
  return built;
}

// The order the items are built in: an item whose hole stays open comes after every other item,
// so that the cages of the faces on its rim already exist and its rim can take their vertices,
// and a region built face by face for its walled holes comes last, its faces taking the vertices
// of every cage beside them; before those, the faces whose fallback grid leaves their walled
// holes open. Among the items whose holes stay open, one whose faces stand on another's walled
// hole comes before it (a plate round a region that has walled holes of its own), so that the
// plate's ring takes the region's rim vertices instead of laying chords of its own along the
// rim; where such items stand on each other's holes, they keep their order. A face whose
// fallback grid leaves open a walled loop on an item whose hole touches its outline comes after
// every such item instead (the torus round a turbine disk whose blade root's edge touches the
// disk's circle): it takes the rim vertices of the strip that item is laid as.
std::vector<std::size_t> build_order(std::size_t count, const OpenHoleBuilds& open_holes) {
  std::vector<std::size_t> order;
  for (std::size_t n = 0; n < count; ++n)
    if (!open_holes.builds.count(n) && !open_holes.face_by_face.count(n) && !open_holes.after_walls.count(n))
      order.push_back(n);
  // Such a face whose walled loop lies on an item whose hole touches its outline comes after that
  // item: the item is laid as a strip whose outline takes vertices of its own, and the face takes
  // them on the edges they share.
  std::vector<std::size_t> after_strips;
  for (const std::size_t n : open_holes.after_walls) {
    const auto on = open_holes.after_walls_on.find(n);
    const bool on_strip = on != open_holes.after_walls_on.end() &&
                          std::any_of(open_holes.builds.begin(), open_holes.builds.end(), [&](const auto& b) {
                            return b.second.touches_outline &&
                                   std::any_of(b.second.faces.begin(), b.second.faces.end(),
                                               [&](std::size_t f) { return on->second.count(f) > 0; });
                          });
    (on_strip ? after_strips : order).push_back(n);
  }
  // Whether item `a`'s faces stand on item `b`'s walled holes.
  auto on_holes_of = [&](std::size_t a, std::size_t b) {
    const OpenHoleItem& wall = open_holes.builds.at(a);
    const std::set<std::size_t>& rims = open_holes.builds.at(b).walls;
    return a != b && std::any_of(wall.faces.begin(), wall.faces.end(), [&](std::size_t f) { return rims.count(f) > 0; });
  };
  std::vector<std::size_t> waiting;
  for (const auto& entry : open_holes.builds) waiting.push_back(entry.first);
  while (!waiting.empty()) {
    // The first item that no waiting item stands on; the first of all where each has one.
    auto next = std::find_if(waiting.begin(), waiting.end(), [&](std::size_t b) {
      return std::none_of(waiting.begin(), waiting.end(), [&](std::size_t a) { return on_holes_of(a, b); });
    });
    if (next == waiting.end()) next = waiting.begin();
    order.push_back(*next);
    waiting.erase(next);
  }
  order.insert(order.end(), after_strips.begin(), after_strips.end());
  for (const auto& entry : open_holes.face_by_face) order.push_back(entry.first);
  return order;
}
}  // namespace zr_vx_core
