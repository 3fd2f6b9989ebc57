#pragma once
// Scan-line lattices inside a face's outer parameter-space outline: the span of each scan line,
// the repair of lines that found none, and the choice between row-wise and column-wise scans.
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "zr_vx_core/host/coons_uv.hpp"
#include "zr_vx_core/host/uv_box.hpp"
#include "zr_vx_core/host/vec.hpp"

namespace zr_vx_core {

// One scan line: the coordinate its crossings were found at (possibly nudged, interpolated or
// copied) and its first and last crossing. A failed line is (false, requested coord, 0, 0).
struct ScanSpan {
  bool ok = false;
  double coord = 0.0;
  double lo = 0.0;
  double hi = 0.0;
  bool operator==(const ScanSpan&) const = default;
};

// The span of the scan line at `coord` (axis as in _line_poly_intersections) between the
// outline's extreme coordinates: a line on an extreme is first moved inward, then the line and
// growing nudges of it are tried until one crosses the outline at least twice.
ScanSpan _span_at_scan(const std::vector<Vec2>& poly, double coord, char axis, double min_coord,
                       double max_coord);

// (filled spans, number of spans that were not valid). A failed span takes the line-index
// interpolation of its nearest valid neighbours, or a copy of the only neighbour on one side;
// with no valid span at all the list comes back unchanged.
std::pair<std::vector<ScanSpan>, int> _fill_invalid_spans(const std::vector<ScanSpan>& spans);

// The record beside a scan lattice. `bbox` is (umin, umax, vmin, vmax); larger `score` wins.
struct ScanGridInfo {
  std::string orientation;
  int invalid = 0;
  double avg_width = 0.0;
  double min_width = 0.0;
  UvBox bbox{};
  std::tuple<int, double, double> score{0, 0.0, 0.0};  // (-invalid, min_width, avg_width)
};

struct ScanCandidate {
  UvGrid grid_uv;
  ScanGridInfo info;
};

// trunc(v_div) + 1 rows of trunc(u_div) + 1 pairs laid along scan lines of constant v
// ("rows_v") or, for any other orientation, constant u. No value when the outline has no box
// or a box of width or height 1e-12 or less.
std::optional<ScanCandidate> _scan_candidate(const std::vector<Vec2>& poly, double u_div,
                                             double v_div, const std::string& orientation);

// The better of the "rows_v" and "cols_u" candidates (ties go to "rows_v"). Throws
// std::runtime_error "boundary scan candidate failed" when neither exists.
ScanCandidate _choose_boundary_scan_grid(const std::vector<Vec2>& poly, double u_div, double v_div);

}  // namespace zr_vx_core
