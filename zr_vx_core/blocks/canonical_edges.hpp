// One shared node sequence per logical boundary segment of a block plan, for one round.
#pragma once

#include "zr_vx_core/blocks/block_plan.hpp"
#include "zr_vx_core/blocks/block_sides.hpp"

namespace zr_vx_core {

// For every segment of `edge_cache`, in its order: solution-count + 1 nodes at equal arc length
// along the segment's polyline (ends exactly the polyline's ends), interior nodes moved onto the
// BRep edge through its evaluator where the host can place them. Measures each segment's
// equal-arc chord error; a miss beyond 1.001 x the edge tolerance is recorded (and logged) when
// the segment's accuracy count exceeds its solved count, and otherwise stops the call. On
// success writes edge_actual_errors, edge_tolerance_misses, max_edge_deviation and
// edge_tolerance_met into the plan. Throws std::runtime_error "Geometry engine is unavailable",
// "canonical edge {} returned {} nodes for {} divisions" or "uniform canonical edge {} misses
// tolerance: {:.6g}>{:.6g} cm"; the plan is then unchanged.
CanonicalNodeMap _canonical_block_edges_v1751(BlockPlan& block_result);

}  // namespace zr_vx_core
