#include "zr_vantro_engine/neck_search.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <set>

#include "zr_vantro_engine/polygon2d.hpp"
#include "zr_vantro_engine/py_compat.hpp"
#include "zr_vantro_engine/tolerances.hpp"
#include "zr_vantro_engine/waist_measures.hpp"
#include "zr_vantro_engine/frame.hpp"

namespace zr_vantro_engine {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr int kMaxSeeds = 12;
constexpr std::size_t kTopRecords = 12;
constexpr long long kTrialsAfterFirstSeed = 64;
constexpr int kMovesPerStep = 4;

long long reduce_index(double i, long long n) { return py_mod(py_int(i), n); }

std::pair<long long, long long> unordered(long long a, long long b) {
  return {std::min(a, b), std::max(a, b)};
}

}  // namespace

// ---- local contrast -----------------------------------------------------------------------------

namespace {

ContrastShiftSet contrast_shift_set(long long max_shift, long long stride) {
  ContrastShiftSet out;
  out.shifts[0] = stride;
  out.shifts[1] = max_shift;
  std::size_t k = 2;
  for (double f : {0.2, 0.35, 0.5, 0.7, 0.85})
    out.shifts[k++] = std::max(1LL, py_round_int(static_cast<double>(max_shift) * f));
  std::sort(out.shifts.begin(), out.shifts.end());
  out.count = static_cast<std::size_t>(std::unique(out.shifts.begin(), out.shifts.end()) - out.shifts.begin());
  out.local_limit = std::max(stride, py_round_int(static_cast<double>(max_shift) * 0.4));
  return out;
}

}  // namespace

ContrastShifts neck_contrast_shifts(long long max_shift, long long stride) {
  const ContrastShiftSet set = contrast_shift_set(max_shift, stride);
  ContrastShifts out;
  out.shifts.assign(set.shifts.begin(), set.shifts.begin() + static_cast<std::ptrdiff_t>(set.count));
  out.local_limit = set.local_limit;
  return out;
}

namespace {

// The local contrast of the pair (i, j) of a loop of n points, both already in [0, n);
// `shifts_for` gives the shift set of a largest shift (the stride fixed). Every point it measures
// lies within a quarter of the loop of i or j, so one step round the loop brings its index back
// into [0, n). With `kStopOnFloor`, a pair whose near floors already fall below `min_floor` (so
// that it cannot be a valid neck) gives no value once the near shifts are measured: the floors
// only fall as shifts are added, and the far shifts do not feed them.
template <bool kStopOnFloor, class ShiftsFor>
std::optional<LocalContrast> local_contrast(const std::vector<Vec3>& pts3, long long i, long long j,
                                            ShiftsFor&& shifts_for, double min_floor = 0.0) {
  const long long n = static_cast<long long>(pts3.size());
  if (n < 8) return LocalContrast{1.0, 1.0, 1.0, 1.0, 1.0, 0};
  auto pt = [&](long long k) -> const Vec3& {
    return pts3[static_cast<std::size_t>(k < 0 ? k + n : (k >= n ? k - n : k))];
  };
  const double width = _dist(pt(i), pt(j));
  if (width <= NEGLIGIBLE_ARC) return LocalContrast{kInf, kInf, kInf, 1.0, 1.0, 0};
  const long long sep_fwd = j >= i ? j - i : j - i + n;
  const long long sep = std::min(sep_fwd, n - sep_fwd);
  const long long max_shift =
      std::min(std::max(1LL, py_int(0.4 * static_cast<double>(sep))), std::max(1LL, n / 5));
  const ContrastShiftSet& cs = shifts_for(max_shift);
  double side_a = width, side_b = width, floor_a = width, floor_b = width;
  bool floors_checked = false;
  for (std::size_t k = 0; k < cs.count; ++k) {
    const long long s = cs.shifts[k];
    if (2 * s >= sep) continue;
    if constexpr (kStopOnFloor) {
      if (s > cs.local_limit && !floors_checked) {
        if (!(std::min(floor_a / width, floor_b / width) >= min_floor)) return std::nullopt;
        floors_checked = true;
      }
    }
    const double wa = _dist(pt(i + s), pt(j - s));
    const double wb = _dist(pt(i - s), pt(j + s));
    side_a = std::max(side_a, wa);
    side_b = std::max(side_b, wb);
    if (s <= cs.local_limit) {
      floor_a = std::min(floor_a, wa);
      floor_b = std::min(floor_b, wb);
    }
  }
  const double contrast = std::max(side_a, side_b) / std::max(width, NEGLIGIBLE_ARC);
  return LocalContrast{contrast, side_a / width, side_b / width, floor_a / width, floor_b / width, max_shift};
}

}  // namespace

