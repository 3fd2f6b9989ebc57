#pragma once
// Rung 6, the last: faces built alone.
#include "zr_vx_core/pipeline/region_road/road.hpp"

namespace zr_vx_core::region_road {

// Every face of the region built as it converts alone, a face whose own cage still crosses the
// cages built before it on its fallback grid where that is clear of them; where it is not kept,
// the failures that name why (the face not built alone, or the faces whose cages cross).
Climbed faces_alone(BuildRunState& s, OnRung& on);

}  // namespace zr_vx_core::region_road
