// An item's walled holes cut open in its cage and ringed to the cages of the faces on their
// rims: in the cage as built, in finer cages, with the ring along the cage's rim, below the
// minimum element length, two holes bridged, or one ring between the cages on both rims.
#include <algorithm>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "zr_vx_core/host/cage_contracts.hpp"
#include "zr_vx_core/host/mesh_quality.hpp"
#include "zr_vx_core/host/polyline_distances.hpp"
#include "zr_vx_core/neck/keyhole_region.hpp"
#include "zr_vx_core/pipeline/tolerances.hpp"
#include "zr_vx_core/pipeline/walled_holes.hpp"
#include "zr_vx_core/region/combined_projection.hpp"
#include "zr_vx_core/region/open_holes.hpp"
#include "zr_vx_core/region/rim_matched_grid.hpp"
#include "zr_vx_core/region/shared_rims.hpp"
#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/shell/errors.hpp"
#include "zr_vx_core/shell/language.hpp"
#include "zr_vx_core/shell/log.hpp"

namespace zr_vx_core {

namespace zve = zr_vantro_engine;

WalledHolesStop walled_holes_stop(const std::vector<std::string>& found) {
  // Every hole is in the log; the message names the first few so that a plate with hundreds of
  // walled holes still gives a readable box.
  constexpr std::size_t kNamedHoles = 6;
  std::string where;
  for (std::size_t i = 0; i < std::min(found.size(), kNamedHoles); ++i) where += (i ? "; " : "") + found[i];
  if (found.size() > kNamedHoles)
    where += fmt::format(fmt::runtime(_tr("、ほか{}件", "; and {} more")), found.size() - kNamedHoles);
  return WalledHolesStop(fmt::format(
      fmt::runtime(_tr("穴の縁に別の選択面がつながっている穴を開いたまま変換できません（{}）。穴をふさぐと、ふさいだ穴が"
                       "縁の面のケージを貫きます。穴のある面と縁の面は別々に変換してください。処理を中止し、"
                       "コマンド変更をロールバックします。",
                       "A hole of the selection has another selected face on its rim and cannot be left open ({}). "
                       "Filling it instead would cut through the cage of the face on its rim. Convert the face with "
                       "the hole and the faces on the hole's rim separately. Processing stops and the command "
                       "changes are rolled back.")),
      where));
}

void stop_on_walled_holes(const std::vector<std::string>& found) { throw walled_holes_stop(found); }

namespace {

using Faces = std::vector<platform::Ptr<platform::BRepFace>>;

// The cages whose vertices `item`'s rims and the rings of its walled holes take: the run's cage
// without the quads of other bodies than the item's, but for those of a body that alone walls a
// hole of the item (a hole shared by position only). Another body's cage on a rim of the item (a
// pin's shaft through a bracket's bore, its head standing on the bracket's face) has vertices of
// its own there; a rim taking them as well as those of its own body's cages meets these in
// T-junctions and crosses them, whereas the two bodies' cages only touch where the bodies do.
// No value when no quad would be left out (one body, or the item's body not known).
std::optional<QuadObjBuilder> rim_cages_of(const BuildRunState& s, const OpenHoleItem& item) {
  const std::string own = faces_body_token(s, item.faces);
  if (own.empty()) return std::nullopt;
  std::set<std::string> kept{own};
  for (const std::set<std::size_t>& walls : item.hole_walls) {
    std::set<std::string> bodies;
    for (const std::size_t f : walls) bodies.insert(faces_body_token(s, {f}));
    if (!bodies.count(own)) kept.insert(bodies.begin(), bodies.end());
  }
  QuadObjBuilder out = cage_of_bodies(s, s.builder, kept);
  if (out.quads.size() == s.builder.quads.size()) return std::nullopt;
  return out;
}

// The most builds of a holed face with fewer cells, for an outer rim no denser than the cages
// lining it.
constexpr int OUTER_RIM_COARSER_BUILDS = 3;

// The share of a holed face's outer loop the rim edges of the cages built before it must run
// along for its outer rim to be lined all round.
constexpr double OUTER_RIM_LINED_SHARE = 0.99;

// The opening of one item's walled holes (see open_walled_holes_of_item).
class WalledHoleOpening {
 public:
  using Build = RegionBuild;

  WalledHoleOpening(const BuildRunState& s, OpenHoleItem item, std::size_t n, const std::vector<std::size_t>& item_faces,
                    const char* item_name, const RegionBuildSettings& settings, bool take_rims)
      : s_(s), item_(std::move(item)), n_(n), item_faces_(item_faces), item_name_(item_name), settings_(settings),
        take_rims_(take_rims), held_(std::move(item_.build)),
        cages_{&s.builder, s.raw_builder.vertices.size() == s.builder.vertices.size() ? &s.raw_builder : nullptr},
        own_rims_(rim_cages_of(s, item_)), rim_cages_{own_rims_ ? &*own_rims_ : cages_.cage, cages_.raw},
        on_rim_tol_(std::max(4.0 * settings.fit_tol_cm, EDGE_TOLERANCE_FLOOR)), outer_closed_(closed(item_.outer)),
        outer_rim_points_(rim_points_of(s, rim_cages_)), as_built_(held_) {
    // The vertices of those cages, which the item's rims take where they lie on them.
    std::vector<bool> of_rim_cages(s.builder.vertices.size(), !own_rims_);
    if (own_rims_)
      for (const auto& [group, ids] : own_rims_->quads)
        for (const std::int64_t id : ids) of_rim_cages[static_cast<std::size_t>(id - 1)] = true;
    for (std::size_t v = 0; v < of_rim_cages.size(); ++v)
      if (of_rim_cages[v]) rim_points_.push_back(s.builder.vertices[v]);
  }
  WalledHoleOpening(const WalledHoleOpening&) = delete;
  WalledHoleOpening& operator=(const WalledHoleOpening&) = delete;

