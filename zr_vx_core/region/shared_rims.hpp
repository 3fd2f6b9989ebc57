#pragma once
// A region's cage that meets the cages built before it along an edge they share: where its rim
// and theirs run along the edge on nodes of their own, the two touch along the edge between
// nodes (and cross outright where a follow compensation pushed a rim past the edge), which the
// output contract refuses as intersecting quads.
#include <cstddef>
#include <vector>

#include "zr_vantro_engine/quad_mesh.hpp"
#include "zr_vx_core/host/quad_obj_builder.hpp"

namespace zr_vx_core {

// The outcome of `_draw_rims_off_built` (crossings of the cage and of its raw twin together).
struct RimsDrawnOff {
  std::size_t crossings_before = 0;  // crossing quad pairs as built
  std::size_t crossings_after = 0;   // left in the cage answered
  std::size_t moved_vertices = 0;    // rim vertices moved (0 when the cage is answered as built)
  double largest_move = 0.0;         // cm
};

// Draws the rim vertices of `mesh`'s quads that cross the quads of `built` into the cage, along
// its edges towards the vertices off the rim, step by step (`step` cm, then twice as far each
// round, a vertex at most a quarter of its shortest such edge) until no quad crosses `built`;
// `raw` (the same cage before compensation, with the same vertices, or null) gets the same moves
// along its own edges, and its quads that cross those of `raw_built` (the earlier cages before
// compensation, or null) are drawn off too. A round that would turn a quad, or no clear cage within the rounds,
// leaves both cages as they were built.
RimsDrawnOff _draw_rims_off_built(zr_vantro_engine::QuadMesh& mesh, zr_vantro_engine::QuadMesh* raw,
                                  const QuadObjBuilder& built, const QuadObjBuilder* raw_built, double step);

// True when `mesh` added beside the cages of `built` takes part in no crossing as the output
// contract counts them (vertices at one place shared, touching along rims on shared vertices
// allowed): a rim that the crossing measure above finds touching the cage beside it may still
// pass there, and then stays as it was built. Crossings among the cages of `built` alone do not
// count: where the earlier cages cross, a cage beside them is judged by its own crossings.
bool _contract_accepts_beside(const QuadObjBuilder& built, const zr_vantro_engine::QuadMesh& mesh, double fit_tol_cm);

}  // namespace zr_vx_core
