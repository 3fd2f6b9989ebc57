/*
 * Decides whether points, segments and triangles meet within a caller-given tolerance, and
 * measures the distance between two 3-D segments. The 2-D tests all rest on one signed-area
 * product. The 3-D triangle test looks for an axis that separates the pair, and hands triangles
 * lying in one plane to the 2-D tests after dropping a coordinate. Nothing is stored between
 * calls, so order does not matter.
 */
#include "zr_vantro_engine/predicates.hpp"
#include "zr_vantro_engine/tolerances.hpp"

#include <algorithm>
#include <cmath>

namespace zr_vantro_engine {

// The result equals the distance of c from line a-b times the length of a-b, so callers comparing
// it with epsilon apply a tighter distance limit to longer segments.
double _orient2d(const Vec2& a, const Vec2& b, const Vec2& c) {
  return (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
}

bool _point_on_segment2d(const Vec2& p, const Vec2& a, const Vec2& b, double epsilon) {
  // The negated comparison also rejects NaN, which would pass a plain "greater than" test.
  if (!(std::fabs(_orient2d(a, b, p)) <= epsilon)) return false;
  // A small orientation value only shows that p is near the infinite line, so the box limits it to
  // the segment's extent.
  if (!(std::min(a[0], b[0]) - epsilon <= p[0] && p[0] <= std::max(a[0], b[0]) + epsilon))
    return false;
  return std::min(a[1], b[1]) - epsilon <= p[1] && p[1] <= std::max(a[1], b[1]) + epsilon;
}

bool _segments_intersect2d(const Vec2& a, const Vec2& b, const Vec2& c, const Vec2& d,
                           double epsilon) {
  const double first = _orient2d(a, b, c);
  const double second = _orient2d(a, b, d);
  const double third = _orient2d(c, d, a);
  const double fourth = _orient2d(c, d, b);
  // A proper crossing needs c and d strictly on opposite sides of a-b, and a and b strictly on
  // opposite sides of c-d.
  const bool ab = (first > epsilon && second < -epsilon) || (first < -epsilon && second > epsilon);
  const bool cd = (third > epsilon && fourth < -epsilon) || (third < -epsilon && fourth > epsilon);
  if (ab && cd) return true;
  // Touching and collinear pairs fail the strict test. Any such contact puts an end point of one
  // segment on the other, so four end point checks cover them.
  if (std::fabs(first) <= epsilon && _point_on_segment2d(c, a, b, epsilon)) return true;
  if (std::fabs(second) <= epsilon && _point_on_segment2d(d, a, b, epsilon)) return true;
  if (std::fabs(third) <= epsilon && _point_on_segment2d(a, c, d, epsilon)) return true;
  if (std::fabs(fourth) <= epsilon && _point_on_segment2d(b, c, d, epsilon)) return true;
  return false;
}

bool _point_in_triangle2d(const Vec2& p, const Triangle2& triangle, double epsilon) {
  double signs[3];
  for (int i = 0; i < 3; ++i) signs[i] = _orient2d(triangle[i], triangle[(i + 1) % 3], p);
  bool any_pos = false;
  for (double s : signs)
    if (s > epsilon) any_pos = true;
  // With no positive sign, p is inside a clockwise triangle or on its boundary. Otherwise the
  // winding must be counter-clockwise and a single negative sign puts p outside.
  if (!any_pos) return true;
  for (double s : signs)
    if (s < -epsilon) return false;
  return true;
}

bool _coplanar_triangles_intersect(const Triangle3& first, const Triangle3& second,
                                   const Vec3& normal, double epsilon) {
  // Dropping the axis with the largest normal component keeps the projected triangles from
  // collapsing to a line. Projection may reverse the winding, which the 2-D tests accept.
  int axis = 0;
  double best = std::fabs(normal[0]);
  for (int i = 1; i < 3; ++i) {
    if (std::fabs(normal[i]) > best) {
      best = std::fabs(normal[i]);
      axis = i;
    }
  }
  auto project = [axis](const Vec3& p) -> Vec2 {
    if (axis == 0) return Vec2{p[1], p[2]};
    if (axis == 1) return Vec2{p[0], p[2]};
    return Vec2{p[0], p[1]};
  };
  Triangle2 a{project(first[0]), project(first[1]), project(first[2])};
  Triangle2 b{project(second[0]), project(second[1]), project(second[2])};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      if (_segments_intersect2d(a[i], a[(i + 1) % 3], b[j], b[(j + 1) % 3], epsilon)) return true;
  // When no edges meet, the triangles are either apart or nested, so one corner of each settles
  // it.
  return _point_in_triangle2d(a[0], b, epsilon) || _point_in_triangle2d(b[0], a, epsilon);
}

bool _triangles_intersect3d(const Triangle3& first, const Triangle3& second, double epsilon) {
  Vec3 edge_a[3], edge_b[3];
  for (int i = 0; i < 3; ++i) {
    edge_a[i] = _sub(first[(i + 1) % 3], first[i]);
    edge_b[i] = _sub(second[(i + 1) % 3], second[i]);
  }
  const Vec3 normal_a = _cross(edge_a[0], edge_a[1]);
  const Vec3 normal_b = _cross(edge_b[0], edge_b[1]);
  const double length_a = _length(normal_a);
  const double length_b = _length(normal_b);
  if (length_a <= epsilon * epsilon || length_b <= epsilon * epsilon) return false;
  // The cross product's length is length_a * length_b times the sine of the angle between the
  // planes, so this bounds the angle whatever the triangle sizes.
  const bool parallel = _length(_cross(normal_a, normal_b)) <= length_a * length_b * PARALLEL_NORMALS_FRACTION;
  // normal_a is not normalised, so this is the distance times length_a, and the next test scales
  // epsilon to match.
  const double plane_distance = std::fabs(_dot(normal_a, _sub(second[0], first[0])));
  if (parallel && plane_distance <= epsilon * length_a)
    return _coplanar_triangles_intersect(first, second, normal_a, epsilon);
  auto separated_on = [&](const Vec3& axis) {
    const double axis_length = _length(axis);
    // Parallel edges give a cross product near zero, which has no usable direction and so proves
    // nothing.
    if (axis_length <= NEGLIGIBLE_LENGTH) return false;
    double fp[3], sp[3];
    for (int i = 0; i < 3; ++i) {
      fp[i] = _dot(axis, first[i]);
      sp[i] = _dot(axis, second[i]);
    }
    // Projections grow with the axis length, so the margin is scaled too and epsilon stays a real
    // distance.
    const double margin = epsilon * axis_length;
    const double fmax = std::max({fp[0], fp[1], fp[2]});
    const double fmin = std::min({fp[0], fp[1], fp[2]});
    const double smax = std::max({sp[0], sp[1], sp[2]});
    const double smin = std::min({sp[0], sp[1], sp[2]});
    return fmax < smin - margin || smax < fmin - margin;
  };
  if (separated_on(normal_a)) return false;
  if (separated_on(normal_b)) return false;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      if (separated_on(_cross(edge_a[i], edge_b[j]))) return false;
  // Triangles in planes a hair apart in angle (a flat cage whose vertices moved off the plane by
  // rounding) are separated within the plane, across an edge: the edge cross products above lie
  // almost along the normals, and their tolerance margin swallows the in-plane gap. The in-plane
  // edge normals of either triangle catch that gap; any separating axis proves the triangles
  // apart, so these never hide a real meeting.
  for (int i = 0; i < 3; ++i) {
    if (separated_on(_cross(normal_a, edge_a[i]))) return false;
    if (separated_on(_cross(normal_b, edge_b[i]))) return false;
  }
  return true;
}

// Minimises |w + s*u - t*v|, keeping s and t as fractions so each can be clamped before dividing.
// For a=(0,0,0), b=(2,0,0), c=(3,1,0), d=(3,3,0), s_num 24 exceeds 16 and is clamped, t_num
// becomes -2 and is clamped to 0, and s stays 1, giving distance sqrt(2).
SegmentDistance _segment_distance3d(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& d) {
  const Vec3 u = _sub(b, a);
  const Vec3 v = _sub(d, c);
  const Vec3 w = _sub(a, c);
  const double aa = _dot(u, u);
  const double bb = _dot(u, v);
  const double cc = _dot(v, v);
  const double dd = _dot(u, w);
  const double ee = _dot(v, w);
  const double denom = aa * cc - bb * bb;
  const double small = NEGLIGIBLE_DIVISOR;
  double s_num, s_den, t_num, t_den;
  // Parallel or zero-length segments have no unique solution, so s starts at 0 and t follows from
  // it.
  if (denom < small) {
    s_num = 0.0;
    s_den = 1.0;
    t_num = ee;
    t_den = cc;
  } else {
    s_num = bb * ee - cc * dd;
    t_num = aa * ee - bb * dd;
    s_den = t_den = denom;
    // Clamping s moves the best t, which is recomputed for s = 0 here and for s = 1 below.
    if (s_num < 0.0) {
      s_num = 0.0;
      t_num = ee;
      t_den = cc;
    } else if (s_num > s_den) {
      s_num = s_den;
      t_num = ee + bb;
      t_den = cc;
    }
  }
  // Clamping t in turn requires a fresh s, found by projecting c onto a-b, or d in the branch for
  // t = 1, and clamping again.
  if (t_num < 0.0) {
    t_num = 0.0;
    if (-dd < 0.0) {
      s_num = 0.0;
    } else if (-dd > aa) {
      s_num = s_den;
    } else {
      s_num = -dd;
      s_den = aa;
    }
  } else if (t_num > t_den) {
    t_num = t_den;
    if (-dd + bb < 0.0) {
      s_num = 0.0;
    } else if (-dd + bb > aa) {
      s_num = s_den;
    } else {
      s_num = -dd + bb;
      s_den = aa;
    }
  }
  // The floor on the denominator avoids dividing by zero when a segment has no length.
  const double s = std::fabs(s_num) < small ? 0.0 : s_num / std::max(s_den, small);
  const double t = std::fabs(t_num) < small ? 0.0 : t_num / std::max(t_den, small);
  const Vec3 delta = _sub(_add(w, _scale(u, s)), _scale(v, t));
  return SegmentDistance{_length(delta), s, t};
}

}  // namespace zr_vantro_engine