  // The first opening that keeps clear of the cages beside it, or else the first that opens;
  // none stops the run.
  Build run() {
    open_in_finer_cages();
    if (!opened_) open_with_ring_along_rim();
    if (!opened_ && held_.second.pitch_limit_active) open_below_minimum_length();
    if (!opened_ && !near_rim_.empty() && item_.loops.size() > 1) open_bridged();
    if (!opened_ && !item_.outer.empty()) open_as_one_ring();
    if (!opened_ && !item_.outer.empty()) open_as_strip_at_touch();
    if (!opened_ && first_open_) {
      log_opened(*first_report_, first_along_rim_);
      held_ = std::move(*first_open_);
      opened_ = true;
      // No opening keeps clear of the cages on its rims: the one taken crosses them, which the
      // last rung reads to lay the face's fallback grid instead where that is clear of them.
      held_.second.crosses_cages_built_before = true;
    }
    if (!opened_) stop_on_walled_holes({stop_text_});
    zve::QuadMesh& mesh = held_.first;
    RegionMeshInfo& info = held_.second;
    info.filled_inner_loops =
        std::max<std::int64_t>(0, info.filled_inner_loops - static_cast<std::int64_t>(item_.loops.size()));
    info.quads = static_cast<std::int64_t>(mesh.quads.size());
    info.vertices = static_cast<std::int64_t>(mesh.verts.size());
    info.method = method_of(info) + " / walled holes left open";
    return std::move(held_);
  }

 private:
  // Whether a cage of the item keeps clear of the cages built before it, touching other bodies'
  // cages only where the bodies touch (a pin's shaft through the hole).
  bool accepts_beside(const zve::QuadMesh& mesh) const {
    const CageBodies bodies = cage_bodies(s_, &item_faces_, mesh.quads.size());
    return _contract_accepts_beside(s_.builder, mesh, settings_.fit_tol_cm, &bodies);
  }

  std::vector<OpenedHole> open_in(Build& build, bool to_cage_rim, bool bridge = false) const {
    RegionMeshInfo& info = build.second;
    const bool has_raw = !info._raw_mesh.quads.empty();
    return _open_walled_holes(build.first, has_raw ? &info._raw_mesh : nullptr,
                              info.part_ranges.empty() ? nullptr : &info.part_ranges,
                              info._raw_part_ranges.empty() ? nullptr : &info._raw_part_ranges, item_.loops, rim_cages_,
                              on_rim_tol_, to_cage_rim, bridge);
  }

  // Before its holes are cut, the cage's rims get a vertex on each rim vertex of the cages on
  // them, its quads cut across the cage where it has none of its own there: a rim that only
  // moved its own vertices onto theirs (settle_rims) keeps fewer than a denser cage beside it
  // (the side faces of a plate, finer than its holed top), and the two meet in T-junctions
  // along the edge they share. With the holes still filled, each cut runs from rim to rim
  // across the face rather than into a hole's ring, whose rim the walls' vertices set. Each cut
  // ends on another point the rims lack where it reaches one: a cut that ends where the rim
  // across the face lies leaves a vertex there that the cage beside it lacks, a T-junction on
  // the edge they share.
  void take_outer_rim_points(Build& build) const {
    const std::vector<Vec3>& points = outer_rim_points_.first;
    if (!take_rims_ || points.empty()) return;
    zve::QuadMesh* raw = build.second._raw_mesh.quads.empty() ? nullptr : &build.second._raw_mesh;
    std::vector<std::vector<PartRange>*> ranges;
    for (std::vector<PartRange>* r : {&build.second.part_ranges, &build.second._raw_part_ranges})
      if (!r->empty()) ranges.push_back(r);
    const std::vector<Vec3>* raw_points = outer_rim_points_.second ? &*outer_rim_points_.second : nullptr;
    const Build before = build;
    try {
      const RimPointsTaken taken =
          _take_rim_points(build.first, raw, ranges, points, raw_points, _rim_point_reach(build.first, on_rim_tol_),
                           /*paired=*/true);
      // A cut across a curved face can fold the quads beside it: the cage keeps its own rims
      // where the cuts make it cross itself.
      if (taken.added > 0 && _crossing_quad_count(build.first, settings_.fit_tol_cm) >
                                 _crossing_quad_count(before.first, settings_.fit_tol_cm)) {
        build = before;
        _log(fmt::format("VANTRO hole rim: {} {} rims keep their own vertices before the holes are cut: the cuts "
                         "for the cages on them make the cage cross itself",
                         item_name_, n_ + 1));
        return;
      }
      if (taken.added > 0)
        _log(fmt::format("VANTRO hole rim: {} {} rims take a vertex at each of the cages on them: added={} / "
                         "moved={} / quads={}",
                         item_name_, n_ + 1, taken.added, taken.moved, build.first.quads.size()));
    } catch (...) {
      rethrow_interrupt();
      build = before;
      _log(fmt::format("VANTRO hole rim: {} {} rims keep their own vertices before the holes are cut: {}", item_name_,
                       n_ + 1, error_message(std::current_exception())));
    }
  }

