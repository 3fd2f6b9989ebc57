/*
 * Works out normals, Coons points and division counts from sampled sides, and lays exact side
 * samples over a grid's border. A face normal comes from the face's evaluator where it can,
 * otherwise from the polygon of the given points. The Coons point with explicit weights does the
 * blending, and the node form only turns indices into weights for it. The functions keep no state,
 * and the grid function works on a copy.
 */
#include "zr_vx_core/host/boundary_polylines.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "zr_vx_core/host/surface_eval.hpp"
#include "zr_vx_core/host/polyline_distances.hpp"
#include "zr_vx_core/shell/absorb.hpp"

namespace zr_vx_core {

Vec3 _polygon_normal_approx(const std::vector<Vec3>& pts) {
  if (pts.size() < 3) return Vec3{0.0, 0.0, 1.0};
  const double n = static_cast<double>(pts.size());
  double sx = 0.0, sy = 0.0, sz = 0.0;
  for (const Vec3& p : pts) {
    sx += p[0];
    sy += p[1];
    sz += p[2];
  }
  const Vec3 c{sx / n, sy / n, sz / n};
  Vec3 acc{0.0, 0.0, 0.0};
  // Each cross product is twice a triangle's signed area along its normal. For the
  // counter-clockwise unit square the centroid is (0.5, 0.5), each of the four products is (0, 0,
  // 0.5), and their sum (0, 0, 2) normalises to +Z.
  for (std::size_t i = 0; i < pts.size(); ++i) {
    const Vec3 a = _sub(pts[i], c);
    const Vec3 b = _sub(pts[(i + 1) % pts.size()], c);
    acc = _add(acc, _cross(a, b));
  }
  return _normalize(acc, Vec3{0.0, 0.0, 1.0});
}

std::optional<Vec3> _host_normal_at_point_on_face(const platform::Ptr<platform::BRepFace>& face) {
  try {
    if (!face) return std::nullopt;
    auto ev = face->evaluator();
    auto p = face->pointOnFace();
    if (!ev || !p) return std::nullopt;
    platform::Ptr<platform::Point2D> uv;
    const bool ok = ev->getParameterAtPoint(p, uv);
    if (!ok || !uv) return std::nullopt;
    return _face_normal(ev, _p2(uv));
  } catch (...) {
    // Lets an interrupt go on to the caller; other failures end in the empty return below.
    rethrow_interrupt();
  }
  return std::nullopt;
}

Vec3 _face_normal_approx(const platform::Ptr<platform::BRepFace>& face,
                         const std::vector<Vec3>& fallback_pts) {
  // Computed first because it serves twice: when the face gives no normal, and when the normal it
  // gives has no length.
  const Vec3 fb = _polygon_normal_approx(fallback_pts);
  const std::optional<Vec3> n = _host_normal_at_point_on_face(face);
  return n ? _normalize(*n, fb) : fb;
}

Vec3 _coons_point_at(const std::vector<Vec3>& bottom, const std::vector<Vec3>& top,
                     const std::vector<Vec3>& left, const std::vector<Vec3>& right, long long i,
                     long long j, double s, double t) {
  // Negative indices are refused before the casts to an unsigned type; at() below checks the upper
  // end.
  if (i < 0 || j < 0) throw std::out_of_range("side too short");
  const Vec3& cb = bottom.at(static_cast<std::size_t>(i));
  const Vec3& ct = top.at(static_cast<std::size_t>(i));
  const Vec3& cl = left.at(static_cast<std::size_t>(j));
  const Vec3& cr = right.at(static_cast<std::size_t>(j));
  // The at() calls above have shown that bottom and top are not empty, so front() and back() are
  // valid here.
  const Vec3& p00 = bottom.front();
  const Vec3& p10 = bottom.back();
  const Vec3& p01 = top.front();
  const Vec3& p11 = top.back();
  const Vec3 a = _add(_scale(cb, 1.0 - t), _scale(ct, t));
  const Vec3 b = _add(_scale(cl, 1.0 - s), _scale(cr, s));
  // Both ruled blends contain the corners, so one share is taken off. At i = 0, s = 0 the
  // bottom-top blend equals this term and left[j] remains, provided left and bottom/top agree at
  // the corners.
  const Vec3 bl = _add(_add(_scale(p00, (1.0 - s) * (1.0 - t)), _scale(p10, s * (1.0 - t))),
                        _add(_scale(p01, (1.0 - s) * t), _scale(p11, s * t)));
  return _sub(_add(a, b), bl);
}

Vec3 _coons_point(const std::vector<Vec3>& bottom, const std::vector<Vec3>& top,
                  const std::vector<Vec3>& left, const std::vector<Vec3>& right, long long i,
                  long long j, long long u_div, long long v_div) {
  const double s = u_div > 0 ? static_cast<double>(i) / static_cast<double>(u_div) : 0.0;
  const double t = v_div > 0 ? static_cast<double>(j) / static_cast<double>(v_div) : 0.0;
  return _coons_point_at(bottom, top, left, right, i, j, s, t);
}

BoundaryDivisionRaise _auto_raise_boundary_divisions(const std::vector<Vec3>& side_a,
                                                     const std::vector<Vec3>& side_b,
                                                     double requested_div, double max_face_div,
                                                     std::optional<double> boundary_tol_cm) {
  const long long cap = _int_trunc(max_face_div);
  long long div = std::max(2LL, std::min(cap, _int_trunc(requested_div)));
  const long long max_div = std::max(2LL, cap);
  // A missing or negative tolerance becomes 0, which turns raising off below.
  const double tol = std::max(0.0, boundary_tol_cm.value_or(0.0));
  auto deviation = [&](long long d) {
    return std::max(_side_resample_deviation(side_a, static_cast<double>(d)),
                    _side_resample_deviation(side_b, static_cast<double>(d)));
  };
  double err = deviation(div);
  if (tol <= 0.0) return {div, err, 0};
  long long raised = 0;
  while (err > tol && div < max_div) {
    // From 5 with a cap of 20 the counts run 5, 8, 12, 18, 20. Each step adds at least one, so the
    // loop ends at the cap at the latest.
    const long long grown = static_cast<long long>(std::ceil(1.5 * static_cast<double>(div)));
    div = std::min(max_div, std::max(div + 1, grown));
    ++raised;
    err = deviation(div);
  }
  return {div, err, raised};
}

PointGrid _clamp_grid_boundary(const PointGrid& grid, const std::vector<Vec3>& bottom,
                               const std::vector<Vec3>& right, const std::vector<Vec3>& top,
                               const std::vector<Vec3>& left) {
  if (grid.size() < 2 || grid[0].size() < 2) return grid;
  const std::size_t rows = grid.size();
  const std::size_t cols = grid[0].size();
  PointGrid g = grid;
  // Checked before any write, since the last column is indexed by the first row's length in every
  // row.
  for (const auto& row : g) {
    if (row.size() < cols) throw std::out_of_range("grid row shorter than the first row");
  }
  if (bottom.size() >= cols)
    for (std::size_t i = 0; i < cols; ++i) g[0][i] = bottom[i];
  if (top.size() >= cols)
    for (std::size_t i = 0; i < cols; ++i) g[rows - 1][i] = top[i];
  if (left.size() >= rows)
    for (std::size_t j = 0; j < rows; ++j) g[j][0] = left[j];
  if (right.size() >= rows)
    for (std::size_t j = 0; j < rows; ++j) g[j][cols - 1] = right[j];
  return g;
}

}  // namespace zr_vx_core
