#pragma once
// Rung 1, the region's own cage.
#include "zr_vx_core/pipeline/region_road/road.hpp"

namespace zr_vx_core::region_road {

// One sheet over the region's domain, split at its necks; where it leaves part of its faces
// bare or still crosses the cages built before it, it stands while its faces are built one by
// one; where it lies far off its faces, or fails, it gives way.
Climbed own_cage(BuildRunState& s, OnRung& on);

}  // namespace zr_vx_core::region_road