LocalContrast _neck_local_contrast3(const std::vector<Vec3>& pts3, double i_in, double j_in,
                                    double stride_in) {
  const long long n = static_cast<long long>(pts3.size());
  if (n < 8) return {1.0, 1.0, 1.0, 1.0, 1.0, 0};
  ContrastShiftSet made;
  const auto shifts_for = [&](long long max_shift) -> const ContrastShiftSet& {
    made = contrast_shift_set(max_shift, std::max(1LL, py_int(stride_in)));
    return made;
  };
  return *local_contrast<false>(pts3, reduce_index(i_in, n), reduce_index(j_in, n), shifts_for);
}

// ---- pair rules ---------------------------------------------------------------------------------

namespace {

bool standard_neck(double score, double disparity, const NeckThresholds& t) {
  return score <= t.neck_ratio || (score <= t.soft_ratio && disparity >= t.min_disparity);
}

bool within_prominent_score(double score, const NeckThresholds& t) {
  return score <= std::max(t.prominent_score, 1.55 * t.soft_ratio);
}

// Whether a pair of this score and disparity is a valid neck for some local contrast.
bool neck_pair_may_be_valid(double score, double disparity, const NeckThresholds& t) {
  return standard_neck(score, disparity, t) || within_prominent_score(score, t);
}

}  // namespace

bool neck_pair_valid(double score, double disparity, const LocalContrast& lc,
                     const NeckThresholds& t) {
  const bool prominent_neck =
      within_prominent_score(score, t) && lc.contrast >= std::max(t.prominent_contrast, 1.2 * t.min_contrast);
  return lc.contrast >= t.min_contrast && std::min(lc.floor_a, lc.floor_b) >= t.min_local_floor &&
         (standard_neck(score, disparity, t) || prominent_neck);
}

double neck_clear_contrast(double min_contrast) { return std::max(1.05 * min_contrast, 1.25); }

bool neck_automatic_eligible(const std::optional<NeckCandidate>& item, double clear_contrast) {
  if (!item) return false;
  return item->valid && item->stationary_pair && item->contrast >= clear_contrast;
}

bool neck_width_less(const NeckCandidate& a, const NeckCandidate& b) {
  // Part by part, each part formed only when the ones before tie; a part that compares neither
  // way (a NaN balance of two infinite side contrasts) passes to the next part.
  if (a.width < b.width) return true;
  if (b.width < a.width) return false;
  if (a.score < b.score) return true;
  if (b.score < a.score) return false;
  if (-a.contrast < -b.contrast) return true;
  if (-b.contrast < -a.contrast) return false;
  const double balance_a = std::abs(a.contrast_side_a - a.contrast_side_b);
  const double balance_b = std::abs(b.contrast_side_a - b.contrast_side_b);
  if (balance_a < balance_b) return true;
  if (balance_b < balance_a) return false;
  const double ia = static_cast<double>(a.i), ib = static_cast<double>(b.i);
  if (ia < ib) return true;
  if (ib < ia) return false;
  return static_cast<double>(a.j) < static_cast<double>(b.j);
}

long long circular_index_distance(long long a, long long b, long long n) {
  const long long d = py_mod(std::llabs(a - b), n);
  return std::min(d, n - d);
}

bool same_basin(const NeckCandidate& first, const NeckCandidate& second, long long n,
                long long basin_radius) {
  const long long direct = std::max(circular_index_distance(first.i, second.i, n),
                                    circular_index_distance(first.j, second.j, n));
  const long long swapped = std::max(circular_index_distance(first.i, second.j, n),
                                     circular_index_distance(first.j, second.i, n));
  return std::min(direct, swapped) <= basin_radius;
}

long long neck_search_stride(long long n) { return std::max(1LL, n / 400); }

long long neck_containment_limit(long long n) {
  return std::max(64LL, std::min(384LL, 5000000LL / std::max(1LL, n)));
}

