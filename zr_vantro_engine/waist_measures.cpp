/*
 * Measures a closed outline by 3-D arc length and picks out its sharp concave bends. The
 * cumulative lengths come first: the arc walk searches them, the windowed turn walks one window
 * back and one ahead of each node, and the profile combines the turns at a full and a half window
 * into one kink per node. The break point pass then filters that profile and thins what is left.
 * Lengths, perimeter, normals and profile are matched to the outline by node index alone, so they
 * must come from the same node list in the same order.
 */
#include "zr_vantro_engine/waist_measures.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "zr_vantro_engine/errors.hpp"
#include "zr_vantro_engine/frame.hpp"
#include "zr_vantro_engine/plane_mapping.hpp"
#include "zr_vantro_engine/polygon2d.hpp"
#include "zr_vantro_engine/py_compat.hpp"
#include "zr_vantro_engine/tolerances.hpp"

namespace zr_vantro_engine {

ClosedArcLengths _closed_arc_lengths3_v1798(const std::vector<Vec3>& pts3) {
  ClosedArcLengths out;
  const std::size_t n = pts3.size();
  out.lens.reserve(n + 1);
  out.lens.push_back(0.0);
  // The modulo adds the closing segment, so a unit square gives 0, 1, 2, 3, 4 and a perimeter of
  // 4. An empty outline leaves the single entry 0.
  for (std::size_t i = 0; i < n; ++i)
    out.lens.push_back(out.lens.back() + _dist(pts3[i], pts3[(i + 1) % n]));
  out.per = out.lens.back();
  return out;
}

bool is_cut_end_corner(const std::vector<Vec3>& pts3, long long index) {
  const long long n = static_cast<long long>(pts3.size());
  if (n < 3) return false;
  // The index wraps, so -1 means the last node and n the first.
  const Vec3& here = pts3[static_cast<std::size_t>(py_mod(index, n))];
  const Vec3 a = _sub(here, pts3[static_cast<std::size_t>(py_mod(index - 1, n))]);
  const Vec3 b = _sub(pts3[static_cast<std::size_t>(py_mod(index + 1, n))], here);
  const double la = std::sqrt(_dot(a, a)), lb = std::sqrt(_dot(b, b));
  if (la <= LENGTH_FLOOR || lb <= LENGTH_FLOOR) return false;
  // The clamp matters because rounding can push the cosine just past 1, where acos gives NaN. The
  // angle has no sign, so convex and concave corners count alike.
  return py_degrees(std::acos(std::clamp(_dot(a, b) / (la * lb), -1.0, 1.0))) >= NECK_CUT_CORNER_DEG;
}

Vec3 _point_at_arc3_v1798(const std::vector<Vec3>& pts3, const std::vector<double>& lens,
                          double per, long long index, double delta) {
  const std::size_t n = pts3.size();
  // Checked before the fmod below, which would turn a zero perimeter into NaN.
  if (per == 0.0) throw ZeroDivisionError("float modulo: the loop has zero perimeter");
  if (index < 0 || static_cast<std::size_t>(index) >= n || lens.size() < n + 1)
    throw IndexError("arc walk: node index out of range");
  // fmod keeps the sign of its dividend, so a backward walk can end below zero and is lifted by
  // one perimeter. With perimeter 4, walking -2 from a node at length 1 gives -1, then 3.
  double target = std::fmod(lens[static_cast<std::size_t>(index)] + delta, per);
  if (target < 0.0) target += per;
  if (target == 0.0) target = 0.0;  // +0.0
  // Finds the first entry greater than the target; the node before it starts the segment. Lengths
  // 0, 1, 1, 2 with target 1 give low = 3 and j = 2, which passes over the segment of no length.
  // The search leaves out lens[n], so j + 1 stays a valid entry even if adding the perimeter
  // rounds the target up to the perimeter itself.
  std::size_t low = 0, high = n;
  while (low < high) {
    const std::size_t mid = (low + high) / 2;
    if (lens[mid] <= target)
      low = mid + 1;
    else
      high = mid;
  }
  const std::size_t j = low == 0 ? 0 : low - 1;
  const double span = lens[j + 1] - lens[j];
  // A segment of practically no length would make the division blow up, so its start node is
  // taken.
  const double t = span <= NEGLIGIBLE_ARC ? 0.0 : (target - lens[j]) / span;
  const Vec3& a = pts3[j];
  const Vec3& b = pts3[(j + 1) % n];
  return Vec3{a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t};
}

std::vector<Vec3> _loop_node_normals_v1798(const ItemLoop& loop, const To3dFn& to3d) {
  std::vector<Vec3> pts3;
  pts3.reserve(loop.size());
  for (const auto& it : loop) pts3.push_back(it->p3);
  Vec3 fallback = _normalize(polygon_newell_normal(pts3), Vec3{0.0, 0.0, 1.0});
  double step = 0.0;
  if (to3d && !loop.empty()) {
    double min_x = loop[0]->p2[0], max_x = min_x, min_y = loop[0]->p2[1], max_y = min_y;
    for (const auto& it : loop) {
      min_x = std::min(min_x, it->p2[0]);
      max_x = std::max(max_x, it->p2[0]);
      min_y = std::min(min_y, it->p2[1]);
      max_y = std::max(max_y, it->p2[1]);
    }
    // The step follows the size of the domain: a 100 by 40 box gives 0.1. A domain shrunk to one
    // point leaves it 0, and the lift is then not called.
    step = 0.001 * std::max(max_x - min_x, max_y - min_y);
  }
  std::vector<std::optional<Vec3>> surface(loop.size());
  if (to3d && step > 0.0) {
    for (std::size_t i = 0; i < loop.size(); ++i) {
      const double x = loop[i]->p2[0], y = loop[i]->p2[1];
      try {
        // The differences are not divided by the step, since the cross product is used for its
        // direction alone.
        const Vec3 du = _sub(to3d(Vec2{x + step, y}), to3d(Vec2{x - step, y}));
        const Vec3 dv = _sub(to3d(Vec2{x, y + step}), to3d(Vec2{x, y - step}));
        const Vec3 candidate = _cross(du, dv);
        const double len = _length(candidate);
        // A candidate no longer than 1e-14 gives no direction of its own: the node then takes
        // the fallback below (as a node whose lift failed does).
        if (len > NONZERO_CANDIDATE_LENGTH && len > NORMALIZE_MIN_LENGTH) surface[i] = _normalize(candidate, fallback);
      } catch (const EngineInterrupt&) {
        // Caught ahead of the catch-all, which would otherwise swallow an interrupt as a failed
        // lift.
        throw;
      } catch (...) {
        // This node's neighbourhood cannot be lifted: it takes the fallback.
      }
    }
  }
  // The Newell normal follows the 3-D winding, the surface normals the domain's axes; turn the
  // fallback to the side the surface normals found lie on, so that both agree.
  double side = 0.0;
  bool any = false;
  for (const auto& s : surface)
    if (s) {
      side += _dot(fallback, *s);
      any = true;
    }
  // With no surface normal found, or with dot products that cancel to 0, the Newell direction
  // stays as it is.
  if (any && side < 0.0) fallback = Vec3{-fallback[0], -fallback[1], -fallback[2]};
  std::vector<Vec3> out;
  out.reserve(loop.size());
  for (const auto& s : surface) out.push_back(s ? *s : fallback);
  return out;
}

std::vector<double> _windowed_turn3_v1798(const std::vector<Vec3>& pts3,
                                          const std::vector<double>& lens, double per,
                                          const std::vector<Vec3>& normals, double window) {
  const std::size_t n = pts3.size();
  if (normals.size() < n) throw IndexError("windowed turn: fewer normals than nodes");
  std::vector<double> out(n, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    const Vec3& here = pts3[i];
    const long long li = static_cast<long long>(i);
    const Vec3 back = _point_at_arc3_v1798(pts3, lens, per, li, -window);
    const Vec3 ahead = _point_at_arc3_v1798(pts3, lens, per, li, window);
    const Vec3 incoming = _normalize(_sub(here, back));
    const Vec3 outgoing = _normalize(_sub(ahead, here));
    const Vec3& normal = normals[i];
    // atan2 of the sine part along the normal and the cosine part keeps the sign of the turn.
    // Going along +X and then +Y with normal +Z gives atan2(1, 0), which is 90 degrees; a right
    // turn gives -90.
    out[i] = py_degrees(std::atan2(_dot(_cross(incoming, outgoing), normal),
                                   _dot(incoming, outgoing)));
  }
  return out;
}

ScissorProfile scissor_profile_v1798(const ItemLoop& loop, const To3dFn& to3d,
                                     std::optional<double> window_frac) {
  std::vector<Vec3> pts3;
  pts3.reserve(loop.size());
  for (const auto& it : loop) pts3.push_back(it->p3);
  const std::size_t n = pts3.size();
  ClosedArcLengths arc = _closed_arc_lengths3_v1798(pts3);
  ScissorProfile out;
  out.per = arc.per;
  // The flat profile carries window 0, which break_points_of_profile takes as nothing to search.
  if (n < 8 || arc.per <= ZERO_LENGTH) {
    out.scissor.assign(n, 180.0);
    out.kink.assign(n, 0.0);
    out.turn_half.assign(n, 0.0);
    out.concentration.assign(n, 0.0);
    out.lens = std::move(arc.lens);
    out.window = 0.0;
    return out;
  }
  const double frac = window_frac ? *window_frac : CORNER_WAIST_WINDOW_FRAC;
  // The window spans at least three mean segments, so that on a coarse outline it reaches past the
  // neighbouring nodes. Perimeter 100 with 20 nodes gives at least 15.
  const double window = std::max(arc.per * frac, (arc.per / static_cast<double>(n)) * 3.0);
  const std::vector<Vec3> normals = _loop_node_normals_v1798(loop, to3d);
  std::vector<double> turn_full = _windowed_turn3_v1798(pts3, arc.lens, arc.per, normals, window);
  std::vector<double> turn_half =
      _windowed_turn3_v1798(pts3, arc.lens, arc.per, normals, 0.5 * window);
  std::vector<Vec2> poly2;
  poly2.reserve(n);
  for (const auto& it : loop) poly2.push_back(it->p2);
  // Makes convex turns positive and concave ones negative whichever way the outline runs, which
  // the turn_half < 0 test for break points relies on. If the domain polygon has no signed area,
  // the sum of the full turns decides instead. Both turn lists must flip together, because the
  // kink mixes them.
  const double orientation = polygon_signed_area2(poly2);
  double full_sum = 0.0;
  for (double v : turn_full) full_sum += v;
  if (orientation < 0.0 || (orientation == 0.0 && full_sum < 0.0)) {
    for (double& v : turn_full) v = -v;
    for (double& v : turn_half) v = -v;
  }
  out.scissor.resize(n);
  out.kink.resize(n);
  out.concentration.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    // On a smooth arc the turn grows with the window, so -20 at half and -40 at full cancel to
    // kink 0 and scissor 180. A sharp concave corner turns -90 in both, giving kink -90, scissor
    // 270 and concentration 1, where the arc has 0.5.
    out.kink[i] = 2.0 * turn_half[i] - turn_full[i];
    out.scissor[i] = 180.0 - out.kink[i];
    out.concentration[i] =
        std::fabs(turn_full[i]) > NEGLIGIBLE_TURN ? std::fabs(turn_half[i]) / std::fabs(turn_full[i]) : 0.0;
  }
  out.turn_half = std::move(turn_half);
  out.lens = std::move(arc.lens);
  out.window = window;
  return out;
}

