// Boundary polylines of the boundary-conforming grids: the polygon and face normal estimates,
// the Coons point of four sampled sides, and writing exact side samples back into a grid's
// boundary rows and columns.
#pragma once

#include <optional>
#include <vector>

#include "platform/api/brep.hpp"
#include "zr_vx_core/host/grid_checks.hpp"
#include "zr_vx_core/host/vec.hpp"

namespace zr_vx_core {

// Unit normal of the closed polygon `pts` (the last point joins the first) by the summed cross
// products of consecutive vertex offsets from the centroid: counter-clockwise seen from +Z gives
// +Z. Fewer than three points, or a polygon without area, gives (0, 0, 1).
Vec3 _polygon_normal_approx(const std::vector<Vec3>& pts);

// The normal the face's own evaluator gives at the parameter of its point-on-face, as the host
// gives it (not normalised, not corrected for the face's orientation); no value when any step
// fails or yields nothing. Never fails on the host's account.
std::optional<Vec3> _host_normal_at_point_on_face(const platform::Ptr<platform::BRepFace>& face);

// Unit surface normal of the face at its point-on-face, as the face's own evaluator gives it
// (no correction for the face's orientation). When the lookup fails in any way, or the normal
// has no length, the polygon normal of `fallback_pts`. Never fails on the host's account.
Vec3 _face_normal_approx(const platform::Ptr<platform::BRepFace>& face,
                         const std::vector<Vec3>& fallback_pts = {});

// The Coons patch point of side nodes i (bottom/top) and j (left/right) with blend weights s
// across and t up: the two ruled blends minus the bilinear blend of the four corners (always
// the ends of bottom and top). A node beyond a side throws std::out_of_range.
Vec3 _coons_point_at(const std::vector<Vec3>& bottom, const std::vector<Vec3>& top,
                     const std::vector<Vec3>& left, const std::vector<Vec3>& right, long long i,
                     long long j, double s, double t);

// One node (column i, row j) of the bilinearly blended Coons patch of four sampled sides:
// bottom P00 -> P10 and top P01 -> P11 indexed by i, left P00 -> P01 and right P10 -> P11
// indexed by j, at s = i / u_div and t = j / v_div. A division count of 0 or less gives the
// parameter 0.
Vec3 _coons_point(const std::vector<Vec3>& bottom, const std::vector<Vec3>& top,
                  const std::vector<Vec3>& left, const std::vector<Vec3>& right, long long i,
                  long long j, long long u_div, long long v_div);

// The division count two opposite sides share, their larger resample deviation (cm) at that
// count, and how many raising steps it took.
struct BoundaryDivisionRaise {
  long long div = 2;
  double err = 0.0;
  long long raised = 0;
};

// Starts at max(2, min(cap, request)) (counts truncated) and, while the larger deviation of
// the two sides resampled into that many chords exceeds the tolerance, grows the count to
// min(cap', max(d + 1, ceil(1.5 d))) with cap' = max(2, cap). No tolerance, or one of 0 or
// less, measures the deviation without raising. The cap may end the raising above tolerance.
BoundaryDivisionRaise _auto_raise_boundary_divisions(const std::vector<Vec3>& side_a,
                                                     const std::vector<Vec3>& side_b,
                                                     double requested_div, double max_face_div,
                                                     std::optional<double> boundary_tol_cm);

// A copy of `grid` whose first row is `bottom`, last row `top`, first column `left` and last
// column `right`, written in that order (so the corners end as the ends of left and right).
// A side shorter than the line it replaces is skipped; a longer one gives its first samples.
// A grid of fewer than two rows, or whose first row has fewer than two points, is returned as
// it is.
PointGrid _clamp_grid_boundary(const PointGrid& grid, const std::vector<Vec3>& bottom,
                               const std::vector<Vec3>& right, const std::vector<Vec3>& top,
                               const std::vector<Vec3>& left);

}  // namespace zr_vx_core