// ---- per-call search state ----------------------------------------------------------------------

NeckSearch::NeckSearch(const ItemLoop& loop, const std::vector<Vec2>& poly2,
                       const NeckThresholds& t)
    : loop_(loop), poly2_(poly2), t_(t) {
  n_ = static_cast<long long>(loop.size());
  pts3_.reserve(loop.size());
  for (const auto& it : loop) pts3_.push_back(it->p3);
  lens3_.assign(1, 0.0);
  for (long long k = 0; k < n_; ++k)
    lens3_.push_back(lens3_.back() + _dist(pts3_[static_cast<std::size_t>(k)],
                                           pts3_[static_cast<std::size_t>((k + 1) % n_)]));
  per3_ = lens3_.back();
  stride_ = neck_search_stride(n_);
  min_arc_ = n_ > 0 ? std::max(t_.min_arc_frac * per3_, 6.0 * per3_ / static_cast<double>(n_))
                    : 0.0;
  score_limit_ = 2.0 * std::max(t_.soft_ratio, t_.neck_ratio);
  const long long span = std::max(1LL, stride_);
  endpoint_tangents_.resize(loop.size());
  endpoint_corners_.resize(loop.size());
  for (long long k = 0; k < n_; ++k) {
    const Vec3& p = pts3_[static_cast<std::size_t>(k)];
    const Vec3 incoming =
        _normalize(_sub(p, pts3_[static_cast<std::size_t>(py_mod(k - span, n_))]));
    const Vec3 outgoing =
        _normalize(_sub(pts3_[static_cast<std::size_t>(py_mod(k + span, n_))], p));
    endpoint_tangents_[static_cast<std::size_t>(k)] = _normalize(_add(incoming, outgoing));
    const double bend_cos = std::clamp(_dot(incoming, outgoing), -1.0, 1.0);
    endpoint_corners_[static_cast<std::size_t>(k)] = py_degrees(std::acos(bend_cos)) >= 20.0;
  }
  clear_contrast_ = neck_clear_contrast(t_.min_contrast);
  containment_limit_ = neck_containment_limit(n_);
  basin_radius_ = std::max(2LL, 2 * stride_);
}

std::optional<NeckCandidate> NeckSearch::candidate_metrics(double i_in, double j_in) const {
  return metrics_at(reduce_index(i_in, n_), reduce_index(j_in, n_));
}

std::optional<NeckSearch::PairShape> NeckSearch::pair_shape(long long i, long long j) const {
  if (i == j || loop_[static_cast<std::size_t>(i)]->cut || loop_[static_cast<std::size_t>(j)]->cut)
    return std::nullopt;
  // The forward arc, the difference of two lengths along the loop taken modulo its perimeter: a
  // difference strictly within one perimeter either way is its own remainder, or that plus one
  // perimeter.
  const double along = lens3_[static_cast<std::size_t>(j)] - lens3_[static_cast<std::size_t>(i)];
  const double arc_fwd = along > 0.0 && along < per3_    ? along
                         : along < 0.0 && along > -per3_ ? along + per3_
                                                         : py_mod(along, per3_);
  const double arc = std::min(arc_fwd, per3_ - arc_fwd);
  if (arc < min_arc_) return std::nullopt;
  const double width = _dist(pts3_[static_cast<std::size_t>(i)], pts3_[static_cast<std::size_t>(j)]);
  const double score = width / std::max(arc, LENGTH_FLOOR);
  if (score > score_limit_) return std::nullopt;
  const double disparity = (per3_ - arc) / std::max(arc, LENGTH_FLOOR);
  return PairShape{i, j, arc, width, score, disparity};
}

