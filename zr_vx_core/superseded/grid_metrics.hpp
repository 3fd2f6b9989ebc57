#pragma once
// How well an evaluated lattice grid follows its face: the deviation of each measured cell's
// surface centre from the bilinear centre of its corners, and its edge lengths, over a
// sub-lattice of cells thinned alike along U and V on large grids.
#include <optional>
#include <string>

#include "platform/api/geometry.hpp"
#include "zr_vx_core/host/uv_grid.hpp"
#include "zr_vx_core/superseded/cell_mask.hpp"

namespace zr_vx_core {

struct GridMetrics {
  double max_err = 0.0;   // cm
  double max_edge = 0.0;  // cm
  long long sampled = 0;
};

// Distance from the surface point at the cell's parametric centre (face first, surface second,
// the substitute point when both fail) to the mean of its four corners.
double _cell_bilinear_center_error(const platform::Ptr<platform::SurfaceEvaluator>& surface_eval,
                                   const platform::Ptr<platform::SurfaceEvaluator>& trim_eval, double u0,
                                   double u1, double v0, double v1, const Vec3& p00, const Vec3& p10,
                                   const Vec3& p01, const Vec3& p11, const std::optional<Vec3>& fallback);

// Over the kept cells whose row and column are multiples of step = max(1, trunc(sqrt(kept /
// max_sample))) (1 while kept <= max_sample).
GridMetrics _masked_grid_metrics(const platform::Ptr<platform::SurfaceEvaluator>& surface_eval,
                                 const platform::Ptr<platform::SurfaceEvaluator>& trim_eval,
                                 const PointGrid& grid, const CellMask& mask, const std::vector<double>& u_vals,
                                 const std::vector<double>& v_vals, const std::optional<Vec3>& fallback,
                                 long long max_sample = 2500);

// A parameter grid lifted onto a face node by node, face evaluator first.
struct UvGridTrimEvaluation {
  PointGrid grid;
  std::string eval_label;
  long long eval_fail = 0;
  long long underlying_count = 0;
  long long fallback_count = 0;
  long long trim_count = 0;
};

UvGridTrimEvaluation _grid_eval_from_uv(const platform::Ptr<platform::BRepFace>& face, const UvGrid& uv_grid);

// As _masked_grid_metrics with every cell of the grid kept; the cell's parameter box is read
// from its corners uv_grid[j][i] and uv_grid[j + 1][i + 1].
GridMetrics _unmasked_grid_metrics(const platform::Ptr<platform::SurfaceEvaluator>& surface_eval,
                                   const platform::Ptr<platform::SurfaceEvaluator>& trim_eval,
                                   const PointGrid& grid, const UvGrid& uv_grid, const std::optional<Vec3>& fallback,
                                   long long max_sample = 2500);

}  // namespace zr_vx_core
