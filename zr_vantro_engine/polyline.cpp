/*
 * Measures, simplifies and resamples 3-D polylines and closed loops by arc length. The resamplers
 * build a table of cumulative lengths, choose positions along it and interpolate there with a
 * segment cursor. Douglas-Peucker knots give the starting count of the division search and the
 * fixed positions of adaptive edge resampling. The two closed-loop resamplers choose positions by
 * decimation knots or by turning angle, and then both even out the gaps with cyclic_spacings and
 * walk the loop from their first position.
 */
#include "zr_vantro_engine/polyline.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <utility>

#include "zr_vantro_engine/errors.hpp"
#include "zr_vantro_engine/py_compat.hpp"
#include "zr_vantro_engine/tolerances.hpp"

namespace zr_vantro_engine {

namespace {

// Throws at the first bad point. The closed-loop resamplers call it before building arc tables,
// where a single NaN length would spread to every later entry and make the cursor comparisons
// false.
void require_finite(const std::vector<Vec3>& pts, const char* what) {
  for (std::size_t i = 0; i < pts.size(); ++i)
    for (double c : pts[i])
      if (!std::isfinite(c))
        throw NonFiniteInputError(std::string(what) + ": point " + std::to_string(i) +
                                  " has a coordinate that is not finite");
}

// Gives a exactly at t = 0, but rounding can leave t = 1 slightly off b; callers that need exact
// ends overwrite them.
Vec3 lerp3(const Vec3& a, const Vec3& b, double t) {
  return Vec3{a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t};
}

// Smoothing of cyclic spacings in the log domain: each pass replaces every spacing by the
// geometric mean of itself (weight 1/2) and its two neighbours (1/4 each).
void smooth_log_spacings(std::vector<double>& sp, int passes) {
  const std::size_t n = sp.size();
  // The logarithm needs spacings above zero. Results go to nl so that a pass reads only the old
  // neighbours. One pass turns 1, 1, 16, 1 into 1, 2, 4, 2: a large gap is shared out in ratio,
  // and the product is unchanged.
  std::vector<double> ln(n), nl(n);
  for (int p = 0; p < passes; ++p) {
    for (std::size_t i = 0; i < n; ++i) ln[i] = std::log(sp[i]);
    for (std::size_t i = 0; i < n; ++i)
      nl[i] = (ln[(i + n - 1) % n] + 2.0 * ln[i] + ln[(i + 1) % n]) / 4.0;
    for (std::size_t i = 0; i < n; ++i) sp[i] = std::exp(nl[i]);
  }
}

// Cyclic spacings of ascending positions, floored and smoothed, rescaled to sum to per.
std::vector<double> cyclic_spacings(const std::vector<double>& pos, double per, int passes) {
  const std::size_t m = pos.size();
  std::vector<double> sp(m);
  // The modulo gives the last gap its wrap across the start: positions 1, 4, 9 on a length of 10
  // yield 3, 5 and 2.
  for (std::size_t i = 0; i < m; ++i) sp[i] = py_mod(pos[(i + 1) % m] - pos[i], per);
  // Coincident positions give a zero gap, so gaps are raised to a fraction of the length before
  // the smoothing takes logarithms.
  for (double& s : sp) s = std::max(s, per * MIN_SPACING_FRACTION);
  smooth_log_spacings(sp, passes);
  double sum = 0.0;
  for (double s : sp) sum += s;
  // Flooring and geometric averaging both change the sum. Without this rescaling a walk along the
  // spacings would not close after one turn of the loop.
  const double scale = per / std::max(NEGLIGIBLE_ARC, sum);
  for (double& s : sp) s *= scale;
  return sp;
}

// The point at arc position d of a closed loop with arc table al (n + 1 entries); j is the
// segment cursor carried from one position to the next.
Vec3 point_on_loop(const std::vector<Vec3>& pts, const std::vector<double>& al, double d,
                   std::size_t& j) {
  // The cursor moves forward for ascending positions and back when a position has wrapped to the
  // start of the loop. It stops at segment n - 1, which runs from the last point to point 0.
  // Expects d between 0 and al[n].
  const std::size_t n = pts.size();
  while (j < n - 1 && al[j + 1] < d) ++j;
  while (j > 0 && al[j] > d) --j;
  const double seg = al[j + 1] - al[j];
  const double t = seg <= NEGLIGIBLE_ARC ? 0.0 : (d - al[j]) / seg;
  return lerp3(pts[j], pts[(j + 1) % n], t);
}

std::vector<double> closed_arc_table3(const std::vector<Vec3>& pts) {
  const std::size_t n = pts.size();
  std::vector<double> al(n + 1, 0.0);
  // Entry i is the distance from point 0 to point i, and entry n is the whole perimeter with the
  // closing segment.
  for (std::size_t i = 0; i < n; ++i) al[i + 1] = al[i] + _dist(pts[i], pts[(i + 1) % n]);
  return al;
}

}  // namespace

// ---- measures -------------------------------------------------------------------------------

std::vector<double> cumulative_lengths2(const std::vector<Vec2>& pts, bool closed) {
  const std::size_t n = pts.size();
  std::vector<double> out{0.0};
  if (n == 0) return out;
  // A closed polyline has one more segment, from the last point to the first: a unit square gives
  // 0, 1, 2, 3, 4 when closed and 0, 1, 2, 3 when open.
  const std::size_t m = closed ? n : n - 1;
  out.reserve(m + 1);
  for (std::size_t i = 0; i < m; ++i) out.push_back(out.back() + _dist2(pts[i], pts[(i + 1) % n]));
  return out;
}

std::vector<double> cumulative_lengths2(const std::vector<Vec3>& pts, bool closed) {
  const std::size_t n = pts.size();
  std::vector<double> out{0.0};
  if (n == 0) return out;
  const std::size_t m = closed ? n : n - 1;
  out.reserve(m + 1);
  for (std::size_t i = 0; i < m; ++i) out.push_back(out.back() + _dist2(pts[i], pts[(i + 1) % n]));
  return out;
}

std::vector<Vec3> resample_polyline3(const std::vector<Vec3>& pts, long long count) {
  if (pts.empty()) throw DegenerateInputError("resample_polyline3: the polyline has no points");
  // Both ends are nodes, so at least two are needed; a count of 1 would make denom zero.
  if (count < 2) count = 2;
  const std::size_t n = pts.size();
  std::vector<double> lens(n, 0.0);
  for (std::size_t i = 0; i + 1 < n; ++i) lens[i + 1] = lens[i] + _dist(pts[i], pts[i + 1]);
  const double total = lens[n - 1];
  const std::size_t cnt = static_cast<std::size_t>(count);
  // This also handles a single point, for which the loop below would read a second one.
  if (total <= NEGLIGIBLE_ARC) return std::vector<Vec3>(cnt, pts[0]);
  std::vector<Vec3> out;
  out.reserve(cnt);
  std::size_t seg = 0;
  const double denom = static_cast<double>(count - 1);
  for (std::size_t j = 0; j < cnt; ++j) {
    // Length 10 with count 5 gives s = 0, 2.5, 5, 7.5, 10. As s only grows, the cursor only moves
    // forward, and it stays on the last segment even if rounding puts s past the end.
    const double s = total * static_cast<double>(j) / denom;
    while (seg + 2 < n && lens[seg + 1] < s) ++seg;
    const double d = lens[seg + 1] - lens[seg];
    const double t = d <= NEGLIGIBLE_ARC ? 0.0 : (s - lens[seg]) / d;
    out.push_back(lerp3(pts[seg], pts[seg + 1], t));
  }
  return out;
}

double polyline_length3(const std::vector<Vec3>& pts) {
  double total = 0.0;
  for (std::size_t i = 0; i + 1 < pts.size(); ++i) total += _dist(pts[i], pts[i + 1]);
  return total;
}

// ---- division counts ------------------------------------------------------------------------

std::vector<long long> chordal_knots_open_polyline3(const std::vector<Vec3>& pts, double tol) {
  const std::size_t n = pts.size();
  if (n == 0) return {};
  if (n == 1) return {0};
  const double tolerance = std::max(tol, LENGTH_FLOOR);
  std::vector<char> kept(n, 0);
  kept[0] = kept[n - 1] = 1;
  // Iterative Douglas-Peucker: a run is split at its farthest point from the chord until no point
  // exceeds the tolerance. The explicit stack avoids a recursion that could go as deep as the
  // number of points. The order of the splits does not matter, because kept is read back by index.
  std::vector<std::pair<std::size_t, std::size_t>> stack{{0, n - 1}};
  while (!stack.empty()) {
    const auto [i0, i1] = stack.back();
    stack.pop_back();
    if (i1 - i0 < 2) continue;
    const Vec3& a = pts[i0];
    const Vec3& b = pts[i1];
    const Vec3 ab = _sub(b, a);
    const double ab2 = _dot(ab, ab);
    long long worst = -1;
    // Starting at the tolerance means only a strictly farther point can split the run; among
    // equals the first wins.
    double worst_d = tolerance;
    for (std::size_t k = i0 + 1; k < i1; ++k) {
      double d;
      // The ends of the run can coincide, as in a polyline that returns to its start. There is no
      // chord direction then, so the distance to the shared end is used.
      if (ab2 <= ZERO_SQUARED_LENGTH) {
        d = _dist(pts[k], a);
      } else {
        double t = _dot(_sub(pts[k], a), ab) / ab2;
        t = std::max(0.0, std::min(1.0, t));
        d = _dist(pts[k], Vec3{a[0] + ab[0] * t, a[1] + ab[1] * t, a[2] + ab[2] * t});
      }
      if (d > worst_d) {
        worst_d = d;
        worst = static_cast<long long>(k);
      }
    }
    if (worst >= 0) {
      const std::size_t w = static_cast<std::size_t>(worst);
      kept[w] = 1;
      stack.push_back({i0, w});
      stack.push_back({w, i1});
    }
  }
  std::vector<long long> out;
  for (std::size_t i = 0; i < n; ++i)
    if (kept[i]) out.push_back(static_cast<long long>(i));
  return out;
}

long long tolerance_divisions_open_polyline3(const std::vector<Vec3>& pts, double tol) {
  const std::vector<long long> k = chordal_knots_open_polyline3(pts, tol);
  if (k.empty()) return 1;
  // Knots bound the spans, so knots 0, 4, 9 mean 2 divisions. A single point still counts as 1.
  return std::max(1LL, static_cast<long long>(k.size()) - 1);
}

double _point_segment_distance3(const Vec3& point, const Vec3& start, const Vec3& end) {
  const Vec3 direction = _sub(end, start);
  const double length_squared = _dot(direction, direction);
  if (length_squared <= NEGLIGIBLE_DIVISOR) return _dist(point, start);
  double t = _dot(_sub(point, start), direction) / length_squared;
  // Clamping measures to an end when the foot falls outside the segment. For the segment (0, 0, 0)
  // to (2, 0, 0) and the point (5, 4, 0), t is 2.5, becomes 1, and the distance is 5.
  t = std::max(0.0, std::min(1.0, t));
  const Vec3 nearest{start[0] + t * direction[0], start[1] + t * direction[1],
                     start[2] + t * direction[2]};
  return _dist(point, nearest);
}

// Compares each input point with the chord that covers its own arc position, not with the nearest
// chord. Testing input points suffices: between them and the nodes the polyline is straight, and
// on a straight piece the distance to a chord is greatest at an end.
double uniform_chord_error_open_polyline3(const std::vector<Vec3>& pts, double divisions) {
  const std::size_t n = pts.size();
  if (n < 2) return 0.0;
  const long long D = std::max(1LL, py_int(divisions));
  const std::vector<Vec3> nodes = resample_polyline3(pts, D + 1);
  std::vector<double> arc(n, 0.0);
  for (std::size_t i = 1; i < n; ++i) arc[i] = arc[i - 1] + _dist(pts[i - 1], pts[i]);
  const double total = arc[n - 1];
  if (total <= NEGLIGIBLE_LENGTH) return 0.0;
  double worst = 0.0;
  const double Dd = static_cast<double>(D);
  for (std::size_t i = 0; i < n; ++i) {
    const double scaled = Dd * arc[i] / total;
    double f = std::floor(scaled);
    // The last point scales to D, one past the last chord, and is brought back to D - 1. With 4
    // divisions of a length of 10, arc 6 scales to 2.4 and is measured against nodes 2 and 3.
    f = std::max(0.0, std::min(static_cast<double>(D - 1), f));
    const std::size_t interval = static_cast<std::size_t>(f);
    const double err = _point_segment_distance3(pts[i], nodes[interval], nodes[interval + 1]);
    worst = std::max(worst, err);
  }
  return worst;
}

UniformDivisionSearch uniform_tolerance_divisions_search(const std::vector<Vec3>& pts, double tol,
                                                         double max_divisions) {
  UniformDivisionSearch r;
  if (pts.size() < 2) {
    r.divisions = 1;
    r.met = true;
    return r;
  }
  const double tolerance = std::max(tol, SIMPLIFY_TOLERANCE_FLOOR);
  const long long limit = std::max(1LL, py_int(max_divisions));
  // Records each count in the order tested. The same count can appear twice, once from the growth
  // steps and again at the end of the final scan.
  auto passes = [&](long long c) {
    r.tried.push_back(c);
    return uniform_chord_error_open_polyline3(pts, static_cast<double>(c)) <= tolerance;
  };
  // The knot count is the starting guess, and smaller counts are not tried. Uniform nodes need not
  // fall on the knots, so this count can still fail.
  const long long lower =
      std::min(limit, std::max(1LL, tolerance_divisions_open_polyline3(pts, tolerance)));
  if (passes(lower)) {
    r.divisions = lower;
    r.met = true;
    return r;
  }
  // F is the last count known to fail and N the one being tried. The growth by 1.35, rounded up,
  // runs 10, 14, 19, 26, and the limit caps the last step.
  long long F = lower, N = lower;
  bool passed = false;
  while (N < limit) {
    N = std::min(limit, std::max(N + 1, static_cast<long long>(
                                            std::ceil(static_cast<double>(N) * 1.35))));
    if (passes(N)) {
      passed = true;
      break;
    }
    F = N;
  }
  if (!passed) {
    // Also reached when the starting count already equals the limit. The limit is returned
    // although it failed, so only met tells the caller that the tolerance does not hold.
    r.divisions = limit;
    r.met = false;
    return r;
  }
  // Linear scan above the last failing count; N passed, so the scan ends there at the latest.
  for (long long c = F + 1; c <= N; ++c) {
    // If 14 failed and 19 passed, this tries 15 to 19 and returns the first that passes. The error
    // need not fall steadily as the count grows, so a bisection could settle on a larger count.
    if (passes(c)) {
      r.divisions = c;
      r.met = true;
      return r;
    }
  }
  r.divisions = N;
  r.met = true;
  return r;
}

long long uniform_tolerance_divisions_open_polyline3(const std::vector<Vec3>& pts, double tol,
                                                     double max_divisions) {
  // Drops met, so a result equal to the limit does not show whether the tolerance was reached.
  return uniform_tolerance_divisions_search(pts, tol, max_divisions).divisions;
}

// ---- canonical edge resampling --------------------------------------------------------------

CanonicalEdgeNodes canonical_resample_open_polyline3(const std::vector<Vec3>& pts,
                                                     double divisions, double tol,
                                                     bool adaptive) {
  if (pts.empty()) return {};
  long long div = std::max(1LL, py_int(divisions));
  const std::size_t n = pts.size();
  // A polyline without length still returns div + 1 nodes, all at its first point, so the node
  // count matches the divisions asked for.
  if (n == 1) return CanonicalEdgeNodes(static_cast<std::size_t>(div + 1), pts[0]);
  std::vector<double> arc(n, 0.0);
  for (std::size_t i = 1; i < n; ++i) arc[i] = arc[i - 1] + _dist(pts[i - 1], pts[i]);
  if (arc[n - 1] <= NEGLIGIBLE_LENGTH) return CanonicalEdgeNodes(static_cast<std::size_t>(div + 1), pts[0]);
  if (!adaptive || tol <= 0.0) {
    CanonicalEdgeNodes out = resample_polyline3(pts, div + 1);
    // The ends are copied from the input because interpolation could leave the last one off by
    // rounding.
    out.front() = pts.front();
    out.back() = pts.back();
    return out;
  }
  const std::vector<long long> knots = chordal_knots_open_polyline3(pts, tol);
  const long long required = std::max(1LL, static_cast<long long>(knots.size()) - 1);
  // The knots set a minimum: asking for 3 divisions of a polyline with 6 knots gives 5, so callers
  // must take the count from the result.
  div = std::max(div, required);
  std::vector<double> positions;
  positions.reserve(static_cast<std::size_t>(div + 1));
  for (long long k : knots) positions.push_back(arc[static_cast<std::size_t>(k)]);
  while (static_cast<long long>(positions.size()) < div + 1) {
    // Each round halves the longest interval, the first among equals, and leaves the knot
    // positions in place. Knots at 0, 4, 10 with 4 divisions gain 7 and then 2, giving 0, 2, 4, 7,
    // 10. The two ends are always knots, so positions[1] exists.
    std::size_t best = 0;
    double best_len = positions[1] - positions[0];
    for (std::size_t i = 1; i + 1 < positions.size(); ++i) {
      const double len = positions[i + 1] - positions[i];
      if (len > best_len) {
        best_len = len;
        best = i;
      }
    }
    positions.insert(positions.begin() + static_cast<std::ptrdiff_t>(best + 1),
                     0.5 * (positions[best] + positions[best + 1]));
  }
  CanonicalEdgeNodes out;
  out.reserve(positions.size());
  // Positions stay ascending through the insertions, so this cursor never has to move back.
  std::size_t seg = 0;
  for (double d : positions) {
    while (seg + 2 < arc.size() && arc[seg + 1] < d) ++seg;
    const double span = arc[seg + 1] - arc[seg];
    const double t = span <= NEGLIGIBLE_LENGTH ? 0.0 : (d - arc[seg]) / span;
    out.push_back(lerp3(pts[seg], pts[seg + 1], t));
  }
  out.front() = pts.front();
  out.back() = pts.back();
  return out;
}

// ---- closed-loop decimation -----------------------------------------------------------------

std::vector<Vec3> decimate_closed_loop3_tol(const std::vector<Vec3>& pts, double tol,
                                            double min_pts, double min_spacing) {
  const std::size_t n = pts.size();
  const long long need = std::max(4LL, py_int(min_pts));
  // The minimum is 4 points whatever the caller asks for, and a loop already at or below it is
  // returned unchanged.
  if (static_cast<long long>(n) <= need) return pts;
  const double t = std::max(tol, WELD_TOLERANCE);

  // Iterative Douglas-Peucker over pts[indices] (open run).
  auto dp = [&](const std::vector<std::size_t>& idx, std::set<std::size_t>& keep) {
    // The stack holds places within idx, not point indices, because the second run ends at index 0
    // again and so is not ascending.
    keep.insert(idx.front());
    keep.insert(idx.back());
    std::vector<std::pair<std::size_t, std::size_t>> stack{{0, idx.size() - 1}};
    while (!stack.empty()) {
      const auto [a, b] = stack.back();
      stack.pop_back();
      if (b - a < 2) continue;
      const Vec3& pa = pts[idx[a]];
      const Vec3& pb = pts[idx[b]];
      const Vec3 ab = _sub(pb, pa);
      const double ab2 = _dot(ab, ab);
      long long worst_i = -1;
      double worst_d = t;
      for (std::size_t m = a + 1; m < b; ++m) {
        const Vec3& pm = pts[idx[m]];
        double d;
        if (ab2 <= ZERO_SQUARED_SEGMENT) {
          d = _dist(pm, pa);
        } else {
          double u = _dot(_sub(pm, pa), ab) / ab2;
          if (u < 0.0) u = 0.0;
          if (u > 1.0) u = 1.0;
          d = _dist(pm, Vec3{pa[0] + ab[0] * u, pa[1] + ab[1] * u, pa[2] + ab[2] * u});
        }
        if (d > worst_d) {
          worst_i = static_cast<long long>(m);
          worst_d = d;
        }
      }
      if (worst_i >= 0) {
        const std::size_t w = static_cast<std::size_t>(worst_i);
        keep.insert(idx[w]);
        stack.push_back({a, w});
        stack.push_back({w, b});
      }
    }
  };

  // A loop has no ends to start the splitting from, so point 0 and the point farthest from it are
  // fixed as the shared ends of two open runs.
  std::size_t far_i = 1;
  double best = -1.0;
  for (std::size_t i = 1; i < n; ++i) {
    const double d = _dist(pts[0], pts[i]);
    if (d > best) {
      best = d;
      far_i = i;
    }
  }
  std::vector<std::size_t> run1, run2;
  for (std::size_t i = 0; i <= far_i; ++i) run1.push_back(i);
  for (std::size_t i = far_i; i < n; ++i) run2.push_back(i);
  // Closes the second run at point 0.
  run2.push_back(0);
  std::set<std::size_t> kept;
  dp(run1, kept);
  dp(run2, kept);
  // The set is ordered and drops the ends that both runs insert, so the indices come out once each
  // and in loop order.
  const std::vector<std::size_t> order(kept.begin(), kept.end());
  std::vector<Vec3> out;
  for (std::size_t i : order) out.push_back(pts[i]);

  // Drops points closer than min_spacing to the last one retained; point 0 always stays. The
  // second check covers the seam between the last point and the first.
  if (min_spacing != 0.0 && out.size() > 4) {
    std::vector<Vec3> filtered{out.front()};
    for (std::size_t k = 1; k < out.size(); ++k)
      if (_dist(out[k], filtered.back()) >= min_spacing) filtered.push_back(out[k]);
    if (filtered.size() > 3 && _dist(filtered.front(), filtered.back()) < min_spacing)
      filtered.pop_back();
    out = std::move(filtered);
  }

  if (static_cast<long long>(out.size()) < need) {
    // Starts again from the knots found before the spacing filter, so the minimum count takes
    // precedence over min_spacing.
    std::vector<long long> ks(order.begin(), order.end());
    const long long ln = static_cast<long long>(n);
    while (static_cast<long long>(ks.size()) < need) {
      const std::size_t m = ks.size();
      long long gap_best = -1;
      std::size_t gi_best = 0;
      for (std::size_t gi = 0; gi < m; ++gi) {
        // Gaps are counted in indices and wrap past the end: from 8 to 4 in a loop of 10 is 6.
        const long long gap = py_mod(ks[(gi + 1) % m] - ks[gi], ln);
        if (gap > gap_best) {
          gap_best = gap;
          gi_best = gi;
        }
      }
      if (gap_best < 2) break;
      // Adds the middle index of the widest gap, so 8 with a gap of 6 in a loop of 10 gives 1. A
      // gap of 1 has no index between, hence the check above. Sorting restores loop order for the
      // next round.
      ks.push_back(py_mod(ks[gi_best] + gap_best / 2, ln));
      std::sort(ks.begin(), ks.end());
    }
    out.clear();
    for (long long i : ks) out.push_back(pts[static_cast<std::size_t>(i)]);
  }
  return out;
}

// ---- feature-spacing resampling -------------------------------------------------------------

std::vector<Vec3> feature_spacing_resample_closed_loop3(const std::vector<Vec3>& pts, double tol,
                                                        double count) {
  const long long cnt_total = std::max(8LL, py_int(count));
  const std::size_t n = pts.size();
  if (n < 8) return pts;
  require_finite(pts, "feature_spacing_resample_closed_loop3");
  const std::vector<Vec3> knots = decimate_closed_loop3_tol(pts, tol, 8);
  const long long m = static_cast<long long>(knots.size());
  // The input comes back unchanged when the count does not exceed the number of knots, so the
  // result need not have count points.
  if (m < 4 || m >= cnt_total) return pts;
  const std::vector<double> al = closed_arc_table3(pts);
  const double per = std::max(al[n], NEGLIGIBLE_ARC);
  // Knots are copies of input points, so the nearest point is at distance zero; where points
  // coincide, the first one gives the arc position.
  auto arc_of = [&](const Vec3& p) {
    double best = INFINITY;
    std::size_t bi = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const double d = _dist(p, pts[i]);
      if (d < best) {
        best = d;
        bi = i;
      }
    }
    return al[bi];
  };
  std::vector<double> s_knots;
  for (const Vec3& k : knots) s_knots.push_back(arc_of(k));
  std::sort(s_knots.begin(), s_knots.end());
  // Each span between knots gets base points, and the first extra spans get one more: 20 points
  // over 8 knots make four spans of 3 and four of 2.
  const long long base = cnt_total / m;
  const long long extra = cnt_total - base * m;
  std::vector<double> pos;
  pos.reserve(static_cast<std::size_t>(cnt_total));
  for (long long j = 0; j < m; ++j) {
    const double s0 = s_knots[static_cast<std::size_t>(j)];
    const double s1 = s_knots[static_cast<std::size_t>((j + 1) % m)];
    double span = py_mod(s1 - s0, per);
    // Knots at the same arc position leave no span; an average one is used so that their points do
    // not all fall together.
    if (span <= ZERO_LENGTH) span = per / static_cast<double>(m);
    const long long cnt = j < extra ? base + 1 : base;
    // Starts on the knot and stops short of the next, which opens its own span, so no knot is
    // placed twice.
    for (long long q = 0; q < cnt; ++q)
      pos.push_back(py_mod(s0 + span * static_cast<double>(q) / static_cast<double>(cnt), per));
  }
  std::sort(pos.begin(), pos.end());
  // Evening out the gaps can move points off the knots; only pos[0] is sure to stay where it was.
  const std::vector<double> sp = cyclic_spacings(pos, per, 6);
  std::vector<Vec3> out;
  out.reserve(pos.size());
  double c = pos[0];
  std::size_t j = 0;
  for (std::size_t k = 0; k < pos.size(); ++k) {
    // Positions are rebuilt by adding up the new spacings. The last spacing is the one back to the
    // start and is not used; c can exceed per, so it is wrapped below.
    if (k > 0) c = c + sp[k - 1];
    out.push_back(point_on_loop(pts, al, py_mod(c, per), j));
  }
  return out;
}

