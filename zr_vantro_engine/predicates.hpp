// Tolerance-aware tests on boxes, segments and triangles. All tests are closed: touching within
// the tolerance (a shared vertex or edge, touching faces, a gap no wider than the tolerance)
// counts as contact. Every tolerance is given by the caller.
#pragma once

#include <array>

#include "zr_vantro_engine/vec.hpp"

namespace zr_vantro_engine {

// min x, min y, min z, max x, max y, max z.
using Box3 = std::array<double, 6>;
using Triangle2 = std::array<Vec2, 3>;
using Triangle3 = std::array<Vec3, 3>;

// Least distance between two segments and the normalized parameters of the closest points:
// s on a->b (0 at a), t on c->d (0 at c).
struct SegmentDistance {
  double distance = 0.0;
  double s = 0.0;
  double t = 0.0;
};

// The boxes overlap unless one ends before the other begins, on some axis, by more than epsilon.
// Inline: the crossing search asks it of every tree node and box it meets.
inline bool _aabb_overlap3(const Box3& a, const Box3& b, double epsilon) {
  if (a[3] < b[0] - epsilon) return false;
  if (b[3] < a[0] - epsilon) return false;
  if (a[4] < b[1] - epsilon) return false;
  if (b[4] < a[1] - epsilon) return false;
  if (a[5] < b[2] - epsilon) return false;
  if (b[5] < a[2] - epsilon) return false;
  return true;
}

// Twice the signed area of a, b, c: positive when c lies left of a->b. No tolerance.
double _orient2d(const Vec2& a, const Vec2& b, const Vec2& c);

// p on segment a-b: |orient| <= epsilon and p within the segment's box widened by epsilon.
bool _point_on_segment2d(const Vec2& p, const Vec2& a, const Vec2& b, double epsilon);

// Segments a-b and c-d cross or touch (T-junction, shared end, collinear overlap).
bool _segments_intersect2d(const Vec2& a, const Vec2& b, const Vec2& c, const Vec2& d,
                           double epsilon);

// p inside or on the boundary of the triangle (either winding).
bool _point_in_triangle2d(const Vec2& p, const Triangle2& triangle, double epsilon);

// Two triangles of one plane overlap in that plane; `normal` is any normal of the plane.
bool _coplanar_triangles_intersect(const Triangle3& first, const Triangle3& second,
                                   const Vec3& normal, double epsilon);

// Triangle/triangle overlap by separating axes, with the coplanar case handled in 2-D.
// A degenerate triangle (twice its area at most epsilon squared) meets nothing. Besides the two
// normals and the nine edge cross products, each triangle's in-plane edge normals are tried,
// so nearly coplanar triangles apart within their plane are not taken as meeting.
bool _triangles_intersect3d(const Triangle3& first, const Triangle3& second, double epsilon);

// Clamped closest points of segments a-b and c-d.
SegmentDistance _segment_distance3d(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& d);

}  // namespace zr_vantro_engine
