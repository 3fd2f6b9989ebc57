/*
 * Shares division counts out along block sides, measures how even and how large the resulting
 * grids are, and writes re-solved interval solutions back to the block plan. Two routines change
 * the solution: one raises face directions to the divisions calculated for Form, the other evens
 * out the spacing along the sides. Both work out a requested total per face direction, hand it
 * with per-segment minima to the directional re-solve, check the answer, and only then replace the
 * solution and the values derived from it. The re-solve in turn uses the apportioning, metrics and
 * signature functions defined here. Signatures stored in the plan let the redistribution skip a
 * solution it has already handled.
 */
#include "zr_vx_core/blocks/uniform_solution.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <stdexcept>
#include <unordered_set>

#include "zr_vantro_engine/py_compat.hpp"
#include "zr_vantro_engine/tolerances.hpp"
#include "zr_vx_core/blocks/interval_inputs.hpp"
#include "zr_vx_core/blocks/tolerances.hpp"
#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/shell/language.hpp"
#include "zr_vx_core/shell/log.hpp"

namespace zr_vx_core {

using zr_vantro_engine::NEGLIGIBLE_LENGTH;

namespace {

constexpr std::int64_t I64_MAX = std::numeric_limits<std::int64_t>::max();

std::int64_t count_or_1(const IntervalSolution* s, const SegmentKey& k) {
  // Without a solution each segment counts as one division.
  if (!s) return 1;
  const std::int64_t* v = s->find(k);
  return v ? std::max<std::int64_t>(1, *v) : 1;
}

// Returns the stored value as it is, so a negative length or not-a-number reaches the caller,
// which has to deal with it; positive_length does so for sums and shares.
double length_of(const SegmentMap<double>* lengths, const SegmentKey& k) {
  if (!lengths) return 0.0;
  const double* v = lengths->find(k);
  return v ? *v : 0.0;
}

// max(0, length), with not-a-number counted 0.
double positive_length(const SegmentMap<double>* lengths, const SegmentKey& k) {
  const double v = length_of(lengths, k);
  return (std::isnan(v) || v < 0.0) ? 0.0 : v;
}

// Ordering by text depends on the keys alone, not on the order in which a container happens to
// hold them.
bool key_text_less(const SegmentKey& a, const SegmentKey& b) { return a.text_form() < b.text_form(); }

// Ascending by (text form of the key, count, cap).
void sort_exceptions(std::vector<PitchCapException>& v) {
  std::stable_sort(v.begin(), v.end(), [](const PitchCapException& a, const PitchCapException& b) {
    const std::string ta = std::get<0>(a).text_form(), tb = std::get<0>(b).text_form();
    if (ta != tb) return ta < tb;
    if (std::get<1>(a) != std::get<1>(b)) return std::get<1>(a) < std::get<1>(b);
    return std::get<2>(a) < std::get<2>(b);
  });
}

std::int64_t plan_face_index(const FaceBlockPlan& p) { return p.face_index; }

}  // namespace

std::int64_t _sat_add(std::int64_t a, std::int64_t b) {
  std::int64_t r = 0;
  // An addition can overflow only when both operands have the same sign, so the sign of the first
  // tells which end of the range to return.
  if (__builtin_add_overflow(a, b, &r)) return (a > 0) ? I64_MAX : std::numeric_limits<std::int64_t>::min();
  return r;
}

std::int64_t _sat_mul(std::int64_t a, std::int64_t b) {
  std::int64_t r = 0;
  // Operands of different sign overflow towards the minimum, operands of the same sign towards the
  // maximum. A huge quad estimate therefore stays huge and fails the budget check instead of
  // wrapping to a small number.
  if (__builtin_mul_overflow(a, b, &r)) return ((a < 0) != (b < 0)) ? std::numeric_limits<std::int64_t>::min() : I64_MAX;
  return r;
}

std::string _thousands(std::int64_t v) {
  const bool neg = v < 0;
  std::string digits = std::to_string(v);
  // The sign is cut from the text instead of negating the value, which would overflow for the
  // smallest 64-bit integer.
  if (neg) digits.erase(0, 1);
  std::string out;
  const int n = static_cast<int>(digits.size());
  for (int i = 0; i < n; ++i) {
    // A comma goes before a digit when the number of digits from there to the end is a multiple of
    // three: in 1234567 that holds at positions 1 and 4, giving 1,234,567.
    if (i > 0 && (n - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[static_cast<std::size_t>(i)]);
  }
  return neg ? "-" + out : out;
}

const std::vector<std::vector<SegmentKey>>& _plan_sides(const FaceBlockPlan& plan) {
  // The plan's own sides take precedence over the block's. If they are present but fewer than
  // four, the call throws and does not fall back to the block. The returned reference points into
  // the plan or its block and is valid only as long as they are.
  if (!plan.sides.empty()) {
    if (plan.sides.size() < 4) throw std::invalid_argument("face plan does not hold four sides");
    return plan.sides;
  }
  if (!plan.block || plan.block->sides().size() < 4)
    throw std::invalid_argument("face plan has neither sides nor a block");
  return plan.block->sides();
}

DirectionTotals _direction_totals_v17106(const FaceBlockPlan& plan, const IntervalSolution* solution) {
  const auto& sides = _plan_sides(plan);
  std::int64_t t[4] = {0, 0, 0, 0};
  for (int s = 0; s < 4; ++s)
    for (const SegmentKey& k : sides[static_cast<std::size_t>(s)]) t[s] = _sat_add(t[s], count_or_1(solution, k));
  const std::int64_t face = plan_face_index(plan);
  DirectionTotals out;
  // Where opposite sides disagree, the larger sum stands for the direction, so a request built
  // from these totals does not reduce either side.
  out[{face, "U"}] = std::max(t[0], t[2]);
  out[{face, "V"}] = std::max(t[1], t[3]);
  return out;
}

SegmentMap<std::int64_t> _uniform_side_counts_v17105(const std::vector<SegmentKey>& keys,
                                                     std::int64_t desired_total,
                                                     const SegmentMap<double>* edge_lengths,
                                                     const SegmentMap<std::int64_t>* lower_bounds) {
  // Shares the total out in proportion to length, with a lower bound for each key. Keys whose
  // share falls below their bound are fixed at it and the rest share again; then the shares are
  // rounded down and the left-over divisions go to the largest fractions. Lengths 8, 1, 1 with
  // bounds 1, 3, 1 and total 10: the second is fixed at 3, then the third at 1, and the first gets
  // the remaining 6.
  SegmentMap<std::int64_t> result;
  if (keys.empty()) return result;
  {
    std::unordered_set<SegmentKey> seen;
    // The result holds one count per key, so a segment listed twice would lose one of its shares
    // and the side would no longer add up to the total.
    for (const SegmentKey& k : keys)
      if (!seen.insert(k).second) throw std::invalid_argument("a block side contains a duplicate logical edge");
  }
  const std::size_t n = keys.size();
  std::vector<std::int64_t> lower(n);
  std::int64_t lower_sum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::int64_t* lb = lower_bounds ? lower_bounds->find(keys[i]) : nullptr;
    lower[i] = std::max<std::int64_t>(1, lb ? *lb : 1);
    lower_sum = _sat_add(lower_sum, lower[i]);
  }
  // The bounds win over the request: the counts may add up to more than the desired total, so a
  // caller cannot take the request as the resulting sum.
  const std::int64_t total = std::max(desired_total, lower_sum);
  std::vector<double> lengths(n);
  double longest = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    lengths[i] = positive_length(edge_lengths, keys[i]);
    longest = std::max(longest, lengths[i]);
  }
  // When no segment has a usable length, all are treated as equally long, which spreads the total
  // evenly.
  if (longest <= NEGLIGIBLE_LENGTH) std::fill(lengths.begin(), lengths.end(), 1.0);

