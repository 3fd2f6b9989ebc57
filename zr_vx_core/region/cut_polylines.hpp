// The outline along which the source faces are split when only some parts of a split region are
// converted: the runs of the selected parts' outlines that do not follow the region's perimeter
// loop, a run seen an even number of times (a chord between two selected parts) cancelling out.
#pragma once

#include <vector>

#include "zr_vx_core/host/vec.hpp"

namespace zr_vx_core {

// The cut polylines of `selected_boundaries` (closed outlines, a repeated closing point within
// tol dropped) against the closed loop `source_loop`, with tol = max(tolerance, 1e-9) as the grid
// step of the point keys. A segment is original (on the loop) when its ends are neighbouring loop
// samples, or, when an end is no loop sample (a cut's far end inserted part-way along a loop
// segment), when both ends lie within tol of one loop segment. Runs of non-original segments
// start where an original segment ends; an outline with no original segment gives one closed
// polyline. Fewer than 3 loop points give nothing. Non-finite coordinates raise.
std::vector<std::vector<Vec3>> _extract_conversion_cut_polylines_v152(
    const std::vector<Vec3>& source_loop, const std::vector<std::vector<Vec3>>& selected_boundaries,
    double tolerance);

}  // namespace zr_vx_core
