#pragma once
// Rung 7, its holed faces last.
#include "zr_vx_core/pipeline/region_road/road.hpp"

namespace zr_vx_core::region_road {

// From the run before the closed region's patches (which stand): the patches of its faces without
// holes, each on the rims of those built before it, then its holed faces as each converts alone,
// their outer rims on the patches' vertices and their walled holes open on the rims of their walls;
// kept where that cage is whole and clear.
Climbed holed_faces_last(BuildRunState& s, OnRung& on);

}  // namespace zr_vx_core::region_road