  std::vector<double> exact(n, 0.0);
  std::vector<std::size_t> active(n);
  for (std::size_t i = 0; i < n; ++i) active[i] = i;
  std::int64_t fixed_total = 0;
  // Each round either accepts all shares or takes at least one key out, so there are at most as
  // many rounds as keys.
  while (!active.empty()) {
    const std::int64_t remaining = total - fixed_total;
    double weight_sum = 0.0;
    for (std::size_t i : active) weight_sum += lengths[i];
    const bool equal = weight_sum <= NEGLIGIBLE_LENGTH;  // no weight to share by
    if (equal) weight_sum = static_cast<double>(active.size());
    std::vector<double> share(n, 0.0);
    std::vector<std::size_t> violations;
    for (std::size_t i : active) {
      const double w = equal ? 1.0 : lengths[i];
      share[i] = static_cast<double>(remaining) * w / weight_sum;
      // The margin keeps a share that equals its bound except for rounding noise from being fixed.
      if (share[i] < static_cast<double>(lower[i]) - SHARE_MARGIN) violations.push_back(i);
    }
    if (violations.empty()) {
      for (std::size_t i : active) exact[i] = share[i];
      break;
    }
    std::set<std::size_t> vset(violations.begin(), violations.end());
    // What the fixed keys use up comes off the total before the others share again. That lowers
    // the others' shares and can push another key under its bound, which is why the check repeats.
    for (std::size_t i : violations) {
      exact[i] = static_cast<double>(lower[i]);
      fixed_total = _sat_add(fixed_total, lower[i]);
    }
    std::vector<std::size_t> next;
    for (std::size_t i : active)
      if (!vset.count(i)) next.push_back(i);
    active.swap(next);
  }

