// Canonical nodes and face grids for straight-edged planar faces, exact for such faces: the
// canonical nodes of a straight segment are its equal divisions, and the grid of a planar
// four-sided face is the Coons patch of its four sides. Used to drive the synchronized build
// on boxes independently of the curved-face passes.
#pragma once

#include <algorithm>
#include <cmath>

#include "zr_vx_core/blocks/block_sides.hpp"
#include "zr_vx_core/blocks/grid_measures.hpp"
#include "zr_vx_core/blocks/synced_build.hpp"
#include "zr_vx_core/host/projection_factory.hpp"

namespace synctest {

using namespace zr_vx_core;

// Replaces two passes of the synchronized build with straight-line versions: one spaces nodes
// evenly along each cached edge, the other blends a face's four sides into a grid of points. The
// face pass composes its sides from the node map that the edge pass returns, so the edges must be
// done first. The edge pass also writes its deviation result into the plan it is given. The
// remaining passes stay as the defaults supply them.
inline CanonicalNodeMap straight_canonical_edges(BlockPlan& plan) {
  CanonicalNodeMap out;
  const IntervalSolution solution = plan.solution.value_or(IntervalSolution{});
  for (const auto& [key, poly] : plan.edge_cache) {
    // At least one interval keeps the division below from being by zero and gives an edge with a
    // count of zero its two end nodes.
    const std::int64_t n = std::max<std::int64_t>(1, solution_count(solution, key, 1));
    const Vec3 a = poly.front(), b = poly.back();
    std::vector<Vec3> nodes;
    for (std::int64_t i = 0; i <= n; ++i) {
      const double t = static_cast<double>(i) / static_cast<double>(n);
      // The last node is b itself, because a + (b - a) * 1 can miss b by a rounding error. From 0
      // to 10 with n = 4, the node at i = 1 is 2.5.
      nodes.push_back(i == n ? b : Vec3{a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t});
    }
    out.set(key, nodes);
  }
  // Recorded, not measured: only the first and last points of each polyline are used, so zero
  // holds only while the edges are straight.
  plan.max_edge_deviation = 0.0;
  plan.edge_tolerance_met = true;
  return out;
}

template <class T>
std::vector<T> reversed(std::vector<T> v) {
  std::reverse(v.begin(), v.end());
  return v;
}

inline FaceGridResult planar_face_grid(const FaceBlockPlan& plan, const CanonicalNodeMap& canonical,
                                       const IntervalSolution&, double, double, std::int64_t) {
  std::vector<OrientedNodes> sides;
  for (const auto& segs : plan.oriented_sides) sides.push_back(_compose_block_side_v1751(segs, canonical, 1e-6));
  if (sides.size() != 4) throw std::runtime_error("planar face grid needs four sides");
  const std::vector<Vec3> bottom = sides[0].nodes, right = sides[1].nodes;
  // The sides follow one another round the face, so the third and fourth run against u and v.
  // Reversed, top pairs with bottom by i and left with right by j.
  const std::vector<Vec3> top = reversed(sides[2].nodes), left = reversed(sides[3].nodes);
  const std::size_t U = bottom.size() - 1, V = right.size() - 1;
  // The blend indexes top with bottom's i and left with right's j, so unequal counts would read
  // past an end.
  if (top.size() != U + 1 || left.size() != V + 1) throw std::runtime_error("opposite sides differ");
  PointGrid grid(V + 1, std::vector<Vec3>(U + 1));
  const Vec3 p00 = bottom[0], p10 = bottom[U], p11 = top[U], p01 = top[0];
  for (std::size_t j = 0; j <= V; ++j) {
    for (std::size_t i = 0; i <= U; ++i) {
      const double u = static_cast<double>(i) / U, v = static_cast<double>(j) / V;
      Vec3 p;
      for (int k = 0; k < 3; ++k) {
        // The two ruled surfaces are added and the bilinear patch of the corners, contained in
        // both, is taken off once. At the centre of a unit square x is 0.5 + 0.5 - 0.5 = 0.5.
        p[k] = (1 - v) * bottom[i][k] + v * top[i][k] + (1 - u) * left[j][k] + u * right[j][k] -
               ((1 - u) * (1 - v) * p00[k] + u * (1 - v) * p10[k] + u * v * p11[k] + (1 - u) * v * p01[k]);
      }
      // Border points are copied from the sides, so the blend's rounding cannot move them off the
      // canonical nodes. Corners come from bottom and top, since j is tested first.
      if (j == 0) p = bottom[i];
      else if (j == V) p = top[i];
      else if (i == 0) p = left[j];
      else if (i == U) p = right[j];
      grid[j][i] = p;
    }
  }
  // Tags are reversed with their nodes so that each tag keeps its node.
  BoundaryTags tags{sides[0].tags, sides[1].tags, reversed(sides[2].tags), reversed(sides[3].tags)};
  FaceGridInfo info;
  info.face_index = plan.face_index;
  info.grid_u = static_cast<std::int64_t>(U);
  info.grid_v = static_cast<std::int64_t>(V);
  info.quads = static_cast<std::int64_t>(U * V);
  info.target_cell = plan.target_cell;
  // Two triangles sharing the diagonal p00 to p11 stand for the face when the grid's deviation is
  // measured.
  info._projection = _make_tri_projection({p00, p10, p11, p01}, {0, 1, 2, 0, 2, 3}).first;
  const auto [dev, samples] = _grid_surface_deviation_v1751(grid, info._projection.get());
  info.max_surface_deviation = dev;
  info.deviation_samples = samples;
  const DirectionalPitch pitch = _grid_directional_pitch_v1768(grid);
  info.minimum_u_pitch = pitch.u;
  info.minimum_v_pitch = pitch.v;
  info.minimum_grid_pitch = pitch.minimum;
  info.dominant_tolerance_direction = "U/V";
  return {grid, false, tags, info};
}

// The build's own passes with the two above in place of the curved-face ones.
inline SyncedBuildPasses planar_passes() {
  SyncedBuildPasses p = default_synced_build_passes();
  p.canonical_edges = straight_canonical_edges;
  p.face_grid = planar_face_grid;
  return p;
}

}  // namespace synctest
