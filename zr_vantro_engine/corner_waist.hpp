// The corner-break waist rule: a region outline is cut from a concave break point to the
// nearest admissible place of the same outline. Every break point gets its own nearest far end
// (nearest first, the boundary detour at least 1.5 times the chord, the chord inside the 2-D
// outline); the break point with the largest scissor angle wins. Junctions and chords of earlier
// cuts, provenance tags (which edge and face each outline node comes from) and edges interior to
// the region keep cuts from being planned where they would harm the mesh.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "zr_vantro_engine/loop_item.hpp"
#include "zr_vantro_engine/vec.hpp"
#include "zr_vantro_engine/waist_measures.hpp"

namespace zr_vantro_engine {

// The outline edge and the face that the add-in matched to one outline node (ids compared for
// equality only).
struct PointTag {
  long long edge_id = 0;
  long long face_id = 0;
  bool operator==(const PointTag&) const = default;
};
using PointTags = std::vector<std::optional<PointTag>>;
// The two model end points of one edge shared by two faces of the region.
using InteriorEdgePair = std::pair<Vec3, Vec3>;

// The edge ids and face ids tagged at a node and its two neighbours.
struct NodeProvenance {
  std::set<long long> edges;
  std::set<long long> faces;
};

// Where a target point lies on the outline: distance to it, waist width from the break node,
// segment k and parameter t, the model and domain points, and the node it coincides with.
struct FarPointHit {
  double distance = 0.0;
  double width = 0.0;
  long long k = 0;
  double t = 0.0;
  Vec3 q3{};
  std::optional<Vec2> q2;
  std::optional<long long> exact_index;
};

// The clamped closest point of the segment start-end to `point`, with its parameter in [0, 1];
// a segment of squared length <= 1e-24 gives its start and 0.
std::pair<Vec3, double> _closest_point_on_segment3_v1798(const Vec3& point, const Vec3& start,
                                                         const Vec3& end);

// Whether the chord from vertex `ia` to the point `q2` on polygon edge `segment_index` lies inside
// the polygon (tested on a copy with q2 inserted). True without a polygon or a point.
bool _chord_inside_poly2_v1798(const std::vector<Vec2>& poly2, long long ia,
                               long long segment_index, const std::optional<Vec2>& q2);

// One accepted far end of a break point.
struct CornerWaistCandidate {
  long long ia = 0;
  long long ib = 0;
  double width = 0.0;
  double scissor = 0.0;
  double kink = 0.0;
  double concentration = 0.0;
  long long segment = 0;
  double segment_t = 0.0;
  Vec3 point3{};
  std::optional<Vec2> point2;
  bool exact = false;
  bool via_existing_edge = false;
};

struct BreakPointSummary {
  long long index = 0;
  double scissor = 0.0;        // 3 decimals
  double concentration = 0.0;  // 3 decimals
  bool operator==(const BreakPointSummary&) const = default;
};

struct CornerWaistTopEntry {
  long long i = 0;
  long long j = 0;
  double width = 0.0;    // 6 decimals
  double scissor = 0.0;  // 3 decimals
  bool operator==(const CornerWaistTopEntry&) const = default;
};

// What the corner-break search reports. The first block is written on every call; the winner
// block only when a waist is chosen; the five no-waist values only where the record does not
// hold them yet. Keys named as the shortest-waist search's diagnostics carry neutral values.
struct CornerWaistDiagnostics {
  bool written = false;  // the search has written this record
  // first block
  std::string selection_rule;
  double scissor_limit = 0.0;
  double scissor_window = 0.0;
  long long break_point_count = 0;
  std::vector<BreakPointSummary> break_points;
  double scissor_concentration_floor = 0.0;
  long long break_point_rejected = 0;
  long long break_point_suppressed_at_cuts = 0;
  long long consumed_point_count = 0;
  long long chord_point_count = 0;
  long long own_edge_target_skips = 0;
  long long foreign_face_target_skips = 0;
  long long existing_edge_target_skips = 0;
  long long existing_edge_direct_count = 0;
  bool provenance_tagged = false;
  long long interior_edge_pair_count = 0;
  long long coarse_candidate_count = 0;
  long long metric_valid_coarse_candidate_count = 0;
  long long stationary_metric_candidate_count = 0;
  long long automatic_metric_candidate_count = 0;
  long long valid_coarse_candidate_count = 0;
  long long stationary_probe_count = 0;
  long long refined_candidate_count = 0;
  long long refinement_metric_count = 0;
  long long containment_trial_count = 0;
  long long containment_trial_limit = 0;
  bool containment_limit_reached = false;
  double contrast = 0.0;
  double prominence = 0.0;
  double prominence_other = 0.0;
  double local_floor_a = 1.0;
  double local_floor_b = 1.0;
  double contrast_side_a = 1.0;
  double contrast_side_b = 1.0;
  double contrast_shift = 0.0;
  double min_contrast = 0.0;
  double min_local_floor = 0.0;
  double prominent_score = 0.0;
  double prominent_contrast = 0.0;
  bool stationary_pair = true;
  bool automatic_confidence = false;
  std::vector<CornerWaistTopEntry> top;
  // winner block
  std::optional<long long> i, j;
  std::optional<double> width;
  std::optional<double> score;
  std::optional<double> fired_score, fired_contrast, fired_floor_a, fired_floor_b, fired_width;
  std::optional<long long> fired_i, fired_j;
  std::optional<double> shortest_valid_width;
  std::optional<double> scissor_deg, kink_deg, scissor_concentration;
  std::optional<bool> ib_exact;
  std::optional<long long> ib_segment;
  std::optional<double> ib_segment_t;
  std::optional<Vec3> ib_point3;
  std::optional<Vec2> ib_point2;
  std::optional<bool> via_existing_edge;
  // no-waist values (with score and width above)
  std::optional<double> arc_small, arc_big, disparity;
};

// Inputs of the search besides the loop and its polygon; none means the engine constants.
struct CornerWaistOptions {
  To3dFn to3d;
  std::optional<double> scissor_deg;
  std::optional<double> window_frac;
  std::optional<double> min_arc_frac;
  std::vector<PointKey> consumed_points;
  std::vector<PointKey> chord_points;
  std::optional<PointTags> point_tags;
  // Pairs with a coordinate that is not a finite number are skipped (and not counted).
  std::vector<InteriorEdgePair> interior_edge_pairs;
  double interior_edge_tol = 0.0;
};

// The winning pair (break node, far node), or none. `best_out`, when given, receives the
// diagnostics.
std::optional<std::pair<long long, long long>> _find_corner_waist_v1798(
    const ItemLoop& loop, const std::vector<Vec2>& poly2, const CornerWaistOptions& options = {},
    CornerWaistDiagnostics* best_out = nullptr);

}  // namespace zr_vantro_engine
