// Boundary-conforming grids built in model space over a closed boundary cut at four corners
// chosen by extent: the form-safe grid of one face's outer loop, and the single-sheet grid of
// a region of faces (its perimeter, holes capped for the projection, internal seams locked).
//
// Both share one order of work: boundary samples, four corners, four sides, division raising,
// a Coons interior projected onto the face(s), the boundary clamped, then every stage that may
// move points followed by the clamp again, and last the measurements and the orientation.
#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/api/brep.hpp"
#include "zr_vx_core/host/grid_checks.hpp"
#include "zr_vx_core/host/vec.hpp"

namespace zr_vx_core {

// The record beside a form-safe grid.
struct FormSafeGridInfo {
  std::string method = "3D boundary Coons + projection";
  long long boundary_pts = 0;          // outer-loop points used (closing duplicate dropped)
  std::vector<long long> corners;      // as the corner choice returned them
  long long grid_u = 0, grid_v = 0;    // final division counts
  long long requested_u = 0, requested_v = 0;
  double boundary_err_u = 0.0, boundary_err_v = 0.0;  // cm
  double boundary_tol = 0.0;           // cm
  long long boundary_auto_max_div = 0; // the effective raising cap
  long long raised_u = 0, raised_v = 0;
  long long bad_cells = 0, total_cells = 0;
  long long projected = 0;             // interior points whose projection succeeded
  double max_pull = 0.0;               // cm
  std::string projection;              // "OFF" or the projection note
};

struct FormSafeGrid {
  PointGrid grid;
  bool reverse = false;
  FormSafeGridInfo info;
};

// The outer loop of `face` (max(4, trunc(samples_per_coedge), min(240, max(16, max_face_div)))
// samples per coedge) cut at four corners by extent into bottom, right, top and left, the
// division requests max(2, min(max_face_div, request)) raised up to max(request, auto cap)
// (auto cap = max(2, min(max_face_div, boundary_auto_max_div or 48))) until the sides resample
// within the boundary tolerance (absent: max(10 fit_tol_cm, 0.005) cm), the interior a Coons
// patch projected onto the face's tessellation (when `use_projection`) and relaxed on it
// `relax_iters` times, the rim exactly the resampled sides. `reverse` is true when the first
// well-shaped cell winds against the face normal estimate. Throws std::runtime_error "outer
// boundary 3D samples < 4", "corner selection failed" or "boundary segment split failed";
// other failures reach the caller, except in the orientation test (reverse then false).
FormSafeGrid _build_form_safe_boundary_grid(const platform::Ptr<platform::BRepFace>& face, double u_div,
                                            double v_div, double samples_per_coedge, double fit_tol_cm,
                                            double max_face_div, bool use_projection = true,
                                            double relax_iters = 0,
                                            std::optional<double> boundary_tol_cm = std::nullopt,
                                            std::optional<double> boundary_auto_max_div = 48);

// The record beside a region grid.
struct RegionGridInfo {
  std::string method = "region single-sheet 3D Coons + combined face projection";
  long long faces_in_region = 0;
  long long boundary_pts = 0;          // points of the outer perimeter loop
  long long perimeter_loops = 0;       // the outer loop included
  long long filled_inner_loops = 0;    // hole loops capped in the projection
  long long grid_u = 0, grid_v = 0;
  long long requested_u = 0, requested_v = 0;
  double boundary_err_u = 0.0, boundary_err_v = 0.0;
  double boundary_tol = 0.0;
  long long boundary_auto_max_div = 0;
  long long raised_u = 0, raised_v = 0;
  long long internal_seams = 0;        // seam polylines found
  long long internal_seams_locked = 0; // seams locked onto a grid row or column
  double internal_seam_lock_tol = 0.0;
  std::string internal_seam_reports;   // the last 8 report lines joined with "; "
  long long bad_cells = 0;
  long long bad_cells_before_repair = 0;
  double repair_min_edge = 0.0;
  long long total_cells = 0;
  long long folds = 0, fold_pairs = 0;
  long long off_face = 0, off_sampled = 0;
  double max_dev = 0.0;
  long long projected = 0;
  double max_pull = 0.0;
  long long relax_iters = 0;           // passes carried out
  std::string projection;              // the combined projection's note
};

// The refusal of a region's one four-sided sheet whose sides cannot be brought within the
// boundary tolerance of its outline: laid anyway, its rim cuts corners of the outline and folds
// at a reflex one.
class SheetCannotFollowOutline : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct RegionBoundaryGrid {
  PointGrid grid;
  bool reverse = false;
  RegionGridInfo info;
};

// One grid over a whole region: the region's outer perimeter (hole loops capped in one combined
// projection of all its faces) cut at four corners by extent, divisions raised as in the
// form-safe grid (the boundary sampling floor set by the auto cap), a Coons interior projected
// onto the combined projection, the internal seams locked onto grid lines (guarded: a failure
// is logged and reported as "internal seam lock failed: {}"), `relax_iters` relaxation passes,
// degenerate cells opened, locked points and the rim re-imposed after every such stage, then
// folds, off-face points and the orientation against the region's outward normal near the
// first well-shaped cell (the outer loop's polygon normal when there is none). Perimeter
// failures reach the caller; "region corner selection failed" and "region boundary segment
// split failed" guard the corner cut. Sides that the raising leaves above a boundary tolerance
// are refused (SheetCannotFollowOutline, "region outline cannot be followed by one four-sided
// sheet: ...") before the interior is laid.
RegionBoundaryGrid _build_region_boundary_grid(const std::vector<platform::Ptr<platform::BRepFace>>& comp_faces,
                                               double u_div, double v_div, double samples_per_coedge,
                                               double fit_tol_cm, double max_face_div, double relax_iters = 30,
                                               std::optional<double> boundary_tol_cm = std::nullopt,
                                               std::optional<double> boundary_auto_max_div = 48,
                                               bool lock_internal_seams = true,
                                               std::optional<double> internal_seam_lock_tol_cm = 0.0);

// The orientation rule of the boundary grids: the first cell, in row order, whose quad
// (j, i), (j, i+1), (j+1, i+1), (j+1, i) passes the quad test decides; `normal_at` gives the
// reference normal for that cell's corners, and the answer is true when the cell's first corner
// triangle (p1 - p0) x (p2 - p1), normalised with the reference as fallback, has a negative dot
// product with it. False when no cell passes or anything fails on the way.
bool _first_good_cell_opposes(const PointGrid& grid, double fit_tol_cm,
                              const std::function<Vec3(const std::vector<Vec3>& cell)>& normal_at);

}  // namespace zr_vx_core
