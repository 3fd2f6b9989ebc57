/*
 * Builds a point grid with a cell mask for one face and writes the kept cells out as quads.
 * _build_tol_cell_uv_grid settles the outline, its box and the tolerances, then hands them to
 * _tol_cell_grid_passes, which refines the lattice until it fits or a limit is hit.
 * _builder_add_masked_grid is a separate later step that takes the grid, mask and reverse flag of
 * the result. Grid and mask must come from the same pass, because the mask is indexed by the
 * grid's cells.
 */
#include "zr_vx_core/superseded/tol_cell_grid.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <stdexcept>

#include "zr_vantro_engine/errors.hpp"
#include "zr_vx_core/host/outer_loop.hpp"
#include "zr_vx_core/host/params.hpp"
#include "zr_vx_core/host/surface_eval.hpp"
#include "zr_vx_core/superseded/grid_metrics.hpp"
#include "zr_vx_core/superseded/masked_lattice.hpp"
#include "zr_vx_core/superseded/tolerances.hpp"
#include "zr_vx_core/superseded/trim_eval.hpp"
#include "zr_vx_core/superseded/uv_polygon.hpp"

namespace zr_vx_core {

TolCellGridResult _tol_cell_grid_passes(const platform::Ptr<platform::SurfaceEvaluator>& surface_eval,
                                        const platform::Ptr<platform::SurfaceEvaluator>& trim_eval,
                                        const std::vector<Vec2>& outer_uv, const UvBox& bbox,
                                        const std::optional<Vec3>& fallback, double fit_tol_cm,
                                        double edge_target_cm, long long max_face_div, long long seed_u_div,
                                        long long seed_v_div, bool include_boundary_cells,
                                        bool snap_boundary_vertices) {
  const auto [umin, umax, vmin, vmax] = bbox;
  // Seeds above the cap are cut to it here, so the first pass already respects max_face_div.
  long long u_div = std::min(max_face_div, seed_u_div);
  long long v_div = std::min(max_face_div, seed_v_div);
  TolCellGridResult best;
  // Starting from 1 division, the twelfth pass reaches 2048, so a higher cap is not reached from
  // that seed.
  for (int pass = 0; pass < 12; ++pass) {
    const std::vector<double> u_vals = _make_uv_values(umin, umax, static_cast<double>(u_div));
    const std::vector<double> v_vals = _make_uv_values(vmin, vmax, static_cast<double>(v_div));
    auto [mask, included] = _cell_mask_from_outer_poly(outer_uv, u_vals, v_vals, include_boundary_cells);
    if (included <= 0) throw std::runtime_error("outer-loop cell mask produced no cells");
    // The mask is built before the evaluation because the evaluation takes it, together with the
    // outline, as input.
    LatticeEvaluation ev =
        _evaluate_uv_lattice(surface_eval, trim_eval, u_vals, v_vals, fallback, &outer_uv, &mask, snap_boundary_vertices);
    const GridMetrics m = _masked_grid_metrics(surface_eval, trim_eval, ev.grid, mask, u_vals, v_vals, fallback);

    // Each pass overwrites the last one, and this happens before the stop tests, so the result is
    // the latest pass run, with figures that belong to its own grid and mask.
    best.grid = std::move(ev.grid);
    best.mask = std::move(mask);
    TolCellGridInfo& info = best.info;
    info.eval_fail = ev.eval_fail;
    info.underlying = ev.underlying_count;
    info.fallback = ev.fallback_count;
    info.snapped = ev.snapped_count;
    info.expected_quads = included;
    info.mask_included = included;
    info.final_u = u_div;
    info.final_v = v_div;
    info.max_err = m.max_err;
    info.max_edge = m.max_edge;
    info.sampled = m.sampled;

    if (m.max_err <= fit_tol_cm && m.max_edge <= edge_target_cm) break;
    // One direction at the cap is not enough to stop: it stays there while the other goes on
    // growing.
    if (u_div >= max_face_div && v_div >= max_face_div) break;
    // Both directions grow even if only one limit was missed. A seed of 3 with a cap of 20 runs 3,
    // 6, 12, 20; the + 1 matters only for a count of 0, which doubling would leave at 0.
    u_div = std::min(max_face_div, std::max(u_div + 1, 2 * u_div));
    v_div = std::min(max_face_div, std::max(v_div + 1, 2 * v_div));
  }
  return best;
}

TolCellGridResult _build_tol_cell_uv_grid(const platform::Ptr<platform::BRepFace>& face, double seed_u_div,
                                          double seed_v_div, double samples_per_coedge, double fit_tol_cm,
                                          double max_face_div, bool allow_mesh_bbox, bool include_boundary_cells,
                                          bool snap_boundary_vertices) {
  if (!face) throw platform::HostError("no face");
  const auto trim_eval = face->evaluator();
  const SurfaceEvaluatorChoice choice = _surface_evaluator_for_face(face);
  const double tol = std::max(fit_tol_cm, SURFACE_TOLERANCE_FLOOR);
  // The cap is at least 4 and the seeds at least 1, whatever the caller passes, so the passes
  // start with a real cell and diag_cm / cap below cannot divide by zero.
  const long long cap = std::max(4LL, _int_trunc(max_face_div));
  const long long seed_u = std::max(1LL, _int_trunc(seed_u_div));
  const long long seed_v = std::max(1LL, _int_trunc(seed_v_div));

  std::vector<Vec2> outer_uv;
  std::vector<Vec3> outer_pts;
  std::optional<UvBox> box;
  std::string source;
  std::optional<std::string> source_error;
  try {
    OuterBoundarySamples s =
        _sample_outer_boundary(face, static_cast<double>(std::max(4LL, _int_trunc(samples_per_coedge))),
                               std::max(tol, SAMPLING_TOLERANCE_FLOOR));
    outer_uv = _unwrap_uvs(s.uvs, trim_eval);
    // The points are taken before the sample count is checked, so a failure further down can leave
    // them filled; the fallback branch clears them for that reason.
    outer_pts = std::move(s.pts);
    if (outer_uv.size() < 4) throw std::runtime_error("outer loop samples < 4");
    box = _uv_poly_bounds(outer_uv);
    if (!box) throw std::runtime_error("outer loop UV bbox failed");
    source = "outer-loop UV cell clip / samples=" + std::to_string(outer_uv.size());
  } catch (const zr_vantro_engine::EngineInterrupt&) {
    // Interrupts pass through untouched; the handlers below would otherwise turn them into a
    // reason to use the box fallback.
    throw;
  } catch (const std::exception& e) {
    source_error = e.what();
  } catch (...) {
    source_error = "unknown error";
  }
  if (source_error) {
    if (!allow_mesh_bbox) throw std::runtime_error("Outer-loop cell source failed: " + *source_error);
    // The mesh box is tried first and the outer-loop box only if that one is not valid.
    box = _uv_bbox_from_mesh(face).box;
    if (!_bbox_is_valid(box)) box = _uv_bbox_from_outer(face, samples_per_coedge, tol).box;
    if (!_bbox_is_valid(box)) throw std::runtime_error("UV bbox fallback failed");
    const auto [u0, u1, v0, v1] = *box;
    // The box becomes a closed rectangle, with its first corner repeated at the end, so the cell
    // mask gets an outline just as it does from a sampled loop.
    outer_uv = {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}, {u0, v0}};
    outer_pts.clear();
    source = "mesh/outer bbox fallback cell clip";
  }

