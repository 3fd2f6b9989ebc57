/*
 * Turns a region's closed 3-D perimeter into one neck diagnosis and flattens that diagnosis into
 * log values. The points are checked, paired with 2-D domain points as a loop, and handed to one
 * of two waist searches, whose record is kept beside the index pair it returns. A found pair is
 * measured again along the 3-D outline, put through the void test when a projection is given, and
 * only then reported as fired. Loop, 2-D polygon and 3-D points share one index order, so a found
 * index is valid in each of them.
 */
#include "zr_vantro_engine/neck_preflight.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "zr_vantro_engine/errors.hpp"
#include "zr_vantro_engine/neck_search_memo.hpp"
#include "zr_vantro_engine/plane_mapping.hpp"
#include "zr_vantro_engine/py_compat.hpp"
#include "zr_vantro_engine/tolerances.hpp"
#include "zr_vantro_engine/waist_measures.hpp"

namespace zr_vantro_engine {

namespace {

// Throws at the first NaN or infinite coordinate, naming the index of its point. Perimeter points
// are read before domain points, so a perimeter fault is the one reported when both lists have
// one.
void require_finite(const std::vector<Vec3>& pts3, const std::optional<NeckPreflightMapping>& m) {
  for (std::size_t i = 0; i < pts3.size(); ++i)
    for (double c : pts3[i])
      if (!std::isfinite(c))
        throw NonFiniteInputError("neck preflight: perimeter point " + std::to_string(i) +
                                  " is not finite");
  if (m)
    for (std::size_t i = 0; i < m->points2.size(); ++i)
      for (double c : m->points2[i])
        if (!std::isfinite(c))
          throw NonFiniteInputError("neck preflight: domain point " + std::to_string(i) +
                                    " is not finite");
}

// Fills the fired-record keys that come from the corner-break search's record.
void take_corner(NeckPreflight& r, const CornerWaistDiagnostics& near) {
  // A fired_ value wins over the plain one of the same name. The score ends at 0.0 when neither is
  // set.
  r.score = near.fired_score ? *near.fired_score : (near.score ? *near.score : 0.0);
  r.contrast = near.fired_contrast ? *near.fired_contrast : near.contrast;
  r.prominence = r.contrast;
  r.prominence_other = std::min(near.contrast_side_a, near.contrast_side_b);
  r.local_floor_a = near.fired_floor_a ? *near.fired_floor_a : near.local_floor_a;
  r.local_floor_b = near.fired_floor_b ? *near.fired_floor_b : near.local_floor_b;
  r.selection_rule = near.selection_rule;
  r.scissor_deg = near.scissor_deg.value_or(0.0);
  r.scissor_limit = near.scissor_limit;
  r.break_point_count = near.break_point_count;
  r.break_point_rejected = near.break_point_rejected;
  r.break_point_suppressed_at_cuts = near.break_point_suppressed_at_cuts;
  r.own_edge_target_skips = near.own_edge_target_skips;
  r.foreign_face_target_skips = near.foreign_face_target_skips;
  r.existing_edge_target_skips = near.existing_edge_target_skips;
  r.existing_edge_direct_count = near.existing_edge_direct_count;
  r.via_existing_edge = near.via_existing_edge.value_or(false);
  r.provenance_tagged = near.provenance_tagged;
  r.break_points = near.break_points;
  r.ib_exact = near.ib_exact.value_or(true);
  r.ib_segment = near.ib_segment.value_or(-1);
  r.ib_segment_t = near.ib_segment_t.value_or(0.0);
  r.ib_point3 = near.ib_point3;
  r.ib_point2 = near.ib_point2;
  r.stationary_pair = near.stationary_pair;
  r.automatic_confidence = near.automatic_confidence;
  r.shortest_valid_width = near.shortest_valid_width.value_or(r.width);
  r.coarse_candidate_count = near.coarse_candidate_count;
  r.valid_coarse_candidate_count = near.valid_coarse_candidate_count;
  r.metric_valid_coarse_candidate_count = near.metric_valid_coarse_candidate_count;
  r.stationary_metric_candidate_count = near.stationary_metric_candidate_count;
  r.automatic_metric_candidate_count = near.automatic_metric_candidate_count;
  r.stationary_probe_count = near.stationary_probe_count;
  r.refined_candidate_count = near.refined_candidate_count;
  r.refinement_metric_count = near.refinement_metric_count;
  r.containment_trial_count = near.containment_trial_count;
  r.containment_trial_limit = near.containment_trial_limit;
  r.containment_limit_reached = near.containment_limit_reached;
  r.top = near.top;
}

// The same from the shortest-waist search's record; keys it does not write keep the defaults.
void take_shortest(NeckPreflight& r, const NeckSearchDiagnostics& near) {
  r.score = near.fired_score ? *near.fired_score : near.score.value_or(0.0);
  r.contrast = near.fired_contrast ? *near.fired_contrast : near.contrast.value_or(0.0);
  r.prominence = r.contrast;
  // The search's contrast is the larger of the two side contrasts, so the smaller one is reported
  // as the other prominence: sides of 1.6 and 1.2 give prominence 1.6 and prominence_other 1.2. An
  // unset side counts as 1.0, meaning no widening on that side.
  r.prominence_other = std::min(near.contrast_side_a.value_or(1.0), near.contrast_side_b.value_or(1.0));
  r.local_floor_a = near.fired_floor_a ? *near.fired_floor_a : near.local_floor_a.value_or(1.0);
  r.local_floor_b = near.fired_floor_b ? *near.fired_floor_b : near.local_floor_b.value_or(1.0);
  r.selection_rule = near.selection_rule.value_or("corner-break-nearest");
  r.stationary_pair = near.stationary_pair.value_or(false);
  r.automatic_confidence = near.automatic_confidence.value_or(false);
  r.shortest_valid_width = near.shortest_valid_width.value_or(r.width);
  r.coarse_candidate_count = near.coarse_candidate_count.value_or(0);
  r.valid_coarse_candidate_count = near.valid_coarse_candidate_count.value_or(0);
  r.metric_valid_coarse_candidate_count = near.metric_valid_coarse_candidate_count.value_or(0);
  r.stationary_metric_candidate_count = near.stationary_metric_candidate_count.value_or(0);
  r.automatic_metric_candidate_count = near.automatic_metric_candidate_count.value_or(0);
  r.stationary_probe_count = near.stationary_probe_count.value_or(0);
  r.refined_candidate_count = near.refined_candidate_count.value_or(0);
  r.refinement_metric_count = near.refinement_metric_count.value_or(0);
  r.containment_trial_count = near.containment_trial_count.value_or(0);
  r.containment_trial_limit = near.containment_trial_limit.value_or(0);
  r.containment_limit_reached = near.containment_limit_reached.value_or(false);
  // This rule's ranking goes to neck_top, not top, because the entry types differ. It is engaged
  // even when the list is empty, while the corner-break rule leaves it unset.
  r.neck_top = near.top.value_or(std::vector<NeckTopRecord>{});
}

// Tells whether the search filled its record. _find_neck leaves the record untouched when the
// perimeter has no length or no coarse pair can be measured; otherwise it sets score, i, top and
// the rule name together, so one engaged field is proof enough.
bool shortest_written(const NeckSearchDiagnostics& d) {
  return d.selection_rule || d.score || d.i || d.top || d.coarse_candidate_count || d.fired_i;
}

}  // namespace

std::optional<NeckPreflight> neck_preflight(const std::vector<Vec3>& perimeter_pts3,
                                            const NeckPreflightOptions& options) {
  return neck_preflight_with_rule(WAIST_SELECTION_RULE, perimeter_pts3, options);
}

std::optional<NeckPreflight> neck_preflight_with_rule(const std::string& rule,
                                                      const std::vector<Vec3>& perimeter_pts3,
                                                      const NeckPreflightOptions& options) {
  // Runs before the plane fit and the search because NaN compares false both ways: it would slip
  // past limits written as "reject if greater" and upset the ranking by width.
  require_finite(perimeter_pts3, options.mapping);
  ItemLoop loop;
  To3dFn lift;
  if (!options.mapping) {
    const PlaneMapping plane = make_plane_mapping(perimeter_pts3);
    lift = plane.to3d_fn();
    loop = make_loop(perimeter_pts3, plane.to2d_fn());
  } else {
    // The loop below reads points2 with the perimeter's index, so a shorter list would be read
    // past its end.
    if (options.mapping->points2.size() != perimeter_pts3.size())
      throw std::invalid_argument("mapping: 2-D and 3-D perimeter lengths differ");
    lift = options.mapping->to3d;
    loop.reserve(perimeter_pts3.size());
    for (std::size_t i = 0; i < perimeter_pts3.size(); ++i) {
      auto item = std::make_shared<LoopItem>();
      item->p3 = perimeter_pts3[i];
      item->p2 = options.mapping->points2[i];
      item->locked = true;
      item->forced = false;
      loop.push_back(std::move(item));
    }
  }
  std::vector<Vec2> poly2;
  poly2.reserve(loop.size());
  for (const auto& it : loop) poly2.push_back(it->p2);

  const bool corner_rule = rule == "corner-break-nearest";
  CornerWaistDiagnostics corner_near;
  NeckSearchDiagnostics shortest_near;
  std::optional<std::pair<long long, long long>> found;
  if (corner_rule) {
    CornerWaistOptions o;
    o.to3d = lift;
    o.consumed_points = options.consumed_points;
    o.chord_points = options.chord_points;
    o.point_tags = options.point_tags;
    o.interior_edge_pairs = options.interior_edge_pairs;
    o.interior_edge_tol = options.interior_edge_tol;
    found = _find_corner_waist_v1798(loop, poly2, o, &corner_near);
  } else {
    // soft_ratio and min_disparity have no counterpart in the options and keep the defaults of
    // NeckThresholds.
    NeckThresholds t;
    t.neck_ratio = options.neck_ratio;
    t.min_arc_frac = options.min_arc_frac;
    t.min_contrast = options.min_contrast;
    t.min_local_floor = options.min_local_floor;
    t.prominent_score = options.prominent_score;
    t.prominent_contrast = options.prominent_contrast;
    found = find_neck_remembered(loop, poly2, t, shortest_near);
  }

  // Without a pair, the result depends on whether the search left diagnostics: if so they are
  // moved into a not_fired record, whose own measurement fields stay at their defaults; if not,
  // there is no record at all.
  if (!found) {
    NeckPreflight r;
    r.shape = NeckPreflight::Shape::not_fired;
    r.fired = false;
    if (corner_rule) {
      if (!corner_near.written) return std::nullopt;
      r.corner = std::move(corner_near);
    } else {
      if (!shortest_written(shortest_near)) return std::nullopt;
      r.shortest = std::move(shortest_near);
    }
    return r;
  }

  const auto [ia, ib] = *found;
  std::vector<Vec3> pts3;
  pts3.reserve(loop.size());
  for (const auto& it : loop) pts3.push_back(it->p3);
  const long long n = static_cast<long long>(pts3.size());
  const ClosedArcLengths arc = _closed_arc_lengths3_v1798(pts3);
  const std::vector<double>& lens3 = arc.lens;
  const double per3 = arc.per;
  const Vec3& pa = pts3[py_index(ia, pts3.size())];
  // The modulo carries the forward arc across the loop's start. With a perimeter of 10, ia at 8
  // and ib at 1, it is (1 - 8) mod 10 = 3, and the backward arc is 7.
  double arc_fwd = py_mod(py_at(lens3, ib) - py_at(lens3, ia), per3);
  double width = _dist(pa, pts3[py_index(ib, pts3.size())]);

  // The corner-break search may end the waist inside a segment instead of at an item. Width and
  // arc are then measured to that exact point, while ib still names an item.
  if (corner_rule && corner_near.ib_exact.has_value() && !*corner_near.ib_exact &&
      corner_near.ib_point3) {
    const Vec3 exact_point = *corner_near.ib_point3;
    width = _dist(pa, exact_point);
    const long long segment = corner_near.ib_segment.value_or(ib);
    const double fraction = corner_near.ib_segment_t.value_or(0.0);
    if (segment >= 0 && segment < n) {
      const std::size_t s = static_cast<std::size_t>(segment);
      // Interpolates the arc length within the segment: one running from 4.0 to 6.0 with fraction
      // 0.25 gives 4.5, and with ia at 1.0 a forward arc of 3.5. Segment n - 1 closes the loop, so
      // lens3 must hold n + 1 entries.
      const double exact_arc = lens3[s] + fraction * (lens3[s + 1] - lens3[s]);
      arc_fwd = py_mod(exact_arc - py_at(lens3, ia), per3);
    }
  }

  const double arc_back = per3 - arc_fwd;
  const double arc_small = std::min(arc_fwd, arc_back);
  const double arc_big = std::max(arc_fwd, arc_back);

  // Void test: nine evenly spaced points of the straight 2-D chord are lifted and projected, and
  // the ten pieces between the two ends are summed. Where the chord leaves the surface, projection
  // pulls the points back onto it, so the path grows longer than the direct width.
  if (options.project) {
    const Vec2 a2 = loop[py_index(ia, loop.size())]->p2;
    const Vec2 b2 = loop[py_index(ib, loop.size())]->p2;
    Vec3 prev = pa;
    double clen = 0.0;
    for (int s = 1; s <= 9; ++s) {
      const double t = s / 10.0;
      const Vec2 q{a2[0] + (b2[0] - a2[0]) * t, a2[1] + (b2[1] - a2[1]) * t};
      const Vec3 p = options.project(lift(q));
      clen += _dist(prev, p);
      prev = p;
    }
    clen += _dist(prev, pts3[py_index(ib, pts3.size())]);
    // The limit is strict: at width 2.0 a path of 5.5 is a void, and one of exactly 5.0 still
    // passes. The floor keeps the limit from collapsing to zero when the ends coincide.
    if (clen > 2.5 * std::max(width, LENGTH_FLOOR)) {
      NeckPreflight r;
      r.shape = NeckPreflight::Shape::void_neck;
      r.fired = false;
      r.void_ = true;
      // Score and disparity are fixed values on a void record, not measurements of the pair. The
      // indices and the forward and backward arcs keep their defaults, so the rejected pair cannot
      // be read from it.
      r.score = 9.9;
      r.contrast = corner_rule ? corner_near.contrast : shortest_near.contrast.value_or(0.0);
      r.prominence = r.contrast;
      r.width = width;
      r.arc_small = arc_small;
      r.arc_big = arc_big;
      r.disparity = 1.0;
      return r;
    }
  }

  NeckPreflight r;
  r.shape = NeckPreflight::Shape::fired;
  r.fired = true;
  r.ia = ia;
  r.ib = ib;
  // Must be set before the take_ calls below, which fall back on r.width when the search gives no
  // shortest valid width.
  r.width = width;
  r.arc_fwd = arc_fwd;
  r.arc_back = arc_back;
  r.arc_small = arc_small;
  r.arc_big = arc_big;
  // Arcs of 3 and 7 give about 2.33; equal arcs give 1. The floor guards the division when both
  // ends lie at the same place on the outline.
  r.disparity = arc_big / std::max(arc_small, LENGTH_FLOOR);
  if (corner_rule)
    take_corner(r, corner_near);
  else
    take_shortest(r, shortest_near);
  return r;
}

ProgressData neck_preflight_log_fields(const std::optional<NeckPreflight>& record) {
  // The order is relied on below: the setters address keys by position, so inserting or moving a
  // name shifts the numbers passed to them (8 is arc_small, 13 is i).
  static const char* const keys[] = {"fired", "void", "width", "score", "prominence",
                                     "prominence_other", "local_floor_a", "local_floor_b",
                                     "arc_small", "arc_big", "disparity", "ia", "ib", "i", "j"};
  ProgressData out;
  // Every key is entered without a value first, so the result has the same fifteen entries in the
  // same order for any record, or for none.
  for (const char* k : keys) out.emplace_back(k, std::monostate{});
  if (!record) return out;
  const NeckPreflight& r = *record;
  auto set = [&](std::size_t idx, ProgressValue v) { out[idx].second = std::move(v); };
  // An unset measurement leaves its key without a value, which keeps "not measured" apart from a
  // measured zero.
  auto set_opt_d = [&](std::size_t idx, const std::optional<double>& v) {
    if (v) set(idx, *v);
  };
  auto set_opt_i = [&](std::size_t idx, const std::optional<long long>& v) {
    if (v) set(idx, *v);
  };
  set(0, r.fired);
  // The void key gets a value on this shape alone; on the others it stays empty rather than false.
  if (r.shape == NeckPreflight::Shape::void_neck) {
    set(1, true);
    set(2, r.width);
    set(3, r.score);
    set(4, r.prominence);
    set(8, r.arc_small);
    set(9, r.arc_big);
    set(10, r.disparity);
    return out;
  }
  if (r.shape == NeckPreflight::Shape::fired) {
    set(2, r.width);
    set(3, r.score);
    set(4, r.prominence);
    set(5, r.prominence_other);
    set(6, r.local_floor_a);
    set(7, r.local_floor_b);
    set(8, r.arc_small);
    set(9, r.arc_big);
    set(10, r.disparity);
    set(11, r.ia);
    set(12, r.ib);
    return out;
  }
  // Only a not_fired record gets here. Its best candidate goes under i and j, leaving ia and ib
  // empty, so a logged candidate is not mistaken for a fired pair.
  if (r.corner) {
    const CornerWaistDiagnostics& d = *r.corner;
    set_opt_d(2, d.width);
    set_opt_d(3, d.score);
    set(4, d.prominence);
    set(5, d.prominence_other);
    set(6, d.local_floor_a);
    set(7, d.local_floor_b);
    set_opt_d(8, d.arc_small);
    set_opt_d(9, d.arc_big);
    set_opt_d(10, d.disparity);
    set_opt_i(13, d.i);
    set_opt_i(14, d.j);
  } else if (r.shortest) {
    const NeckSearchDiagnostics& d = *r.shortest;
    set_opt_d(2, d.width);
    set_opt_d(3, d.score);
    set_opt_d(4, d.prominence);
    set_opt_d(5, d.prominence_other);
    set_opt_d(6, d.local_floor_a);
    set_opt_d(7, d.local_floor_b);
    set_opt_d(8, d.arc_small);
    set_opt_d(9, d.arc_big);
    set_opt_d(10, d.disparity);
    set_opt_i(13, d.i);
    set_opt_i(14, d.j);
  }
  return out;
}

}  // namespace zr_vantro_engine
