/*
 * Proposes start samples for a closed boundary and cuts the boundary into four sides from a chosen
 * start. The candidates come from projecting the samples into a local plane frame and taking those
 * nearest its box corners, plus evenly spaced indices. The cutting step rotates both boundary
 * lists alike, closes them, builds a table of running lengths and samples each quarter from it.
 * The closed lists and that table must match index by index, since one segment number addresses
 * all three.
 */
#include "zr_vx_core/region/perimeter_sides.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "zr_vx_core/host/params.hpp"
#include "zr_vx_core/host/boundary_polylines.hpp"
#include "zr_vx_core/host/vec.hpp"
#include "zr_vx_core/region/tolerances.hpp"

namespace zr_vx_core {

BoundaryAxes _local_axes_for_boundary(const std::vector<Vec3>& pts, const platform::Ptr<platform::BRepFace>& face) {
  std::vector<Vec3> kept;
  for (const Vec3& p : pts)
    if (_finite_pt3(p)) kept.push_back(p);
  const long long n = static_cast<long long>(kept.size());
  BoundaryAxes out;
  if (n < 2) return out;
  // The pair search is quadratic, so long boundaries are thinned: 1000 points give step 6 and 167
  // samples, while fewer than 320 points are all used.
  const long long step = std::max(1LL, n / 160);
  double best_d = 0.0;
  // This starting pair remains when no distance exceeds zero, as when all the points coincide.
  long long ia_best = 0, ib_best = std::min(n - 1, std::max(1LL, n / 2));
  for (long long ia = 0; ia < n; ia += step) {
    for (long long ib = ia + step; ib < n; ib += step) {
      const double d = _dist(kept[static_cast<std::size_t>(ia)], kept[static_cast<std::size_t>(ib)]);
      if (d > best_d) {
        best_d = d;
        ia_best = ia;
        ib_best = ib;
      }
    }
  }
  out.ax = _normalize(_sub(kept[static_cast<std::size_t>(ib_best)], kept[static_cast<std::size_t>(ia_best)]),
                       Vec3{1.0, 0.0, 0.0});
  out.normal = _face_normal_approx(face, kept);
  // Needs both ax and normal, so it comes after them; the cross product makes ay perpendicular to
  // ax within the plane.
  out.ay = _normalize(_cross(out.normal, out.ax), Vec3{0.0, 1.0, 0.0});
  double sx = 0.0, sy = 0.0, sz = 0.0;
  for (const Vec3& p : kept) {
    sx += p[0];
    sy += p[1];
    sz += p[2];
  }
  const double dn = static_cast<double>(n);
  out.c = Vec3{sx / dn, sy / dn, sz / dn};
  return out;
}

std::vector<long long> _candidate_boundary_start_indices(const std::vector<Vec3>& pts,
                                                         const platform::Ptr<platform::BRepFace>& face) {
  const long long n = static_cast<long long>(pts.size());
  if (n == 0) return {0};
  const BoundaryAxes axes = _local_axes_for_boundary(pts, face);
  std::vector<double> xs, ys;
  xs.reserve(pts.size());
  ys.reserve(pts.size());
  // Projects all of pts, not just the finite ones behind the frame, so that position k here is
  // still index k of the caller's list.
  for (const Vec3& p : pts) {
    const Vec3 d = _sub(p, axes.c);
    xs.push_back(_dot(d, axes.ax));
    ys.push_back(_dot(d, axes.ay));
  }
  double xmin = xs[0], xmax = xs[0], ymin = ys[0], ymax = ys[0];
  for (long long i = 1; i < n; ++i) {
    const std::size_t k = static_cast<std::size_t>(i);
    if (xs[k] < xmin) xmin = xs[k];
    if (xs[k] > xmax) xmax = xs[k];
    if (ys[k] < ymin) ymin = ys[k];
    if (ys[k] > ymax) ymax = ys[k];
  }
  // The floors keep the divisions below defined when the box is flat in one direction.
  const double dx = std::max(std::abs(xmax - xmin), SIDE_SPAN_FLOOR);
  const double dy = std::max(std::abs(ymax - ymin), SIDE_SPAN_FLOOR);
  std::vector<long long> raw;
  const double targets[4][2] = {{xmin, ymin}, {xmax, ymin}, {xmax, ymax}, {xmin, ymax}};
  for (const auto& t : targets) {
    long long pick = 0;
    double best = 0.0;
    for (long long i = 0; i < n; ++i) {
      const std::size_t k = static_cast<std::size_t>(i);
      // Offsets count as fractions of the box: in a box 10 by 2, an offset of 1 weighs 0.1 along x
      // but 0.5 along y.
      const double ex = (xs[k] - t[0]) / dx, ey = (ys[k] - t[1]) / dy;
      const double v = ex * ex + ey * ey;
      if (i == 0 || v < best) {
        best = v;
        pick = i;
      }
    }
    raw.push_back(pick);
  }
  // Integer division spreads these over the loop: 10 points give 0, 1, 2, 3, 5, 6, 7, 8. Short
  // loops repeat indices, which the next loop drops while keeping the corner picks first.
  for (long long num : {0LL, 1LL, 2LL, 3LL, 4LL, 5LL, 6LL, 7LL}) raw.push_back((num * n) / 8);
  std::vector<long long> out;
  for (long long r : raw) {
    const long long k = zr_vantro_engine::py_mod(r, n);
    if (std::find(out.begin(), out.end(), k) == out.end()) out.push_back(k);
  }
  return out;
}

std::pair<std::vector<double>, double> _closed_lengths_for_points(const std::vector<Vec3>& pts) {
  if (pts.empty()) return {{0.0}, 0.0};
  std::vector<double> lens{0.0};
  lens.reserve(pts.size() + 1);
  double total = 0.0;
  for (std::size_t i = 1; i <= pts.size(); ++i) {
    // The modulo brings the last step back to the first point, so pts must come without a closing
    // copy. A unit square gives the table 0, 1, 2, 3, 4.
    total += _dist(pts[i - 1], pts[i % pts.size()]);
    lens.push_back(total);
  }
  return {lens, total};
}

std::pair<Vec2, Vec3> _sample_closed_boundary_by_distance(const std::vector<Vec2>& uvs_closed,
                                                          const std::vector<Vec3>& pts_closed,
                                                          const std::vector<double>& lens, double d) {
  if (pts_closed.empty() || uvs_closed.empty() || pts_closed.size() != uvs_closed.size())
    return {Vec2{0.0, 0.0}, Vec3{0.0, 0.0, 0.0}};
  const double total = lens.empty() ? 0.0 : lens.back();
  if (total <= NEGLIGIBLE_MAGNITUDE) return {uvs_closed.front(), pts_closed.front()};
  d = std::max(0.0, std::min(d, total));
  // Starting at 1 keeps seg - 1 valid. With the table 0, 1, 2, 3, 4, d = 1.5 stops at seg 2 with t
  // = 0.5, and d = 1 stops at seg 1 with t = 1.
  std::size_t seg = 1;
  while (seg < lens.size() - 1 && lens[seg] < d) ++seg;
  if (seg >= pts_closed.size()) throw std::out_of_range("boundary length table longer than the samples");
  const double l0 = lens[seg - 1], l1 = lens[seg];
  // Repeated points make a segment of no length; t = 0 then takes its start instead of dividing by
  // zero.
  const double t = std::abs(l1 - l0) <= NEGLIGIBLE_MAGNITUDE ? 0.0 : (d - l0) / (l1 - l0);
  const Vec2& a = uvs_closed[seg - 1];
  const Vec2& b = uvs_closed[seg];
  const Vec2 uv{a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t};
  return {uv, _lerp3(pts_closed[seg - 1], pts_closed[seg], t)};
}

std::pair<std::vector<Vec2>, std::vector<Vec3>> _resample_closed_boundary_uv_side(
    const std::vector<Vec2>& uvs_closed, const std::vector<Vec3>& pts_closed, const std::vector<double>& lens,
    double d0, double d1, double count) {
  // At least two points also keeps the divisor n - 1 above zero.
  const long long n = std::max(2LL, _int_trunc(count));
  std::pair<std::vector<Vec2>, std::vector<Vec3>> out;
  out.first.reserve(static_cast<std::size_t>(n));
  out.second.reserve(static_cast<std::size_t>(n));
  for (long long k = 0; k < n; ++k) {
    const double t = static_cast<double>(k) / static_cast<double>(n - 1);
    auto [uv, p] = _sample_closed_boundary_by_distance(uvs_closed, pts_closed, lens, d0 + (d1 - d0) * t);
    out.first.push_back(uv);
    out.second.push_back(p);
  }
  return out;
}

PerimeterUvSides _build_perimeter_uv_sides(const platform::Ptr<platform::BRepFace>& face,
                                           const std::vector<Vec2>& outer_uv, const std::vector<Vec3>& outer_pts,
                                           double start_index, double u_div, double v_div) {
  if (!face) throw std::invalid_argument("_build_perimeter_uv_sides: no face");
  const platform::Ptr<platform::SurfaceEvaluator> trim_eval = face->evaluator();
  if (outer_pts.size() < 4) throw std::runtime_error("outer boundary samples < 4");
  // Both lists are rotated by the same start so that entry i stays the same sample in each. They
  // must be equally long, as the sampler answers unequal lists with zeros.
  const std::vector<Vec3> r_pts = _rotate_list(outer_pts, start_index);
  std::vector<Vec2> r_uv = _rotate_list(outer_uv, start_index);
  // The loop is closed before unwrapping, so the closing entry can continue past a seam instead of
  // jumping back to the first value.
  if (!r_uv.empty()) r_uv.push_back(r_uv.front());
  const std::vector<Vec2> r_uv_closed = _unwrap_uvs(r_uv, trim_eval);
  std::vector<Vec3> r_pts_closed = r_pts;
  r_pts_closed.push_back(r_pts.front());
  // Takes the unclosed points because the function closes the loop itself; its table then has as
  // many entries as r_pts_closed.
  const auto [lens, total] = _closed_lengths_for_points(r_pts);
  if (total <= ZERO_OUTER_LENGTH) throw std::runtime_error("outer boundary length is zero");
  // The cuts follow length, not shape: a 12 by 8 rectangle started at a corner has perimeter 40,
  // so its first cut falls at 10, 2 short of the next corner.
  const double d[5] = {0.0, total * 0.25, total * 0.5, total * 0.75, total};
  // Divisions count cells, and a side has one more point than cells: 4.7 gives 4 cells and 5
  // points.
  const double u_count = static_cast<double>(_int_trunc(u_div) + 1);
  const double v_count = static_cast<double>(_int_trunc(v_div) + 1);
  PerimeterUvSides out;
  out.total = total;
  const double counts[4] = {u_count, v_count, u_count, v_count};
  for (int k = 0; k < 4; ++k) {
    auto side = _resample_closed_boundary_uv_side(r_uv_closed, r_pts_closed, lens, d[k], d[k + 1], counts[k]);
    // Top and left were sampled along the loop, against the direction of bottom and right.
    // Reversing them makes equal indices on opposite sides face each other, and both lists must
    // turn together to stay paired.
    if (k >= 2) {
      std::reverse(side.first.begin(), side.first.end());
      std::reverse(side.second.begin(), side.second.end());
    }
    out.uv[static_cast<std::size_t>(k)] = std::move(side.first);
    out.pts[static_cast<std::size_t>(k)] = std::move(side.second);
  }
  return out;
}

}  // namespace zr_vx_core
