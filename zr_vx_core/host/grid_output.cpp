/*
 * Turns a point grid into quads in the builder and counts the cells that fail the quad test. The
 * three stages must keep their order: all rows and points are checked, then all nodes are offered
 * to the builder, and only then are quads built from the stored ids. A throw from the checks
 * therefore leaves the builder untouched.
 */
#include "zr_vx_core/host/grid_output.hpp"

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace zr_vx_core {

std::pair<long long, long long> _builder_add_complete_grid_checked(QuadObjBuilder& builder,
                                                                   const std::string& group,
                                                                   const PointGrid& grid, bool reverse,
                                                                   double fit_tol_cm) {
  if (grid.size() < 2 || grid[0].size() < 2) return {0, 0};
  const std::size_t rows = grid.size(), cols = grid[0].size();
  // The whole grid is checked first: a cage never receives part of a grid, nor a point that
  // stands in for one that could not be placed.
  for (std::size_t j = 0; j < rows; ++j) {
    if (grid[j].size() < cols) throw std::out_of_range("grid row " + std::to_string(j) + " is shorter than the first row");
    for (std::size_t i = 0; i < cols; ++i)
      if (!_finite_pt3(grid[j][i]))
        throw std::invalid_argument("grid point (" + std::to_string(j) + ", " + std::to_string(i) + ") is not finite");
  }

  std::vector<std::vector<std::int64_t>> ids(rows, std::vector<std::int64_t>(cols));
  for (std::size_t j = 0; j < rows; ++j)
    for (std::size_t i = 0; i < cols; ++i) ids[j][i] = builder.add_vertex(grid[j][i]);

  long long qn = 0, bad = 0;
  for (std::size_t j = 0; j + 1 < rows; ++j) {
    for (std::size_t i = 0; i + 1 < cols; ++i) {
      // Both orders start at (j, i) and have (j+1, i+1) as third corner, so reverse swaps only the
      // second and fourth and turns the normal round.
      const std::size_t cj[4] = {j, reverse ? j + 1 : j, j + 1, reverse ? j : j + 1};
      const std::size_t ci[4] = {i, reverse ? i : i + 1, i + 1, reverse ? i + 1 : i};
      QuadIds q{};
      std::vector<Vec3> pts(4);
      for (int k = 0; k < 4; ++k) {
        q[k] = ids[cj[k]][ci[k]];
        pts[k] = grid[cj[k]][ci[k]];
      }
      // A failing cell is counted but its quad is still added, so qn is the full cell count: 6 for
      // a grid of 3 x 4 points.
      if (!_quad_geom_ok(pts, fit_tol_cm)) ++bad;
      // std::unique finds only adjacent repeats, so a copy is sorted and q keeps its winding.
      std::array<std::int64_t, 4> sorted = q;
      std::sort(sorted.begin(), sorted.end());
      if (std::unique(sorted.begin(), sorted.end()) != sorted.end()) {
        for (int k = 0; k < 4; ++k) q[k] = builder.append_vertex(pts[k]);
      }
      builder.append_quad(group, q);
      ++qn;
    }
  }
  return {qn, bad};
}

}  // namespace zr_vx_core
