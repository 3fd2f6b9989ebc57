// Splitting a finished cage into one builder per connected component.
#include <gtest/gtest.h>

#include "zr_vx_core/host/mesh_topology_stats.hpp"
#include "zr_vx_core/host/quad_obj_builder.hpp"

using zr_vx_core::_split_builder_components_v1796;
using zr_vx_core::CagePoint;
using zr_vx_core::QuadIds;
using zr_vx_core::QuadObjBuilder;

namespace {

QuadObjBuilder with_vertices(int n) {
  QuadObjBuilder b;
  for (int k = 1; k <= n; ++k) b.append_vertex({double(k), 10.0 * k, 0});
  return b;
}

std::vector<std::vector<CagePoint>> sheet(double x0, double z, int rows, int cols) {
  std::vector<std::vector<CagePoint>> g(rows, std::vector<CagePoint>(cols));
  for (int j = 0; j < rows; ++j)
    for (int i = 0; i < cols; ++i) g[j][i] = {x0 + i, double(j), z};
  return g;
}

std::vector<QuadIds> ids_of(const QuadObjBuilder& b) {
  std::vector<QuadIds> out;
  for (const auto& q : b.quads) out.push_back(q.second);
  return out;
}

}  // namespace

TEST(ComponentSplit, TwoDisjointSheetsBecomeTwoParts) {
  QuadObjBuilder cage(1e-4);
  cage.preserve_groups = true;
  cage.add_grid("Sheet A", sheet(0, 0, 3, 4));  // 6 quads, 12 vertices
  cage.add_grid("Sheet B", sheet(20, 5, 4, 3));  // 6 quads, 12 vertices
  // A second sheet interleaved in the quad list still splits out.
  cage.add_grid("Sheet A", {{{3, 0, 0}, {4, 0, 0}}, {{3, 1, 0}, {4, 1, 0}}});
  const QuadObjBuilder before = cage;

  const auto parts = _split_builder_components_v1796(cage);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].quads.size(), 7u);
  EXPECT_EQ(parts[1].quads.size(), 6u);
  EXPECT_EQ(parts[0].vertices.size(), 14u);
  EXPECT_EQ(parts[1].vertices.size(), 12u);
  for (const auto& part : parts) {
    EXPECT_EQ(part._tol, 0.0);
    EXPECT_FALSE(part.preserve_groups);
    EXPECT_TRUE(part._map.empty());
    const auto stats = zr_vx_core::_mesh_topology_stats_v1751([&] {
      struct { std::vector<CagePoint> verts; std::vector<std::array<std::int64_t, 4>> quads; } m;
      m.verts = part.vertices;
      for (const auto& q : part.quads) m.quads.push_back({q.second[0] - 1, q.second[1] - 1, q.second[2] - 1, q.second[3] - 1});
      return m;
    }());
    EXPECT_EQ(stats.components, 1);
  }
  // Every part's sheet lies where its source sheet lay; groups stay on the quads.
  for (const auto& v : parts[0].vertices) EXPECT_EQ(v[2], 0.0);
  for (const auto& v : parts[1].vertices) EXPECT_EQ(v[2], 5.0);
  EXPECT_EQ(parts[0].quads.back().first, "Sheet A");
  EXPECT_EQ(parts[1].quads.front().first, "Sheet B");
  // The source is unchanged.
  EXPECT_EQ(cage.vertices, before.vertices);
  EXPECT_EQ(cage.quads, before.quads);
  EXPECT_EQ(cage._map, before._map);
  EXPECT_EQ(cage._tol, before._tol);
  EXPECT_TRUE(cage.preserve_groups);
}

TEST(ComponentSplit, OrderRenumberingAndUnusedVertices) {
  // No quads: no parts, even with vertices.
  EXPECT_TRUE(_split_builder_components_v1796(with_vertices(5)).empty());

  // One connected cage: same quads and groups, ids renumbered by first use, unused dropped.
  QuadObjBuilder one = with_vertices(9);
  one.append_quad("a", {9, 3, 5, 7});
  one.append_quad("b", {5, 7, 8, 2});
  auto parts = _split_builder_components_v1796(one);
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(ids_of(parts[0]), (std::vector<QuadIds>{{1, 2, 3, 4}, {3, 4, 5, 6}}));
  EXPECT_EQ(parts[0].quads[1].first, "b");
  EXPECT_EQ(parts[0].vertices,
            (std::vector<CagePoint>{one.vertices[8], one.vertices[2], one.vertices[4],
                                    one.vertices[6], one.vertices[7], one.vertices[1]}));

  // [1,2,3,4] and [5,6,7,8]: two parts of one quad each.
  QuadObjBuilder two = with_vertices(8);
  two.append_quad("g", {1, 2, 3, 4});
  two.append_quad("g", {5, 6, 7, 8});
  parts = _split_builder_components_v1796(two);
  ASSERT_EQ(parts.size(), 2u);
  for (const auto& p : parts) EXPECT_EQ(ids_of(p), (std::vector<QuadIds>{{1, 2, 3, 4}}));
  EXPECT_EQ(parts[1].vertices, (std::vector<CagePoint>(two.vertices.begin() + 4, two.vertices.end())));

  // One shared corner joins; A and C connected, B apart: [A, C], [B].
  QuadObjBuilder abc = with_vertices(11);
  abc.append_quad("A", {1, 2, 3, 4});
  abc.append_quad("B", {5, 6, 7, 8});
  abc.append_quad("C", {4, 9, 10, 11});
  parts = _split_builder_components_v1796(abc);
  ASSERT_EQ(parts.size(), 2u);
  ASSERT_EQ(parts[0].quads.size(), 2u);
  EXPECT_EQ(parts[0].quads[0].first, "A");
  EXPECT_EQ(parts[0].quads[1].first, "C");
  EXPECT_EQ(parts[0].quads[1].second, (QuadIds{4, 5, 6, 7}));
  EXPECT_EQ(parts[1].quads[0].first, "B");

  // A repeated id maps to one new vertex.
  QuadObjBuilder rep = with_vertices(6);
  rep.append_quad("r", {3, 3, 5, 6});
  parts = _split_builder_components_v1796(rep);
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0].quads[0].second, (QuadIds{1, 1, 2, 3}));
  EXPECT_EQ(parts[0].vertices.size(), 3u);
}

TEST(ComponentSplit, UnionOrderDoesNotMatter) {
  // Joins 1-2, then 3-4, then 2-3: one part.
  QuadObjBuilder b = with_vertices(12);
  b.append_quad("x", {1, 2, 5, 6});
  b.append_quad("x", {3, 4, 7, 8});
  b.append_quad("x", {2, 3, 9, 10});
  b.append_quad("y", {11, 12, 11, 12});
  const auto parts = _split_builder_components_v1796(b);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].quads.size(), 3u);
  EXPECT_EQ(parts[1].quads[0].second, (QuadIds{1, 2, 1, 2}));
}

TEST(ComponentSplit, OutOfRangeIdsFailWithoutResult) {
  for (std::int64_t bad : {0, 5, -1}) {
    QuadObjBuilder b = with_vertices(4);
    b.quads.push_back({"g", {1, 2, 3, bad}});  // appended directly, breaking the invariant
    EXPECT_THROW(_split_builder_components_v1796(b), std::out_of_range) << bad;
  }
}
