/*
 * Measures how sharply a closed, sampled outline turns at each sample and picks the samples that
 * count as corners. The profile functions compare the directions to the points one window behind
 * and one window ahead, found by arc length through locate_arc. detect_corners takes such a
 * profile or computes it, keeps the strongest turns at a minimum spacing, works in the forced
 * indices and then scans the sample-to-sample turning for tight bends. The same window formula
 * sets the measuring distance and the spacing, so both must get the same window_frac. The result
 * is sorted by sample index.
 */
#include "zr_vantro_engine/corners.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>
#include <string>

#include "zr_vantro_engine/errors.hpp"
#include "zr_vantro_engine/polygon2d.hpp"
#include "zr_vantro_engine/polyline.hpp"
#include "zr_vantro_engine/py_compat.hpp"
#include "zr_vantro_engine/tolerances.hpp"
#include "zr_vantro_engine/waist_measures.hpp"

namespace zr_vantro_engine {

// The second term keeps the window at one and a half mean sample spacings or more, so that on
// coarse loops it reaches past a typical neighbour. With a perimeter of 100, 20 samples and a
// fraction of 0.02, it is max(2, 7.5) = 7.5.
double turning_window(double per, std::size_t n, double window_frac) {
  if (n == 0) throw DegenerateInputError("turning window of a loop without samples");
  return std::max(per * window_frac, (per / static_cast<double>(n)) * 1.5);
}

namespace {

// Segment and fraction of arc position lens[i] + delta on a closed loop.
struct ArcHit {
  std::size_t j;
  double t;
};
// Binary search for the first entry beyond the wrapped position; the segment before it holds the
// point. With lens {0, 2, 5, 9}, perimeter 9, i = 0 and delta = -1, the position is 8, giving
// segment 2 and t = (8 - 5) / 4 = 0.75.
ArcHit locate_arc(const std::vector<double>& lens, double per, std::size_t i, double delta) {
  // lens has one closing entry more than there are samples; the search stops at that entry, so j +
  // 1 below stays in range.
  const std::size_t n = lens.size() - 1;
  const double d = py_mod(lens[i] + delta, per);
  std::size_t lo = 0, hi = n;
  while (lo < hi) {
    const std::size_t mid = (lo + hi) / 2;
    if (lens[mid] <= d)
      lo = mid + 1;
    else
      hi = mid;
  }
  const std::size_t j = lo > 0 ? lo - 1 : 0;
  const double seg = lens[j + 1] - lens[j];
  // Repeated samples give a segment of no length, for which the fraction would be a division by
  // zero.
  const double t = seg <= NEGLIGIBLE_ARC ? 0.0 : (d - lens[j]) / seg;
  return {j, t};
}

// Both cases must be excluded before locate_arc runs, which takes positions modulo the perimeter.
void require_loop(std::size_t n, double per, const char* what) {
  if (n == 0) throw DegenerateInputError(std::string(what) + ": the loop has no samples");
  if (per == 0.0) throw DegenerateInputError(std::string(what) + ": the loop has zero perimeter");
}

}  // namespace

// lens and per must belong to this same polygon in closed form. The modulo on the indices joins
// the last sample to the first.
Vec2 point_at_arc2(const std::vector<Vec2>& poly2, const std::vector<double>& lens, double per,
                   std::size_t i, double delta) {
  const std::size_t n = poly2.size();
  const ArcHit h = locate_arc(lens, per, i, delta);
  const Vec2& a = poly2[h.j % n];
  const Vec2& b = poly2[(h.j + 1) % n];
  return Vec2{a[0] + (b[0] - a[0]) * h.t, a[1] + (b[1] - a[1]) * h.t};
}

TurningProfile _turning_profile(const std::vector<Vec2>& poly2, double window_frac) {
  TurningProfile prof;
  const std::size_t n = poly2.size();
  prof.lens = cumulative_lengths2(poly2, true);
  prof.per = prof.lens[n];
  require_loop(n, prof.per, "_turning_profile");
  const double w = turning_window(prof.per, n, window_frac);
  // Makes the sign independent of the walking direction: a convex corner is positive and a notch
  // negative on clockwise and counter-clockwise outlines alike.
  const double orient = polygon_signed_area2(poly2) >= 0.0 ? 1.0 : -1.0;
  auto pt_at_arc = [&](std::size_t i, double delta) {
    return point_at_arc2(poly2, prof.lens, prof.per, i, delta);
  };
  prof.turning.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const Vec2& p = poly2[i];
    const Vec2 pin = pt_at_arc(i, -w);
    const Vec2 pout = pt_at_arc(i, w);
    const Vec2 din = _norm2(_sub2(p, pin));
    const Vec2 dout = _norm2(_sub2(pout, p));
    // atan2 of cross and dot gives the signed angle in the full range of 180 degrees either way. A
    // counter-clockwise square yields +90 at its corners if the window is shorter than a side.
    const double angle = py_degrees(std::atan2(_cross2(din, dout), _dot2(din, dout)));
    prof.turning[i] = angle * orient;
  }
  return prof;
}

