// The grids of a face of three edges laid on the rim vertices of the cages beside it, on a real
// face: a sphere corner of the filleted box, where three fillets meet.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "region_support.hpp"
#include "zr_vx_core/host/grid_checks.hpp"
#include "zr_vx_core/host/outer_loop.hpp"
#include "zr_vx_core/host/polyline_distances.hpp"
#include "zr_vx_core/host/quad_obj_builder.hpp"
#include "zr_vx_core/host/vec.hpp"
#include "zr_vx_core/region/three_edge_grid.hpp"

using namespace regiontest;
using namespace zr_vx_core;

namespace {

constexpr std::size_t kSamples = 60;  // divisible by every count below

// The filleted box's sphere corner where three fillets meet (face 5), and its three edges
// sampled in order round its outline.
class ThreeEdgeGrid : public RegionTest {
 protected:
  void SetUp() override {
    RegionTest::SetUp();
    model = faces_of(platform::workbench::WorkbenchDesign::fromStepFile(step_path("box_filleted.stp")));
    corner = model.at(5);
    const auto coedges = _ordered_coedges(_outer_loop(corner));
    ASSERT_EQ(coedges.size(), 3u);
    for (const auto& c : coedges) edges.push_back(_sample_coedge_uv(c, corner->evaluator(), kSamples).pts);
    for (const auto& e : edges) ASSERT_EQ(e.size(), kSamples + 1);
  }
  Faces model;
  Faces::value_type corner;
  std::vector<std::vector<Vec3>> edges;
};

// The rim of cages dividing the face's edges into `counts` even steps, one point at each corner
// (the start of the edge after it: the edges' samples part there by a rounding error).
CageRim rim_dividing(const std::vector<std::vector<Vec3>>& edges, const std::array<std::size_t, 3>& counts) {
  CageRim rim;
  std::map<Vec3, std::size_t> index;
  auto point = [&](const Vec3& p) {
    const auto [it, fresh] = index.emplace(p, rim.points.size());
    if (fresh) {
      rim.points.push_back(p);
      rim.spacing.push_back(1e300);
    }
    return it->second;
  };
  for (std::size_t k = 0; k < 3; ++k)
    for (std::size_t s = 0; s < counts[k]; ++s) {
      const std::size_t a = point(edges[k][s * kSamples / counts[k]]);
      const std::size_t b =
          point(s + 1 == counts[k] ? edges[(k + 1) % 3].front() : edges[k][(s + 1) * kSamples / counts[k]]);
      rim.edges.emplace(std::min(a, b), std::max(a, b));
      const double step = _dist(rim.points[a], rim.points[b]);
      rim.spacing[a] = std::min(rim.spacing[a], step);
      rim.spacing[b] = std::min(rim.spacing[b], step);
    }
  return rim;
}

struct Case {
  std::array<std::size_t, 3> counts;
  bool laid;
};

}  // namespace

// Each edge divided by the cage beside it its own way. Where the counts sum even and each edge
// has fewer steps than the other two together, the three grids take every rim vertex and no
// vertex of their own along the edges, meet one another vertex for vertex along the lines to
// the centre (one sheet whose open edges are the rim's steps), lie on the sphere and do not
// fold. An odd total, or an edge with as many steps as the other two, has no such grids.
TEST_F(ThreeEdgeGrid, TheCornerGridsTakeEachEdgesRimDivisionWhereQuadsCanFillTheFace) {
  const std::vector<Case> cases{
      {{4, 4, 4}, true}, {{2, 3, 3}, true}, {{3, 4, 5}, true}, {{6, 2, 6}, true},
      {{2, 3, 6}, false}, {{2, 2, 4}, false}, {{3, 3, 3}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.counts[0] << "," << c.counts[1] << "," << c.counts[2]);
    const CageRim rim = rim_dividing(edges, c.counts);
    const auto grids = _three_edge_grids_on_cage_rims(corner, rim, 4, 0.001, 0.001);
    ASSERT_EQ(grids.has_value(), c.laid);
    if (!grids) continue;

    // The three grids as one sheet: its vertices at one place one vertex.
    std::map<Vec3, int> id;
    std::map<std::pair<int, int>, int> uses;
    for (const FallbackGrid& g : *grids) {
      const PointGrid& grid = g.grid;
      EXPECT_EQ(_grid_fold_count(grid, 0.001).first, 0);
      for (const auto& row : grid)
        for (const Vec3& p : row) {
          EXPECT_LE(dist_to_surface(p, corner), 2e-4);
          id.emplace(p, static_cast<int>(id.size()));
        }
      for (std::size_t j = 0; j + 1 < grid.size(); ++j)
        for (std::size_t i = 0; i + 1 < grid[j].size(); ++i) {
          const std::array<int, 4> q{id.at(grid[j][i]), id.at(grid[j][i + 1]), id.at(grid[j + 1][i + 1]),
                                     id.at(grid[j + 1][i])};
          for (std::size_t e = 0; e < 4; ++e) ++uses[std::minmax(q[e], q[(e + 1) % 4])];
        }
    }
    // Its open edges are the rim's steps, one for one; every other edge joins two quads.
    std::map<int, Vec3> at;
    for (const auto& [p, i] : id) at.emplace(i, p);
    std::set<std::pair<Vec3, Vec3>> open;
    for (const auto& [e, n] : uses) {
      EXPECT_LE(n, 2);
      if (n == 1) open.insert(std::minmax(at.at(e.first), at.at(e.second)));
    }
    std::set<std::pair<Vec3, Vec3>> steps;
    for (const auto& [a, b] : rim.edges) steps.insert(std::minmax(rim.points[a], rim.points[b]));
    EXPECT_EQ(open, steps);
  }
}