  std::vector<std::int64_t> counts(n);
  std::int64_t sum = 0;
  std::vector<double> frac(n);
  for (std::size_t i = 0; i < n; ++i) {
    // The margin lets a share just under a whole number, such as 3 less a rounding error, count as
    // 3. Its fraction then comes out slightly negative, which puts it last in line for a left-over
    // division.
    const double fl = std::floor(exact[i] + COUNT_ROUNDING_MARGIN);
    counts[i] = std::max(lower[i], static_cast<std::int64_t>(fl));
    frac[i] = exact[i] - fl;
    sum = _sat_add(sum, counts[i]);
  }
  std::int64_t remaining = total - sum;
  std::vector<std::size_t> order(n);
  std::vector<std::string> texts(n);
  for (std::size_t i = 0; i < n; ++i) {
    order[i] = i;
    texts[i] = keys[i].text_form();
  }
  // Largest fraction first, with equal fractions ordered by key text so that the outcome does not
  // depend on the input order. Three equal segments sharing 10 get 3 each, and the tenth goes to
  // the one whose text sorts first.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (-frac[a] != -frac[b]) return -frac[a] < -frac[b];
    return texts[a] < texts[b];
  });
  std::size_t cursor = 0;
  // The cursor wraps round, so the loop also ends correctly if more divisions are left than there
  // are keys.
  while (remaining > 0) {
    ++counts[order[cursor % n]];
    --remaining;
    ++cursor;
  }
  // Rounding up within the margin can make the sum overshoot. The surplus is taken one at a time,
  // smallest fraction first, and only from keys above their bound.
  while (remaining < 0) {
    std::vector<std::size_t> removable;
    for (std::size_t r = n; r-- > 0;)
      if (counts[order[r]] > lower[order[r]]) removable.push_back(order[r]);
    // With all counts at their bounds the sum is no more than the total, so this is a guard
    // against an endless loop and not an expected way out.
    if (removable.empty()) break;
    for (std::size_t i : removable) {
      if (remaining >= 0) break;
      --counts[i];
      ++remaining;
    }
  }
  for (std::size_t i = 0; i < n; ++i) result.set(keys[i], counts[i]);
  return result;
}

UniformSolutionMetrics _uniform_solution_metrics_v17105(const std::vector<FaceBlockPlan>& plans,
                                                        const IntervalSolution& solution,
                                                        const SegmentMap<double>& edge_lengths) {
  UniformSolutionMetrics m;
  std::optional<double> global_min;
  // The ratios start at 1, the value of perfectly even spacing, which is also what a plan without
  // faces reports.
  double global_side = 1.0, global_face = 1.0;
  for (const FaceBlockPlan& plan : plans) {
    const auto& sides = _plan_sides(plan);
    UniformFaceMetrics f;
    f.face_index = plan_face_index(plan);
    std::int64_t totals[4] = {0, 0, 0, 0};
    for (int s = 0; s < 4; ++s)
      for (const SegmentKey& k : sides[static_cast<std::size_t>(s)])
        totals[s] = _sat_add(totals[s], count_or_1(&solution, k));
    for (int s = 0; s < 4; ++s) {
      std::vector<double> pitches;
      double side_length = 0.0;
      for (const SegmentKey& k : sides[static_cast<std::size_t>(s)]) {
        const double len = length_of(&edge_lengths, k);
        // A segment of negligible length has no meaningful pitch and is left out of the ratios,
        // but its divisions still count in the side's total. The comparison is false for
        // not-a-number, so such a length is left out too.
        if (len > NEGLIGIBLE_LENGTH) pitches.push_back(len / static_cast<double>(count_or_1(&solution, k)));
        side_length += (std::isnan(len) || len < 0.0) ? 0.0 : len;
      }
      if (!pitches.empty()) {
        const double mx = *std::max_element(pitches.begin(), pitches.end());
        const double mn = *std::min_element(pitches.begin(), pitches.end());
        // Segments of 6 and 2 with counts 3 and 2 have pitches 2 and 1, hence a ratio of 2.
        f.side_pitch_ratios.push_back(mx / mn);
        f.side_minimum_pitches.push_back(mn);
        global_min = global_min ? std::min(*global_min, mn) : mn;
      } else {
        // The placeholders keep one entry per side, so the position in these lists remains the
        // side number.
        f.side_pitch_ratios.push_back(1.0);
        f.side_minimum_pitches.push_back(0.0);
      }
      f.side_average_pitches.push_back(
          side_length > NEGLIGIBLE_LENGTH ? side_length / static_cast<double>(std::max<std::int64_t>(1, totals[s])) : 0.0);
    }
    f.maximum_side_pitch_ratio = *std::max_element(f.side_pitch_ratios.begin(), f.side_pitch_ratios.end());
    global_side = std::max(global_side, f.maximum_side_pitch_ratio);
    std::vector<double> avg;
    // An average of 0 marks a side without measurable length; leaving it out also avoids dividing
    // by zero in the ratio.
    for (double a : f.side_average_pitches)
      if (a > 0.0) avg.push_back(a);
    f.face_pitch_ratio = avg.empty() ? 1.0
                                     : *std::max_element(avg.begin(), avg.end()) /
                                           *std::min_element(avg.begin(), avg.end());
    global_face = std::max(global_face, f.face_pitch_ratio);
    // One face with unequal opposite sides clears the flag for the whole plan, and no later face
    // sets it again.
    m.opposite_sums_match = m.opposite_sums_match && totals[0] == totals[2] && totals[1] == totals[3];
    // The grid is taken from sides 0 and 1 alone, whereas _direction_totals_v17106 takes the
    // larger of each opposite pair. The two agree when the opposite sums match.
    f.grid_u = totals[0];
    f.grid_v = totals[1];
    f.quads = _sat_mul(totals[0], totals[1]);
    m.estimated_quads = _sat_add(m.estimated_quads, f.quads);
    double fmin = 0.0;
    bool have = false;
    // Skips the zeros that stand for sides without a measurable segment, since otherwise one of
    // them would become the face's minimum.
    for (double p : f.side_minimum_pitches)
      if (p > 0.0 && (!have || p < fmin)) {
        fmin = p;
        have = true;
      }
    f.minimum_logical_pitch = have ? fmin : 0.0;
    m.faces.push_back(std::move(f));
  }
  m.minimum_logical_pitch = global_min.value_or(0.0);
  m.maximum_side_pitch_ratio = global_side;
  m.maximum_face_pitch_ratio = global_face;
  return m;
}

