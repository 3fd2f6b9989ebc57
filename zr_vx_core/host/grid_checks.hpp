// The common yardstick of grid quality: the quad cell test, cell normals, and counts of folded
// neighbour cells, interior points off the face and degenerate cells over a whole grid.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "zr_vx_core/host/tri_projection.hpp"
#include "zr_vx_core/host/vec.hpp"

namespace zr_vx_core {

// Rows indexed j, each a list of points indexed i. The column count is the first row's length.
using PointGrid = std::vector<std::vector<Vec3>>;

// True when the four points are pairwise more than eps = max(0.01 tol, 1e-09) apart (sides and
// both diagonals) and the two triangles split along p0-p2 carry together more than eps^2 area.
// Any other number of points fails.
bool _quad_geom_ok(const std::vector<Vec3>& pts, double tol_cm);

// Unit normal (p2 - p0) x (p3 - p1) of cell (j, i), or no value for a cell that fails the quad
// test or whose diagonals are parallel.
std::optional<Vec3> _cell_normal(const PointGrid& grid, std::size_t j, std::size_t i, double fit_tol_cm);

// (folds, pairs): pairs are the neighbouring cells sharing an edge, both with normals; folds are
// those pairs with opposed normals (strictly negative dot product) plus the well-sized cells that
// are bow-ties (opposite sides crossing within 1e-4 x fit_tol_cm, at least 1e-9, as the output
// cage's self-intersection test finds them).
std::pair<long long, long long> _grid_fold_count(const PointGrid& grid, double fit_tol_cm);

struct OffFaceReport {
  long long off = 0;
  long long sampled = 0;
  double max_dev = 0.0;
};

// Interior points (never the first or last row or column) sampled with a common step so that
// about max_sample points are projected; a point farther than tol_off from the face is off.
// Non-finite points and failed projections are skipped. No projection: (0, 0, 0.0).
OffFaceReport _grid_off_face_count(const Projection* proj, const PointGrid& grid, double tol_off,
                                   long long max_sample = 400);

// (bad, total): cells failing the quad test, and all cells.
std::pair<long long, long long> _grid_degenerate_count(const PointGrid& grid, double fit_tol_cm);

// Diagonal of the bounding box of the grid's finite points; 0.0 without any.
double _grid_bbox_diag(const PointGrid& grid);

}  // namespace zr_vx_core
