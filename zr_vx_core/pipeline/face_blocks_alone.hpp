#pragma once
// A face of a region built one by one as the block road builds it when it is converted alone:
// one four-sided block, its grid among the block road's candidates (the contour-offset grid of a
// tube between two rims first), with every stretch of its edges along the rims of the cages
// built before it divided on their rim vertices, so that the cages meet on the same vertices.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zr_vx_core/blocks/block_plan.hpp"
#include "zr_vx_core/pipeline/build_run.hpp"

namespace zr_vx_core {

// The nodes each pinned stretch (segment) of a block plan is divided on, from its start to its end.
using PinnedStretches = SegmentMap<std::vector<Vec3>>;

// Gives every segment of `pins` in the one-face plan `plan` as many divisions as it has nodes
// less one, and each side opposite a side so held the same total: where the totals of two
// opposite sides differ, the one segment of the other side that is not pinned (and not on the
// first side) takes up the difference. False, with the plan's counts left anywhere, where that
// cannot be done (both sides pinned to different totals, a side with no such segment, or a
// segment left with no division).
bool pin_plan_divisions(BlockPlan& plan, const PinnedStretches& pins);

// Adds to the run's cages the cage the block road builds of the run's face at `position` (named
// `label` in the log) alone, follow-compensated where `follow` says so, its quads in `group`: its
// segments along the rims of the run's cages (of its own body's cages, where the selection spans
// touching bodies) divided on their rim vertices, and its vertices there those cages' own (in the
// raw cage their raw twins). Answers the quads added; nothing is added, and no value answered,
// where the block road would not build the face alone (a face with a hole, not four-sided, a plan
// that does not solve or a build that fails), where a rim runs along only part of a segment,
// where opposite sides cannot take the rims' counts, or where its cage would cross the cages
// built before it.
std::optional<std::int64_t> build_face_blocks_on_rims(BuildRunState& s, std::size_t position, const std::string& label,
                                                      const std::string& group, bool follow);

}  // namespace zr_vx_core
