#include "zr_vx_core/neck/keyhole_region.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numeric>
#include <stdexcept>
#include <tuple>

#include "zr_vantro_engine/cage_boundary.hpp"
#include "zr_vantro_engine/errors.hpp"
#include "zr_vantro_engine/polygon2d.hpp"
#include "zr_vx_core/neck/tolerances.hpp"
#include "zr_vx_core/region/closed_loops.hpp"
#include "zr_vx_core/region/one_part_layout.hpp"
#include "zr_vx_core/host/polyline_distances.hpp"
#include "zr_vx_core/region/region_perimeter.hpp"
#include "zr_vx_core/host/quad_mesh_copy.hpp"
#include "zr_vx_core/host/vec.hpp"
#include "zr_vx_core/shell/log.hpp"

namespace zr_vx_core {

namespace zve = zr_vantro_engine;

namespace {

Vec2 lerp2(const Vec2& a, const Vec2& b, double t) { return Vec2{a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t}; }

// Whether segment a-b touches an edge of the closed outline `poly`, leaving out the two edges at
// vertex `skip` (the bridge's own end on that outline; no vertex skipped when npos).
bool touches_outline(const Vec2& a, const Vec2& b, const std::vector<Vec2>& poly, std::size_t skip) {
  const std::size_t n = poly.size();
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t j = (i + 1) % n;
    if (skip != std::string::npos && (i == skip || j == skip)) continue;
    if (zve::_seg_contact2(a, b, poly[i], poly[j])) return true;
  }
  return false;
}

}  // namespace

