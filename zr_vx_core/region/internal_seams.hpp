// The edges shared inside a region of faces as chained seam polylines, and locking those
// seams onto the nearest free interior rows or columns of a grid laid over the region.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/api/brep.hpp"
#include "zr_vx_core/host/grid_checks.hpp"
#include "zr_vx_core/host/vec.hpp"
#include "zr_vx_core/host/boundary_grids.hpp"

namespace zr_vx_core {

// Joins the segments (those of at least two points) end to end into chains: a chain grows from
// the first segment left, taking the first segment of the pool whose end meets its last point,
// then its first point, within 4 max(tol_cm, 1e-6) cm (at most 10,000 joins per chain). Each
// chain is cleaned of points within 0.25 t of the point before (t = max(tol_cm, 1e-7)), loses
// its last point when that lies within t of the first (a ring), and is kept when it still has
// two points and is longer than 10 t. Longest first, equal lengths in order of completion.
// A segment point that is not finite throws std::invalid_argument.
std::vector<std::vector<Vec3>> _chain_polylines_by_ends(const std::vector<std::vector<Vec3>>& segs,
                                                        double tol_cm);

// The edges that occur at least twice in the faces' edge lists (by edge key), each sampled
// from its start vertex to its end vertex at max(2, trunc(samples_per_edge)) steps, chained.
std::vector<std::vector<Vec3>> _region_internal_seam_polylines(
    const std::vector<platform::Ptr<platform::BRepFace>>& comp_faces, double samples_per_edge,
    double tol_cm);

// The length at index n / 2 of the sorted edge lengths above 1e-12 (rows, then columns); 0.0
// for a grid without such edges or too small to have one.
double _median_grid_edge_length(const PointGrid& grid);

// (mean, largest) distance from min(80, max(12, 2 x line points)) equal-arc samples of the
// seam to the line; (1e100, 1e100) for an empty seam or a line of fewer than two points.
std::pair<double, double> _polyline_to_grid_line_cost(const std::vector<Vec3>& seam_pts,
                                                      const std::vector<Vec3>& line_pts);

// The seam resampled to `count` points, reversed first when that puts its ends nearer the
// line's ends (a tie keeps the seam's direction).
std::vector<Vec3> _orient_resampled_polyline_to_line(const std::vector<Vec3>& seam_pts, double count,
                                                     const Vec3& start_ref, const Vec3& end_ref);

// The grid with every seam written over its nearest free interior row or column, the grid
// nodes the seams hold, and one report text per seam that reached the line search.
struct SeamLockResult {
  PointGrid grid;
  LockedGridPoints locked_points;
  std::vector<std::string> reports;
};

// Seam si (1-based) is left out when it has fewer than two points or is no longer than
// max(2 auto_tol, 1e-5), auto_tol = max(tol_cm, 0.85 median edge, 1e-5); otherwise it replaces
// the unused interior row or column of least (mean, largest) cost (a row on a tie) unless that
// cost's largest distance exceeds max(2 auto_tol, 1.25 median edge, 1e-5). A grid of fewer than
// three rows or columns, or no seams, comes back as it is.
SeamLockResult _lock_internal_seams_to_grid(const PointGrid& grid,
                                            const std::vector<std::vector<Vec3>>& seam_polylines,
                                            double tol_cm = 0.0);

}  // namespace zr_vx_core
