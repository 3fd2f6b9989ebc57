// Closest point on a triangle and the triangle-mesh projection: exactness against a brute-force
// search on real shapes, the filtering of unusable triangles, normals and invalid meshes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>

#include "tests/support/mesh_shapes.hpp"
#include "zr_vx_core/host/tri_projection.hpp"
#include "zr_vx_core/host/vec.hpp"

using namespace zr_vx_core;

namespace {

void expect_near3(const Vec3& a, const Vec3& b, double tol) {
  EXPECT_NEAR(a[0], b[0], tol);
  EXPECT_NEAR(a[1], b[1], tol);
  EXPECT_NEAR(a[2], b[2], tol);
}

// The closest point over every kept triangle, lowest index winning exact ties.
TriProjection::Found brute_force(const TriProjection& tp, const Vec3& p) {
  TriProjection::Found best;
  best.best_d2 = std::numeric_limits<double>::infinity();
  for (std::size_t t = 0; t < tp.tris().size(); ++t) {
    const auto& tri = tp.tris()[t];
    const Vec3 q = _closest_point_on_triangle3(p, tp.nodes()[tri[0]], tp.nodes()[tri[1]], tp.nodes()[tri[2]]);
    const Vec3 d = _sub(p, q);
    const double d2 = _dot(d, d);
    if (d2 < best.best_d2) best = {q, d2, static_cast<long long>(t)};
  }
  return best;
}

// Distance from p to the plane of triangle t, and whether q lies inside it (barycentric).
bool on_triangle(const TriProjection& tp, long long t, const Vec3& q, double tol) {
  const auto& tri = tp.tris()[t];
  const Vec3 a = tp.nodes()[tri[0]], b = tp.nodes()[tri[1]], c = tp.nodes()[tri[2]];
  const Vec3 n = _cross(_sub(b, a), _sub(c, a));
  const double nn = _length(n);
  if (std::fabs(_dot(_sub(q, a), n)) / nn > tol) return false;
  const double wa = _dot(_cross(_sub(c, b), _sub(q, b)), n) / (nn * nn);
  const double wb = _dot(_cross(_sub(a, c), _sub(q, c)), n) / (nn * nn);
  const double wc = 1.0 - wa - wb;
  return wa >= -tol && wb >= -tol && wc >= -tol;
}

}  // namespace

TEST(ClosestPointOnTriangle, EachVoronoiRegion) {
  const Vec3 a{0, 0, 0}, b{2, 0, 0}, c{0, 2, 0};
  struct Case {
    Vec3 p, want;
  } cases[] = {
      {{-1, -1, 0.5}, a},           // beyond corner A
      {{0, -1, 0}, a},              // d1 = 0 with d2 <= 0: the corner wins over edge AB
      {{3, -0.5, 1}, b},            // beyond corner B
      {{-0.5, 3, -1}, c},           // beyond corner C
      {{1, -2, 0}, {1, 0, 0}},      // beside edge AB
      {{-3, 0.5, 2}, {0, 0.5, 0}},  // beside edge AC
      {{2, 2, 0}, {1, 1, 0}},       // beside edge BC
      {{0.5, 0.5, 0.7}, {0.5, 0.5, 0}},  // above the face: its orthogonal foot
  };
  for (const auto& cs : cases) {
    const Vec3 q = _closest_point_on_triangle3(cs.p, a, b, c);
    expect_near3(q, cs.want, 1e-15);
    // The corner order does not matter.
    expect_near3(_closest_point_on_triangle3(cs.p, a, c, b), cs.want, 1e-15);
    expect_near3(_closest_point_on_triangle3(cs.p, c, a, b), cs.want, 1e-15);
  }
  EXPECT_EQ(_closest_point_on_triangle3({-1, -1, 0.5}, a, b, c), a);  // a corner is returned exactly
}

TEST(ClosestPointOnTriangle, CollinearCornersGiveNearestEdgePoint) {
  // Corners on one line: the answer is the nearest point of the segment.
  const Vec3 a{0, 0, 0}, b{1, 0, 0}, c{2, 0, 0};
  for (const Vec3& p : {Vec3{1, 1, 0}, Vec3{0.3, -2, 1}, Vec3{1.7, 0, 3}, Vec3{5, 1, 0}}) {
    const Vec3 q = _closest_point_on_triangle3(p, a, b, c);
    const Vec3 want{std::min(2.0, std::max(0.0, p[0])), 0, 0};
    expect_near3(q, want, 1e-15);
  }
}

