// Face plans of a block plan grouped into components joined by shared segments: two faces
// belong together when their sides share a segment key (a shared BRep edge or a piece of
// one); faces that touch only at a vertex stay apart. The 1.7.106 face-pitch refinement
// worked per component; the current side redistribution needs no grouping.
#pragma once

#include <vector>

#include "zr_vx_core/blocks/block_plan.hpp"

namespace zr_vx_core {

// The components in ascending order of their smallest plan position, each holding its plans
// (the given records, not copies) in input order. A plan's keys come from its `sides`, else
// from its block's sides; a plan with neither throws std::invalid_argument. An entry given
// twice is placed by position like any other.
std::vector<std::vector<const FaceBlockPlan*>> _face_pitch_components_v17106(
    const std::vector<const FaceBlockPlan*>& plans);
std::vector<std::vector<const FaceBlockPlan*>> _face_pitch_components_v17106(const std::vector<FaceBlockPlan>& plans);

}  // namespace zr_vx_core