// ---- curvature-weighted resampling ----------------------------------------------------------

long long curvature_default_smooth_passes(std::size_t n, long long count) {
  // More input points per output point mean more passes, which spread a corner's weight further:
  // 1000 points resampled to 100 give 15.
  const double q = 1.5 * static_cast<double>(n) / static_cast<double>(std::max(1LL, count));
  return std::max(6LL, py_round_int(q));
}

std::vector<Vec3> curvature_resample_closed_loop3(const std::vector<Vec3>& pts, double count,
                                                  double alpha,
                                                  std::optional<double> smooth_passes) {
  const long long cnt = std::max(8LL, py_int(count));
  const std::size_t n = pts.size();
  if (n < 4) return pts;
  require_finite(pts, "curvature_resample_closed_loop3");
  const long long passes =
      smooth_passes ? py_int(*smooth_passes) : curvature_default_smooth_passes(n, cnt);
  std::vector<double> angs(n, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    const Vec3& a = pts[(i + n - 1) % n];
    const Vec3& b = pts[i];
    const Vec3& c = pts[(i + 1) % n];
    const Vec3 u = _sub(b, a);
    const Vec3 v = _sub(c, b);
    const double lu = std::sqrt(_dot(u, u));
    const double lv = std::sqrt(_dot(v, v));
    // A side of no length has no direction, so the turn at this point stays 0.
    if (lu <= NEGLIGIBLE_ARC || lv <= NEGLIGIBLE_ARC) continue;
    double cosv = _dot(u, v) / (lu * lv);
    // Rounding can push the cosine just outside -1 to 1, where acos returns NaN.
    if (cosv < -1.0) cosv = -1.0;
    if (cosv > 1.0) cosv = 1.0;
    angs[i] = py_degrees(std::acos(cosv));
  }
  double sum = 0.0;
  for (double a : angs) sum += a;
  // Turns are judged against the loop's own mean; the floor keeps a nearly straight loop from
  // dividing by almost nothing.
  const double ref = std::max(TURN_REFERENCE_FLOOR, sum / static_cast<double>(n));
  std::vector<double> w(n);
  // With alpha 1, a point turning by twice the mean weighs 3, and one at three times the mean or
  // more weighs 4. The cap keeps a single sharp corner from drawing in most of the points.
  for (std::size_t i = 0; i < n; ++i) w[i] = 1.0 + alpha * std::min(3.0, angs[i] / ref);
  std::vector<double> nw(n);
  for (long long p = 0; p < passes; ++p) {
    for (std::size_t i = 0; i < n; ++i) nw[i] = (w[(i + n - 1) % n] + 2.0 * w[i] + w[(i + 1) % n]) / 4.0;
    w.swap(nw);
  }
  std::vector<double> seglen(n);
  for (std::size_t i = 0; i < n; ++i) seglen[i] = _dist(pts[i], pts[(i + 1) % n]);
  std::vector<double> wl(n + 1, 0.0);
  // Each segment counts its length times the mean weight of its ends: length 2 with weights 1 and
  // 3 adds 4. Equal steps along wl are therefore shorter in true length where the loop bends more.
  for (std::size_t i = 0; i < n; ++i) wl[i + 1] = wl[i] + (seglen[i] * 0.5) * (w[i] + w[(i + 1) % n]);
  const double total = wl[n];
  const std::size_t ucnt = static_cast<std::size_t>(cnt);
  if (total <= NEGLIGIBLE_ARC) {
    // The first point is repeated to close the loop, one node more than needed is taken, and that
    // last node, a repeat of the first, is removed.
    std::vector<Vec3> closed = pts;
    closed.push_back(pts[0]);
    std::vector<Vec3> r = resample_polyline3(closed, cnt + 1);
    r.pop_back();
    return r;
  }
  std::vector<double> al(n + 1, 0.0);
  for (std::size_t i = 0; i < n; ++i) al[i + 1] = al[i] + seglen[i];
  const double per = al[n];
  std::vector<double> s_pos(ucnt);
  std::size_t j = 0;
  for (std::size_t k = 0; k < ucnt; ++k) {
    const double s = total * static_cast<double>(k) / static_cast<double>(cnt);
    while (j < n - 1 && wl[j + 1] < s) ++j;
    while (j > 0 && wl[j] > s) --j;
    const double d = wl[j + 1] - wl[j];
    const double t = d <= NEGLIGIBLE_ARC ? 0.0 : (s - wl[j]) / d;
    // Carries the fraction found in the weighted table over to the true arc table, which shares
    // its segment indices.
    s_pos[k] = al[j] + t * (al[j + 1] - al[j]);
  }
  // The weights can still leave abrupt changes between neighbouring gaps, so the gaps are smoothed
  // and the points placed again from s_pos[0], which is 0 unless leading segments have no length.
  const std::vector<double> sp = cyclic_spacings(s_pos, per, 4);
  std::vector<Vec3> out;
  out.reserve(ucnt);
  double c = s_pos[0];
  j = 0;
  for (std::size_t k = 0; k < ucnt; ++k) {
    if (k > 0) c = c + sp[k - 1];
    out.push_back(point_on_loop(pts, al, py_mod(c, per), j));
  }
  return out;
}

}  // namespace zr_vantro_engine