  // Only the lattice's box is widened. The mask still tests against the outline as sampled, so the
  // outline's extremes do not have to coincide with the outermost lattice lines.
  const UvBox wide = _expand_uv_bbox(*box, LEGACY_UV_BOX_EXPANSION);
  const auto [umin, umax, vmin, vmax] = wide;
  if (std::fabs(umax - umin) <= ZERO_UV_BOX_SPAN || std::fabs(vmax - vmin) <= ZERO_UV_BOX_SPAN)
    throw std::runtime_error("degenerate UV bbox");
  const Vec3 fallback = _face_fallback_point(face);
  const double diag_cm = std::max({_estimate_outer_diag_cm(outer_pts), tol * 100.0, LEGACY_DIAG_FLOOR});
  // The edge target is the diagonal split into `cap` parts, but not below ten tolerances: a
  // diag_cm of 50, a cap of 100 and a tol of 0.01 give max(0.1, 0.5) = 0.5.
  const double edge_target_cm = std::max(tol * 10.0, diag_cm / static_cast<double>(cap));

  TolCellGridResult out = _tol_cell_grid_passes(choice.evaluator, trim_eval, outer_uv, wide, fallback, tol,
                                                edge_target_cm, cap, seed_u, seed_v, include_boundary_cells,
                                                snap_boundary_vertices);
  // The passes leave these fields at their defaults, so they are filled in afterwards.
  out.info.bbox = wide;
  out.info.bbox_source = source;
  out.info.eval_label = choice.label;
  out.info.fit_tol_cm = tol;
  out.reverse = _needs_reverse(trim_eval, out.grid, Vec2{(umin + umax) * 0.5, (vmin + vmax) * 0.5});
  return out;
}

long long _builder_add_masked_grid(QuadObjBuilder& builder, const std::string& group, const PointGrid& grid,
                                   const CellMask* mask, bool reverse) {
  if (grid.size() < 2 || grid[0].size() < 2) return 0;
  const std::size_t rows = grid.size(), cols = grid[0].size();
  std::vector<std::vector<std::int64_t>> ids(rows, std::vector<std::int64_t>(cols, 0));
  for (std::size_t j = 0; j < rows; ++j) {
    // Vertices are added for the whole grid, including points that only dropped cells touch. The
    // bounds-checked at() makes a row shorter than the first throw instead of reading past its
    // end.
    for (std::size_t i = 0; i < cols; ++i) ids[j][i] = builder.add_vertex(grid[j].at(i));
  }
  long long count = 0;
  for (std::size_t j = 0; j + 1 < rows; ++j) {
    for (std::size_t i = 0; i + 1 < cols; ++i) {
      // A null mask keeps no cell, and cells beyond the mask's extent count as dropped, so a mask
      // smaller than the grid is never read out of range.
      const bool kept = mask && j < mask->size() && i < (*mask)[j].size() && (*mask)[j][i];
      if (!kept) continue;
      std::array<std::pair<std::size_t, std::size_t>, 4> corners{};
      if (!reverse) {
        corners = {{{j, i}, {j, i + 1}, {j + 1, i + 1}, {j + 1, i}}};
      } else {
        // Both orders start at (j, i) and walk round the cell, so the quad never crosses itself;
        // swapping the second and fourth corners flips the side it faces.
        corners = {{{j, i}, {j + 1, i}, {j + 1, i + 1}, {j, i + 1}}};
      }
      QuadIds q{};
      for (std::size_t k = 0; k < 4; ++k) q[k] = ids[corners[k].first][corners[k].second];
      // A set drops repeated ids, so fewer than four entries means at least two corners share a
      // vertex.
      if (std::set<std::int64_t>(q.begin(), q.end()).size() < 4) {
        // The cell's corners welded together: four vertices of its own keep the quad whole.
        for (std::size_t k = 0; k < 4; ++k) q[k] = builder.append_vertex(grid[corners[k].first][corners[k].second]);
      }
      builder.append_quad(group, q);
      ++count;
    }
  }
  return count;
}

}  // namespace zr_vx_core
