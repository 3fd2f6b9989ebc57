// Boundary-conforming grids laid over four sides: the sparse grid of exact side points, lifting
// a parameter lattice onto a face, the model-space Coons and contour-offset grids, and the
// relaxation of a grid's interior on a face projection.
//
// Sides follow one layout throughout: bottom P00 -> P10 and top P01 -> P11 run along U (column
// index i, u_div + 1 points), left P00 -> P01 and right P10 -> P11 run along V (row index j,
// v_div + 1 points). Grids are rows j of points i.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/api/brep.hpp"
#include "zr_vx_core/host/coons_uv.hpp"
#include "zr_vx_core/host/grid_checks.hpp"
#include "zr_vx_core/host/tri_projection.hpp"
#include "zr_vx_core/host/vec.hpp"

namespace zr_vx_core {

// Rows of exact border points with no value inside.
using BoundaryPointGrid = std::vector<std::vector<std::optional<Vec3>>>;

// Grid nodes (row j, column i) held at fixed points.
using LockedGridPoints = std::map<std::pair<long long, long long>, Vec3>;

// v_div + 1 rows of u_div + 1 entries (counts truncated toward zero): row 0 from bottom, row
// v_div from top, then column 0 from left and column u_div from right; nothing elsewhere. The
// corners come from bottom and top. Throws std::out_of_range for a side too short.
BoundaryPointGrid _make_boundary_point_grid(const std::vector<Vec3>& bottom_pts,
                                            const std::vector<Vec3>& right_pts,
                                            const std::vector<Vec3>& top_pts,
                                            const std::vector<Vec3>& left_pts, double u_div,
                                            double v_div);

// A parameter lattice lifted onto a face.
struct UvGridEvaluation {
  PointGrid grid;          // the shape of the lattice
  std::string eval_label;  // "underlying surface" or "BRepFace evaluator"
  long long eval_fail = 0;       // nodes both evaluators failed on (given the fallback point)
  long long underlying = 0;      // nodes that got an evaluated point
  long long fallback_count = 0;  // equals eval_fail
};

// Lifts every node of `uv_grid`: a node for which `boundary_pts_grid` holds a point takes that
// point unchanged and is not evaluated; every other node is evaluated on the face's underlying
// surface, then on the face's own evaluator, and takes the face's point-on-face (the origin
// when unreadable; read once, when first needed) when both fail. A failure reading the face's
// own evaluator reaches the caller.
UvGridEvaluation _eval_uv_coons_grid(const platform::Ptr<platform::BRepFace>& face,
                                     const UvGrid& uv_grid,
                                     const BoundaryPointGrid* boundary_pts_grid = nullptr);

// The smooth step 3x^2 - 2x^3, exactly 0 at and below 0 and exactly 1 at and above 1.
double _offset_blend_v1798(double s);

// The parameter Coons lattice of the four sides with both blend weights passed through the
// smooth step. Counts truncated and raised to at least 1; every node, the border included,
// comes from the blend.
UvGrid _contour_offset_uv_grid_v1798(const std::vector<Vec2>& bottom, const std::vector<Vec2>& right,
                                     const std::vector<Vec2>& top, const std::vector<Vec2>& left,
                                     double u_div, double v_div);

// One model-space node of the smooth-step Coons blend (sides in the order bottom, top, left,
// right).
Vec3 _contour_offset_point_v1798(const std::vector<Vec3>& bottom, const std::vector<Vec3>& top,
                                 const std::vector<Vec3>& left, const std::vector<Vec3>& right,
                                 long long i, long long j, long long u_div, long long v_div);

// v_div + 1 rows of u_div + 1 points (counts truncated): the border is the side points
// themselves (rows before columns, so the corners come from bottom and top), the interior the
// bilinear Coons blend.
PointGrid _coons_grid_3d_from_sides(const std::vector<Vec3>& bottom, const std::vector<Vec3>& right,
                                    const std::vector<Vec3>& top, const std::vector<Vec3>& left,
                                    double u_div, double v_div);

// The same shape and border, interior from the smooth-step blend.
PointGrid _contour_offset_grid_3d_from_sides_v1798(const std::vector<Vec3>& bottom,
                                                   const std::vector<Vec3>& right,
                                                   const std::vector<Vec3>& top,
                                                   const std::vector<Vec3>& left, double u_div,
                                                   double v_div);

// A copy of the grid with the locked points written in (positions outside the grid skipped).
PointGrid _apply_locked_points(const PointGrid& grid, const LockedGridPoints& locked_points);

// Surface-constrained Laplacian smoothing: each of `iters` (truncated) Jacobi passes replaces
// every interior node by the mean of its four neighbours of the previous pass, projected with
// `proj` (the mean itself when the projection fails). Border rows and columns stay; locked
// nodes hold their points. Returns (grid, passes done); without a projection, without interior
// nodes or with no pass asked, (the input grid, 0). A grid with a row whose length differs from
// the first row's throws std::invalid_argument.
std::pair<PointGrid, long long> _relax_grid_on_projection(
    const PointGrid& grid, const Projection* proj, double iters,
    const LockedGridPoints* locked_points = nullptr);

}  // namespace zr_vx_core