  // Whether `p` lies on the item's outer loop, within the rim tolerance.
  bool on_outer_loop(const Vec3& p) const {
    return !outer_closed_.empty() && _point_polyline_distance3(p, outer_closed_) <= on_rim_tol_;
  }
  // `loop` with its first point again at its end; none where it has no point.
  static std::vector<Vec3> closed(const std::vector<Vec3>& loop) {
    std::vector<Vec3> out = loop;
    if (!out.empty()) out.push_back(out.front());
    return out;
  }

  // The rim vertices of `mesh` on the item's outer loop.
  std::vector<Vec3> outer_rim_of(const zve::QuadMesh& mesh) const {
    std::map<std::pair<int, int>, int> uses;
    for (const zve::Quad& q : mesh.quads)
      for (int k = 0; k < 4; ++k) ++uses[std::minmax(q[k], q[(k + 1) % 4])];
    std::set<int> rim;
    for (const auto& [e, n] : uses)
      if (n == 1) rim.insert({e.first, e.second});
    std::vector<Vec3> out;
    for (const int v : rim)
      if (on_outer_loop(mesh.verts[static_cast<std::size_t>(v)])) out.push_back(mesh.verts[static_cast<std::size_t>(v)]);
    return out;
  }

  // How many rim vertices the cages lining the item's outer loop have on it; none where their
  // rim edges along the loop leave some of it bare (a cage beside it built after it takes its
  // rim there).
  std::size_t lining_count() const {
    const CageRim lining = _cage_rim(*rim_cages_.cage);
    std::vector<bool> on(lining.points.size());
    std::size_t count = 0;
    for (std::size_t i = 0; i < lining.points.size(); ++i) count += (on[i] = on_outer_loop(lining.points[i])) ? 1 : 0;
    double covered = 0.0, length = 0.0;
    for (const auto& [a, b] : lining.edges)
      if (on[a] && on[b]) covered += _dist(lining.points[a], lining.points[b]);
    for (std::size_t i = 0; i < item_.outer.size(); ++i)
      length += _dist(item_.outer[i], item_.outer[(i + 1) % item_.outer.size()]);
    return covered >= OUTER_RIM_LINED_SHARE * length ? count : 0;
  }

  // The rim vertices of `mesh` on the item's outer loop that stand on no rim vertex of the cages
  // lining it, and theirs on the loop on none of its: where the two meet in T-junctions.
  std::size_t outer_rim_unmatched(const zve::QuadMesh& mesh) const {
    const std::vector<Vec3> own = outer_rim_of(mesh);
    std::vector<Vec3> theirs;
    for (const Vec3& p : outer_rim_points_.first)
      if (on_outer_loop(p)) theirs.push_back(p);
    const auto alone = [&](const std::vector<Vec3>& of, const std::vector<Vec3>& against) {
      return static_cast<std::size_t>(std::count_if(of.begin(), of.end(), [&](const Vec3& p) {
        return std::none_of(against.begin(), against.end(), [&](const Vec3& q) { return _dist(p, q) <= on_rim_tol_; });
      }));
    };
    return alone(own, theirs) + alone(theirs, own);
  }

  // A cage opened with an outer rim denser than the cages lining it all round meets them in
  // T-junctions: its rims take their vertices and lay the rest on their chords. Built again with
  // about as few cells as they have there, its rims get a vertex on each of theirs where it has
  // none before its holes are cut (take_outer_rim_points), and keep none of their own: opened
  // and settled so, it replaces `held_` (and `report` its holes) where its outer rim meets
  // theirs in fewer T-junctions and it keeps clear of them. `held_` is the cage as built with
  // `finer` times its cells: one whose holes opened only in a finer cage (the cage as built
  // crossing the cages on its rims) is as dense against them, and the share of the cells is
  // taken from that count. A cage with as many cells along each side (a square layout on an
  // oblong plate) can still have more than they have on its short sides: it is built coarser
  // again while some of its rim vertices stand apart.
  void coarser_where_outer_rim_denser(std::vector<OpenedHole>& report, double finer) {
    if (!take_rims_ || item_.outer.size() < 3 || !before_rim_cuts_) return;
    const std::size_t own = outer_rim_of(before_rim_cuts_->first).size(), lining = lining_count();
    std::size_t best = outer_rim_unmatched(held_.first);
    if (lining < 4 || own <= lining || best == 0) return;
    // The cells' count follows the share asked for only roughly: each build asks for fewer by
    // the share its rim still has too many (or, once it has no more than they have, by the share
    // of its rim vertices standing apart), OUTER_RIM_COARSER_BUILDS builds at most.
    double share = finer;
    std::size_t at = own;
    for (int k = 0; k < OUTER_RIM_COARSER_BUILDS && best > 0; ++k) {
      share *= at > lining ? static_cast<double>(lining) / static_cast<double>(at)
                           : 1.0 - static_cast<double>(best) / static_cast<double>(2 * lining);
      try {
        Build coarser = item_.rebuild(share, false);
        at = outer_rim_of(coarser.first).size();
        if (at > lining) continue;
        take_outer_rim_points(coarser);
        const Build unopened = coarser;
        std::vector<OpenedHole> opened = open_in(coarser, false);
        const bool clear = opened_on_faces(coarser, unopened) && settle_rims(coarser, true);
        const std::size_t left = clear ? outer_rim_unmatched(coarser.first) : best;
        _log(fmt::format("VANTRO hole rim: {} {} outer rim has {} vertices against {} of the cages lining it, {} "
                         "standing apart; built with {:.3g} of the cells, {}",
                         item_name_, n_ + 1, own, lining, best, share,
                         !clear ? std::string("it crosses them")
                                : fmt::format("{} stand apart{}", left, left < best ? ", and it is taken" : "")));
        if (!clear) return;
        if (left < best) {
          held_ = std::move(coarser);
          report = std::move(opened);
          best = left;
        }
      } catch (const HoleNotOpened& e) {
        _log(fmt::format("VANTRO hole rim: {} cannot be left open in a cage built coarser for the cages lining its "
                         "outer rim: {}",
                         item_.log_names.at(e.hole), e.what()));
        return;
      } catch (...) {
        rethrow_interrupt();
        _log(fmt::format("VANTRO hole rim: {} {} built coarser for the cages lining its outer rim fails: {}", item_name_,
                         n_ + 1, error_message(std::current_exception())));
        return;
      }
    }
  }

