#include "zr_vx_core/blocks/face_grid.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <stdexcept>
#include <tuple>

#include "zr_vantro_engine/py_compat.hpp"
#include "zr_vx_core/blocks/block_boundary_uv.hpp"
#include "zr_vx_core/blocks/grid_measures.hpp"
#include "zr_vx_core/host/coons_uv.hpp"
#include "zr_vx_core/host/projection_factory.hpp"
#include "zr_vx_core/region/boundary_grids.hpp"
#include "zr_vx_core/region/boundary_polylines.hpp"
#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/shell/log.hpp"
#include "zr_vx_core/shell/state.hpp"

namespace zr_vx_core {

namespace {

template <class T>
std::vector<T> reversed(const std::vector<T>& v) {
  return std::vector<T>(v.rbegin(), v.rend());
}

std::int64_t side_total_or_0(const IntervalSolution& solution, const std::vector<SegmentKey>& keys) {
  std::int64_t t = 0;
  for (const SegmentKey& k : keys) {
    const std::int64_t* c = solution.find(k);
    t += c ? *c : 0;
  }
  return t;
}

// The model-space projection pass over the interior nodes of a grid.
struct ProjectionCounters {
  std::int64_t projected = 0;
  std::int64_t fail = 0;
  double max_pull = 0.0;
};

ProjectionCounters project_interior(PointGrid& g, const Projection& projection, std::int64_t u_div,
                                    std::int64_t v_div) {
  ProjectionCounters c;
  for (std::int64_t j = 1; j < v_div; ++j) {
    for (std::int64_t i = 1; i < u_div; ++i) {
      Vec3& node = g[static_cast<std::size_t>(j)][static_cast<std::size_t>(i)];
      const ProjectionHit hit = projection.project(node);
      if (!hit.ok) {
        ++c.fail;
        continue;
      }
      node = hit.q;
      ++c.projected;
      c.max_pull = std::max(c.max_pull, hit.dist);
    }
  }
  return c;
}

}  // namespace

BlockFaceGrid _build_block_face_grid_v1751(FaceBlockPlan& plan, const CanonicalNodeMap& canonical,
                                           const IntervalSolution& solution, double fit_tol_cm,
                                           double boundary_tol_cm, std::int64_t relax_iters) {
  // ---- sides and boundary -----------------------------------------------------------------------
  const double join_tol = std::max({boundary_tol_cm * 0.001, fit_tol_cm * 0.01, 1e-08});
  std::vector<std::vector<Vec3>> side_points;
  std::vector<std::vector<SideNodeTag>> side_tags;
  for (const auto& oriented_edges : plan.oriented_sides) {
    OrientedNodes side = _compose_block_side_v1751(oriented_edges, canonical, join_tol);
    side_points.push_back(std::move(side.nodes));
    side_tags.push_back(std::move(side.tags));
  }
  if (side_points.size() != 4) throw std::runtime_error("face block does not contain four sides");
  const auto [spacing_ratio, opposite_arc_mismatch] = _block_boundary_spacing_v1756(side_points);

  if (plan.sides.size() < 4) throw std::out_of_range("face plan has fewer than four sides");
  const std::int64_t u_div = side_total_or_0(solution, plan.sides[0]);
  const std::int64_t v_div = side_total_or_0(solution, plan.sides[1]);
  const std::int64_t u_opposite = side_total_or_0(solution, plan.sides[2]);
  const std::int64_t v_opposite = side_total_or_0(solution, plan.sides[3]);
  if (u_div <= 0 || v_div <= 0 || u_div != u_opposite || v_div != v_opposite)
    throw std::runtime_error(fmt::format("block interval mismatch: {}x{} vs {}x{}", u_div, v_div, u_opposite, v_opposite));
  const std::int64_t expect[4] = {u_div, v_div, u_div, v_div};
  for (int s = 0; s < 4; ++s)
    if (static_cast<std::int64_t>(side_points[static_cast<std::size_t>(s)].size()) - 1 != expect[s])
      throw std::runtime_error("canonical side node count does not match the interval solution");

  const platform::Ptr<platform::BRepFace> face = plan.face;
  const std::vector<Vec3>& bottom = side_points[0];
  const std::vector<Vec3>& right = side_points[1];
  const std::vector<Vec3>& side2 = side_points[2];
  const std::vector<Vec3>& side3 = side_points[3];
  const std::vector<Vec3> top = reversed(side2);
  const std::vector<Vec3> left = reversed(side3);
  FaceBoundaryTags boundary_tags{side_tags[0], side_tags[1], reversed(side_tags[2]), reversed(side_tags[3])};

  const double projection_tolerance = std::max(fit_tol_cm * 0.25, 1e-07);
  ProjectionPtr projection;
  std::string projection_note;
  if (plan._projection_cache_v17102 &&
      std::abs(plan._projection_cache_v17102->tolerance - projection_tolerance) <= 1e-15) {
    projection = plan._projection_cache_v17102->projection;
    projection_note = plan._projection_cache_v17102->note + " (cached)";
  } else {
    std::tie(projection, projection_note) = _build_projection_for_face(face, projection_tolerance);
    plan._projection_cache_v17102 = FaceProjectionCache{projection_tolerance, projection, projection_note};
  }
  if (!projection)
    throw std::runtime_error(fmt::format("surface-tolerance verification mesh is unavailable: {}", projection_note));

  std::optional<std::vector<std::vector<Vec2>>> uv_sides;
  try {
    uv_sides = _block_boundary_uv_v1751(face, side_points);
  } catch (...) {
    rethrow_interrupt();
    uv_sides.reset();
  }
  const BoundaryPointGrid boundary_grid =
      _make_boundary_point_grid(bottom, right, top, left, static_cast<double>(u_div), static_cast<double>(v_div));

  // ---- interior candidates ----------------------------------------------------------------------
  const std::int64_t face_index = plan.face_index;
  std::vector<GridCandidate> candidates;
  const auto add_candidate = [&](const std::string& label, const PointGrid& grid_value, std::int64_t priority,
                                 std::int64_t eval_fail = 0, std::int64_t projected = 0,
                                 std::int64_t projection_fail = 0, double max_pull = 0.0,
                                 std::int64_t relax = 0, bool offset = false) -> std::size_t {
    GridCandidate c;
    c.label = label;
    c.grid = _clamp_grid_boundary(grid_value, bottom, right, top, left);
    c.priority = priority;
    c.eval_fail = eval_fail;
    c.projected = projected;
    c.projection_fail = projection_fail;
    c.max_pull = max_pull;
    c.relax_iters = relax;
    c.offset = offset;
    const auto [collapsed, quads] = _grid_degenerate_count(c.grid, fit_tol_cm);
    const auto [folds, pairs] = _grid_fold_count(c.grid, fit_tol_cm);
    c.collapsed = collapsed;
    c.quads = quads;
    c.folds = folds;
    c.fold_pairs = pairs;
    _log(fmt::format("BLOCKS 5.25 face{} grid candidate {}: collapsed={} / folds={}/{} / evalFail={} / "
                     "projectionFail={} / projected={} / relax={}",
                     face_index, c.label, c.collapsed, c.folds, c.fold_pairs, c.eval_fail, c.projection_fail,
                     c.projected, c.relax_iters));
    candidates.push_back(std::move(c));
    return candidates.size() - 1;
  };

  const std::string layout_mode(INTERIOR_LAYOUT_MODE_V1798);
  std::optional<std::size_t> uv_candidate;
  if (uv_sides) {
    const auto& uv_bottom = (*uv_sides)[0];
    const auto& uv_right = (*uv_sides)[1];
    const auto uv_top = reversed((*uv_sides)[2]);
    const auto uv_left = reversed((*uv_sides)[3]);
    if (layout_mode == "contour-offset") {
      const UvGrid offset_uv = _contour_offset_uv_grid_v1798(uv_bottom, uv_right, uv_top, uv_left,
                                                             static_cast<double>(u_div), static_cast<double>(v_div));
      const UvGridEvaluation e = _eval_uv_coons_grid(face, offset_uv, &boundary_grid);
      add_candidate("exact face UV contour offset", e.grid, -1, e.eval_fail, 0, 0, 0.0, 0, true);
    }
    const UvGrid uv_grid = _coons_uv_grid_from_four_sides(uv_bottom, uv_right, uv_top, uv_left,
                                                          static_cast<double>(u_div), static_cast<double>(v_div));
    const UvGridEvaluation e = _eval_uv_coons_grid(face, uv_grid, &boundary_grid);
    uv_candidate = add_candidate("exact face UV Coons", e.grid, 0, e.eval_fail);
  }
  const bool need_fallback =
      std::none_of(candidates.begin(), candidates.end(), [](const GridCandidate& c) { return c.valid(); });
  if (need_fallback) {
    if (layout_mode == "contour-offset") {
      PointGrid offset_geometric = _contour_offset_grid_3d_from_sides_v1798(
          bottom, right, top, left, static_cast<double>(u_div), static_cast<double>(v_div));
      const ProjectionCounters pc = project_interior(offset_geometric, *projection, u_div, v_div);
      offset_geometric = _clamp_grid_boundary(offset_geometric, bottom, right, top, left);
      add_candidate("3D contour offset + face projection", offset_geometric, 1, 0, pc.projected, pc.fail,
                    pc.max_pull, 0, true);
    }
    PointGrid geometric =
        _coons_grid_3d_from_sides(bottom, right, top, left, static_cast<double>(u_div), static_cast<double>(v_div));
    const ProjectionCounters pc = project_interior(geometric, *projection, u_div, v_div);
    const PointGrid geometric_base = _clamp_grid_boundary(geometric, bottom, right, top, left);
    add_candidate("3D Coons + face projection", geometric_base, 3, 0, pc.projected, pc.fail, pc.max_pull);
    const std::int64_t n = relax_iters > 0 ? relax_iters : 24;
    const std::int64_t safety_relax = std::max<std::int64_t>(8, std::min<std::int64_t>(80, n));
    auto [relaxed, candidate_done] =
        _relax_grid_on_projection(geometric_base, projection.get(), static_cast<double>(safety_relax));
    relaxed = _clamp_grid_boundary(relaxed, bottom, right, top, left);
    add_candidate("3D Coons + face projection + relaxation", relaxed, 2, 0, pc.projected, pc.fail, pc.max_pull,
                  candidate_done);
    if (uv_candidate) {
      const PointGrid uv_grid_3d = candidates[*uv_candidate].grid;
      auto [uv_relaxed, uv_relax_done] =
          _relax_grid_on_projection(uv_grid_3d, projection.get(), static_cast<double>(safety_relax));
      uv_relaxed = _clamp_grid_boundary(uv_relaxed, bottom, right, top, left);
      add_candidate("exact face UV Coons + topology relaxation", uv_relaxed, 4, 0, 0, 0, 0.0, uv_relax_done);
    }
  }

  // ---- choice -------------------------------------------------------------------------------------
  std::vector<std::size_t> valid_candidates;
  for (std::size_t i = 0; i < candidates.size(); ++i)
    if (candidates[i].valid()) valid_candidates.push_back(i);
  std::stable_sort(valid_candidates.begin(), valid_candidates.end(),
                   [&](std::size_t a, std::size_t b) { return candidates[a].priority < candidates[b].priority; });
  if (valid_candidates.empty()) {
    std::size_t best = 0;
    const auto key = [&](std::size_t i) {
      const GridCandidate& c = candidates[i];
      return std::make_tuple(c.collapsed, c.folds, c.eval_fail + c.projection_fail, c.priority);
    };
    for (std::size_t i = 1; i < candidates.size(); ++i)
      if (key(i) < key(best)) best = i;
    std::string details;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      const GridCandidate& c = candidates[i];
      if (i) details += "; ";
      details += fmt::format("{}:collapsed={},folds={},evalFail={},projectionFail={}", c.label, c.collapsed, c.folds,
                             c.eval_fail, c.projection_fail);
    }
    if (candidates[best].collapsed != 0)
      throw std::runtime_error(fmt::format("synchronized block has no unfolded mapping (best collapsed {}; {})",
                                           candidates[best].collapsed, details));
    throw std::runtime_error(
        fmt::format("synchronized block has no unfolded mapping (best folds {}; {})", candidates[best].folds, details));
  }
  std::size_t chosen = valid_candidates.front();
  std::map<std::size_t, std::pair<double, std::int64_t>> deviation_cache;
  const auto candidate_deviation = [&](std::size_t i) {
    auto it = deviation_cache.find(i);
    if (it == deviation_cache.end())
      it = deviation_cache.emplace(i, _grid_surface_deviation_v1751(candidates[i].grid, projection.get())).first;
    return it->second;
  };
  if (candidates[chosen].offset) {
    const double offset_deviation = candidate_deviation(chosen).first;
    if (offset_deviation > fit_tol_cm) {
      std::optional<std::size_t> alternate;
      for (std::size_t i : valid_candidates)
        if (!candidates[i].offset) {
          alternate = i;
          break;
        }
      if (alternate) {
        const double alternate_deviation = candidate_deviation(*alternate).first;
        if (alternate_deviation < offset_deviation) {
          _log(fmt::format("BLOCKS 5.28 face{} contour offset rejected on accuracy: offset={}cm / {}={}cm / "
                           "requested={}cm",
                           face_index, zr_vantro_engine::py_format_g(offset_deviation, 9), candidates[*alternate].label,
                           zr_vantro_engine::py_format_g(alternate_deviation, 9),
                           zr_vantro_engine::py_format_g(fit_tol_cm, 9)));
          chosen = *alternate;
        }
      }
    }
  }
  const GridCandidate& cc = candidates[chosen];
  _log(fmt::format("BLOCKS 5.28 face{} grid selected: {} / quads={} / collapsed={} / folds={}", face_index, cc.label,
                   cc.quads, cc.collapsed, cc.folds));

