/*
 * Cleans parameter outlines and finds where scan lines cross them. Crossings are computed on the
 * outline as cleaned and closed by _closed_uv_poly, with tolerances scaled to the box from
 * _uv_poly_bounds, and are sorted and thinned by _dedupe_sorted before they are returned.
 */
#include "zr_vx_core/superseded/uv_polygon.hpp"

#include "zr_vx_core/superseded/tolerances.hpp"

#include <algorithm>
#include <cmath>

namespace zr_vx_core {

std::vector<double> _dedupe_sorted(const std::vector<double>& vals, double tol) {
  std::vector<double> sorted;
  sorted.reserve(vals.size());
  for (double v : vals) {
    // NaN has to go before the sort, as it breaks the ordering std::sort requires.
    if (_finite_num(v)) sorted.push_back(v);
  }
  std::sort(sorted.begin(), sorted.end());
  std::vector<double> kept;
  for (double v : sorted) {
    // Comparing with the last kept value, not the previous one, thins a run: with tol 1, the
    // values 0, 0.6, 1.2, 1.8 leave 0 and 1.2.
    if (kept.empty() || v - kept.back() > tol) kept.push_back(v);
  }
  return kept;
}

std::optional<UvBox> _uv_poly_bounds(const std::vector<Vec2>& poly) {
  bool any_u = false, any_v = false;
  double umin = 0.0, umax = 0.0, vmin = 0.0, vmax = 0.0;
  for (const Vec2& p : poly) {
    // The axes are independent: a point (NaN, 5) still widens the v range.
    if (_finite_num(p[0])) {
      umin = any_u ? std::min(umin, p[0]) : p[0];
      umax = any_u ? std::max(umax, p[0]) : p[0];
      any_u = true;
    }
    if (_finite_num(p[1])) {
      vmin = any_v ? std::min(vmin, p[1]) : p[1];
      vmax = any_v ? std::max(vmax, p[1]) : p[1];
      any_v = true;
    }
  }
  if (!any_u || !any_v) return std::nullopt;
  return UvBox{umin, umax, vmin, vmax};
}

std::vector<Vec2> _closed_uv_poly(const std::vector<Vec2>& poly) {
  std::vector<Vec2> out;
  out.reserve(poly.size() + 1);
  for (const Vec2& p : poly) {
    if (!_finite_num(p[0]) || !_finite_num(p[1])) continue;
    if (out.empty() || std::fabs(p[0] - out.back()[0]) > UV_POINT_REPEAT || std::fabs(p[1] - out.back()[1]) > UV_POINT_REPEAT)
      out.push_back(p);
  }
  if (out.size() >= 2 && (std::fabs(out.front()[0] - out.back()[0]) > UV_POINT_REPEAT ||
                          std::fabs(out.front()[1] - out.back()[1]) > UV_POINT_REPEAT))
    out.push_back(out.front());
  return out;
}

std::vector<double> _line_poly_intersections(const std::vector<Vec2>& poly, double coord, char axis) {
  const std::vector<Vec2> closed = _closed_uv_poly(poly);
  // Closing repeats the first point, so a triangle has four entries and anything shorter encloses
  // no area.
  if (closed.size() < 4) return {};
  // A closed outline of three or more corners always has a box.
  const UvBox b = *_uv_poly_bounds(closed);
  const double span = std::max({std::fabs(b[1] - b[0]), std::fabs(b[3] - b[2]), 1.0});
  const double eps = span * UV_POLYGON_EPS_FRACTION;
  // For axis 'v' x holds u and y holds v; otherwise they swap, so one loop serves both directions.
  const int xi = axis == 'v' ? 0 : 1;
  const int yi = 1 - xi;
  std::vector<double> xs;
  for (std::size_t i = 0; i + 1 < closed.size(); ++i) {
    const double x0 = closed[i][xi], y0 = closed[i][yi];
    const double x1 = closed[i + 1][xi], y1 = closed[i + 1][yi];
    const double dy = y1 - y0;
    // A nearly parallel edge would make the division by dy unstable, so it gives its two ends when
    // it lies on the line and nothing otherwise.
    if (std::fabs(dy) <= eps) {
      if (std::fabs(coord - y0) <= eps) {
        xs.push_back(x0);
        xs.push_back(x1);
      }
      continue;
    }
    // The half-open ranges make a vertex the outline passes through count once; a lowest vertex is
    // found twice and merged below, a highest one not at all. For the triangle (0,0), (4,0), (2,4)
    // and v = 2, the slanted edges give 3 and 1, returned as 1, 3.
    if ((y0 <= coord && coord < y1) || (y1 <= coord && coord < y0)) {
      const double t = (coord - y0) / dy;
      xs.push_back(x0 + (x1 - x0) * t);
    }
  }
  return _dedupe_sorted(xs, span * UV_DEDUPE_FRACTION);
}

}  // namespace zr_vx_core
