/*
 * Clamps the per-edge division cap, searches for a tolerance at which the division and quad limits
 * are met, and words the stop message from such results. The search runs its trials on one shared
 * context: a trial turns a candidate tolerance into per-segment minima, solves the blocks and
 * counts quads and the largest division total, and the search then accepts or rejects that
 * estimate. The search hands its estimate back and stores nothing in a plan. The message reads the
 * estimates out of the plan, so a caller has to put them there before it asks for the text.
 */
#include "zr_vx_core/blocks/reachability.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "zr_vantro_engine/py_compat.hpp"
#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/shell/language.hpp"

namespace zr_vx_core {

using zr_vantro_engine::py_format_g;

// With a configured cap of 100, a budget of 300 gives 300, a budget of 50 leaves 100, and a budget
// of 5000 gives 1024.
std::int64_t _effective_brep_edge_cap_v1760(std::optional<double> configured_cap, std::optional<double> quad_limit) {
  std::int64_t configured = configured_cap ? _int_trunc(*configured_cap) : 0;
  if (configured == 0) configured = BREP_EDGE_CAP_FLOOR;
  configured = std::max(configured, BREP_EDGE_CAP_FLOOR);
  const std::int64_t budget = quad_limit ? _int_trunc(*quad_limit) : 0;
  // Tested after truncation, so a limit of 0.5 also counts as unlimited.
  if (budget <= 0) return BREP_EDGE_TECHNICAL_CEILING;
  return std::min(BREP_EDGE_TECHNICAL_CEILING, std::max({configured, BREP_EDGE_CAP_FLOOR, budget}));
}

namespace {

// Rounds up so that a positive count cannot scale down to 0: at scale 0.5, 10 becomes 5 and 3
// becomes 2.
std::int64_t ceil_scaled(std::int64_t count, double scale) {
  return static_cast<std::int64_t>(std::ceil(static_cast<double>(count) * scale));
}

// Inputs shared by the trials of one search, at most 1 + 40 + 48 of them. The requirements
// reference and the two pointers are borrowed and must outlive the search; blocks, weights and
// ceilings are copies, converted once instead of in each trial.
struct TrialContext {
  std::vector<IABlock> blocks;
  const SegmentMap<SegmentAccuracyRequirement>& requirements;
  IAValueMap weights;
  IAValueMap ceilings;  // empty: no ceilings
  const SegmentMap<std::int64_t>* pitch_caps;
  const PhysicalMap<std::vector<SegmentKey>>* cap_groups;
  double requested;
  bool relax_density;
};

std::optional<ReachabilityEstimate> run_trial(const TrialContext& c, double tolerance) {
  // Chord deviation falls with the square of the division count, hence the square root: four times
  // the requested tolerance halves the counts. The max keeps the scale at 1 or below, so a trial
  // cannot raise a count.
  const double scale = std::sqrt(c.requested / std::max(tolerance, c.requested));
  IAValueMap minima;
  minima.reserve(c.requirements.size());
  const bool have_ceilings = c.pitch_caps && !c.pitch_caps->empty();
  for (const auto& [key, r] : c.requirements) {
    std::int64_t density = r.density;
    if (c.relax_density) density = ceil_scaled(density, scale);
    const std::int64_t edge = ceil_scaled(r.edge, scale);
    const std::int64_t surface = ceil_scaled(r.surface, scale);
    const std::int64_t m = std::max<std::int64_t>({1, density, edge, surface});
    if (have_ceilings) {
      const std::int64_t* ceiling = c.pitch_caps->find(key);
      // One segment above its ceiling rejects the tolerance before any solving; a count equal to
      // the ceiling passes.
      if (ceiling && m > *ceiling) return std::nullopt;
    }
    minima[key] = static_cast<double>(m);
  }
  std::pair<IntervalSolution, IntervalSolveReport> solved;
  try {
    IASolveOptions opts;
    opts.weights = &c.weights;
    opts.min_n = &minima;
    opts.max_n = have_ceilings ? &c.ceilings : nullptr;
    solved = _ia_solve_intervals(c.blocks, minima, opts);
    // Each minimum fits its ceiling by now, but constraints between segments can still push a
    // count above one. The second solve allows that, so an estimate may hold counts over a
    // ceiling.
    if (have_ceilings && !solved.second.ok) {
      opts.max_n = nullptr;
      solved = _ia_solve_intervals(c.blocks, minima, opts);
    }
  } catch (...) {
    // When this call returns, the exception counts as a failed trial and the search goes on with
    // another tolerance.
    rethrow_interrupt();
    return std::nullopt;
  }
  if (!solved.second.ok) return std::nullopt;
  ReachabilityEstimate est;
  est.tolerance_cm = tolerance;
  est.solution = std::move(solved.first);
  for (const IABlock& b : c.blocks) {
    // Sides 0 and 1 span the block's two directions: segments of 4 and 6 on side 0 and one of 5 on
    // side 1 add 10 x 5 = 50 quads.
    std::int64_t gu = 0, gv = 0;
    for (const auto& k : b.sides()[0]) gu += solution_count(est.solution, k, 0);
    for (const auto& k : b.sides()[1]) gv += solution_count(est.solution, k, 0);
    est.quads += gu * gv;
  }
  std::int64_t maximum = 0;
  // The cap applies to a whole group, so member counts are summed first: 600 and 500 compare as
  // 1100, though neither alone passes 1024.
  if (c.cap_groups && !c.cap_groups->empty()) {
    bool first = true;
    for (const auto& [group, members] : *c.cap_groups) {
      std::int64_t total = 0;
      for (const auto& k : members) total += solution_count(est.solution, k, 0);
      maximum = first ? total : std::max(maximum, total);
      first = false;
    }
  } else {
    for (const auto& [k, n] : est.solution) maximum = std::max(maximum, n);
  }
  est.max_division = maximum;
  // True means that ceilings were given and the minima checked against them, also when the second
  // solve ran without them.
  est.pitch_caps_applied = have_ceilings;
  return est;
}

}  // namespace

std::optional<ReachabilityEstimate> _reachable_tolerance_v1752(
    const std::vector<std::shared_ptr<const IABlock>>& blocks,
    const SegmentMap<SegmentAccuracyRequirement>& requirements, const SegmentMap<double>& weights,
    double requested_tol_cm, std::optional<std::int64_t> cap, std::optional<std::int64_t> quad_limit,
    const PhysicalMap<std::vector<SegmentKey>>* cap_groups, bool relax_density,
    const SegmentMap<std::int64_t>* pitch_caps) {
  if (blocks.empty() || requirements.empty()) return std::nullopt;
  // The floor keeps the requested tolerance above zero; doubling from zero would never move, and
  // the scale divides by it.
  TrialContext c{{}, requirements, {}, {}, pitch_caps, cap_groups, std::max(requested_tol_cm, MIN_TOLERANCE_CM), relax_density};
  c.blocks.reserve(blocks.size());
  for (const auto& b : blocks) c.blocks.push_back(*b);
  for (const auto& [k, w] : weights) c.weights[k] = w;
  if (pitch_caps)
    for (const auto& [k, n] : *pitch_caps) c.ceilings[k] = static_cast<double>(n);

  // A limit that was not given is not tested, and a total equal to its limit is accepted.
  auto accepted = [&](const std::optional<ReachabilityEstimate>& r) {
    if (!r) return false;
    if (cap && r->max_division > *cap) return false;
    if (quad_limit && *quad_limit > 0 && r->quads > *quad_limit) return false;
    return true;
  };

  std::optional<ReachabilityEstimate> initial = run_trial(c, c.requested);
  if (accepted(initial)) return initial;
  const double low0 = c.requested;
  double low = low0, high = low0;
  std::optional<ReachabilityEstimate> high_result;
  bool bracketed = false;
  // Finds an accepted upper end: from 0.01 the trials are 0.02, 0.04, 0.08 and so on. The lower
  // end stays at the requested tolerance, which has already been rejected.
  for (int i = 0; i < 40; ++i) {
    high *= 2.0;
    high_result = run_trial(c, high);
    if (accepted(high_result)) {
      bracketed = true;
      break;
    }
  }
  if (!bracketed) return std::nullopt;
  for (int i = 0; i < 48; ++i) {
    // The geometric mean halves the ratio between the ends: 0.01 and 0.04 give 0.02. A plain mean
    // would spend its steps unevenly over a range of up to 2^40.
    const double middle = std::sqrt(low * high);
    std::optional<ReachabilityEstimate> result = run_trial(c, middle);
    // `high` and `high_result` change together, so the returned estimate has passed the limits.
    // Rounding can make acceptance uneven, in which case a smaller accepted tolerance may be
    // passed over.
    if (accepted(result)) {
      high = middle;
      high_result = std::move(result);
    } else {
      low = middle;
    }
  }
  return high_result;
}

namespace {

// Replaces brace groups in order, ignoring what is inside them, so `{:.6g}` formats nothing and
// values must arrive as finished text. Both languages therefore need the same order of values.
// Once the values run out, braces are copied as they stand: "{} of {}" with only "3" gives "3 of
// {}".
std::string fill(std::string_view tmpl, const std::vector<std::string>& values) {
  std::string out;
  std::size_t next = 0;
  for (std::size_t i = 0; i < tmpl.size(); ++i) {
    if (tmpl[i] == '{') {
      const std::size_t close = tmpl.find('}', i);
      if (close != std::string_view::npos && next < values.size()) {
        out += values[next++];
        i = close;
        continue;
      }
    }
    out.push_back(tmpl[i]);
  }
  return out;
}

std::string g6(double x) { return py_format_g(x, 6); }
std::string num(std::int64_t v) { return std::to_string(v); }

std::string reason_label(const std::string& code) {
  if (code == "edge") return _tr("共有エッジ", "shared edge");
  if (code == "surface") return _tr("面形状", "surface");
  if (code == "density") return _tr("密度", "density");
  if (code == "constraint") return _tr("隣接面制約", "adjacent-face constraint");
  return code;
}

}  // namespace

std::string _reachability_stop_message_v1752(const BlockPlan& block_result, double requested_tol_cm,
                                             const std::vector<OverCapEdge>& over_cap) {
  const std::int64_t cap = std::max<std::int64_t>(1, block_result.cap);
  const std::int64_t quad_limit = block_result.quad_limit;
  const std::int64_t estimated_quads = block_result.estimated_quads;
  const auto& reachable_cap = block_result.reachable_cap;
  const auto& reachable_quads = block_result.reachable_quads;

  // Only shown when there are over-cap edges; the largest requirement among them is quoted, not
  // the first.
  std::int64_t required_max = cap;
  if (!over_cap.empty()) {
    required_max = std::get<1>(over_cap.front());
    for (const auto& e : over_cap) required_max = std::max(required_max, std::get<1>(e));
  }

  std::vector<std::string> lines;
  if (!over_cap.empty()) {
    // Tolerances are held in cm and shown in mm, hence the factor 10: 0.01 cm reads 0.1 mm.
    lines.push_back(fill(_tr("指定トレランス {:.6g} mmには、最大分割/BRepエッジ {}以上が必要です。",
                             "The requested tolerance {:.6g} mm requires at least {} divisions per BRep edge."),
                         {g6(requested_tol_cm * 10.0), num(required_max)}));
    if (reachable_cap) {
      lines.push_back(
          fill(_tr("現在の技術上限{}で到達可能な偏差は約{:.6g} mm（推定{} Quad）です。",
                   "With the current technical cap of {}, the reachable deviation is approximately {:.6g} mm "
                   "(estimated {} quads)."),
               {num(cap), g6(reachable_cap->tolerance_cm * 10.0), num(reachable_cap->quads)}));
    } else {
      lines.push_back(fill(_tr("現在の技術上限{}で到達可能な偏差は推定できませんでした。",
                               "The reachable deviation at the current technical cap of {} could not be estimated."),
                           {num(cap)}));
    }
  }
  const bool quads_over = quad_limit > 0 && estimated_quads > quad_limit;
  if (quads_over) {
    lines.push_back(fill(_tr("指定トレランスでの推定Quad数は{}で、Quad上限{}を超えます。",
                             "The requested tolerance is estimated to require {} quads, which exceeds the {}-quad "
                             "limit."),
                         {num(estimated_quads), num(quad_limit)}));
  }
  if (quad_limit > 0 && reachable_quads) {
    lines.push_back(fill(_tr("{} Quad以内に収める場合の到達可能な偏差は約{:.6g} mm（最大分割 約{}）です。",
                             "To stay within {} quads, the reachable deviation is approximately {:.6g} mm (about {} "
                             "maximum divisions)."),
                         {num(quad_limit), g6(reachable_quads->tolerance_cm * 10.0), num(reachable_quads->max_division)}));
  } else if (quad_limit > 0) {
    lines.push_back(fill(_tr("{} Quad以内に収まる偏差は推定できませんでした。",
                             "A deviation that stays within {} quads could not be estimated."),
                         {num(quad_limit)}));
  } else {
    lines.push_back(_tr("自動T-spline変換のQuad上限は無制限です。", "The automatic T-spline Quad limit is unlimited."));
  }
  if (!block_result.pitch_caps.empty()) {
    lines.push_back(_tr(
        "上記の到達偏差は、最小要素長、共有／対向辺の区間数制約、およびQuad上限を含みます。最小要素長を優先して要求偏差"
        "に届かない場合は、未達として実測値を表示します。",
        "The reachable deviation above comes from the shared/opposite-side interval constraints, the minimum element "
        "length, and the Quad budget. If minimum-length priority prevents the request, the measured value is reported "
        "as unmet."));
  }
  // The cap advice takes precedence: when both limits are exceeded, the quad advice is left out.
  if (!over_cap.empty()) {
    lines.push_back(_tr("技術上限を上げるか、面形状・共有エッジのトレランスを同じ比率で緩めてください。",
                        "Increase the technical cap or relax the surface and shared-edge tolerances by the same ratio."));
  } else if (quads_over) {
    lines.push_back(_tr("Quad上限を上げるか、面形状・共有エッジのトレランスを同じ比率で緩めてください。",
                        "Increase the Quad limit or relax the surface and shared-edge tolerances by the same ratio."));
  }
  const std::string detail_template = _tr("{}: 必要{}>上限{}（不足+{}, {}）", "{} needs {}>{} (+{}, {})");
  std::string detail;
  for (std::size_t i = 0; i < over_cap.size() && i < 8; ++i) {
    const auto& [key, required, item_cap, reason] = over_cap[i];
    // A key without a short label is printed as it is. With 1100 required and a cap of 1024 the
    // entry ends in +76.
    const std::string* label = block_result.short_.find(SegmentKey(key));
    if (i) detail += ", ";
    detail += fill(detail_template,
                   {label ? *label : key, num(required), num(item_cap), num(required - item_cap), reason_label(reason)});
  }
  if (!detail.empty()) lines.push_back(fill(_tr("詳細: {}", "Details: {}"), {detail}));
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += "\n";
    out += lines[i];
  }
  return out;
}

}  // namespace zr_vx_core
