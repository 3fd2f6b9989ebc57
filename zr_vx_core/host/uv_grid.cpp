/*
 * Lays a rectangular lattice of surface parameters over a face and tells whether a grid of model
 * points winds against the surface normal. The lattice builder tries its parameter boxes in a
 * fixed order and keeps the first valid one. The middle node picked from a lattice serves as the
 * place where the orientation test takes the normal, so the point grid tested must have the same
 * rows and columns as that lattice. The builder reports failure by throwing; the other two answer
 * with no value or false.
 */
#include "zr_vx_core/host/uv_grid.hpp"

#include <algorithm>
#include <stdexcept>

#include "zr_vx_core/host/params.hpp"
#include "zr_vx_core/host/surface_eval.hpp"
#include "zr_vx_core/host/tolerances.hpp"
#include "zr_vx_core/shell/absorb.hpp"

namespace zr_vx_core {

std::pair<UvGrid, FallbackUvGridInfo> _fallback_bbox_uv_grid(
    const platform::Ptr<platform::BRepFace>& face, double u_div, double v_div,
    double samples_per_coedge, double tol_cm, bool allow_mesh_bbox,
    bool allow_full_param_fallback) {
  if (!face) throw platform::HostError("no face");
  auto ev = face->evaluator();
  UvBoxResult res = _uv_bbox_from_outer(face, samples_per_coedge, tol_cm);
  // The mesh result replaces box and label together, so a later error names the mesh attempt. The
  // full-range step below changes the label only when it succeeds.
  if (!_bbox_is_valid(res.box) && allow_mesh_bbox) res = _uv_bbox_from_mesh(face);
  if (!_bbox_is_valid(res.box) && allow_full_param_fallback) {
    const SurfaceParamRange r = _surface_param_range(ev);
    if (r.ok) {
      res.box = UvBox{r.u_min, r.u_max, r.v_min, r.v_max};
      res.label = "full parametric range fallback";
    }
  }
  if (!_bbox_is_valid(res.box)) throw std::runtime_error("UV bbox fallback failed: " + res.label);

  const UvBox box = _expand_uv_bbox(*res.box, UV_BOX_EXPANSION);
  const auto [u0, u1, v0, v1] = box;
  // A division of 4.7 becomes 4 and gives five nodes per row. A NaN or infinite division throws
  // here.
  const long long nu = _int_trunc(u_div);
  const long long nv = _int_trunc(v_div);
  // Zero divisions would divide 0 by 0 below; with a divisor of 1 the single node lies at the
  // lower bound.
  const double du = static_cast<double>(std::max(1LL, nu));
  const double dv = static_cast<double>(std::max(1LL, nv));
  UvGrid grid;
  for (long long j = 0; j <= nv; ++j) {
    const double v = v0 + ((v1 - v0) * static_cast<double>(j)) / dv;
    std::vector<Vec2> row;
    row.reserve(static_cast<std::size_t>(std::max(0LL, nu + 1)));
    for (long long i = 0; i <= nu; ++i) {
      // For u from 0 to 10 with 4 divisions, node 3 lies at 0 + 10 * 3 / 4 = 7.5.
      const double u = u0 + ((u1 - u0) * static_cast<double>(i)) / du;
      row.push_back(Vec2{u, v});
    }
    grid.push_back(std::move(row));
  }
  FallbackUvGridInfo info;
  info.bbox = box;
  info.source = res.label;
  return {std::move(grid), std::move(info)};
}

std::optional<Vec2> _grid_center_uv(const UvGrid& grid_uv) {
  if (grid_uv.empty() || grid_uv[0].empty()) return std::nullopt;
  const std::size_t r = grid_uv.size() / 2;
  const std::size_t c = grid_uv[0].size() / 2;
  // The column comes from row 0, so a shorter middle row may not have it.
  if (c >= grid_uv[r].size()) return std::nullopt;
  return grid_uv[r][c];
}

bool _needs_reverse(const platform::Ptr<platform::SurfaceEvaluator>& face_eval,
                    const PointGrid& grid, const std::optional<Vec2>& center_uv) {
  try {
    if (grid.size() < 2 || grid[0].size() < 2) return false;
    // The cell whose corner is the grid's middle node (the node _grid_center_uv picks), so the
    // cell and the normal are taken at the same place: on a face that turns far between the
    // grid's first cell and its middle (a full cylinder side, a sphere) the first cell's normal
    // says nothing about the normal at the middle.
    const std::size_t j = std::min(grid.size() / 2, grid.size() - 2);
    // With two nodes, 2 / 2 = 1 is moved back to 0 so that node i + 1 exists; with five, 2 stays.
    // The size test above keeps the unsigned size - 2 from wrapping.
    const std::size_t i = std::min(grid[0].size() / 2, grid[0].size() - 2);
    if (grid[j].size() < i + 2 || grid[j + 1].size() < i + 1) return false;
    const Vec3& p00 = grid[j][i];
    const Vec3& p10 = grid[j][i + 1];
    const Vec3& p01 = grid[j + 1][i];
    const Vec3 cell = _cross(_sub(p10, p00), _sub(p01, p00));
    if (!center_uv) return false;
    const std::optional<Vec3> n = _face_normal(face_eval, *center_uv);
    if (!n) return false;
    // Steps (1, 0, 0) in U and (0, 1, 0) in V give (0, 0, 1); against a normal of (0, 0, -1) the
    // product is -1, so the answer is true.
    return _dot(cell, *n) < 0.0;
  } catch (...) {
    rethrow_interrupt();
    return false;
  }
}

}  // namespace zr_vx_core
