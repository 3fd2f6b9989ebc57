/*
 * Looks for the best place to cut a closed outline in two, starting from its sharp break nodes.
 * The search turns the loop into a scissor profile, takes the break points from it and drops those
 * too close to the points of earlier cuts. Each remaining break first tries an existing interior
 * edge, then the outline segments in order of distance, and yields at most one candidate; the
 * sharpest candidate wins. SearchFrame carries the arrays and tolerances these steps share, so its
 * fields must be filled before its methods run. The diagnostics are written last, from the same
 * counters and lists, and do not influence the result.
 */
#include "zr_vantro_engine/corner_waist.hpp"

#include <algorithm>
#include <cmath>

#include "zr_vantro_engine/frame.hpp"
#include "zr_vantro_engine/polygon2d.hpp"
#include "zr_vantro_engine/py_compat.hpp"
#include "zr_vantro_engine/tolerances.hpp"

namespace zr_vantro_engine {

// Projects the point onto the line through the segment and clamps the parameter, so a point beyond
// an end maps to that end. For start (0,0,0), end (4,0,0) and point (5,1,0) the ratio is 20 / 16 =
// 1.25, clamped to 1, which returns the end.
std::pair<Vec3, double> _closest_point_on_segment3_v1798(const Vec3& point, const Vec3& start,
                                                         const Vec3& end) {
  const Vec3 span = _sub(end, start);
  const double denom = _dot(span, span);
  // Keeps the division below away from a zero or nearly zero denominator when two consecutive
  // nodes coincide.
  if (denom <= ZERO_SQUARED_LENGTH) return {start, 0.0};
  const double t = std::max(0.0, std::min(1.0, _dot(_sub(point, start), span) / denom));
  return {Vec3{start[0] + t * span[0], start[1] + t * span[1], start[2] + t * span[2]}, t};
}

bool _chord_inside_poly2_v1798(const std::vector<Vec2>& poly2, long long ia,
                               long long segment_index, const std::optional<Vec2>& q2) {
  if (poly2.empty() || !q2) return true;
  std::vector<Vec2> temp(poly2);
  const long long jb = segment_index + 1;
  // The new vertex goes right behind the start of its segment. For the closing segment that
  // position equals the polygon size, so the point is appended at the end.
  temp.insert(temp.begin() + static_cast<std::ptrdiff_t>(
                                 std::clamp<long long>(jb, 0, static_cast<long long>(poly2.size()))),
              *q2);
  // Inserting the point moves each later vertex up by one, and the break index has to follow. With
  // segment 2 the point becomes vertex 3, so old vertex 5 is now 6 while vertex 1 keeps its index.
  const long long ja = ia > segment_index ? ia + 1 : ia;
  return segment_inside_poly2(temp, ja, jb);
}

namespace {

bool finite3(const Vec3& p) {
  return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}

// A chosen far end is a FarPointHit whose distance field is not used.
using WaistFarEnd = FarPointHit;

// The working values of one search call, shared by its two local operations.
struct SearchFrame {
  long long n = 0;
  // Held by reference, like poly2 below, so both containers must outlive the frame.
  const ItemLoop& loop;
  std::vector<Vec3> pts3;
  // Cumulative arc length at each node, with one closing entry behind the last node: the search
  // reads entry k + 1 even for k = n - 1.
  std::vector<double> lens;
  double per = 0.0;
  // Smallest boundary distance allowed between a break and its far end; without it the nearest
  // segments would be the break's own neighbours.
  double guard = 0.0;
  const std::vector<Vec2>& poly2;
  double edge_tol = 0.0;
  // Null when there is no usable tag list; the provenance tests are then skipped altogether.
  const PointTags* tags = nullptr;

  SearchFrame(const ItemLoop& l, const std::vector<Vec2>& p) : loop(l), poly2(p) {}

  // The boundary can be walked both ways, so the smaller of the two distances counts. On a
  // perimeter of 10, nodes at 1 and 9 differ by 8 and are 2 apart.
  double shorter_arc(long long a, long long b) const {
    const double d = std::fabs(lens[static_cast<std::size_t>(a)] - lens[static_cast<std::size_t>(b)]);
    return std::min(d, per - d);
  }

