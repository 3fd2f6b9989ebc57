/*
 * Builds a grid for one face from four boundary curves in model space. The sampled outer loop, or
 * the corners of a UV box when allowed, is cut at four corners into sides; these are turned to run
 * in matching directions and resampled to the grid counts. Border nodes are taken from the sides,
 * interior nodes are blended from them and projected where possible. Edge lengths, degenerate
 * cells and orientation are then read from the finished grid.
 */
#include "zr_vx_core/superseded/four_side_coons.hpp"

#include <algorithm>
#include <stdexcept>

#include "zr_vantro_engine/errors.hpp"
#include "zr_vantro_engine/py_compat.hpp"
#include "zr_vx_core/host/grid_checks.hpp"
#include "zr_vx_core/host/outer_loop.hpp"
#include "zr_vx_core/host/projection_factory.hpp"
#include "zr_vx_core/host/surface_eval.hpp"
#include "zr_vx_core/host/uv_box.hpp"
#include "zr_vx_core/host/boundary_polylines.hpp"
#include "zr_vx_core/region/corner_extent.hpp"
#include "zr_vx_core/host/polyline_primitives.hpp"
#include "zr_vx_core/superseded/tolerances.hpp"

namespace zr_vx_core {

FourSideCoonsResult _build_four_side_coons_grid(const platform::Ptr<platform::BRepFace>& face, double seed_u_div,
                                                double seed_v_div, double samples_per_coedge, double fit_tol_cm,
                                                double max_face_div, bool allow_mesh_bbox) {
  if (!face) throw platform::HostError("no face");
  const double tol = std::max(fit_tol_cm, SURFACE_TOLERANCE_FLOOR);
  // The cap is at least 4, so a max_face_div of 2 still allows 4 divisions. A seed of 200 with a
  // maximum of 50 gives 50, and a seed of 0 gives 1.
  const long long cap = std::max(4LL, _int_trunc(max_face_div));
  const long long u_div = std::max(1LL, std::min(_int_trunc(seed_u_div), cap));
  const long long v_div = std::max(1LL, std::min(_int_trunc(seed_v_div), cap));

  FourSideCoonsResult out;
  FourSideCoonsInfo& info = out.info;
  const auto trim_eval = face->evaluator();
  std::vector<Vec3> outer_pts =
      _sample_outer_boundary(face, static_cast<double>(std::max(4LL, _int_trunc(samples_per_coedge))),
                             std::max(tol, SAMPLING_TOLERANCE_FLOOR))
          .pts;
  if (outer_pts.size() >= 4) {
    info.bbox_source = "outer-loop 3D four-side Coons / samples=" + std::to_string(outer_pts.size());
  } else {
    if (!allow_mesh_bbox) throw std::runtime_error("outer loop 3D samples < 4");
    // The box of the mesh is tried first, and the one from the outer loop only when that is not
    // valid.
    std::optional<UvBox> box = _uv_bbox_from_mesh(face).box;
    if (!_bbox_is_valid(box)) box = _uv_bbox_from_outer(face, samples_per_coedge, tol).box;
    if (!_bbox_is_valid(box)) throw std::runtime_error("outer loop and bbox fallback failed");
    const auto [u0, u1, v0, v1] = *box;
    outer_pts.clear();
    // The corners are listed in order around the box, so that the four points form a closed loop
    // that does not cross itself.
    for (const Vec2& uv : {Vec2{u0, v0}, Vec2{u1, v0}, Vec2{u1, v1}, Vec2{u0, v1}})
      outer_pts.push_back(_eval_face_point(trim_eval, uv, Vec3{0.0, 0.0, 0.0}).point);
    info.bbox_source = "bbox fallback four-side 3D Coons";
  }

  const std::vector<long long> corners = _choose_four_corners_by_extent(outer_pts, face);
  if (corners.size() != 4) throw std::runtime_error("four corner detection failed");
  const long long n = static_cast<long long>(outer_pts.size());
  long long c[4];
  // Brings each corner index into 0 to n - 1, so that -1 with 40 points becomes 39; info.corners
  // keeps the values before this step.
  for (int k = 0; k < 4; ++k) c[k] = zr_vantro_engine::py_mod(corners[static_cast<std::size_t>(k)], n);
  std::vector<Vec3> sides[4];
  // Side k runs from corner k to the next one, and the last side wraps round to corner 0.
  for (int k = 0; k < 4; ++k)
    sides[k] = _closed_segment_points(outer_pts, static_cast<double>(c[k]), static_cast<double>(c[(k + 1) % 4]));
  std::size_t shortest = sides[0].size();
  for (const auto& s : sides) shortest = std::min(shortest, s.size());
  if (shortest < 2) throw std::runtime_error("one or more Coons sides are too short");
  // Round the loop, side 2 runs from corner 2 to 3 and side 3 from corner 3 to 0. Reversed, the
  // top runs from 3 to 2 like the bottom from 0 to 1, and the left from 0 to 3 like the right from
  // 1 to 2; otherwise the blend would join opposite ends.
  std::reverse(sides[2].begin(), sides[2].end());
  std::reverse(sides[3].begin(), sides[3].end());
  const std::vector<Vec3> bottom = _resample_open_polyline(sides[0], static_cast<double>(u_div + 1));
  const std::vector<Vec3> right = _resample_open_polyline(sides[1], static_cast<double>(v_div + 1));
  const std::vector<Vec3> top = _resample_open_polyline(sides[2], static_cast<double>(u_div + 1));
  const std::vector<Vec3> left = _resample_open_polyline(sides[3], static_cast<double>(v_div + 1));

  auto [proj, proj_note] = _build_projection_for_face(face, std::max(tol, MIN_MESH_TOLERANCE_CM));
  // Without a usable projection the interior nodes stay at their blended positions, and the build
  // still succeeds.
  const bool usable = proj && proj->valid();
  long long projected = 0;
  double proj_max = 0.0;
  out.grid.assign(static_cast<std::size_t>(v_div + 1), std::vector<Vec3>(static_cast<std::size_t>(u_div + 1)));
  for (long long j = 0; j <= v_div; ++j) {
    for (long long i = 0; i <= u_div; ++i) {
      Vec3 node{};
      // The row tests come first, so the four corner nodes are taken from the bottom and top
      // sides.
      if (j == 0) {
        node = bottom[i];
      } else if (j == v_div) {
        node = top[i];
      } else if (i == 0) {
        node = left[j];
      } else if (i == u_div) {
        node = right[j];
      } else {
        node = _coons_point(bottom, top, left, right, i, j, u_div, v_div);
        if (usable) {
          const ProjectionHit hit = proj->project(node);
          // A miss keeps the blended point and counts neither in `projected` nor in the largest
          // distance.
          if (hit.ok) {
            node = hit.q;
            ++projected;
            if (hit.dist > proj_max) proj_max = hit.dist;
          }
        }
      }
      out.grid[j][i] = node;
    }
  }

  double max_edge = 0.0;
  for (long long j = 0; j < v_div; ++j) {
    for (long long i = 0; i < u_div; ++i) {
      const Vec3& p00 = out.grid[j][i];
      const Vec3& p10 = out.grid[j][i + 1];
      const Vec3& p01 = out.grid[j + 1][i];
      const Vec3& p11 = out.grid[j + 1][i + 1];
      max_edge = std::max({max_edge, _dist(p00, p10), _dist(p10, p11), _dist(p11, p01), _dist(p01, p00)});
    }
  }
  const auto [deg_bad, deg_total] = _grid_degenerate_count(out.grid, tol);

  try {
    // The first cell's U step crossed with its V step gives the grid normal; a negative dot
    // product with the face normal means the two point apart. If the normal cannot be found, the
    // grid is kept unreversed, while an interrupt passes on.
    const Vec3 patch_n = _cross(_sub(out.grid[0][1], out.grid[0][0]), _sub(out.grid[1][0], out.grid[0][0]));
    out.reverse = _dot(patch_n, _face_normal_approx(face, outer_pts)) < 0.0;
  } catch (const zr_vantro_engine::EngineInterrupt&) {
    throw;
  } catch (...) {
    out.reverse = false;
  }

  info.eval_label = proj_note;
  info.underlying = projected;
  // Counts cells and not nodes: 10 by 5 divisions give 50 quads on a grid of 11 x 6 = 66 points.
  info.expected_quads = u_div * v_div;
  info.final_u = u_div;
  info.final_v = v_div;
  info.fit_tol_cm = tol;
  info.max_err = proj_max;
  info.max_edge = max_edge;
  info.sampled = u_div * v_div;
  info.corners = corners;
  info.boundary_pts = n;
  info.degenerate = deg_bad;
  info.degenerate_total = deg_total;
  return out;
}

}  // namespace zr_vx_core