std::optional<KeyholeLoop> _keyhole_loop(const RegionPrep& prep, const std::vector<Vec3>& hole_raw,
                                         const std::vector<std::vector<Vec3>>& other_holes, double step) {
  if (!prep.mapping || !prep.mapping->to2d || !prep.mapping->to3d) return std::nullopt;
  const RegionMapping& map = *prep.mapping;
  const std::vector<Vec3>& outer3 = prep.loop_pts;
  const std::vector<Vec2>& outer2 = map.pts2;
  if (outer3.size() < 3 || outer2.size() != outer3.size() || hole_raw.size() < 3) return std::nullopt;
  std::vector<Vec3> hole3 = _densify_closed_loop_v50(hole_raw, step);
  if (hole3.size() < 3) return std::nullopt;
  std::vector<Vec2> hole2;
  std::vector<std::vector<Vec2>> others2;
  try {
    for (const Vec3& p : hole3) hole2.push_back(map.to2d(p));
    for (const auto& loop : other_holes) {
      std::vector<Vec2> pts;
      for (const Vec3& p : loop) pts.push_back(map.to2d(p));
      others2.push_back(std::move(pts));
    }
  } catch (const zve::EngineInterrupt&) {
    throw;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  const double outer_area = zve::polygon_signed_area2(outer2);
  const double hole_area = zve::polygon_signed_area2(hole2);
  if (!(std::abs(outer_area) > 0.0) || !(std::abs(hole_area) > 0.0)) return std::nullopt;
  // The hole runs against the outer loop in the keyhole.
  if ((outer_area > 0.0) == (hole_area > 0.0)) {
    std::reverse(hole3.begin(), hole3.end());
    std::reverse(hole2.begin(), hole2.end());
  }
  const std::size_t no = outer2.size(), nh = hole2.size();

  // Candidate bridges, shortest first; the first one inside the domain wins.
  std::vector<std::tuple<double, std::size_t, std::size_t>> cand;
  cand.reserve(no * nh);
  for (std::size_t i = 0; i < no; ++i)
    for (std::size_t j = 0; j < nh; ++j) cand.emplace_back(zve::_dist2(outer2[i], hole2[j]), i, j);
  const std::size_t keep = std::min<std::size_t>(cand.size(), 400);
  std::partial_sort(cand.begin(), cand.begin() + static_cast<std::ptrdiff_t>(keep), cand.end());
  std::optional<std::pair<std::size_t, std::size_t>> pick;
  for (std::size_t c = 0; c < keep && !pick; ++c) {
    const auto [d, i, j] = cand[c];
    if (!(d > 0.0)) continue;
    const Vec2& a = outer2[i];
    const Vec2& b = hole2[j];
    const Vec2 mid = lerp2(a, b, 0.5);
    if (!zve::point_in_poly2(outer2, mid) || zve::point_in_poly2(hole2, mid)) continue;
    if (touches_outline(a, b, outer2, i) || touches_outline(a, b, hole2, j)) continue;
    bool clear = true;
    for (const auto& o : others2)
      if (o.size() >= 3 && (touches_outline(a, b, o, std::string::npos) || zve::point_in_poly2(o, mid))) clear = false;
    if (clear) pick = std::make_pair(i, j);
  }
  if (!pick) return std::nullopt;
  const auto [ia, jb] = *pick;

  KeyholeLoop k;
  k.outer_length = _closed_perimeter_length_v50(outer3);
  k.hole_length = _closed_perimeter_length_v50(hole3);
  k.bridge_length = _dist(outer3[ia], hole3[jb]);
  const std::size_t nb = std::max<std::size_t>(
      2, static_cast<std::size_t>(std::ceil(k.bridge_length / std::max(step, KEYHOLE_STEP_FLOOR) - BRIDGE_COUNT_ROUNDING)));
  k.bridge_segments = nb;
  std::vector<Vec2> bridge2;
  std::vector<Vec3> bridge3;
  try {
    for (std::size_t s = 1; s < nb; ++s) {
      bridge2.push_back(lerp2(outer2[ia], hole2[jb], static_cast<double>(s) / static_cast<double>(nb)));
      bridge3.push_back(map.to3d(bridge2.back()));
    }
  } catch (const zve::EngineInterrupt&) {
    throw;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  auto add = [&](const Vec3& p3, const Vec2& p2) {
    k.points3.push_back(p3);
    k.points2.push_back(p2);
  };
  // Outer loop from A round to A.
  for (std::size_t s = 0; s < no; ++s) add(outer3[(ia + s) % no], outer2[(ia + s) % no]);
  k.corners.push_back(0.0);
  k.corners.push_back(static_cast<double>(k.points3.size()));
  add(outer3[ia], outer2[ia]);
  for (std::size_t s = 0; s < bridge3.size(); ++s) add(bridge3[s], bridge2[s]);
  // The hole from B round to B.
  k.corners.push_back(static_cast<double>(k.points3.size()));
  for (std::size_t s = 0; s < nh; ++s) add(hole3[(jb + s) % nh], hole2[(jb + s) % nh]);
  k.corners.push_back(static_cast<double>(k.points3.size()));
  add(hole3[jb], hole2[jb]);
  for (std::size_t s = bridge3.size(); s-- > 0;) add(bridge3[s], bridge2[s]);
  return k;
}

std::size_t _weld_coincident_vertices(zve::QuadMesh& mesh, const zve::QuadMesh& twins_in, double tol) {
  const std::size_t n = twins_in.verts.size();
  if (mesh.verts.size() != n) throw std::invalid_argument("weld: the two cages differ in vertex count");
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return twins_in.verts[a][0] < twins_in.verts[b][0]; });
  std::vector<std::size_t> target(n);
  std::iota(target.begin(), target.end(), 0);
  std::size_t pairs = 0;
  for (std::size_t x = 0; x < n; ++x) {
    const std::size_t i = order[x];
    if (target[i] != i) continue;
    for (std::size_t y = x + 1; y < n && twins_in.verts[order[y]][0] - twins_in.verts[i][0] <= tol; ++y) {
      const std::size_t j = order[y];
      if (target[j] != j || _dist(twins_in.verts[i], twins_in.verts[j]) > tol) continue;
      const std::size_t lo = std::min(i, j), hi = std::max(i, j);
      target[hi] = lo;
      mesh.verts[lo] = _lerp3(mesh.verts[lo], mesh.verts[hi], 0.5);
      if (lo < mesh.locked.size() && hi < mesh.locked.size()) mesh.locked[lo] = mesh.locked[lo] || mesh.locked[hi];
      ++pairs;
      if (lo != i) break;
    }
  }
  if (pairs == 0) return 0;
  std::vector<int> index(n, -1);
  zve::QuadMesh out;
  for (std::size_t i = 0; i < n; ++i) {
    if (target[i] != i) continue;
    index[i] = static_cast<int>(out.verts.size());
    out.verts.push_back(mesh.verts[i]);
    out.locked.push_back(i < mesh.locked.size() ? static_cast<bool>(mesh.locked[i]) : false);
  }
  for (const zve::Quad& q : mesh.quads) {
    zve::Quad r{};
    for (int c = 0; c < 4; ++c) r[c] = index[target[static_cast<std::size_t>(q[c])]];
    out.quads.push_back(r);
  }
  mesh.verts = std::move(out.verts);
  mesh.locked = std::move(out.locked);
  mesh.quads = std::move(out.quads);
  return pairs;
}

