#pragma once
// The lattice of a face's parameter box and which of its cells belong to the face: a cell is
// kept when its centre lies inside the outer trim polygon, and optionally also when it touches
// the polygon by a corner or holds one of its vertices.
#include <utility>
#include <vector>

#include "zr_vx_core/host/vec.hpp"

namespace zr_vx_core {

// mask[j][i]: the cell between v values j, j + 1 and u values i, i + 1 is kept.
using CellMask = std::vector<std::vector<bool>>;

// max(1, trunc(n)) + 1 values a + ((b - a) * i) / n; the last is computed, not set to b.
std::vector<double> _make_uv_values(double a, double b, double n);

// (mask, number of kept cells). The polygon is cleaned once; every cell costs one inside test,
// and with include_boundary_cells up to five and a pass over the raw vertices.
std::pair<CellMask, long long> _cell_mask_from_outer_poly(const std::vector<Vec2>& outer_uv,
                                                          const std::vector<double>& u_vals,
                                                          const std::vector<double>& v_vals,
                                                          bool include_boundary_cells = false);

}  // namespace zr_vx_core
