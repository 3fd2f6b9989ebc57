// The check a cage built face by face makes against the cages built before it: it finds every quad
// pair that the output cage's check refuses, and the pairs that touch along their rims on
// vertices of their own, which that check lets pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "zr_vantro_engine/quad_mesh.hpp"
#include "zr_vx_core/host/quad_obj_builder.hpp"
#include "zr_vx_core/region/open_holes.hpp"
#include "zr_vx_core/region/shared_rims.hpp"

namespace {

using zr_vx_core::CagePoint;
using zr_vx_core::QuadObjBuilder;
using zr_vx_core::Vec3;

// A 3 x 3 cage of 1 cm cells over [0, 3] x [0, 3] whose rim lies in z = 0 and whose four inner
// vertices lie at `inner_z`: quad 4 is its middle quad, the only one with no vertex on its rim.
zr_vantro_engine::QuadMesh three_by_three(double inner_z) {
  zr_vantro_engine::QuadMesh m;
  for (int j = 0; j <= 3; ++j)
    for (int i = 0; i <= 3; ++i) {
      const bool inner = i > 0 && i < 3 && j > 0 && j < 3;
      m.add_point(Vec3{static_cast<double>(i), static_cast<double>(j), inner ? inner_z : 0.0});
    }
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) m.add_quad(j * 4 + i, j * 4 + i + 1, (j + 1) * 4 + i + 1, (j + 1) * 4 + i);
  return m;
}

// A cage built before: one grid of the points `at(s, t)` for s over `ss` and t over `ts`.
QuadObjBuilder built_grid(const std::vector<double>& ss, const std::vector<double>& ts,
                          const std::function<CagePoint(double, double)>& at) {
  QuadObjBuilder b(0.001);
  std::vector<std::vector<CagePoint>> rows;
  for (const double t : ts) {
    rows.emplace_back();
    for (const double s : ss) rows.back().push_back(at(s, t));
  }
  b.add_grid("Before", rows);
  return b;
}

