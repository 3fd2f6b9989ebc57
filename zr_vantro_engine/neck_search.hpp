// Neck search on closed region loops: the narrowest clear waist of a loop, a pair of items whose
// 3-D distance is small against the shorter boundary arc between them, whose cross-section
// widens toward at least one side, whose ends are corners or meet the boundary squarely, and
// whose 2-D chord stays inside the loop's layout outline.
#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zr_vantro_engine/loop_item.hpp"
#include "zr_vantro_engine/vec.hpp"

namespace zr_vantro_engine {

// How the cross-sections next to a boundary pair open out, relative to the pair's width.
struct LocalContrast {
  double contrast = 1.0;  // widest cross-section on either side / width
  double side_a = 1.0;    // widest on side a (forward from i to j) / width
  double side_b = 1.0;    // widest on side b (forward from j to i) / width
  double floor_a = 1.0;   // narrowest near cross-section on side a / width
  double floor_b = 1.0;   // the same on side b
  long long max_shift = 0;
  bool operator==(const LocalContrast&) const = default;
};

// Indices are truncated toward zero and taken modulo n. Loops of fewer than 8 points give all
// ones with shift 0; a pair whose points coincide gives infinite contrasts, floors 1, shift 0.
LocalContrast _neck_local_contrast3(const std::vector<Vec3>& pts3, double i, double j,
                                    double stride = 1);

// The index shifts at which the local contrast measures, ascending, and the largest of them that
// still feeds the floors.
struct ContrastShifts {
  std::vector<long long> shifts;
  long long local_limit = 0;
};
ContrastShifts neck_contrast_shifts(long long max_shift, long long stride);
// The same shifts held without asking for memory: the contrast of every candidate pair of a
// search measures them.
struct ContrastShiftSet {
  std::array<long long, 7> shifts{};
  std::size_t count = 0;
  long long local_limit = 0;
};

// One evaluated boundary pair.
struct NeckCandidate {
  long long i = 0;
  long long j = 0;
  double width = 0.0;
  double score = 0.0;
  double arc_small = 0.0;
  double arc_big = 0.0;
  double disparity = 0.0;
  double contrast = 0.0;
  double contrast_side_a = 0.0;
  double contrast_side_b = 0.0;
  double local_floor_a = 0.0;
  double local_floor_b = 0.0;
  long long contrast_shift = 0;
  bool valid = false;
  bool stationary_pair = false;
};

// The search's thresholds.
struct NeckThresholds {
  double neck_ratio = 0.12;
  double min_arc_frac = 0.01;
  double soft_ratio = 0.28;
  double min_disparity = 2.5;
  double min_contrast = 1.18;
  double min_local_floor = 0.82;
  double prominent_score = 0.42;
  double prominent_contrast = 1.45;
};

// The validity rule of a pair: enough contrast, both floors high enough, and a standard neck
// (score within neck_ratio, or within soft_ratio with a lopsided split) or a prominent one.
bool neck_pair_valid(double score, double disparity, const LocalContrast& lc,
                     const NeckThresholds& t = {});
// The contrast an automatic cut needs: max(1.05 min_contrast, 1.25).
double neck_clear_contrast(double min_contrast);
// Valid, both ends explicit, and contrast >= clear_contrast. False for no candidate.
bool neck_automatic_eligible(const std::optional<NeckCandidate>& item, double clear_contrast);
// The ranking of candidates: narrower first, then smaller score, larger contrast, more balanced
// side contrasts, smaller i, smaller j.
bool neck_width_less(const NeckCandidate& a, const NeckCandidate& b);
// Index steps between two indices of a loop of n items, the shorter way.
long long circular_index_distance(long long a, long long b, long long n);
// Whether two candidates describe the same neck: their ends match within `basin_radius` steps,
// directly or crosswise.
bool same_basin(const NeckCandidate& first, const NeckCandidate& second, long long n,
                long long basin_radius);

// Per-call sizes of the search for a loop of n items.
long long neck_search_stride(long long n);            // max(1, n // 400)
long long neck_containment_limit(long long n);        // max(64, min(384, 5000000 // n))

// A ranked candidate as reported, rounded for display.
struct NeckTopRecord {
  double score = 0.0;       // 4 decimals
  double contrast = 0.0;    // 3 decimals
  double contrast_a = 0.0;  // 3
  double contrast_b = 0.0;  // 3
  double floor_a = 0.0;     // 3
  double floor_b = 0.0;     // 3
  long long i = 0;
  long long j = 0;
  double width = 0.0;      // 4
  double arc_small = 0.0;  // 3
  double arc_big = 0.0;    // 3
};

// What the search reports about the candidate it shows and its work. The search writes the first
// block and `top` whenever the coarse pass found a candidate, the second block only when it returns
// a pair; a key it does not write keeps whatever the caller's record held.
struct NeckSearchDiagnostics {
  // first block
  std::optional<double> score;
  std::optional<long long> i, j;
  std::optional<double> width, arc_small, arc_big, disparity, contrast,
      contrast_side_a, contrast_side_b, local_floor_a, local_floor_b;
  std::optional<long long> contrast_shift;
  std::optional<double> min_contrast, min_local_floor, prominent_score, prominent_contrast;
  std::optional<double> prominence, prominence_other;
  std::optional<std::string> selection_rule;
  std::optional<long long> coarse_candidate_count, valid_coarse_candidate_count,
      metric_valid_coarse_candidate_count, stationary_metric_candidate_count,
      automatic_metric_candidate_count, stationary_probe_count, refined_candidate_count,
      refinement_metric_count, containment_trial_count, containment_trial_limit;
  std::optional<bool> containment_limit_reached;
  std::optional<std::vector<NeckTopRecord>> top;
  // second block
  std::optional<double> fired_score, fired_contrast, fired_floor_a, fired_floor_b, fired_width;
  std::optional<long long> fired_i, fired_j;
  std::optional<double> shortest_valid_width;
  std::optional<bool> stationary_pair, automatic_confidence;
};

// The per-call state of one neck search over a loop and its 2-D outline: the prepared arrays and
// thresholds, the containment cache, trial counter and limit flag. Made by _find_neck; public so
// that the pair operations can be examined on their own.
class NeckSearch {
 public:
  // Prepares the arrays (lengths, stride, tangents, corner flags, limits). `loop` and `poly2` must
  // outlive the object.
  NeckSearch(const ItemLoop& loop, const std::vector<Vec2>& poly2, const NeckThresholds& t);

