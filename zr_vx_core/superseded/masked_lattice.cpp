/*
 * Turns lists of U and V values into a grid of 3D points on one face, with the option of moving
 * stray vertices onto the trim outline before they are evaluated. For each vertex the mask test
 * decides whether it matters, the polygon test whether it is outside, and the nearest-point search
 * where it goes. Only then is the parameter pair evaluated, so the snapping takes place in
 * parameter space and not on the finished points.
 */
#include "zr_vx_core/superseded/masked_lattice.hpp"

#include <algorithm>

#include "zr_vx_core/superseded/tolerances.hpp"
#include "zr_vx_core/superseded/trim_eval.hpp"
#include "zr_vx_core/superseded/trim_polygon.hpp"
#include "zr_vx_core/superseded/uv_polygon.hpp"

namespace zr_vx_core {

Vec2 _nearest_point_on_poly_uv(const std::vector<Vec2>& poly, const Vec2& p) {
  const std::vector<Vec2> closed = _closed_uv_poly(poly);
  if (closed.size() < 2) return p;
  const double px = p[0], py = p[1];
  Vec2 best{0.0, 0.0};
  double best_dd = 0.0;
  for (std::size_t k = 0; k + 1 < closed.size(); ++k) {
    const Vec2& a = closed[k];
    const Vec2& b = closed[k + 1];
    const double vx = b[0] - a[0], vy = b[1] - a[1];
    const double wx = px - a[0], wy = py - a[1];
    const double d2 = vx * vx + vy * vy;
    // Projects p onto the edge and clamps to its ends: for the edge (0,0) to (4,0) and p = (5,1),
    // t = 20 / 16 = 1.25 becomes 1 and the nearest point is (4,0). An edge of negligible length
    // would divide by almost zero, so its start point is used.
    const double t = d2 <= NEGLIGIBLE_MAGNITUDE ? 0.0 : std::max(0.0, std::min(1.0, (wx * vx + wy * vy) / d2));
    const Vec2 q{a[0] + vx * t, a[1] + vy * t};
    const double dd = (px - q[0]) * (px - q[0]) + (py - q[1]) * (py - q[1]);
    // The first edge seeds the best distance, so the initial zero is never compared against.
    if (k == 0 || dd < best_dd) {
      best = q;
      best_dd = dd;
    }
  }
  return best;
}

bool _vertex_used_by_mask(long long j, long long i, const CellMask& mask) {
  // Cell (j, i) has its lowest corner at vertex (j, i), so the cells around a vertex are rows j -
  // 1 and j and columns i - 1 and i. Vertex (0, 0) has only cell (0, 0); the bounds tests skip the
  // others.
  for (long long jj : {j - 1, j}) {
    if (jj < 0 || jj >= static_cast<long long>(mask.size())) continue;
    const auto& row = mask[static_cast<std::size_t>(jj)];
    for (long long ii : {i - 1, i}) {
      if (ii < 0 || ii >= static_cast<long long>(row.size())) continue;
      if (row[static_cast<std::size_t>(ii)]) return true;
    }
  }
  return false;
}

LatticeEvaluation _evaluate_uv_lattice(const platform::Ptr<platform::SurfaceEvaluator>& surface_eval,
                                       const platform::Ptr<platform::SurfaceEvaluator>& trim_eval,
                                       const std::vector<double>& u_vals, const std::vector<double>& v_vals,
                                       const std::optional<Vec3>& fallback, const std::vector<Vec2>* outer_uv,
                                       const CellMask* mask, bool snap_outside) {
  LatticeEvaluation out;
  // A snap request without an outline or a mask is quietly ignored, and the lattice is evaluated
  // as it stands.
  const bool snapping = snap_outside && outer_uv && mask;
  // The outline cleaned once for every inside test and nearest-point search (cleaning is
  // idempotent, so the answers are those of the raw outline).
  std::vector<Vec2> closed;
  std::optional<UvBox> closed_bounds;
  if (snapping) {
    closed = _closed_uv_poly(*outer_uv);
    closed_bounds = _uv_poly_bounds(closed);
  }
  out.grid.reserve(v_vals.size());
  for (std::size_t j = 0; j < v_vals.size(); ++j) {
    std::vector<Vec3> row;
    row.reserve(u_vals.size());
    for (std::size_t i = 0; i < u_vals.size(); ++i) {
      Vec2 uv{u_vals[i], v_vals[j]};
      // The cheap mask test runs first, so vertices that touch no kept cell skip the polygon work
      // and keep their own parameters even when outside.
      if (snapping && _vertex_used_by_mask(static_cast<long long>(j), static_cast<long long>(i), *mask) &&
          !_point_in_closed_uv_poly(closed, closed_bounds, uv)) {
        uv = _nearest_point_on_poly_uv(closed, uv);
        ++out.snapped_count;
      }
      const TrimThenUnderlyingEval e = _eval_trim_then_underlying(trim_eval, surface_eval, uv, fallback);
      if (!e.ok) {
        ++out.eval_fail;
        ++out.fallback_count;
      } else if (e.how == "underlying") {
        ++out.underlying_count;
      }
      // One point goes in per vertex, failed or not, so grid[j][i] stays aligned with the value
      // lists.
      row.push_back(e.point);
    }
    out.grid.push_back(std::move(row));
  }
  return out;
}

}  // namespace zr_vx_core