template <bool kStopOnFloor>
std::optional<NeckCandidate> NeckSearch::candidate_of(const PairShape& shape) const {
  const long long i = shape.i, j = shape.j;
  const std::optional<LocalContrast> measured = local_contrast<kStopOnFloor>(
      pts3_, i, j,
      [this](long long max_shift) -> const ContrastShiftSet& {
        // The shift sets of a search depend on the largest shift alone, which is at most n / 5.
        const std::size_t k = static_cast<std::size_t>(max_shift);
        if (k >= shift_sets_.size()) shift_sets_.resize(k + 1);
        if (!shift_sets_[k]) shift_sets_[k] = contrast_shift_set(max_shift, stride_);
        return *shift_sets_[k];
      },
      t_.min_local_floor);
  if (!measured) return std::nullopt;
  const LocalContrast& lc = *measured;
  const Vec3& pi = pts3_[static_cast<std::size_t>(i)];
  const Vec3& pj = pts3_[static_cast<std::size_t>(j)];
  const Vec3 chord = _normalize(_sub(pj, pi));
  const double normal_cos_limit = std::sin(25.0 * (std::numbers::pi / 180.0));
  auto endpoint_ok = [&](long long k) {
    return endpoint_corners_[static_cast<std::size_t>(k)] ||
           std::abs(_dot(chord, endpoint_tangents_[static_cast<std::size_t>(k)])) <=
               normal_cos_limit;
  };
  NeckCandidate c;
  c.i = i;
  c.j = j;
  c.width = shape.width;
  c.score = shape.score;
  c.arc_small = shape.arc;
  c.arc_big = per3_ - shape.arc;
  c.disparity = shape.disparity;
  c.contrast = lc.contrast;
  c.contrast_side_a = lc.side_a;
  c.contrast_side_b = lc.side_b;
  c.local_floor_a = lc.floor_a;
  c.local_floor_b = lc.floor_b;
  c.contrast_shift = lc.max_shift;
  c.valid = neck_pair_valid(shape.score, shape.disparity, lc, t_);
  c.stationary_pair = endpoint_ok(i) && endpoint_ok(j);
  return c;
}

std::optional<NeckCandidate> NeckSearch::metrics_at(long long i, long long j) const {
  const std::optional<PairShape> shape = pair_shape(i, j);
  if (!shape) return std::nullopt;
  return candidate_of<false>(*shape);
}

std::optional<NeckSearch::CoarsePair> NeckSearch::coarse_metrics_at(long long i, long long j,
                                                                    std::optional<double> rank_bar) const {
  const std::optional<PairShape> shape = pair_shape(i, j);
  if (!shape) return std::nullopt;
  // A pair wider than the bar ranks after it (width decides first), so only its validity matters.
  if (!rank_bar || !(shape->width > *rank_bar)) return CoarsePair{false, *candidate_of<false>(*shape)};
  if (!neck_pair_may_be_valid(shape->score, shape->disparity, t_)) return CoarsePair{true, {}};
  const std::optional<NeckCandidate> c = candidate_of<true>(*shape);
  if (!c) return CoarsePair{true, {}};
  return CoarsePair{false, *c};
}

bool NeckSearch::automatic_eligible(const std::optional<NeckCandidate>& item) const {
  return neck_automatic_eligible(item, clear_contrast_);
}

std::optional<bool> NeckSearch::contained(const NeckCandidate& item) {
  const long long a = py_mod(item.i, n_);
  const long long b = py_mod(item.j, n_);
  const auto key = unordered(a, b);
  if (auto it = containment_cache_.find(key); it != containment_cache_.end()) return it->second;
  if (containment_trials_ >= containment_limit_) {
    containment_limit_reached_ = true;
    return std::nullopt;
  }
  ++containment_trials_;
  const bool answer = segment_inside_poly2(poly2_, a, b);
  containment_cache_[key] = answer;
  return answer;
}

bool NeckSearch::same_basin(const NeckCandidate& a, const NeckCandidate& b) const {
  return zr_vantro_engine::same_basin(a, b, n_, basin_radius_);
}

// ---- the search ---------------------------------------------------------------------------------

namespace {

void sort_by_width(std::vector<NeckCandidate>& v) {
  std::stable_sort(v.begin(), v.end(), neck_width_less);
}

// The first kTopRecords of the ranking of the candidates offered, in ranked order, as a stable
// ranking of them all would give them: each goes after every kept one it does not rank before.
class RankedHead {
 public:
  void offer(const NeckCandidate& c) {
    if (kept_.size() == kTopRecords && !neck_width_less(c, kept_.back())) return;
    kept_.insert(std::upper_bound(kept_.begin(), kept_.end(), c, neck_width_less), c);
    if (kept_.size() > kTopRecords) kept_.pop_back();
  }
  const std::vector<NeckCandidate>& kept() const { return kept_; }
  // Once the head is full, the width of its last: a wider candidate cannot enter it.
  std::optional<double> bar() const {
    if (kept_.size() < kTopRecords) return std::nullopt;
    return kept_.back().width;
  }

