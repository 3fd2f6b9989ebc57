// Opening the collapsed edges of a grid so that every cell keeps four distinct corners.
#pragma once

#include "zr_vx_core/host/grid_checks.hpp"

namespace zr_vx_core {

struct GridRepairResult {
  PointGrid grid;
  long long before = 0;    // degenerate cells before repair (0 when none ran)
  long long after = 0;     // degenerate cells after the last pass (0 when none ran)
  double min_edge = 0.0;   // edge length the repair enforced, cm (0.0 when none ran)
};

// Unit direction of the grid's rows near node (j, i): the nearest edge of row j longer than
// min_edge, searched outward from column i, then rows j-1, j+1, j-2, j+2; else (1, 0, 0).
Vec3 _estimate_horizontal_dir(const PointGrid& grid, long long j, long long i, double min_edge);
// The same along the columns (column offsets 0, -1, +1, -2, +2); else (0, 1, 0).
Vec3 _estimate_vertical_dir(const PointGrid& grid, long long j, long long i, double min_edge);

// Up to 8 passes of row, column and diagonal sweeps over a copy of the grid, each opening every
// edge shorter than min_edge = max(tol, 0.02 median edge, 1e-07 diag, 1e-07) to exactly min_edge
// about its midpoint. A grid too small to have a cell comes back as it is with 0, 0, 0.0.
GridRepairResult _regularize_degenerate_grid(const PointGrid& grid, double tol_cm);

}  // namespace zr_vx_core