  long long n() const { return n_; }
  double per3() const { return per3_; }
  long long stride() const { return stride_; }
  double min_arc() const { return min_arc_; }
  double score_limit() const { return score_limit_; }
  double clear_contrast() const { return clear_contrast_; }
  long long basin_radius() const { return basin_radius_; }
  long long containment_trials() const { return containment_trials_; }
  long long containment_limit() const { return containment_limit_; }
  bool containment_limit_reached() const { return containment_limit_reached_; }
  const std::vector<bool>& endpoint_corners() const { return endpoint_corners_; }

  // The record of pair (i, j), or no value when it is rejected early (same index, a cut item at
  // an end, an arc below min_arc, a score above score_limit).
  std::optional<NeckCandidate> candidate_metrics(double i, double j) const;
  // The same for a pair already in [0, n).
  std::optional<NeckCandidate> metrics_at(long long i, long long j) const;
  // What the coarse pass needs of a pair in [0, n): no value where metrics_at gives none; else
  // its record, or `screened` and no record when the pair is wider than `rank_bar` and its
  // score, disparity or near floors already make it invalid.
  struct CoarsePair {
    bool screened = false;
    NeckCandidate candidate;
  };
  std::optional<CoarsePair> coarse_metrics_at(long long i, long long j, std::optional<double> rank_bar) const;
  bool automatic_eligible(const std::optional<NeckCandidate>& item) const;
  // Whether the pair's 2-D chord stays inside the outline: cached per unordered pair; no value
  // once the trial limit is spent for an uncached pair (and the limit flag is set).
  std::optional<bool> contained(const NeckCandidate& item);
  bool same_basin(const NeckCandidate& a, const NeckCandidate& b) const;

 private:
  // A pair's ends, shorter arc, width, score and disparity: what decides whether it is a
  // candidate at all, before its local contrast.
  struct PairShape {
    long long i = 0, j = 0;
    double arc = 0.0, width = 0.0, score = 0.0, disparity = 0.0;
  };
  std::optional<PairShape> pair_shape(long long i, long long j) const;
  // The pair's record; with `kStopOnFloor`, no value when its near floors make it invalid.
  template <bool kStopOnFloor>
  std::optional<NeckCandidate> candidate_of(const PairShape& shape) const;

  const ItemLoop& loop_;
  const std::vector<Vec2>& poly2_;
  NeckThresholds t_;
  long long n_ = 0;
  std::vector<Vec3> pts3_;
  std::vector<double> lens3_;
  double per3_ = 0.0;
  long long stride_ = 1;
  double min_arc_ = 0.0;
  double score_limit_ = 0.0;
  std::vector<Vec3> endpoint_tangents_;
  std::vector<bool> endpoint_corners_;
  double clear_contrast_ = 1.25;
  std::map<std::pair<long long, long long>, bool> containment_cache_;
  long long containment_trials_ = 0;
  long long containment_limit_ = 64;
  bool containment_limit_reached_ = false;
  long long basin_radius_ = 2;
  // The shift set of each largest shift met so far, made on first use.
  mutable std::vector<std::optional<ContrastShiftSet>> shift_sets_;
};

// The chosen neck's index pair, or no value. `best_out`, when given, receives the diagnostics.
std::optional<std::pair<long long, long long>> _find_neck(
    const ItemLoop& loop, const std::vector<Vec2>& poly2, double neck_ratio = 0.12,
    double min_arc_frac = 0.01, double soft_ratio = 0.28, double min_disparity = 2.5,
    double min_contrast = 1.18, double min_local_floor = 0.82, double prominent_score = 0.42,
    double prominent_contrast = 1.45, NeckSearchDiagnostics* best_out = nullptr);

}  // namespace zr_vantro_engine
