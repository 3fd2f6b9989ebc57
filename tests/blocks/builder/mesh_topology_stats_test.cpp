// Connectivity counts of quad cages.
#include <gtest/gtest.h>

#include <cmath>

#include "zr_vx_core/blocks/degenerate_pitch.hpp"
#include "zr_vx_core/host/mesh_topology_stats.hpp"
#include "zr_vx_core/host/quad_obj_builder.hpp"

using zr_vx_core::_mesh_topology_stats_v1751;
using zr_vx_core::MeshTopologyStats;
using Quads = std::vector<std::array<std::int64_t, 4>>;

// The expected numbers are components, sides used once, sides used more than twice, and distinct
// sides. Three quads on one side give 3 x 3 = 9 single sides plus the shared one, so {1, 9, 1,
// 10}. A side from a vertex to itself counts too, and direction is ignored: {0, 1, 0, 2} uses 0-1
// and 0-2 twice each, so none is open.
TEST(MeshTopologyStats, HandMadeCages) {
  struct Case { const char* what; std::int64_t n; Quads quads; MeshTopologyStats want; };
  const std::vector<Case> cases = {
      {"empty", 0, {}, {0, 0, 0, 0}},
      {"vertices only", 10, {}, {0, 0, 0, 0}},
      {"one quad", 4, {{0, 1, 2, 3}}, {1, 4, 0, 4}},
      {"two quads sharing a side", 6, {{0, 1, 2, 3}, {1, 4, 5, 2}}, {1, 6, 0, 7}},
      {"two quads sharing a vertex", 7, {{0, 1, 2, 3}, {2, 4, 5, 6}}, {1, 8, 0, 8}},
      {"two apart", 8, {{0, 1, 2, 3}, {4, 5, 6, 7}}, {2, 8, 0, 8}},
      {"three on one side", 8, {{0, 1, 2, 3}, {1, 0, 4, 5}, {0, 1, 6, 7}}, {1, 9, 1, 10}},
      {"repeated index", 3, {{0, 0, 1, 2}}, {1, 4, 0, 4}},
      {"side used twice by one quad", 3, {{0, 1, 0, 2}}, {1, 0, 0, 2}},
      {"opposite directions", 8, {{3, 7, 0, 1}, {7, 3, 2, 4}}, {1, 6, 0, 7}},
      {"unused vertices ignored", 20, {{10, 11, 12, 13}}, {1, 4, 0, 4}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(_mesh_topology_stats_v1751(c.n, c.quads), c.want) << c.what;
  }
}

TEST(MeshTopologyStats, GridAndClosedBox) {
  // A 4 x 3 cell grid from the builder: open edges run around its outline.
  zr_vx_core::QuadObjBuilder b;
  std::vector<std::vector<zr_vx_core::CagePoint>> g(4, std::vector<zr_vx_core::CagePoint>(5));
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 5; ++i) g[j][i] = {double(i), double(j), 0};
  b.add_grid("G", g);
  Quads quads;
  // Builder ids count from 1, the statistics from 0.
  for (const auto& q : b.quads) quads.push_back({q.second[0] - 1, q.second[1] - 1, q.second[2] - 1, q.second[3] - 1});
  // 4 x 3 cells have 4 rows of 4 sides and 5 columns of 3, so 16 + 15 = 31 in all, 14 of them on
  // the outline.
  EXPECT_EQ(_mesh_topology_stats_v1751(static_cast<std::int64_t>(b.vertices.size()), quads),
            (MeshTopologyStats{1, 2 * 4 + 2 * 3, 0, 4 * 3 * 2 + 4 + 3}));

  // A cube's six faces: closed, 12 edges.
  const Quads cube = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
  EXPECT_EQ(_mesh_topology_stats_v1751(8, cube), (MeshTopologyStats{1, 0, 0, 12}));

  // Any cage with verts and quads works, such as a light mesh record.
  struct { std::vector<std::array<double, 3>> verts; std::vector<std::array<int, 4>> quads; } m;
  // The vertices can stay at zero, because only their number and the indices matter.
  m.verts.resize(8);
  m.quads = {{0, 1, 2, 3}, {4, 5, 6, 7}};
  EXPECT_EQ(_mesh_topology_stats_v1751(m).components, 2);
}

TEST(MeshTopologyStats, IndexOutsideTheVerticesFails) {
  // With four vertices the last valid index is 3, so 4 is the first to fail.
  EXPECT_THROW(_mesh_topology_stats_v1751(4, {{0, 1, 2, 4}}), std::out_of_range);
  EXPECT_THROW(_mesh_topology_stats_v1751(4, {{0, 1, 2, -1}}), std::out_of_range);
}

TEST(DegeneratePitch, TenTimesFitWithPositiveFloor) {
  struct Case { std::optional<double> fit; double want; };
  // The result is ten times the fit but at least 1e-7: 1e-9 would give 1e-8 and is raised. A
  // missing, zero or negative fit also gives the floor.
  for (const Case& c : {Case{0.001, 0.01}, Case{0.005, 0.05}, Case{0.0001, 0.001},
                        Case{0.0, 1e-7}, Case{std::nullopt, 1e-7}, Case{-0.01, 1e-7},
                        Case{1e-9, 1e-7}}) {
    EXPECT_DOUBLE_EQ(zr_vx_core::_absolute_degenerate_pitch_v1797(c.fit), c.want);
  }
  // NaN is rejected with an error and does not fall back to the floor.
  EXPECT_THROW(zr_vx_core::_absolute_degenerate_pitch_v1797(std::nan("")), std::invalid_argument);
}
