#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/loop_outlines.hpp"
#include "tests/support/region_cage_checks.hpp"
#include "zr_vantro_engine/piece_junctions.hpp"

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
      // Later cuts that meet earlier ones: each gives a junction the decomposition leaves open.
      {"stepped, landing between cut samples", sampled_polygon(stepped_corners(3.3), 0.25), false},
      {"stepped, landing on a cut sample", sampled_polygon(stepped_corners(3.2), 0.25), false},
      {"deep star", sampled_polygon(star_corners(5, 6.0, 3.0), 0.3), true},
      {"deep four-point star", sampled_polygon(star_corners(4, 6.0, 2.5), 0.25), true},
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

// Later cuts that meet earlier ones leave the raw decomposition with pieces that do not meet on
// the same items and corners, each way on its own outline: a fan landing inserted into a cut
// that an earlier piece holds (a T-junction), a landing on a cut sample that is a corner of the
// later pieces only, and two fans from either side of one cut landing at one point with two
// records. The junction joins close each, after which any item two pieces share along an edge
// is a corner of both or of neither, no item lies inside another piece's edge and no two items
// coincide.
TEST(RegionCage, JunctionJoinsCloseWhatLaterCutsLeaveOpen) {
  struct Case {
    const char* name;
    std::vector<Vec2> outline;
    bool split_necks;
    long long inserted;  // by _insert_junction_items
    bool merged;         // coincident records made one
    bool shared;         // corners handed on by _share_junction_corners
  };
  const Case cases[] = {
      {"stepped, landing between cut samples", sampled_polygon(stepped_corners(3.3), 0.25), false, 1, false, false},
      {"stepped, landing on a cut sample", sampled_polygon(stepped_corners(3.2), 0.25), false, 0, false, true},
      {"deep four-point star", sampled_polygon(star_corners(4, 6.0, 2.5), 0.25), true, 0, true, false},
  };
  auto distinct_items = [](const std::vector<ConvexPiece>& pieces) {
    std::set<const LoopItem*> out;
    for (const auto& p : pieces)
      for (const auto& it : p.loop) out.insert(it.get());
    return out.size();
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ItemLoop loop = flat_loop(c.outline);
    DecomposeOptions opt;
    opt.to2d = flat_to2d;
    opt.split_necks = c.split_necks;
    std::vector<ConvexPiece> pieces = decompose_convex(loop, flat_project, flat_to3d, opt);
    ASSERT_GE(pieces.size(), 3u);
    const std::size_t before = distinct_items(pieces);
    EXPECT_EQ(_insert_junction_items(pieces), c.inserted);
    EXPECT_EQ(distinct_items(pieces) < before, c.merged);
    for (auto& p : pieces)
      if (p.corners.size() < 3) p.corners = _augment_corners_to_four(p.loop, p.corners);
    EXPECT_EQ(_share_junction_corners(pieces) > 0, c.shared);
    EXPECT_EQ(_insert_junction_items(pieces), 0);  // nothing left to join
    EXPECT_EQ(_share_junction_corners(pieces), 0);

    // Per item, the pieces holding it, whether it is a corner there, and its two neighbours.
    struct Held {
      std::size_t piece;
      bool corner;
      const LoopItem* prev;
      const LoopItem* next;
    };
    std::map<const LoopItem*, std::vector<Held>> held;
    for (std::size_t p = 0; p < pieces.size(); ++p) {
      const auto& l = pieces[p].loop;
      const std::set<long long> corners(pieces[p].corners.begin(), pieces[p].corners.end());
      EXPECT_EQ(corners.size(), pieces[p].corners.size());
      for (std::size_t i = 0; i < l.size(); ++i)
        held[l[i].get()].push_back({p, corners.count(static_cast<long long>(i)) > 0,
                                    l[(i + l.size() - 1) % l.size()].get(), l[(i + 1) % l.size()].get()});
    }
    int mismatched = 0;
    for (const auto& [item, hs] : held)
      for (const Held& a : hs)
        for (const Held& b : hs) {
          const bool share_edge = a.prev == b.prev || a.prev == b.next || a.next == b.prev || a.next == b.next;
          if (a.piece != b.piece && share_edge && a.corner != b.corner) ++mismatched;
        }
    EXPECT_EQ(mismatched, 0);
    std::vector<const LoopItem*> items;
    for (const auto& [item, hs] : held) items.push_back(item);
    int coincident = 0;
    for (std::size_t i = 0; i < items.size(); ++i)
      for (std::size_t j = i + 1; j < items.size(); ++j)
        if (std::hypot(items[i]->p2[0] - items[j]->p2[0], items[i]->p2[1] - items[j]->p2[1]) < 1e-9) ++coincident;
    EXPECT_EQ(coincident, 0);
    int inside_an_edge = 0;
    for (const auto& p : pieces)
      for (std::size_t i = 0; i < p.loop.size(); ++i) {
        const Vec2& a = p.loop[i]->p2;
        const Vec2& b = p.loop[(i + 1) % p.loop.size()]->p2;
        const double len = std::hypot(b[0] - a[0], b[1] - a[1]);
        for (const LoopItem* x : items) {
          const double along = ((x->p2[0] - a[0]) * (b[0] - a[0]) + (x->p2[1] - a[1]) * (b[1] - a[1])) / len;
          const double across = std::abs((x->p2[0] - a[0]) * (b[1] - a[1]) - (x->p2[1] - a[1]) * (b[0] - a[0])) / len;
          if (across < 1e-9 && along > 1e-9 && along < len - 1e-9) ++inside_an_edge;
        }
      }
    EXPECT_EQ(inside_an_edge, 0);
  }
}
