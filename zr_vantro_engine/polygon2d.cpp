/*
 * Answers area, containment and intersection questions about 2-D polygons. Containment counts the
 * edges crossed by a ray towards +x; PolygonBands makes the same count over only the edges filed
 * under the point's y band, and falls back to the plain scan when it built no bands.
 * segment_inside_poly2 first rejects a chord that touches other edges, using the tolerant contact
 * test, and then probes points along it to reject one that runs outside.
 */
#include "zr_vantro_engine/polygon2d.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "zr_vantro_engine/py_compat.hpp"
#include "zr_vantro_engine/tolerances.hpp"

namespace zr_vantro_engine {

double polygon_signed_area2(const std::vector<Vec2>& poly) {
  double s = 0.0;
  const std::size_t n = poly.size();
  for (std::size_t i = 0; i < n; ++i) {
    const Vec2& a = poly[i];
    const Vec2& b = poly[(i + 1) % n];
    // For the unit square from (0, 0) counter-clockwise the four terms are 0, 1, 1 and 0, which
    // halve to an area of 1.
    s += a[0] * b[1] - b[0] * a[1];
  }
  return 0.5 * s;
}

bool point_in_poly2(const std::vector<Vec2>& poly, const Vec2& p) {
  const double x = p[0], y = p[1];
  bool inside = false;
  const std::size_t n = poly.size();
  if (n == 0) return false;
  std::size_t j = n - 1;
  for (std::size_t i = 0; i < n; ++i) {
    const double xi = poly[i][0], yi = poly[i][1];
    const double xj = poly[j][0], yj = poly[j][1];
    // A vertex at exactly y counts as not above it, so a boundary passing through y there toggles
    // once, and one that turns back toggles twice or not at all. The test also implies yi != yj,
    // which keeps the division below defined.
    if ((yi > y) != (yj > y)) {
      const double xt = (xj - xi) * (y - yi) / (yj - yi) + xi;
      if (x < xt) inside = !inside;
    }
    j = i;
  }
  return inside;
}

namespace {

// Polygons of fewer vertices are tested edge by edge; so is one whose edges would be kept more
// than this many times over in the bands.
constexpr std::size_t kLeastBandedVertices = 32;
constexpr std::size_t kMostBandEntriesPerEdge = 8;

}  // namespace

PolygonBands::PolygonBands(std::vector<Vec2> poly) : poly_(std::move(poly)) {
  const std::size_t n = poly_.size();
  // Every early return in this constructor leaves first_ empty, and that is what sends contains to
  // the full scan.
  if (n < kLeastBandedVertices) return;
  double lo = poly_[0][1], hi = poly_[0][1];
  for (const Vec2& v : poly_) {
    if (!std::isfinite(v[0]) || !std::isfinite(v[1])) return;
    lo = std::min(lo, v[1]);
    hi = std::max(hi, v[1]);
  }
  if (!(hi > lo)) return;
  const std::size_t bands = n / 2;
  bands_ = bands;
  y0_ = lo;
  height_ = (hi - lo) / static_cast<double>(bands);
  // A tiny extent can underflow to a zero height, by which band_of would divide.
  if (!(height_ > 0.0)) {
    bands_ = 0;
    return;
  }
  // Each edge (from vertex j = i - 1 to vertex i) in every band its span [low, high] reaches.
  std::vector<std::size_t> count(bands + 1, 0);
  // Needs bands_, y0_ and height_ already set. Both ends go through the same band_of that contains
  // uses, and it never decreases as y grows, so a y within the edge's span falls in one of the
  // bands b0 to b1.
  auto span_of = [&](std::size_t i) {
    const double a = poly_[i][1], b = poly_[(i + n - 1) % n][1];
    return std::pair{band_of(std::min(a, b)), band_of(std::max(a, b))};
  };
  std::size_t total = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const auto [b0, b1] = span_of(i);
    total += b1 - b0 + 1;
    for (std::size_t b = b0; b <= b1; ++b) ++count[b + 1];
  }
  if (total > kMostBandEntriesPerEdge * n) {
    bands_ = 0;
    return;
  }
  // Counts were stored one slot up, so this running sum makes count[b] the start of band b. Bands
  // of 2, 0 and 3 entries turn 0, 2, 0, 3 into 0, 2, 2, 5.
  for (std::size_t b = 0; b < bands; ++b) count[b + 1] += count[b];
  // Copied before the fill below, which advances count[b] as the write cursor of band b.
  first_ = count;
  edges_.resize(total);
  for (std::size_t i = 0; i < n; ++i) {
    const auto [b0, b1] = span_of(i);
    for (std::size_t b = b0; b <= b1; ++b) edges_[count[b]++] = i;
  }
}

// The clamp puts the topmost y, whose quotient is about bands_, into the last band. A y above the
// polygon lands there too, where no edge toggles.
std::size_t PolygonBands::band_of(double y) const {
  const double at = std::floor((y - y0_) / height_);
  const auto last = static_cast<double>(bands_ - 1);
  return static_cast<std::size_t>(std::clamp(at, 0.0, last));
}