  // Whether cages built before the item line its outer loop: four of their vertices on it at
  // least.
  bool outer_rim_lined() const {
    if (item_.outer.size() < 3) return false;
    Vec3 lo = outer_closed_.front(), hi = outer_closed_.front();
    for (const Vec3& p : outer_closed_)
      for (int c = 0; c < 3; ++c) {
        lo[c] = std::min(lo[c], p[c] - on_rim_tol_);
        hi[c] = std::max(hi[c], p[c] + on_rim_tol_);
      }
    std::size_t on = 0;
    for (const Vec3& p : rim_points_) {
      bool inside = true;
      for (int c = 0; c < 3; ++c) inside = inside && p[c] >= lo[c] && p[c] <= hi[c];
      if (inside && on_outer_loop(p) && ++on >= 4) return true;
    }
    return false;
  }

  // The rim vertices of the cages on the item's rims, with their twins before follow
  // compensation where the run keeps one for each vertex.
  static std::pair<std::vector<Vec3>, std::optional<std::vector<Vec3>>> rim_points_of(const BuildRunState& s,
                                                                                   const BuiltCages& cages) {
    std::pair<std::vector<Vec3>, std::optional<std::vector<Vec3>>> out;
    out.first = _cage_rim(*cages.cage).points;
    if (!cages.raw || s.raw_builder.vertices.size() != s.builder.vertices.size()) return out;
    std::map<Vec3, std::size_t> index_of;
    for (std::size_t i = 0; i < s.builder.vertices.size(); ++i) index_of.emplace(s.builder.vertices[i], i);
    out.second.emplace();
    for (const Vec3& p : out.first) {
      const auto it = index_of.find(p);
      if (it == index_of.end()) {
        out.second.reset();
        break;
      }
      out.second->push_back(s.raw_builder.vertices[it->second]);
    }
    return out;
  }

  void log_opened(const std::vector<OpenedHole>& opened, bool to_cage_rim) const {
    for (std::size_t h = 0; h < opened.size(); ++h) {
      const OpenedHole& o = opened[h];
      if (o.off_cage) {
        _log(fmt::format("VANTRO hole rim: {} left open / no quad of the cage reaches it: it lies on the cage's rim",
                         item_.log_names[h]));
        continue;
      }
      _log(fmt::format("VANTRO hole rim: {} left open / cut quads={} / ring quads={} / rim vertices={} / shared "
                       "with the cages on the rim={}{}{}{}",
                       item_.log_names[h], o.cut_quads, o.ring_quads, o.rim_vertices, o.shared,
                       o.own_parity_vertex ? " / one rim vertex of its own between two shared ones" : "",
                       to_cage_rim ? " / the ring runs along the cage's rim" : "",
                       o.bridged ? " / one ring with another hole, a bridge between them" : ""));
    }
  }

