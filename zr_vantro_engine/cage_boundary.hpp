// Closed boundary loops of a quad cage.
#pragma once

#include <vector>

#include "zr_vantro_engine/quad_mesh.hpp"

namespace zr_vantro_engine {

// A boundary loop: distinct vertex indices, at least four, each step (and the step from the
// last back to the first) a boundary edge in the direction its one quad lists it.
using BoundaryLoop = std::vector<int>;

struct BoundaryLoopScan {
  std::vector<BoundaryLoop> loops;
  // Walks that were started but not kept: open chains, closed walks of fewer than four
  // vertices, and walks through a pinched vertex (one shared by two boundary cycles), whose
  // successor is the last boundary side leaving it.
  int dropped_walks = 0;
};

// The closed boundary loops of the cage. A boundary edge is an edge used by exactly one quad.
// Each boundary vertex has one successor (the last boundary side leaving it, in quad order);
// a walk is kept only when it closes on its start with at least four vertices, and the
// vertices of a dropped walk join no later loop, so no vertex lies on two loops.
std::vector<BoundaryLoop> mesh_boundary_loops(const QuadMesh& mesh);

// As mesh_boundary_loops, with the number of dropped walks beside the loops.
BoundaryLoopScan mesh_boundary_loop_scan(const QuadMesh& mesh);

}  // namespace zr_vantro_engine