SolutionSignature _solution_signature(const IntervalSolution& solution) {
  SolutionSignature sig;
  for (const auto& [k, v] : solution) sig.emplace_back(k.text_form(), v);
  // Sorted by text, so two solutions with the same counts give equal signatures whatever order
  // their maps iterate in.
  std::stable_sort(sig.begin(), sig.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return sig;
}


// ---- runaway quad budget ----------------------------------------------------------------------

std::int64_t _initialize_runaway_quad_budget_v17107(BlockPlan& block_result) {
  const std::int64_t initial = std::max<std::int64_t>(1, block_result.estimated_quads);
  const std::int64_t configured = std::max<std::int64_t>(0, block_result.quad_limit);
  std::int64_t budget = 0;
  std::string source;
  // A configured limit is used as it stands, with 0 or less meaning none.
  if (configured > 0) {
    budget = configured;
    source = "configured";
  } else {
    // Eight times the initial estimate, kept between 20000 and 250000: an estimate of 1000 gives
    // 20000, 10000 gives 80000 and 50000 gives 250000. The multiplication saturates, so a very
    // large estimate still ends at the upper bound.
    budget = std::min<std::int64_t>(250000, std::max<std::int64_t>(20000, _sat_mul(initial, 8)));
    source = "automatic-runaway-guard";
  }
  // Has to be stored before the check below, which calls this function again when it finds no
  // positive budget. The value is at least 1 in both cases, so that does not recurse.
  block_result.runaway_quad_budget_v17107 = budget;
  block_result.runaway_quad_budget_source_v17107 = source;
  _log(fmt::format("BLOCKS 5.37 v1.7.108 Quad allocation guard: initial={} / budget={} / source={}", initial,
                   budget, source));
  // Throws when the initial estimate already exceeds the budget, for example a small configured
  // limit; the budget stays stored in the plan then.
  _check_runaway_quad_budget_v17107(block_result, initial, "initial tolerance solution");
  return budget;
}

bool _check_runaway_quad_budget_v17107(BlockPlan& block_result, std::optional<std::int64_t> estimated,
                                       const std::string& stage) {
  // Either returns true or throws, so callers may ignore the result. A missing estimate counts as
  // 0 and passes.
  const std::int64_t required = std::max<std::int64_t>(0, estimated.value_or(0));
  std::int64_t budget = block_result.runaway_quad_budget_v17107.value_or(0);
  // The first check of a plan sets its budget. That step tests the plan's own estimate as well and
  // can throw under its own stage name.
  if (budget <= 0) budget = _initialize_runaway_quad_budget_v17107(block_result);
  if (required <= budget) return true;
  const std::string r = _thousands(required), b = _thousands(budget);
  throw std::runtime_error(_tr(
      fmt::format("Quad分割数の異常増加を検出したため、格子配列を作る前に停止しました。段階: {} / 必要Quad: {} / "
                  "安全上限: {} です。トレランスを緩めるか、対象面を分けて再実行してください。",
                  stage, r, b),
      fmt::format("Abnormal Quad-count growth was detected, so processing stopped before allocating the grid "
                  "arrays. Stage: {} / required Quads: {} / safety limit: {}. Relax the tolerance or process "
                  "smaller face selections.",
                  stage, r, b)));
}

// ---- calculated Form direction support --------------------------------------------------------

bool _ensure_calculated_form_direction_support_v201(BlockPlan& block_result, std::int64_t short_side_divisions) {
  const std::vector<FaceBlockPlan>& plans = block_result.face_plans;
  const IntervalSolution prior = block_result.solution.value_or(IntervalSolution{});
  const SegmentMap<double> edge_lengths = block_result.edge_lengths;
  // Zero selects the default of 3 divisions for the short side, and a negative value becomes 1.
  const std::int64_t minimum = std::max<std::int64_t>(1, short_side_divisions == 0 ? 3 : short_side_divisions);
  // Nothing is recorded in the plan in this case, unlike the case below where the divisions
  // already suffice.
  if (plans.empty() || prior.empty()) return false;

  DirectionTotals requested_totals;
  std::vector<FormFaceCalculation> face_calculations;
  std::vector<FormSupportRequest> requests;
  std::int64_t kept = 0;
  for (const FaceBlockPlan& plan : plans) {
    const std::int64_t face = plan_face_index(plan);
    const DirectionTotals totals = _direction_totals_v17106(plan, &prior);
    const std::int64_t cur_u = totals.at({face, "U"}), cur_v = totals.at({face, "V"});
    const std::int64_t virtual_corners = std::max<std::int64_t>(0, plan.corner_info.virtual_corners);
    // Such a face is not given calculated divisions. Its present totals still go in as requests,
    // so it does not get coarser, though segments it shares with a neighbour may raise them.
    if (virtual_corners > 0) {
      requested_totals[{face, "U"}] = std::max<std::int64_t>(1, cur_u);
      requested_totals[{face, "V"}] = std::max<std::int64_t>(1, cur_v);
      FormFaceCalculation c;
      c.face_index = face;
      c.short_side_divisions = minimum;
      c.skipped = true;
      c.reason = "virtual-corner face retains topology solution";
      c.virtual_corners = virtual_corners;
      c.calculated_u_divisions = cur_u;
      c.calculated_v_divisions = cur_v;
      face_calculations.push_back(c);
      ++kept;
      continue;
    }
    const auto& sides = _plan_sides(plan);
    double len[4] = {0.0, 0.0, 0.0, 0.0};
    for (int s = 0; s < 4; ++s)
      for (const SegmentKey& k : sides[static_cast<std::size_t>(s)]) len[s] += positive_length(&edge_lengths, k);
    // Opposite sides may differ in length, so each direction is measured by the mean of its two
    // sides.
    const double u_length = 0.5 * (len[0] + len[2]);
    const double v_length = 0.5 * (len[1] + len[3]);
    // The shorter of the two lengths that are not negligible; it stays 0 when neither qualifies,
    // and both directions then get the plain minimum.
    double short_length = 0.0;
    {
      std::vector<double> pos;
      if (u_length > NEGLIGIBLE_LENGTH) pos.push_back(u_length);
      if (v_length > NEGLIGIBLE_LENGTH) pos.push_back(v_length);
      if (!pos.empty()) short_length = *std::min_element(pos.begin(), pos.end());
    }
    const double support_cell = short_length > NEGLIGIBLE_LENGTH ? short_length / static_cast<double>(minimum) : 0.0;
    std::int64_t calc_u = minimum, calc_v = minimum;
    if (support_cell > NEGLIGIBLE_LENGTH) {
      // The short direction gets the minimum and the long one as many cells of the same size as
      // fit: lengths 28 and 12 with minimum 3 give a cell of 4, hence 7 divisions against 3.
      calc_u = std::max<std::int64_t>(minimum, zr_vantro_engine::py_round_int(u_length / support_cell));
      calc_v = std::max<std::int64_t>(minimum, zr_vantro_engine::py_round_int(v_length / support_cell));
    }
    FormFaceCalculation c;
    c.face_index = face;
    c.u_length_cm = u_length;
    c.v_length_cm = v_length;
    c.short_side_divisions = minimum;
    c.support_cell_cm = support_cell;
    c.calculated_u_divisions = calc_u;
    c.calculated_v_divisions = calc_v;
    face_calculations.push_back(c);
    for (const auto& [letter, cur, calc] :
         {std::tuple<const char*, std::int64_t, std::int64_t>{"U", cur_u, calc_u}, {"V", cur_v, calc_v}}) {
      const std::int64_t before = std::max<std::int64_t>(1, cur);
      // Support can add divisions but not remove any, so a direction already finer than calculated
      // stays as it is and makes no request.
      const std::int64_t after = std::max(before, calc);
      requested_totals[{face, letter}] = after;
      if (after > before) requests.push_back({face, letter, before, after, support_cell});
    }
  }
  // No direction needs more divisions: the calculation is recorded for reference, the solution is
  // left untouched and false tells the caller so.
  if (requests.empty()) {
    auto rec = std::make_shared<FormSupportRecord>();
    rec->minimum_divisions = minimum;
    rec->face_calculations = face_calculations;
    rec->already_satisfied = true;
    rec->estimated_quads_before = block_result.estimated_quads;
    rec->estimated_quads_after = block_result.estimated_quads;
    block_result.form_direction_support_v201 = rec;
    if (kept > 0)
      _log(fmt::format("BLOCKS 5.41 calculated cubic Form support kept topology solution for {} virtual-corner face(s)",
                       kept));
    return false;
  }
  SegmentMap<std::int64_t> base_hard;
  // The prior counts become minima, so no segment loses divisions while the raised directions are
  // reconciled with their neighbours.
  for (const auto& [k, v] : prior) base_hard.set(k, std::max<std::int64_t>(1, v));
  const UniformSolveResult res = _uniform_directional_solution_v17105(block_result, &requested_totals, &base_hard, nullptr, 8);
  // Thrown before the plan has been changed, as is the limit error below.
  if (!res.report.ok)
    throw std::runtime_error(_tr(
        "Form用に算出した分割数を共有・対向辺の条件と両立できません。異常面を作成しないため処理を中止します。",
        "The calculated divisions required for Form cannot be reconciled with the shared/opposite-side "
        "constraints. Processing stops so an invalid surface is not created."));
  // Measured again from the prior solution, so that the counts before and after come from the same
  // calculation and can be compared.
  const UniformSolutionMetrics before = _uniform_solution_metrics_v17105(plans, prior, edge_lengths);
  const UniformSolutionMetrics after = res.diagnostics.metrics
                                           ? *res.diagnostics.metrics
                                           : _uniform_solution_metrics_v17105(plans, res.solution, edge_lengths);
  const std::int64_t estimated = after.estimated_quads;
  const std::int64_t quad_limit = std::max<std::int64_t>(0, block_result.quad_limit);
  // A limit of 0 or less means none is set. The estimate covers all faces, including those that
  // grew only because they share a segment with a raised one.
  if (quad_limit > 0 && estimated > quad_limit)
    throw std::runtime_error(_tr(
        fmt::format("Form用に算出した分割には{} Quadが必要で、設定上限{} Quadを超えます。上限を上げるか、対象面を分けてください。",
                    estimated, quad_limit),
        fmt::format("The calculated Form support requires {} quads, which exceeds the configured limit of {}. "
                    "Raise the limit or process fewer faces.",
                    estimated, quad_limit)));
  std::vector<PitchCapException> exceptions;
  for (const auto& [k, c] : res.solution) {
    const std::int64_t* p = prior.find(k);
    const std::int64_t prior_count = p ? *p : 1;
    const std::int64_t* cap = block_result.pitch_caps.find(k);
    // Only segments this step has raised are listed: a count going from 4 to 8 under a cap of 6 is
    // recorded, while one that was already at 8 is not. Exceeding a cap is noted here and does not
    // stop the step.
    if (c > prior_count && cap && c > *cap) exceptions.emplace_back(k, c, *cap);
  }
  sort_exceptions(exceptions);
  if (!exceptions.empty()) {
    // Keeps one entry per segment. The entries already in the plan go in first and the new ones
    // replace those with the same key, so the latest count and cap remain.
    std::vector<PitchCapException> merged;
    for (const auto& e : block_result.pitch_topology_exceptions) {
      bool replaced = false;
      for (auto& m : merged)
        if (std::get<0>(m) == std::get<0>(e)) {
          m = e;
          replaced = true;
        }
      if (!replaced) merged.push_back(e);
    }
    for (const auto& e : exceptions) {
      bool replaced = false;
      for (auto& m : merged)
        if (std::get<0>(m) == std::get<0>(e)) {
          m = e;
          replaced = true;
        }
      if (!replaced) merged.push_back(e);
    }
    std::stable_sort(merged.begin(), merged.end(), [](const PitchCapException& a, const PitchCapException& b) {
      return key_text_less(std::get<0>(a), std::get<0>(b));
    });
    block_result.pitch_topology_exceptions = merged;
  }
  SegmentMap<std::int64_t> grown_hard = block_result.hard_min;
  // Segments that grew get their new count as minimum, so that later solves do not take the added
  // support away again. The others keep the minimum they had.
  for (const auto& [k, c] : res.solution) {
    const std::int64_t* p = prior.find(k);
    if (c > (p ? *p : 1)) {
      const std::int64_t* h = grown_hard.find(k);
      grown_hard.set(k, std::max({h ? *h : std::int64_t{1}, std::int64_t{1}, c}));
    }
  }
  auto rec = std::make_shared<FormSupportRecord>();
  rec->minimum_divisions = minimum;
  rec->face_calculations = face_calculations;
  rec->requests = requests;
  rec->estimated_quads_before = before.estimated_quads;
  rec->estimated_quads_after = estimated;
  rec->passes = res.diagnostics.passes;
  rec->pitch_exceptions = exceptions;

  // The plan changes from here on, after the feasibility and limit checks, so a refused request
  // leaves its solution as it was.
  block_result.solution = res.solution;
  block_result.report = res.report.solve;
  block_result.hard_min = grown_hard;
  SegmentMap<std::int64_t> targets;
  for (const auto& [k, c] : res.solution) targets.set(k, c);
  block_result.targets = targets;
  block_result.estimated_quads = estimated;
  block_result.form_direction_support_v201 = rec;
  // Both states describe the replaced solution. Clearing the signature makes the next
  // redistribution look at the new counts instead of returning early.
  block_result._uniform_refinement_state_v17105.reset();
  block_result._side_redistribution_signature_v17107.reset();
  // The stored grid sizes have to follow the new counts, also on faces that made no request but
  // share a raised segment.
  for (FaceBlockPlan& plan : block_result.face_plans) {
    const DirectionTotals t = _direction_totals_v17106(plan, &res.solution);
    plan.grid_u = t.at({plan.face_index, "U"});
    plan.grid_v = t.at({plan.face_index, "V"});
  }
  std::string summary;
  for (std::size_t i = 0; i < requests.size(); ++i) {
    if (i) summary += ", ";
    summary += fmt::format("face{} {} {}->{}", requests[i].face_index, requests[i].direction,
                           requests[i].before_divisions, requests[i].after_divisions);
  }
  summary += fmt::format(" / virtualCornersKept={}", kept);
  _log(fmt::format("BLOCKS 5.41 calculated cubic Form support applied: shortSide={} divisions / directions={} / "
                   "quads {} -> {} / {}",
                   minimum, requests.size(), before.estimated_quads, estimated, summary));
  return true;
}

// ---- face side redistribution -----------------------------------------------------------------

namespace {

// Neumaier's compensated sum.
double neumaier_sum(const std::vector<double>& xs) {
  // The second variable collects the low-order part each addition loses, taken from whichever
  // operand is smaller in magnitude. Adding 1e16, 1 and -1e16 gives 1 here, where a plain sum
  // gives 0. Reordering these operations, as relaxed floating-point settings allow, would destroy
  // the effect.
  double s = 0.0, c = 0.0;
  for (double x : xs) {
    const double t = s + x;
    if (std::fabs(s) >= std::fabs(x)) c += (s - t) + x;
    else c += (x - t) + s;
    s = t;
  }
  return s + c;
}

}  // namespace

// Evens out the spacing by giving each side enough divisions for its densest segment's density
// along its whole length, then re-solving under those totals. Returns true only when the solution
// has changed; false also covers the cases where the pass was skipped or its result was refused.
bool _redistribute_face_sides_v17107(BlockPlan& block_result, const std::string& stage) {
  const std::vector<FaceBlockPlan> plans = block_result.face_plans;
  const IntervalSolution prior = block_result.solution.value_or(IntervalSolution{});
  const SegmentMap<double> lengths = block_result.edge_lengths;
  if (plans.empty() || prior.empty()) return false;

  // The seed is taken on the first call and then kept. Later calls measure densities against it
  // and not against their own output, since otherwise the rounding up could add divisions round
  // after round.
  if (!block_result._tolerance_seed_solution_v17107) block_result._tolerance_seed_solution_v17107 = prior;
  const IntervalSolution seed = *block_result._tolerance_seed_solution_v17107;

  const SolutionSignature signature = _solution_signature(prior);
  // The same counts were already handled, so another solve is skipped.
  if (block_result._side_redistribution_signature_v17107 &&
      *block_result._side_redistribution_signature_v17107 == signature)
    return false;
  // After coarsening, evening out by the densest segment could add back divisions that were
  // removed on purpose of the pitch, so the solution is only marked as handled.
  if (block_result.pitch_geometry_coarsened.value_or(false)) {
    block_result._side_redistribution_signature_v17107 = signature;
    _log("BLOCKS 5.37 v1.7.108 side redistribution skipped after measured minimum-length coarsening");
    return false;
  }
  const UniformSolutionMetrics before = _uniform_solution_metrics_v17105(plans, prior, lengths);

  SegmentMap<std::int64_t> base_hard;
  // The minima are worked out once and reused, because this function later overwrites the plan's
  // hard minima with the solved counts. Reading those again would freeze each segment at its last
  // count and leave nothing to redistribute.
  if (block_result._side_redistribution_base_hard_v17107) {
    for (const auto& [k, v] : *block_result._side_redistribution_base_hard_v17107)
      base_hard.set(k, std::max<std::int64_t>(1, v));
  } else {
    for (const auto& [k, v] : block_result.hard_min) base_hard.set(k, std::max<std::int64_t>(1, v));
    // Without a minimum pitch, each segment also keeps at least the divisions its own edge
    // accuracy requires, or 1 if no requirement is recorded. With one, only the plan's hard minima
    // apply.
    if (block_result.min_mesh_pitch <= 0.0) {
      for (const auto& [k, v] : prior) {
        (void)v;
        const std::int64_t* h = base_hard.find(k);
        const SegmentAccuracyRequirement* acc = block_result.accuracy_requirements.find(k);
        const std::int64_t edge = acc ? acc->edge : 1;
        base_hard.set(k, std::max(h ? *h : std::int64_t{1}, std::max<std::int64_t>(1, edge)));
      }
    }
    block_result._side_redistribution_base_hard_v17107 = base_hard;
  }

  DirectionTotals current_totals;
  for (const FaceBlockPlan& plan : plans)
    for (const auto& [k, v] : _direction_totals_v17106(plan, &prior)) current_totals[k] = v;
  DirectionTotals requested_totals = current_totals;
  for (const FaceBlockPlan& plan : plans) {
    const auto& sides = _plan_sides(plan);
    for (const auto& [letter, a, b] : {std::tuple<const char*, int, int>{"U", 0, 2}, {"V", 1, 3}}) {
      const DirectionKey dk{plan.face_index, letter};
      // Starts at the present total, so a direction can gain divisions but not lose any through
      // this request.
      std::int64_t required_total = requested_totals.at(dk);
      for (int s : {a, b}) {
        std::vector<double> parts;
        std::vector<double> densities;
        for (const SegmentKey& k : sides[static_cast<std::size_t>(s)]) {
          const double len = positive_length(&lengths, k);
          parts.push_back(len);
          if (len > NEGLIGIBLE_LENGTH) {
            const std::int64_t* sc = seed.find(k);
            // Density is divisions per centimetre in the seed; segments of negligible length are
            // left out, as they would give enormous values.
            densities.push_back(static_cast<double>(std::max<std::int64_t>(1, sc ? *sc : 1)) / len);
          }
        }
        const double side_length = neumaier_sum(parts);
        if (side_length > NEGLIGIBLE_LENGTH && !densities.empty()) {
          // Segments of 6 and 2 cm with seed counts 3 and 4 have densities 0.5 and 2, so the 8 cm
          // side needs 16 divisions. The margin keeps a product just above 16 from being rounded
          // up to 17.
          const double need = std::ceil(side_length * *std::max_element(densities.begin(), densities.end()) - COUNT_ROUNDING_MARGIN);
          required_total = std::max(required_total, static_cast<std::int64_t>(need));
        }
      }
      requested_totals[dk] = required_total;
    }
  }

  // No direction is marked as shrinkable, so the totals hold, but a single segment may still fall
  // to its base minimum. That is how divisions move from dense segments to sparse ones.
  const UniformSolveResult res = _uniform_directional_solution_v17105(block_result, &requested_totals, &base_hard, nullptr, 8);
  if (!res.report.ok) {
    // Takes the first explanation available: the re-solve's own reason, then the solver's
    // residual, then a fixed text.
    std::string why;
    if (res.report.reason && !res.report.reason->empty()) why = *res.report.reason;
    else if (res.report.solve && !res.report.solve->residual.empty()) why = ia_residual_text(res.report.solve->residual);
    else why = "unknown solver error";
    throw std::runtime_error(fmt::format("face equal-spacing redistribution is infeasible: {}", why));
  }
  std::vector<PitchCapException> cap_excess;
  if (block_result.min_mesh_pitch > 0.0) {
    // A count the block topology already needs above its cap (recorded as a topology exception,
    // by the planner or the Form support) is no excess of this pass: otherwise such a face would
    // keep its uneven spacing in every round.
    for (const auto& [k, c] : res.solution) {
      const std::int64_t* cap = block_result.pitch_caps.find(k);
      // A count equal to the cap is allowed, and a segment without a cap cannot exceed one.
      if (!cap || c <= *cap) continue;
      bool topology = false;
      // The exception covers a segment only up to its recorded count: with 8 recorded over a cap
      // of 6, a count of 8 passes and 9 is an excess.
      for (const auto& e : block_result.pitch_topology_exceptions)
        if (std::get<0>(e) == k && c <= std::get<1>(e)) topology = true;
      if (!topology) cap_excess.emplace_back(k, c, *cap);
    }
  }
  sort_exceptions(cap_excess);
  // A single excess rejects the whole result, as taking over only part of the counts would upset
  // the matching side sums. The prior solution stays, and its signature is stored so that the next
  // call does not repeat the same solve.
  if (!cap_excess.empty()) {
    auto rec = std::make_shared<SideRedistributionLimitedRecord>();
    rec->stage = stage;
    rec->exceptions = cap_excess;
    rec->requested_totals = requested_totals;
    block_result.side_redistribution_minimum_limited_v17108 = rec;
    block_result._side_redistribution_signature_v17107 = signature;
    _log(fmt::format("BLOCKS 5.37 v1.7.108 side redistribution retained prior minimum-length solution: {} cap "
                     "excess(es) requested",
                     cap_excess.size()));
    return false;
  }
  const UniformSolutionMetrics after = res.diagnostics.metrics
                                           ? *res.diagnostics.metrics
                                           : _uniform_solution_metrics_v17105(plans, res.solution, lengths);
  // Tested before anything is committed, because a face grid needs the same number of divisions on
  // opposite sides.
  if (!after.opposite_sums_match) throw std::runtime_error("equal-spacing redistribution broke opposite-side totals");
  const std::int64_t estimated = after.estimated_quads;
  // Throws when the new estimate is over the budget, with the old solution still in place.
  _check_runaway_quad_budget_v17107(block_result, estimated, fmt::format("equal-spacing redistribution {}", stage));

  block_result.solution = res.solution;
  block_result.report = res.report.solve;
  block_result.estimated_quads = estimated;
  SegmentMap<std::int64_t> hard;
  for (const auto& [k, c] : res.solution) {
    const std::int64_t* h = base_hard.find(k);
    // The solved counts become the new minima, so later solves start from the evened spacing. The
    // looser minima needed by the next redistribution remain in the stored base.
    hard.set(k, std::max(h ? *h : std::int64_t{1}, c));
  }
  block_result.hard_min = hard;
  SegmentMap<std::int64_t> targets;
  for (const auto& [k, c] : res.solution) targets.set(k, c);
  block_result.targets = targets;
  block_result._uniform_refinement_state_v17105.reset();
  bool preserved = true;
  for (FaceBlockPlan& plan : block_result.face_plans) {
    const DirectionTotals t = _direction_totals_v17106(plan, &res.solution);
    plan.grid_u = t.at({plan.face_index, "U"});
    plan.grid_v = t.at({plan.face_index, "V"});
    for (const auto& [k, v] : t) {
      auto it = current_totals.find(k);
      // Only reported in the log line below; a lowered total does not undo the result.
      if (it != current_totals.end() && v < it->second) preserved = false;
    }
  }
  // The signature of the new solution is stored, so calling again without a change in between
  // returns at once.
  block_result._side_redistribution_signature_v17107 = _solution_signature(res.solution);
  auto rec = std::make_shared<SideRedistributionRecord>();
  rec->stage = stage;
  rec->before = before;
  rec->after = after;
  rec->requested_totals = requested_totals;
  rec->passes = res.diagnostics.passes;
  block_result.side_redistribution_v17107 = rec;
  _log(fmt::format("BLOCKS 5.37 v1.7.108 fixed-total side redistribution [{}]: quads {} -> {} / sideRatio {} -> {} "
                   "/ directionTotalsPreserved={} / passes={}/8",
                   stage, before.estimated_quads, estimated,
                   zr_vantro_engine::py_format_g(before.maximum_side_pitch_ratio, 6),
                   zr_vantro_engine::py_format_g(after.maximum_side_pitch_ratio, 6),
                   zr_vantro_engine::py_bool_str(preserved), rec->passes));
  // Compared with the signature taken on entry, so a solve that reproduces the prior counts yields
  // false even though the records and minima were rewritten.
  return _solution_signature(res.solution) != signature;
}

}  // namespace zr_vx_core