  // The rims of the opened cage take the vertices of the cages on them; with `check`, whether the
  // cage then keeps clear of those cages as the output contract counts it.
  bool settle_rims(Build& build, bool check) const {
    zve::QuadMesh& mesh = build.first;
    zve::QuadMesh* raw = build.second._raw_mesh.quads.empty() ? nullptr : &build.second._raw_mesh;
    try {
      const std::size_t moved = _snap_rims_to_points(mesh, raw, rim_points_, 4.0 * settings_.fit_tol_cm);
      _log(fmt::format("VANTRO hole rim: {} {} rims take {} vertices of the cages on them", item_name_, n_ + 1, moved));
      // A rim denser than the cage it meets (a cage built finer to open its holes) keeps its other
      // vertices on that cage's chords.
      const std::size_t laid = _lay_rims_on_cage_rims(mesh, raw, _cage_rim(*rim_cages_.cage), on_rim_tol_);
      if (laid > 0)
        _log(fmt::format("VANTRO hole rim: {} {} rims lay {} more vertices on the chords of the cages on them",
                         item_name_, n_ + 1, laid));
      // Where the cages on its rims end (a corner of theirs) its rim has a vertex too.
      const std::size_t cornered = _take_rim_corners(mesh, raw, _cage_rim(*rim_cages_.cage), on_rim_tol_);
      if (cornered > 0)
        _log(fmt::format("VANTRO hole rim: {} {} rims take {} corners of the cages on them", item_name_, n_ + 1,
                         cornered));
    } catch (...) {
      rethrow_interrupt();
      _log(fmt::format("VANTRO hole rim: {} {} rims keep their own vertices: {}", item_name_, n_ + 1,
                       error_message(std::current_exception())));
    }
    return !check || accepts_beside(mesh);
  }

  // A settled rim of its own vertices still crossing the cages beside it (a ring of theirs with
  // rim vertices of its own, chords across a corner that this cage's rim follows) has the
  // crossing quads' rim vertices drawn into this cage until it keeps clear, as a region without
  // holes does; whether the cage then keeps clear of them as the output contract counts it.
  bool draw_rims_off(Build& build) const {
    zve::QuadMesh& mesh = build.first;
    zve::QuadMesh* raw = build.second._raw_mesh.quads.empty() ? nullptr : &build.second._raw_mesh;
    const QuadObjBuilder* raw_built =
        s_.raw_builder.vertices.size() == s_.builder.vertices.size() ? &s_.raw_builder : nullptr;
    RimsDrawnOff off = _draw_rims_off_built(mesh, raw, s_.builder, raw_built, 2.0 * settings_.fit_tol_cm);
    if (off.crossings_after > 0 && off.raw_crossed)
      off = _draw_rims_off_built(mesh, raw, s_.builder, nullptr, 2.0 * settings_.fit_tol_cm);
    _log(fmt::format("VANTRO hole rim: {} {} rim drawn off the cages built before it: {} / moved vertices={} / largest "
                     "move={:.4g}cm / pairs left: {}",
                     item_name_, n_ + 1, off.crossings_after == 0 ? "clear" : "still crossing", off.moved_vertices,
                     off.largest_move, off.crossings_after));
    return off.crossings_after == 0 && accepts_beside(mesh);
  }

  // The item's faces as a closest-point projection of their tessellation, made when first asked.
  const ProjectionPtr& surface_of_item() {
    if (!item_surface_) {
      Faces faces;
      for (const std::size_t f : item_.faces) faces.push_back(s_.req.faces.at(f));
      item_surface_ = absorb_failure(
          [&] { return _build_combined_projection(faces, _face_grid_projection_tolerance(settings_.fit_tol_cm)).first; },
          ProjectionPtr{});
    }
    return *item_surface_;
  }

  // The staircase's smoothing moves its vertices in the plane of their quads, and a fan's inner
  // vertices lie half way between the staircase and the rim: across the coarse cells of a
  // tightly curved face (a torus round a boss) they stand off it by a good part of a cell. Those
  // farther from the item's faces than the tessellation its cage lies on (its domain's
  // tessellation tolerance, four fit tolerances at least) are moved onto them; where that turns a
  // quad over or makes one cross itself, `build` goes back to `unopened` and the opening is not
  // taken. A ring within that tessellation is left as it is.
  bool opened_on_faces(Build& build, const Build& unopened) {
    const ProjectionPtr& surface = surface_of_item();
    if (!surface || !surface->valid()) return true;
    zve::QuadMesh* raw = build.second._raw_mesh.quads.empty() ? nullptr : &build.second._raw_mesh;
    const double within = std::max(on_rim_tol_, build.second.domain_stats.number("tess_tol").value_or(0.0));
    const RingOnFaces on = _keep_ring_on_faces(build.first, raw, unopened.first.verts, s_.builder, *surface, within);
    if (on.moved > 0 || !on.on_faces)
      _log(fmt::format("VANTRO hole rim: {} {} opened in a cage of {} quads: farthest ring vertex={:.4g}cm off its faces "
                       "/ {}",
                       item_name_, n_ + 1, build.first.quads.size(), on.farthest,
                       on.on_faces ? fmt::format("moved onto the faces={}", on.moved)
                                   : std::string("they cannot be moved onto them, the opening is not taken")));
    if (!on.on_faces) build = unopened;
    return on.on_faces;
  }

  // A ring along the cage's rim spans the coarse cage's cells between its staircase and the
  // hole's rim, its own vertices on straight lines between them, off a curved face: they are
  // kept on the item's faces within the run's tolerance, or the ring is not taken.
  bool ring_on_faces(Build& build, const std::vector<Vec3>& before) {
    RingOnFaces on;
    if (const ProjectionPtr& surface = surface_of_item(); surface && surface->valid()) {
      zve::QuadMesh* raw = build.second._raw_mesh.quads.empty() ? nullptr : &build.second._raw_mesh;
      on = _keep_ring_on_faces(build.first, raw, before, s_.builder, *surface, settings_.fit_tol_cm);
    }
    _log(fmt::format("VANTRO hole rim: {} {} ring along the rim of a cage of {} quads: {} / farthest ring vertex={:.4g}cm "
                     "/ moved onto the faces={}",
                     item_name_, n_ + 1, build.first.quads.size(), on.on_faces ? "on its faces" : "off its faces, not taken",
                     on.farthest, on.moved));
    return on.on_faces;
  }

