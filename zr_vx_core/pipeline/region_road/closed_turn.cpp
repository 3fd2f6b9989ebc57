// The closed regions' turn: the regions waiting for the closed region's patches (rung 4), built
// after the regions beside them, whose rim vertices they take along the edges they share, and
// before the regions with open holes, whose rings take theirs.
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <set>

#include <fmt/format.h>

#include "zr_vx_core/host/face_membership.hpp"
#include "zr_vx_core/host/params.hpp"
#include "zr_vx_core/host/region_topology.hpp"
#include "zr_vx_core/pipeline/region_road/closed_turn.hpp"
#include "zr_vx_core/pipeline/region_road/region_builds.hpp"
#include "zr_vx_core/pipeline/region_road/selection.hpp"
#include "zr_vx_core/region/hole_rims.hpp"
#include "zr_vx_core/region/rim_matched_grid.hpp"
#include "zr_vx_core/pipeline/tolerances.hpp"
#include "zr_vx_core/region/shared_rims.hpp"
#include "zr_vx_core/region/windowed_tube.hpp"
#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/shell/log.hpp"

namespace zr_vx_core::region_road {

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

// The evaluator of `face` where its surface closes round in a direction across the face (a tube,
// a cap round its pole); null for any other face, or where the host does not answer.
platform::Ptr<platform::SurfaceEvaluator> closing_evaluator(const platform::Ptr<platform::BRepFace>& face) {
  return absorb_failure(
      [&] {
        const auto ev = face ? face->evaluator() : nullptr;
        return ev && (ev->isClosedInU() || ev->isClosedInV()) ? ev : nullptr;
      },
      platform::Ptr<platform::SurfaceEvaluator>{});
}

// Whether the closed loop `loop` (points on the face of `ev`, which closes round) runs round the
// face's surface the way it closes: a tube's rim, or a cap's rim round its pole, which is no
// hole even where the seam makes it part of the kernel's outer loop. The loop's parameters, made
// continuous across the seam and back to its first point (_unwrap_uvs), end more than half a
// period from where they start. False where a point does not project.
bool runs_round(const platform::Ptr<platform::SurfaceEvaluator>& ev, const std::vector<Vec3>& loop) {
  return absorb_failure(
      [&] {
        if (!ev || loop.size() < 3) return false;
        std::vector<Vec2> uv;
        for (const Vec3& p : loop) {
          platform::Ptr<platform::Point2D> q;
          if (!ev->getParameterAtPoint(platform::Point3D::create(p[0], p[1], p[2]), q) || !q) return false;
          uv.push_back(Vec2{q->x(), q->y()});
        }
        uv.push_back(uv.front());
        const std::vector<Vec2> round = _unwrap_uvs(uv, ev);
        const SurfacePeriods periods = _periods(ev);
        const double turn_u = round.back()[0] - round.front()[0], turn_v = round.back()[1] - round.front()[1];
        return (periods.u_period > 0.0 && std::abs(turn_u) > 0.5 * periods.u_period) ||
               (periods.v_period > 0.0 && std::abs(turn_v) > 0.5 * periods.v_period);
      },
      false);
}

// The closed regions `order` (positions in `comps`) with each one that has a face holed by a
// face of another of them built after that one: a plate's face built one by one leaves its
// walled hole open on the rim of the tube standing in it only where the tube's cage is built
// already; built first, its ring finds no rim there and runs along its own coarse cage's rim,
// across the fine cages of the fillets round the plate. A hole is a face's inner loop, or, on a
// face that closes round, a hole loop of the face as the region build finds them (a loop but the
// longest, not a tube's open rim) that does not run round the face: a bore crossed by another
// bore has one of its two holes in the kernel's outer loop, where the seam runs through it. A
// tube whose one loop runs round a window across its seam lays that window itself (its rim
// bands and the panel between them), so the regions walling it go after it instead, on its rim.
// The order stays otherwise.
std::vector<std::size_t> walls_before_holes(const std::vector<std::size_t>& order,
                                            const std::vector<std::vector<std::size_t>>& comps, const Faces& faces,
                                            const RegionBuildSettings& settings) {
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
    for (const std::size_t f : comps[order[j]]) {
      for (const std::size_t w : inner_loop_walls(faces.at(f), refs))
        if (w != j) walled_by[order[j]].insert(w);
      const platform::Ptr<platform::SurfaceEvaluator> ev = closing_evaluator(faces.at(f));
      if (!ev) continue;
      // A tube with a window across its seam lays its window itself, as its rim bands and the
      // panel between them: the regions walling the window go after it, on its rim.
      const bool windowed = _has_window_across_seam(faces.at(f));
      for (const HoleRimContact& hole : _hole_loops_on_other_faces(
               {faces.at(f)}, refs, static_cast<double>(settings.samples_per_coedge), settings.fit_tol_cm)) {
        if (runs_round(ev, hole.loop)) continue;
        for (const std::size_t w : hole.faces)
          if (w != j) {
            if (windowed) walled_by[order[w]].insert(j);
            else walled_by[order[j]].insert(w);
          }
      }
    }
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

// Adds to `out` the regions of `built` whose rim edges the quads of `cage` from `first_quad` on
// (a closed region's per-face patches on `patch_faces`) take as edges of their own where such a
// chord leaves those faces by more than the run's tolerance `tol` and by a good part of its
// quad's height, tilting the quad off its face. A patch on a face standing on a curved edge of
// a coarser cage follows that cage's chords across the curve, as far off its face as they sag: a
// pocket's floor with four rim vertices round each 5 mm corner lays its fillets' middle columns a
// third of a millimetre off them, more than their lowest quads are tall, and those quads, nearer
// the floor than the fillets, face into the part. Each such region gets the longest chord of
// that curvature that keeps within the tolerance (a chord's sag grows with its square), held to
// the minimum element length, where that is well short of the chord it has.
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

// The closed regions' faces (`closed`, in the order they are built) take the rim vertices of the
// cages beside them, which lie on the edges they share: neither follow compensation nor a coarse
// rim leaves them beside the edge. The regions with open holes are built already (their holes
// filled) and added last: their outer rims count as well. Each body's cages meet its own faces'
// edges: where bodies touch, another body's face has edges at the same places (a pin's shaft in a
// bracket's bore), and its cage only touches theirs, on vertices of its own. The cages that the
// patches meet beside them: the held builds by body, and whether each body's patches meet its
// own cages alone.
ClosedNeighbours pin_rims_beside_closed(BuildRunState& s, Road& road, const std::vector<std::size_t>& closed) {
  Faces closed_faces;
  for (const std::size_t n : closed)
    for (const auto& f : faces_of(s, road, n)) closed_faces.push_back(f);
  ClosedNeighbours out;
  std::map<std::string, std::vector<std::pair<zve::QuadMesh*, zve::QuadMesh*>>> held;
  for (auto& entry : road.open_holes.builds) {
    OpenHoleItem& open = entry.second;
    zve::QuadMesh& raw = open.build.second._raw_mesh;
    const std::string body = faces_body_token(s, open.faces);
    held[body].emplace_back(&open.build.first, raw.quads.empty() ? nullptr : &raw);
    out.held_meshes[body].push_back(&open.build.first);
  }
  std::map<std::string, Faces> closed_by_body;
  for (const std::size_t n : closed) {
    Faces& of_body = closed_by_body[faces_body_token(s, road.comps[n])];
    for (const auto& f : faces_of(s, road, n)) of_body.push_back(f);
  }
  // Where the selection is of one body or a closed region's body is not known, every cage meets
  // every closed face's edges.
  out.by_body = road.several_bodies && !closed_by_body.count(std::string());
  const double pin_tol = std::max(4.0 * road.settings.fit_tol_cm, EDGE_TOLERANCE_FLOOR);
  std::size_t pinned = 0;
  if (!out.by_body) {
    std::vector<std::pair<zve::QuadMesh*, zve::QuadMesh*>> every;
    for (const auto& [body, meshes] : held) every.insert(every.end(), meshes.begin(), meshes.end());
    pinned = _pin_rims_to_face_edges(s.builder, &s.raw_builder, every, closed_faces, pin_tol);
  } else {
    for (const auto& [body, body_faces] : closed_by_body) {
      // The body's own cages, every vertex at its id, with their twins before compensation.
      QuadObjBuilder own = cage_of_bodies(s, s.builder, {body});
      QuadObjBuilder own_raw(s.raw_builder._tol);
      own_raw.vertices = s.raw_builder.vertices;
      pinned += _pin_rims_to_face_edges(own, &own_raw, held[body], body_faces, pin_tol);
      s.builder.vertices = std::move(own.vertices);
      s.raw_builder.vertices = std::move(own_raw.vertices);
    }
  }
  if (pinned > 0)
    _log(fmt::format("VANTRO shared rims: {} rim vertices of the cages beside the closed regions are moved onto the "
                     "edges they share with them",
                     pinned));
  return out;
}

}  // namespace

void build_closed_regions(BuildRunState& s, Road& road) {
  if (road.waiting.empty() || run_stops_already(s, road.open_holes, "Region", road.waiting.front().n + 1)) return;
  std::vector<std::size_t> closed;
  for (const Waiting& w : road.waiting) closed.push_back(w.n);
  closed = walls_before_holes(beside_built_first(closed, road.comps, s.req.faces), road.comps, s.req.faces,
                              road.settings);
  const auto waiting_of = [&](std::size_t n) {
    return *std::find_if(road.waiting.begin(), road.waiting.end(), [&](const Waiting& w) { return w.n == n; });
  };
  // A band's patches go after the other closed regions: built first, their rims run straight past
  // the corners where a band, a fillet and the plate meet, and the fillets' and the plate's cages
  // built after them cross them there; built last, they meet those cages on their rims.
  std::stable_partition(closed.begin(), closed.end(),
                        [&](std::size_t n) { return waiting_of(n).reason != GiveWay::far_off_faces; });
  std::vector<Waiting> turn;
  for (const std::size_t n : closed) turn.push_back(waiting_of(n));
  road.waiting.clear();
  road.closed_turn = pin_rims_beside_closed(s, road, closed);
  for (const Waiting& w : turn) {
    const std::size_t patches_from = s.builder.quads.size();
    climb(s, road, w.n, Entry{w.reason, w.detail, {}});
    coarse_rims_under_patches(s.builder, road.built, patches_from, faces_of(s, road, w.n), road.settings.fit_tol_cm,
                              s.run->MIN_MESH_PITCH_CM, road.coarse);
  }
  road.closed_turn.reset();
}

}  // namespace zr_vx_core::region_road
