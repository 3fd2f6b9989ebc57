/*
 * Lays a lattice of (u, v) pairs inside an outline by cutting it with parallel scan lines and
 * spacing points evenly between each line's first and last crossing. _choose_boundary_scan_grid
 * drives the work: _scan_candidate runs once per orientation, takes one span per line from
 * _span_at_scan, lets _fill_invalid_spans repair the failures and scores the outcome. Repair has
 * to wait until the whole scan is done, because a failed line borrows from valid lines on both
 * sides of it.
 */
#include "zr_vx_core/superseded/scan_grid.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <stdexcept>

#include "zr_vantro_engine/py_compat.hpp"
#include "zr_vx_core/superseded/tolerances.hpp"
#include "zr_vx_core/superseded/uv_polygon.hpp"

namespace zr_vx_core {

ScanSpan _span_at_scan(const std::vector<Vec2>& poly, double coord, char axis, double min_coord,
                       double max_coord) {
  // The floor of 1.0 keeps the steps from shrinking to nothing on a narrow box: one 0.2 wide is
  // stepped as if it were 1 wide. It also keeps the division by rng below away from zero.
  const double rng = std::max(std::fabs(max_coord - min_coord), 1.0);
  std::vector<double> candidates;
  // A line on an extreme may only touch the outline at a corner or run along an edge, so positions
  // further inside are queued ahead of the nudges and win if they cross.
  if (coord <= min_coord + rng * SCAN_EDGE_FRACTION) {
    for (double f : SCAN_INWARD_FRACTIONS) candidates.push_back(min_coord + rng * f);
  } else if (coord >= max_coord - rng * SCAN_EDGE_FRACTION) {
    for (double f : SCAN_INWARD_FRACTIONS) candidates.push_back(max_coord - rng * f);
  }
  for (double f : SCAN_NUDGE_FRACTIONS) candidates.push_back(coord + rng * f);

  std::set<double> seen;
  for (double cc : candidates) {
    if (cc < min_coord - rng * SCAN_RANGE_MARGIN_FRACTION || cc > max_coord + rng * SCAN_RANGE_MARGIN_FRACTION) continue;
    // Positions that agree to 14 decimals of the range count as one, so the same line is not
    // intersected twice.
    const double key = zr_vantro_engine::py_round(cc / rng, 14);
    if (!seen.insert(key).second) continue;
    const std::vector<double> xs = _line_poly_intersections(poly, cc, axis);
    // Inner crossings are dropped: a concave outline crossed at 0, 2, 5 and 9 gives the span 0 to
    // 9.
    if (xs.size() >= 2) return ScanSpan{true, cc, xs.front(), xs.back()};
  }
  return ScanSpan{false, coord, 0.0, 0.0};
}

std::pair<std::vector<ScanSpan>, int> _fill_invalid_spans(const std::vector<ScanSpan>& spans) {
  std::vector<std::size_t> valid;
  for (std::size_t i = 0; i < spans.size(); ++i) {
    if (spans[i].ok) valid.push_back(i);
  }
  if (valid.empty()) return {spans, static_cast<int>(spans.size())};
  std::vector<ScanSpan> out = spans;
  int count = 0;
  // Neighbours are read from `spans` while results go to `out`, so a filled line never becomes the
  // source for another one.
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (spans[i].ok) continue;
    ++count;
    // The nearest valid index on each side of i.
    const auto right_it = std::upper_bound(valid.begin(), valid.end(), i);
    const bool has_right = right_it != valid.end();
    const bool has_left = right_it != valid.begin();
    if (has_left && has_right) {
      const std::size_t a = *(right_it - 1), b = *right_it;
      const double ta = static_cast<double>(i - a) / static_cast<double>(std::max<std::size_t>(1, b - a));
      const ScanSpan& sa = spans[a];
      const ScanSpan& sb = spans[b];
      out[i] = ScanSpan{true, sa.coord + (sb.coord - sa.coord) * ta, sa.lo + (sb.lo - sa.lo) * ta,
                        sa.hi + (sb.hi - sa.hi) * ta};
    } else if (has_left) {
      out[i] = spans[*(right_it - 1)];
    } else {
      out[i] = spans[*right_it];
    }
  }
  return {out, count};
}