  // Keeps `build` (`report` its holes) as the one to take when no opening keeps clear of the
  // cages beside it, unless one is kept already.
  void keep_first_open(Build build, std::vector<OpenedHole> report, bool along_rim) {
    if (first_open_) return;
    first_open_ = std::move(build);
    first_report_ = std::move(report);
    first_along_rim_ = along_rim;
  }

  // A hole that cannot be opened in the cage as built (within a cell of the cage's rim or of
  // another hole, or in a cage too coarse to ring it) gets a finer cage, twice at most. A hole
  // still within a cell of the cage's rim in each of them (a bore beside a plate's edge, in a
  // cage that its minimum element length keeps coarse) is then opened with its ring running
  // along the cage's rim, in the coarsest of those cages that keeps clear of the cages beside it.
  // A ring can still cross the walls' cages (a thin quad across a corner of the hole where the
  // holed face's cage is coarse): the finer cages are tried then too.
  void open_in_finer_cages() {
    for (double finer = 1.0;; finer *= 2.0) {
      try {
        before_rim_cuts_ = held_;
        take_outer_rim_points(held_);
        const Build unopened = held_;
        std::vector<OpenedHole> report = open_in(held_, false);
        if (!opened_on_faces(held_, unopened)) {
          stop_text_ = fmt::format("{}: {}", item_.names.front(),
                                   _tr("穴の周りのケージが穴のある面から離れます",
                                       "the cage round the hole leaves the face with the hole"));
        } else if (settle_rims(held_, true)) {
          coarser_where_outer_rim_denser(report, finer);
          log_opened(report, false);
          opened_ = true;
          return;
        } else {
          _log(fmt::format("VANTRO hole rim: {} {} opened in a cage of {} quads crosses the cages on its rims",
                           item_name_, n_ + 1, held_.first.quads.size()));
          keep_first_open(held_, std::move(report), false);
        }
      } catch (const HoleNotOpened& e) {
        _log(fmt::format("VANTRO hole rim: {} cannot be left open in a cage of {} quads: {}",
                         item_.log_names.at(e.hole), held_.first.quads.size(), e.what()));
        stop_text_ = fmt::format("{}: {}", item_.names.at(e.hole), e.what());
        if (e.too_close) near_rim_.push_back(held_);
        // A ring narrower than a cell of its cage (a turned part's shoulder between the cages of
        // the walls on both its rims) is first tried as one ring between those cages: a finer
        // cage opens it, but lays its denser rims on their chords. A face whose outer rim no
        // cage lines keeps its cage, its ring along the cage's rim.
        if (e.too_close && finer == 1.0 && item_.loops.size() == 1 && outer_rim_lined()) {
          open_as_one_ring();
          if (opened_) return;
        }
      }
      if (finer >= 4.0) return;
      try {
        held_ = item_.rebuild(2.0 * finer, false);
      } catch (...) {
        rethrow_interrupt();
        stop_text_ = fmt::format("{}: {}{}", item_.names.front(),
                                 _tr("穴のある面のケージを作れません: ", "the cage of the face with the hole fails: "),
                                 error_message(std::current_exception()));
        return;
      }
    }
  }

  // A ring along the cage's rim keeps that rim's own vertices, so a cage whose rim is coarser
  // than the cages beside it crosses them there: the first of the cages that keeps clear of
  // them is kept, or else (below) the first that opens.
  void open_with_ring_along_rim() {
    for (std::size_t k = 0; k < near_rim_.size() && !opened_; ++k) {
      std::vector<OpenedHole> report;
      const std::vector<Vec3> before = near_rim_[k].first.verts;
      try {
        report = open_in(near_rim_[k], true);
      } catch (const HoleNotOpened& e) {
        _log(fmt::format("VANTRO hole rim: {} cannot be left open with its ring along the rim of a cage of {} quads: {}",
                         item_.log_names.at(e.hole), near_rim_[k].first.quads.size(), e.what()));
        continue;
      }
      if (!ring_on_faces(near_rim_[k], before)) continue;
      if (settle_rims(near_rim_[k], true)) {
        log_opened(report, true);
        held_ = std::move(near_rim_[k]);
        opened_ = true;
      } else {
        _log(fmt::format("VANTRO hole rim: {} {} with its ring along the rim of a cage of {} quads crosses the cages "
                         "on its rims",
                         item_name_, n_ + 1, near_rim_[k].first.quads.size()));
        if (!first_open_) keep_first_open(std::move(near_rim_[k]), std::move(report), true);
      }
    }
  }

