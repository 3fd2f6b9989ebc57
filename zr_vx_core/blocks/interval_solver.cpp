/*
 * Chooses one integer count per segment key so that opposite block sides total the same. The
 * constructor turns keys into dense indices, merges keys forced equal into classes and nets each
 * side pair into a linear constraint over classes. From then on val_, one number per class, is the
 * shared state that the repair and the exact phase change and finish reads back per key. The
 * phases must run in that order, because the step count returned by the repair decides whether the
 * exact phase may start.
 */
#include "zr_vx_core/blocks/interval_solver.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "zr_vantro_engine/py_compat.hpp"
#include "zr_vantro_engine/union_find.hpp"
#include "zr_vx_core/blocks/interval_exact.hpp"
#include "zr_vx_core/blocks/interval_solver_state.hpp"

namespace zr_vx_core {

// Error texts read key_, because the argument has already been moved from when a check fails.
IABlock::IABlock(IAKey key, const std::vector<std::vector<IAKey>>& sides) : key_(std::move(key)) {
  if (sides.size() != 4) throw std::invalid_argument("block " + key_.literal_form() + " needs 4 sides");
  for (const auto& s : sides)
    if (s.empty()) throw std::invalid_argument("block " + key_.literal_form() + " has an empty side");
  sides_ = sides;
}

namespace {

// Ties go to the even neighbour: 2.5 gives 2, 3.5 gives 4.
std::int64_t round_even_int(double x) {
  return static_cast<std::int64_t>(zr_vantro_engine::round_half_even(x));
}

// Truncation toward zero of a bound, then raised to at least 1.
std::int64_t bound_of(double v) {
  double t = std::trunc(v);
  // Written as a negated test so that NaN also ends up as 1, along with zero and negative bounds.
  if (!(t >= 1.0)) return 1;
  // Cut before the cast, since converting a double beyond the int64 range is undefined.
  if (t > 9.0e18) return std::numeric_limits<std::int64_t>::max() / 4;
  return static_cast<std::int64_t>(t);
}

double lookup(const IAValueMap* m, const IAKey& k, double dflt) {
  if (!m) return dflt;
  auto it = m->find(k);
  return it == m->end() ? dflt : it->second;
}

}  // namespace

namespace interval_steps {

// The solver keeps a reference to `blocks`, and finish reads block keys through it, so the
// caller's vector must outlive the solver.
Solver::Solver(const std::vector<IABlock>& blocks, const IAValueMap& targets, const IASolveOptions& opt)
    : blocks_(blocks) {

  // Key order.
  for (const auto& b : blocks)
    for (const auto& side : b.sides())
      for (const auto& k : side)
        if (index_.emplace(k, static_cast<int>(keys_.size())).second) keys_.push_back(k);
  const int K = static_cast<int>(keys_.size());
  for (const auto& k : keys_)
    if (!targets.count(k)) throw std::invalid_argument("target missing for edge " + k.literal_form());
  lo_.resize(K);
  hi_.resize(K);
  w_.resize(K);
  req_.resize(K);
  tgt_.resize(K);
  for (int i = 0; i < K; ++i) {
    const IAKey& k = keys_[i];
    lo_[i] = bound_of(lookup(opt.min_n, k, 1.0));
    hi_[i] = bound_of(lookup(opt.max_n, k, static_cast<double>(IA_NO_CAP)));
    w_[i] = lookup(opt.weights, k, 1.0);
    double t = targets.at(k);
    req_[i] = std::max<std::int64_t>(1, round_even_int(t));
    // The upper bound is applied last and wins when a key's own bounds cross: lower 5, upper 3 and
    // request 4 give 3.
    tgt_[i] = std::min(hi_[i], std::max(lo_[i], req_[i]));
  }
  // Constraints and merging.
  zr_vantro_engine::IndexUnionFind classes(static_cast<std::size_t>(K));
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    auto pr = blocks[b].pairs();
    const std::vector<IAKey>* firsts[2] = {pr.first.first, pr.second.first};
    const std::vector<IAKey>* seconds[2] = {pr.first.second, pr.second.second};
    for (int i = 0; i < 2; ++i) {
      Con c;
      c.block = b;
      c.pair = i;
      for (const auto& k : *firsts[i]) c.a.push_back(index_.at(k));
      for (const auto& k : *seconds[i]) c.b.push_back(index_.at(k));
      // Only one key against one key forces equality. The pair still goes into cons_, so finish
      // checks it like the others, but its coefficients cancel later and it never becomes an open
      // constraint.
      if (c.a.size() == 1 && c.b.size() == 1) {
        classes.unite(static_cast<std::size_t>(c.a[0]), static_cast<std::size_t>(c.b[0]));
      }
      cons_.push_back(std::move(c));
    }
  }
  // Classes in the order of their first member.
  cls_of_.assign(K, -1);
  std::unordered_map<int, int> root_cls;
  for (int i = 0; i < K; ++i) {
    const int r = static_cast<int>(classes.find(static_cast<std::size_t>(i)));
    auto it = root_cls.find(r);
    if (it == root_cls.end()) {
      it = root_cls.emplace(r, static_cast<int>(roots_.size())).first;
      // The root is whichever member union-find picked, not necessarily the class's first key; it
      // is the key that names the class in an infeasible-bound entry.
      roots_.push_back(r);
      members_.emplace_back();
    }
    cls_of_[i] = it->second;
    members_[it->second].push_back(i);
  }
  const int C = static_cast<int>(roots_.size());
  cls_lo_.resize(C);
  cls_hi_.resize(C);
  val_.resize(C);
  for (int c = 0; c < C; ++c) {
    std::int64_t l = 1, h = std::numeric_limits<std::int64_t>::max();
    bool first = true;
    for (int m : members_[c]) {
      l = first ? lo_[m] : std::max(l, lo_[m]);
      h = first ? hi_[m] : std::min(h, hi_[m]);
      first = false;
    }
    // The members' ranges do not intersect. With [4,10] and [1,3], l is 4 and h is 3: that pair is
    // recorded, then h becomes 4, so the class has a one-value range and solving can go on.
    if (l > h) {
      IAInfeasibleBound ib{keys_[roots_[c]], l, h, {}};
      for (int m : members_[c]) ib.members.push_back(keys_[m]);
      infeasible_.push_back(std::move(ib));
      h = l;
    }
    cls_lo_[c] = l;
    cls_hi_[c] = h;
    std::vector<std::pair<double, double>> items;
    for (int m : members_[c]) items.emplace_back(static_cast<double>(tgt_[m]), w_[m]);
    val_[c] = std::min(h, _ia_weighted_median(std::move(items), l));
  }
  // Open constraints.
  occ_.resize(C);
  // One scratch array serves every constraint; it must be all zero again before the next one,
  // which the reset through `seen` does without touching the other classes.
  std::vector<std::int64_t> coef(C, 0);
  std::vector<int> seen;
  for (std::size_t ci = 0; ci < cons_.size(); ++ci) {
    seen.clear();
    for (int k : cons_[ci].a) {
      int c = cls_of_[k];
      if (coef[c] == 0) seen.push_back(c);
      coef[c] += 1;
    }
    for (int k : cons_[ci].b) {
      int c = cls_of_[k];
      // A zero coefficient does not prove the class is new here. Once on side a and twice on side
      // b runs 1, 0, -1, and without the search the class would enter the net twice.
      if (coef[c] == 0 && std::find(seen.begin(), seen.end(), c) == seen.end()) seen.push_back(c);
      coef[c] -= 1;
    }
    OpenCon oc;
    for (int c : seen)
      if (coef[c] != 0) oc.net.emplace_back(c, coef[c]);
    for (int c : seen) coef[c] = 0;
    // An empty net means both sides hold the same classes equally often, so the constraint holds
    // for whatever values they take.
    if (!oc.net.empty()) open_.push_back(std::move(oc));
  }
  // Reverse index from class to its open constraints: moving class c by d shifts the sum of
  // constraint k by cf * d, so only the listed constraints need updating.
  for (std::size_t k = 0; k < open_.size(); ++k)
    for (auto [c, cf] : open_[k].net) occ_[c].emplace_back(static_cast<int>(k), cf);
}

// Score of the current values computed from scratch: the integer violation over the open
// constraints, the cost summed over the keys in key order, BIG * violation + cost.
double Solver::score_from_scratch(double big) const {
  std::int64_t viol = 0;
  for (const auto& oc : open_) {
    std::int64_t s = 0;
    for (auto [c, cf] : oc.net) s += cf * val_[c];
    viol += s < 0 ? -s : s;
  }
  return big * static_cast<double>(viol) + cost_from_scratch();
}
double Solver::cost_from_scratch() const {
  double cost = 0.0;
  for (std::size_t i = 0; i < keys_.size(); ++i) {
    std::int64_t d = val_[cls_of_[i]] - tgt_[i];
    cost += w_[i] * static_cast<double>(d < 0 ? -d : d);
  }
  return cost;
}

// When the repair ran and left a constraint unmet, and every class's bounds are consistent,
// the exact phase looks for balanced values; found, they replace the repair's values.
void Solver::balance_exactly(std::int64_t steps) {
  if (steps < 1 || !infeasible_.empty()) return;
  bool unmet = false;
  for (const auto& oc : open_) {
    std::int64_t s = 0;
    for (auto [c, cf] : oc.net) s += cf * val_[c];
    unmet = unmet || s != 0;
  }
  if (!unmet) return;
  IAExactProblem p{cls_lo_, cls_hi_, val_, {}, {}};
  p.cost_terms.resize(roots_.size());
  // Costs stay per member rather than per class, because merged keys can have different targets
  // and weights.
  for (std::size_t c = 0; c < roots_.size(); ++c)
    for (int m : members_[c]) p.cost_terms[c].emplace_back(tgt_[m], w_[m]);
  for (const auto& oc : open_) p.constraints.push_back(oc.net);
  // Without a result val_ is left alone and the repair's values stand.
  if (auto v = ia_exact_balance(p)) val_ = std::move(*v);
}

std::pair<IntervalSolution, IntervalSolveReport> Solver::finish(std::int64_t steps) {
  IntervalSolution sol;
  IntervalSolveReport rep;
  for (std::size_t i = 0; i < keys_.size(); ++i) sol.set(keys_[i], val_[cls_of_[i]]);
  // Walks all side pairs, including merged ones, and recounts from the keys, so the residual does
  // not depend on the netted constraints.
  for (const auto& c : cons_) {
    std::int64_t a = 0, b = 0;
    for (int k : c.a) a += val_[cls_of_[k]];
    for (int k : c.b) b += val_[cls_of_[k]];
    if (a != b) rep.residual.push_back({blocks_[c.block].key(), c.pair, a - b});
  }
  for (std::size_t i = 0; i < keys_.size(); ++i) {
    std::int64_t v = val_[cls_of_[i]];
    if (v > hi_[i]) rep.upper_violations.push_back({keys_[i], v, hi_[i]});
    // A request of 12 under a cap of 8 that ends at 8 is listed here as (12, 8) but not in
    // `moved`, which compares with the clamped target.
    if (req_[i] > hi_[i]) rep.clamped_max.set(keys_[i], {req_[i], tgt_[i]});
    if (v != tgt_[i]) rep.moved.set(keys_[i], {tgt_[i], v});
  }
  rep.cost = cost_from_scratch();
  rep.classes = static_cast<std::int64_t>(roots_.size());
  rep.steps = steps;
  rep.infeasible_bounds = infeasible_;
  // Moved or clamped keys alone do not make the result fail.
  rep.ok = rep.residual.empty() && rep.infeasible_bounds.empty() && rep.upper_violations.empty();
  return {std::move(sol), std::move(rep)};
}

}  // namespace interval_steps

std::int64_t _ia_weighted_median(std::vector<std::pair<double, double>> items, std::int64_t lo) {
  if (items.empty()) return lo;
  std::sort(items.begin(), items.end());
  double total = 0.0;
  for (const auto& it : items) total += it.second;
  double acc = 0.0;
  double best = items[0].first;
  for (const auto& it : items) {
    acc += it.second;
    // Stops at the first value whose running weight reaches half the total. For (2,1), (4,1),
    // (8,3) the total is 5, the doubled sums are 2, 4, 10, and the result is 8; for two equal
    // weights it is the smaller value.
    if (2.0 * acc >= total) {
      best = it.first;
      break;
    }
  }
  return std::max(lo, round_even_int(best));
}

std::pair<IntervalSolution, IntervalSolveReport> _ia_solve_intervals(
    const std::vector<IABlock>& blocks, const IAValueMap& targets, const IASolveOptions& options) {
  interval_steps::Solver s(blocks, targets, options);
  std::int64_t steps = s.repair(options.max_repair);
  if (options.exact_phase) s.balance_exactly(steps);
  return s.finish(steps);
}

}  // namespace zr_vx_core