std::vector<double> _turning_profile3(const std::vector<Vec3>& pts3,
                                      const std::function<Vec3(const Vec3&)>& normal_at,
                                      double window_frac) {
  const std::size_t n = pts3.size();
  const ClosedArcLengths arcs = _closed_arc_lengths3_v1798(pts3);
  const std::vector<double>& lens = arcs.lens;
  const double per = arcs.per;
  require_loop(n, per, "_turning_profile3");
  const double w = turning_window(per, n, window_frac);
  auto pt_at_arc = [&](std::size_t i, double delta) {
    const ArcHit h = locate_arc(lens, per, i, delta);
    const Vec3& a = pts3[h.j % n];
    const Vec3& b = pts3[(h.j + 1) % n];
    return Vec3{a[0] + (b[0] - a[0]) * h.t, a[1] + (b[1] - a[1]) * h.t,
                a[2] + (b[2] - a[2]) * h.t};
  };
  std::vector<double> turning(n);
  double sum = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const Vec3& p = pts3[i];
    const Vec3 din = _normalize(_sub(p, pt_at_arc(i, -w)));
    const Vec3 dout = _normalize(_sub(pt_at_arc(i, w), p));
    // In space the sign of a turn depends on the side it is seen from, so the surface normal at
    // the sample is the reference.
    const Vec3 nrm = _normalize(normal_at(p));
    const Vec3 cr = _cross(din, dout);
    turning[i] = py_degrees(std::atan2(_dot(cr, nrm), _dot(din, dout)));
  }
  for (double t : turning) sum += t;
  // There is no signed area to take the orientation from, so the total turning serves instead. A
  // square walked the other way gives four times -90, the sum is -360, and all values are flipped
  // to +90.
  if (sum < 0.0)
    for (double& t : turning) t = -t;
  return turning;
}

