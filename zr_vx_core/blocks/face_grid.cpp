/*
 * Builds one face's grid in stages: the boundary, the interior candidates, the choice of one, and
 * its measurement. The boundary result carries the sides and the measuring projection to the later
 * stages. A stage that fails throws, so a returned grid has passed them all.
 */
#include "zr_vx_core/blocks/face_grid.hpp"

#include <algorithm>

#include "zr_vx_core/blocks/face_grid_stages.hpp"
#include "zr_vx_core/blocks/tolerances.hpp"

namespace zr_vx_core {

double _face_grid_projection_tolerance(double fit_tol_cm) { return std::max(fit_tol_cm * 0.25, SAMPLING_TOLERANCE_FLOOR); }

BlockFaceGrid _build_block_face_grid_v1751(FaceBlockPlan& plan, const CanonicalNodeMap& canonical,
                                           const IntervalSolution& solution, double fit_tol_cm,
                                           double boundary_tol_cm, std::int64_t relax_iters) {
  using namespace face_grid_steps;
  FaceGridBoundary boundary = prepare_face_grid_boundary(plan, canonical, solution, fit_tol_cm, boundary_tol_cm);
  const std::vector<GridCandidate> candidates = build_interior_candidates(plan, boundary, fit_tol_cm, relax_iters);
  CandidateDeviations deviations(candidates, boundary.measure.get());
  const std::size_t chosen = choose_grid_candidate(plan, candidates, deviations, fit_tol_cm);
  // Taken by value before boundary is moved from below; a deviation already measured during the
  // choice is reused.
  const std::pair<double, std::int64_t> deviation = deviations.of(chosen);
  return measure_face_grid(plan, std::move(boundary), candidates[chosen], deviation, fit_tol_cm);
}

}  // namespace zr_vx_core
