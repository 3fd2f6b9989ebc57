/*
 * Measures the quality of a point grid before it is used as a quad cage: folds, degenerate cells,
 * distance from a face, and overall size. Fold and degeneracy counts share cell_pts for the corner
 * order and _quad_geom_ok for the question whether a cell is usable at all. The functions only
 * read the grid and keep no state between calls.
 */
#include "zr_vx_core/host/grid_checks.hpp"

#include <algorithm>
#include <cmath>

#include "zr_vantro_engine/self_intersection.hpp"
#include "zr_vx_core/host/tolerances.hpp"
#include "zr_vx_core/host/vec.hpp"

namespace zr_vx_core {

namespace {
// The corners run around the cell, so 0-2 and 1-3 are its diagonals; _cell_normal and the crossing
// test depend on this order. at() throws if a row is shorter than the first one.
std::vector<Vec3> cell_pts(const PointGrid& g, std::size_t j, std::size_t i) {
  return {g.at(j).at(i), g.at(j).at(i + 1), g.at(j + 1).at(i + 1), g.at(j + 1).at(i)};
}
bool too_small(const PointGrid& g) { return g.size() < 2 || g[0].size() < 2; }
}  // namespace

bool _quad_geom_ok(const std::vector<Vec3>& pts, double tol_cm) {
  if (pts.size() != 4) return false;
  const double eps = std::max(tol_cm * 0.01, QUAD_CHECK_EPS_FLOOR);
  static constexpr int kPairs[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
  for (const auto& pr : kPairs)
    if (_dist(pts[pr[0]], pts[pr[1]]) <= eps) return false;
  const Vec3 e1 = _sub(pts[1], pts[0]);
  const Vec3 e2 = _sub(pts[2], pts[0]);
  const Vec3 e3 = _sub(pts[3], pts[0]);
  // The quad is split along diagonal 0-2 and the unsigned areas are added, so a bow-tie can pass:
  // (0,0), (1,0), (0,1), (1,1) gives 0.5 + 0.5. A NaN area fails the comparison below.
  const double a0 = 0.5 * _length(_cross(e1, e2));
  const double a1 = 0.5 * _length(_cross(e2, e3));
  return a0 + a1 > eps * eps;
}

std::optional<Vec3> _cell_normal(const PointGrid& grid, std::size_t j, std::size_t i, double fit_tol_cm) {
  const std::vector<Vec3> pts = cell_pts(grid, j, i);
  if (!_quad_geom_ok(pts, fit_tol_cm)) return std::nullopt;
  // The cross product of the diagonals uses all four corners, which suits cells that are not flat.
  // For a unit square it is (0, 0, 2), twice the area; for the bow-tie above the diagonals are
  // parallel and there is no normal.
  const Vec3 n = _cross(_sub(pts[2], pts[0]), _sub(pts[3], pts[1]));
  if (_length(n) <= ZERO_QUAD_NORMAL) return std::nullopt;
  return _normalize(n, Vec3{1.0, 0.0, 0.0});
}

std::pair<long long, long long> _grid_fold_count(const PointGrid& grid, double fit_tol_cm) {
  if (too_small(grid)) return {0, 0};
  const std::size_t rows = grid.size() - 1, cols = grid[0].size() - 1;
  std::vector<std::vector<std::optional<Vec3>>> normals(rows, std::vector<std::optional<Vec3>>(cols));
  for (std::size_t j = 0; j < rows; ++j)
    for (std::size_t i = 0; i < cols; ++i) normals[j][i] = _cell_normal(grid, j, i, fit_tol_cm);
  // A cell whose opposite sides cross (a bow-tie) is folded within itself: its normal may agree
  // with its neighbours', or it has none, yet the output cage refuses it, so it counts by the same
  // test and tolerance as there.
  const double cross_eps = std::max(FOLD_EPSILON_FLOOR, FOLD_EPSILON_FRACTION * (std::isfinite(fit_tol_cm) ? fit_tol_cm : 0.0));
  long long folds = 0, pairs = 0;
  for (std::size_t j = 0; j < rows; ++j) {
    for (std::size_t i = 0; i < cols; ++i) {
      const std::vector<Vec3> pts = cell_pts(grid, j, i);
      if (_quad_geom_ok(pts, fit_tol_cm) &&
          zr_vantro_engine::_quad_self_crosses({pts[0], pts[1], pts[2], pts[3]}, cross_eps))
        ++folds;
      const auto& n = normals[j][i];
      if (!n) continue;
      // Looking only right and down visits each neighbouring pair once: 2 by 2 cells with normals
      // give 4 pairs. Self-crossing cells add to `folds` but not to `pairs`, so a single bow-tie
      // cell returns {1, 0}.
      if (i + 1 < cols && normals[j][i + 1]) {
        ++pairs;
        if (_dot(*n, *normals[j][i + 1]) < 0.0) ++folds;
      }
      if (j + 1 < rows && normals[j + 1][i]) {
        ++pairs;
        if (_dot(*n, *normals[j + 1][i]) < 0.0) ++folds;
      }
    }
  }
  return {folds, pairs};
}

OffFaceReport _grid_off_face_count(const Projection* proj, const PointGrid& grid, double tol_off,
                                   long long max_sample) {
  OffFaceReport r;
  if (proj == nullptr || grid.size() < 3 || grid[0].size() < 3) return r;
  const long long R = static_cast<long long>(grid.size());
  const long long C = static_cast<long long>(grid[0].size());
  const long long inner = (R - 2) * (C - 2);
  long long step = 1;
  // The step applies to both directions, hence the square root: 102 by 102 points have 10000 inner
  // ones, and max_sample 400 gives step 5 and 20 by 20 samples. It is truncated, so max_sample is
  // a target rather than a strict limit.
  if (inner > max_sample)
    step = std::max(1LL, static_cast<long long>(std::sqrt(static_cast<double>(inner) / static_cast<double>(max_sample))));
  for (long long j = 1; j <= R - 2; j += step) {
    for (long long i = 1; i <= C - 2; i += step) {
      const Vec3& p = grid[j].at(i);
      if (!_finite_pt3(p)) continue;
      const ProjectionHit h = proj->project(p);
      // A point without a projection is left out of `sampled` as well, so a result with `sampled`
      // 0 means nothing was measured, not that the grid lies on the face.
      if (!h.ok) continue;
      ++r.sampled;
      if (h.dist > r.max_dev) r.max_dev = h.dist;
      if (h.dist > tol_off) ++r.off;
    }
  }
  return r;
}

std::pair<long long, long long> _grid_degenerate_count(const PointGrid& grid, double fit_tol_cm) {
  if (too_small(grid)) return {0, 0};
  long long bad = 0, total = 0;
  for (std::size_t j = 0; j + 1 < grid.size(); ++j) {
    for (std::size_t i = 0; i + 1 < grid[0].size(); ++i) {
      ++total;
      if (!_quad_geom_ok(cell_pts(grid, j, i), fit_tol_cm)) ++bad;
    }
  }
  return {bad, total};
}

double _grid_bbox_diag(const PointGrid& grid) {
  bool any = false;
  Vec3 lo{}, hi{};
  for (const auto& row : grid) {
    for (const Vec3& p : row) {
      if (!_finite_pt3(p)) continue;
      // The box starts at the first finite point, as a start at zero would stretch it to the
      // origin. (10,0,0) and (13,4,0) give 5.
      if (!any) {
        lo = hi = p;
        any = true;
        continue;
      }
      for (int k = 0; k < 3; ++k) {
        lo[k] = std::min(lo[k], p[k]);
        hi[k] = std::max(hi[k], p[k]);
      }
    }
  }
  if (!any) return 0.0;
  const double dx = hi[0] - lo[0], dy = hi[1] - lo[1], dz = hi[2] - lo[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

}  // namespace zr_vx_core