  NodeProvenance tag_sets(long long index) const {
    NodeProvenance out;
    if (!tags) return out;
    // The modulo wraps the neighbours of the first and last node around the loop. Taking the
    // neighbours in lets a corner node know the edges on both its sides, even if its own tag names
    // just one of them.
    for (long long probe : {py_mod(index - 1, n), index, py_mod(index + 1, n)}) {
      const auto& tag = (*tags)[static_cast<std::size_t>(probe)];
      if (!tag) continue;
      out.edges.insert(tag->edge_id);
      out.faces.insert(tag->face_id);
    }
    return out;
  }

  // Compares real distances rather than t, so the tolerance means the same on long and short
  // segments as far as the floor applies. The start node is tested first and wins on a segment so
  // short that both ends are within tolerance.
  std::optional<long long> snap_exact(long long k, double t) const {
    const long long k2 = py_mod(k + 1, n);
    const double segment_length = _dist(pts3[static_cast<std::size_t>(k)], pts3[static_cast<std::size_t>(k2)]);
    const double node_epsilon = std::max(NODE_EPSILON_FLOOR, NODE_EPSILON_FRACTION * segment_length);
    if (t * segment_length <= node_epsilon) return k;
    if ((1.0 - t) * segment_length <= node_epsilon) return k2;
    return std::nullopt;
  }

  // Reuses the parameter found on the model segment for the matching domain segment: t = 0.25
  // between (0,0) and (8,4) gives (2,1).
  std::optional<Vec2> domain_point(long long k, double t) const {
    if (poly2.empty()) return std::nullopt;
    const Vec2& a2 = loop[static_cast<std::size_t>(k)]->p2;
    const Vec2& b2 = loop[static_cast<std::size_t>(py_mod(k + 1, n))]->p2;
    return Vec2{a2[0] + (b2[0] - a2[0]) * t, a2[1] + (b2[1] - a2[1]) * t};
  }

  bool chord_inside(long long c, long long k, const std::optional<long long>& exact,
                    const std::optional<Vec2>& q2) const {
    if (poly2.empty()) return true;
    // A far end that coincides with a node is tested against that vertex directly; inserting it as
    // a new point would put two almost equal vertices side by side.
    if (exact) return segment_inside_poly2(poly2, c, *exact);
    return _chord_inside_poly2_v1798(poly2, c, k, q2);
  }

