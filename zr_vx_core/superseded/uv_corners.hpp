#pragma once
// Four corners of a closed parameter-space outline from its parameter box, slices of closed
// outlines, and the resampling of a parameter-space side at equal model-space length.
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "zr_vantro_engine/py_compat.hpp"
#include "zr_vx_core/host/vec.hpp"

namespace zr_vx_core {

// The circular index distance of a and b (each truncated toward zero) among n points; 0 when
// n <= 0.
long long _closed_indices_distance(long long n, double a, double b);

// Four ascending, distinct indices: the points nearest the box corners (umin, vmin),
// (umax, vmin), (umax, vmax), (umin, vmax) in normalised distance, each kept only at least
// max(1, round(0.035 n)) indices from those kept before, then filled up with the indices
// farthest (circularly) from the picked ones. Empty for fewer than four points or no box.
std::vector<long long> _choose_four_corner_indices_from_uv(const std::vector<Vec2>& uvs);

// The points from index i0 forward to i1, both included, wrapping past the end; each index is
// truncated and taken modulo n first (-1 is the last point). Empty for an empty outline.
template <class P>
std::vector<P> _slice_closed_poly(const std::vector<P>& poly, double i0, double i1) {
  const long long n = static_cast<long long>(poly.size());
  if (n == 0) return {};
  const long long a = zr_vantro_engine::py_mod(_int_trunc(i0), n);
  const long long b = zr_vantro_engine::py_mod(_int_trunc(i1), n);
  std::vector<P> out;
  if (a <= b) {
    out.assign(poly.begin() + a, poly.begin() + b + 1);
  } else {
    out.assign(poly.begin() + a, poly.end());
    out.insert(out.end(), poly.begin(), poly.begin() + b + 1);
  }
  return out;
}

// (cumulative lengths, total) along the open polyline; ([0.0], 0.0) for fewer than two points.
std::pair<std::vector<double>, double> _polyline_lengths_3d(const std::vector<Vec3>& pts);

// trunc(count) (at least 1) + 1 parameter pairs along `side_uv` at equal steps of the length
// of `side_pts` (its model-space shape, parallel to side_uv); without a parallel list of the
// same length the parameter plane's own length is used.
std::vector<Vec2> _resample_uv_by_3d_length(const std::vector<Vec2>& side_uv,
                                            const std::optional<std::vector<Vec3>>& side_pts,
                                            double count);

}  // namespace zr_vx_core
