// The four sides of a face block mapped into the face's own surface parameters, as one
// continuous and exactly closed parameter loop.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "platform/api/brep.hpp"
#include "zr_vx_core/host/vec.hpp"

namespace zr_vx_core {

// Four UV polylines, one per input side, in the input's order and direction; consecutive sides
// share their corner pair and side 3 ends exactly on side 0's first pair.
using BlockBoundaryUv = std::vector<std::vector<Vec2>>;

// (residual, winding) of a closure difference against a period: winding = delta / period rounded
// half to even when period > 1e-12, else (delta, 0).
std::pair<double, long long> closure_residual(double delta, double period);

// The block boundary (side 0 whole, then sides 1 to 3 without their first points) in the face's
// parameters: each point placed by the face's own evaluator, else by its surface's; the loop made
// continuous across seams. No value when a point cannot be placed, when the loop does not close
// within 1e-07 x its parameter scale or winds around a closed direction (logged), or when the
// sides do not add up to 2 (u + v) + 1 points. Throws std::invalid_argument unless there are
// four sides of at least two points; host failures of the face's evaluator reach the caller.
std::optional<BlockBoundaryUv> _block_boundary_uv_v1751(const platform::Ptr<platform::BRepFace>& face,
                                                       const std::vector<std::vector<Vec3>>& side_points);

}  // namespace zr_vx_core