TEST(ClosestPointOnSegment, ClampsAndHandlesZeroLength) {
  EXPECT_EQ(_closest_point_on_segment3({5, 1, 0}, {0, 0, 0}, {2, 0, 0}), (Vec3{2, 0, 0}));
  EXPECT_EQ(_closest_point_on_segment3({-5, 1, 0}, {0, 0, 0}, {2, 0, 0}), (Vec3{0, 0, 0}));
  EXPECT_EQ(_closest_point_on_segment3({1, 1, 0}, {0, 0, 0}, {2, 0, 0}), (Vec3{1, 0, 0}));
  EXPECT_EQ(_closest_point_on_segment3({1, 1, 0}, {3, 3, 3}, {3, 3, 3}), (Vec3{3, 3, 3}));
}

TEST(VectorPrimitives, NormalizeLerpAndNaN) {
  expect_near3(_normalize({3, 0, 4}, Vec3{1.0, 0.0, 0.0}), {0.6, 0.0, 0.8}, 1e-16);
  EXPECT_EQ(_normalize({0, 0, 0}, Vec3{1.0, 0.0, 0.0}), (Vec3{1, 0, 0}));
  EXPECT_EQ(_normalize({1e-30, 0, 0}, {0, 0, 1}), (Vec3{0, 0, 1}));
  EXPECT_EQ(_normalize({2e-30, 0, 0}, Vec3{1.0, 0.0, 0.0}), (Vec3{1, 0, 0}));
  EXPECT_EQ(_normalize({std::nan(""), 1, 0}, {0, 1, 0}), (Vec3{0, 1, 0}));
  EXPECT_EQ(_lerp3({1, 2, 3}, {3, 2, 1}, 0.0), (Vec3{1, 2, 3}));
  EXPECT_EQ(_lerp3({0, 0, 0}, {1, 2, 3}, 2.0), (Vec3{2, 4, 6}));
  EXPECT_EQ(_add({1, 2, 3}, {1, 1, 1}), (Vec3{2, 3, 4}));
  EXPECT_EQ(_scale({1, -2, 3}, 2.0), (Vec3{2, -4, 6}));
  EXPECT_EQ(_length({std::nan(""), 0, 0}), 0.0);
  EXPECT_EQ(_dist({0, 0, 0}, {3, 4, 0}), 5.0);
  EXPECT_FALSE(_finite_pt3(Vec3{0, std::numeric_limits<double>::infinity(), 0}));
  EXPECT_FALSE(_finite_pt3(std::vector<double>{1.0, 2.0}));
  EXPECT_TRUE(_finite_pt3(Vec3{1, 2, 3}));
}

TEST(TriProjection, UnusableMeshesAreInvalid) {
  const std::vector<Vec3> three{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  struct Case {
    std::vector<Vec3> nodes;
    std::vector<long long> idx;
  } cases[] = {
      {{}, {0, 1, 2}},
      {three, {}},
      {three, {0, 1}},
      {three, {0, 0, 1}},         // an edge of length 0
      {three, {0, 1, 3, -1, 0, 1}},  // out of range; a negative index never counts from the end
      {{{0, 0, 0}, {1e-13, 0, 0}, {0, 1, 0}}, {0, 1, 2}},  // edge of at most 1e-12 cm
      {{{0, 0, 0}, {1, 0, 0}, {0, std::nan(""), 0}}, {0, 1, 2}},  // a node that is not finite
      {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {std::numeric_limits<double>::infinity(), 0, 0}}, {0, 1, 2}},
  };
  for (const auto& cs : cases) {
    TriProjection tp(cs.nodes, cs.idx);
    EXPECT_FALSE(tp.valid());
    const ProjectionHit h = tp.project({1, 2, 3});
    EXPECT_EQ(h.q, (Vec3{1, 2, 3}));
    EXPECT_FALSE(h.ok);
    EXPECT_EQ(h.dist, 0.0);
    const ProjectionHitEx e = tp.project_ex({1, 2, 3});
    EXPECT_FALSE(e.ok);
    EXPECT_FALSE(e.normal.has_value());
  }
  TriProjection none(std::optional<std::vector<Vec3>>{}, {0, 1, 2});
  EXPECT_FALSE(none.valid());
}

