// The limit stencils agree with exact evaluation of the same control net: bicubic B-splines at
// regular vertices, explicit Catmull-Clark subdivision with crease boundaries and interpolated
// corners at boundary and extraordinary vertices.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "tests/support/cage_reference.hpp"
#include "zr_vantro_engine/cage_follow.hpp"

namespace zve = zr_vantro_engine;
using zve::Vec3;

namespace {

double dist(const Vec3& a, const Vec3& b) { return zve::_dist(a, b); }

// A fan of n quads around one centre vertex, on a sphere cap of radius 4, jittered.
zve::QuadMesh fan_cage(int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> jitter(-0.08, 0.08);
  auto on_cap = [&](double r, double t) {
    const double x = r * std::cos(t) + jitter(rng), y = r * std::sin(t) + jitter(rng);
    return Vec3{x, y, std::sqrt(16.0 - x * x - y * y) + jitter(rng)};
  };
  zve::QuadMesh m;
  m.add_point(on_cap(0.0, 0.0));
  for (int k = 0; k < n; ++k) m.add_point(on_cap(1.0, 2 * std::numbers::pi * k / n));
  for (int k = 0; k < n; ++k) m.add_point(on_cap(1.5, 2 * std::numbers::pi * (k + 0.5) / n));
  for (int k = 0; k < n; ++k) m.add_quad(0, 1 + k, 1 + n + k, 1 + (k + 1) % n);
  return m;
}

std::vector<int> loop_corners(const zve::QuadMesh& m, double corner_deg = 30.0) {
  std::vector<int> corners;
  for (const auto& loop : zve::mesh_boundary_loops(m))
    for (std::size_t i = 0; i < loop.size(); ++i) {
      const int vp = loop[(i + loop.size() - 1) % loop.size()], vn = loop[(i + 1) % loop.size()];
      if (zve::loop_turning_angle_deg(m.verts[vp], m.verts[loop[i]], m.verts[vn]) > corner_deg)
        corners.push_back(loop[i]);
    }
  return corners;
}

}  // namespace

TEST(CageLimitStencil, RegularInteriorVerticesMatchBicubicBSplineEvaluation) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> jitter(-0.3, 0.3);
  const int rows = 8, cols = 9;
  std::vector<std::vector<Vec3>> net(rows, std::vector<Vec3>(cols));
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c)
      net[r][c] = {c + jitter(rng), r + jitter(rng), 0.3 * std::sin(0.7 * c) * std::cos(0.5 * r) + jitter(rng)};
  auto cage = cage_ref::grid_cage(rows, cols, [&](int r, int c) { return net[r][c]; });
  const zve::CageLimitStencil stencil(cage);
  const auto subdiv = cage_ref::from_cage(cage, loop_corners(cage));
  int checked = 0;
  for (int r = 1; r + 1 < rows; ++r)
    for (int c = 1; c + 1 < cols; ++c) {
      const int v = r * cols + c;
      ASSERT_TRUE(stencil.interior_stencil_applies(v));
      const Vec3 exact = cage_ref::bspline_surface(net, c + 2.0, r + 2.0);
      const Vec3 mask = stencil._limit_of(v, cage.verts);
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(mask[k], exact[k], 1e-12) << "vertex " << v;
      // The reference subdivider converges to the same point (it is checked here as well).
      EXPECT_LT(dist(cage_ref::subdivision_limit(subdiv, v), exact), 1e-12);
      ++checked;
    }
  EXPECT_EQ(checked, 42);
  // Cropping to the one ring changes nothing at the centre: compare three full levels.
  auto full = subdiv;
  int idx = 4 * cols + 4, cropped_idx = 0;
  auto ring = cage_ref::crop_to_one_ring(subdiv, idx, &cropped_idx);
  for (int l = 0; l < 3; ++l) {
    full = cage_ref::subdivide(full);
    ring = cage_ref::crop_to_one_ring(cage_ref::subdivide(ring), cropped_idx, &cropped_idx);
    EXPECT_LT(dist(full.pts[idx], ring.pts[cropped_idx]), 1e-14);
  }
}

