#pragma once
// The fallback parameter lattice of a face (a plain rectangle over its parameter box) and the
// orientation test of an evaluated grid.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/api/geometry.hpp"
#include "zr_vx_core/host/coons_uv.hpp"
#include "zr_vx_core/host/uv_box.hpp"
#include "zr_vx_core/host/vec.hpp"

namespace zr_vx_core {

// Rows of model points: grid[j][i]; grid[0][1] is the U neighbour of grid[0][0], grid[1][0]
// its V neighbour.
using PointGrid = std::vector<std::vector<Vec3>>;

// The record beside a fallback lattice.
struct FallbackUvGridInfo {
  std::string orientation = "UV rectangle fallback";
  int invalid = 0;
  UvBox bbox{};        // the widened box the lattice spans
  std::string source;  // the label of the box used
};

// The lattice over the face's parameter box: the outer-loop box; when that is unusable and
// allowed, the display-mesh box; when still unusable and allowed, the surface's whole range.
// The box is widened by 1e-8 * max(span, 1) on each side; row j (0..v_div) lies at
// v0 + (v1 - v0) * j / max(1, v_div), node i (0..u_div) at u0 + (u1 - u0) * i / max(1, u_div).
// Divisions are truncated toward zero. The lattice spans the box of the trimmed region, so
// nodes may lie in holes or beyond the trim. Throws std::runtime_error
// "UV bbox fallback failed: {label}" when no usable box is found; host failures outside the
// mesh box's own guard reach the caller.
std::pair<UvGrid, FallbackUvGridInfo> _fallback_bbox_uv_grid(
    const platform::Ptr<platform::BRepFace>& face, double u_div, double v_div,
    double samples_per_coedge, double tol_cm, bool allow_mesh_bbox = true,
    bool allow_full_param_fallback = false);

// grid_uv[R / 2][C / 2] (C = size of row 0), or no value when the grid has no such node.
std::optional<Vec2> _grid_center_uv(const UvGrid& grid_uv);

// True when the grid's cells face against the normal that `face_eval` gives at `center_uv`:
// the cell whose corner is the middle node (row R / 2, node C / 2, moved back by one where it
// is the last row or node), U step crossed with V step, has a dot product with the normal
// strictly below zero. The normal is the evaluator's own, the surface's normal: on a face whose
// isParamReversed is set the outward direction is the opposite one, and a caller that wants
// cells facing outward there flips the answer. False for a grid of fewer than two rows or
// points, for a degenerate cell, without a normal, and on any failure.
bool _needs_reverse(const platform::Ptr<platform::SurfaceEvaluator>& face_eval,
                    const PointGrid& grid, const std::optional<Vec2>& center_uv);

}  // namespace zr_vx_core
