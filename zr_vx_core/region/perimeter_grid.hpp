// The per-face grid of last resort: any trimmed face's outer loop cut at arc-length quarters
// into four sides, a parameter-space Coons lattice lifted onto the face, several starts and
// division pairs tried and the best kept, model-space fallbacks when even the best has
// defects, and the orientation flag the grid is added to a cage with.
#pragma once

#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/api/brep.hpp"
#include "zr_vx_core/host/coons_uv.hpp"
#include "zr_vx_core/host/grid_checks.hpp"
#include "zr_vx_core/host/tri_projection.hpp"
#include "zr_vx_core/host/vec.hpp"
#include "zr_vx_core/region/boundary_fallback_grids.hpp"

namespace zr_vx_core {

// The record beside a perimeter grid. `method` names the outcome; the entries an outcome does
// not carry have no value, so a reader takes its own default for them:
//   "UV bbox fallback complete grid": boundary_pts, start (-1), grid_u, grid_v, bad_cells,
//     total_cells, eval_label, eval_fail, underlying, fallback, source;
//   "perimeter-quarter UV Coons / multi-start + anti-collapse repair": the candidate's entries
//     (boundary_pts, start, perimeter_cm, grid_u, grid_v, bad_cells, bad_cells_before_repair,
//     repair_before, repair_after, repair_min_edge, total_cells, folds, fold_pairs, off_face,
//     off_sampled, max_dev, eval_label, eval_fail, underlying, fallback, max_edge, candidates);
//   "geometric-corner 3D Coons + face projection (twist fallback)": the form-safe grid's record
//     with bad_cells, repair_min_edge (after a repair only), folds, off_face, off_sampled,
//     max_dev and candidates set;
//   "3D perimeter Coons fallback + anti-collapse repair": the replaced grid's record with
//     bad_cells, bad_cells_before_repair, repair_min_edge and total_cells set.
struct PerimeterGridInfo {
  std::string method;
  std::optional<long long> boundary_pts, start;
  std::optional<double> perimeter_cm;
  std::optional<std::vector<long long>> corners;
  std::optional<long long> grid_u, grid_v, requested_u, requested_v;
  std::optional<double> boundary_err_u, boundary_err_v, boundary_tol;
  std::optional<long long> boundary_auto_max_div, raised_u, raised_v;
  std::optional<long long> bad_cells, bad_cells_before_repair, repair_before, repair_after;
  std::optional<double> repair_min_edge;
  std::optional<long long> total_cells, folds, fold_pairs, off_face, off_sampled;
  std::optional<double> max_dev;
  std::optional<std::string> eval_label;
  std::optional<long long> eval_fail, underlying, fallback;
  std::optional<double> max_edge;
  std::optional<std::string> candidates, source;
  std::optional<long long> projected;
  std::optional<double> max_pull;
  std::optional<std::string> projection;
};

struct PerimeterGridResult {
  PointGrid grid;
  bool reverse = false;
  PerimeterGridInfo info;
};

// The division pairs the candidate search tries: (u, v), (u/2, v/2), (u/4, v/4), (u, v/2),
// (u/2, v), each halved count at least 2, repeats dropped.
std::vector<std::pair<long long, long long>> _perimeter_div_pairs(long long u_div, long long v_div);

// (bad, off, folds, eval_fail, -cells, longest side): smaller is better, compared from the left.
using CandidateScore = std::tuple<long long, long long, long long, long long, long long, double>;

struct PerimeterCandidate {
  CandidateScore score;
  PointGrid grid;
  UvGrid uv_grid;
  PerimeterGridInfo info;
};

// Every division pair, every start index: sides at perimeter quarters, the parameter Coons
// lattice lifted with the exact sides on its border, collapsed cells opened, then measured and
// scored; the first candidate without any defect ends the search, otherwise the least score
// wins (the earlier one on a tie). A candidate that fails is reported and passed over. Throws
// std::runtime_error "perimeter UV Coons candidates failed" when none could be built.
PerimeterCandidate _search_perimeter_candidates(const platform::Ptr<platform::BRepFace>& face,
                                                const std::vector<Vec2>& outer_uv,
                                                const std::vector<Vec3>& outer_pts,
                                                const std::vector<long long>& candidates, long long u_div,
                                                long long v_div, double fit_tol_cm, const Projection* proj_metric,
                                                double tol_off);

// Whether the best candidate stands without fallbacks: no collapsed cell, at most
// max(1, sampled / 50) off-face points and max(2, cells / 50) folds (missing entries: 0 bad,
// 0 off, 1 sampled, 0 folds, 1 cell).
bool _perimeter_grid_accepted(const PerimeterGridInfo& info);

// The record of a form-safe grid as a perimeter grid record.
PerimeterGridInfo _perimeter_info_from_form_safe(const FormSafeGridInfo& info);

// The orientation of a perimeter grid: true when its first well-shaped cell winds against the
// face's outward normal there (the surface normal at the cell centre's parameter, turned over
// on a parameter-reversed face; when the centre has no parameter or normal, the host normal at
// the face's point-on-face turned over likewise, else the outer loop's polygon normal).
bool _perimeter_grid_reverse(const platform::Ptr<platform::BRepFace>& face, const PointGrid& grid,
                             const std::vector<Vec3>& outer_pts, double fit_tol_cm);

// One complete four-sided grid of any trimmed face (divisions max(2, min(max_face_div, n))):
// the cleaned outer loop (samples within max(fit_tol_cm, 1e-7) of the last kept one, and a
// closing duplicate, dropped) searched over start candidates and division pairs; a best with a
// collapsed cell, or more off-face points or folds than about one in 50, gives way to the
// form-safe grid where that is better, and one still collapsed to a model-space Coons grid over
// the same quarters where that has fewer collapsed cells (a failed fallback is logged and the
// grid kept). A face with holes is not projected (its off-face counts are 0). Fewer than four
// clean samples throw "outer boundary samples < 4" unless `allow_mesh_bbox`, which gives a
// lattice over the face's parameter box instead.
PerimeterGridResult _build_v26_perimeter_uv_coons_grid(const platform::Ptr<platform::BRepFace>& face, double u_div,
                                                       double v_div, double samples_per_coedge, double fit_tol_cm,
                                                       double max_face_div, bool allow_mesh_bbox = false);

// The four-sided grid of a face whose outline has four clear corners that the perimeter's equal
// quarters miss (a long thin strip, a band much wider than high: its quarters' lattice folds round
// the ends). The cleaned outer loop is cut at its four sharpest turns spaced along it, each pair
// of opposite sides gets as many cells as the longer of the two asks at the cell size of a
// u_div x v_div grid round the same perimeter (at most max_face_div), and the parameter Coons
// lattice of the sides is lifted onto the face. No value for a face that closes on itself, an
// outline without four such corners or one that goes round a seam, or a lattice with a collapsed
// cell, a point off the face or a fold.
std::optional<PerimeterGridResult> _corner_split_perimeter_grid(const platform::Ptr<platform::BRepFace>& face,
                                                                double u_div, double v_div,
                                                                double samples_per_coedge, double fit_tol_cm,
                                                                double max_face_div);

}  // namespace zr_vx_core