TEST(CageLimitStencil, BoundaryVerticesMatchCreaseSubdivisionWithInterpolatedCorners) {
  // An open curved sheet (four corners) and a cylinder band (two smooth loops, no corners).
  std::vector<zve::QuadMesh> cages;
  cages.push_back(cage_ref::grid_cage(6, 7, [](int r, int c) {
    const double x = 0.8 * c, y = 0.6 * r;
    return Vec3{x, y + 0.1 * x * x, 0.25 * x * y - 0.1 * y * y};
  }));
  cages.push_back(cage_ref::cylinder_band(3.0, 0.0, 2.0, 14, 4));
  for (auto& cage : cages) {
    const auto corners = loop_corners(cage);
    const auto subdiv = cage_ref::from_cage(cage, corners);
    const zve::CageLimitStencil stencil(cage);
    int checked = 0;
    for (const auto& loop : zve::mesh_boundary_loops(cage))
      for (int v : loop) {
        const Vec3 reference = cage_ref::subdivision_limit(subdiv, v);
        if (std::find(corners.begin(), corners.end(), v) != corners.end()) {
          EXPECT_LT(dist(reference, cage.verts[v]), 1e-15);  // interpolated corner
          continue;
        }
        EXPECT_LT(dist(stencil._limit_of(v, cage.verts), reference), 1e-12) << "vertex " << v;
        ++checked;
      }
    EXPECT_GE(checked, 18);
  }
}

TEST(CageLimitStencil, ExtraordinaryVerticesMatchRepeatedSubdivision) {
  for (int valence : {3, 5, 6}) {
    auto fan = fan_cage(valence, 11u + valence);
    const zve::CageLimitStencil stencil(fan);
    ASSERT_TRUE(stencil.interior_stencil_applies(0));
    const Vec3 reference = cage_ref::subdivision_limit(cage_ref::from_cage(fan), 0, 60);
    EXPECT_LT(dist(stencil._limit_of(0, fan.verts), reference), 1e-12) << "valence " << valence;
  }
  // Every vertex of a jittered closed sphere cage: eight of valence 3, the rest regular.
  auto sphere = cage_ref::cube_sphere(2.0, 3);
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> jitter(-0.05, 0.05);
  for (auto& p : sphere.verts)
    for (auto& x : p) x += jitter(rng);
  const zve::CageLimitStencil stencil(sphere);
  const auto subdiv = cage_ref::from_cage(sphere);
  int valence3 = 0;
  for (int v = 0; v < static_cast<int>(sphere.verts.size()); ++v) {
    ASSERT_TRUE(stencil.interior_stencil_applies(v));
    valence3 += stencil.enbr(v).size() == 3;
    EXPECT_LT(dist(stencil._limit_of(v, sphere.verts), cage_ref::subdivision_limit(subdiv, v, 60)), 1e-12)
        << "vertex " << v;
  }
  EXPECT_EQ(valence3, 8);
}

TEST(CageLimitStencil, WorkedValuesAndGuards) {
  // Boundary rule on its own: (a + 4b + c) / 6.
  zve::QuadMesh strip = cage_ref::grid_cage(2, 3, [](int r, int c) { return Vec3{double(c), double(r), 0.0}; });
  const zve::CageLimitStencil s(strip);
  std::vector<Vec3> cur = strip.verts;
  ASSERT_TRUE(s.on_boundary(1));
  EXPECT_EQ(s._limit_of(1, cur), (Vec3{1, 0, 0}));
  cur[1] = {1, 1, 0};
  cur[0] = {0, 0, 0};
  cur[2] = {2, 0, 0};
  const Vec3 l = s._limit_of(1, cur);
  EXPECT_DOUBLE_EQ(l[1], 2.0 / 3.0);

  // A lifted regular vertex on a flat grid: 16/36 of the lift.
  auto grid = cage_ref::grid_cage(3, 3, [](int r, int c) { return Vec3{double(c), double(r), 0.0}; });
  const zve::CageLimitStencil g(grid);
  EXPECT_EQ(g._limit_of(4, grid.verts), grid.verts[4]);
  grid.verts[4][2] = 1.0;
  EXPECT_DOUBLE_EQ(g._limit_of(4, grid.verts)[2], 4.0 / 9.0);

  // Guards: an open chain vertex (one neighbour more than quads) yields its own position.
  zve::QuadMesh chain = cage_ref::grid_cage(2, 3, [](int r, int c) { return Vec3{double(c), double(r), 0.0}; });
  const zve::CageLimitStencil none(chain, {});  // no loops given: vertex 1 counts as interior
  chain.verts[1][2] = 0.5;
  EXPECT_FALSE(none.interior_stencil_applies(1));
  EXPECT_EQ(none._limit_of(1, chain.verts), chain.verts[1]);

  // Corner step distance on a loop of 10 with corners at 0 and 5.
  auto steps = [](int i) { return std::min(zve::corner_step_distance(i, 10, 0), zve::corner_step_distance(i, 10, 5)); };
  EXPECT_EQ(steps(2), 2);
  EXPECT_EQ(steps(9), 1);
  EXPECT_EQ(steps(7), 2);
}
