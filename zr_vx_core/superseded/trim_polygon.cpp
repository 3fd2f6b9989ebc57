/*
 * Classifies parameter points against a trim outline, using squared distance to its edges for
 * nearness and ray crossings for the interior. The inside test rejects by box, accepts anything
 * near the boundary, and only then counts crossings. The polygon-taking entry points clean and
 * close the outline first, while the closed variant relies on its caller having done so.
 */
#include "zr_vx_core/superseded/trim_polygon.hpp"

#include <algorithm>
#include <cmath>

#include "zr_vx_core/superseded/tolerances.hpp"
#include "zr_vx_core/superseded/uv_polygon.hpp"

namespace zr_vx_core {

double _point_seg_dist2_uv(const Vec2& p, const Vec2& a, const Vec2& b) {
  const double vx = b[0] - a[0], vy = b[1] - a[1];
  const double wx = p[0] - a[0], wy = p[1] - a[1];
  const double d2 = vx * vx + vy * vy;
  // A segment this short has no usable direction and would make the division below meaningless, so
  // it is treated as the point a.
  if (d2 <= NEGLIGIBLE_MAGNITUDE) return wx * wx + wy * wy;
  // min with 1.0 first: a NaN quotient becomes 1.0.
  const double q = (wx * vx + wy * vy) / d2;
  // Clamping t to 0..1 keeps the nearest point on the segment: for a (0,0), b (4,0), p (6,3), q is
  // 1.5, t becomes 1 and the result is 4 + 9 = 13.
  const double t = std::max(0.0, q < 1.0 ? q : 1.0);
  const double dx = p[0] - (a[0] + vx * t), dy = p[1] - (a[1] + vy * t);
  return dx * dx + dy * dy;
}

namespace {

bool near_closed_boundary(const std::vector<Vec2>& closed, const Vec2& p, double eps) {
  if (closed.size() < 2) return false;
  // A negative eps is clamped before squaring, which would otherwise turn it into a positive
  // tolerance.
  const double e = std::max(eps, 0.0);
  const double e2 = e * e;
  for (std::size_t i = 0; i + 1 < closed.size(); ++i) {
    if (_point_seg_dist2_uv(p, closed[i], closed[i + 1]) <= e2) return true;
  }
  return false;
}

}  // namespace

bool _point_near_poly_boundary(const std::vector<Vec2>& poly, const Vec2& p, double eps) {
  return near_closed_boundary(_closed_uv_poly(poly), p, eps);
}

bool _point_in_closed_uv_poly(const std::vector<Vec2>& closed, const std::optional<UvBox>& bounds,
                              const Vec2& p) {
  if (closed.size() < 4 || !bounds) return false;
  const auto [umin, umax, vmin, vmax] = *bounds;
  const double span = std::max({std::fabs(umax - umin), std::fabs(vmax - vmin), 1.0});
  const double eps = span * UV_EPS_SPAN_FRACTION;
  const double x = p[0], y = p[1];
  // A NaN coordinate gets past these comparisons but fails the distance and crossing tests below,
  // so the answer is still false.
  if (x < umin - eps || x > umax + eps || y < vmin - eps || y > vmax + eps) return false;
  // Must precede the crossing count, which can go either way for a point on an edge.
  if (near_closed_boundary(closed, p, eps)) return true;
  bool inside = false;
  for (std::size_t i = 0; i + 1 < closed.size(); ++i) {
    const double x0 = closed[i][0], y0 = closed[i][1];
    const double x1 = closed[i + 1][0], y1 = closed[i + 1][1];
    // An edge counts only when exactly one end is above y, so a vertex shared by two edges is not
    // counted twice where the outline passes through it, and horizontal edges drop out. In the
    // square (0,0) to (4,4), the point (1,2) has only the edge at x = 4 to its right: one toggle,
    // inside.
    if ((y0 > y) == (y1 > y)) continue;
    const double dy = y1 - y0;
    if (std::fabs(dy) <= NEGLIGIBLE_MAGNITUDE) continue;
    const double xinters = x0 + ((y - y0) * (x1 - x0)) / dy;
    if (x < xinters) inside = !inside;
  }
  return inside;
}

bool _point_in_outer_uv_poly(const std::vector<Vec2>& poly, const Vec2& p) {
  const std::vector<Vec2> closed = _closed_uv_poly(poly);
  if (closed.size() < 4) return false;
  return _point_in_closed_uv_poly(closed, _uv_poly_bounds(closed), p);
}

// Only vertices are tested: an edge crossing the cell with both ends outside it gives false.
bool _poly_point_inside_cell(const std::vector<Vec2>& outer_uv, double u0, double u1, double v0, double v1) {
  const double lo_u = std::min(u0, u1), hi_u = std::max(u0, u1);
  const double lo_v = std::min(v0, v1), hi_v = std::max(v0, v1);
  for (const Vec2& uv : outer_uv) {
    if (lo_u <= uv[0] && uv[0] <= hi_u && lo_v <= uv[1] && uv[1] <= hi_v) return true;
  }
  return false;
}

}  // namespace zr_vx_core
