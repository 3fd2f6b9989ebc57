// Adding a whole grid to the output cage, one quad per cell, with every cell tested.
#pragma once

#include <string>
#include <utility>

#include "zr_vx_core/host/grid_checks.hpp"
#include "zr_vx_core/host/quad_obj_builder.hpp"
#include "zr_vx_core/host/tolerances.hpp"

namespace zr_vx_core {

// Adds every cell of `grid` to `builder` as one quad of group `group` (corners (j,i), (j,i+1),
// (j+1,i+1), (j+1,i), or (j,i), (j+1,i), (j+1,i+1), (j,i+1) with `reverse`) and returns
// (quads added, quads whose grid corners fail the cell test with fit_tol_cm). Nodes are offered
// to the builder's welding row by row; a cell whose corners welded together gets four fresh,
// unwelded vertices at its own corners, so no quad repeats a vertex. A grid with fewer than two
// rows or a first row of fewer than two points adds nothing. A grid with a row shorter than the
// first (std::out_of_range) or with a point that is not finite (std::invalid_argument) is
// refused before anything is added.
std::pair<long long, long long> _builder_add_complete_grid_checked(QuadObjBuilder& builder,
                                                                   const std::string& group,
                                                                   const PointGrid& grid,
                                                                   bool reverse = false,
                                                                   double fit_tol_cm = DEFAULT_GRID_FIT_TOL);

}  // namespace zr_vx_core
