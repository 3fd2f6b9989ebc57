/*
 * Measures turns between polylines and addresses points along a polyline by arc-length fraction.
 * The fraction table is the base: point lookup interpolates in it, and slicing combines two
 * lookups with the original vertices between them. Nothing is cached, so each lookup on two or
 * more points builds the table again.
 */
#include "zr_vantro_engine/tolerances.hpp"
#include "zr_vx_core/blocks/tolerances.hpp"
#include "zr_vx_core/blocks/polyline_fractions.hpp"

#include <cmath>
#include <numbers>

namespace zr_vx_core {

using zr_vantro_engine::ZERO_LENGTH;
using zr_vantro_engine::NEGLIGIBLE_LENGTH;

namespace {
// max(lo, x) as the comparison "x > lo" decides it: a value that is not a number gives lo.
double clamp_low(double lo, double x) { return x > lo ? x : lo; }
// min(hi, x): a value that is not a number gives hi.
double clamp_high(double hi, double x) { return x < hi ? x : hi; }
// The lower clamp must run first: it turns a value that is not a number into 0.0, whereas the
// upper clamp would make it 1.0.
double unit_clamp(double x) { return clamp_high(1.0, clamp_low(0.0, x)); }
}  // namespace

Vec3 _normalize_v1734(const Vec3& v) {
  const double n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (n <= TURN_TANGENT_MIN_LENGTH) return Vec3{1.0, 0.0, 0.0};
  return Vec3{v[0] / n, v[1] / n, v[2] / n};
}

double _turn_angle_deg_v1734(const Polyline3& prev_pts, const Polyline3& next_pts) {
  if (prev_pts.empty() || next_pts.empty()) return 0.0;
  const Vec3& a = prev_pts.back();
  const Vec3& b = prev_pts[prev_pts.size() >= 2 ? prev_pts.size() - 2 : 0];
  // The outgoing direction runs from the end of prev_pts to the second point of next_pts. For
  // (0,0,0), (1,0,0) followed by (1,0,0), (1,1,0) the dot product is 0 and the turn 90 degrees.
  const Vec3& c = next_pts[next_pts.size() >= 2 ? 1 : 0];
  const Vec3 u = _normalize_v1734(Vec3{a[0] - b[0], a[1] - b[1], a[2] - b[2]});
  const Vec3 w = _normalize_v1734(Vec3{c[0] - a[0], c[1] - a[1], c[2] - a[2]});
  double d = u[0] * w[0] + u[1] * w[1] + u[2] * w[2];
  // Rounding can push the product of two unit vectors slightly past 1, where acos has no value.
  d = clamp_high(1.0, d);
  d = clamp_low(-1.0, d);
  return std::acos(d) * 180.0 / std::numbers::pi;
}

FractionTable _polyline_fraction_table_v1752(const Polyline3& points) {
  FractionTable t;
  const std::size_t n = points.size();
  if (n == 0) return t;
  std::vector<double> cum{0.0};
  cum.reserve(n);
  for (std::size_t i = 1; i < n; ++i) cum.push_back(cum.back() + _dist(points[i - 1], points[i]));
  const double total = cum.back();
  if (total <= NEGLIGIBLE_LENGTH) {
    t.fractions.assign(n, 0.0);
    t.total = 0.0;
    return t;
  }
  t.fractions.reserve(n);
  // Points at x = 0, 1, 4 give fractions 0, 0.25, 1.
  for (double c : cum) t.fractions.push_back(c / total);
  t.total = total;
  return t;
}

std::optional<Vec3> _polyline_point_at_fraction_v1752(const Polyline3& points, double fraction) {
  if (points.empty()) return std::nullopt;
  if (points.size() == 1) return points[0];
  const FractionTable t = _polyline_fraction_table_v1752(points);
  if (t.total <= NEGLIGIBLE_LENGTH) return points[0];
  const double value = unit_clamp(fraction);
  const auto& f = t.fractions;
  // Finds the first piece whose end reaches the value, stopping at the last piece. With fractions
  // 0, 0.25, 1 and value 0.5, piece 1 is chosen with ratio 1/3, so x = 1 + 3/3 = 2.
  std::size_t seg = 0;
  while (seg < f.size() - 2 && f[seg + 1] < value) ++seg;
  const double span = f[seg + 1] - f[seg];
  // Repeated points make a piece of no length; ratio 0 avoids the division by zero.
  const double ratio = span <= NEGLIGIBLE_LENGTH ? 0.0 : (value - f[seg]) / span;
  const Vec3& a = points[seg];
  const Vec3& b = points[seg + 1];
  return Vec3{a[0] + (b[0] - a[0]) * ratio, a[1] + (b[1] - a[1]) * ratio, a[2] + (b[2] - a[2]) * ratio};
}

Polyline3 _polyline_slice_fraction_v1752(const Polyline3& points, double start_fraction, double end_fraction) {
  if (points.size() < 2) return points;
  double start = unit_clamp(start_fraction);
  double end = unit_clamp(end_fraction);
  if (end < start) std::swap(start, end);
  const FractionTable t = _polyline_fraction_table_v1752(points);
  if (t.total <= NEGLIGIBLE_LENGTH) return Polyline3{points.front(), points.back()};
  Polyline3 collected;
  collected.push_back(*_polyline_point_at_fraction_v1752(points, start));
  for (std::size_t i = 1; i + 1 < points.size(); ++i) {
    const double f = t.fractions[i];
    // The margin leaves out a vertex lying on a cut, which the interpolated end point already
    // represents.
    if (start + SLICE_FRACTION_MARGIN < f && f < end - SLICE_FRACTION_MARGIN) collected.push_back(points[i]);
  }
  collected.push_back(*_polyline_point_at_fraction_v1752(points, end));
  Polyline3 kept;
  for (const Vec3& p : collected)
    if (kept.empty() || _dist(p, kept.back()) > ZERO_LENGTH) kept.push_back(p);
  // If all points coincide, the single one is doubled so that callers still get a start and an
  // end.
  if (kept.size() == 1) kept.push_back(kept[0]);
  return kept;
}

}  // namespace zr_vx_core
