// Bringing the corner set of one closed boundary loop up to four corners, at the places where
// the boundary turns most (quarter points of the arc length on near-uniform loops).
#pragma once

#include <functional>
#include <vector>

#include "zr_vantro_engine/loop_item.hpp"

namespace zr_vantro_engine {

// The ascending distinct corner indices: the given ones (each taken modulo the item count)
// and those added, with `forced` set on the item of every returned index. The turning comes
// from the 3-D points with `normal_at` when given, else from the 2-D points; arc positions
// always from the closed 2-D loop. May return fewer than four (near-uniform loops whose
// quarters fall on cut items or near given corners, loops of fewer than four items) and, on
// near-uniform loops, more. Throws for an empty loop, a loop of zero 2-D perimeter, and passes
// on failures of `normal_at`.
std::vector<long long> _augment_corners_to_four(const ItemLoop& loop, const std::vector<long long>& idxs,
                                                double corner_thresh_deg = 32.0,
                                                const std::function<Vec3(const Vec3&)>& normal_at = nullptr);

}  // namespace zr_vantro_engine
