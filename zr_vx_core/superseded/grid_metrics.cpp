/*
 * Lifts a parameter grid onto a face and measures how far flat-blended cells stray from the real
 * surface. The lift asks the face's evaluator for each node first and the underlying surface
 * second, and tallies which of them answered. The two metric functions then walk the cells, one
 * through a keep mask with separate U and V values, the other through the parameter grid itself.
 * Both thin the cells by the same step and feed the same centre-error and edge helpers, keeping
 * running maxima that start at zero. Neither changes the grid it is given.
 */
#include "zr_vx_core/superseded/grid_metrics.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "zr_vx_core/host/surface_eval.hpp"
#include "zr_vx_core/superseded/trim_eval.hpp"

namespace zr_vx_core {

namespace {

// The step applies to rows and columns alike, so it is the square root of the excess: 10000 cells
// with a limit of 2500 give sqrt(4) = 2, a quarter of the cells. Truncation makes the limit
// approximate: 7500 cells give 1.73, cut to 1, and all 7500 are measured.
long long thinning_step(long long total, long long max_sample) {
  if (max_sample <= 0) throw std::invalid_argument("max_sample must be positive");
  if (total <= max_sample) return 1;
  return std::max(1LL, static_cast<long long>(std::sqrt(static_cast<double>(total) / static_cast<double>(max_sample))));
}

// Walks the perimeter p00, p10, p11, p01, which is not the order of the parameters; diagonals are
// not counted.
double longest_edge(const Vec3& p00, const Vec3& p10, const Vec3& p01, const Vec3& p11) {
  return std::max({_dist(p00, p10), _dist(p10, p11), _dist(p11, p01), _dist(p01, p00)});
}

}  // namespace

double _cell_bilinear_center_error(const platform::Ptr<platform::SurfaceEvaluator>& surface_eval,
                                   const platform::Ptr<platform::SurfaceEvaluator>& trim_eval, double u0,
                                   double u1, double v0, double v1, const Vec3& p00, const Vec3& p10,
                                   const Vec3& p01, const Vec3& p11, const std::optional<Vec3>& fallback) {
  const Vec2 c{(u0 + u1) * 0.5, (v0 + v1) * 0.5};
  const TrimThenUnderlyingEval e = _eval_trim_then_underlying(trim_eval, surface_eval, c, fallback);
  Vec3 pb{};
  // The mean of the corners is the bilinear patch at (0.5, 0.5), matching the parametric midpoint
  // evaluated above. Corners at height 0 with a surface centre at height 0.1 above their mean give
  // an error of 0.1.
  for (int k = 0; k < 3; ++k) pb[k] = (p00[k] + p10[k] + p01[k] + p11[k]) * 0.25;
  return _dist(e.point, pb);
}

GridMetrics _masked_grid_metrics(const platform::Ptr<platform::SurfaceEvaluator>& surface_eval,
                                 const platform::Ptr<platform::SurfaceEvaluator>& trim_eval,
                                 const PointGrid& grid, const CellMask& mask, const std::vector<double>& u_vals,
                                 const std::vector<double>& v_vals, const std::optional<Vec3>& fallback,
                                 long long max_sample) {
  long long total = 0;
  // The step is derived from the kept cells, not the lattice size, so a sparse mask on a large
  // lattice is thinned less.
  for (const auto& row : mask) total += std::count(row.begin(), row.end(), true);
  GridMetrics m;
  // With nothing kept the zero metrics go back before max_sample is looked at; sampled = 0 tells
  // them apart from a perfect fit.
  if (total <= 0) return m;
  const long long step = thinning_step(total, max_sample);
  for (std::size_t j = 0; j < mask.size(); ++j) {
    // Thinning goes by lattice position, not by a running number of kept cells, so the measured
    // cells stay evenly spaced.
    if (step > 1 && j % static_cast<std::size_t>(step) != 0) continue;
    for (std::size_t i = 0; i < mask[j].size(); ++i) {
      if (!mask[j][i]) continue;
      if (step > 1 && i % static_cast<std::size_t>(step) != 0) continue;
      // Cell (j, i) needs nodes up to (j + 1, i + 1), so the grid and the U and V values must
      // reach one past the mask in each direction. The checked at() throws on a mismatch instead
      // of reading past the end.
      const Vec3& p00 = grid.at(j).at(i);
      const Vec3& p10 = grid.at(j).at(i + 1);
      const Vec3& p01 = grid.at(j + 1).at(i);
      const Vec3& p11 = grid.at(j + 1).at(i + 1);
      m.max_edge = std::max(m.max_edge, longest_edge(p00, p10, p01, p11));
      const double e = _cell_bilinear_center_error(surface_eval, trim_eval, u_vals.at(i), u_vals.at(i + 1),
                                                   v_vals.at(j), v_vals.at(j + 1), p00, p10, p01, p11, fallback);
      if (e > m.max_err) m.max_err = e;
      ++m.sampled;
    }
  }
  return m;
}

UvGridTrimEvaluation _grid_eval_from_uv(const platform::Ptr<platform::BRepFace>& face, const UvGrid& uv_grid) {
  if (!face) throw platform::HostError("no face");
  UvGridTrimEvaluation out;
  const auto trim_eval = face->evaluator();
  const SurfaceEvaluatorChoice choice = _surface_evaluator_for_face(face);
  out.eval_label = choice.label;
  // Computed once and shared by all nodes that neither evaluator can place.
  const Vec3 fallback = _face_fallback_point(face);
  out.grid.reserve(uv_grid.size());
  for (const auto& uv_row : uv_grid) {
    std::vector<Vec3> row;
    row.reserve(uv_row.size());
    for (const Vec2& uv : uv_row) {
      const TrimThenUnderlyingEval e = _eval_trim_then_underlying(trim_eval, choice.evaluator, uv, fallback);
      // Both counters rise together here, so a failed node is never also counted as trim or
      // underlying.
      if (!e.ok) {
        ++out.eval_fail;
        ++out.fallback_count;
      } else if (e.how == "trim") {
        ++out.trim_count;
      } else if (e.how == "underlying") {
        ++out.underlying_count;
      }
      // The point is stored even after a failure, which keeps the grid in the same shape as
      // uv_grid and its indices interchangeable.
      row.push_back(e.point);
    }
    out.grid.push_back(std::move(row));
  }
  return out;
}

GridMetrics _unmasked_grid_metrics(const platform::Ptr<platform::SurfaceEvaluator>& surface_eval,
                                   const platform::Ptr<platform::SurfaceEvaluator>& trim_eval,
                                   const PointGrid& grid, const UvGrid& uv_grid, const std::optional<Vec3>& fallback,
                                   long long max_sample) {
  GridMetrics m;
  const long long rows = static_cast<long long>(grid.size());
  const long long cols = rows != 0 ? static_cast<long long>(grid[0].size()) : 0;
  // Nodes to cells: 5 rows of 4 nodes give 4 * 3 = 12. A single row or column gives 0 and returns
  // below. An empty grid gives (-1) * (-1) = 1 and passes the test, but the loops then have
  // nothing to visit.
  const long long total = std::max(0LL, (rows - 1) * (cols - 1));
  if (total <= 0) return m;
  const long long step = thinning_step(total, max_sample);
  for (long long j = 0; j + 1 < rows; ++j) {
    if (step > 1 && j % step != 0) continue;
    for (long long i = 0; i + 1 < cols; ++i) {
      if (step > 1 && i % step != 0) continue;
      const Vec3& p00 = grid.at(j).at(i);
      const Vec3& p10 = grid.at(j).at(i + 1);
      const Vec3& p01 = grid.at(j + 1).at(i);
      const Vec3& p11 = grid.at(j + 1).at(i + 1);
      m.max_edge = std::max(m.max_edge, longest_edge(p00, p10, p01, p11));
      // Two opposite corners are enough for the cell's box as long as U runs along i and V along
      // j; index 0 is read as U and index 1 as V.
      const Vec2& a = uv_grid.at(j).at(i);
      const Vec2& b = uv_grid.at(j + 1).at(i + 1);
      const double e =
          _cell_bilinear_center_error(surface_eval, trim_eval, a[0], b[0], a[1], b[1], p00, p10, p01, p11, fallback);
      if (e > m.max_err) m.max_err = e;
      ++m.sampled;
    }
  }
  return m;
}

}  // namespace zr_vx_core
