/*
 * Builds the point lattices of a four-sided patch from its side polylines and smooths them. A grid
 * is indexed [j][i], with j running from the bottom side to the top and i from the left side to
 * the right, so U by V divisions give V + 1 rows of U + 1 points. The interior comes from
 * evaluating the face at UV nodes or from blending the four sides. Relaxation then moves interior
 * points towards the mean of their neighbours and projects them, while locked points keep their
 * given positions.
 */
#include "zr_vx_core/host/boundary_grids.hpp"

#include <cmath>
#include <stdexcept>
#include <string>

#include "zr_vx_core/host/surface_eval.hpp"
#include "zr_vx_core/host/boundary_polylines.hpp"
#include "zr_vx_core/host/vec.hpp"
#include "zr_vx_core/shell/absorb.hpp"

namespace zr_vx_core {

namespace {

// Drops the fraction, so 4.9 gives 4. Infinity and NaN are refused first, because converting them
// to an integer is undefined.
long long trunc_count(double x) {
  if (!std::isfinite(x)) throw std::invalid_argument("division count is not a number");
  return static_cast<long long>(std::trunc(x));
}

// Checks the index before reading, so a side with fewer points than the division count asks for
// raises instead of reading past its end.
template <class P>
const P& side_at(const std::vector<P>& side, long long k) {
  if (k < 0 || static_cast<std::size_t>(k) >= side.size()) throw std::out_of_range("side too short");
  return side[static_cast<std::size_t>(k)];
}

// Shared frame for the 3D grids: the border is copied from the sides and only the interior is
// calculated. The row tests come first, so all four corners come from bottom and top, and the end
// points of left and right are not read. With U = 4 and V = 2, bottom and top need five points
// each, while left and right are read only at index 1.
template <class PointFn>
PointGrid sides_grid(const std::vector<Vec3>& bottom, const std::vector<Vec3>& right,
                     const std::vector<Vec3>& top, const std::vector<Vec3>& left, double u_div,
                     double v_div, PointFn interior) {
  const long long U = trunc_count(u_div);
  const long long V = trunc_count(v_div);
  PointGrid g;
  for (long long j = 0; j <= V; ++j) {
    std::vector<Vec3> row;
    for (long long i = 0; i <= U; ++i) {
      if (j == 0) row.push_back(side_at(bottom, i));
      else if (j == V) row.push_back(side_at(top, i));
      else if (i == 0) row.push_back(side_at(left, j));
      else if (i == U) row.push_back(side_at(right, j));
      else row.push_back(interior(i, j, U, V));
    }
    g.push_back(std::move(row));
  }
  return g;
}

}  // namespace

// Follows the border rule of sides_grid but leaves the interior empty. An empty cell tells
// _eval_uv_coons_grid to evaluate the surface there, while a filled one is used as it is.
BoundaryPointGrid _make_boundary_point_grid(const std::vector<Vec3>& bottom_pts,
                                            const std::vector<Vec3>& right_pts,
                                            const std::vector<Vec3>& top_pts,
                                            const std::vector<Vec3>& left_pts, double u_div,
                                            double v_div) {
  const long long U = trunc_count(u_div);
  const long long V = trunc_count(v_div);
  BoundaryPointGrid g;
  for (long long j = 0; j <= V; ++j) {
    std::vector<std::optional<Vec3>> row;
    for (long long i = 0; i <= U; ++i) {
      if (j == 0) row.emplace_back(side_at(bottom_pts, i));
      else if (j == V) row.emplace_back(side_at(top_pts, i));
      else if (i == 0) row.emplace_back(side_at(left_pts, j));
      else if (i == U) row.emplace_back(side_at(right_pts, j));
      else row.emplace_back(std::nullopt);
    }
    g.push_back(std::move(row));
  }
  return g;
}

// Each node takes the first source that answers: the given boundary point, the chosen surface
// evaluator, the face's own evaluator, then the fallback point. The output keeps the shape of
// uv_grid, rows of unequal length included.
UvGridEvaluation _eval_uv_coons_grid(const platform::Ptr<platform::BRepFace>& face,
                                     const UvGrid& uv_grid,
                                     const BoundaryPointGrid* boundary_pts_grid) {
  if (!face) throw std::invalid_argument("_eval_uv_coons_grid: no face");
  const platform::Ptr<platform::SurfaceEvaluator> trim_eval = face->evaluator();
  const SurfaceEvaluatorChoice choice = _surface_evaluator_for_face(face);
  // The fallback point is fixed once per call, read when a node first needs it: asking a host
  // for a point on a trimmed face can cost far more than the whole lattice.
  std::optional<Vec3> fallback_pt;
  auto fallback = [&]() -> const Vec3& {
    if (!fallback_pt) {
      try {
        fallback_pt = _p3(face->pointOnFace());
      } catch (...) {
        rethrow_interrupt();
        // If the face gives no point either, the origin is used. The value is kept, so every later
        // failed node gets the same point without asking the host again.
        fallback_pt = Vec3{0.0, 0.0, 0.0};
      }
    }
    return *fallback_pt;
  };
  UvGridEvaluation out;
  out.eval_label = choice.label;
  for (std::size_t j = 0; j < uv_grid.size(); ++j) {
    std::vector<Vec3> row;
    row.reserve(uv_grid[j].size());
    for (std::size_t i = 0; i < uv_grid[j].size(); ++i) {
      // The boundary grid may be smaller than the UV grid; nodes outside it are evaluated like
      // empty cells. Points taken from it are not counted in the totals.
      if (boundary_pts_grid && j < boundary_pts_grid->size() && i < (*boundary_pts_grid)[j].size() &&
          (*boundary_pts_grid)[j][i]) {
        row.push_back(*(*boundary_pts_grid)[j][i]);
        continue;
      }
      const Vec2& uv = uv_grid[j][i];
      const SurfacePointEval first = _eval_surface_point(choice.evaluator, uv);
      if (first.ok) {
        row.push_back(first.point);
        ++out.underlying;
        continue;
      }
      const FacePointEval second = _eval_face_point(trim_eval, uv);
      if (second.ok) {
        row.push_back(second.point);
        // An answer from either evaluator counts as underlying, so underlying plus fallback_count
        // is the number of nodes not taken from the boundary grid.
        ++out.underlying;
      } else {
        row.push_back(fallback());
        ++out.eval_fail;
        ++out.fallback_count;
      }
    }
    out.grid.push_back(std::move(row));
  }
  return out;
}

// Cubic ease from 0 to 1 with zero slope at both ends. An input of 0.25 gives 0.0625 * 2.5 =
// 0.15625, and 0.5 stays 0.5, so the opposite side gains weight slowly near an edge.
double _offset_blend_v1798(double s) {
  const double x = s;
  if (x <= 0.0) return 0.0;
  if (x >= 1.0) return 1.0;
  return (x * x) * (3.0 - 2.0 * x);
}

UvGrid _contour_offset_uv_grid_v1798(const std::vector<Vec2>& bottom, const std::vector<Vec2>& right,
                                     const std::vector<Vec2>& top, const std::vector<Vec2>& left,
                                     double u_div, double v_div) {
  // At least one division each way keeps the ratios below from dividing by zero. Each side then
  // needs at least two points, even for a requested count of 0.
  const long long U = std::max<long long>(1, trunc_count(u_div));
  const long long V = std::max<long long>(1, trunc_count(v_div));
  // front() and back() on an empty vector are undefined. Left and right need no such test, since
  // side_at checks them.
  if (bottom.empty() || top.empty()) throw std::out_of_range("side too short");
  const Vec2& p00 = bottom.front();
  // The far corners are the sides' last points, not the points at index U. The two agree only when
  // bottom and top hold exactly U + 1 points.
  const Vec2& p10 = bottom.back();
  const Vec2& p01 = top.front();
  const Vec2& p11 = top.back();
  UvGrid g;
  for (long long j = 0; j <= V; ++j) {
    const double v = _offset_blend_v1798(static_cast<double>(j) / static_cast<double>(V));
    const Vec2& L = side_at(left, j);
    const Vec2& R = side_at(right, j);
    std::vector<Vec2> row;
    for (long long i = 0; i <= U; ++i) {
      const double u = _offset_blend_v1798(static_cast<double>(i) / static_cast<double>(U));
      const Vec2& B = side_at(bottom, i);
      const Vec2& T = side_at(top, i);
      Vec2 p{};
      for (int k = 0; k < 2; ++k) {
        // Adding both pairs of sides counts the corners twice, so their bilinear blend is taken
        // off again. At the middle of a unit square, the first coordinate has edge = 0.5 + 0.5 =
        // 1.0 and corner = 0.5, which gives 0.5.
        const double edge = (1.0 - v) * B[k] + v * T[k] + (1.0 - u) * L[k] + u * R[k];
        const double corner = ((1.0 - u) * (1.0 - v)) * p00[k] + (u * (1.0 - v)) * p10[k] +
                              ((1.0 - u) * v) * p01[k] + (u * v) * p11[k];
        p[k] = edge - corner;
      }
      row.push_back(p);
    }
    g.push_back(std::move(row));
  }
  return g;
}

Vec3 _contour_offset_point_v1798(const std::vector<Vec3>& bottom, const std::vector<Vec3>& top,
                                 const std::vector<Vec3>& left, const std::vector<Vec3>& right,
                                 long long i, long long j, long long u_div, long long v_div) {
  // Only the weights are eased; i and j still pick the side points. A division count of 0 gives
  // weight 0 instead of dividing by zero.
  const double s = _offset_blend_v1798(
      u_div > 0 ? static_cast<double>(i) / static_cast<double>(u_div) : 0.0);
  const double t = _offset_blend_v1798(
      v_div > 0 ? static_cast<double>(j) / static_cast<double>(v_div) : 0.0);
  return _coons_point_at(bottom, top, left, right, i, j, s, t);
}

PointGrid _coons_grid_3d_from_sides(const std::vector<Vec3>& bottom, const std::vector<Vec3>& right,
                                    const std::vector<Vec3>& top, const std::vector<Vec3>& left,
                                    double u_div, double v_div) {
  return sides_grid(bottom, right, top, left, u_div, v_div,
                    [&](long long i, long long j, long long U, long long V) {
                      return _coons_point(bottom, top, left, right, i, j, U, V);
                    });
}

// Has the same border as _coons_grid_3d_from_sides; only the interior differs, because its weights
// pass through _offset_blend_v1798.
PointGrid _contour_offset_grid_3d_from_sides_v1798(const std::vector<Vec3>& bottom,
                                                   const std::vector<Vec3>& right,
                                                   const std::vector<Vec3>& top,
                                                   const std::vector<Vec3>& left, double u_div,
                                                   double v_div) {
  return sides_grid(bottom, right, top, left, u_div, v_div,
                    [&](long long i, long long j, long long U, long long V) {
                      return _contour_offset_point_v1798(bottom, top, left, right, i, j, U, V);
                    });
}

// Works on a copy and leaves the input as it was. Keys are (row, column), and a key outside the
// grid is skipped. Negative values are tested before the cast, which would turn them into huge
// indexes.
PointGrid _apply_locked_points(const PointGrid& grid, const LockedGridPoints& locked_points) {
  PointGrid g = grid;
  for (const auto& [ji, p] : locked_points) {
    const auto [j, i] = ji;
    if (j < 0 || i < 0 || static_cast<std::size_t>(j) >= g.size() ||
        static_cast<std::size_t>(i) >= g[static_cast<std::size_t>(j)].size())
      continue;
    g[static_cast<std::size_t>(j)][static_cast<std::size_t>(i)] = p;
  }
  return g;
}

std::pair<PointGrid, long long> _relax_grid_on_projection(const PointGrid& grid,
                                                          const Projection* proj, double iters,
                                                          const LockedGridPoints* locked_points) {
  const long long n = trunc_count(iters);
  // With no projection, no interior point or no pass to run, the grid comes back unchanged with 0
  // passes, and the locked points are not written in either.
  if (!proj || grid.size() < 3 || grid[0].size() < 3 || n <= 0) return {grid, 0};
  const std::size_t rows = grid.size();
  const std::size_t cols = grid[0].size();
  // Every row has the first row's length: a neighbour of a shorter row would not exist.
  for (std::size_t j = 1; j < rows; ++j) {
    if (grid[j].size() != cols) {
      throw std::invalid_argument("_relax_grid_on_projection: row " + std::to_string(j) + " has " +
                                  std::to_string(grid[j].size()) + " points, the first row " + std::to_string(cols));
    }
  }
  const bool locking = locked_points && !locked_points->empty();
  PointGrid g = grid;
  long long passes = 0;
  for (long long pass = 0; pass < n; ++pass) {
    // Each pass reads from g and writes to ng, so the result does not depend on the order in which
    // the nodes are visited. The first and last rows and columns are not averaged.
    PointGrid ng = g;
    for (std::size_t j = 1; j + 1 < rows; ++j) {
      for (std::size_t i = 1; i + 1 < cols; ++i) {
        if (locking) {
          auto it = locked_points->find({static_cast<long long>(j), static_cast<long long>(i)});
          if (it != locked_points->end()) {
            // A locked node takes its given position without averaging or projection, and its
            // neighbours are drawn towards that position in the next pass.
            ng[j][i] = it->second;
            continue;
          }
        }
        // The mean of the four direct neighbours: heights 0, 0, 0 and 4 give 1. If the projection
        // finds no hit, this mean is kept.
        const Vec3 t = _scale(_add(_add(g[j - 1][i], g[j + 1][i]), _add(g[j][i - 1], g[j][i + 1])), 0.25);
        const ProjectionHit hit = proj->project(t);
        ng[j][i] = hit.ok ? hit.q : t;
      }
    }
    // The loop above visits interior nodes only; this call also sets locked points on the border.
    if (locking) ng = _apply_locked_points(ng, *locked_points);
    g = std::move(ng);
    // There is no early stop, so the returned count equals the requested number of passes.
    ++passes;
  }
  return {g, passes};
}

}  // namespace zr_vx_core
