#pragma once
// Parameter-space outlines of one face: cleaning and closing, their box, the crossings of a
// scan line, and sorted thinning of values. A coordinate that is not finite (NaN or infinite)
// marks an unusable point, which every function here passes over.
#include <optional>
#include <vector>

#include "zr_vx_core/host/uv_box.hpp"
#include "zr_vx_core/host/vec.hpp"

namespace zr_vx_core {

// The finite values, ascending, each kept only when it lies more than `tol` above the last
// kept one (so a run of close values thins out rather than collapsing to one).
std::vector<double> _dedupe_sorted(const std::vector<double>& vals, double tol);

// (umin, umax, vmin, vmax) over the finite u values and, separately, the finite v values; no
// value when either set is empty.
std::optional<UvBox> _uv_poly_bounds(const std::vector<Vec2>& poly);

// The points with both coordinates finite, without consecutive repeats (within 1e-12 in both
// coordinates), closed by repeating the first point unless the last already lies on it.
std::vector<Vec2> _closed_uv_poly(const std::vector<Vec2>& poly);

// Ascending positions along the scan line v = coord (axis 'v': u values) or u = coord (any
// other axis: v values) where the outline meets it. An edge owns its lower end and not its
// upper one; an edge lying on the line gives both ends. Values within span * 1e-9 merge.
std::vector<double> _line_poly_intersections(const std::vector<Vec2>& poly, double coord,
                                             char axis = 'v');

}  // namespace zr_vx_core
