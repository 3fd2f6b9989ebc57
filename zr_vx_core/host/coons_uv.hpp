#pragma once
// A lattice of parameter pairs filling a four-sided region of a face's parameter plane, blended
// from the region's four sides with the bilinearly blended Coons patch.
#include <vector>

#include "zr_vx_core/host/vec.hpp"

namespace zr_vx_core {

// Rows of parameter pairs: row j lies at one value of the second lattice index, node i of a row
// at one value of the first.
using UvGrid = std::vector<std::vector<Vec2>>;

// The sides run between the corners P00 (bottom's first entry), P10 (bottom's last), P01 (top's
// first) and P11 (top's last):
//   bottom P00 -> P10 (u_div + 1 entries), right P10 -> P11 (v_div + 1),
//   top    P01 -> P11 (u_div + 1 entries), left  P00 -> P01 (v_div + 1).
// u_div and v_div are truncated toward zero and raised to at least 1. The result has v_div + 1
// rows of u_div + 1 pairs; row 0 follows bottom, row v_div top, node 0 left, node u_div right.
// A side with too few entries throws std::out_of_range; nothing is guarded.
UvGrid _coons_uv_grid_from_four_sides(const std::vector<Vec2>& bottom,
                                      const std::vector<Vec2>& right,
                                      const std::vector<Vec2>& top,
                                      const std::vector<Vec2>& left, double u_div, double v_div);

}  // namespace zr_vx_core
