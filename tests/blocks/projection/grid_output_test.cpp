// Adding grids to the cage builder: winding, welding across grids, collapsed cells and the
// refusal of grids that cannot be placed.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "zr_vx_core/host/grid_output.hpp"

using namespace zr_vx_core;

namespace {
PointGrid square2() { return {{{0, 0, 0}, {1, 0, 0}}, {{0, 1, 0}, {1, 1, 0}}}; }
}  // namespace

TEST(GridOutput, WindingAndIds) {
  QuadObjBuilder b;
  EXPECT_EQ(_builder_add_complete_grid_checked(b, "F1", square2()), std::make_pair(1LL, 0LL));
  ASSERT_EQ(b.vertices.size(), 4u);
  EXPECT_EQ(b.vertices[3], (CagePoint{1, 1, 0}));
  ASSERT_EQ(b.quads.size(), 1u);
  EXPECT_EQ(b.quads[0], (GroupedQuad{"F1", {1, 2, 4, 3}}));
  QuadObjBuilder r;
  _builder_add_complete_grid_checked(r, "F1", square2(), true);
  EXPECT_EQ(r.quads[0].second, (QuadIds{1, 3, 4, 2}));
}

TEST(GridOutput, CollapsedCellsGetFreshVertices) {
  PointGrid g = square2();
  g[0][1] = g[0][0];  // the two points of row 0 coincide
  QuadObjBuilder welded(0.01);
  EXPECT_EQ(_builder_add_complete_grid_checked(welded, "F", g), std::make_pair(1LL, 1LL));
  EXPECT_EQ(welded.vertices.size(), 7u);
  EXPECT_EQ(welded.quads[0].second, (QuadIds{4, 5, 6, 7}));
  EXPECT_EQ(welded._map.size(), 3u);  // the fresh vertices take no part in welding

  QuadObjBuilder plain;
  EXPECT_EQ(_builder_add_complete_grid_checked(plain, "F", g), std::make_pair(1LL, 1LL));
  EXPECT_EQ(plain.quads[0].second, (QuadIds{1, 2, 4, 3}));
}

TEST(GridOutput, NeighbouringGridsShareWeldedBorder) {
  // Two 3 x 4 grids on the faces of a box edge, sharing their border column.
  PointGrid a(3), c(3);
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 4; ++i) {
      a[j].push_back({double(i), double(j), 0});
      c[j].push_back({3.0, double(j), double(i)});
    }
  QuadObjBuilder b(1e-6);
  EXPECT_EQ(_builder_add_complete_grid_checked(b, "A", a), std::make_pair(6LL, 0LL));
  EXPECT_EQ(_builder_add_complete_grid_checked(b, "B", c), std::make_pair(6LL, 0LL));
  EXPECT_EQ(b.vertices.size(), 12u + 9u);  // the shared column of 3 points is welded
  EXPECT_EQ(b.quads.size(), 12u);
  for (std::size_t k = 0; k < 6; ++k) EXPECT_EQ(b.quads[k].first, "A");
}

TEST(GridOutput, UnplaceableGridsAddNothing) {
  QuadObjBuilder b(1e-6);
  _builder_add_complete_grid_checked(b, "A", square2());
  const auto verts = b.vertices.size();
  PointGrid bad = square2();
  bad[1][0][2] = std::numeric_limits<double>::quiet_NaN();
  EXPECT_THROW(_builder_add_complete_grid_checked(b, "B", bad), std::invalid_argument);
  PointGrid ragged = {{{0, 0, 5}, {1, 0, 5}, {2, 0, 5}}, {{0, 1, 5}, {1, 1, 5}}};
  EXPECT_THROW(_builder_add_complete_grid_checked(b, "C", ragged), std::out_of_range);
  EXPECT_EQ(b.vertices.size(), verts);
  EXPECT_EQ(b.quads.size(), 1u);
  EXPECT_EQ(_builder_add_complete_grid_checked(b, "D", {{{0, 0, 0}, {1, 0, 0}}}), std::make_pair(0LL, 0LL));
  EXPECT_EQ(_builder_add_complete_grid_checked(b, "D", {}), std::make_pair(0LL, 0LL));
  EXPECT_EQ(b.quads.size(), 1u);
}