namespace {

// Arc length along `rim` (a closed polyline, its first point repeated at the end) to the point
// of the rim nearest p.
double rim_arc_position(const std::vector<Vec3>& rim, const Vec3& p) {
  double best = std::numeric_limits<double>::infinity(), at = 0.0, arc = 0.0;
  for (std::size_t i = 0; i + 1 < rim.size(); ++i) {
    const Vec3 q = _closest_point_on_segment3(p, rim[i], rim[i + 1]);
    const double d = _dist(p, q);
    if (d < best) {
      best = d;
      at = arc + _dist(rim[i], q);
    }
    arc += _dist(rim[i], rim[i + 1]);
  }
  return at;
}

}  // namespace

std::size_t _snap_rims_to_points(zve::QuadMesh& mesh, zve::QuadMesh* raw, const std::vector<Vec3>& points,
                                 double on_rim_tol, const std::vector<Vec3>* raw_points, bool by_stretch) {
  if (raw_points && raw_points->size() != points.size()) raw_points = nullptr;
  std::size_t moved_count = 0;
  for (const zve::BoundaryLoop& l : zve::mesh_boundary_loops(mesh)) {
    std::vector<Vec3> rim;
    double length = 0.0;
    for (std::size_t i = 0; i < l.size(); ++i) {
      rim.push_back(mesh.verts[static_cast<std::size_t>(l[i])]);
      length += _dist(rim.back(), mesh.verts[static_cast<std::size_t>(l[(i + 1) % l.size()])]);
    }
    rim.push_back(rim.front());
    const double tol = std::max(on_rim_tol, 0.05 * length / static_cast<double>(l.size()));
    // Only points within the rim's box, widened by twice the tolerance, can lie within the
    // tolerance of it; the others are passed over without measuring (a region with hundreds of
    // holes would otherwise measure every cage vertex against every hole's rim).
    Vec3 lo = rim.front(), hi = rim.front();
    for (const Vec3& q : rim)
      for (int a = 0; a < 3; ++a) {
        lo[a] = std::min(lo[a], q[a]);
        hi[a] = std::max(hi[a], q[a]);
      }
    const double margin = 2.0 * tol;
    auto near_box = [&](const Vec3& p) {
      for (int a = 0; a < 3; ++a)
        if (!(p[a] >= lo[a] - margin && p[a] <= hi[a] + margin)) return false;
      return true;
    };
    // The points on this rim with their nearest rim vertex, nearest first: a point lying on a
    // vertex keeps it, and a point that finds its vertex taken passes to the neighbour on its
    // side of the point that took it, along the rim.
    struct OnRim {
      Vec3 p;
      std::size_t nearest;
      double distance, at;
      std::size_t index;  // of p in `points`
    };
    std::vector<OnRim> found;
    for (std::size_t pi = 0; pi < points.size(); ++pi) {
      const Vec3& p = points[pi];
      if (!near_box(p) || !(_point_polyline_distance3(p, rim) <= tol)) continue;
      OnRim o{p, 0, std::numeric_limits<double>::infinity(), rim_arc_position(rim, p), pi};
      for (std::size_t i = 0; i < l.size(); ++i) {
        const double d = _dist(p, mesh.verts[static_cast<std::size_t>(l[i])]);
        if (d < o.distance) {
          o.distance = d;
          o.nearest = i;
        }
      }
      found.push_back(o);
    }
    std::stable_sort(found.begin(), found.end(), [](const OnRim& a, const OnRim& b) { return a.distance < b.distance; });
    // Where the rim is coarser than the cage beside it, a point finds no free vertex: the stretch
    // of that cage's points round it keeps the rim's own vertices. The stretch runs from the last
    // point before it that lies on a rim vertex already (a corner both cages have) or after a gap
    // of more than a few rim edges, to the first such point after it. The other stretches take
    // their points as if the left-out ones were not there, until every point kept finds a vertex.
    std::vector<std::size_t> by_arc(found.size());
    std::iota(by_arc.begin(), by_arc.end(), 0);
    std::sort(by_arc.begin(), by_arc.end(), [&](std::size_t a, std::size_t b) { return found[a].at < found[b].at; });
    std::vector<std::size_t> rank(found.size());
    for (std::size_t r = 0; r < by_arc.size(); ++r) rank[by_arc[r]] = r;
    const double gap = 3.0 * length / static_cast<double>(l.size());
    auto on_vertex = [&](std::size_t k) { return found[k].distance <= 0.1 * tol; };
    auto arc_gap = [&](std::size_t from, std::size_t to) {
      double d = found[to].at - found[from].at;
      if (d < 0.0) d += length;
      return d;
    };
    std::vector<bool> left_out(found.size(), false);
    std::map<std::size_t, const OnRim*> taken;  // loop position -> the point it moves to
    bool partial = false;
    for (;;) {
      taken.clear();
      std::vector<std::size_t> homeless;  // points of `found` that find no free vertex
      for (std::size_t k = 0; k < found.size(); ++k) {
        if (left_out[k]) continue;
        const OnRim& o = found[k];
        std::size_t at = o.nearest;
        auto taken_by_other = [&](std::size_t i) {
          const auto it = taken.find(i);
          return it != taken.end() && _dist(it->second->p, o.p) > KEYHOLE_MOVE_DISTANCE;
        };
        if (taken_by_other(at)) {
          // Ahead of the point that took it along the loop's direction, or behind it.
          double ahead = o.at - taken.at(at)->at;
          if (ahead > 0.5 * length) ahead -= length;
          if (ahead < -0.5 * length) ahead += length;
          at = ahead > 0.0 ? (at + 1) % l.size() : (at + l.size() - 1) % l.size();
          if (taken_by_other(at)) {
            homeless.push_back(k);
            continue;
          }
        }
        taken.emplace(at, &o);
      }
      if (homeless.empty()) break;
      if (!by_stretch) {
        taken.clear();
        break;
      }
      partial = true;
      const std::size_t n = by_arc.size();
      for (const std::size_t k : homeless) {
        if (left_out[k]) continue;  // its stretch is out already
        left_out[k] = true;
        for (int dir : {-1, 1}) {
          std::size_t r = rank[k];
          for (std::size_t step = 1; step < n; ++step) {
            const std::size_t next = dir > 0 ? (r + 1) % n : (r + n - 1) % n;
            const std::size_t a = by_arc[r], b = by_arc[next];
            if ((dir > 0 ? arc_gap(a, b) : arc_gap(b, a)) > gap || on_vertex(b)) break;
            left_out[b] = true;
            r = next;
          }
        }
      }
    }
    // Points on the rim's vertices alone would move nothing: the rim keeps its vertices.
    if (partial && std::all_of(taken.begin(), taken.end(), [&](const auto& t) {
          return on_vertex(static_cast<std::size_t>(t.second - found.data()));
        }))
      taken.clear();
    if (taken.empty()) continue;
    // The moved vertices keep their order round the rim: a vertex passed beyond a neighbour's
    // point would fold the quads between them.
    std::vector<double> order;
    for (std::size_t i = 0; i < l.size(); ++i) {
      const auto it = taken.find(i);
      order.push_back(it != taken.end() ? it->second->at : rim_arc_position(rim, rim[i]));
    }
    std::size_t descents = 0;
    for (std::size_t i = 0; i < order.size(); ++i)
      if (order[(i + 1) % order.size()] < order[i]) ++descents;
    if (descents > 1) continue;
    zve::QuadMesh moved = _clone_vantro_mesh_v151(mesh);
    for (const auto& [i, o] : taken) moved.verts[static_cast<std::size_t>(l[i])] = o->p;
    if (!_no_quad_turned(moved, mesh)) continue;
    mesh = std::move(moved);
    if (raw && raw->verts.size() == mesh.verts.size())
      for (const auto& [i, o] : taken) raw->verts[static_cast<std::size_t>(l[i])] = raw_points ? (*raw_points)[o->index] : o->p;
    moved_count += taken.size();
  }
  return moved_count;
}