 private:
  std::vector<NeckCandidate> kept_;
};

template <class Pred>
std::vector<NeckCandidate> filtered(const std::vector<NeckCandidate>& v, Pred pred) {
  std::vector<NeckCandidate> out;
  for (const auto& c : v)
    if (pred(c)) out.push_back(c);
  return out;
}

NeckTopRecord top_record(const NeckCandidate& c) {
  return {py_round(c.score, 4),    py_round(c.contrast, 3),      py_round(c.contrast_side_a, 3),
          py_round(c.contrast_side_b, 3), py_round(c.local_floor_a, 3), py_round(c.local_floor_b, 3),
          c.i,                     c.j,                          py_round(c.width, 4),
          py_round(c.arc_small, 3), py_round(c.arc_big, 3)};
}

// A neck of even width (a straight arm) is as narrow at one place as at another, and the node
// pair that wins may lie a little beside a corner where the arm meets the rest of the outline.
// The sliver of outline between the cut and that corner then belongs to the piece beyond the
// cut, whose layout rounds the corner off, and its cage cuts across the corner where the cages of
// the faces beyond it meet it. The cut ends at such a corner instead (its other end at the node
// nearest the corner, a corner there first) when that costs little width and stays inside.
std::optional<NeckCandidate> neck_at_corner(NeckSearch& ctx, const ItemLoop& loop, const NeckCandidate& base) {
  const long long n = ctx.n();
  std::vector<Vec3> pts3;
  pts3.reserve(loop.size());
  for (const auto& it : loop) pts3.push_back(it->p3);
  const ClosedArcLengths arc = _closed_arc_lengths3_v1798(pts3);
  auto along = [&](long long a, long long b) {
    const double d = std::fabs(arc.lens[static_cast<std::size_t>(a)] - arc.lens[static_cast<std::size_t>(b)]);
    return std::min(d, arc.per - d);
  };
  const double reach = NECK_CUT_CORNER_REACH * base.width;
  auto usable_corner = [&](long long k) {
    return !loop[static_cast<std::size_t>(k)]->cut && is_cut_end_corner(pts3, k);
  };
  std::optional<NeckCandidate> best;
  auto consider = [&](long long a, long long b) {
    const std::optional<NeckCandidate> c = ctx.candidate_metrics(static_cast<double>(a), static_cast<double>(b));
    if (!c || c->width > NECK_CUT_CORNER_GROWTH * base.width) return false;
    if (best && !(c->width < best->width)) return false;
    const std::optional<bool> inside = ctx.contained(*c);
    if (!inside || !*inside) return false;
    best = c;
    return true;
  };
  for (const auto& [end, other] : {std::pair{base.i, base.j}, std::pair{base.j, base.i}}) {
    if (usable_corner(end)) continue;
    for (long long k = 0; k < n; ++k) {
      if (k == end || along(k, end) > reach || !usable_corner(k)) continue;
      // The other end: a corner within reach of it if one serves, else the node nearest the corner.
      bool at_corner = false;
      for (long long m = 0; m < n; ++m)
        if (along(m, other) <= reach && usable_corner(m)) at_corner = consider(k, m) || at_corner;
      if (at_corner) continue;
      std::optional<long long> nearest;
      for (long long m = 0; m < n; ++m)
        if (along(m, other) <= reach &&
            (!nearest || _dist(pts3[static_cast<std::size_t>(k)], pts3[static_cast<std::size_t>(m)]) <
                             _dist(pts3[static_cast<std::size_t>(k)], pts3[static_cast<std::size_t>(*nearest)])))
          nearest = m;
      if (nearest) consider(k, *nearest);
    }
  }
  return best;
}

}  // namespace

