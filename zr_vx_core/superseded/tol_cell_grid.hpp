#pragma once
// The earlier tolerance-cell grid of one face: a regular lattice over the parameter box of the
// outer trim loop, clipped to the loop cell by cell, refined by doubling until the measured cells
// follow the surface within the fit tolerance; and its output into a cage builder.
#include <array>
#include <string>

#include "platform/api/geometry.hpp"
#include "zr_vx_core/host/quad_obj_builder.hpp"
#include "zr_vx_core/host/uv_box.hpp"
#include "zr_vx_core/host/uv_grid.hpp"
#include "zr_vx_core/superseded/cell_mask.hpp"
#include "zr_vx_core/superseded/tolerances.hpp"

namespace zr_vx_core {

struct TolCellGridInfo {
  UvBox bbox{};  // the widened box the lattice spans (umin, umax, vmin, vmax)
  std::string bbox_source;
  std::string eval_label;
  long long eval_fail = 0;
  long long underlying = 0;
  long long fallback = 0;
  long long expected_quads = 0;  // kept cells
  long long final_u = 0;
  long long final_v = 0;
  double fit_tol_cm = DEFAULT_FIT_TOL_CM;
  double max_err = 0.0;
  double max_edge = 0.0;
  long long sampled = 0;
  long long mask_included = 0;
  long long snapped = 0;
};

struct TolCellGridResult {
  PointGrid grid;  // (final_v + 1) rows of (final_u + 1) points, every lattice point
  CellMask mask;
  bool reverse = false;
  TolCellGridInfo info;
};

// The doubling passes on given evaluators and outline, without the face: at most 12 passes from
// the capped seeds, each rebuilding values, mask, evaluation and metrics; they stop when
// max_err <= fit_tol_cm and max_edge <= edge_target_cm, or both counts reach max_face_div.
// Throws std::runtime_error "outer-loop cell mask produced no cells" when a pass keeps no cell.
// The result's info holds the pass figures only (box, source, label and tolerance are the
// caller's), and `reverse` is left false.
TolCellGridResult _tol_cell_grid_passes(const platform::Ptr<platform::SurfaceEvaluator>& surface_eval,
                                        const platform::Ptr<platform::SurfaceEvaluator>& trim_eval,
                                        const std::vector<Vec2>& outer_uv, const UvBox& bbox,
                                        const std::optional<Vec3>& fallback, double fit_tol_cm,
                                        double edge_target_cm, long long max_face_div, long long seed_u_div,
                                        long long seed_v_div, bool include_boundary_cells, bool snap_boundary_vertices);

// The whole build from the face. Failure texts (std::runtime_error): "Outer-loop cell source
// failed: {}" (the outer loop unusable and no box fallback allowed), "UV bbox fallback failed",
// "degenerate UV bbox", "outer-loop cell mask produced no cells".
TolCellGridResult _build_tol_cell_uv_grid(const platform::Ptr<platform::BRepFace>& face, double seed_u_div,
                                          double seed_v_div, double samples_per_coedge, double fit_tol_cm,
                                          double max_face_div, bool allow_mesh_bbox = false,
                                          bool include_boundary_cells = false, bool snap_boundary_vertices = true);

// Adds every grid point through add_vertex (row-major), then one quad per kept cell in the
// order (j, i), (j, i+1), (j+1, i+1), (j+1, i), or the other way round with `reverse`; a cell
// whose corners welded together gets four fresh vertices of its own. Returns the quads added.
// A grid smaller than 2 x 2 adds nothing. A point that is not finite, or a row shorter than
// the first, fails the call in the vertex step, before any quad (vertices added before stay).
long long _builder_add_masked_grid(QuadObjBuilder& builder, const std::string& group, const PointGrid& grid,
                                   const CellMask* mask, bool reverse = false);

}  // namespace zr_vx_core
