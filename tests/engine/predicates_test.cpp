/*
 * Pins down how the engine's geometric predicates behave at their boundaries, in 2D and 3D.
 * Several cases sit just inside and just outside the tolerance given as the last argument, so a
 * change in how it is applied shows up here. The segment and triangle intersection tables run each
 * row in both argument orders, because the answer must be symmetric. Segment distance is checked
 * first against worked values, then against a brute-force grid of point pairs.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "zr_vantro_engine/predicates.hpp"

using namespace zr_vantro_engine;

TEST(Predicates, BoxOverlapIsClosedWithinTheTolerance) {
  const Box3 a{0, 0, 0, 1, 1, 1};
  EXPECT_TRUE(_aabb_overlap3(a, {1, 0, 0, 2, 1, 1}, 0.0));        // touching faces
  EXPECT_TRUE(_aabb_overlap3(a, {1.5, 0, 0, 2, 1, 1}, 0.5));      // gap equal to the tolerance
  EXPECT_FALSE(_aabb_overlap3(a, {1.6, 0, 0, 2, 1, 1}, 0.5));
  EXPECT_FALSE(_aabb_overlap3(a, {0, 0, 1.1, 1, 1, 2}, 0.05));    // apart on z only
  EXPECT_FALSE(_aabb_overlap3(a, {0, -3, 0, 1, -1.5, 1}, 0.1));   // apart on y only
  EXPECT_TRUE(_aabb_overlap3(a, {0.2, 0.2, 0.2, 0.3, 0.3, 0.3}, 0.0));  // contained
}

TEST(Predicates, Orientation) {
  // The result is twice the signed area, positive for a counter-clockwise turn: here 1 * 1 - 0 * 0
  // = 1. Such small integers multiply exactly, so exact comparison is fine.
  EXPECT_EQ(_orient2d({0, 0}, {1, 0}, {0, 1}), 1.0);
  EXPECT_EQ(_orient2d({0, 0}, {0, 1}, {1, 0}), -1.0);
  EXPECT_EQ(_orient2d({0, 0}, {1, 1}, {2, 2}), 0.0);
}

TEST(Predicates, PointOnSegment) {
  const Vec2 a{0, 0}, b{10, 0};
  // Sideways, the tolerance bounds the orientation value, which is the distance from the line
  // times the segment length. Here 0.0005 * 10 = 0.005 exceeds 0.001 although the distance itself
  // does not; the next point gives 0.0005 and passes.
  EXPECT_FALSE(_point_on_segment2d({5, 0.0005}, a, b, 0.001));  // orientation 0.005
  EXPECT_TRUE(_point_on_segment2d({5, 0.00005}, a, b, 0.001));
  // Along the segment the tolerance acts as a plain length: 0.0005 past the end is accepted, 0.002
  // is not.
  EXPECT_TRUE(_point_on_segment2d({10.0005, 0}, a, b, 0.001));
  EXPECT_FALSE(_point_on_segment2d({10.002, 0}, a, b, 0.001));
}

TEST(Predicates, SegmentsIntersect2d) {
  struct Case {
    Vec2 a, b, c, d;
    bool expected;
    const char* what;
  } cases[] = {
      {{0, 0}, {2, 2}, {0, 2}, {2, 0}, true, "crossing"},
      {{0, 0}, {2, 0}, {1, 0}, {1, 1}, true, "T-junction"},
      {{0, 0}, {1, 0}, {1, 0}, {2, 1}, true, "shared end point"},
      {{0, 0}, {2, 0}, {1, 0}, {3, 0}, true, "collinear overlap"},
      {{0, 0}, {2, 0}, {0, 0}, {2, 0}, true, "coincident"},
      {{0, 0}, {1, 0}, {2, 0}, {3, 0}, false, "collinear gap"},
      {{0, 0}, {1, 0}, {0, 1}, {1, 1}, false, "parallel"},
      {{0, 0}, {1, 1}, {2, 0}, {1.5, 0.4}, false, "apart, not parallel"},
  };
  // In the last row the line through c and d would cross a-b near (0.89, 0.89), but that point
  // lies beyond d, so testing only one segment's end points against the other's line is not
  // enough.
  for (const Case& c : cases) {
    EXPECT_EQ(_segments_intersect2d(c.a, c.b, c.c, c.d, 1e-6), c.expected) << c.what;
    EXPECT_EQ(_segments_intersect2d(c.c, c.d, c.a, c.b, 1e-6), c.expected) << c.what << " swapped";
  }
}

TEST(Predicates, PointInTriangle2d) {
  const Triangle2 ccw{Vec2{0, 0}, Vec2{1, 0}, Vec2{0, 1}};
  const Triangle2 cw{Vec2{0, 0}, Vec2{0, 1}, Vec2{1, 0}};
  // Both windings must agree, although every orientation value changes sign between them.
  EXPECT_TRUE(_point_in_triangle2d({0.2, 0.2}, ccw, 1e-6));
  EXPECT_TRUE(_point_in_triangle2d({0.2, 0.2}, cw, 1e-6));
  EXPECT_FALSE(_point_in_triangle2d({1, 1}, ccw, 1e-6));
  EXPECT_FALSE(_point_in_triangle2d({1, 1}, cw, 1e-6));
  EXPECT_TRUE(_point_in_triangle2d({0.5, 0.5}, ccw, 1e-6));  // on the hypotenuse
  EXPECT_TRUE(_point_in_triangle2d({0, 0}, ccw, 1e-6));      // at a vertex
  // A collinear triangle contains its whole line, beyond its ends too, but nothing off it.
  const Triangle2 line{Vec2{0, 0}, Vec2{1, 0}, Vec2{2, 0}};
  EXPECT_TRUE(_point_in_triangle2d({5, 0}, line, 1e-6));
  // Against the three directed edges this point has orientations 1, 1 and -2. The mixed signs put
  // it outside, whereas a point on the line gives three zeros.
  EXPECT_FALSE(_point_in_triangle2d({0.5, 1}, line, 1e-6));
  // Three coincident vertices contain every point.
  const Triangle2 dot{Vec2{1, 1}, Vec2{1, 1}, Vec2{1, 1}};
  EXPECT_TRUE(_point_in_triangle2d({-7, 40}, dot, 1e-6));
}

namespace {
// Returns a copy of the triangle moved along z, leaving the argument untouched so that one base
// triangle can serve several rows.
Triangle3 shifted(const Triangle3& t, double dz) {
  Triangle3 r = t;
  for (Vec3& p : r) p[2] += dz;
  return r;
}
}  // namespace

TEST(Predicates, TrianglesIntersect3d) {
  // The base triangle lies in z = 0 with its long edge on x + y = 1. The nearly coplanar row that
  // must not meet it has its closest vertex at x + y = 1.2, about 0.14 away within the plane.
  const Triangle3 first{Vec3{0, 0, 0}, Vec3{1, 0, 0}, Vec3{0, 1, 0}};
  struct Case {
    Triangle3 second;
    bool expected;
    const char* what;
  } cases[] = {
      {{Vec3{1, 0, 0}, Vec3{2, 0, 1}, Vec3{2, 1, 0}}, true, "shares only a vertex"},
      {{Vec3{0.2, 0.2, -1}, Vec3{0.2, 0.2, 1}, Vec3{0.3, 0.9, 1}}, true, "pierces"},
      {shifted(first, 1.0), false, "parallel, 1 apart"},
      {shifted(first, 0.5e-6), true, "parallel within tolerance (coplanar path)"},
      {shifted(first, 2e-6), false, "parallel beyond tolerance"},
      {{Vec3{0.1, 0.1, 0}, Vec3{0.2, 0.1, 0}, Vec3{0.1, 0.2, 0}}, true, "inside, no edge meets"},
      {{Vec3{2, 2, 0}, Vec3{3, 2, 0}, Vec3{2, 3, 0}}, false, "coplanar, apart"},
      {{Vec3{1, 0, 0}, Vec3{0, 1, 0}, Vec3{1, 1, 0}}, true, "shares an edge in the plane"},
      {{Vec3{0.2, 0.2, 0}, Vec3{0.3, 0.2, 1}, Vec3{0.2, 0.3, 1}}, true, "vertex on the face"},
      {{Vec3{0.2, 0.2, 0.5e-6}, Vec3{0.3, 0.2, 1}, Vec3{0.2, 0.3, 1}}, true, "vertex within tol"},
      {{Vec3{0.2, 0.2, 2e-6}, Vec3{0.3, 0.2, 1}, Vec3{0.2, 0.3, 1}}, false, "vertex beyond tol"},
      // Planes 1e-9 apart in angle take the separating-axis path: triangles apart within the
      // plane, across the first's long edge, do not meet; overlapping or touching ones do.
      {{Vec3{1, 1, 0}, Vec3{0.6, 0.6, 1e-9}, Vec3{2, 0, 0}}, false, "nearly coplanar, apart across an edge"},
      {{Vec3{0.2, 0.2, 0}, Vec3{1.2, 0.2, 1e-9}, Vec3{0.2, 1.2, 0}}, true, "nearly coplanar, overlapping"},
      {{Vec3{1, 0, 0}, Vec3{0, 1, 0}, Vec3{1, 1, 1e-9}}, true, "nearly coplanar, sharing an edge"},
      {{Vec3{0.5, 0.5, 0}, Vec3{1, 0.5, 1e-9}, Vec3{0.5, 1, 0}}, true, "nearly coplanar, touching at a vertex"},
      {{Vec3{0, 0, 0}, Vec3{1, 1, 0}, Vec3{2, 2, 0}}, false, "degenerate (collinear)"},
      {{Vec3{0.3, 0.3, 0}, Vec3{0.3, 0.3, 0}, Vec3{0.3, 0.3, 0}}, false, "degenerate (a point)"},
  };
  // Degenerate triangles count as not meeting even where their points lie on the first one: (0.3,
  // 0.3, 0) is inside it, yet the row expects false. Callers cannot use this predicate as a point
  // or segment test.
  for (const Case& c : cases) {
    EXPECT_EQ(_triangles_intersect3d(first, c.second, 1e-6), c.expected) << c.what;
    EXPECT_EQ(_triangles_intersect3d(c.second, first, 1e-6), c.expected) << c.what << " swapped";
  }
}

TEST(Predicates, SegmentDistance3d) {
  // s and t are the fractions along a-b and c-d at which the closest points lie. The skew row has
  // its closest points at (1, 0, 0) and (2, 0, 1), hence s = 1, t = 0.5 and distance sqrt(2).
  struct Case {
    Vec3 a, b, c, d;
    double dist, s, t;
    const char* what;
  } cases[] = {
      {{0, 0, 0}, {2, 0, 0}, {1, -1, 0}, {1, 1, 0}, 0.0, 0.5, 0.5, "crossing"},
      {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, 1.0, 0.0, 0.0, "parallel"},
      {{0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {3, 1, 0}, std::sqrt(2.0), 1.0, 0.0, "parallel offset"},
      {{0, 0, 0}, {1, 0, 0}, {2, -1, 1}, {2, 1, 1}, std::sqrt(2.0), 1.0, 0.5, "skew"},
      {{0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {1, 2, 0}, 1.0, 0.0, 0.0, "first of zero length"},
      {{0, 0, 0}, {0, 0, 0}, {3, 4, 0}, {3, 4, 0}, 5.0, 0.0, 0.0, "both of zero length"},
  };
  for (const Case& c : cases) {
    const SegmentDistance r = _segment_distance3d(c.a, c.b, c.c, c.d);
    EXPECT_NEAR(r.distance, c.dist, 1e-15) << c.what;
    // In the parallel row every pair with s = t is equally close, so this also fixes which pair is
    // reported: the one at the start points. A segment of zero length reports parameter 0.
    EXPECT_NEAR(r.s, c.s, 1e-15) << c.what;
    EXPECT_NEAR(r.t, c.t, 1e-15) << c.what;
    // The near comparisons would let a parameter slightly above 1 through, so the range is checked
    // exactly.
    EXPECT_GE(r.s, 0.0);
    EXPECT_LE(r.s, 1.0);
    EXPECT_GE(r.t, 0.0);
    EXPECT_LE(r.t, 1.0);
  }
}

TEST(Predicates, SegmentDistanceMatchesDenseSampling) {
  // The closest approach of random segment pairs is never beaten by sampled point pairs and
  // is reached at the reported parameters.
  unsigned seed = 12345;
  auto rnd = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    // Dropping the low bits avoids their short periods in this kind of generator. The remainder
    // runs from 0 to 20000, giving values from -1 to 1 in steps of 0.0001; 15000 gives 0.5.
    return static_cast<double>((seed >> 8) % 20001) / 10000.0 - 1.0;
  };
  for (int trial = 0; trial < 40; ++trial) {
    // Braced initialisers are evaluated left to right, so the fixed seed yields the same
    // coordinates on each run.
    Vec3 a{rnd(), rnd(), rnd()}, b{rnd(), rnd(), rnd()}, c{rnd(), rnd(), rnd()},
        d{rnd(), rnd(), rnd()};
    const SegmentDistance r = _segment_distance3d(a, b, c, d);
    const Vec3 pa = _add(a, _scale(_sub(b, a), r.s));
    const Vec3 pc = _add(c, _scale(_sub(d, c), r.t));
    EXPECT_NEAR(_dist(pa, pc), r.distance, 1e-12);
    double best = 1e300;
    for (int i = 0; i <= 100; ++i)
      for (int j = 0; j <= 100; ++j)
        best = std::min(best, _dist(_add(a, _scale(_sub(b, a), i / 100.0)),
                                    _add(c, _scale(_sub(d, c), j / 100.0))));
    EXPECT_LE(r.distance, best + 1e-12);
    // The grid can only overestimate the minimum. The nearest sample is at most 0.005 of a
    // segment's length from the true point, so two segments of length 2 can add about 0.02.
    EXPECT_GE(r.distance, best - 0.03);
  }
}
