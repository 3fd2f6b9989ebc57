// The pre-layout bottleneck check of one region: runs the engine's waist rule on the region's
// closed perimeter, measures the waist it finds along the outline in model space, rejects a waist
// whose ends face each other across a void (the surface path along the straight domain chord is
// more than 2.5 times the width), and reports one record. Pure geometry: no state, no logging.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zr_vantro_engine/corner_waist.hpp"
#include "zr_vantro_engine/frame.hpp"
#include "zr_vantro_engine/loop_item.hpp"
#include "zr_vantro_engine/neck_search.hpp"
#include "zr_vantro_engine/vec.hpp"

namespace zr_vantro_engine {

// The region's domain: one 2-D point per perimeter point (same order) and the lift back to the
// model.
struct NeckPreflightMapping {
  std::vector<Vec2> points2;
  To3dFn to3d;
};

struct NeckPreflightOptions {
  std::optional<NeckPreflightMapping> mapping;  // none: the perimeter's best-fit plane
  // Thresholds of the shortest-waist rule only.
  double neck_ratio = 0.12;
  double min_arc_frac = 0.01;
  // The closest point of the region's surface; none turns the void test off.
  SurfaceProjectFn project;
  double min_contrast = 1.18;
  double min_local_floor = 0.82;
  double prominent_score = 0.42;
  double prominent_contrast = 1.45;
  // Inputs of the corner-break rule only: keys of the junction end points and of the interior
  // chord samples of cuts already made, provenance tags, interior edges and their tolerance.
  std::vector<PointKey> consumed_points;
  std::vector<PointKey> chord_points;
  std::optional<PointTags> point_tags;
  std::vector<InteriorEdgePair> interior_edge_pairs;
  double interior_edge_tol = 0.0;
};

// The neck diagnosis, in one of three shapes.
struct NeckPreflight {
  enum class Shape {
    fired,      // a waist that passed the void test
    void_neck,  // a waist whose ends are close in space but far apart over the surface
    not_fired,  // no waist: the search's own record, with fired false
  };
  Shape shape = Shape::not_fired;
  bool fired = false;
  bool void_ = false;  // true on the void record only

  // Fired record (the void record fills score, contrast, prominence, width, arc_small, arc_big
  // and disparity).
  long long ia = 0;
  long long ib = 0;
  double score = 0.0;
  double contrast = 0.0;
  double prominence = 0.0;
  double prominence_other = 1.0;
  double local_floor_a = 1.0;
  double local_floor_b = 1.0;
  double width = 0.0;
  double arc_fwd = 0.0;
  double arc_back = 0.0;
  double arc_small = 0.0;
  double arc_big = 0.0;
  double disparity = 1.0;
  std::string selection_rule = "corner-break-nearest";
  double scissor_deg = 0.0;
  double scissor_limit = 0.0;
  long long break_point_count = 0;
  long long break_point_rejected = 0;
  long long break_point_suppressed_at_cuts = 0;
  long long own_edge_target_skips = 0;
  long long foreign_face_target_skips = 0;
  long long existing_edge_target_skips = 0;
  long long existing_edge_direct_count = 0;
  bool via_existing_edge = false;
  bool provenance_tagged = false;
  std::vector<BreakPointSummary> break_points;
  bool ib_exact = true;
  long long ib_segment = -1;
  double ib_segment_t = 0.0;
  std::optional<Vec3> ib_point3;
  std::optional<Vec2> ib_point2;
  bool stationary_pair = false;
  bool automatic_confidence = false;
  double shortest_valid_width = 0.0;
  long long coarse_candidate_count = 0;
  long long valid_coarse_candidate_count = 0;
  long long metric_valid_coarse_candidate_count = 0;
  long long stationary_metric_candidate_count = 0;
  long long automatic_metric_candidate_count = 0;
  long long stationary_probe_count = 0;
  long long refined_candidate_count = 0;
  long long refinement_metric_count = 0;
  long long containment_trial_count = 0;
  long long containment_trial_limit = 0;
  bool containment_limit_reached = false;
  std::vector<CornerWaistTopEntry> top;                 // corner-break rule
  std::optional<std::vector<NeckTopRecord>> neck_top;   // shortest-waist rule
  std::optional<bool> ib_inserted;                      // set by the waist endpoint insertion
  // Set on the record of a cut the caller prescribed (two outline positions).
  std::optional<long long> contrast_shift;
  std::optional<bool> manual_override;

  // Not-fired record: the search's diagnostics (one of the two, by rule).
  std::optional<CornerWaistDiagnostics> corner;
  std::optional<NeckSearchDiagnostics> shortest;
};

// The neck diagnosis of the closed perimeter `perimeter_pts3` (no closing duplicate) under the
// engine's waist rule, or none when the search wrote nothing. Raises std::invalid_argument
// "mapping: 2-D and 3-D perimeter lengths differ" for a mapping of another length, and
// NonFiniteInputError for a point that is not finite; failures of the mapping, the projection
// and the search pass through.
std::optional<NeckPreflight> neck_preflight(const std::vector<Vec3>& perimeter_pts3,
                                            const NeckPreflightOptions& options = {});

// The same under the waist rule named `rule` ("corner-break-nearest", or any other text for the
// shortest-waist search).
std::optional<NeckPreflight> neck_preflight_with_rule(const std::string& rule,
                                                      const std::vector<Vec3>& perimeter_pts3,
                                                      const NeckPreflightOptions& options = {});

// The values a caller logs of a preflight result under the keys fired, void, width, score,
// prominence, prominence_other, local_floor_a, local_floor_b, arc_small, arc_big, disparity, ia,
// ib, i, j, in that order; a key the record does not hold (or no record) gives no value.
ProgressData neck_preflight_log_fields(const std::optional<NeckPreflight>& record);

}  // namespace zr_vantro_engine
