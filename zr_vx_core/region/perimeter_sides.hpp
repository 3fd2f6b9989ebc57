// A face's closed outer boundary cut into the four sides of a grid: the start samples worth
// trying, and the sides cut at arc-length quarters of the perimeter from one of them, in
// parameter space and in model space.
#pragma once

#include <array>
#include <vector>

#include "platform/api/brep.hpp"
#include "zr_vantro_engine/py_compat.hpp"
#include "zr_vx_core/host/vec.hpp"

namespace zr_vx_core {

// A new list that begins at seq[start] (start truncated, then floor modulo the length) and
// wraps around; an empty list gives an empty list.
template <class T>
std::vector<T> _rotate_list(const std::vector<T>& seq, double start) {
  if (seq.empty()) return {};
  const long long n = static_cast<long long>(seq.size());
  const long long s = zr_vantro_engine::py_mod(_int_trunc(start), n);
  std::vector<T> out(seq.begin() + s, seq.end());
  out.insert(out.end(), seq.begin(), seq.begin() + s);
  return out;
}

// A plane frame of a boundary: ax along its farthest pair of (sampled) finite points, ay =
// normal x ax, the face normal estimate (the polygon normal of the finite points without a
// face), and c the mean of the finite points.
struct BoundaryAxes {
  Vec3 ax{1.0, 0.0, 0.0};
  Vec3 ay{0.0, 1.0, 0.0};
  Vec3 normal{0.0, 0.0, 1.0};
  Vec3 c{0.0, 0.0, 0.0};
};

// Fewer than two finite points give the fixed frame (+X, +Y, +Z, origin).
BoundaryAxes _local_axes_for_boundary(const std::vector<Vec3>& pts,
                                      const platform::Ptr<platform::BRepFace>& face = nullptr);

// Up to 12 distinct indices: the samples nearest the four corners of the boundary's box in its
// local frame (lower left, lower right, upper right, upper left; distances in units of the box),
// then 0, n/8, n/4, ... 7n/8. No samples give [0].
std::vector<long long> _candidate_boundary_start_indices(const std::vector<Vec3>& pts,
                                                         const platform::Ptr<platform::BRepFace>& face = nullptr);

// (lens, total) of the loop closed back to its first point: one entry more than points.
std::pair<std::vector<double>, double> _closed_lengths_for_points(const std::vector<Vec3>& pts);

// The boundary point at arc length d (clamped to 0..total, never wrapped), in parameter and in
// model space, interpolated on the segment that ends at the first table entry not below d.
// Empty closed lists, or lists of different lengths, give ((0, 0), (0, 0, 0)); a perimeter of
// at most 1e-30 the first samples. A length table longer than the lists throws std::out_of_range.
std::pair<Vec2, Vec3> _sample_closed_boundary_by_distance(const std::vector<Vec2>& uvs_closed,
                                                          const std::vector<Vec3>& pts_closed,
                                                          const std::vector<double>& lens, double d);

// max(2, trunc(count)) points evenly spaced in arc length from d0 to d1, both included.
std::pair<std::vector<Vec2>, std::vector<Vec3>> _resample_closed_boundary_uv_side(
    const std::vector<Vec2>& uvs_closed, const std::vector<Vec3>& pts_closed, const std::vector<double>& lens,
    double d0, double d1, double count);

// The four sides in the order bottom, right, top, left, in parameter space and in model space,
// and the perimeter (cm).
struct PerimeterUvSides {
  std::array<std::vector<Vec2>, 4> uv;
  std::array<std::vector<Vec3>, 4> pts;
  double total = 0.0;
};

// The boundary, rotated to begin at start_index (corner P00), cut at 0, 1/4, 1/2 and 3/4 of its
// model-space perimeter: bottom and top of trunc(u_div) + 1 points, right and left of
// trunc(v_div) + 1 (at least 2), top and left reversed so that they run P01 -> P11 and
// P00 -> P01. The parameter loop is unwrapped on the face's evaluator, closing entry included.
// Throws std::runtime_error "outer boundary samples < 4" or "outer boundary length is zero".
PerimeterUvSides _build_perimeter_uv_sides(const platform::Ptr<platform::BRepFace>& face,
                                           const std::vector<Vec2>& outer_uv, const std::vector<Vec3>& outer_pts,
                                           double start_index, double u_div, double v_div);

}  // namespace zr_vx_core
