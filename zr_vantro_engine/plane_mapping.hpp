// Best-fit plane of a closed 3-D loop: the plane through the plain average of its points,
// perpendicular to its Newell normal, with right-handed orthonormal axes (u x v = n). The 2-D
// image of a non-degenerate loop runs counter-clockwise.
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "zr_vantro_engine/vec.hpp"

namespace zr_vantro_engine {

// Unit normal of a closed loop (no repeated closing point) by Newell's method; exactly
// (0, 0, 1) for a degenerate loop (fewer than three points, collinear, zero area).
Vec3 polygon_newell_normal(const std::vector<Vec3>& pts);

// Two unit axes (u, v) spanning the plane of `normal` (any length; zero stands for (1, 0, 0)),
// with u x v along the normal.
std::pair<Vec3, Vec3> plane_basis(const Vec3& normal);

// The projection onto a loop's plane and back. Immutable; keeps no reference to the loop.
struct PlaneMapping {
  Vec3 origin{};
  Vec3 u{};
  Vec3 v{};
  // (d . u, d . v) with d = p - origin.
  Vec2 to2d(const Vec3& p) const;
  // origin + (p2.x u + p2.y v): a point on the plane.
  Vec3 to3d(const Vec2& p2) const;
  // The two mapping functions as callables, for code that takes a generic mapping.
  std::function<Vec2(const Vec3&)> to2d_fn() const;
  std::function<Vec3(const Vec2&)> to3d_fn() const;
};

// The plane mapping of a closed loop of at least one point. Raises DegenerateInputError for an
// empty loop; degenerate non-empty loops map onto the plane z = origin.z.
PlaneMapping make_plane_mapping(const std::vector<Vec3>& pts3);

}  // namespace zr_vantro_engine
