// The four-edge grid of a face built on the rim vertices of the cages beside it, on a real face
// whose edges are all shorter than the tolerance rim points are taken with: the moulded part's
// sliver between its pin tube and the band beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "region_support.hpp"
#include "zr_vx_core/host/grid_checks.hpp"
#include "zr_vx_core/host/outer_loop.hpp"
#include "zr_vx_core/host/polyline_distances.hpp"
#include "zr_vx_core/host/quad_obj_builder.hpp"
#include "zr_vx_core/host/vec.hpp"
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

namespace {

// A cage's strip outside `face` along its edge from `a` to `b`: its rim there has `cells` even
// steps, its quads lying in the face's plane beyond the edge (`out`, away from the face).
void add_strip(QuadObjBuilder& cage, const Vec3& a, const Vec3& b, const Vec3& out, std::size_t cells) {
  std::vector<std::int64_t> rim, far;
  for (std::size_t i = 0; i <= cells; ++i) {
    const Vec3 p = _lerp3(a, b, static_cast<double>(i) / static_cast<double>(cells));
    rim.push_back(cage.add_vertex(CagePoint{p[0], p[1], p[2]}));
    const Vec3 q = _add(p, out);
    far.push_back(cage.add_vertex(CagePoint{q[0], q[1], q[2]}));
  }
  for (std::size_t i = 0; i < cells; ++i) cage.append_quad("strip", QuadIds{rim[i], far[i], far[i + 1], rim[i + 1]});
}

// The area of the planar quad a, b, c, d (half its diagonals' cross product).
double quad_area(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& d) {
  return 0.5 * _length(_cross(_sub(c, a), _sub(d, b)));
}

}  // namespace

// A 20 x 30 mm face of a box between cages that divide two of its opposite edges with different
// counts (the other two edges free): laid on their rim vertices, the face keeps every vertex of
// the side with more, its grid going over to that count in the row next to it, and every vertex
// of the side with fewer, adding none of its own there while the two counts differ by an even
// number no more than threefold (an odd difference costs that side one vertex; beyond threefold
// the side with fewer splits its steps as a grid of one count must). Whichever of the four sides
// holds the finer rim, the face is covered once over by sound quads all facing one way, on its
// plane, and its rim meets the cages' vertex for vertex along their edges.
TEST_F(RimMatchedGrid, OppositeSidesOnRimsOfDifferentCountsKeepBothCounts) {
  const Faces model = faces_of(platform::workbench::WorkbenchDesign::fromStepFile(step_path("annotated_box.stp")));
  Ptr<platform::BRepFace> face;
  for (const auto& f : model)
    if (std::abs(f->area() - 6.0) < 1e-6) face = f;
  ASSERT_TRUE(face);
  const auto coedges = _ordered_coedges(_outer_loop(face));
  ASSERT_EQ(coedges.size(), 4u);
  std::array<std::vector<Vec3>, 4> edge;
  for (std::size_t k = 0; k < 4; ++k) edge[k] = _sample_coedge_uv(coedges[k], face->evaluator(), 8).pts;
  Vec3 centre{0.0, 0.0, 0.0};
  for (const auto& e : edge) centre = _add(centre, _scale(e.front(), 0.25));
  const Vec3 normal = _normalize(_cross(_sub(edge[0].back(), edge[0].front()), _sub(edge[1].back(), edge[1].front())));

  struct Case {
    std::size_t first_edge;  // the cages lie on this edge and the one opposite it
    std::size_t first_cells, second_cells;
    std::size_t own_on_fewer;  // vertices the side with fewer adds between the cage's there
  };
  const std::vector<Case> cases = {{0, 10, 16, 0}, {0, 16, 10, 0}, {1, 9, 15, 0},
                                   {1, 15, 9, 0},  {0, 10, 13, 1}, {0, 4, 14, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "edge " << c.first_edge << ": " << c.first_cells << " / " << c.second_cells);
    QuadObjBuilder cage(1e-9);
    const std::array<std::size_t, 2> on{c.first_edge, c.first_edge + 2};
    const std::array<std::size_t, 2> cells{c.first_cells, c.second_cells};
    for (std::size_t s = 0; s < 2; ++s) {
      const std::vector<Vec3>& e = edge[on[s]];
      const Vec3 out = _scale(_normalize(_sub(_lerp3(e.front(), e.back(), 0.5), centre)), 0.2);
      add_strip(cage, e.front(), e.back(), out, cells[s]);
    }
    const std::optional<zr_vantro_engine::QuadMesh> mesh = _faces_on_cage_rims({face}, cage, 4, 4, 0.001, 0.001);
    ASSERT_TRUE(mesh.has_value());

    // Covered once over, every quad sound and facing the way the first does, on the plane.
    double area = 0.0;
    std::optional<double> facing;
    std::map<std::pair<int, int>, int> used;
    for (const auto& q : mesh->quads) {
      std::array<Vec3, 4> p;
      for (std::size_t k = 0; k < 4; ++k) {
        const auto& v = mesh->verts.at(static_cast<std::size_t>(q[k]));
        p[k] = Vec3{v[0], v[1], v[2]};
        EXPECT_LE(std::abs(_dot(_sub(p[k], centre), normal)), 1e-9);
      }
      const double turn = _dot(_cross(_sub(p[2], p[0]), _sub(p[3], p[1])), normal);
      if (!facing) facing = turn;
      for (std::size_t k = 0; k < 4; ++k)
        EXPECT_GT(_dot(_cross(_sub(p[(k + 1) % 4], p[k]), _sub(p[(k + 3) % 4], p[k])), normal) * *facing, 0.0);
      area += quad_area(p[0], p[1], p[2], p[3]);
      for (std::size_t k = 0; k < 4; ++k) ++used[{q[k], q[(k + 1) % 4]}];
    }
    EXPECT_NEAR(area, 6.0, 1e-9);
    for (const auto& [e, n] : used) EXPECT_EQ(n, 1) << "an edge run twice the same way";

    // Along each cage's edge the face's rim has the cage's rim vertices, and the side with
    // fewer as many more as it must add.
    for (std::size_t s = 0; s < 2; ++s) {
      const std::vector<Vec3>& e = edge[on[s]];
      std::size_t along = 0;
      for (const auto& v : mesh->verts)
        if (seg_dist(Vec3{v[0], v[1], v[2]}, e.front(), e.back()) <= 1e-9) ++along;
      const bool fewer = cells[s] < cells[1 - s];
      EXPECT_EQ(along, cells[s] + 1 + (fewer ? c.own_on_fewer : 0));
      for (std::size_t i = 0; i <= cells[s]; ++i) {
        const Vec3 p = _lerp3(e.front(), e.back(), static_cast<double>(i) / static_cast<double>(cells[s]));
        EXPECT_TRUE(std::any_of(mesh->verts.begin(), mesh->verts.end(),
                                [&](const auto& v) { return dist(Vec3{v[0], v[1], v[2]}, p) <= 1e-9; }))
            << "rim vertex " << i << " of the cage on edge " << on[s] << " is none of the face's";
      }
    }
  }
}
