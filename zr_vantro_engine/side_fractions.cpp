/*
 * Turns a side, an ordered run of points, into node positions expressed as fractions of its arc
 * length, and turns such fractions back into items on the side. A side is first measured into
 * cumulative lengths, and the later steps work on that measurement. Fractions come out evenly
 * spaced, or denser where a fully locked side bends, depending on the spacing mode. For two facing
 * sides, a profile of fractions on one is carried to the other by nearest-point sampling, then
 * smoothed, blended and forced into order. Placement keeps the end items of a side and builds new
 * ones between them.
 */
#include "zr_vantro_engine/side_fractions.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <string>

#include "zr_vantro_engine/frame.hpp"
#include "zr_vantro_engine/py_compat.hpp"
#include "zr_vantro_engine/tolerances.hpp"

namespace zr_vantro_engine {

namespace {

// Each pass carries a weight one item further, so a single sharp corner can influence up to six
// items on either side.
constexpr int kWeightSmoothingPasses = 6;

double to_radians(double deg) { return deg * (std::numbers::pi / 180.0); }

}  // namespace

// Measures a side: lens[i] is the polyline length from the first item to item i. Every pointer in
// the side must be non-null. One unlocked item is enough to clear all_locked, which decides both
// spacing and projection later.
SideArc side_arc_of(const ItemLoop& side) {
  SideArc a;
  a.p3.reserve(side.size());
  a.p2.reserve(side.size());
  for (const auto& it : side) {
    a.p3.push_back(it->p3);
    a.p2.push_back(it->p2);
    if (!it->locked) a.all_locked = false;
  }
  // The leading 0.0 goes in even for an empty side, so lens.back() is valid below; in that case
  // lens has one entry and p3 none.
  a.lens.reserve(side.size() + 1);
  a.lens.push_back(0.0);
  for (std::size_t i = 1; i < a.p3.size(); ++i) a.lens.push_back(a.lens.back() + _dist(a.p3[i - 1], a.p3[i]));
  // The total is held at NEGLIGIBLE_ARC or more because fractions are obtained by dividing by it.
  a.total = std::max(a.lens.back(), NEGLIGIBLE_ARC);
  return a;
}

// Weighting needs a fully locked side with enough items to show its bends: more than 8, and more
// than half the node count. For count 40 the side needs at least 21 items, for count 10 at least
// 9. Other modes or sparser sides get even spacing.
bool _uses_weighted_spacing(bool all_locked, std::size_t m, long long count) {
  const std::string& mode = NODE_SPACING_MODE;
  if (mode != "tolerance" && mode != "curvature") return false;
  return all_locked && static_cast<long long>(m) > std::max(8LL, py_floordiv(count, 2LL));
}

// Returns the arc lengths of the count - 2 inner nodes, ends excluded. Each item gets a weight
// that grows with its turning rate, the weight is integrated along the arc, and nodes are set at
// equal steps of that integral, so they crowd where the weight is high.
std::vector<double> _weighted_node_positions(const SideArc& arc, long long count,
                                             bool tolerance_mode) {
  const std::vector<Vec3>& P = arc.p3;
  const std::vector<double>& L = arc.lens;
  const std::size_t m = P.size();
  // The segment search below uses m - 2 in unsigned arithmetic, which would wrap around for a
  // shorter side.
  if (m < 2) throw IndexError("weighted spacing needs a side of at least two points");

  // Turning rate per item: the turning angle over half the arc from the previous to the next item.
  std::vector<double> rates(m, 0.0);
  for (std::size_t i = 1; i + 1 < m; ++i) {
    const Vec3 u = _sub(P[i], P[i - 1]);
    const Vec3 v = _sub(P[i + 1], P[i]);
    const double lu = std::sqrt(_dot(u, u));
    const double lv = std::sqrt(_dot(v, v));
    double ang_deg = 0.0;
    // A segment of negligible length has no usable direction, so its item counts as straight.
    if (!(lu <= NEGLIGIBLE_ARC || lv <= NEGLIGIBLE_ARC)) {
      double c = _dot(u, v) / (lu * lv);
      // Rounding can push the cosine slightly past 1 in magnitude, where acos gives NaN.
      if (c < -1.0) c = -1.0;
      if (c > 1.0) c = 1.0;
      ang_deg = py_degrees(std::acos(c));
    }
    const double span = std::max(SPACING_FLOOR, 0.5 * (L[std::min(m - 1, i + 1)] - L[i - 1]));
    rates[i] = to_radians(ang_deg) / span;
  }
  double rate_sum = 0.0;
  for (double r : rates) rate_sum += r;
  // The mean rate over the m - 2 inner items; the two end items keep rate 0. Weights use the rate
  // relative to this mean, capped at 3 times it, so one sharp corner cannot draw in nearly every
  // node.
  const double ref = std::max(
      SPACING_FLOOR, rate_sum / static_cast<double>(std::max<long long>(1, static_cast<long long>(m) - 2)));

  std::vector<double> w(m);
  if (tolerance_mode) {
    const double s_node = std::max(SPACING_FLOOR, arc.total / static_cast<double>(std::max(1LL, count - 1)));
    // An arc of curvature k bulges about k * s * s / 8 from a chord of length s, so this is the
    // curvature whose bulge at the average node spacing equals the tolerance. Tolerance 0.01 with
    // spacing 2 gives 0.02; gentler items get the flat weight.
    const double k_thresh = 8.0 * std::max(SPACING_FLOOR, NODE_SPACING_TOL) / (s_node * s_node);
    for (std::size_t i = 0; i < m; ++i)
      w[i] = rates[i] < k_thresh ? NODE_SPACING_FLAT_W
                                 : 1.0 + NODE_SPACING_ALPHA * std::min(3.0, rates[i] / ref);
  } else {
    for (std::size_t i = 0; i < m; ++i)
      w[i] = 1.0 + NODE_SPACING_HYBRID_ALPHA * std::min(3.0, rates[i] / ref);
  }
  // Weights 1, 1, 4, 1, 1 become 1, 1.75, 2.5, 1.75, 1 after one pass. The end weights stay fixed,
  // and reading from w while writing to next keeps a pass independent of direction.
  for (int pass = 0; pass < kWeightSmoothingPasses; ++pass) {
    std::vector<double> next = w;
    for (std::size_t i = 1; i + 1 < m; ++i) next[i] = (w[i - 1] + 2.0 * w[i] + w[i + 1]) / 4.0;
    w = std::move(next);
  }
  // Running trapezoid integral of the weight over arc length, with one entry per item.
  std::vector<double> wl{0.0};
  wl.reserve(m);
  for (std::size_t i = 0; i + 1 < m; ++i)
    wl.push_back(wl[i] + 0.5 * (L[i + 1] - L[i]) * (w[i] + w[i + 1]));
  const double wtot = std::max(wl.back(), NEGLIGIBLE_ARC);

  std::vector<double> out;
  for (long long j = 1; j <= count - 2; ++j) {
    // Inverts the integral. With L = 0, 1, 2 and weights 1, 1, 3 the integral is 0, 1, 3; count 4
    // then asks for 1 and 2, which land at arc lengths 1 and 1.5.
    const double s = wtot * static_cast<double>(j) / static_cast<double>(count - 1);
    std::size_t jj = 0;
    while (jj < m - 2 && wl[jj + 1] < s) ++jj;
    const double dw = wl[jj + 1] - wl[jj];
    const double tt = dw <= NEGLIGIBLE_ARC ? 0.0 : (s - wl[jj]) / dw;
    out.push_back(L[jj] + tt * (L[jj + 1] - L[jj]));
  }
  return out;
}

// Makes a new item at parameter t of segment j, which needs item j + 1 to exist. On a fully locked
// side the point stays on the polyline; otherwise it goes through project. p2 is interpolated with
// the same t either way.
LoopItemPtr _side_item_at(const SideArc& arc, std::size_t j, double t,
                          const SurfaceProjectFn& project) {
  const Vec3& a3 = arc.p3[j];
  const Vec3& b3 = arc.p3[j + 1];
  const Vec2& a2 = arc.p2[j];
  const Vec2& b2 = arc.p2[j + 1];
  Vec3 p3{a3[0] + (b3[0] - a3[0]) * t, a3[1] + (b3[1] - a3[1]) * t, a3[2] + (b3[2] - a3[2]) * t};
  if (!arc.all_locked) p3 = project(p3);
  auto item = std::make_shared<LoopItem>();
  item->p3 = p3;
  item->p2 = {a2[0] + (b2[0] - a2[0]) * t, a2[1] + (b2[1] - a2[1]) * t};
  item->locked = arc.all_locked;
  item->forced = false;
  return item;
}

std::vector<double> _side_arc_fractions(const ItemLoop& raw_items, long long count) {
  const SideArc arc = side_arc_of(raw_items);
  if (!_uses_weighted_spacing(arc.all_locked, arc.p3.size(), count)) {
    std::vector<double> out;
    if (count <= 0) return out;
    const double denom = static_cast<double>(count - 1);
    for (long long i = 0; i < count; ++i) out.push_back(py_div(static_cast<double>(i), denom));
    return out;
  }
  // The weighted positions exclude the ends, so 0 and 1 are added here to make count fractions for
  // count 2 or more.
  std::vector<double> out{0.0};
  for (double d : _weighted_node_positions(arc, count, NODE_SPACING_MODE == "tolerance"))
    out.push_back(d / arc.total);
  out.push_back(1.0);
  return out;
}

// The first and last fractions are not read: the side's own end items are reused there as the same
// shared objects, so neighbouring sides can keep sharing them.
ItemLoop _place_side_at_fractions(const ItemLoop& raw_items, const std::vector<double>& fractions,
                                  const SurfaceProjectFn& project) {
  if (raw_items.empty()) throw IndexError("cannot place nodes on an empty side");
  const SideArc arc = side_arc_of(raw_items);
  const long long m = static_cast<long long>(arc.p3.size());
  ItemLoop out{raw_items.front()};
  long long j = 0;
  for (std::size_t f = 1; f + 1 < fractions.size(); ++f) {
    // Raised only once an inner fraction needs a segment; with two fractions or fewer, a side of
    // one item returns that item twice.
    if (m < 2) throw IndexError("cannot place a node on a side of one item");
    // The cursor j moves both ways from the previous node, so fractions need not be sorted. With
    // lens 0, 1, 3 and fraction 0.5, d is 1.5, j becomes 1 and t is 0.25.
    const double d = arc.total * std::min(1.0, std::max(0.0, fractions[f]));
    while (j < m - 2 && arc.lens[static_cast<std::size_t>(j + 1)] < d) ++j;
    while (j > 0 && arc.lens[static_cast<std::size_t>(j)] > d) --j;
    const std::size_t a = static_cast<std::size_t>(j), b = a + 1;
    const double seg = arc.lens[b] - arc.lens[a];
    const double t = seg <= NEGLIGIBLE_ARC ? 0.0 : (d - arc.lens[a]) / seg;
    out.push_back(_side_item_at(arc, a, t, project));
  }
  out.push_back(raw_items.back());
  return out;
}

namespace {

// The point at arc fraction f of a side (clamped to [0, 1]); a target on an interior point lands
// at the end of the segment before it.
Vec3 point_at(const SideArc& arc, double f) {
  const double d = arc.total * std::min(1.0, std::max(0.0, f));
  const long long nl = static_cast<long long>(arc.lens.size());
  if (arc.p3.size() < 2) throw IndexError("a side of fewer than two items has no point to sample");
  long long j = 0;
  while (j < nl - 2 && arc.lens[static_cast<std::size_t>(j + 1)] < d) ++j;
  const std::size_t a = static_cast<std::size_t>(j), b = a + 1;
  const double seg = arc.lens[b] - arc.lens[a];
  const double t = seg <= NEGLIGIBLE_ARC ? 0.0 : (d - arc.lens[a]) / seg;
  return {arc.p3[a][0] + (arc.p3[b][0] - arc.p3[a][0]) * t,
          arc.p3[a][1] + (arc.p3[b][1] - arc.p3[a][1]) * t,
          arc.p3[a][2] + (arc.p3[b][2] - arc.p3[a][2]) * t};
}

// Arc fraction of the point of the side nearest to p; the earliest segment wins ties, a segment
// of squared length <= 1e-18 offers its start point only, a side without segments gives 0.0.
double nearest_fraction(const SideArc& arc, const Vec3& p) {
  std::optional<double> best_d;
  double best_f = 0.0;
  for (std::size_t j = 0; j + 1 < arc.p3.size(); ++j) {
    const Vec3& a = arc.p3[j];
    const Vec3& b = arc.p3[j + 1];
    const Vec3 ab = _sub(b, a);
    const double ab2 = _dot(ab, ab);
    Vec3 q;
    double fr;
    if (ab2 <= ZERO_SQUARED_SEGMENT) {
      q = a;
      fr = arc.lens[j] / arc.total;
    } else {
      double t = _dot(_sub(p, a), ab) / ab2;
      if (t < 0.0) t = 0.0;
      if (t > 1.0) t = 1.0;
      q = {a[0] + ab[0] * t, a[1] + ab[1] * t, a[2] + ab[2] * t};
      fr = (arc.lens[j] + (arc.lens[j + 1] - arc.lens[j]) * t) / arc.total;
    }
    const double d = _dist(p, q);
    if (!best_d || d < *best_d) {
      best_d = d;
      best_f = fr;
    }
  }
  return best_f;
}

// Raises each value to the largest one before it: 0, 0.4, 0.3, 0.6 becomes 0, 0.4, 0.4, 0.6.
void running_maximum(std::vector<double>& g) {
  for (std::size_t i = 1; i < g.size(); ++i)
    if (g[i] < g[i - 1]) g[i] = g[i - 1];
}

}  // namespace

// Builds a table g of samples + 1 entries that maps an arc fraction of the primary side to one on
// the opposite side, then reads shared_fr through it. Blend 1 keeps the smoothed nearest-point
// map, blend 0 gives plain proportion.
std::vector<double> _pair_fractions_by_nearest(const ItemLoop& primary_raw,
                                               const ItemLoop& opposite_raw,
                                               const std::vector<double>& shared_fr, double blend,
                                               long long samples) {
  if (samples == 0)
    throw ZeroDivisionError("nearest-point pairing needs at least one sample interval (samples 0)");
  if (samples < 0)
    throw std::invalid_argument("nearest-point pairing: samples must not be negative (" +
                                std::to_string(samples) + ")");
  const SideArc prim = side_arc_of(primary_raw);
  const SideArc opp = side_arc_of(opposite_raw);
  const double ns = static_cast<double>(samples);

  std::vector<double> g{0.0};
  g.reserve(static_cast<std::size_t>(samples) + 1);
  for (long long s = 1; s < samples; ++s)
    g.push_back(nearest_fraction(opp, point_at(prim, static_cast<double>(s) / ns)));
  g.push_back(1.0);
  // Nearest points can jump backwards on curved sides, so order is restored before smoothing,
  // which then preserves it.
  running_maximum(g);
  for (int pass = 0; pass < 3; ++pass) {
    std::vector<double> next = g;
    for (std::size_t i = 1; i + 1 < g.size(); ++i) next[i] = (g[i - 1] + 2.0 * g[i] + g[i + 1]) / 4.0;
    g = std::move(next);
  }
  // With blend 0.25, a middle entry of 0.8 becomes 0.25 * 0.8 + 0.75 * 0.5 = 0.575.
  for (std::size_t i = 0; i < g.size(); ++i)
    g[i] = blend * g[i] + (1.0 - blend) * (static_cast<double>(i) / ns);
  // Rounding in the blend can shift the ends, so they are pinned again; the second running maximum
  // covers blends outside 0 to 1, which can break the order.
  g.front() = 0.0;
  g.back() = 1.0;
  running_maximum(g);

  if (shared_fr.empty()) throw IndexError("nearest-point pairing received an empty profile");
  std::vector<double> out;
  out.reserve(shared_fr.size());
  for (double x : shared_fr) {
    const double u = std::min(1.0, std::max(0.0, x)) * ns;
    // The cap keeps i + 1 inside the table: x = 1 reads the last interval with t = 1. With 4
    // samples, x = 0.6 gives u = 2.4, hence i = 2 and t = 0.4.
    const long long i = std::min(samples - 1, static_cast<long long>(u));
    const double t = u - static_cast<double>(i);
    const std::size_t iu = static_cast<std::size_t>(i);
    out.push_back(g[iu] + (g[iu + 1] - g[iu]) * t);
  }
  out.front() = 0.0;
  out.back() = 1.0;
  // Flat stretches of g give equal fractions, so a value not above its predecessor is lifted to
  // one step past it, capped at 1.0.
  for (std::size_t i = 1; i < out.size(); ++i)
    if (out[i] <= out[i - 1]) out[i] = std::min(1.0, out[i - 1] + MIN_FRACTION_STEP);
  return out;
}

}  // namespace zr_vantro_engine
