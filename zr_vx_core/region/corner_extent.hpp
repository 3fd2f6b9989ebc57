// Four corners of a closed model-space boundary loop chosen from its shape: the loop's extreme
// points in the diagonal directions of a plane frame along its longest chord.
#pragma once

#include <vector>

#include "platform/api/brep.hpp"
#include "zr_vx_core/host/vec.hpp"

namespace zr_vx_core {

// Four indices into `pts` (a closed loop without a closing duplicate) in loop order, starting
// after the widest gap between consecutive corners, each corner at least max(2, n / 12) loop
// steps from the others where the loop allows. `face` only serves the loop's normal. A loop of
// fewer than four points, one whose sampled points coincide, or one without four distinct
// corners gives the even split [0, n / 4, n / 2, 3n / 4]. Points whose plane coordinates are
// not finite (a NaN or infinite coordinate) throw std::invalid_argument before any corner is
// ranked.
std::vector<long long> _choose_four_corners_by_extent(const std::vector<Vec3>& pts,
                                                      const platform::Ptr<platform::BRepFace>& face = nullptr);

}  // namespace zr_vx_core
