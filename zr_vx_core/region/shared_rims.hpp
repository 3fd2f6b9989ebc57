#pragma once
// A region's cage that meets the cages built before it along an edge they share: where its rim
// and theirs run along the edge on nodes of their own, the two touch along the edge between
// nodes (and cross outright where a follow compensation pushed a rim past the edge), which the
// output contract refuses as intersecting quads.
#include <cstddef>
#include <vector>

#include "zr_vantro_engine/quad_mesh.hpp"
#include "zr_vx_core/host/cage_contracts.hpp"
#include "zr_vx_core/host/quad_obj_builder.hpp"
#include "zr_vx_core/host/vec.hpp"
#include "zr_vx_core/region/cage_handover.hpp"

namespace zr_vx_core {

// The outcome of `_draw_rims_off_built` (crossings of the cage and of its raw twin together).
struct RimsDrawnOff {
  std::size_t crossings_before = 0;  // crossing quad pairs as built
  std::size_t crossings_after = 0;   // left in the cage answered
  std::size_t moved_vertices = 0;    // rim vertices moved (0 when the cage is answered as built)
  double largest_move = 0.0;         // cm
  // Whether the raw twin crossed the earlier raw cages anywhere along the way: when it never did,
  // the same call without them would draw the same vertices the same way to the same end.
  bool raw_crossed = false;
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
// With `bodies` (an entry for each quad of `built`, then one for each of `mesh`), the cages of
// different bodies may touch as the contract's contact rule allows (_cage_self_intersections).
bool _contract_accepts_beside(const QuadObjBuilder& built, const zr_vantro_engine::QuadMesh& mesh, double fit_tol_cm,
                              const CageBodies* bodies = nullptr);

// What _take_rim_points did to a cage.
struct RimPointsTaken {
  std::size_t added = 0;  // rim vertices added
  std::size_t moved = 0;  // rim vertices moved onto a point
  std::size_t taken = 0;  // rim vertices on a point at the end
};

// `on_rim_tol`, or less where the rims of `mesh` step less than twice as far (RIM_POINT_REACH_OF_STEP
// of a rim's mean edge, on its shortest rim): on a face smaller than a few tolerances, a point
// farther off a rim than half its step is no point of that rim.
double _rim_point_reach(const zr_vantro_engine::QuadMesh& mesh, double on_rim_tol);

// Puts a vertex of the rims of `mesh` on each rim point of the cages built before it that lies on
// them (`points`, each within `on_rim_tol`, or 5 % of the rim's mean edge, but never more than
// half of it, of a rim's polyline, and not beside one of its vertices, off the rim where it leaves
// there): each rim vertex goes onto
// the point nearest it, and a point that finds its nearest rim vertex nearer another point gets a
// rim vertex of its own, on it, by a cut across the cage that keeps every quad four-sided: with
// `paired`, along the fewest quads to the rim edge of another such point, whose vertex the cut's
// other end makes, turning where it must (a quad cut about its middle into three); else, or where
// no such point is reached, along the strip of quads that runs from the rim edge beside it to the
// rim on the other side, every quad of the strip cut in two, and there a rim vertex the cages
// beside it lack. The rim vertices of the cages
// built before it on a shared edge are then its own there, however fewer its own were. `raw` (the
// same cage before compensation, with the same quads, or null) gets the same cuts at the same
// places along its own edges and the same moves, onto the twins of the points in `raw_points`
// where those are given (one for each of `points`), and each of `ranges` (part ranges of the
// cage's quads) keeps covering both halves of its quads. A strip that passes one quad twice or an
// edge of more than two quads is not cut, and a cage whose `raw` does not match it is left alone.
// Where the moves would turn a quad over, the cage is left as it was given. Whether a quad
// collapses is for the caller to check.
RimPointsTaken _take_rim_points(zr_vantro_engine::QuadMesh& mesh, zr_vantro_engine::QuadMesh* raw,
                                const std::vector<std::vector<PartRange>*>& ranges, const std::vector<Vec3>& points,
                                const std::vector<Vec3>* raw_points, double on_rim_tol, bool paired = false);

}  // namespace zr_vx_core
