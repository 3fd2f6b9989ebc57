#pragma once
// Evaluation of a rectangular parameter lattice of one face, optionally pulling the vertices of
// kept cells that lie outside the outer trim polygon onto the polygon first.
#include <optional>
#include <vector>

#include "platform/api/geometry.hpp"
#include "zr_vx_core/host/uv_grid.hpp"
#include "zr_vx_core/superseded/cell_mask.hpp"

namespace zr_vx_core {

// The nearest point of the cleaned, closed polygon's boundary (ties to the earlier edge); p
// itself when the polygon has fewer than two usable points.
Vec2 _nearest_point_on_poly_uv(const std::vector<Vec2>& poly, const Vec2& p);

// True when one of the up to four cells with corner (j, i) is kept; any mask shape is read,
// missing rows and entries counting as not kept.
bool _vertex_used_by_mask(long long j, long long i, const CellMask& mask);

struct LatticeEvaluation {
  PointGrid grid;  // grid[j][i] at (u_vals[i], v_vals[j]); every vertex present
  long long eval_fail = 0;
  long long underlying_count = 0;  // placed by the surface after the face's evaluator failed
  long long fallback_count = 0;    // given the substitute point; equals eval_fail
  long long snapped_count = 0;
};

// Every vertex is evaluated face first, surface second (the substitute point is `fallback`,
// else the origin). With snap_outside, an outline and a mask, a vertex of a kept cell that lies
// outside the outline is evaluated at its nearest outline point instead.
LatticeEvaluation _evaluate_uv_lattice(const platform::Ptr<platform::SurfaceEvaluator>& surface_eval,
                                       const platform::Ptr<platform::SurfaceEvaluator>& trim_eval,
                                       const std::vector<double>& u_vals, const std::vector<double>& v_vals,
                                       const std::optional<Vec3>& fallback,
                                       const std::vector<Vec2>* outer_uv = nullptr,
                                       const CellMask* mask = nullptr, bool snap_outside = false);

}  // namespace zr_vx_core