  // A face smaller than a few minimum element lengths keeps its cells at that length however many
  // it asks for, so its finer cages above are no finer: where none of them opens its holes clear
  // of the cages beside it, it is built below that length (the walls' own cages are finer
  // already), with as many cells as it asks for, twice and four times as many, and the first of
  // those that opens clear is kept. A cage of tiny cells may fail where a coarser one holds.
  void open_below_minimum_length() {
    const std::size_t coarse = held_.first.quads.size();
    for (double finer = 1.0; finer <= 4.0 && !opened_; finer *= 2.0) {
      try {
        Build below = item_.rebuild(finer, true);
        if (below.first.quads.size() == coarse) continue;
        take_outer_rim_points(below);
        const Build unopened = below;
        const std::vector<OpenedHole> report = open_in(below, false);
        if (!opened_on_faces(below, unopened)) continue;
        settle_rims(below, false);
        if (accepts_beside(below.first)) {
          log_opened(report, false);
          held_ = std::move(below);
          opened_ = true;
        } else {
          _log(fmt::format("VANTRO hole rim: {} {} built {}x finer below the minimum element length crosses the "
                           "cages on its rims",
                           item_name_, n_ + 1, finer));
        }
      } catch (const HoleNotOpened& e) {
        _log(fmt::format("VANTRO hole rim: {} cannot be left open in a cage built {}x finer below the minimum "
                         "element length: {}",
                         item_.log_names.at(e.hole), finer, e.what()));
      } catch (...) {
        rethrow_interrupt();
        _log(fmt::format("VANTRO hole rim: {} {} built {}x finer below the minimum element length fails: {}",
                         item_name_, n_ + 1, finer, error_message(std::current_exception())));
      }
    }
  }

  // Two holes within a cell of one another in every cage above (the finer cages keep the coarse
  // one's cells where the part's budget holds them) are cut as one: one staircase round both, one
  // ring to a rim round each joined by a bridge between them. The cage as built is tried first,
  // then those built below the minimum element length: where a staircase vertex in the channel
  // between the holes lies on the line of a ring quad's side (a cell's side tangent to a hole),
  // a cage of other cells keeps clear of it.
  void open_bridged() {
    if (try_bridged(as_built_, "the cage as built")) return;
    if (!held_.second.pitch_limit_active) return;
    std::set<std::size_t> tried{as_built_.first.quads.size()};
    for (double finer = 1.0; finer <= 4.0 && !opened_; finer *= 2.0) {
      try {
        Build below = item_.rebuild(finer, true);
        if (!tried.insert(below.first.quads.size()).second) continue;
        try_bridged(std::move(below), fmt::format("a cage built {}x finer below the minimum element length", finer));
      } catch (...) {
        rethrow_interrupt();
        _log(fmt::format("VANTRO hole rim: {} {} built {}x finer below the minimum element length fails: {}",
                         item_name_, n_ + 1, finer, error_message(std::current_exception())));
      }
    }
  }

  // The holes of `bridged` cut as one (open_bridged); true where that cage is taken.
  bool try_bridged(Build bridged, const std::string& which) {
    take_outer_rim_points(bridged);
    const Build unopened = bridged;
    try {
      const std::vector<OpenedHole> report = open_in(bridged, false, true);
      if (opened_on_faces(bridged, unopened) && (settle_rims(bridged, true) || draw_rims_off(bridged))) {
        log_opened(report, false);
        held_ = std::move(bridged);
        opened_ = true;
        return true;
      }
      _log(fmt::format("VANTRO hole rim: {} {} with its holes bridged in {} crosses the cages on its rims", item_name_,
                       n_ + 1, which));
    } catch (const HoleNotOpened& e) {
      _log(fmt::format("VANTRO hole rim: {} cannot be left open bridged to another hole in {}: {}",
                       item_.log_names.at(e.hole), which, e.what()));
    }
    return false;
  }

  // A face whose hole stays within a cell of its outer rim in every cage above, that outer rim
  // lined by the cages built before it as the hole is by its walls (a narrow flat ring round a
  // boss, its fillets built on either side), is one ring of quads from those cages' vertices on
  // its outer loop to the walls' on its hole: neither rim keeps a vertex of its own to cross them.
  // Where no cage lines the outer loop (the ring with its hole's fillets alone), each of the
  // walls' vertices on the hole has one across from it on the outer loop.
  void open_as_one_ring() {
    Build ring = before_rim_cuts_ ? *before_rim_cuts_ : held_;
    try {
      zve::QuadMesh* raw = ring.second._raw_mesh.quads.empty() ? nullptr : &ring.second._raw_mesh;
      const OpenedHole o =
          _ring_between_built_rims(ring.first, raw, item_.outer, item_.loops.front(), cages_, on_rim_tol_);
      if (!accepts_beside(ring.first)) {
        _log(fmt::format("VANTRO hole rim: {} {} as one ring from the cages on its outer rim crosses the cages beside it",
                         item_name_, n_ + 1));
        return;
      }
      one_part(ring);
      _log(fmt::format("VANTRO hole rim: {} left open / cut quads={} / ring quads={} / rim vertices={} / shared with "
                       "the cages on the rim={} / one ring from the cages on its outer rim",
                       item_.log_names.front(), o.cut_quads, o.ring_quads, o.rim_vertices, o.shared));
      held_ = std::move(ring);
      opened_ = true;
    } catch (const HoleNotOpened& e) {
      _log(fmt::format("VANTRO hole rim: {} cannot be one ring from the cages on its outer rim: {}",
                       item_.log_names.front(), e.what()));
    }
  }

