/*
 * Pulls apart grid nodes that lie too close together, so that degenerate cells regain size. It
 * derives a minimum edge length from the tolerance and the grid's own scale, then sweeps rows,
 * columns and diagonals until no bad cell is left, nothing moves or the passes run out. The
 * direction estimators read the same working copy that the sweeps change, so the sweep order
 * affects the result.
 */
#include "zr_vx_core/host/grid_repair.hpp"

#include <algorithm>

#include "zr_vx_core/host/tolerances.hpp"
#include "zr_vx_core/host/vec.hpp"

namespace zr_vx_core {

namespace {
long long row_count(const PointGrid& g) { return static_cast<long long>(g.size()); }
long long col_count(const PointGrid& g) { return g.empty() ? 0 : static_cast<long long>(g[0].size()); }

// The midpoint stays in place, and d must have unit length for the new distance to be min_edge.
// With both nodes at the origin, d = (1, 0, 0) and min_edge 0.1, they end at x = -0.05 and x =
// 0.05.
void open_edge(Vec3& a, Vec3& b, const Vec3& d, double min_edge) {
  const Vec3 mid = _scale(_add(a, b), 0.5);
  a = _add(mid, _scale(d, -0.5 * min_edge));
  b = _add(mid, _scale(d, 0.5 * min_edge));
}
}  // namespace

Vec3 _estimate_horizontal_dir(const PointGrid& grid, long long j, long long i, double min_edge) {
  const long long rows = row_count(grid), cols = col_count(grid);
  for (long long off : {0LL, -1LL, 1LL, -2LL, 2LL}) {
    const long long jj = j + off;
    if (jj < 0 || jj >= rows) continue;
    // At equal distance the left edge is tried first. In a row of 5 points with i = 3 the edges
    // are tried in the order 3, 2, 1, 0, as edge 4 would need a sixth point.
    for (long long radius = 0; radius < std::max(cols, 1LL); ++radius) {
      for (long long ii : {i - radius, i + radius}) {
        if (ii < 0 || ii + 1 >= cols) continue;
        const Vec3 v = _sub(grid[jj].at(ii + 1), grid[jj].at(ii));
        if (_length(v) > min_edge) return _normalize(v, Vec3{1.0, 0.0, 0.0});
      }
    }
  }
  return Vec3{1.0, 0.0, 0.0};
}

Vec3 _estimate_vertical_dir(const PointGrid& grid, long long j, long long i, double min_edge) {
  const long long rows = row_count(grid), cols = col_count(grid);
  for (long long off : {0LL, -1LL, 1LL, -2LL, 2LL}) {
    const long long ii = i + off;
    if (ii < 0 || ii >= cols) continue;
    for (long long radius = 0; radius < std::max(rows, 1LL); ++radius) {
      for (long long jj : {j - radius, j + radius}) {
        if (jj < 0 || jj + 1 >= rows) continue;
        const Vec3 v = _sub(grid[jj + 1].at(ii), grid[jj].at(ii));
        if (_length(v) > min_edge) return _normalize(v, Vec3{1.0, 0.0, 0.0});
      }
    }
  }
  return Vec3{0.0, 1.0, 0.0};
}

GridRepairResult _regularize_degenerate_grid(const PointGrid& grid, double tol_cm) {
  if (grid.size() < 2 || grid[0].size() < 2) return GridRepairResult{grid, 0, 0, 0.0};
  const long long rows = row_count(grid), cols = col_count(grid);
  // Every row must hold the first row's points; a short row fails before anything is done.
  for (const auto& row : grid)
    if (static_cast<long long>(row.size()) < cols) (void)row.at(static_cast<std::size_t>(cols - 1));
  PointGrid g = grid;

  const long long before = _grid_degenerate_count(g, tol_cm).first;
  if (before <= 0) return GridRepairResult{std::move(g), 0, 0, 0.0};
  const double diag = _grid_bbox_diag(g);

  // Edges of no length are left out, so that collapsed ones do not drag the median down.
  std::vector<double> edge_lens;
  for (long long j = 0; j < rows; ++j)
    for (long long i = 0; i + 1 < cols; ++i) {
      const double d = _dist(g[j][i], g[j][i + 1]);
      if (d > ZERO_LENGTH) edge_lens.push_back(d);
    }
  for (long long j = 0; j + 1 < rows; ++j)
    for (long long i = 0; i < cols; ++i) {
      const double d = _dist(g[j][i], g[j + 1][i]);
      if (d > ZERO_LENGTH) edge_lens.push_back(d);
    }
  double median_edge;
  if (!edge_lens.empty()) {
    std::sort(edge_lens.begin(), edge_lens.end());
    // An even count takes the upper middle length: 1, 2, 3, 4 gives 3.
    median_edge = edge_lens[edge_lens.size() / 2];
  } else {
    median_edge = diag / std::max(1.0, static_cast<double>(std::max(rows, cols)));
  }
  // The largest term wins: tol_cm 0.01 and a median edge of 2 give 0.04, unless the diagonal's
  // term is larger.
  const double min_edge = std::max({tol_cm, 0.02 * median_edge, MIN_EDGE_DIAG_FRACTION * diag, MIN_EDGE_FLOOR});

  long long after = before;
  // Opening one edge can shorten its neighbours, which share the moved nodes, so the sweeps
  // repeat.
  for (int pass = 0; pass < 8; ++pass) {
    bool changed = false;
    for (long long j = 0; j < rows; ++j)
      for (long long i = 0; i + 1 < cols; ++i)
        if (_dist(g[j][i], g[j][i + 1]) < min_edge) {
          const Vec3 d = _estimate_horizontal_dir(g, j, i, min_edge);
          open_edge(g[j][i], g[j][i + 1], d, min_edge);
          changed = true;
        }
    for (long long j = 0; j + 1 < rows; ++j)
      for (long long i = 0; i < cols; ++i)
        if (_dist(g[j][i], g[j + 1][i]) < min_edge) {
          const Vec3 d = _estimate_vertical_dir(g, j, i, min_edge);
          open_edge(g[j][i], g[j + 1][i], d, min_edge);
          changed = true;
        }
    for (long long j = 0; j + 1 < rows; ++j)
      for (long long i = 0; i + 1 < cols; ++i) {
        // First diagonal (j, i)-(j+1, i+1), then (j, i+1)-(j+1, i).
        const long long ends[2][4] = {{j, i, j + 1, i + 1}, {j, i + 1, j + 1, i}};
        for (const auto& e : ends) {
          Vec3& a = g[e[0]][e[1]];
          Vec3& b = g[e[2]][e[3]];
          if (_dist(a, b) < min_edge) {
            const long long jb = e[2], ib = e[3];
            // Node b may lie in the last column or row, where no further edge starts, so the index
            // is held at the last edge's start.
            const Vec3 dh = _estimate_horizontal_dir(g, jb, std::min(ib, cols - 2), min_edge);
            const Vec3 dv = _estimate_vertical_dir(g, std::min(jb, rows - 2), ib, min_edge);
            const Vec3 d = _normalize(_add(dh, dv), dh);
            open_edge(a, b, d, min_edge);
            changed = true;
          }
        }
      }
    after = _grid_degenerate_count(g, tol_cm).first;
    // Distances alone drive the sweeps: a cell with well-separated corners on one line moves
    // nothing, so the loop can end with after above 0.
    if (after <= 0 || !changed) break;
  }
  return GridRepairResult{std::move(g), before, after, min_edge};
}

}  // namespace zr_vx_core
