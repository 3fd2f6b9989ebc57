#pragma once
// Rung 2, faces one by one.
#include <cstddef>
#include <vector>

#include "zr_vx_core/pipeline/region_road/road.hpp"

namespace zr_vx_core::region_road {

// Whether a face of a region (run positions `positions`) has a hole: the per-face patches of a
// closed region span each face's outer loop and fill its holes.
bool has_holed_face(const BuildRunState& s, const std::vector<std::size_t>& positions);

// Whether a face of a region (run positions `positions`) has a hole whose edge other faces of the
// region stand on along part of it only (a floor's hole with some of its fillets): the region's
// own hole loop then runs up those faces and back along the rest of the hole's edge, and its cage
// would fill the hole across it. A hole ringed all round by faces of the region is not one of
// these: the region's hole loop is then the far rim of those faces.
bool hole_partly_walled_within(const BuildRunState& s, const std::vector<std::size_t>& positions);

// Each face of the region built as the per-face stage builds it; kept where every face is built
// and the cage is as clear as the rung's reason asks.
Climbed faces_one_by_one(BuildRunState& s, OnRung& on);

}  // namespace zr_vx_core::region_road
