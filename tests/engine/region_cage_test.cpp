#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/loop_outlines.hpp"
#include "tests/support/region_cage_checks.hpp"

using namespace zr_vantro_engine;
using namespace zrv_test;

namespace {

struct OutlineCase {
  const char* name;
  std::vector<Vec2> outline;
  bool split_necks;
};

std::vector<OutlineCase> outline_cases() {
  return {
      {"square", sampled_polygon(square_corners(), 0.5), true},
      {"L", sampled_polygon(l_corners(), 0.5), true},
      {"L, necks off", sampled_polygon(l_corners(), 0.5), false},
      {"comb", sampled_polygon(comb_corners(3), 0.5), true},
      {"comb, necks off", sampled_polygon(comb_corners(3), 0.5), false},
      {"star", sampled_polygon(star_corners(5, 6.0, 3.5), 0.3), true},
      {"star, necks off", sampled_polygon(star_corners(5, 6.0, 3.5), 0.3), false},
      {"dog-bone", sampled_polygon(dog_bone_corners(), 0.25), true},
  };
}

}  // namespace

TEST(RegionCage, PlanarOutlinesGiveOneWatertightQuadCage) {
  for (const auto& c : outline_cases()) {
    for (long long k : {2LL, 4LL}) {
      SCOPED_TRACE(std::string(c.name) + ", k = " + std::to_string(k));
      ItemLoop loop = flat_loop(c.outline);
      const RegionCage cage = build_region_cage(loop, k, flat_project, flat_to3d, flat_to2d,
                                                c.split_necks);
      EXPECT_LE(cage.budget.calls, 96);
      EXPECT_LE(cage.budget.leaves, 32);
      ASSERT_GE(cage.pieces, 1u);
      EXPECT_EQ(static_cast<long long>(cage.mesh.quads.size()), cage.expected_quads);
      const CageTopology topo = cage_topology(cage.mesh);
      EXPECT_EQ(topo.nonmanifold_edges, 0);
      EXPECT_EQ(topo.same_direction_edges, 0);  // all quads face one way
      EXPECT_EQ(topo.boundary_loops, 1);
      EXPECT_EQ(topo.coincident_vertex_pairs, 0);  // one vertex per shared item
      // The boundary runs along the outline and nowhere else.
      const auto poly = c.outline;
      EXPECT_NEAR(topo.boundary_length, cumulative_lengths2(poly, true).back(), 1e-6);
      EXPECT_LE(max_distance_to_outline(cage.mesh, topo.boundary_vertices, poly), 1e-9);
      // No folded cell, and the cells tile the outline exactly.
      EXPECT_EQ(folded_quads_2d(cage.mesh), 0);
      EXPECT_NEAR(quad_area_2d(cage.mesh), polygon_signed_area2(poly), 1e-6);
    }
  }
}

TEST(RegionCage, LWithoutNecksIsThreeRectangles) {
  ItemLoop loop = flat_loop(sampled_polygon(l_corners(), 0.5));
  const RegionCage cage = build_region_cage(loop, 3, flat_project, flat_to3d, flat_to2d, false);
  EXPECT_EQ(cage.pieces, 3u);
  EXPECT_EQ(cage.expected_quads, 3 * 4 * 9);
}

TEST(RegionCage, TwoRunsOnFreshLoopsGiveTheSameCage) {
  for (const auto& c : outline_cases()) {
    ItemLoop a = flat_loop(c.outline);
    ItemLoop b = flat_loop(c.outline);
    const RegionCage ca = build_region_cage(a, 3, flat_project, flat_to3d, flat_to2d, c.split_necks);
    const RegionCage cb = build_region_cage(b, 3, flat_project, flat_to3d, flat_to2d, c.split_necks);
    EXPECT_EQ(ca.mesh.verts, cb.mesh.verts) << c.name;
    EXPECT_EQ(ca.mesh.quads, cb.mesh.quads) << c.name;
    EXPECT_EQ(ca.mesh.locked, cb.mesh.locked) << c.name;
  }
}

// Stars with deeper valleys: the decomposition's later cuts meet earlier ones, and a cut shared
// by two pieces is then split differently in each (the shared side is resampled from different
// end items), so the pieces do not weld along it. Two ways were seen, both with the corner rules
// as they are: a forced landing item gives way to a nearby forced corner in one piece but not in
// the other, and two fans from opposite sides of one cut insert two distinct landing items at
// the same point of it, one into each side's loop.
TEST(RegionCage, CloseCutsOnDeepStarsGiveASharedCutDifferentCorners) {
  {
    ItemLoop loop = flat_loop(sampled_polygon(star_corners(5, 6.0, 3.0), 0.3));
    const RegionCage cage = build_region_cage(loop, 3, flat_project, flat_to3d, flat_to2d, true);
    EXPECT_EQ(static_cast<long long>(cage.mesh.quads.size()), cage.expected_quads);
    ItemLoop again = flat_loop(sampled_polygon(star_corners(5, 6.0, 3.0), 0.3));
    DecomposeOptions opt;
    opt.to2d = flat_to2d;
    const auto pieces = decompose_convex(again, flat_project, flat_to3d, opt);
    std::map<const LoopItem*, std::pair<int, int>> held_and_corner;
    for (const auto& p : pieces)
      for (std::size_t i = 0; i < p.loop.size(); ++i) {
        auto& hc = held_and_corner[p.loop[i].get()];
        ++hc.first;
        if (std::find(p.corners.begin(), p.corners.end(), static_cast<long long>(i)) != p.corners.end())
          ++hc.second;
      }
    int gave_way = 0;
    for (const auto& [item, hc] : held_and_corner)
      if (item->forced && hc.first >= 2 && hc.second > 0 && hc.second < hc.first) ++gave_way;
    EXPECT_GE(gave_way, 1);
  }
  {
    ItemLoop loop = flat_loop(sampled_polygon(star_corners(4, 6.0, 2.5), 0.25));
    DecomposeOptions opt;
    opt.to2d = flat_to2d;
    const auto pieces = decompose_convex(loop, flat_project, flat_to3d, opt);
    std::set<const LoopItem*> at_centre;
    for (const auto& p : pieces)
      for (const auto& it : p.loop)
        if (std::hypot(it->p2[0], it->p2[1]) < 1e-9) at_centre.insert(it.get());
    EXPECT_EQ(at_centre.size(), 2u);
    for (const LoopItem* it : at_centre) EXPECT_TRUE(it->forced && !it->cut);
  }
}