bool PolygonBands::contains(const Vec2& p) const {
  if (first_.empty()) return point_in_poly2(poly_, p);
  const double x = p[0], y = p[1];
  if (!(y >= y0_)) return false;  // below every edge (or not a number): no edge toggles
  const std::size_t n = poly_.size();
  const std::size_t b = band_of(y);
  bool inside = false;
  for (std::size_t k = first_[b]; k < first_[b + 1]; ++k) {
    const std::size_t i = edges_[k], j = (i + n - 1) % n;
    const double xi = poly_[i][0], yi = poly_[i][1];
    const double xj = poly_[j][0], yj = poly_[j][1];
    if ((yi > y) != (yj > y)) {
      const double xt = (xj - xi) * (y - yi) / (yj - yi) + xi;
      if (x < xt) inside = !inside;
    }
  }
  return inside;
}

bool _seg_intersect2(const Vec2& p1, const Vec2& p2, const Vec2& p3, const Vec2& p4) {
  // d1 and d2 tell the sides of p1 and p2 about the line p3-p4, d3 and d4 the reverse. Each pair
  // must have strictly opposite signs, so a single zero is enough to reject.
  const double d1 = _cross2(_sub2(p4, p3), _sub2(p1, p3));
  const double d2 = _cross2(_sub2(p4, p3), _sub2(p2, p3));
  const double d3 = _cross2(_sub2(p2, p1), _sub2(p3, p1));
  const double d4 = _cross2(_sub2(p2, p1), _sub2(p4, p1));
  if (!((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0))) return false;
  return (d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0);
}

bool _seg_contact2(const Vec2& p1, const Vec2& p2, const Vec2& p3, const Vec2& p4) {
  double scale = 1.0;
  for (const Vec2* p : {&p1, &p2, &p3, &p4})
    for (double c : *p) scale = std::max(scale, std::fabs(c));
  // The orientations are products of two lengths, so their tolerance grows with the square of the
  // coordinates: a largest coordinate of 1000 gives 1e-6.
  const double eps = ORIENTATION_EPSILON_FRACTION * scale * scale;
  auto orient = [](const Vec2& a, const Vec2& b, const Vec2& c) {
    return _cross2(_sub2(b, a), _sub2(c, a));
  };
  auto on_segment = [eps](const Vec2& a, const Vec2& b, const Vec2& p) {
    return std::min(a[0], b[0]) - eps <= p[0] && p[0] <= std::max(a[0], b[0]) + eps &&
           std::min(a[1], b[1]) - eps <= p[1] && p[1] <= std::max(a[1], b[1]) + eps;
  };
  const double o1 = orient(p1, p2, p3);
  const double o2 = orient(p1, p2, p4);
  const double o3 = orient(p3, p4, p1);
  const double o4 = orient(p3, p4, p2);
  if (((o1 > eps && o2 < -eps) || (o1 < -eps && o2 > eps)) &&
      ((o3 > eps && o4 < -eps) || (o3 < -eps && o4 > eps)))
    return true;
  // A near-zero orientation only puts the point near the infinite line; on_segment then checks
  // that it also lies within the segment's box.
  if (std::fabs(o1) <= eps && on_segment(p1, p2, p3)) return true;
  if (std::fabs(o2) <= eps && on_segment(p1, p2, p4)) return true;
  if (std::fabs(o3) <= eps && on_segment(p3, p4, p1)) return true;
  if (std::fabs(o4) <= eps && on_segment(p3, p4, p2)) return true;
  return false;
}

bool segment_inside_poly2(const std::vector<Vec2>& poly, long long ia, long long ib,
                          long long samples) {
  const std::size_t n = poly.size();
  if (n < 3) return false;
  const Vec2& a = py_at(poly, ia);
  const Vec2& b = py_at(poly, ib);
  const long long ln = static_cast<long long>(n);
  // Edge i starts at vertex i, so edges ia - 1 and ia meet at the chord's start, and ib - 1 and ib
  // at its end. They touch the chord by construction and would always fail the contact test. For
  // ia = 0 in a pentagon the first two are edges 4 and 0.
  const long long skip[4] = {py_mod(ia - 1, ln), py_mod(ia, ln), py_mod(ib - 1, ln),
                             py_mod(ib, ln)};
  const double min_x = std::min(a[0], b[0]), max_x = std::max(a[0], b[0]);
  const double min_y = std::min(a[1], b[1]), max_y = std::max(a[1], b[1]);
  for (std::size_t i = 0; i < n; ++i) {
    const long long li = static_cast<long long>(i);
    if (li == skip[0] || li == skip[1] || li == skip[2] || li == skip[3]) continue;
    const Vec2& c = poly[i];
    const Vec2& d = poly[(i + 1) % n];
    if (std::max(c[0], d[0]) < min_x || std::min(c[0], d[0]) > max_x ||
        std::max(c[1], d[1]) < min_y || std::min(c[1], d[1]) > max_y)
      continue;
    if (_seg_contact2(a, b, c, d)) return false;
  }
  // The default of 5 samples gives four probes, at t = 0.2, 0.4, 0.6 and 0.8. The ends are left
  // out because they lie on the boundary, where containment depends on the half-open rule.
  const long long probe_count = std::max(1LL, std::min(4LL, samples - 1));
  for (long long s = 1; s <= probe_count; ++s) {
    const double t = static_cast<double>(s) / static_cast<double>(probe_count + 1);
    const Vec2 p{a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t};
    if (!point_in_poly2(poly, p)) return false;
  }
  return true;
}

}  // namespace zr_vantro_engine
