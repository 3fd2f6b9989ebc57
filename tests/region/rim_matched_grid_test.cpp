// The four-edge grid of a face built on the rim vertices of the cages beside it, on a real face
// whose edges are all shorter than the tolerance rim points are taken with: the moulded part's
// sliver between its pin tube and the band beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <vector>

#include "region_support.hpp"
#include "zr_vx_core/host/grid_checks.hpp"
#include "zr_vx_core/host/outer_loop.hpp"
#include "zr_vx_core/host/polyline_distances.hpp"
#include "zr_vx_core/region/rim_matched_grid.hpp"

using namespace regiontest;
using namespace zr_vx_core;

namespace {

class RimMatchedGrid : public RegionTest {};

}  // namespace

// The sliver (0.09 x 0.05 mm, its edges 0.03 to 0.09 mm long, all within four times the 0.04 mm
// a rim point is taken within) beside a cage whose rim runs along its longest edge with five
// vertices between the edge's ends: its grid takes those vertices as they are, one grid vertex
// each, lies on the face and does not fold. A grid of its own spacing there would cut across the
// cage's rim between their vertices.
TEST_F(RimMatchedGrid, ASliverFaceTakesTheRimVerticesOfTheCageAlongItsEdge) {
  const Faces model = faces_of(platform::workbench::WorkbenchDesign::fromStepFile(step_path("trj6_k1-ec-214.stp")));
  const auto& sliver = model.at(9);
  const auto coedges = _ordered_coedges(_outer_loop(sliver));
  ASSERT_EQ(coedges.size(), 4u);
  std::vector<std::vector<Vec3>> edges;
  for (const auto& c : coedges) edges.push_back(_sample_coedge_uv(c, sliver->evaluator(), 60).pts);
  const auto longest = std::max_element(edges.begin(), edges.end(), [](const auto& a, const auto& b) {
    return _polyline_length3(a) < _polyline_length3(b);
  });
  ASSERT_LE(_polyline_length3(*longest), 4.0 * 0.004);
  ASSERT_EQ(longest->size(), 61u);

  // The cage's rim along the edge: its ends and five points between, unevenly spaced.
  CageRim rim;
  for (const std::size_t k : {0, 7, 19, 30, 38, 50, 60}) rim.points.push_back((*longest)[k]);
  for (std::size_t i = 0; i + 1 < rim.points.size(); ++i) rim.edges.emplace(i, i + 1);
  rim.spacing.assign(rim.points.size(), 1e300);
  for (std::size_t i = 0; i + 1 < rim.points.size(); ++i) {
    const double step = _dist(rim.points[i], rim.points[i + 1]);
    rim.spacing[i] = std::min(rim.spacing[i], step);
    rim.spacing[i + 1] = std::min(rim.spacing[i + 1], step);
  }

  const std::optional<FallbackGrid> g = _grid_on_cage_rims(sliver, rim, 24, 24, 0.004, 0.001);
  ASSERT_TRUE(g.has_value());
  const PointGrid& grid = g->grid;
  ASSERT_GE(grid.size(), 2u);
  // Each rim point is one vertex of the grid's border, at exactly its place.
  std::vector<Vec3> border;
  for (std::size_t j = 0; j < grid.size(); ++j)
    for (std::size_t i = 0; i < grid[j].size(); ++i)
      if (j == 0 || i == 0 || j + 1 == grid.size() || i + 1 == grid[j].size()) border.push_back(grid[j][i]);
  for (const Vec3& p : rim.points) EXPECT_EQ(std::count(border.begin(), border.end(), p), 1) << p[0] << " " << p[1];
  // The side along the edge has no vertex of its own between the rim's: one step per rim edge.
  std::size_t on_edge = 0;
  for (const Vec3& p : border)
    if (_point_polyline_distance3(p, *longest) <= 1e-9) ++on_edge;
  EXPECT_EQ(on_edge, rim.points.size());
  // Every grid point lies on the face's surface (its corners as the host's projection finds
  // them, within 2e-4 cm of the edges' ends), and no cell folds.
  for (const auto& row : grid)
    for (const Vec3& p : row) EXPECT_LE(dist_to_surface(p, sliver), 2e-4);
  EXPECT_EQ(_grid_fold_count(grid, 0.001).first, 0);
}