std::optional<ScanCandidate> _scan_candidate(const std::vector<Vec2>& poly, double u_div,
                                             double v_div, const std::string& orientation) {
  const std::optional<UvBox> b = _uv_poly_bounds(poly);
  if (!b) return std::nullopt;
  const auto [umin, umax, vmin, vmax] = *b;
  const double du = umax - umin, dv = vmax - vmin;
  if (std::fabs(du) <= ZERO_UV_SPAN || std::fabs(dv) <= ZERO_UV_SPAN) return std::nullopt;
  const long long nu = _int_trunc(u_div), nv = _int_trunc(v_div);
  // A count of 0 still scans one line, and the divisor of 1 keeps its position from becoming 0 /
  // 0.
  const double nu_d = static_cast<double>(std::max(1LL, nu));
  const double nv_d = static_cast<double>(std::max(1LL, nv));
  const bool rows = orientation == "rows_v";

  std::vector<ScanSpan> raw;
  const long long lines = rows ? nv : nu;
  // Both ends are included, so the first and last lines fall on the box's extremes: vmin 0, dv 2
  // and 4 divisions scan v = 0, 0.5, 1, 1.5 and 2.
  for (long long k = 0; k <= lines; ++k) {
    if (rows) {
      raw.push_back(_span_at_scan(poly, vmin + dv * static_cast<double>(k) / nv_d, 'v', vmin, vmax));
    } else {
      raw.push_back(_span_at_scan(poly, umin + du * static_cast<double>(k) / nu_d, 'u', umin, umax));
    }
  }
  auto [spans, invalid] = _fill_invalid_spans(raw);

  ScanCandidate cand;
  if (rows) {
    for (const ScanSpan& s : spans) {
      std::vector<Vec2> row;
      for (long long i = 0; i <= nu; ++i) {
        const double t = static_cast<double>(i) / nu_d;
        row.push_back(Vec2{s.lo + (s.hi - s.lo) * t, s.coord});
      }
      cand.grid_uv.push_back(std::move(row));
    }
  } else {
    // Each span is a column here, so the loops are swapped to keep grid_uv[j][i] running along v
    // with j and along u with i, as in the row-wise case.
    for (long long j = 0; j <= nv; ++j) {
      const double t = static_cast<double>(j) / nv_d;
      std::vector<Vec2> row;
      for (const ScanSpan& s : spans) row.push_back(Vec2{s.coord, s.lo + (s.hi - s.lo) * t});
      cand.grid_uv.push_back(std::move(row));
    }
  }
  double sum = 0.0;
  double min_width = 0.0;
  for (std::size_t k = 0; k < spans.size(); ++k) {
    const double w = std::fabs(spans[k].hi - spans[k].lo);
    sum += w;
    min_width = k == 0 ? w : std::min(min_width, w);
  }
  ScanGridInfo& info = cand.info;
  info.orientation = orientation;
  info.invalid = invalid;
  info.avg_width = sum / static_cast<double>(std::max<std::size_t>(1, spans.size()));
  info.min_width = min_width;
  info.bbox = *b;
  // Tuples compare from the left, so a candidate with fewer repaired lines wins before widths are
  // looked at: (0, 0.1, 0.4) beats (-1, 0.9, 0.9).
  info.score = {-invalid, info.min_width, info.avg_width};
  return cand;
}

ScanCandidate _choose_boundary_scan_grid(const std::vector<Vec2>& poly, double u_div, double v_div) {
  const double nu = static_cast<double>(_int_trunc(u_div));
  const double nv = static_cast<double>(_int_trunc(v_div));
  std::vector<ScanCandidate> kept;
  for (const char* orientation : {"rows_v", "cols_u"}) {
    // A candidate is refused only because of the outline's box, which does not depend on the
    // orientation, so either both are kept or neither is.
    if (auto c = _scan_candidate(poly, nu, nv, orientation)) kept.push_back(std::move(*c));
  }
  if (kept.empty()) throw std::runtime_error("boundary scan candidate failed");
  // The sort must be stable: equal scores keep the order of the loop above, which tries "rows_v"
  // first.
  std::stable_sort(kept.begin(), kept.end(),
                   [](const ScanCandidate& a, const ScanCandidate& b) { return a.info.score > b.info.score; });
  return kept.front();
}

}  // namespace zr_vx_core
