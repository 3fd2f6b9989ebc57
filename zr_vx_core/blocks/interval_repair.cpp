// The repair phase of the interval solve: from the class values of the set-up, moves of one
// class by one count. In every step each touched class tries -1, then +1; the move with the
// smallest score is taken when it lowers the current score by more than the acceptance margin.
// When none does, a sweep moves the classes in turn, so that the search leaves a plateau; the
// repair ends when every open constraint holds, the budget of steps is spent, no move is
// possible, or too many steps in a row did not improve.
//
// Scores are kept incrementally. With integral weights and every score below 2^52 the sums are
// exact and the incremental scores are the scores; otherwise a rounding bound tells the trials
// that may be the best apart, and those are scored from scratch.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "zr_vx_core/blocks/interval_solver_state.hpp"
#include "zr_vx_core/blocks/tolerances.hpp"

namespace zr_vx_core::interval_steps {

namespace {

// The repair ends on the first non-improving step past this many in a row.
constexpr std::int64_t STALL_LIMIT = 200;
// Below 2^52 every sum of integers is exact in a double.
constexpr double EXACT_INTEGER_LIMIT = 4503599627370496.0;
// Weights are counted integral when they are whole numbers of at most 2^32.
constexpr double INTEGRAL_WEIGHT_LIMIT = 4294967296.0;

std::int64_t abs64(std::int64_t v) { return v < 0 ? -v : v; }

}  // namespace

struct Solver::Trial {
  int c;
  int d;
  std::int64_t nv;
  std::int64_t dviol;
  double dcost;
  double est;
};

struct Solver::BestTrial {
  const Trial* trial = nullptr;
  double score = 0.0;
  bool exact = false;  // the score is the from-scratch score
};

struct Solver::RoundingBound {
  bool exact = false;  // every score of the step is exact
  double bound = 0.0;  // otherwise: how far an incremental score may be off
};

struct Solver::RepairState {
  double big = 0.0;                // the violation's factor: 1 + the sum of the weights
  std::vector<int> touched;        // classes in an open constraint, by the text form of their root
  std::int64_t n = 0;              // their number
  std::vector<std::int64_t> sums;  // per open constraint its signed sum
  std::int64_t viol = 0;           // the integer violation
  bool integral_weights = true;
  double wabs = 0.0;        // the sum of |weight|
  double vdelta_max = 0.0;  // the largest violation change of one move
  double cost_abs = 0.0;    // the sum of |cost terms|
  double cur = 0.0;         // always the from-scratch score of the current values
  std::int64_t stall = 0;
  std::vector<Trial> trials;
  // The moves of every touched class, kept as the values change: slot 2p is the -1 move of
  // touched[p], slot 2p + 1 its +1 move. A move's change of violation and cost depends only
  // on its class's value and the sums of its constraints, so a move re-derives only the
  // slots of the classes that share a constraint with the class moved.
  std::vector<int> position;         // per class its place in `touched`, -1 when untouched
  std::vector<char> slot_ok;         // the move stays within the class's bounds
  std::vector<std::int64_t> slot_dv;
  std::vector<double> slot_dc;
  std::vector<double> slot_delta;    // BIG * dv + dc, as the trial's estimate adds it
  // A tournament over the slots: the in-bounds slot of the smallest delta, the first among
  // equals; with exact scores that is the best trial itself.
  std::size_t leaves = 0;
  std::vector<int> tree;
  std::vector<std::int64_t> seen;    // per class the last move that re-derived it
  std::int64_t moves = 0;
  Trial chosen{};
};

Solver::RepairState Solver::start_repair() const {
  RepairState r;
  const int K = static_cast<int>(keys_.size());
  double wsum = 0.0;
  for (int i = 0; i < K; ++i) wsum += w_[i];
  r.big = 1.0 + wsum;
  // Touched classes, ordered by the text form of their root.
  for (int c = 0; c < static_cast<int>(roots_.size()); ++c)
    if (!occ_[c].empty()) r.touched.push_back(c);
  std::vector<std::string> text(roots_.size());
  for (int c : r.touched) text[c] = keys_[roots_[c]].text_form();
  std::stable_sort(r.touched.begin(), r.touched.end(), [&](int a, int b) { return text[a] < text[b]; });
  r.n = static_cast<std::int64_t>(r.touched.size());

  r.sums.assign(open_.size(), 0);
  for (std::size_t k = 0; k < open_.size(); ++k) {
    std::int64_t s = 0;
    for (auto [c, cf] : open_[k].net) s += cf * val_[c];
    r.sums[k] = s;
    r.viol += abs64(s);
  }
  for (int i = 0; i < K; ++i) {
    if (!(std::isfinite(w_[i]) && w_[i] == std::floor(w_[i]) && std::fabs(w_[i]) <= INTEGRAL_WEIGHT_LIMIT))
      r.integral_weights = false;
    r.wabs += std::fabs(w_[i]);
  }
  for (int c : r.touched) {
    double s = 0.0;
    for (auto [k, cf] : occ_[c]) s += std::fabs(static_cast<double>(cf));
    r.vdelta_max = std::max(r.vdelta_max, s);
  }
  for (int i = 0; i < K; ++i) r.cost_abs += std::fabs(w_[i]) * static_cast<double>(abs64(val_[cls_of_[i]] - tgt_[i]));
  r.cur = score_from_scratch(r.big);
  r.trials.reserve(2 * r.touched.size());
  start_slots(r);
  return r;
}

namespace {

// The better of two slots of the tournament: in bounds, then the smaller delta, then the
// earlier slot.
int better_slot(const std::vector<char>& ok, const std::vector<double>& delta, int a, int b) {
  if (a < 0 || !ok[static_cast<std::size_t>(a)]) return (b >= 0 && ok[static_cast<std::size_t>(b)]) ? b : -1;
  if (b < 0 || !ok[static_cast<std::size_t>(b)]) return a;
  return delta[static_cast<std::size_t>(b)] < delta[static_cast<std::size_t>(a)] ? b : a;
}

}  // namespace

// The two moves of touched class number p, scored as list_trial_moves scored them.
void Solver::derive_slots(RepairState& r, std::size_t p) const {
  const int c = r.touched[p];
  for (int side = 0; side < 2; ++side) {
    const int d = side == 0 ? -1 : 1;
    const std::size_t slot = 2 * p + static_cast<std::size_t>(side);
    const std::int64_t nv = val_[c] + d;
    r.slot_ok[slot] = nv >= cls_lo_[c] && nv <= cls_hi_[c];
    if (!r.slot_ok[slot]) continue;
    std::int64_t dv = 0;
    for (auto [k, cf] : occ_[c]) {
      std::int64_t s0 = r.sums[k], s1 = s0 + cf * d;
      dv += abs64(s1) - abs64(s0);
    }
    double dc = 0.0;
    for (int m : members_[c]) {
      std::int64_t a0 = val_[c] - tgt_[m], a1 = a0 + d;
      dc += w_[m] * static_cast<double>(abs64(a1) - abs64(a0));
    }
    r.slot_dv[slot] = dv;
    r.slot_dc[slot] = dc;
    r.slot_delta[slot] = r.big * static_cast<double>(dv) + dc;
  }
}

void Solver::start_slots(RepairState& r) const {
  const std::size_t slots = 2 * r.touched.size();
  r.position.assign(roots_.size(), -1);
  for (std::size_t p = 0; p < r.touched.size(); ++p) r.position[r.touched[p]] = static_cast<int>(p);
  r.slot_ok.assign(slots, 0);
  r.slot_dv.assign(slots, 0);
  r.slot_dc.assign(slots, 0.0);
  r.slot_delta.assign(slots, 0.0);
  r.seen.assign(roots_.size(), 0);
  for (std::size_t p = 0; p < r.touched.size(); ++p) derive_slots(r, p);
  r.leaves = 1;
  while (r.leaves < slots) r.leaves *= 2;
  r.tree.assign(2 * r.leaves, -1);
  for (std::size_t s = 0; s < slots; ++s) r.tree[r.leaves + s] = static_cast<int>(s);
  for (std::size_t i = r.leaves - 1; i >= 1; --i)
    r.tree[i] = better_slot(r.slot_ok, r.slot_delta, r.tree[2 * i], r.tree[2 * i + 1]);
}

// After class c moved: the slots of every class in a constraint with c, c's own among them.
void Solver::refresh_slots(RepairState& r, int c) const {
  const std::int64_t stamp = ++r.moves;
  for (auto [k, cf0] : occ_[c]) {
    for (auto [other, cf] : open_[static_cast<std::size_t>(k)].net) {
      if (r.seen[other] == stamp) continue;
      r.seen[other] = stamp;
      const std::size_t p = static_cast<std::size_t>(r.position[other]);
      derive_slots(r, p);
      for (std::size_t i = (r.leaves + 2 * p) / 2; i >= 1; i /= 2)
        r.tree[i] = better_slot(r.slot_ok, r.slot_delta, r.tree[2 * i], r.tree[2 * i + 1]);
    }
  }
}

// The magnitude bound of every score met in this step; below 2^52 with integral weights every
// sum is an exact integer and the estimates are the scores themselves.
Solver::RoundingBound Solver::rounding_bound(const RepairState& r) const {
  const double u = std::numeric_limits<double>::epsilon() * 0.5;
  const double mag = r.cost_abs + r.wabs + r.big * (static_cast<double>(r.viol) + r.vdelta_max) + 1.0;
  RoundingBound b;
  b.exact = r.integral_weights && mag < EXACT_INTEGER_LIMIT;
  b.bound = b.exact ? 0.0
                    : 4.0 * (static_cast<double>(keys_.size()) + 8.0) * u * mag + 8.0 * u * std::fabs(r.cur);
  return b;
}

// Every move of one touched class by -1, then +1, that stays within the class's bounds, with
// its incremental score.
void Solver::list_trial_moves(RepairState& r) const {
  r.trials.clear();
  for (std::size_t slot = 0; slot < r.slot_ok.size(); ++slot) {
    if (!r.slot_ok[slot]) continue;
    const int c = r.touched[slot / 2];
    const int d = slot % 2 == 0 ? -1 : 1;
    r.trials.push_back({c, d, val_[c] + d, r.slot_dv[slot], r.slot_dc[slot], r.cur + r.slot_delta[slot]});
  }
}

// With exact scores the best trial is the tournament's winner: estimates are then exact
// sums, so the smallest delta gives the smallest estimate and equal deltas equal ones.
// Null when no move stays within bounds.
const Solver::Trial* Solver::exact_best_trial(RepairState& r) const {
  const int slot = r.tree.size() > 1 ? r.tree[1] : -1;
  if (slot < 0) return nullptr;
  const std::size_t s = static_cast<std::size_t>(slot);
  const int c = r.touched[s / 2];
  const int d = s % 2 == 0 ? -1 : 1;
  r.chosen = {c, d, val_[c] + d, r.slot_dv[s], r.slot_dc[s], r.cur + r.slot_delta[s]};
  return &r.chosen;
}

// The best trial: the smallest score, first in trial order among equals. Only trials whose
// estimate lies within the rounding bound of the smallest estimate can be it.
Solver::BestTrial Solver::best_trial(RepairState& r, const RoundingBound& rb) {
  double min_est = r.trials[0].est;
  for (const auto& t : r.trials) min_est = std::min(min_est, t.est);
  BestTrial best;
  if (rb.exact) {
    for (const auto& t : r.trials)
      if (t.est == min_est) {
        best.trial = &t;
        break;
      }
    best.score = best.trial->est;
    best.exact = true;
    return best;
  }
  std::vector<const Trial*> contenders;
  for (const auto& t : r.trials)
    if (t.est <= min_est + 2.0 * rb.bound) contenders.push_back(&t);
  if (contenders.size() == 1) {
    best.trial = contenders[0];
    best.score = best.trial->est;
    return best;
  }
  for (const Trial* t : contenders) {
    std::int64_t old = val_[t->c];
    val_[t->c] = t->nv;
    double s = score_from_scratch(r.big);
    val_[t->c] = old;
    if (!best.trial || s < best.score) {
      best.trial = t;
      best.score = s;
    }
  }
  best.exact = true;
  return best;
}

// Whether the best trial lowers the current score by more than the acceptance margin; an
// estimate too close to decide is scored from scratch.
bool Solver::improves(const RepairState& r, const RoundingBound& rb, BestTrial& best) {
  const double threshold = r.cur - ACCEPTANCE_MARGIN;
  if (best.exact) return best.score < threshold;
  if (best.score + rb.bound < threshold) return true;
  if (best.score - rb.bound >= threshold) return false;
  std::int64_t old = val_[best.trial->c];
  val_[best.trial->c] = best.trial->nv;
  best.score = score_from_scratch(r.big);
  val_[best.trial->c] = old;
  best.exact = true;
  return best.score < threshold;
}

// Applies a move and returns its change of BIG * violation + cost.
double Solver::apply(RepairState& r, int c, int d) {
  std::int64_t dv = 0;
  for (auto [k, cf] : occ_[c]) {
    std::int64_t s0 = r.sums[k], s1 = s0 + cf * d;
    dv += abs64(s1) - abs64(s0);
    r.sums[k] = s1;
  }
  r.viol += dv;
  double da = 0.0, dc = 0.0;
  for (int m : members_[c]) {
    std::int64_t a0 = val_[c] - tgt_[m], a1 = a0 + d;
    double t = static_cast<double>(abs64(a1) - abs64(a0));
    da += std::fabs(w_[m]) * t;
    dc += w_[m] * t;
  }
  r.cost_abs += da;
  val_[c] += d;
  refresh_slots(r, c);
  return r.big * static_cast<double>(dv) + dc;
}

// The sweep of a step without an improving move: the touched classes in turn, +1 in the first
// round over them, -1 in the next, and so on; a move out of bounds is skipped.
void Solver::sweep_move(RepairState& r, std::int64_t step, bool exact) {
  int c = r.touched[static_cast<std::size_t>(step % r.n)];
  int d = ((step / r.n) % 2 == 0) ? 1 : -1;
  std::int64_t nv = val_[c] + d;
  if (nv >= cls_lo_[c] && nv <= cls_hi_[c]) {
    double delta = apply(r, c, d);
    r.cur = exact ? r.cur + delta : score_from_scratch(r.big);
  }
}

std::int64_t Solver::repair(std::int64_t max_repair) {
  if (open_.empty()) return 0;
  RepairState r = start_repair();
  std::int64_t steps = 0;
  for (std::int64_t step = 1; step <= max_repair; ++step) {
    steps = step;
    if (r.viol == 0) break;
    const RoundingBound rb = rounding_bound(r);
    BestTrial best;
    if (rb.exact) {
      best.trial = exact_best_trial(r);
      if (!best.trial) break;
      best.score = best.trial->est;
      best.exact = true;
    } else {
      list_trial_moves(r);
      if (r.trials.empty()) break;
      best = best_trial(r, rb);
    }
    if (improves(r, rb, best)) {
      const Trial taken = *best.trial;
      apply(r, taken.c, taken.d);
      r.cur = rb.exact ? best.score : score_from_scratch(r.big);
      r.stall = 0;
      continue;
    }
    sweep_move(r, step, rb.exact);
    r.stall += 1;
    if (r.stall > STALL_LIMIT) break;
  }
  return steps;
}

}  // namespace zr_vx_core::interval_steps
