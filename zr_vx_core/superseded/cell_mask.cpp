/*
 * Splits a parameter range into evenly spaced values and tests the cells between such values
 * against a trim polygon, trying the centre first and the boundary tests only where asked for and
 * still needed.
 */
#include "zr_vx_core/superseded/cell_mask.hpp"

#include <algorithm>
#include <cmath>

#include "zr_vx_core/superseded/tolerances.hpp"
#include "zr_vx_core/superseded/trim_polygon.hpp"
#include "zr_vx_core/superseded/uv_polygon.hpp"

namespace zr_vx_core {

std::vector<double> _make_uv_values(double a, double b, double n) {
  const long long k = std::max(1LL, _int_trunc(n));
  const double nd = static_cast<double>(k);
  std::vector<double> out;
  out.reserve(static_cast<std::size_t>(k + 1));
  // With a = 0, b = 10 and n = 4.9, k is 4 and the values are 0, 2.5, 5, 7.5 and 10.
  for (long long i = 0; i <= k; ++i) out.push_back(a + ((b - a) * static_cast<double>(i)) / nd);
  return out;
}

std::pair<CellMask, long long> _cell_mask_from_outer_poly(const std::vector<Vec2>& outer_uv,
                                                          const std::vector<double>& u_vals,
                                                          const std::vector<double>& v_vals,
                                                          bool include_boundary_cells) {
  CellMask mask;
  long long included = 0;
  const std::optional<UvBox> bb = _uv_poly_bounds(outer_uv);
  // The 1.0 keeps eps from vanishing for a tiny or missing polygon; a box of 20 by 5 gives a span
  // of 20.
  const double span = bb ? std::max({std::fabs((*bb)[1] - (*bb)[0]), std::fabs((*bb)[3] - (*bb)[2]), 1.0}) : 1.0;
  const double eps = span * UV_EPS_SPAN_FRACTION;
  // Cleaning is idempotent, so testing against the once-cleaned loop answers as the raw one.
  const std::vector<Vec2> closed = _closed_uv_poly(outer_uv);
  const std::optional<UvBox> closed_bounds = _uv_poly_bounds(closed);
  auto inside_at = [&](double u, double v) { return _point_in_closed_uv_poly(closed, closed_bounds, Vec2{u, v}); };
  for (std::size_t j = 0; j + 1 < v_vals.size(); ++j) {
    const double v0 = v_vals[j], v1 = v_vals[j + 1];
    std::vector<bool> row;
    // Without the test, size() - 1 would wrap to a huge number for an empty list.
    row.reserve(u_vals.empty() ? 0 : u_vals.size() - 1);
    for (std::size_t i = 0; i + 1 < u_vals.size(); ++i) {
      const double u0 = u_vals[i], u1 = u_vals[i + 1];
      bool inside = inside_at((u0 + u1) * 0.5, (v0 + v1) * 0.5);
      if (include_boundary_cells && !inside)
        inside = inside_at(u0, v0) || inside_at(u1, v0) || inside_at(u1, v1) || inside_at(u0, v1);
      // Catches a narrow spike that ends inside the cell while missing its centre and corners. The
      // margin eps lets a vertex lying on the cell's edge count too.
      if (include_boundary_cells && !inside)
        inside = _poly_point_inside_cell(outer_uv, u0 - eps, u1 + eps, v0 - eps, v1 + eps);
      row.push_back(inside);
      if (inside) ++included;
    }
    mask.push_back(std::move(row));
  }
  return {mask, included};
}

}  // namespace zr_vx_core
