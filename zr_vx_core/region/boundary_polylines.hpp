// Boundary polylines of the boundary-conforming grids: the polygon and face normal estimates,
// the Coons point of four sampled sides, and writing exact side samples back into a grid's
// boundary rows and columns.
#pragma once

#include <vector>

#include "platform/api/brep.hpp"
#include "zr_vx_core/host/grid_checks.hpp"
#include "zr_vx_core/host/vec.hpp"
#include "zr_vx_core/region/vec_ops.hpp"

namespace zr_vx_core {

// Unit normal of the closed polygon `pts` (the last point joins the first) by the summed cross
// products of consecutive vertex offsets from the centroid: counter-clockwise seen from +Z gives
// +Z. Fewer than three points, or a polygon without area, gives (0, 0, 1).
Vec3 _polygon_normal_approx(const std::vector<Vec3>& pts);

// Unit surface normal of the face at its point-on-face, as the face's own evaluator gives it
// (no correction for the face's orientation). When the lookup fails in any way, or the normal
// has no length, the polygon normal of `fallback_pts`. Never fails on the host's account.
Vec3 _face_normal_approx(const platform::Ptr<platform::BRepFace>& face,
                         const std::vector<Vec3>& fallback_pts = {});

// One node (column i, row j) of the bilinearly blended Coons patch of four sampled sides:
// bottom P00 -> P10 and top P01 -> P11 indexed by i, left P00 -> P01 and right P10 -> P11
// indexed by j. The corners are always the ends of bottom and top. A division count of 0 or
// less gives the parameter 0.
// The Coons patch point of side nodes i (bottom/top) and j (left/right) with blend weights s
// across and t up: the two ruled blends minus the bilinear blend of the four corners.
Vec3 _coons_point_at(const std::vector<Vec3>& bottom, const std::vector<Vec3>& top,
                     const std::vector<Vec3>& left, const std::vector<Vec3>& right, long long i,
                     long long j, double s, double t);

Vec3 _coons_point(const std::vector<Vec3>& bottom, const std::vector<Vec3>& top,
                  const std::vector<Vec3>& left, const std::vector<Vec3>& right, long long i,
                  long long j, long long u_div, long long v_div);

// A copy of `grid` whose first row is `bottom`, last row `top`, first column `left` and last
// column `right`, written in that order (so the corners end as the ends of left and right).
// A side shorter than the line it replaces is skipped; a longer one gives its first samples.
// A grid of fewer than two rows, or whose first row has fewer than two points, is returned as
// it is.
PointGrid _clamp_grid_boundary(const PointGrid& grid, const std::vector<Vec3>& bottom,
                               const std::vector<Vec3>& right, const std::vector<Vec3>& top,
                               const std::vector<Vec3>& left);

}  // namespace zr_vx_core