std::vector<DetectedCorner> detect_corners(const std::vector<Vec2>& poly2,
                                           const DetectCornersOptions& o) {
  const std::size_t n = poly2.size();
  if (n == 0) throw DegenerateInputError("detect_corners: the loop has no samples");
  // The optional lists are indexed by sample below, so a wrong length has to be refused first.
  auto check_len = [n](std::size_t len, const char* what) {
    if (len != n)
      throw std::invalid_argument(std::string("detect_corners: ") + what + " has " +
                                  std::to_string(len) + " entries for " + std::to_string(n) +
                                  " samples");
  };
  if (o.turning) check_len(o.turning->size(), "turning");
  if (o.turning_local) check_len(o.turning_local->size(), "turning_local");
  if (o.skip_mask) check_len(o.skip_mask->size(), "skip_mask");

  std::vector<double> turning, lens;
  double per;
  if (!o.turning) {
    TurningProfile prof = _turning_profile(poly2, o.window_frac);
    turning = std::move(prof.turning);
    lens = std::move(prof.lens);
    per = prof.per;
  } else {
    // A supplied profile replaces only the angles; the arc lengths are still needed for the
    // spacing.
    turning = *o.turning;
    lens = cumulative_lengths2(poly2, true);
    per = lens[n];
  }
  // A 3-D profile's window runs along the model points; its corners are kept apart, and tight
  // bends measured, along the same arcs. A layout domain that stretches the outline (a disk
  // embedding spreads a short side over much of its rim) would otherwise leave the shoulders of
  // one corner's windowed turning standing as corners of their own.
  if (o.arc_points3) {
    if (o.arc_points3->size() != n)
      throw std::invalid_argument("detect_corners: arc_points3 has " + std::to_string(o.arc_points3->size()) +
                                  " entries for " + std::to_string(n) + " samples");
    ClosedArcLengths arcs = _closed_arc_lengths3_v1798(*o.arc_points3);
    lens = std::move(arcs.lens);
    per = arcs.per;
  }
  // A NaN would fail the threshold comparison without notice, and the sample could silently drop
  // out as a corner.
  for (std::size_t i = 0; i < n; ++i)
    if (!std::isfinite(turning[i]))
      throw NonFiniteInputError("detect_corners: turning of sample " + std::to_string(i) +
                                " is not finite");
  const double w = turning_window(per, n, o.window_frac);
  const double sep = 1.6 * w;
  const double thresh = o.angle_thresh_deg;
  // Measures the shorter way round the loop. With a perimeter of 100 and sep = 8, positions 2 and
  // 96 differ by 94 and are 6 apart, hence near. A sample is also near itself.
  auto near = [&](std::size_t i, std::size_t j) {
    const double delta = std::fabs(lens[i] - lens[j]);
    return std::min(delta, per - delta) < sep;
  };

  std::vector<std::size_t> cand;
  for (std::size_t i = 0; i < n; ++i)
    if (std::fabs(turning[i]) >= thresh) cand.push_back(i);
  // Strongest turn first, whatever its sign; equal turns keep their sample order.
  std::stable_sort(cand.begin(), cand.end(), [&](std::size_t a, std::size_t b) {
    return std::fabs(turning[a]) > std::fabs(turning[b]);
  });
  std::vector<std::size_t> kept;
  // Only kept corners suppress others. With sep = 8 and turns of 80, 60 and 50 degrees at arcs 10,
  // 14 and 20, the 60 falls to the 80, and the 50 stays because it is 10 away from the 80.
  for (std::size_t c : cand) {
    bool close = false;
    for (std::size_t k : kept)
      if (near(c, k)) {
        close = true;
        break;
      }
    if (!close) kept.push_back(c);
  }

  if (o.forced && !o.forced->empty()) {
    // A forced sample takes the place of the first kept corner near it, or is added if there is
    // none. Its own turning need not reach the threshold.
    for (long long fi : *o.forced) {
      if (fi < 0 || fi >= static_cast<long long>(n))
        throw IndexError("detect_corners: forced index " + std::to_string(fi) +
                         " outside the loop");
      const std::size_t i = static_cast<std::size_t>(fi);
      // The loop runs over a copy because kept is changed inside it.
      const std::vector<std::size_t> snapshot = kept;
      bool found = false;
      for (std::size_t j : snapshot) {
        if (near(i, j)) {
          found = true;
          if (j != i) {
            kept.erase(std::find(kept.begin(), kept.end(), j));
            kept.push_back(i);
          }
          break;
        }
      }
      if (!found) kept.push_back(i);
    }
  }
  std::sort(kept.begin(), kept.end());
  kept.erase(std::unique(kept.begin(), kept.end()), kept.end());

  std::vector<double> tloc;
  if (o.turning_local) {
    tloc = *o.turning_local;
  } else {
    const double orient2 = polygon_signed_area2(poly2) >= 0.0 ? 1.0 : -1.0;
    // Turning between the two segments that meet at a sample, without a window. The bend scan sums
    // these values, and overlapping windowed ones would count the same turn several times.
    tloc.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      const Vec2& a = poly2[(i + n - 1) % n];
      const Vec2& b = poly2[i];
      const Vec2& c = poly2[(i + 1) % n];
      const Vec2 d1 = _norm2(_sub2(b, a));
      const Vec2 d2 = _norm2(_sub2(c, b));
      tloc[i] = orient2 * py_degrees(std::atan2(_cross2(d1, d2), _dot2(d1, d2)));
    }
  }

  // Limits a bend to about 8% of the perimeter; the length is checked before a segment is added,
  // so the last one may reach beyond it.
  const double arc_cap = 0.08 * per;
  // Length of the segment from sample j to sample j + 1, measured once: runs from every start
  // sample walk over the same segments.
  std::vector<double> seg_len(n);
  for (std::size_t j = 0; j < n; ++j)
    seg_len[j] = o.arc_points3 ? _dist((*o.arc_points3)[j], (*o.arc_points3)[(j + 1) % n])
                               : _dist2(poly2[j], poly2[(j + 1) % n]);
  std::map<std::size_t, double> turn_override;
  const std::vector<bool>* skip = o.skip_mask ? &*o.skip_mask : nullptr;
  std::size_t i = 0;
  while (i < n) {
    if (skip && (*skip)[i]) {
      ++i;
      continue;
    }
    double s = tloc[i];
    double arc = 0.0;
    std::size_t j = i;
    bool hit = false;
    std::size_t i0 = 0, j0 = 0;
    double s0 = 0.0;
    // Adds up local turning from sample i until it reaches 100 degrees either way. Three samples
    // of 40 degrees give 80 and then 120, so the run is a hit ending at i + 2. Coming back to the
    // start or meeting a masked sample ends it without one.
    while (arc <= arc_cap) {
      const std::size_t jn = (j + 1) % n;
      arc += seg_len[j];
      if (jn == i) break;
      if (skip && (*skip)[jn]) break;
      s += tloc[jn];
      if (std::fabs(s) >= 100.0) {
        hit = true;
        i0 = i;
        j0 = jn;
        s0 = s;
        break;
      }
      j = jn;
    }
    if (!hit) {
      ++i;
      continue;
    }
    const double sgn = s0 > 0.0 ? 1.0 : -1.0;
    double ext_arc = 0.0;
    // Carries the bend on past the point where it reached 100 degrees, so that its full turning is
    // known. Turning back by up to 3 degrees at a sample is tolerated as noise.
    while (ext_arc <= arc_cap) {
      const std::size_t jn = (j0 + 1) % n;
      if (jn == i0) break;
      if (skip && (*skip)[jn]) break;
      if (tloc[jn] * sgn < -3.0) break;
      ext_arc += seg_len[j0];
      s0 += tloc[jn];
      j0 = jn;
    }
    // Drops leading samples that contribute next to nothing. From a total of 120, a first sample
    // of 2 leaves 118, which is above 114, so the start moves on and the total becomes 118.
    while (i0 != j0 && std::fabs(s0 - tloc[i0]) >= 0.95 * std::fabs(s0)) {
      s0 -= tloc[i0];
      i0 = (i0 + 1) % n;
    }
    // The extension runs on over straight samples; the bend ends where its turning does, not up
    // to 8% of the perimeter further along a straight side (two corners of a short side would
    // otherwise put a corner on the next side, where nothing turns).
    while (i0 != j0 && std::fabs(s0 - tloc[j0]) >= 0.95 * std::fabs(s0)) {
      s0 -= tloc[j0];
      j0 = (j0 + n - 1) % n;
    }
    // A tight bend is represented by a corner at each end, and each gets half of the turning: 60
    // degrees apiece for a bend of 120.
    const double half = 0.5 * s0;
    for (std::size_t idx : {i0, j0}) {
      bool found = false;
      std::size_t nr = 0;
      // An end close to a kept corner adds no second one. If the bend was trimmed to a single
      // sample, the second pass finds the corner the first pass has just added.
      for (std::size_t k : kept)
        if (near(k, idx)) {
          found = true;
          nr = k;
          break;
        }
      if (!found) {
        kept.push_back(idx);
        turn_override[idx] = half;
      } else if (turning[nr] * half > 0.0 && std::fabs(turning[nr]) < std::fabs(half)) {
        turn_override[nr] = half;
      }
    }
    // Resumes behind the bend so that its samples do not start another run. An end at or below i,
    // as when the bend runs across sample 0, finishes the scan.
    if (j0 > i)
      i = j0 + 1;
    else
      break;
  }

  // The scan appended its corners at the back, so index order has to be restored.
  std::sort(kept.begin(), kept.end());
  kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
  std::vector<DetectedCorner> out;
  out.reserve(kept.size());
  for (std::size_t k : kept) {
    auto it = turn_override.find(k);
    // Corners set or strengthened by the scan report half the bend's turning, the others their
    // windowed value.
    out.push_back({static_cast<long long>(k), it != turn_override.end() ? it->second : turning[k]});
  }
  return out;
}

// Takes no arc_points3, so a caller that needs the spacing measured along model points has to use
// the options form.
std::vector<DetectedCorner> detect_corners(const std::vector<Vec2>& poly2, double angle_thresh_deg,
                                           double window_frac,
                                           const std::optional<std::vector<long long>>& forced,
                                           const std::optional<std::vector<double>>& turning,
                                           const std::optional<std::vector<double>>& turning_local,
                                           const std::optional<std::vector<bool>>& skip_mask) {
  DetectCornersOptions o;
  o.angle_thresh_deg = angle_thresh_deg;
  o.window_frac = window_frac;
  o.forced = forced;
  o.turning = turning;
  o.turning_local = turning_local;
  o.skip_mask = skip_mask;
  return detect_corners(poly2, o);
}

}  // namespace zr_vantro_engine