  // ---- measurement and result -------------------------------------------------------------------
  const auto [max_deviation, deviation_samples] = candidate_deviation(chosen);
  const DirectionalDeviation directional = _grid_directional_surface_deviation_v1770(cc.grid, projection.get());
  const DirectionalPitch pitch_stats = _grid_directional_pitch_v1768(cc.grid);
  const std::int64_t expected_deviation_samples = cc.quads * 5;
  if (deviation_samples != expected_deviation_samples)
    throw std::runtime_error(fmt::format("surface-tolerance verification was incomplete: {}/{} samples",
                                         deviation_samples, expected_deviation_samples));
  const double du = directional.u, dv = directional.v;
  std::string dominant = "U/V";
  if (du > std::max(dv * 1.1, 1e-15)) dominant = "U";
  else if (dv > std::max(du * 1.1, 1e-15)) dominant = "V";

  bool reverse = false;
  std::vector<Vec3> fallback_pts;
  for (const auto* s : {&bottom, &right, &side2, &side3}) fallback_pts.insert(fallback_pts.end(), s->begin(), s->end());
  const Vec3 face_normal = _face_normal_approx(face, fallback_pts);
  bool decided = false;
  for (std::int64_t row = 0; row < v_div && !decided; ++row) {
    for (std::int64_t column = 0; column < u_div; ++column) {
      const auto r = static_cast<std::size_t>(row), c = static_cast<std::size_t>(column);
      const std::vector<Vec3> quad = {cc.grid[r][c], cc.grid[r][c + 1], cc.grid[r + 1][c + 1], cc.grid[r + 1][c]};
      if (!_quad_geom_ok(quad, fit_tol_cm)) continue;
      const Vec3 quad_normal = _normalize3(_cross(_sub(quad[1], quad[0]), _sub(quad[2], quad[1])), face_normal);
      reverse = _dot(quad_normal, face_normal) < 0.0;
      decided = true;
      break;
    }
  }