// The sphere corner among the cages built round it, as a face of a region built one by one is
// laid on their rim vertices: each cage a strip along one edge, dividing it its own way. The
// faces' grids on those cages' rims take the corner's three grids where it has no four sides,
// and meet the strips on every one of their rim vertices along the edges: the mesh's open edges
// are the strips' steps there, one for one, its vertices lie on the sphere and no quad collapses.
TEST_F(ThreeEdgeGrid, TheCornerLaidAmongTheCagesRoundItMeetsThemOnEveryRimVertex) {
  Vec3 middle{0.0, 0.0, 0.0};
  for (const auto& e : edges)
    for (const Vec3& p : e) middle = _add(middle, _scale(p, 1.0 / (3.0 * static_cast<double>(e.size()))));

  for (const std::array<std::size_t, 3>& counts : std::vector<std::array<std::size_t, 3>>{
           {4, 4, 4}, {2, 3, 3}, {3, 4, 5}, {6, 2, 6}}) {
    SCOPED_TRACE(::testing::Message() << counts[0] << "," << counts[1] << "," << counts[2]);
    const CageRim rim = rim_dividing(edges, counts);
    // Each strip: the rim's points on its edge, and a row a little outside the corner.
    QuadObjBuilder cage(1e-7);
    for (std::size_t k = 0; k < 3; ++k) {
      std::vector<CagePoint> on, off;
      for (std::size_t s = 0; s <= counts[k]; ++s) {
        const Vec3 p = s == counts[k] ? edges[(k + 1) % 3].front() : edges[k][s * kSamples / counts[k]];
        const Vec3 out = _add(p, _scale(_sub(p, middle), 0.2));
        on.push_back({p[0], p[1], p[2]});
        off.push_back({out[0], out[1], out[2]});
      }
      cage.add_grid("strip", {on, off});
    }
    const std::optional<zr_vantro_engine::QuadMesh> laid = _faces_on_cage_rims({corner}, cage, 4, 4, 0.001, 0.001, {}, 0, 0.0, 4, false, true);
    ASSERT_TRUE(laid.has_value());
    std::map<std::pair<int, int>, int> uses;
    for (const auto& q : laid->quads)
      for (std::size_t e = 0; e < 4; ++e) ++uses[std::minmax(q[e], q[(e + 1) % 4])];
    std::set<std::pair<Vec3, Vec3>> open;
    for (const auto& [e, n] : uses) {
      EXPECT_LE(n, 2);
      const auto at = [&](int v) {
        const auto& p = laid->verts.at(static_cast<std::size_t>(v));
        return Vec3{p[0], p[1], p[2]};
      };
      if (n == 1) open.insert(std::minmax(at(e.first), at(e.second)));
    }
    std::set<std::pair<Vec3, Vec3>> steps;
    for (const auto& [a, b] : rim.edges) steps.insert(std::minmax(rim.points[a], rim.points[b]));
    EXPECT_EQ(open, steps);
    for (const auto& p : laid->verts) EXPECT_LE(dist_to_surface(Vec3{p[0], p[1], p[2]}, corner), 2e-4);
    std::vector<std::vector<Vec3>> quads;
    for (const auto& q : laid->quads) {
      std::vector<Vec3> pts;
      for (const int v : q) {
        const auto& p = laid->verts.at(static_cast<std::size_t>(v));
        pts.push_back(Vec3{p[0], p[1], p[2]});
      }
      EXPECT_TRUE(_quad_geom_ok(pts, 0.001));
    }
  }
}
