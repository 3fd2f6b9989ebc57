// Interior node grids of four-sided patches in the 2-D layout domain.
//
// A patch is given by four sides that all run with the grid's parameters: `bottom` from corner
// p00 to p10 (row 0), `right` from p10 to p11 (last column), `top_rev` from p01 to p11 (last
// row) and `left_rev` from p00 to p01 (column 0). The grid is indexed grid[j][i], row j, column
// i. Two transfinite blends of the four sides are offered: the linear Coons blend and the
// contour-offset blend, whose weights pass through the smoothstep 3s^2 - 2s^3 so that grid
// lines leave each side nearly parallel to it. None of these functions validates its input: a
// side shorter than its count raises IndexError, a count of zero that is divided by raises
// ZeroDivisionError.
#pragma once

#include <vector>

#include "zr_vantro_engine/vec.hpp"

namespace zr_vantro_engine {

// Rows of 2-D points, grid[j][i].
using Grid2 = std::vector<std::vector<Vec2>>;

// Square linear Coons grid: k = |bottom| - 1 for both directions, k + 1 rows of k + 1 points.
// An empty bottom gives an empty grid.
Grid2 _coons2(const std::vector<Vec2>& bottom, const std::vector<Vec2>& right,
              const std::vector<Vec2>& top_rev, const std::vector<Vec2>& left_rev);

// Rectangular linear Coons grid: cu = |bottom| - 1, cv = |right| - 1, cv + 1 rows of cu + 1
// points. An empty right gives an empty grid.
Grid2 _coons2_rect(const std::vector<Vec2>& bottom, const std::vector<Vec2>& right,
                   const std::vector<Vec2>& top_rev, const std::vector<Vec2>& left_rev);

// Smoothstep weight s^2 (3 - 2 s), clamped to 0 below 0 and 1 above 1.
double _offset_blend_v1798(double s);

// The Coons blend with smoothstep weights: cv + 1 rows of cu + 1 points (cu from bottom, cv from
// right). With cu < 1 or cv < 1, one row holding the points of bottom.
Grid2 _contour_offset_grid2_v1798(const std::vector<Vec2>& bottom, const std::vector<Vec2>& right,
                                  const std::vector<Vec2>& top_rev,
                                  const std::vector<Vec2>& left_rev);

// Cells whose signed area is zero or opposes the majority sign (positive wins ties). Only the
// first row's length is measured; a shorter later row raises IndexError. Grids of fewer than
// two rows or columns have no cells.
long long _grid2_fold_count_v1798(const Grid2& grid);

// The patch's interior grid: the Coons grid (rectangular when `rect`, else square), replaced by
// the contour-offset grid when the layout mode is "contour-offset" and the offset grid folds no
// more cells than the Coons grid.
Grid2 _interior_grid2_v1798(const std::vector<Vec2>& bottom, const std::vector<Vec2>& right,
                            const std::vector<Vec2>& top_rev, const std::vector<Vec2>& left_rev,
                            bool rect = false);

}  // namespace zr_vantro_engine