  // Scans the whole outline for the place nearest to the target, then applies the tests that need
  // the break node. The result is empty if the target is off the outline by more than edge_tol,
  // too near the break along the boundary, or reached by a chord that leaves the polygon.
  std::optional<FarPointHit> locate_far_point(const Vec3& target, long long break_index) const {
    std::optional<FarPointHit> best;
    for (long long k = 0; k < n; ++k) {
      const long long k2 = py_mod(k + 1, n);
      auto [q3, t] = _closest_point_on_segment3_v1798(target, pts3[static_cast<std::size_t>(k)],
                                                      pts3[static_cast<std::size_t>(k2)]);
      const double distance = _dist(target, q3);
      // A later segment must be better by the margin. A target on a shared node is equally close
      // to both segments there, and rounding noise would otherwise decide between them.
      if (!best || distance < best->distance - DISTANCE_TIE_MARGIN) {
        FarPointHit h;
        h.distance = distance;
        h.k = k;
        h.t = t;
        h.q3 = q3;
        best = h;
      }
    }
    if (!best || best->distance > edge_tol) return std::nullopt;
    const long long k = best->k;
    const long long k2 = py_mod(k + 1, n);
    if (std::min(shorter_arc(break_index, k), shorter_arc(break_index, k2)) < guard)
      return std::nullopt;
    best->exact_index = snap_exact(k, best->t);
    best->q2 = domain_point(k, best->t);
    if (!poly2.empty() && !chord_inside(break_index, k, best->exact_index, best->q2))
      return std::nullopt;
    // The distance above says how far the target is from the outline; the width is the length of
    // the cut itself, measured from the break node.
    best->width = _dist(pts3[static_cast<std::size_t>(break_index)], best->q3);
    return best;
  }
};

// Closest point of one segment to the break node, with the chord length and the shorter boundary
// distance to it.
struct RankedFarEnd {
  double width = 0.0;
  double arc = 0.0;
  long long k = 0;
  double t = 0.0;
  Vec3 q3{};
};

// Empty sets share nothing, so callers that want to treat missing ids as no restriction must test
// for emptiness themselves.
bool shares(const std::set<long long>& a, const std::set<long long>& b) {
  for (const auto& x : a)
    if (b.count(x)) return true;
  return false;
}

}  // namespace

std::optional<std::pair<long long, long long>> _find_corner_waist_v1798(
    const ItemLoop& loop, const std::vector<Vec2>& poly2, const CornerWaistOptions& options,
    CornerWaistDiagnostics* best_out) {
  SearchFrame f(loop, poly2);
  f.n = static_cast<long long>(loop.size());
  const ScissorProfile prof = scissor_profile_v1798(loop, options.to3d, options.window_frac);
  std::vector<BreakPoint> breaks = break_points_of_profile(loop, prof, options.scissor_deg);
  // The model points must be in place before the suppression loop below, which looks up each break
  // by its node index.
  f.pts3.reserve(loop.size());
  for (const auto& it : loop) f.pts3.push_back(it->p3);
  f.lens = prof.lens;
  f.per = prof.per;
  const double window = prof.window;

  const std::set<PointKey> consumed_set(options.consumed_points.begin(), options.consumed_points.end());
  const std::set<PointKey> chord_set(options.chord_points.begin(), options.chord_points.end());
  // Both kinds of earlier points block a break from starting a cut, while the chord points alone
  // are used again further down to exclude target segments.
  std::set<PointKey> blocked_keys(consumed_set);
  blocked_keys.insert(chord_set.begin(), chord_set.end());
  long long suppressed = 0;
  if (!blocked_keys.empty()) {
    std::vector<BreakPoint> kept;
    for (const BreakPoint& bp : breaks) {
      const Vec3& candidate = f.pts3[static_cast<std::size_t>(bp.index)];
      // The exact key lookup settles the common case cheaply; the distance loop then catches
      // breaks that lie within one window of a blocked point without rounding to the same key.
      bool drop = blocked_keys.count(_round_point_v1799(candidate)) > 0;
      if (!drop)
        for (const PointKey& b : blocked_keys)
          if (_dist(b, candidate) < window) {
            drop = true;
            break;
          }
      if (drop)
        ++suppressed;
      else
        kept.push_back(bp);
    }
    breaks = std::move(kept);
  }

  // A tag list of another length cannot be matched to the nodes by index, so it is ignored and the
  // search runs without provenance. The pointer refers into the options, which outlive the call.
  if (options.point_tags && static_cast<long long>(options.point_tags->size()) == f.n)
    f.tags = &*options.point_tags;
  f.edge_tol = std::max(options.interior_edge_tol, 0.0);
  std::vector<InteriorEdgePair> interior_pairs;
  for (const InteriorEdgePair& pair : options.interior_edge_pairs)
    if (finite3(pair.first) && finite3(pair.second)) interior_pairs.push_back(pair);

  // Only reported in the diagnostics; the break points above were already chosen with the optional
  // value itself.
  const double limit = options.scissor_deg ? *options.scissor_deg : CORNER_WAIST_SCISSOR_DEG;
  const double guard_frac = options.min_arc_frac ? *options.min_arc_frac : CORNER_WAIST_MIN_ARC_FRAC;
  // The larger bound applies. With a perimeter of 100, a fraction of 0.05 and a window of 3, the
  // guard is max(5, 6) = 6.
  f.guard = std::max(guard_frac * f.per, 2.0 * window);
  const double detour = CORNER_WAIST_MIN_DETOUR;
  long long rejected = 0, own_edge_skips = 0, foreign_face_skips = 0, existing_edge_skips = 0,
            existing_edge_direct = 0;
  std::vector<CornerWaistCandidate> accepted;

  auto make_candidate = [&](long long c, const BreakPoint& record, const WaistFarEnd& far,
                            bool via_edge) {
    CornerWaistCandidate cand;
    cand.ia = c;
    // The returned pair can hold only node indices, so a far end inside a segment is given as the
    // nearer node: k = 7 with t = 0.7 on 8 nodes becomes node 0. The precise place stays in
    // segment, segment_t and the points.
    cand.ib = far.exact_index ? *far.exact_index : (far.t <= 0.5 ? far.k : py_mod(far.k + 1, f.n));
    cand.width = far.width;
    cand.scissor = record.scissor;
    cand.kink = record.kink;
    cand.concentration = record.concentration;
    cand.segment = far.k;
    cand.segment_t = far.t;
    cand.point3 = far.q3;
    cand.point2 = far.q2;
    cand.exact = far.exact_index.has_value();
    cand.via_existing_edge = via_edge;
    return cand;
  };

  for (const BreakPoint& record : breaks) {
    const long long c = record.index;
    const Vec3& pc = f.pts3[static_cast<std::size_t>(c)];
    const NodeProvenance own = f.tag_sets(c);
    std::vector<Vec3> forbidden_far;
    // Collects the opposite ends of interior edges that start at this break. A tolerance of zero
    // switches this off.
    if (!interior_pairs.empty() && f.edge_tol > 0.0) {
      for (const auto& [first, second] : interior_pairs) {
        if (_dist(pc, first) <= f.edge_tol)
          forbidden_far.push_back(second);
        else if (_dist(pc, second) <= f.edge_tol)
          forbidden_far.push_back(first);
      }
    }
    if (!forbidden_far.empty()) {
      std::vector<FarPointHit> hits;
      // An opposite end that lies on the outline and passes the checks means an existing edge
      // already joins the two places, so the cut can follow it.
      for (const Vec3& far : forbidden_far)
        if (auto hit = f.locate_far_point(far, c)) hits.push_back(*hit);
      if (!hits.empty()) {
        std::stable_sort(hits.begin(), hits.end(),
                         [](const FarPointHit& a, const FarPointHit& b) { return a.width < b.width; });
        const FarPointHit& h = hits.front();
        ++existing_edge_direct;
        accepted.push_back(
            make_candidate(c, record, h, true));
        // Such a break is settled, and the ranked search below is not run for it.
        continue;
      }
    }
    std::vector<RankedFarEnd> ranked;
    for (long long k = 0; k < f.n; ++k) {
      const long long k2 = py_mod(k + 1, f.n);
      // Testing both ends also removes the two segments that touch the break node, where one end
      // has distance 0.
      if (std::min(f.shorter_arc(c, k), f.shorter_arc(c, k2)) < f.guard) continue;
      // Both nodes must carry the flag, so a segment that merely touches a cut node remains a
      // possible target; for chord points, one end is enough.
      if (loop[static_cast<std::size_t>(k)]->cut && loop[static_cast<std::size_t>(k2)]->cut) continue;
      if (!chord_set.empty() && (chord_set.count(_round_point_v1799(f.pts3[static_cast<std::size_t>(k)])) ||
                                 chord_set.count(_round_point_v1799(f.pts3[static_cast<std::size_t>(k2)]))))
        continue;
      if (f.tags) {
        std::set<long long> segment_edges, segment_faces;
        bool any = false;
        for (long long e : {k, k2}) {
          const auto& tag = (*f.tags)[static_cast<std::size_t>(e)];
          if (!tag) continue;
          any = true;
          segment_edges.insert(tag->edge_id);
          segment_faces.insert(tag->face_id);
        }
        // With tags in use, a segment that has none at either end cannot be checked and is left
        // out.
        if (!any) continue;
        // A far end on the break's own edge would cut along the border instead of across. If the
        // break knows edge 3 and the segment has edges 3 and 4, the shared 3 rules it out.
        if (!own.edges.empty() && shares(own.edges, segment_edges)) {
          ++own_edge_skips;
          continue;
        }
        // The opposite test for faces: at least one face must be common, or the cut would run into
        // another face. A break without face ids is not restricted.
        if (!own.faces.empty() && !shares(own.faces, segment_faces)) {
          ++foreign_face_skips;
          continue;
        }
      }
      auto [q3, t] = _closest_point_on_segment3_v1798(pc, f.pts3[static_cast<std::size_t>(k)],
                                                      f.pts3[static_cast<std::size_t>(k2)]);
      const double width = _dist(pc, q3);
      const double lk = f.lens[static_cast<std::size_t>(k)];
      // Entry k + 1 is needed here instead of k2, since k2 is 0 on the closing segment and the
      // interpolation would run backwards. With a perimeter of 20, a break at 18 and a hit at 3,
      // the modulo gives 5 forward, and the arc is min(5, 15) = 5.
      const double forward =
          py_mod(lk + t * (f.lens[static_cast<std::size_t>(k + 1)] - lk) - f.lens[static_cast<std::size_t>(c)], f.per);
      const double arc = std::min(forward, f.per - forward);
      ranked.push_back(RankedFarEnd{width, arc, k, t, q3});
    }
    std::stable_sort(ranked.begin(), ranked.end(), [](const RankedFarEnd& a, const RankedFarEnd& b) {
      if (a.width != b.width) return a.width < b.width;
      return a.k < b.k;
    });
    std::optional<WaistFarEnd> chosen_item;
    long long trials = 0;
    for (const RankedFarEnd& e : ranked) {
      // Rejects shallow cuts that hardly save any way along the border. At a ratio of 1.5, a chord
      // of 4 needs a boundary distance of at least 6. The floor keeps a chord of zero length from
      // meeting the test with any arc.
      if (e.arc < detour * std::max(e.width, LENGTH_FLOOR)) continue;
      bool near_existing = false;
      // Reached only when no direct hit was accepted; a cut to the same far end would then
      // duplicate the interior edge that was just turned down.
      for (const Vec3& far : forbidden_far)
        if (_dist(far, e.q3) <= f.edge_tol) {
          near_existing = true;
          break;
        }
      if (near_existing) {
        ++existing_edge_skips;
        continue;
      }
      // Counts only far ends that get as far as the containment test, which bounds the number of
      // those tests per break; the cheaper skips above are free.
      ++trials;
      if (trials > CORNER_WAIST_MAX_TRIALS) break;
      const std::optional<long long> exact_index = f.snap_exact(e.k, e.t);
      const std::optional<Vec2> q2 = f.domain_point(e.k, e.t);
      if (!f.chord_inside(c, e.k, exact_index, q2)) continue;
      // The list is sorted by width, so the first far end that passes is the nearest one. The
      // leading 0.0 fills the unused distance field.
      chosen_item = WaistFarEnd{0.0, e.width, e.k, e.t, e.q3, q2, exact_index};
      break;
    }
    if (!chosen_item)
      ++rejected;
    else
      accepted.push_back(make_candidate(c, record, *chosen_item, false));
  }

  // Sharpness comes before length: a break of 95 degrees with width 9 beats one of 80 degrees with
  // width 5. Width decides only between equal angles.
  std::stable_sort(accepted.begin(), accepted.end(),
                   [](const CornerWaistCandidate& a, const CornerWaistCandidate& b) {
                     if (a.scissor != b.scissor) return a.scissor > b.scissor;
                     return a.width < b.width;
                   });
  // Points into the vector, which must not be changed from here on.
  const CornerWaistCandidate* chosen = accepted.empty() ? nullptr : &accepted.front();

  if (best_out) {
    CornerWaistDiagnostics& d = *best_out;
    // Taken after suppression, so dropped breaks appear only in their own counter.
    const long long count = static_cast<long long>(breaks.size());
    const long long n_acc = static_cast<long long>(accepted.size());
    d.written = true;
    d.selection_rule = "corner-break-nearest";
    d.scissor_limit = limit;
    d.scissor_window = window;
    d.break_point_count = count;
    d.break_points.clear();
    // The list stops at 12 entries and its values are rounded for the report; the count above
    // still covers all remaining breaks.
    for (std::size_t i = 0; i < breaks.size() && i < 12; ++i)
      d.break_points.push_back(BreakPointSummary{breaks[i].index, py_round(breaks[i].scissor, 3),
                                                 py_round(breaks[i].concentration, 3)});
    d.scissor_concentration_floor = CORNER_WAIST_MIN_CONCENTRATION;
    d.break_point_rejected = rejected;
    d.break_point_suppressed_at_cuts = suppressed;
    d.consumed_point_count = static_cast<long long>(consumed_set.size());
    d.chord_point_count = static_cast<long long>(chord_set.size());
    d.own_edge_target_skips = own_edge_skips;
    d.foreign_face_target_skips = foreign_face_skips;
    d.existing_edge_target_skips = existing_edge_skips;
    d.existing_edge_direct_count = existing_edge_direct;
    d.provenance_tagged = f.tags != nullptr;
    d.interior_edge_pair_count = static_cast<long long>(interior_pairs.size());
    d.coarse_candidate_count = count;
    d.metric_valid_coarse_candidate_count = count;
    d.stationary_metric_candidate_count = n_acc;
    d.automatic_metric_candidate_count = n_acc;
    d.valid_coarse_candidate_count = n_acc;
    d.stationary_probe_count = count;
    d.refined_candidate_count = 0;
    d.refinement_metric_count = 0;
    d.containment_trial_count = count;
    d.containment_trial_limit = count;
    d.containment_limit_reached = false;
    d.contrast = 0.0;
    d.prominence = 0.0;
    d.prominence_other = 0.0;
    d.local_floor_a = 1.0;
    d.local_floor_b = 1.0;
    d.contrast_side_a = 1.0;
    d.contrast_side_b = 1.0;
    d.contrast_shift = 0.0;
    d.min_contrast = 0.0;
    d.min_local_floor = 0.0;
    d.prominent_score = 0.0;
    d.prominent_contrast = 0.0;
    d.stationary_pair = true;
    d.automatic_confidence = chosen != nullptr;
    d.top.clear();
    for (std::size_t i = 0; i < accepted.size() && i < 12; ++i)
      d.top.push_back(CornerWaistTopEntry{accepted[i].ia, accepted[i].ib,
                                          py_round(accepted[i].width, 6),
                                          py_round(accepted[i].scissor, 3)});
    if (chosen) {
      d.i = chosen->ia;
      d.j = chosen->ib;
      d.width = chosen->width;
      d.score = 0.0;
      d.fired_score = 0.0;
      d.fired_contrast = 0.0;
      d.fired_floor_a = 1.0;
      d.fired_floor_b = 1.0;
      d.fired_width = chosen->width;
      d.fired_i = chosen->ia;
      d.fired_j = chosen->ib;
      d.shortest_valid_width = chosen->width;
      d.scissor_deg = chosen->scissor;
      d.kink_deg = chosen->kink;
      d.scissor_concentration = chosen->concentration;
      d.ib_exact = chosen->exact;
      d.ib_segment = chosen->segment;
      d.ib_segment_t = chosen->segment_t;
      d.ib_point3 = chosen->point3;
      d.ib_point2 = chosen->point2;
      d.via_existing_edge = chosen->via_existing_edge;
    } else {
      // Values left by an earlier search stay untouched: a record that already holds a width of
      // 3.2 keeps it, and an empty one gets 0.0.
      if (!d.score) d.score = 9.9;
      if (!d.width) d.width = 0.0;
      if (!d.arc_small) d.arc_small = 0.0;
      if (!d.arc_big) d.arc_big = 0.0;
      if (!d.disparity) d.disparity = 1.0;
    }
  }
  if (!chosen) return std::nullopt;
  return std::make_pair(chosen->ia, chosen->ib);
}

}  // namespace zr_vantro_engine