TEST(TriProjection, KeepsWholeUsableGroupsInOrder) {
  const std::vector<Vec3> nodes{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}};
  TriProjection five(nodes, {0, 1, 2, 0, 1});  // two left-over indices ignored
  ASSERT_EQ(five.tris().size(), 1u);
  TriProjection twice(nodes, {0, 1, 2, 0, 1, 2});
  EXPECT_EQ(twice.tris().size(), 2u);
  // An unused node widens the bounding box.
  EXPECT_EQ(five.maxp(), (Vec3{5, 5, 5}));
  // The tie between the two copies goes to the first.
  const TriProjection::Found f = twice._project_impl({0.25, 0.25, 1});
  EXPECT_EQ(f.best_ti, 0);
}

TEST(TriProjection, CollinearTriangleAndUnitTriangle) {
  TriProjection line({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {0, 1, 2});
  ASSERT_TRUE(line.valid());
  const ProjectionHitEx e = line.project_ex({1, 1, 0});
  expect_near3(e.q, {1, 0, 0}, 1e-15);
  EXPECT_TRUE(e.ok);
  EXPECT_DOUBLE_EQ(e.dist, 1.0);
  EXPECT_FALSE(e.normal.has_value());  // a collinear triangle has no normal, the hit still counts

  TriProjection up({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2});
  TriProjection down({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 2, 1});
  for (double z : {0.1, 1.0, 40.0}) {  // near and far queries get the same exact answer
    const ProjectionHitEx h = up.project_ex({0.25, 0.25, z});
    expect_near3(h.q, {0.25, 0.25, 0}, 1e-15);
    EXPECT_NEAR(h.dist, z, 1e-14);
    ASSERT_TRUE(h.normal.has_value());
    expect_near3(*h.normal, {0, 0, 1}, 1e-15);
    expect_near3(*down.project_ex({0.25, 0.25, z}).normal, {0, 0, -1}, 1e-15);
  }
  EXPECT_THROW(up.project({std::nan(""), 0, 0}), std::invalid_argument);
  EXPECT_THROW(up.project_ex({0, std::numeric_limits<double>::infinity(), 0}), std::invalid_argument);
}

// The search must agree with the brute force on every query: same squared distance, same
// triangle (lowest index on ties) and a point that lies on that triangle.
TEST(TriProjection, ExactAgainstBruteForceOnRealShapes) {
  struct Shape {
    const char* name;
    zrv_test::TriMesh mesh;
    Vec3 centre;
    double scale;
  } shapes[] = {
      {"sphere", zrv_test::sphere_mesh(3.0, 24, 40, {1.0, -2.0, 0.5}), {1.0, -2.0, 0.5}, 3.0},
      {"patch", zrv_test::patch_mesh(10.0, 30), {5.0, 5.0, 0.0}, 5.0},
      // A long thin strip: many triangles share few grid cells of a uniform grid.
      {"strip", zrv_test::patch_mesh(1.0, 40), {0.5, 0.5, 0.0}, 0.5},
      // Large enough for the top levels of its tree to be built side by side.
      {"fine sphere", zrv_test::sphere_mesh(2.0, 90, 120, {-1.0, 0.5, 3.0}), {-1.0, 0.5, 3.0}, 2.0},
  };
  // Stretch the strip to 100 x 0.5 cm.
  for (auto& n : shapes[2].mesh.nodes) {
    n[0] *= 100.0;
    n[1] *= 0.5;
  }
  shapes[2].centre = {50.0, 0.25, 0.0};
  shapes[2].scale = 50.0;

  std::mt19937_64 rng(12345);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (auto& sh : shapes) {
    TriProjection tp(sh.mesh.nodes, sh.mesh.indices);
    ASSERT_TRUE(tp.valid()) << sh.name;
    for (int k = 0; k < 600; ++k) {
      // A third near the surface, a third at moderate range, a third far outside.
      const double reach = (k % 3 == 0) ? 1.05 : (k % 3 == 1) ? 2.0 : 60.0;
      Vec3 p;
      if (k % 3 == 0) {
        const auto& node = sh.mesh.nodes[rng() % sh.mesh.nodes.size()];
        p = _add(node, Vec3{0.05 * sh.scale * u(rng), 0.05 * sh.scale * u(rng), 0.05 * sh.scale * u(rng)});
      } else {
        p = _add(sh.centre, Vec3{reach * sh.scale * u(rng), reach * sh.scale * u(rng), reach * sh.scale * u(rng)});
      }
      const TriProjection::Found got = tp._project_impl(p);
      const TriProjection::Found want = brute_force(tp, p);
      ASSERT_EQ(got.best_d2, want.best_d2) << sh.name << " query " << k;
      ASSERT_EQ(got.best_ti, want.best_ti) << sh.name << " query " << k;
      ASSERT_TRUE(on_triangle(tp, got.best_ti, got.best_q, 1e-9)) << sh.name;
      const ProjectionHit h = tp.project(p);
      EXPECT_TRUE(h.ok);
      EXPECT_DOUBLE_EQ(h.dist, std::sqrt(want.best_d2));
      EXPECT_NEAR(_dist(p, h.q), h.dist, 1e-12 * (1.0 + h.dist));
    }
  }
}

// A search starts from the triangle that answered the thread's previous query. The answers must
// not depend on what was asked before: runs of nearby queries (grid nodes pass after pass, as a
// relaxation asks them), a point asked twice, two projections asked in turn and a projection
// made where a destroyed one lived all give the brute force's point, distance and triangle.
TEST(TriProjection, AnswersDoNotDependOnThePreviousQuery) {
  const zrv_test::TriMesh sphere = zrv_test::sphere_mesh(3.0, 30, 48, {1.0, -2.0, 0.5});
  const zrv_test::TriMesh patch = zrv_test::patch_mesh(10.0, 30);
  auto expect_exact = [](const TriProjection& tp, const Vec3& p, const char* what, int k) {
    const TriProjection::Found got = tp._project_impl(p);
    const TriProjection::Found want = brute_force(tp, p);
    ASSERT_EQ(got.best_d2, want.best_d2) << what << " query " << k;
    ASSERT_EQ(got.best_ti, want.best_ti) << what << " query " << k;
    ASSERT_EQ(got.best_q, want.best_q) << what << " query " << k;
  };
  TriProjection ts(sphere.nodes, sphere.indices);
  TriProjection tq(patch.nodes, patch.indices);
  ASSERT_TRUE(ts.valid());
  ASSERT_TRUE(tq.valid());
  // A latitude-longitude walk inside, on and outside the sphere, row by row, three passes.
  int k = 0;
  for (double radius : {0.2, 2.9, 3.0, 3.1, 9.0})
    for (int i = 0; i <= 20; ++i)
      for (int j = 0; j <= 20; ++j, ++k) {
        const double th = 3.14159 * i / 20.0, ph = 6.28318 * j / 20.0;
        const Vec3 p{1.0 + radius * std::sin(th) * std::cos(ph), -2.0 + radius * std::sin(th) * std::sin(ph),
                     0.5 + radius * std::cos(th)};
        expect_exact(ts, p, "walk", k);
        expect_exact(ts, p, "again", k);
      }
  // Near ties: the sphere's centre is about equally far from every triangle, and a point above a
  // lattice node of the patch is as near to the triangles meeting there; each query follows one
  // that ended on another triangle or on another projection.
  std::mt19937_64 rng(777);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int n = 0; n < 200; ++n, ++k) {
    expect_exact(ts, {1.0 + 3.0 * u(rng), -2.0 + 3.0 * u(rng), 0.5 + 3.0 * u(rng)}, "spread", k);
    expect_exact(ts, {1.0, -2.0, 0.5}, "centre", k);
    const auto& node = patch.nodes[rng() % patch.nodes.size()];
    expect_exact(tq, {node[0], node[1], 0.5 * u(rng)}, "patch node", k);
    expect_exact(ts, {node[0], node[1], 0.0}, "other projection", k);
  }
  // A projection in the place of a destroyed one: the previous answer belongs to another mesh.
  for (int n = 0; n < 5; ++n, ++k) {
    auto big = std::make_unique<TriProjection>(sphere.nodes, sphere.indices);
    expect_exact(*big, {1.0, -2.0, 3.6}, "big", k);
    big.reset();
    auto small = std::make_unique<TriProjection>(patch.nodes, patch.indices);
    expect_exact(*small, {7.0, 3.0, 1.0}, "small", k);
  }
}

TEST(TriProjection, PointsOnTheSphereProjectToThemselves) {
  const zrv_test::TriMesh m = zrv_test::sphere_mesh(2.0, 16, 24);
  TriProjection tp(m.nodes, m.indices);
  for (const Vec3& n : m.nodes) {
    const ProjectionHit h = tp.project(n);
    EXPECT_TRUE(h.ok);
    EXPECT_LT(h.dist, 1e-12);
    expect_near3(h.q, n, 1e-12);
  }
  // Far outside, the answer lies on the sphere's inscribed tessellation, towards the query.
  const ProjectionHitEx far = tp.project_ex({0.0, 0.0, 100.0});
  EXPECT_NEAR(far.q[2], 2.0, 1e-12);
  ASSERT_TRUE(far.normal.has_value());
}
