#include "zr_vx_core/blocks/interval_solver.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <stdexcept>

#include "zr_vantro_engine/py_compat.hpp"
#include "zr_vx_core/blocks/interval_exact.hpp"

namespace zr_vx_core {

IABlock::IABlock(IAKey key, const std::vector<std::vector<IAKey>>& sides) : key_(std::move(key)) {
  if (sides.size() != 4) throw std::invalid_argument("block " + key_.literal_form() + " needs 4 sides");
  for (const auto& s : sides)
    if (s.empty()) throw std::invalid_argument("block " + key_.literal_form() + " has an empty side");
  sides_ = sides;
}

namespace {

std::int64_t round_even_int(double x) {
  return static_cast<std::int64_t>(zr_vantro_engine::round_half_even(x));
}

// Truncation toward zero of a bound, then raised to at least 1.
std::int64_t bound_of(double v) {
  double t = std::trunc(v);
  if (!(t >= 1.0)) return 1;
  if (t > 9.0e18) return std::numeric_limits<std::int64_t>::max() / 4;
  return static_cast<std::int64_t>(t);
}

double lookup(const IAValueMap* m, const IAKey& k, double dflt) {
  if (!m) return dflt;
  auto it = m->find(k);
  return it == m->end() ? dflt : it->second;
}

struct OpenCon {
  std::vector<std::pair<int, std::int64_t>> net;  // (class, coefficient), coefficient != 0
};

// The whole working state of one solve.
class Solver {
 public:
  Solver(const std::vector<IABlock>& blocks, const IAValueMap& targets, const IASolveOptions& opt)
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
      tgt_[i] = std::min(hi_[i], std::max(lo_[i], req_[i]));
    }
    // Constraints and merging.
    parent_.resize(K);
    std::iota(parent_.begin(), parent_.end(), 0);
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
        if (c.a.size() == 1 && c.b.size() == 1) {
          int ra = find(c.a[0]), rb = find(c.b[0]);
          if (ra != rb) parent_[rb] = ra;
        }
        cons_.push_back(std::move(c));
      }
    }
    // Classes in the order of their first member.
    cls_of_.assign(K, -1);
    std::unordered_map<int, int> root_cls;
    for (int i = 0; i < K; ++i) {
      int r = find(i);
      auto it = root_cls.find(r);
      if (it == root_cls.end()) {
        it = root_cls.emplace(r, static_cast<int>(roots_.size())).first;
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
        if (coef[c] == 0 && std::find(seen.begin(), seen.end(), c) == seen.end()) seen.push_back(c);
        coef[c] -= 1;
      }
      OpenCon oc;
      for (int c : seen)
        if (coef[c] != 0) oc.net.emplace_back(c, coef[c]);
      for (int c : seen) coef[c] = 0;
      if (!oc.net.empty()) open_.push_back(std::move(oc));
    }
    for (std::size_t k = 0; k < open_.size(); ++k)
      for (auto [c, cf] : open_[k].net) occ_[c].emplace_back(static_cast<int>(k), cf);
  }

  int find(int x) {
    while (parent_[x] != x) {
      parent_[x] = parent_[parent_[x]];
      x = parent_[x];
    }
    return x;
  }

  // Score of the current values computed from scratch: the integer violation over the open
  // constraints, the cost summed over the keys in key order, BIG * violation + cost.
  double score_from_scratch(double big) const {
    std::int64_t viol = 0;
    for (const auto& oc : open_) {
      std::int64_t s = 0;
      for (auto [c, cf] : oc.net) s += cf * val_[c];
      viol += s < 0 ? -s : s;
    }
    return big * static_cast<double>(viol) + cost_from_scratch();
  }
  double cost_from_scratch() const {
    double cost = 0.0;
    for (std::size_t i = 0; i < keys_.size(); ++i) {
      std::int64_t d = val_[cls_of_[i]] - tgt_[i];
      cost += w_[i] * static_cast<double>(d < 0 ? -d : d);
    }
    return cost;
  }

  std::int64_t repair(std::int64_t max_repair) {
    if (open_.empty()) return 0;
    const int K = static_cast<int>(keys_.size());
    double wsum = 0.0;
    for (int i = 0; i < K; ++i) wsum += w_[i];
    const double big = 1.0 + wsum;
    // Touched classes, ordered by the text form of their root.
    std::vector<int> touched;
    for (int c = 0; c < static_cast<int>(roots_.size()); ++c)
      if (!occ_[c].empty()) touched.push_back(c);
    std::vector<std::string> text(roots_.size());
    for (int c : touched) text[c] = keys_[roots_[c]].text_form();
    std::stable_sort(touched.begin(), touched.end(), [&](int a, int b) { return text[a] < text[b]; });
    const std::int64_t n = static_cast<std::int64_t>(touched.size());

    // Incremental state: per open constraint its signed sum, the integer violation, the sum
    // of |cost terms| (for the rounding bound) and the largest violation change of one move.
    sums_.assign(open_.size(), 0);
    std::int64_t viol = 0;
    for (std::size_t k = 0; k < open_.size(); ++k) {
      std::int64_t s = 0;
      for (auto [c, cf] : open_[k].net) s += cf * val_[c];
      sums_[k] = s;
      viol += s < 0 ? -s : s;
    }
    bool integral_weights = true;
    double wabs = 0.0;
    for (int i = 0; i < K; ++i) {
      if (!(std::isfinite(w_[i]) && w_[i] == std::floor(w_[i]) && std::fabs(w_[i]) <= 4294967296.0))
        integral_weights = false;
      wabs += std::fabs(w_[i]);
    }
    double vdelta_max = 0.0;
    for (int c : touched) {
      double s = 0.0;
      for (auto [k, cf] : occ_[c]) s += std::fabs(static_cast<double>(cf));
      vdelta_max = std::max(vdelta_max, s);
    }
    auto abs_cost_sum = [&]() {
      double s = 0.0;
      for (int i = 0; i < K; ++i) {
        std::int64_t d = val_[cls_of_[i]] - tgt_[i];
        s += std::fabs(w_[i]) * static_cast<double>(d < 0 ? -d : d);
      }
      return s;
    };
    double cost_abs = abs_cost_sum();
    const double u = std::numeric_limits<double>::epsilon() * 0.5;

    // cur is always the from-scratch score of the current values.
    double cur = score_from_scratch(big);
    std::int64_t stall = 0;
    std::int64_t steps = 0;

    struct Trial {
      int c;
      int d;
      std::int64_t nv;
      std::int64_t dviol;
      double dcost;
      double est;
    };
    std::vector<Trial> trials;
    trials.reserve(2 * touched.size());

    // Applies a move and returns its change of BIG * violation + cost.
    auto apply = [&](int c, int d) {
      std::int64_t dv = 0;
      for (auto [k, cf] : occ_[c]) {
        std::int64_t s0 = sums_[k], s1 = s0 + cf * d;
        dv += (s1 < 0 ? -s1 : s1) - (s0 < 0 ? -s0 : s0);
        sums_[k] = s1;
      }
      viol += dv;
      double da = 0.0, dc = 0.0;
      for (int m : members_[c]) {
        std::int64_t a0 = val_[c] - tgt_[m], a1 = a0 + d;
        double t = static_cast<double>((a1 < 0 ? -a1 : a1) - (a0 < 0 ? -a0 : a0));
        da += std::fabs(w_[m]) * t;
        dc += w_[m] * t;
      }
      cost_abs += da;
      val_[c] += d;
      return big * static_cast<double>(dv) + dc;
    };

    for (std::int64_t step = 1; step <= max_repair; ++step) {
      steps = step;
      if (viol == 0) break;
      // Magnitude bound of every score met in this step; below 2^52 with integral weights
      // every sum is an exact integer and the estimates below are the scores themselves.
      const double mag = cost_abs + wabs + big * (static_cast<double>(viol) + vdelta_max) + 1.0;
      const bool exact = integral_weights && mag < 4503599627370496.0;
      const double bound =
          exact ? 0.0 : 4.0 * (static_cast<double>(K) + 8.0) * u * mag + 8.0 * u * std::fabs(cur);
      trials.clear();
      for (int c : touched) {
        for (int d = -1; d <= 1; d += 2) {
          std::int64_t nv = val_[c] + d;
          if (nv < cls_lo_[c] || nv > cls_hi_[c]) continue;
          std::int64_t dv = 0;
          for (auto [k, cf] : occ_[c]) {
            std::int64_t s0 = sums_[k], s1 = s0 + cf * d;
            dv += (s1 < 0 ? -s1 : s1) - (s0 < 0 ? -s0 : s0);
          }
          double dc = 0.0;
          for (int m : members_[c]) {
            std::int64_t a0 = val_[c] - tgt_[m], a1 = a0 + d;
            dc += w_[m] * static_cast<double>((a1 < 0 ? -a1 : a1) - (a0 < 0 ? -a0 : a0));
          }
          trials.push_back({c, d, nv, dv, dc, cur + (big * static_cast<double>(dv) + dc)});
        }
      }
      if (trials.empty()) break;
      // The best trial: the smallest score, first in trial order among equals. Only trials
      // whose estimate lies within the rounding bound of the smallest estimate can be it.
      double min_est = trials[0].est;
      for (const auto& t : trials) min_est = std::min(min_est, t.est);
      const Trial* best = nullptr;
      double best_score = 0.0;
      bool best_exact = false;
      if (exact) {
        for (const auto& t : trials)
          if (t.est == min_est) {
            best = &t;
            break;
          }
        best_score = best->est;
        best_exact = true;
      } else {
        std::vector<const Trial*> contenders;
        for (const auto& t : trials)
          if (t.est <= min_est + 2.0 * bound) contenders.push_back(&t);
        if (contenders.size() == 1) {
          best = contenders[0];
          best_score = best->est;
        } else {
          for (const Trial* t : contenders) {
            std::int64_t old = val_[t->c];
            val_[t->c] = t->nv;
            double s = score_from_scratch(big);
            val_[t->c] = old;
            if (!best || s < best_score) {
              best = t;
              best_score = s;
            }
          }
          best_exact = true;
        }
      }
      bool accept;
      if (best_exact) {
        accept = best_score < cur - 1e-12;
      } else if (best_score + bound < cur - 1e-12) {
        accept = true;
      } else if (best_score - bound >= cur - 1e-12) {
        accept = false;
      } else {
        std::int64_t old = val_[best->c];
        val_[best->c] = best->nv;
        best_score = score_from_scratch(big);
        val_[best->c] = old;
        accept = best_score < cur - 1e-12;
        best_exact = true;
      }
      if (accept) {
        apply(best->c, best->d);
        cur = exact ? best_score : score_from_scratch(big);
        stall = 0;
        continue;
      }
      int c = touched[static_cast<std::size_t>(step % n)];
      int d = ((step / n) % 2 == 0) ? 1 : -1;
      std::int64_t nv = val_[c] + d;
      if (nv >= cls_lo_[c] && nv <= cls_hi_[c]) {
        double delta = apply(c, d);
        cur = exact ? cur + delta : score_from_scratch(big);
      }
      stall += 1;
      if (stall > 200) break;
    }
    return steps;
  }

  // When the repair ran and left a constraint unmet, and every class's bounds are consistent,
  // the exact phase looks for balanced values; found, they replace the repair's values.
  void balance_exactly(std::int64_t steps) {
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
    for (std::size_t c = 0; c < roots_.size(); ++c)
      for (int m : members_[c]) p.cost_terms[c].emplace_back(tgt_[m], w_[m]);
    for (const auto& oc : open_) p.constraints.push_back(oc.net);
    if (auto v = ia_exact_balance(p)) val_ = std::move(*v);
  }

  std::pair<IntervalSolution, IntervalSolveReport> finish(std::int64_t steps) {
    IntervalSolution sol;
    IntervalSolveReport rep;
    for (std::size_t i = 0; i < keys_.size(); ++i) sol.set(keys_[i], val_[cls_of_[i]]);
    for (const auto& c : cons_) {
      std::int64_t a = 0, b = 0;
      for (int k : c.a) a += val_[cls_of_[k]];
      for (int k : c.b) b += val_[cls_of_[k]];
      if (a != b) rep.residual.push_back({blocks_[c.block].key(), c.pair, a - b});
    }
    for (std::size_t i = 0; i < keys_.size(); ++i) {
      std::int64_t v = val_[cls_of_[i]];
      if (v > hi_[i]) rep.upper_violations.push_back({keys_[i], v, hi_[i]});
      if (req_[i] > hi_[i]) rep.clamped_max.set(keys_[i], {req_[i], tgt_[i]});
      if (v != tgt_[i]) rep.moved.set(keys_[i], {tgt_[i], v});
    }
    rep.cost = cost_from_scratch();
    rep.classes = static_cast<std::int64_t>(roots_.size());
    rep.steps = steps;
    rep.infeasible_bounds = infeasible_;
    rep.ok = rep.residual.empty() && rep.infeasible_bounds.empty() && rep.upper_violations.empty();
    return {std::move(sol), std::move(rep)};
  }

 private:
  struct Con {
    std::size_t block = 0;
    int pair = 0;
    std::vector<int> a, b;
  };
  const std::vector<IABlock>& blocks_;
  std::vector<IAKey> keys_;
  std::unordered_map<IAKey, int> index_;
  std::vector<std::int64_t> lo_, hi_, req_, tgt_;
  std::vector<double> w_;
  std::vector<int> parent_;
  std::vector<Con> cons_;
  std::vector<int> cls_of_, roots_;
  std::vector<std::vector<int>> members_;
  std::vector<std::int64_t> cls_lo_, cls_hi_, val_;
  std::vector<IAInfeasibleBound> infeasible_;
  std::vector<OpenCon> open_;
  std::vector<std::vector<std::pair<int, std::int64_t>>> occ_;
  std::vector<std::int64_t> sums_;
};

}  // namespace

std::int64_t _ia_weighted_median(std::vector<std::pair<double, double>> items, std::int64_t lo) {
  if (items.empty()) return lo;
  std::sort(items.begin(), items.end());
  double total = 0.0;
  for (const auto& it : items) total += it.second;
  double acc = 0.0;
  double best = items[0].first;
  for (const auto& it : items) {
    acc += it.second;
    if (2.0 * acc >= total) {
      best = it.first;
      break;
    }
  }
  return std::max(lo, round_even_int(best));
}

std::pair<IntervalSolution, IntervalSolveReport> _ia_solve_intervals(
    const std::vector<IABlock>& blocks, const IAValueMap& targets, const IASolveOptions& options) {
  Solver s(blocks, targets, options);
  std::int64_t steps = s.repair(options.max_repair);
  if (options.exact_phase) s.balance_exactly(steps);
  return s.finish(steps);
}

}  // namespace zr_vx_core
