#pragma once
// Tests of parameter pairs against a face's outer trim polygon in parameter space: distance to
// an edge, nearness to the outline, inside (boundary included), and loop vertices in a cell.
#include <optional>
#include <vector>

#include "zr_vx_core/host/uv_box.hpp"
#include "zr_vx_core/host/vec.hpp"

namespace zr_vx_core {

// Squared distance from p to the closed segment a-b; to a itself when the segment's squared
// length is at most 1e-30.
double _point_seg_dist2_uv(const Vec2& p, const Vec2& a, const Vec2& b);

// True when p lies within max(eps, 0) of an edge of the cleaned, closed polygon.
bool _point_near_poly_boundary(const std::vector<Vec2>& poly, const Vec2& p, double eps);

// Even-odd inside test with the boundary inside (within span * 1e-10, span = the larger box
// side, at least 1). False for fewer than three usable corners and for a NaN coordinate.
bool _point_in_outer_uv_poly(const std::vector<Vec2>& poly, const Vec2& p);

// The same test on a polygon already cleaned and closed by _closed_uv_poly, given its box:
// callers that test many points clean the polygon once.
bool _point_in_closed_uv_poly(const std::vector<Vec2>& closed, const std::optional<UvBox>& bounds,
                              const Vec2& p);

// True when a raw polygon vertex lies in the closed rectangle (bounds in either order).
bool _poly_point_inside_cell(const std::vector<Vec2>& outer_uv, double u0, double u1, double v0, double v1);

}  // namespace zr_vx_core
