#pragma once
// Rung 5, the crossing faces first.
#include "zr_vx_core/pipeline/region_road/road.hpp"

namespace zr_vx_core::region_road {

// From the run before the closed region's patches (which stand), the faces whose patches cross
// the most built first as each converts alone, up to CROSSING_FACES_BUILT_FIRST of them, the
// other faces' patches on their rims; kept where that cage is whole and clear.
Climbed crossing_faces_first(BuildRunState& s, OnRung& on);

}  // namespace zr_vx_core::region_road
