// Hand-over of engine cages to the run's cage builder: ids, groups, positions, and refusal of a
// bad cage without leaving anything of it behind.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "tests/support/cage_reference.hpp"
#include "zr_vx_core/region/cage_handover.hpp"

namespace {

using zr_vantro_engine::QuadMesh;
using zr_vx_core::_builder_add_vantro_mesh_v52;
using zr_vx_core::PartRange;
using zr_vx_core::QuadObjBuilder;

// A cylinder band of radius 3 cm: 16 quads around, 3 rings of quads.
QuadMesh band() { return cage_ref::cylinder_band(3.0, 0.0, 6.0, 16, 4); }

void expect_throws_with(const std::function<void()>& f, const std::string& text) {
  try {
    f();
    FAIL() << "expected: " << text;
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), text);
  }
}

TEST(CageHandover, AppendsAfterExistingVerticesWithTheMeshPositionsAndWinding) {
  QuadObjBuilder b(0.05);  // welding on: the hand-over must not weld
  for (int i = 0; i < 100; ++i) b.add_vertex({100.0 + i, 0.0, 0.0});
  const QuadMesh m = band();
  const auto n = _builder_add_vantro_mesh_v52(b, "Tolerance_Synchronized_Blocks", m, 0.001);
  ASSERT_EQ(n, static_cast<std::int64_t>(m.quads.size()));
  ASSERT_EQ(b.vertices.size(), 100 + m.verts.size());
  ASSERT_EQ(b.quads.size(), m.quads.size());
  for (std::size_t q = 0; q < m.quads.size(); ++q) {
    const auto& [group, ids] = b.quads[q];
    EXPECT_EQ(group, "Tolerance_Synchronized_Blocks");
    for (int c = 0; c < 4; ++c) {
      ASSERT_GE(ids[c], 101);  // first id after the 100 held vertices
      const auto& p = b.vertices[static_cast<std::size_t>(ids[c] - 1)];
      const auto& want = m.verts[static_cast<std::size_t>(m.quads[q][c])];
      EXPECT_EQ(p[0], want[0]);
      EXPECT_EQ(p[1], want[1]);
      EXPECT_EQ(p[2], want[2]);
      // Every corner lies on the cylinder.
      EXPECT_NEAR(std::hypot(p[0], p[1]), 3.0, 1e-12);
    }
  }
}

TEST(CageHandover, PartRangesNameTheirQuads) {
  const QuadMesh m = band();  // 48 quads
  struct Case {
    const char* name;
    std::vector<PartRange> ranges;
    std::vector<std::pair<std::size_t, std::string>> expect;  // quad index -> group
  };
  PartRange a;
  a.quad_start = 0;
  a.quad_count = 10;
  PartRange b;
  b.quad_start = 5;
  b.quad_count = 10;
  b.source_index = 7;
  PartRange negative;
  negative.quad_start = -4;
  negative.quad_count = 2;
  PartRange past_end;
  past_end.quad_start = 40;
  past_end.quad_count = 100;
  past_end.source_index = 1234;
  PartRange beyond;
  beyond.quad_start = 60;
  beyond.quad_count = 3;
  PartRange zero;
  zero.quad_start = 20;
  zero.quad_count = 1;
  zero.source_index = 0;
  const std::vector<Case> cases = {
      {"numbered by position, later range wins", {a, b}, {{0, "G_Part_001"}, {4, "G_Part_001"}, {5, "G_Part_007"}, {14, "G_Part_007"}, {15, "G"}}},
      {"negative start counts as 0", {negative}, {{0, "G_Part_001"}, {1, "G_Part_001"}, {2, "G"}}},
      {"clipped at the end, four digits kept", {past_end}, {{39, "G"}, {40, "G_Part_1234"}, {47, "G_Part_1234"}}},
      {"beyond the end regroups nothing", {beyond}, {{47, "G"}}},
      {"source index 0", {zero}, {{20, "G_Part_000"}, {21, "G"}}},
  };
  for (const auto& c : cases) {
    QuadObjBuilder builder;
    ASSERT_EQ(_builder_add_vantro_mesh_v52(builder, "G", m, 0.001, c.ranges), 48) << c.name;
    for (const auto& [q, g] : c.expect) EXPECT_EQ(builder.quads[q].first, g) << c.name << " quad " << q;
  }
}

TEST(CageHandover, RefusedCageLeavesTheBuilderAsItWas) {
  const QuadMesh good = band();
  QuadMesh collapsed = good;
  // Move one vertex of the last quad onto its neighbour: the quad collapses.
  const auto& last = collapsed.quads.back();
  collapsed.verts[static_cast<std::size_t>(last[1])] = collapsed.verts[static_cast<std::size_t>(last[0])];
  QuadMesh non_finite = good;
  non_finite.verts.back()[2] = std::numeric_limits<double>::quiet_NaN();
  QuadMesh repeated = good;
  repeated.quads.back()[3] = repeated.quads.back()[0];
  QuadMesh outside = good;
  outside.quads.back()[2] = static_cast<int>(outside.verts.size());

  struct Case {
    const char* name;
    QuadMesh mesh;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"collapsed quad", collapsed, "VANTRO mesh contains a geometrically collapsed quad"},
      {"non-finite vertex", non_finite, "VANTRO mesh contains a non-finite vertex"},
      {"repeated index", repeated, "VANTRO mesh contains non-quad/degenerate topology"},
      {"index outside the mesh", outside, "VANTRO mesh contains non-quad/degenerate topology"},
  };
  for (const auto& c : cases) {
    QuadObjBuilder b;
    ASSERT_EQ(_builder_add_vantro_mesh_v52(b, "first", good, 0.001), 48);
    const auto verts = b.vertices;
    const auto quads = b.quads;
    expect_throws_with([&] { _builder_add_vantro_mesh_v52(b, "second", c.mesh, 0.001); }, c.error);
    EXPECT_EQ(b.vertices, verts) << c.name;
    EXPECT_EQ(b.quads, quads) << c.name;
  }
}

TEST(CageHandover, CollapseToleranceFollowsTheFitTolerance) {
  // A 1 mm square quad passes at a 0.01 cm tolerance and fails when its sides are no longer than
  // one hundredth of the tolerance.
  QuadMesh m;
  m.verts = {{0, 0, 0}, {0.1, 0, 0}, {0.1, 0.1, 0}, {0, 0.1, 0}};
  m.locked = {false, false, false, false};
  m.quads = {{0, 1, 2, 3}};
  QuadObjBuilder b;
  EXPECT_EQ(_builder_add_vantro_mesh_v52(b, "g", m, 0.01), 1);
  EXPECT_THROW(_builder_add_vantro_mesh_v52(b, "g", m, 10.0), std::runtime_error);
  EXPECT_EQ(b.quads.size(), 1u);
  // A mesh without quads appends its vertices and returns 0.
  QuadMesh pts;
  pts.verts = {{1, 2, 3}};
  pts.locked = {false};
  EXPECT_EQ(_builder_add_vantro_mesh_v52(b, "g", pts, 0.01), 0);
  EXPECT_EQ(b.vertices.size(), 5u);
}

}  // namespace