  BlockFaceGrid out;
  out.grid = cc.grid;
  out.reverse = reverse;
  out.boundary_tags = std::move(boundary_tags);
  FaceGridInfo& fi = out.face_info;
  fi.face_index = plan.face_index;
  fi.grid_u = u_div;
  fi.grid_v = v_div;
  fi.quads = cc.quads;
  fi.target_cell = plan.target_cell;
  fi.mapping = cc.label;
  fi.eval_fail = cc.eval_fail;
  fi.projection = projection_note;
  fi.projected = cc.projected;
  fi.max_pull = cc.max_pull;
  fi.relax_iters = cc.relax_iters;
  fi.fold_pairs = cc.fold_pairs;
  fi.boundary_spacing_ratio = spacing_ratio;
  fi.opposite_arc_mismatch = opposite_arc_mismatch;
  fi.interior_layout = cc.offset ? "contour-offset" : "coons";
  fi.max_surface_deviation = max_deviation;
  fi.deviation_samples = deviation_samples;
  fi.u_surface_deviation = du;
  fi.v_surface_deviation = dv;
  fi.directional_deviation_samples = directional.u_samples + directional.v_samples;
  fi.dominant_tolerance_direction = dominant;
  fi.minimum_u_pitch = pitch_stats.u;
  fi.minimum_v_pitch = pitch_stats.v;
  fi.minimum_grid_pitch = pitch_stats.minimum;
  fi._projection = projection;
  return out;
}

}  // namespace zr_vx_core
