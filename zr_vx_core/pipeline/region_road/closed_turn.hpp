#pragma once
// The closed regions' turn: the regions waiting for the closed region's patches.
#include "zr_vx_core/pipeline/region_road/road.hpp"

namespace zr_vx_core::region_road {

// The closed regions waiting (road.waiting), each built in the order its walls and neighbours
// ask for, and the finer cells asked of the regions whose rims their patches take.
void build_closed_regions(BuildRunState& s, Road& road);

}  // namespace zr_vx_core::region_road
