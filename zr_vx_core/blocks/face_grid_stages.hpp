#pragma once
// The three stages of one face's grid (face_grid.cpp), each in its own file:
//   face_grid_boundary.cpp    the four sides, their tags, the division counts and the projection
//   face_grid_candidates.cpp  the interior candidates and the choice among them
//   face_grid_result.cpp      the measurement of the chosen grid and the result
// Internal to the face-grid builder.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zr_vx_core/blocks/face_grid.hpp"
#include "zr_vx_core/host/tri_projection.hpp"
#include "zr_vx_core/host/boundary_grids.hpp"

namespace zr_vx_core::face_grid_steps {

// Preference among interior candidates: the lower value wins. The exact parameter-space grids
// come first (contour offset, then Coons); then the model-space grids projected on the face:
// contour offset, relaxed Coons before plain Coons; the relaxed parameter-space grid last.
enum CandidatePriority : std::int64_t {
  UV_CONTOUR_OFFSET = -1,
  UV_COONS = 0,
  MODEL_CONTOUR_OFFSET = 1,
  MODEL_COONS_RELAXED = 2,
  MODEL_COONS = 3,
  UV_COONS_RELAXED = 4,
};

// Relaxation passes of a relaxed candidate: the caller's count, or the default when it gives
// none, kept within the bounds.
constexpr std::int64_t DEFAULT_RELAX_PASSES = 24;
constexpr std::int64_t MIN_RELAX_PASSES = 8;
constexpr std::int64_t MAX_RELAX_PASSES = 80;

// One grid direction limits the accuracy when its deviation exceeds the other's by this factor.
constexpr double DOMINANCE_FACTOR = 1.1;

// Stage 1: what the interior is built on.
struct FaceGridBoundary {
  std::vector<std::vector<Vec3>> side_points;  // the four sides as composed (2 and 3 run backwards)
  std::vector<Vec3> top, left;                 // sides 2 and 3 reversed
  FaceBoundaryTags boundary_tags;
  double spacing_ratio = 0.0;
  double opposite_arc_mismatch = 0.0;
  std::int64_t u_div = 0, v_div = 0;
  // What measures the grids: the projection onto the face's own surface.
  ProjectionPtr measure;
  std::string measure_note;
  // The face's tessellation that model-space grids are projected on; none until
  // ensure_mesh_projection makes it.
  ProjectionPtr projection;
  std::string projection_note;
  std::optional<std::vector<std::vector<Vec2>>> uv_sides;
  BoundaryPointGrid boundary_grid;

  const std::vector<Vec3>& bottom() const { return side_points[0]; }
  const std::vector<Vec3>& right() const { return side_points[1]; }
};

FaceGridBoundary prepare_face_grid_boundary(FaceBlockPlan& plan, const CanonicalNodeMap& canonical,
                                            const IntervalSolution& solution, double fit_tol_cm,
                                            double boundary_tol_cm);

// The boundary's tessellation projection, made (or taken from the plan's cache) when first asked;
// throws when the face gives none.
const Projection& ensure_mesh_projection(FaceBlockPlan& plan, FaceGridBoundary& boundary, double fit_tol_cm);

// The surface deviation of a candidate's grid, measured once per candidate.
class CandidateDeviations {
 public:
  CandidateDeviations(const std::vector<GridCandidate>& candidates, const Projection* projection)
      : candidates_(candidates), projection_(projection) {}
  const std::pair<double, std::int64_t>& of(std::size_t index);

 private:
  const std::vector<GridCandidate>& candidates_;
  const Projection* projection_;
  std::map<std::size_t, std::pair<double, std::int64_t>> measured_;
};

// Stage 2: the candidates in the order made, and the index of the chosen one.
std::vector<GridCandidate> build_interior_candidates(FaceBlockPlan& plan, FaceGridBoundary& boundary,
                                                     double fit_tol_cm, std::int64_t relax_iters);
std::size_t choose_grid_candidate(const FaceBlockPlan& plan, const std::vector<GridCandidate>& candidates,
                                  CandidateDeviations& deviations, double fit_tol_cm);

// Stage 3.
BlockFaceGrid measure_face_grid(const FaceBlockPlan& plan, FaceGridBoundary boundary, const GridCandidate& chosen,
                                const std::pair<double, std::int64_t>& deviation, double fit_tol_cm);

}  // namespace zr_vx_core::face_grid_steps