TEST(RimCrossings, TheCheckBesideTheBuiltCagesFindsWhatTheOutputCheckRefuses) {
  const struct {
    const char* what;
    zr_vantro_engine::QuadMesh mesh;
    QuadObjBuilder built;
    std::vector<std::size_t> crossing;  // the mesh's quads that cross or touch, one per pair, in any order
    bool refused;                       // whether the output check refuses the mesh beside the cage
  } cases[] = {
      // A thin face's cage has inner quads along its rims too: the middle quad, sunk to
      // z = -0.5, passes through a wall standing in x = 1.5 under it, while every quad with a
      // rim vertex keeps clear of the wall.
      {"an inner quad through a wall", three_by_three(-0.5),
       built_grid({1.2, 1.8}, {-1.0, -0.2}, [](double y, double z) { return CagePoint{1.5, y, z}; }),
       {4}, true},
      // A wall in x = 2.5 through the column of rim quads x in [2, 3].
      {"rim quads through a wall", three_by_three(0.0),
       built_grid({0.0, 3.0}, {-1.0, 1.0}, [](double y, double z) { return CagePoint{2.5, y, z}; }), {2, 5, 8}, true},
      // A sheet beside x = 3 on the cage's own rim vertices: the two meet without crossing.
      {"a sheet on the shared rim vertices", three_by_three(0.0),
       built_grid({3.0, 4.0, 5.0}, {0.0, 1.0, 2.0, 3.0}, [](double x, double y) { return CagePoint{x, y, 0.0}; }),
       {}, false},
      // A sheet beside x = 3 with vertices of its own along the edge: the pieces touch along
      // their open rims only, which the output check lets pass; but quad 5 touches two of its
      // quads, and quads 2 and 8 one each (the other shares their corner on the edge).
      {"a sheet touching along the rim", three_by_three(0.0),
       built_grid({3.0, 4.0}, {0.0, 0.75, 1.5, 2.25, 3.0}, [](double x, double y) { return CagePoint{x, y, 0.0}; }),
       {2, 5, 5, 8}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::size_t> found = zr_vx_core::_rim_crossing_quads_with_built(c.mesh, c.built);
    std::vector<std::size_t> expected = c.crossing;
    std::sort(found.begin(), found.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);
    EXPECT_EQ(zr_vx_core::_rim_crossings_with_built(c.mesh, c.built), c.crossing.size());
    // The output check of the cage with the mesh added.
    EXPECT_EQ(zr_vx_core::_contract_accepts_beside(c.built, c.mesh, 0.001), !c.refused);
  }
}

// A fine sheet of 20 x 20 cells of 0.5 cm over [0, 10] x [0, 10] in z = 0.
zr_vantro_engine::QuadMesh fine_sheet() {
  zr_vantro_engine::QuadMesh m;
  for (int j = 0; j <= 20; ++j)
    for (int i = 0; i <= 20; ++i) m.add_point(Vec3{0.5 * i, 0.5 * j, 0.0});
  for (int j = 0; j < 20; ++j)
    for (int i = 0; i < 20; ++i) m.add_quad(j * 21 + i, j * 21 + i + 1, (j + 1) * 21 + i + 1, (j + 1) * 21 + i);
  return m;
}

// The quad a b c d added to `b` on vertices of its own.
void add_quad(QuadObjBuilder& b, const CagePoint& p0, const CagePoint& p1, const CagePoint& p2, const CagePoint& p3) {
  b.append_quad("Before", {b.append_vertex(p0), b.append_vertex(p1), b.append_vertex(p2), b.append_vertex(p3)});
}

// The checks look at the built quads near the new cage only; what they find is what a search of
// the whole cage finds, whatever the sizes of the quads and wherever the built cages cross.
TEST(RimCrossings, TheCheckBesideTheBuiltCagesJudgesTheWholeCage) {
  // Two quads far from the sheet that cross each other.
  auto far_crossing = [](QuadObjBuilder& b) {
    add_quad(b, {100, 0, -1}, {102, 0, -1}, {102, 0, 1}, {100, 0, 1});
    add_quad(b, {101, -1, -1}, {101, 1, -1}, {101, 1, 1}, {101, -1, 1});
  };
  // One quad, far larger than the sheet and each of its cells, tilted through it (the plane
  // z = 0.1 (x - 7.25), which meets the sheet along x = 7.25).
  auto large_wall = [](QuadObjBuilder& b) {
    add_quad(b, {-50, -50, -5.725}, {50, -50, 4.275}, {50, 50, 4.275}, {-50, 50, -5.725});
  };
  // A sheet beside x = 10 on the fine sheet's own rim vertices, in cells of 2.5 cm.
  auto beside_on_rim = [](QuadObjBuilder& b) {
    std::vector<std::vector<CagePoint>> rows;
    for (int j = 0; j <= 4; ++j) rows.push_back({{10.0, 2.5 * j, 0.0}, {12.0, 2.5 * j, 0.0}});
    b.add_grid("Before", rows);
  };
  const struct {
    const char* what;
    std::vector<std::function<void(QuadObjBuilder&)>> built;
    bool refused;   // by the output check of the whole cage
    bool touching;  // the sheet crosses or touches the built quads between vertices of its own
  } cases[] = {
      {"a quad far larger than the cells through the sheet", {large_wall}, true, true},
      {"built cages crossing each other far from the sheet", {far_crossing}, false, false},
      {"built cages crossing far off, and a wall through the sheet", {far_crossing, large_wall}, true, true},
      {"a coarser sheet beside it on its rim vertices", {beside_on_rim, far_crossing}, false, true},
  };
  const zr_vantro_engine::QuadMesh sheet = fine_sheet();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QuadObjBuilder built(0.001);
    for (const auto& add : c.built) add(built);
    EXPECT_EQ(zr_vx_core::_contract_accepts_beside(built, sheet, 0.001), !c.refused);
    EXPECT_EQ(zr_vx_core::_rim_crossings_with_built(sheet, built) > 0, c.touching);
  }
}

}  // namespace
