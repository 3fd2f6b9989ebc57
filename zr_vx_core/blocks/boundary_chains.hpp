// The number of connected chains that the boundary edges of a selection form, followed by the
// positions of their end points rather than by vertex identities.
#pragma once

#include <cstdint>
#include <vector>

#include "zr_vx_core/blocks/polyline_fractions.hpp"

namespace zr_vx_core {

// `boundary` holds the polylines of the edges that one outer loop of the selection uses only
// once (a missing or empty polyline is passed as nullptr or empty and skipped). End points
// meet when they round to the same cell of a grid of step max(1e-08, median_cell * 1e-4) cm
// (round half to even per coordinate); a polyline joins the cells of its first and last point.
// Returns the number of distinct chains among the first points of the non-empty polylines.
std::int64_t _boundary_chain_count(const std::vector<const Polyline3*>& boundary, double median_cell);

}  // namespace zr_vx_core
