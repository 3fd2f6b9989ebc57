// Cutting a face's corner candidates down to the wanted number: the strongest turns of the
// closed outer loop, spread along it with a spacing that relaxes in fixed steps.
#pragma once

#include <cstdint>
#include <vector>

#include "zr_vx_core/host/vx_calls.hpp"
#include "zr_vx_core/host/vec.hpp"

namespace zr_vx_core {

// "Keep the strongest well-spaced 3-D boundary turns." The distinct candidates ascending when
// there are at most `want`; otherwise exactly `want` of them, ascending. The turning comes
// from the engine's 3-D turning profile, or from the two neighbours of each point when the
// engine fails. Throws std::out_of_range for a candidate outside the loop (when geometry is
// needed) and std::invalid_argument for a negative candidate.
std::vector<std::int64_t> _reduce_corner_indices_v1752(const std::vector<Vec3>& loop_points,
                                                       const std::vector<std::int64_t>& indices,
                                                       const NormalAtFn& normal_at, std::int64_t want = 4);

}  // namespace zr_vx_core