  // A face whose hole touches its outline at a vertex (a blade root's fillet on a disk, tangent
  // to the disk's circle) has no width there for a cut's staircase or a ring to pass: it is the
  // strip between the two loops, closed at that vertex, on the walls' vertices round the hole; the
  // faces on its outline come after it (build_order) and take its vertices there.
  void open_as_strip_at_touch() {
    Build strip = before_rim_cuts_ ? *before_rim_cuts_ : held_;
    try {
      zve::QuadMesh* raw = strip.second._raw_mesh.quads.empty() ? nullptr : &strip.second._raw_mesh;
      const std::vector<Vec3> before = strip.first.verts;
      const OpenedHole o =
          _strip_between_touching_loops(strip.first, raw, item_.outer, item_.loops.front(), cages_, on_rim_tol_);
      if (!ring_on_faces(strip, before)) return;
      if (!accepts_beside(strip.first)) {
        _log(fmt::format("VANTRO hole rim: {} {} as a strip closed where its hole touches its outline crosses the "
                         "cages beside it",
                         item_name_, n_ + 1));
        return;
      }
      one_part(strip);
      _log(fmt::format("VANTRO hole rim: {} left open / cut quads={} / strip quads={} / rim vertices={} / shared with "
                       "the cages on the rim={} / a strip closed where the hole touches the outline",
                       item_.log_names.front(), o.cut_quads, o.ring_quads, o.rim_vertices, o.shared));
      held_ = std::move(strip);
      opened_ = true;
    } catch (const HoleNotOpened& e) {
      _log(fmt::format("VANTRO hole rim: {} cannot be a strip closed where it touches the outline: {}",
                       item_.log_names.front(), e.what()));
    }
  }

  // The parts of a cage made again as one piece (a ring or a strip in place of the face's cage).
  static void one_part(Build& build) {
    for (std::vector<PartRange>* ranges : {&build.second.part_ranges, &build.second._raw_part_ranges}) {
      if (ranges->empty()) continue;
      ranges->resize(1);
      ranges->front().quad_start = 0;
      ranges->front().quad_count = static_cast<std::int64_t>(build.first.quads.size());
      ranges->front().vertex_start = 0;
      ranges->front().vertex_count = static_cast<std::int64_t>(build.first.verts.size());
    }
  }

  const BuildRunState& s_;  // read only: the cages built before it stay as they are
  OpenHoleItem item_;
  const std::size_t n_;
  const std::vector<std::size_t>& item_faces_;
  const char* const item_name_;
  const RegionBuildSettings& settings_;
  const bool take_rims_;  // whether its rims take the vertices of the cages on them before its holes are cut
  Build held_;  // the item's cage: as built, then each opening tried in turn
  const BuiltCages cages_;
  const std::optional<QuadObjBuilder> own_rims_;
  const BuiltCages rim_cages_;  // the cages whose vertices its rims and rings take
  std::vector<Vec3> rim_points_;
  const double on_rim_tol_;
  const std::vector<Vec3> outer_closed_;  // the item's outer loop, closed
  // The rim vertices of those cages (and their twins), which its rims take before its holes are
  // cut.
  const std::pair<std::vector<Vec3>, std::optional<std::vector<Vec3>>> outer_rim_points_;
  // The last of the cages above as it was before its rims took those vertices: a ring or a strip
  // in place of the whole cage takes the vertices of the cages on its rims itself.
  std::optional<Build> before_rim_cuts_;
  const Build as_built_;
  // The first cage that opened its holes but crosses the cages beside it, kept when no other
  // keeps clear of them, and whether its ring runs along the cage's rim.
  std::optional<Build> first_open_;
  std::optional<std::vector<OpenedHole>> first_report_;
  bool first_along_rim_ = false;
  // The cages in which a hole lay within a cell of the cage's rim or of another hole.
  std::vector<Build> near_rim_;
  std::string stop_text_;
  bool opened_ = false;
  std::optional<ProjectionPtr> item_surface_;
};

}  // namespace

RegionBuild open_walled_holes_of_item(BuildRunState& s, OpenHoleItem item, std::size_t n,
                                      const std::vector<std::size_t>& item_faces, const char* item_name,
                                      const RegionBuildSettings& settings, bool own_rims_last) {
  if (!own_rims_last) return WalledHoleOpening(s, std::move(item), n, item_faces, item_name, settings, true).run();
  // A ring round a hole in a cage whose rims took the vertices of the cages beside it may no
  // longer join the cage's rows; the cage on its own rims may still open it (an opening only
  // reads the cages built before it, so the second try meets them as the first did). Asked for
  // an item of one face, whose stop ends the run: a region of several faces gives way to its
  // faces built one by one instead, clear of those cages.
  // Where that fails too, the stop says why the first try failed.
  std::exception_ptr first;
  try {
    return WalledHoleOpening(s, item, n, item_faces, item_name, settings, true).run();
  } catch (const WalledHolesStop& e) {
    first = std::current_exception();
    _log(fmt::format("VANTRO hole rim: {} {} holes cannot be left open with its rims on the cages beside it ({}); "
                     "they are opened on its own rims",
                     item_name, n + 1, e.what()));
  }
  try {
    return WalledHoleOpening(s, std::move(item), n, item_faces, item_name, settings, false).run();
  } catch (const WalledHolesStop&) {
    std::rethrow_exception(first);
  }
}

}  // namespace zr_vx_core
