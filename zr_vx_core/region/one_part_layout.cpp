#include "zr_vx_core/region/one_part_layout.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <map>
#include <numbers>
#include <memory>
#include <tuple>
#include <stdexcept>
#include <string>
#include <vector>

#include "zr_vantro_engine/cage_follow.hpp"
#include "zr_vantro_engine/frame.hpp"
#include "zr_vantro_engine/outline_tongues.hpp"
#include "zr_vantro_engine/region_mesh.hpp"
#include "zr_vx_core/host/edge_vertex_point.hpp"
#include "zr_vx_core/host/vec.hpp"
#include "zr_vx_core/region/edge_sampling.hpp"
#include "zr_vx_core/region/part_budgets.hpp"
#include "zr_vx_core/region/pole_cap_layout.hpp"
#include "zr_vx_core/region/progress_monitor.hpp"
#include "zr_vx_core/region/seeded_projection.hpp"
#include "zr_vx_core/region/tolerances.hpp"
#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/shell/errors.hpp"
#include "zr_vx_core/shell/log.hpp"

namespace zr_vx_core {

namespace zve = zr_vantro_engine;

OnePartEngineCalls one_part_engine_calls() {
  OnePartEngineCalls c;
  c.build_region_ngon_quadmesh = [](const std::vector<Vec3>& p3, const zve::ProjectFn& project,
                                    const zve::RegionMeshOptions& o) {
    return zve::build_region_ngon_quadmesh(p3, project, o);
  };
  c.compensate_surface_follow = [](zve::QuadMesh& m) {
    return zve::compensate_surface_follow(m, 30.0, 30, 0.7, 0.75, true);
  };
  c.mesh_quality = [](const zve::QuadMesh& m, const NormalAtFn& n, double tol) {
    return _vantro_mesh_quality_v50(m, n, tol);
  };
  return c;
}

std::optional<RegionMapping> _part_mapping_v52(const std::optional<RegionMapping>& base_mapping,
                                               const std::optional<std::vector<Vec2>>& pts2) {
  if (!base_mapping || !pts2) return std::nullopt;
  // With the region's to2d (its three-element form) the part keeps it; without, the part's
  // mapping is the pair (points, to3d).
  return RegionMapping{*pts2, base_mapping->to3d, base_mapping->to2d};
}

std::vector<std::int64_t> _sub_corners_v1743(const zve::LayoutInfo& layout_info) {
  std::vector<std::int64_t> out;
  for (const auto& s : layout_info.sub_regions) out.push_back(s.corners);
  return out;
}

namespace {

std::string list_text(const std::vector<std::int64_t>& v) {
  std::string s = "[";
  for (std::size_t i = 0; i < v.size(); ++i) s += (i ? ", " : "") + std::to_string(v[i]);
  return s + "]";
}

bool defective(const MeshQuality& q) { return q.degenerate > 0 || q.mixed_folds > 0; }

// The vertex of `mesh` at `pole` (within 1e-9 cm) when a quad round it turns from their mean
// normal by more than the angle whose cosine is `cos_limit`: the cage comes to a point there, as on a cone's apex. No
// value on a smooth pole (a sphere's), where the quads round the vertex lie nearly flat.
std::optional<std::size_t> sharp_pole_vertex(const zve::QuadMesh& mesh, const Vec3& pole, double cos_limit) {
  std::optional<std::size_t> at;
  for (std::size_t v = 0; v < mesh.verts.size() && !at; ++v)
    if (zve::_dist(mesh.verts[v], pole) <= POLE_VERTEX_DISTANCE) at = v;
  if (!at) return std::nullopt;
  std::vector<Vec3> normals;
  Vec3 mean{0.0, 0.0, 0.0};
  for (const auto& q : mesh.quads) {
    if (std::find(q.begin(), q.end(), static_cast<int>(*at)) == q.end()) continue;
    normals.push_back(zve::_normalize(mesh.quad_normal(q)));
    mean = zve::_add(mean, normals.back());
  }
  if (normals.size() < 3) return std::nullopt;
  mean = zve::_normalize(mean);
  for (const Vec3& n : normals)
    if (zve::_dot(n, mean) < cos_limit) return at;
  return std::nullopt;
}

// The positions in `p3` of the vertices of a region that is one face bounded by four edges, when
// each of them is a point of `p3` where the outline turns as at a corner: a narrow strip's short
// sides lie within one corner of the mesher's corner search, which then completes the set with
// corners of its own part way along the sides, where the faces beside the strip meet it on no
// vertex of its cage. No value for any other region.
std::optional<std::vector<double>> four_edged_face_corners(const RegionPrep& prep, const std::vector<Vec3>& p3) {
  if (prep.comp_faces.size() != 1 || !prep.inner_loops.empty() || p3.size() < 8 || !prep.comp_faces[0])
    return std::nullopt;
  const auto loops = prep.comp_faces[0]->loops();
  if (!loops || loops->count() != 1) return std::nullopt;
  const auto edges = prep.comp_faces[0]->edges();  // the edges of its only loop
  if (!edges || edges->count() != 4) return std::nullopt;
  std::vector<Vec3> vertices;
  for (std::size_t e = 0; e < edges->count(); ++e)
    for (const char* end : {"startVertex", "endVertex"}) {
      const std::optional<Vec3> v = _edge_vertex_point_v54(edges->item(e), end);
      if (!v) return std::nullopt;
      if (std::none_of(vertices.begin(), vertices.end(),
                       [&](const Vec3& w) { return _dist(w, *v) <= FACE_VERTEX_ON_PERIMETER; }))
        vertices.push_back(*v);
    }
  if (vertices.size() != 4) return std::nullopt;
  const std::size_t n = p3.size();
  std::vector<double> out;
  for (const Vec3& v : vertices) {
    std::size_t at = 0;
    for (std::size_t i = 1; i < n; ++i)
      if (_dist(p3[i], v) < _dist(p3[at], v)) at = i;
    if (!(_dist(p3[at], v) <= FACE_VERTEX_ON_PERIMETER)) return std::nullopt;
    const Vec3 in = _sub(p3[at], p3[(at + n - 1) % n]), on = _sub(p3[(at + 1) % n], p3[at]);
    const double turn = std::atan2(_length(_cross(in, on)), _dot(in, on)) * 180.0 / std::numbers::pi;
    if (!(turn >= FACE_VERTEX_CORNER_TURN_DEG)) return std::nullopt;
    out.push_back(static_cast<double>(at));
  }
  return out;
}

}  // namespace

OnePartResult _build_one_vantro_part_v52(const RegionPrep& prep, const std::vector<Vec3>& p3,
                                         const std::optional<std::vector<Vec2>>& p2,
                                         std::optional<std::int64_t> part_k,
                                         std::int64_t relax_iters, double fit_tol_cm,
                                         std::optional<double> quad_budget,
                                         zve::ProgressFn progress, bool surface_follow_comp,
                                         bool split_necks, const OnePartEngineCalls& given) {
  const OnePartEngineCalls engine = one_part_engine_calls();
  const auto& build_call = given.build_region_ngon_quadmesh ? given.build_region_ngon_quadmesh
                                                            : engine.build_region_ngon_quadmesh;
  const auto& compensate = given.compensate_surface_follow ? given.compensate_surface_follow
                                                           : engine.compensate_surface_follow;
  const auto& measure = given.mesh_quality ? given.mesh_quality : engine.mesh_quality;

  const std::optional<RegionMapping> mapping = _part_mapping_v52(prep.mapping, p2);
  const std::int64_t budget = _part_effective_quad_budget(quad_budget);
  if (!progress) progress = _vantro_progress_monitor_v54("VANTRO part", 120.0);

  // The layout asked for, or one of the other layouts tried when it folds.
  struct Layout {
    bool split_necks = false;
    bool free_corners = false;       // no corner cap and no forced corners: the decomposed layout
    bool four_corners = false;       // corners reduced to four: one tensor patch where it fits
    std::optional<std::int64_t> k;   // another division count
    std::string label;
    bool trim_tongues = false;       // thin tongues of the outline cut off at their bases
    // The division count may exceed the cap the minimum element length sets: a layout that folds
    // at every count below the cap is refused, so a finer one is the retry that can help.
    bool past_pitch_cap = false;
  };
  const Layout asked{split_necks, false, false, part_k, ""};
  // The layouts built with the corner cap and no forced corners, by their neck split, tongue
  // trimming and division count, each with the number of sub-regions whose corners the cap
  // reduced: where it reduced none, the decomposed layout of the same outline is that layout.
  using CapKey = std::tuple<bool, bool, std::optional<std::int64_t>>;
  std::map<CapKey, long long> corners_capped;
  const bool forced_corners = prep.forced_corners.has_value() || prep.forced_grid.has_value();
  // A part laid out in the (u, v) of a free-form face answers the points its layouts project (a
  // patch's interior points, each relaxation sweep's smoothed vertices, every one a small move
  // from a foot answered before) by Newton from the (u, v) of the nearest such foot, rather than
  // by the host's search over the whole surface each time; the feet are the same.
  // The quality measure's normals (at quad centres, each beside a vertex's foot) come from those
  // feet too: the host's normal at a point is its normal at the parameters of the point's foot.
  zve::ProjectFn project = prep.project;
  NormalAtFn normal_at = prep.normal_at;
  if (const std::shared_ptr<SeededProjection> seeded = mapping ? _seeded_projection_of(prep, true) : nullptr) {
    project = zve::ProjectFn{[seeded](const Vec3& p) { return (*seeded)(p); }, nullptr};
    normal_at = _seeded_normal_at(seeded, prep);
  }
  // A face whose vertices the host cannot read leaves the corner search as it is.
  const std::optional<std::vector<double>> outline_corners =
      absorb_failure([&] { return four_edged_face_corners(prep, p3); }, std::optional<std::vector<double>>{});
  auto build_as = [&](std::int64_t iters, const Layout& l) {
    zve::RegionMeshOptions o;
    o.target_cell = prep.target_cell;
    if (l.k) o.k = static_cast<double>(*l.k);
    o.corner_thresh_deg = 32.0;
    o.reflex_thresh_deg = 28.0;
    o.relax_iters = static_cast<double>(std::max<std::int64_t>(0, iters));
    o.k_max = static_cast<double>(l.past_pitch_cap && l.k ? std::max(prep.k_max, *l.k) : prep.k_max);
    if (mapping) o.mapping = zve::RegionMeshMapping{mapping->pts2, mapping->to3d, mapping->to2d};
    o.normal_at = prep.normal_at;
    o.split_necks = l.split_necks;
    o.quad_budget = static_cast<double>(budget);
    o.progress = progress;
    o.relax_update_budget = 60000.0;
    o.max_subregions = 32;
    o.trim_thin_tongues = l.trim_tongues;
    o.outline_corners = outline_corners;
    o.raise_rim_slivers = prep.raise_rim_slivers;
    if (!l.free_corners) {
      if (prep.expect_four_corners || l.four_corners) o.max_corners = 4.0;
      o.forced_corners = prep.forced_corners;
      o.forced_grid = prep.forced_grid;
    }
    auto built = build_call(p3, project, o);
    if (o.max_corners && !forced_corners) {
      // A build that does not say what its cap did counts as one the cap changed.
      long long& capped = corners_capped.try_emplace(CapKey{l.split_necks, l.trim_tongues, l.k}, 0).first->second;
      capped = std::max(capped, built.second.corners_capped.value_or(1));
    }
    return built;
  };
  auto build = [&](std::int64_t iters) { return build_as(iters, asked); };
  auto quality_of = [&](const zve::QuadMesh& m) { return measure(m, normal_at, fit_tol_cm); };

  // A layout the mesher cannot make for this outline (a sub-region without three usable
  // corners, too many sub-regions) leaves the part to the other layouts below; the error stands
  // when none of them gives a cage.
  zve::QuadMesh mesh;
  zve::LayoutInfo layout_info;
  std::exception_ptr unmade;
  try {
    std::tie(mesh, layout_info) = build(relax_iters);
  } catch (const zve::LayoutComplexityError& e) {
    unmade = std::current_exception();
    _log(fmt::format("VANTRO part layout failed: {}; the other layouts are tried", e.what()));
  }
  // A region mapped round a pole of its face (a cone's side, a sphere cap) is laid out as a pole
  // cap inside the rim of its usual layout: one four-sided patch over its disk stretches its
  // cells towards the pole and spans the pole off the surface. The rim stays as the usual layout
  // has it, where the region's neighbours meet it. Where the cap cannot be made, or comes out
  // folded, the usual layout stays.
  bool cap = false;
  if (!unmade && mapping && mapping->to2d && prep.domain.stats.text("uv_form") == std::string(kPolarUvForm)) {
    // The cap's quads keep within the fit tolerance of the surface: the gap of a point is its
    // distance from its projection onto the region's surface.
    const std::function<double(const Vec3&)> gap = [&](const Vec3& p) { return zve::_dist(p, prep.project(p)); };
    // The rim of a usual layout (its vertices and their disk points) and the largest gap of
    // its chords.
    struct Rim {
      std::vector<Vec3> p3;
      std::vector<Vec2> p2;
      double chord_gap = 0.0;
    };
    const auto rim_of = [&](const zve::QuadMesh& usual) {
      std::optional<Rim> r;
      if (const std::optional<std::vector<int>> loop = _cage_rim_loop(usual)) {
        r.emplace();
        for (int v : *loop) r->p3.push_back(usual.verts[static_cast<std::size_t>(v)]);
        // The usual layout's rim follows the outline's chords between its edge samples; the
        // cap's rim stands on the edges themselves.
        _onto_outline_curves(prep.comp_faces, r->p3, POLE_RIM_ONTO_EDGE_CELLS * prep.target_cell);
        for (const Vec3& p : r->p3) r->p2.push_back(mapping->to2d(p));
        for (std::size_t i = 0; i < r->p3.size(); ++i)
          r->chord_gap = std::max(r->chord_gap, gap(zve::_scale(zve::_add(r->p3[i], r->p3[(i + 1) % r->p3.size()]), 0.5)));
      }
      return r;
    };
    std::optional<Rim> rim = rim_of(mesh);
    // The rim's cells span the region's bend round the pole: where their chords leave the
    // surface by more than the tolerance, the usual layout is laid again with as many more
    // cells as bring them within it (a chord's gap falls with the square of its length), and
    // the cap takes that rim.
    if (rim && fit_tol_cm > 0.0 && rim->chord_gap > fit_tol_cm && layout_info.k > 0) {
      const std::int64_t finer = static_cast<std::int64_t>(std::ceil(
          static_cast<double>(layout_info.k) * std::sqrt(rim->chord_gap / (POLE_RIM_CHORD_SHARE * fit_tol_cm))));
      try {
        const auto laid_again = build_as(relax_iters, Layout{split_necks, false, false, finer, "finer rim"});
        std::optional<Rim> again = rim_of(laid_again.first);
        if (again && again->chord_gap < rim->chord_gap) {
          _log(fmt::format("VANTRO pole cap: rim chords {:.4g} cm off the surface at k={}; the rim is laid again at "
                           "k={} ({:.4g} cm)",
                           rim->chord_gap, layout_info.k, laid_again.second.k, again->chord_gap));
          rim = std::move(again);
        }
      } catch (const zve::EngineInterrupt&) {
        throw;
      } catch (const std::exception& e) {
        _log(fmt::format("VANTRO pole cap: the finer rim could not be laid: {}", e.what()));
      }
    }
    std::optional<std::pair<zve::QuadMesh, zve::LayoutInfo>> pole_cap;
    const std::size_t rim_cells = rim ? rim->p3.size() : 0;
    if (rim) pole_cap = _pole_cap_layout(rim->p3, rim->p2, mapping->to3d, prep.target_cell, budget, gap, fit_tol_cm);
    if (pole_cap && defective(quality_of(pole_cap->first))) {
      _log("VANTRO pole cap refused: " + mesh_quality_text(quality_of(pole_cap->first)));
      pole_cap.reset();
    }
    if (pole_cap) {
      _log(fmt::format("VANTRO pole cap: rimCells={} / quads={} / vertex on the pole", rim_cells,
                       pole_cap->first.quads.size()));
      mesh = std::move(pole_cap->first);
      layout_info = std::move(pole_cap->second);
      cap = true;
    }
  }
  // The vertex on a pole where the surface comes to a point (a cone's apex) keeps its place
  // through the follow compensation: the limit surface of a cage cannot come to a point, and
  // the compensation would lift the vertex far off the apex (2 mm on the fixture cone) without
  // bringing the limit onto it.
  std::optional<std::size_t> apex;
  if (cap) apex = sharp_pole_vertex(mesh, mapping->to3d(Vec2{0.0, 0.0}), std::sqrt(3.0) / 2.0);  // 30 degrees
  if (prep.expect_four_corners && !cap && !unmade) {
    const std::vector<std::int64_t> got = _sub_corners_v1743(layout_info);
    std::string why = absorb_failure([] { return zve::LAST_CORNER_REDUCTION; },
                                     std::string("(unavailable)"));
    if (why.empty()) why = "(not attempted)";
    if (got != std::vector<std::int64_t>{4})
      _log(fmt::format("VANTRO corners={} after cap (block analysis expected [4]) / reduction: {}",
                       list_text(got), why));
    else
      _log(fmt::format("VANTRO corners=[4] / reduction: {}", why));
  }
  MeshQuality quality = unmade ? MeshQuality{} : quality_of(mesh);
  std::int64_t relax_used = layout_info.relax_iters;
  // Another layout is wanted while there is no cage or the cage folds.
  auto wanted = [&] { return unmade || defective(quality); };

  if (!unmade && defective(quality) && relax_used > 0) {
    _log("VANTRO v5.25 quality retry without relaxation: " + mesh_quality_text(quality));
    auto [mesh0, info0] = build(0);
    const MeshQuality q0 = quality_of(mesh0);
    if (_vantro_quality_rank_v54(q0) < _vantro_quality_rank_v54(quality)) {
      mesh = std::move(mesh0);
      layout_info = std::move(info0);
      quality = q0;
      relax_used = 0;
    }
  }
  // Another layout, smoothed and, when that leaves defects, not smoothed; it replaces the cage
  // where it ranks better (or where there was none).
  auto retry_as = [&](const Layout& l) {
    for (const std::int64_t iters : {relax_iters, std::int64_t{0}}) {
      auto [m1, i1] = build_as(iters, l);
      const MeshQuality q1 = quality_of(m1);
      _log(fmt::format("VANTRO part layout retry ({} / relax={}): {}", l.label, i1.relax_iters, mesh_quality_text(q1)));
      const bool better =
          !m1.quads.empty() && (unmade || _vantro_quality_rank_v54(q1) < _vantro_quality_rank_v54(quality));
      const std::int64_t relaxed = i1.relax_iters;
      if (better) {
        mesh = std::move(m1);
        layout_info = std::move(i1);
        quality = q1;
        relax_used = relaxed;
        unmade = nullptr;
      }
      if (!wanted() || relaxed <= 0 || iters <= 0) break;
    }
  };
  // A tongue of the outline too thin for a cell across it (a step of a face's edge that overlaps
  // itself) folds every layout at its base, where a side across it gets as many cells as the
  // sides of the whole region: the tongue is cut off at its base and the rest laid out as asked.
  // The cage then leaves out a sliver narrower than half the outline's point spacing. The layouts
  // tried after it cut the tongues off too.
  bool trim_tongues = false;
  if (!unmade && quality.mixed_folds > 0 && !mesh.quads.empty() &&
      !(prep.forced_corners && !prep.forced_corners->empty())) {
    // An outline the mesher cannot read has no tongues to cut off: the other layouts decide.
    const std::vector<zve::OutlineTongue> tongues = absorb_failure(
        [&] {
          std::optional<zve::RegionMeshMapping> m;
          if (mapping) m = zve::RegionMeshMapping{mapping->pts2, mapping->to3d, mapping->to2d};
          const zve::ItemLoop loop = zve::_region_mesh_loop(p3, m).loop;
          return zve::find_thin_tongues(loop, zve::thin_tongue_width(loop));
        },
        std::vector<zve::OutlineTongue>{});
    if (!tongues.empty()) {
      trim_tongues = true;
      double widest = 0.0, longest = 0.0;
      for (const auto& t : tongues) {
        widest = std::max(widest, t.width);
        longest = std::max(longest, t.length);
      }
      Layout trimmed = asked;
      trimmed.trim_tongues = true;
      trimmed.label = fmt::format("{} thin tongue(s) cut off, widest {:.4g} cm, longest {:.4g} cm", tongues.size(),
                                  widest, longest);
      try {
        retry_as(trimmed);
      } catch (const zve::EngineInterrupt&) {
        throw;
      } catch (const std::exception& e) {
        _log(fmt::format("VANTRO part layout retry ({}) failed: {}", trimmed.label, e.what()));
      }
    }
  }
  if (unmade || (quality.mixed_folds > 0 && !mesh.quads.empty())) {
    // The layout still folds or crosses itself, or could not be made: the other layouts the
    // mesher has for this outline (split at its necks, four corners or the decomposed layout, a
    // part whose pieces at its necks fold whole on four corners, twice and half the division
    // count), each smoothed and, when that leaves defects, not smoothed, until one is clean. The
    // best of them by rank is kept; once there is a cage, a layout that raises ends the search.
    std::vector<Layout> others;
    if (!split_necks) others.push_back({true, false, false, part_k, "split at necks"});
    if (prep.expect_four_corners || prep.forced_corners)
      others.push_back({split_necks, true, false, part_k, "decomposed"});
    else
      others.push_back({split_necks, false, true, part_k, "four corners"});
    // A part split at its necks whose pieces still fold (a long crescent pinched to a sliver in its
    // middle: no centre of a piece sees every side) is laid out whole as one four-cornered patch,
    // whose rows follow the crescent's long sides from tip to tip. It comes before the other
    // division counts, which lay out the same pieces and cost far more.
    if (split_necks && !unmade) others.push_back({false, false, true, part_k, "whole, four corners"});
    const std::int64_t k_used =
        std::max<std::int64_t>(2, unmade ? part_k.value_or(prep.k_requested) : layout_info.k);
    others.push_back({split_necks, false, false, 2 * k_used, fmt::format("k={}", 2 * k_used)});
    others.back().past_pitch_cap = true;
    if (k_used > 2)
      others.push_back({split_necks, false, false, k_used / 2, fmt::format("k={}", k_used / 2)});
    for (Layout& other : others) other.trim_tongues = trim_tongues;
    for (const Layout& other : others) {
      if (!wanted()) break;
      if (other.free_corners && !forced_corners) {
        const auto it = corners_capped.find(CapKey{other.split_necks, other.trim_tongues, other.k});
        if (it != corners_capped.end() && it->second == 0) {
          // The cap changed no sub-region of that layout: without it the same cage comes out.
          _log(fmt::format("VANTRO part layout retry ({}) skipped: the corner cap reduced no sub-region of the "
                           "layout already tried, which it would lay out again",
                           other.label));
          continue;
        }
      }
      try {
        retry_as(other);
      } catch (const zve::EngineInterrupt&) {
        throw;
      } catch (const std::exception& e) {
        _log(fmt::format("VANTRO part layout retry ({}) failed: {}", other.label, e.what()));
        // With a cage in hand the search ends; without one the next layout may still make one.
        if (!unmade) break;
      }
    }
  }
  if (unmade) std::rethrow_exception(unmade);
  if (mesh.quads.empty()) throw std::runtime_error("VANTRO produced no quads");
  if (quality.degenerate > 0)
    throw std::runtime_error(fmt::format("VANTRO produced {} degenerate quads", quality.degenerate));
  if (quality.mixed_folds > 0)
    throw std::runtime_error(fmt::format("VANTRO produced {} locally inverted quads", quality.mixed_folds));
  if (normal_at) mesh.orient_consistently(normal_at);

  OnePartResult out;
  out.raw_mesh = _clone_vantro_mesh_v151(mesh);
  out.comp.requested = surface_follow_comp;
  if (surface_follow_comp) {
    try {
      zve::FollowCompensationResult r = compensate(mesh);
      if (apex) {
        // The apex goes back onto the pole; the shift and the residual are those of the cage kept.
        mesh.verts[*apex] = out.raw_mesh.verts[*apex];
        const zve::CageLimitStencil limit(mesh);
        r.max_shift = r.max_residual = 0.0;
        for (std::size_t v = 0; v < mesh.verts.size(); ++v) {
          const double shift = zve::_dist(mesh.verts[v], out.raw_mesh.verts[v]);
          r.max_shift = std::max(r.max_shift, shift);
          if (shift > 0.0 || v == *apex)
            r.max_residual = std::max(
                r.max_residual, zve::_dist(limit._limit_of(static_cast<int>(v), mesh.verts), out.raw_mesh.verts[v]));
        }
        _log("VANTRO pole cap: the apex keeps its place on the pole through the follow compensation");
      }
      out.comp.applied = true;
      out.comp.max_shift = r.max_shift;
      out.comp.max_residual = r.max_residual;
      out.comp.fold_scale = r.global_fold_scale;
      out.comp.local_retreat_vertices = r.locally_retreated_vertex_count;
      const MeshQuality compensated_quality = quality_of(mesh);
      if (defective(compensated_quality)) {
        mesh = _clone_vantro_mesh_v151(out.raw_mesh);
        out.comp.applied = false;
        out.comp.reverted = true;
        quality = quality_of(mesh);
        _log("T-spline follow compensation reverted by quality guard: " +
             mesh_quality_text(compensated_quality));
      } else {
        quality = compensated_quality;
        _log(fmt::format(
            "T-spline follow compensation applied: maxShift={:.4g}cm / residual={:.4g}cm / "
            "foldScale={:.3f} / localRetreat={}",
            r.max_shift, r.max_residual, r.global_fold_scale, r.locally_retreated_vertex_count));
      }
    } catch (const zve::EngineInterrupt&) {
      throw;
    } catch (...) {
      // The record keeps what it had reached (a failure after the compensation returned leaves
      // `applied` as it was); the cage goes back to the raw copy.
      const std::string report = traceback_text(std::current_exception());
      mesh = _clone_vantro_mesh_v151(out.raw_mesh);
      out.comp.failed = true;
      quality = quality_of(mesh);
      _log("T-spline follow compensation failed; raw cage retained:\n" + report);
    }
  }
  out.mesh = std::move(mesh);
  out.layout_info = std::move(layout_info);
  out.quality = quality;
  out.relax_used = relax_used;
  return out;
}

}  // namespace zr_vx_core
