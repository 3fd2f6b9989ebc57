// Passes that act on a follow-compensated cage, measured against the positions the cage had
// before compensation (the targets, one per vertex, only read).
#pragma once

#include <vector>

#include "zr_vantro_engine/quad_mesh.hpp"

namespace zr_vantro_engine {

struct BoundaryLimitResult {
  int moved_vertex_count = 0;
  double max_residual_before = 0.0;
  double max_residual_after = 0.0;
};

struct MinPitchResult {
  int retreated_vertex_count = 0;
  int remaining_violation_count = 0;
  double min_pitch_after = 0.0;
};

// Drives the boundary limit (previous + 4 vertex + next) / 6 of every non-corner boundary
// vertex onto its target, moving each vertex only across its boundary tangent (taken from the
// targets): Jacobi steps of 1.5 x the perpendicular residual, at most max(1, iters) iterations,
// ending early once no step exceeds 1e-10. Corners (turning angle above corner_deg) never move.
BoundaryLimitResult enforce_boundary_limit_follow(QuadMesh& mesh, const std::vector<Vec3>& tgt_verts,
                                                  double corner_deg = 30.0, int iters = 60);

// Pulls compensated vertices on too-short edges back towards their targets (keeping `retreat`
// of their offset per round, at most max(1, rounds) rounds). An edge that met min_pitch before
// compensation must keep min_pitch; a finer one must keep raw_collapse_fraction of its own
// length. min_pitch <= 0 switches the pass off.
MinPitchResult enforce_min_pitch_local(QuadMesh& mesh, const std::vector<Vec3>& tgt_verts,
                                       double min_pitch, double retreat = 0.7, int rounds = 40,
                                       double raw_collapse_fraction = 0.3);

}  // namespace zr_vantro_engine
