// Boundary loops of hand-made and real cages.
#include <gtest/gtest.h>

#include "tests/support/cage_reference.hpp"
#include "zr_vantro_engine/cage_boundary.hpp"

namespace zve = zr_vantro_engine;
using zve::Vec3;

namespace {

zve::QuadMesh quads_only(std::vector<zve::Quad> quads) {
  zve::QuadMesh m;
  m.quads = std::move(quads);
  return m;
}

// Signed area in the xy plane of a loop of cage vertices.
double signed_area(const zve::QuadMesh& m, const std::vector<int>& loop) {
  double a = 0.0;
  for (std::size_t i = 0; i < loop.size(); ++i) {
    const Vec3& p = m.verts[loop[i]];
    const Vec3& q = m.verts[loop[(i + 1) % loop.size()]];
    a += p[0] * q[1] - q[0] * p[1];
  }
  return a / 2;
}

}  // namespace

TEST(CageBoundaryLoops, SmallCagesInScanOrder) {
  EXPECT_TRUE(zve::mesh_boundary_loops(quads_only({})).empty());
  EXPECT_EQ(zve::mesh_boundary_loops(quads_only({{0, 1, 2, 3}})), (std::vector<std::vector<int>>{{0, 1, 2, 3}}));
  // A bow-tie quad is still one closed boundary walk.
  EXPECT_EQ(zve::mesh_boundary_loops(quads_only({{0, 2, 1, 3}})), (std::vector<std::vector<int>>{{0, 2, 1, 3}}));
  EXPECT_EQ(zve::mesh_boundary_loops(quads_only({{0, 1, 4, 3}, {1, 2, 5, 4}})),
            (std::vector<std::vector<int>>{{0, 1, 2, 5, 4, 3}}));
  // A flipped neighbour: its common side counts twice and every walk ends open.
  auto flipped = zve::mesh_boundary_loop_scan(quads_only({{0, 1, 4, 3}, {4, 5, 2, 1}}));
  EXPECT_TRUE(flipped.loops.empty());
  EXPECT_GT(flipped.dropped_walks, 0);
}

TEST(CageBoundaryLoops, StripWithAHoleGivesOuterAndHoleLoopsInOppositeSense) {
  // A 3 x 3 grid of quads with the centre quad left out.
  auto grid = cage_ref::grid_cage(4, 4, [](int r, int c) { return Vec3{double(c), double(r), 0.0}; });
  grid.quads.erase(grid.quads.begin() + 4);
  auto scan = zve::mesh_boundary_loop_scan(grid);
  ASSERT_EQ(scan.loops.size(), 2u);
  EXPECT_EQ(scan.dropped_walks, 0);
  EXPECT_EQ(scan.loops[0].size(), 12u);
  EXPECT_EQ(scan.loops[0][0], 0);
  EXPECT_EQ(scan.loops[1].size(), 4u);
  EXPECT_DOUBLE_EQ(signed_area(grid, scan.loops[0]), 9.0);   // counter-clockwise outer boundary
  EXPECT_DOUBLE_EQ(signed_area(grid, scan.loops[1]), -1.0);  // clockwise hole
  // Every step of a loop is a side of exactly one quad, in that quad's direction.
  for (const auto& loop : scan.loops)
    for (std::size_t i = 0; i < loop.size(); ++i) {
      int owners = 0;
      for (const auto& q : grid.quads)
        for (int e = 0; e < 4; ++e)
          owners += q[e] == loop[i] && q[(e + 1) % 4] == loop[(i + 1) % loop.size()];
      EXPECT_EQ(owners, 1);
    }
}

TEST(CageBoundaryLoops, RealCagesClosedAndOpen) {
  EXPECT_TRUE(zve::mesh_boundary_loops(cage_ref::cube_sphere(2.0, 3)).empty());
  auto band = cage_ref::cylinder_band(4.0, 0.0, 3.0, 16, 4);
  auto loops = zve::mesh_boundary_loops(band);
  ASSERT_EQ(loops.size(), 2u);
  EXPECT_EQ(loops[0].size(), 16u);
  EXPECT_EQ(loops[1].size(), 16u);
}

TEST(CageBoundaryLoops, PinchedVertexKeepsNoVertexOnTwoLoopsAndCountsTheDrop) {
  // Two quads touching only at vertex 0.
  auto a = zve::mesh_boundary_loop_scan(quads_only({{0, 1, 2, 3}, {0, 4, 5, 6}}));
  EXPECT_EQ(a.loops, (std::vector<std::vector<int>>{{0, 4, 5, 6}}));
  EXPECT_EQ(a.dropped_walks, 1);
  auto b = zve::mesh_boundary_loop_scan(quads_only({{1, 2, 3, 0}, {0, 4, 5, 6}}));
  EXPECT_TRUE(b.loops.empty());
  EXPECT_EQ(b.dropped_walks, 1);
  // A lone triangle-like walk of three vertices is dropped: quad (0, 1, 2, 2) has sides 0-1, 1-2, 2-2, 2-0.
  auto tri = zve::mesh_boundary_loop_scan(quads_only({{0, 1, 2, 2}}));
  EXPECT_TRUE(tri.loops.empty());
}