std::optional<std::pair<long long, long long>> _find_neck(
    const ItemLoop& loop, const std::vector<Vec2>& poly2, double neck_ratio, double min_arc_frac,
    double soft_ratio, double min_disparity, double min_contrast, double min_local_floor,
    double prominent_score, double prominent_contrast, NeckSearchDiagnostics* best_out) {
  const NeckThresholds th{neck_ratio,      min_arc_frac,    soft_ratio,      min_disparity,
                          min_contrast,    min_local_floor, prominent_score, prominent_contrast};
  NeckSearch ctx(loop, poly2, th);
  if (ctx.per3() <= ZERO_LENGTH) return std::nullopt;
  const long long n = ctx.n();
  const long long stride = ctx.stride();

  // Coarse pass: every unordered pair of sampled positions.
  std::vector<long long> idxs;
  for (long long k = 0; k < n; k += stride)
    if (!loop[static_cast<std::size_t>(k)]->cut) idxs.push_back(k);
  // The coarse pairs are many (up to some 300 k on a loop of 800 items) and few are valid. Only
  // the valid ones are kept whole; of the rest the search needs the first few of the ranking, which
  // orders candidates strictly, so ranking the valid ones alone gives the ranked list filtered.
  // A pair that can enter neither is counted and not measured further.
  long long coarse_count = 0;
  RankedHead coarse_head;
  std::vector<NeckCandidate> metric_valid;
  for (std::size_t a = 0; a < idxs.size(); ++a)
    for (std::size_t b = a + 1; b < idxs.size(); ++b) {
      const std::optional<NeckSearch::CoarsePair> pair = ctx.coarse_metrics_at(idxs[a], idxs[b], coarse_head.bar());
      if (!pair) continue;
      ++coarse_count;
      if (pair->screened) continue;
      coarse_head.offer(pair->candidate);
      if (pair->candidate.valid) metric_valid.push_back(pair->candidate);
    }
  if (coarse_count == 0) return std::nullopt;
  const NeckCandidate diagnostic = coarse_head.kept().front();
  sort_by_width(metric_valid);
  const auto stationary_metric =
      filtered(metric_valid, [](const NeckCandidate& c) { return c.stationary_pair; });
  const auto automatic_metric = filtered(
      stationary_metric, [&](const NeckCandidate& c) { return ctx.automatic_eligible(c); });

  // Containment scan: seeds of distinct basins, narrowest first.
  std::vector<NeckCandidate> valid_coarse, seeds;
  std::optional<long long> first_seed_trial;
  long long feature_probe_count = 0;
  const std::vector<NeckCandidate> metric_search_order = automatic_metric;
  for (const auto& cand : metric_search_order) {
    if (cand.stationary_pair) ++feature_probe_count;
    const std::optional<bool> inside = ctx.contained(cand);
    if (!inside) break;
    if (!*inside) continue;
    valid_coarse.push_back(cand);
    const bool known = std::any_of(seeds.begin(), seeds.end(), [&](const NeckCandidate& s) {
      return ctx.same_basin(cand, s);
    });
    if (!known) {
      seeds.push_back(cand);
      if (!first_seed_trial) first_seed_trial = ctx.containment_trials();
    }
    if (static_cast<int>(seeds.size()) >= kMaxSeeds) break;
    if (first_seed_trial && ctx.containment_trials() >= *first_seed_trial + kTrialsAfterFirstSeed)
      break;
  }

  // Refinement: greedy moves of each seed's ends to narrower neighbouring pairs.
  std::vector<NeckCandidate> refined;
  long long refinement_metric_count = 0;
  std::set<std::pair<long long, long long>> seen_metric_pairs;
  for (const auto& base : seeds) {
    NeckCandidate best = base;
    refined.push_back(base);
    long long step = std::max(1LL, stride);
    while (true) {
      int moves = 0;
      while (moves < kMovesPerStep) {
        std::vector<NeckCandidate> local;
        for (long long di : {-step, 0LL, step}) {
          for (long long dj : {-step, 0LL, step}) {
            if (di == 0 && dj == 0) continue;
            const long long ii = py_mod(best.i + di, n);
            const long long jj = py_mod(best.j + dj, n);
            if (!seen_metric_pairs.insert(unordered(ii, jj)).second) continue;
            const auto c = ctx.candidate_metrics(static_cast<double>(ii), static_cast<double>(jj));
            ++refinement_metric_count;
            if (ctx.automatic_eligible(c) && c->width < best.width - LENGTH_TIE_MARGIN) local.push_back(*c);
          }
        }
        sort_by_width(local);
        std::optional<NeckCandidate> improvement;
        for (const auto& c : local) {
          const std::optional<bool> inside = ctx.contained(c);
          if (!inside) break;
          if (*inside) {
            improvement = c;
            break;
          }
        }
        if (!improvement) break;
        best = *improvement;
        refined.push_back(best);
        ++moves;
      }
      if (step <= 1 || ctx.containment_limit_reached()) break;
      step = std::max(1LL, step / 2);
    }
  }

  // Selection: one entry per unordered pair, the best-ranked one.
  std::map<std::pair<long long, long long>, NeckCandidate> kept;
  std::vector<std::pair<long long, long long>> key_order;
  auto offer = [&](const NeckCandidate& c) {
    const auto key = unordered(py_mod(c.i, n), py_mod(c.j, n));
    auto it = kept.find(key);
    if (it == kept.end()) {
      kept.emplace(key, c);
      key_order.push_back(key);
    } else if (neck_width_less(c, it->second)) {
      it->second = c;
    }
  };
  for (const auto& c : valid_coarse) offer(c);
  for (const auto& c : refined) offer(c);
  std::vector<NeckCandidate> valid;
  for (const auto& key : key_order) valid.push_back(kept.at(key));
  sort_by_width(valid);
  std::optional<NeckCandidate> chosen =
      valid.empty() ? std::nullopt : std::optional<NeckCandidate>(valid.front());
  if (chosen)
    if (std::optional<NeckCandidate> cornered = neck_at_corner(ctx, loop, *chosen)) chosen = cornered;

  if (best_out) {
    NeckSearchDiagnostics& d = *best_out;
    const NeckCandidate& shown =
        chosen ? *chosen : (!metric_valid.empty() ? metric_valid.front() : diagnostic);
    d.score = shown.score;
    d.i = shown.i;
    d.j = shown.j;
    d.width = shown.width;
    d.arc_small = shown.arc_small;
    d.arc_big = shown.arc_big;
    d.disparity = shown.disparity;
    d.contrast = shown.contrast;
    d.contrast_side_a = shown.contrast_side_a;
    d.contrast_side_b = shown.contrast_side_b;
    d.local_floor_a = shown.local_floor_a;
    d.local_floor_b = shown.local_floor_b;
    d.contrast_shift = shown.contrast_shift;
    d.min_contrast = min_contrast;
    d.min_local_floor = min_local_floor;
    d.prominent_score = prominent_score;
    d.prominent_contrast = prominent_contrast;
    d.prominence = shown.contrast;
    d.prominence_other = std::min(shown.contrast_side_a, shown.contrast_side_b);
    d.selection_rule = "shortest-valid-3d-width";
    d.coarse_candidate_count = coarse_count;
    d.valid_coarse_candidate_count = static_cast<long long>(valid_coarse.size());
    d.metric_valid_coarse_candidate_count = static_cast<long long>(metric_valid.size());
    d.stationary_metric_candidate_count = static_cast<long long>(stationary_metric.size());
    d.automatic_metric_candidate_count = static_cast<long long>(automatic_metric.size());
    d.stationary_probe_count = feature_probe_count;
    d.refined_candidate_count = static_cast<long long>(refined.size());
    d.refinement_metric_count = refinement_metric_count;
    d.containment_trial_count = ctx.containment_trials();
    d.containment_trial_limit = ctx.containment_limit();
    d.containment_limit_reached = ctx.containment_limit_reached();
    const std::vector<NeckCandidate>& top_source =
        !valid.empty() ? valid : (!metric_valid.empty() ? metric_valid : coarse_head.kept());
    std::vector<NeckTopRecord> top;
    for (std::size_t k = 0; k < top_source.size() && k < kTopRecords; ++k)
      top.push_back(top_record(top_source[k]));
    d.top = std::move(top);
    if (chosen) {
      d.fired_score = chosen->score;
      d.fired_contrast = chosen->contrast;
      d.fired_floor_a = chosen->local_floor_a;
      d.fired_floor_b = chosen->local_floor_b;
      d.fired_width = chosen->width;
      d.fired_i = chosen->i;
      d.fired_j = chosen->j;
      d.shortest_valid_width = chosen->width;
      d.stationary_pair = chosen->stationary_pair;
      d.automatic_confidence = true;
    }
  }
  if (!chosen) return std::nullopt;
  return std::make_pair(chosen->i, chosen->j);
}

}  // namespace zr_vantro_engine