std::vector<BreakPoint> scissor_break_points_v1798(const ItemLoop& loop, const To3dFn& to3d,
                                                   std::optional<double> scissor_deg,
                                                   std::optional<double> window_frac) {
  // Callers that already hold a profile can use break_points_of_profile directly and save
  // measuring the outline again.
  return break_points_of_profile(loop, scissor_profile_v1798(loop, to3d, window_frac), scissor_deg);
}

// The profile must have been measured on this same loop, since nodes and profile entries share
// their index.
std::vector<BreakPoint> break_points_of_profile(const ItemLoop& loop, const ScissorProfile& prof,
                                                std::optional<double> scissor_deg) {
  if (prof.window <= 0.0) return {};
  const double limit = scissor_deg ? *scissor_deg : CORNER_WAIST_SCISSOR_DEG;
  const double floor = CORNER_WAIST_MIN_CONCENTRATION;
  const std::size_t n = loop.size();
  std::vector<std::size_t> raw;
  for (std::size_t i = 0; i < n; ++i) {
    // NaN angles (a lift that returned non-numbers) fail every comparison and never break.
    if (prof.scissor[i] >= limit && prof.turn_half[i] < 0.0 && prof.concentration[i] >= floor &&
        !loop[i]->cut)
      raw.push_back(i);
  }
  // The greedy pass below needs the strongest bend first. Equal angles go by node index, which
  // keeps the result repeatable.
  std::stable_sort(raw.begin(), raw.end(), [&](std::size_t a, std::size_t b) {
    if (prof.scissor[a] != prof.scissor[b]) return prof.scissor[a] > prof.scissor[b];
    return a < b;
  });
  std::vector<std::size_t> kept;
  for (std::size_t index : raw) {
    bool clear = true;
    // Candidates are compared with accepted ones alone, so a dropped candidate does not block
    // others.
    for (std::size_t other : kept) {
      double gap = std::fabs(prof.lens[index] - prof.lens[other]);
      // Takes the shorter way round the loop: lengths 2 and 95 on a perimeter of 100 are 7 apart,
      // not 93. With window 5 the limit is 8, so the weaker of the two is dropped.
      gap = std::min(gap, prof.per - gap);
      if (gap < 1.6 * prof.window) {
        clear = false;
        break;
      }
    }
    if (clear) kept.push_back(index);
  }
  std::vector<BreakPoint> out;
  out.reserve(kept.size());
  for (std::size_t i : kept)
    out.push_back(BreakPoint{static_cast<long long>(i), prof.scissor[i], prof.kink[i],
                             prof.concentration[i]});
  return out;
}

PointKey _round_point_v1799(const Vec3& point) {
  return PointKey{py_round(point[0], 9), py_round(point[1], 9), py_round(point[2], 9)};
}

}  // namespace zr_vantro_engine