std::pair<zve::QuadMesh, RegionMeshInfo> _build_keyhole_region_mesh(
    const std::vector<platform::Ptr<platform::BRepFace>>& comp_faces, const RegionBuildSettings& settings,
    const QuadBudgetValue& quad_budget, const std::string& selection_label, bool surface_follow_comp,
    std::size_t open_loop_number) {
  RegionPrep prep = _region_stage_prepare_v52(comp_faces, settings, selection_label);
  if (open_loop_number < 2 || open_loop_number > prep.all_loops.size())
    throw std::runtime_error("keyhole: the region has no such hole loop");
  // The hole is sampled finely from its edges, so that the rim nodes lie on the hole's edge, not
  // on chords of the perimeter's coarser samples.
  std::vector<Vec3> hole = prep.all_loops[open_loop_number - 1];
  {
    const RegionPerimeter fine = _region_perimeter_loop(comp_faces, 360.0, std::max(settings.fit_tol_cm, SAMPLING_TOLERANCE_FLOOR));
    double best = std::numeric_limits<double>::infinity();
    std::vector<Vec3> closed = hole;
    closed.push_back(closed.front());
    for (std::size_t i = 1; i < fine.loops.size(); ++i) {
      double sum = 0.0;
      for (const Vec3& p : fine.loops[i]) sum += _point_polyline_distance3(p, closed);
      const double mean = sum / static_cast<double>(std::max<std::size_t>(1, fine.loops[i].size()));
      if (mean < best && mean <= 0.05 * _closed_perimeter_length_v50(hole)) {
        best = mean;
        hole = fine.loops[i];
      }
    }
  }
  std::vector<std::vector<Vec3>> filled;
  for (std::size_t i = 1; i < prep.all_loops.size(); ++i)
    if (i != open_loop_number - 1) filled.push_back(prep.all_loops[i]);
  const double step = std::max(std::min(prep.perimeter / PERIMETER_STEPS_FINE, prep.target_cell / 3.0),
                               prep.perimeter / PERIMETER_STEPS_FINEST);
  const std::optional<KeyholeLoop> key = _keyhole_loop(prep, hole, filled, step);
  if (!key) throw std::runtime_error("keyhole: no bridge from the outer loop to the hole stays inside the region");

  // One tensor patch: the outer loop and the hole across, the bridge along; cells near the
  // target size, held to the quad budget.
  const double cell = std::max(prep.target_cell, KEYHOLE_CELL_FLOOR);
  double cu = std::max(8.0, std::round(std::max(key->outer_length, key->hole_length) / cell));
  const double spacing = 0.5 * (key->outer_length + key->hole_length) / cu;
  double cv = std::max(2.0, std::round(key->bridge_length / std::max(spacing, KEYHOLE_STEP_FLOOR)));
  const double budget = static_cast<double>(_region_total_quad_budget(quad_budget));
  if (budget > 0.0 && cu * cv > budget) {
    const double f = std::sqrt(budget / (cu * cv));
    cu = std::max(4.0, std::floor(cu * f));
    cv = std::max(2.0, std::floor(cv * f));
  }
  prep.loop_pts = key->points3;
  prep.mapping->pts2 = key->points2;
  prep.domain.mapping = prep.mapping;
  prep.inner_loops = filled;
  prep.forced_corners = key->corners;
  prep.forced_grid = std::vector<double>{cu, cv};
  if (surface_follow_comp) _log("VANTRO keyhole: T-spline follow compensation is not applied to a cage with an open hole");
  _log(fmt::format("VANTRO keyhole: hole loop {} of {} left open / bridge={:.4g}cm in {} segments / outer={:.4g}cm / "
                   "hole={:.4g}cm / grid={}x{} / perimeter points={}",
                   open_loop_number, prep.all_loops.size(), key->bridge_length, key->bridge_segments,
                   key->outer_length, key->hole_length, cu, cv, prep.loop_pts.size()));

  const double weld_tol = std::max(KEYHOLE_WELD_DIAG_FRACTION * prep.diag, WELD_TOLERANCE);
  const std::size_t want_twins = static_cast<std::size_t>(cv) + 1;
  const OnePartCall keyhole_part = [&](const RegionPrep& p, const std::vector<Vec3>& p3,
                                       const std::optional<std::vector<Vec2>>& p2, std::optional<std::int64_t> k,
                                       std::int64_t relax, double tol, std::optional<double> part_budget,
                                       zve::ProgressFn progress, bool, bool necks) {
    OnePartResult r = _build_one_vantro_part_v52(p, p3, p2, k, relax, tol, part_budget, std::move(progress), false, necks);
    const zve::QuadMesh raw_before = _clone_vantro_mesh_v151(r.raw_mesh);
    const std::size_t welded = _weld_coincident_vertices(r.mesh, raw_before, weld_tol);
    const std::size_t welded_raw = _weld_coincident_vertices(r.raw_mesh, raw_before, weld_tol);
    if (welded != want_twins || welded_raw != want_twins)
      throw std::runtime_error(fmt::format("keyhole: {} of {} bridge vertices found their twin", welded, want_twins));
    return r;
  };
  RegionResultInputs in;
  in.comp_faces = &comp_faces;
  in.fit_tol_cm = settings.fit_tol_cm;
  in.relax_iters = settings.relax_iters;
  // No follow compensation: it moves the cage off the face to make the limit surface follow it,
  // and next to an open hole that pushes quads into the cages of the faces on the hole's rim.
  in.surface_follow_comp = false;
  in.selection_label = selection_label;
  in.prep = &prep;
  in.neck.parts = {RegionPartOutline{prep.loop_pts, prep.mapping->pts2}};
  in.parts = in.neck.parts;
  in.selected_indices = in.neck.selected_indices;
  RegionPartBuilds builds = _region_part_builds_v52(prep, in.parts, in.selected_indices, false, quad_budget,
                                                    settings.relax_iters, settings.fit_tol_cm, false, selection_label,
                                                    keyhole_part);
  auto result = _region_mesh_result_v52(in, std::move(builds));
  result.second.method += " / keyhole (hole left open)";
  return result;
}

}  // namespace zr_vx_core
