/*
 * Solves the interval problem by plain recomputation, favouring obvious steps over speed. Keys
 * tied by single-key opposite sides are merged into classes, each class starts at a weighted
 * median of its targets, and the constraints that do not cancel out are then repaired one class
 * and one unit at a time. Scoring reads the shared class values directly, so a trial move is
 * written, scored and undone in place. The key order, tie-breaks and step count all shape the
 * result and must stay deterministic. The report is rebuilt from the final counts at the end.
 */
#include "tests/blocks/faceloops/reference_solver.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

#include "zr_vantro_engine/py_compat.hpp"

namespace faceloops_test {
using namespace zr_vx_core;

namespace {
std::int64_t bnd(const IAValueMap* m, const IAKey& k, double d) {
  double v = d;
  if (m) {
    auto it = m->find(k);
    if (it != m->end()) v = it->second;
  }
  return std::max<std::int64_t>(1, static_cast<std::int64_t>(std::trunc(v)));
}
}  // namespace

std::pair<IntervalSolution, IntervalSolveReport> reference_solve(const std::vector<IABlock>& blocks,
                                                                 const IAValueMap& targets,
                                                                 const IASolveOptions& opt) {
  // Keeps first-seen order, because iterating the hash maps would give no dependable order for
  // classes and reports.
  std::vector<IAKey> edges;
  std::unordered_map<IAKey, int> seen;
  for (const auto& b : blocks)
    for (const auto& s : b.sides())
      for (const auto& k : s)
        if (seen.emplace(k, 0).second) edges.push_back(k);
  std::unordered_map<IAKey, std::int64_t> lo, hi, req, tgt;
  std::unordered_map<IAKey, double> w;
  for (const auto& e : edges) {
    lo[e] = bnd(opt.min_n, e, 1.0);
    hi[e] = bnd(opt.max_n, e, 1e9);
    w[e] = 1.0;
    if (opt.weights && opt.weights->count(e)) w[e] = opt.weights->at(e);
    req[e] = std::max<std::int64_t>(1, static_cast<std::int64_t>(zr_vantro_engine::round_half_even(targets.at(e))));
    // The upper bound is applied last and wins if a key's own bounds cross.
    tgt[e] = std::min(hi[e], std::max(lo[e], req[e]));
  }
  std::unordered_map<IAKey, IAKey> parent;
  for (const auto& e : edges) parent[e] = e;
  auto find = [&](IAKey x) {
    while (!(parent[x] == x)) {
      parent[x] = parent[parent[x]];
      x = parent[x];
    }
    return x;
  };
  struct Con {
    IAKey block;
    int pair;
    std::vector<IAKey> a, b;
  };
  std::vector<Con> cons;
  for (const auto& b : blocks) {
    const auto& s = b.sides();
    for (int i = 0; i < 2; ++i) {
      const auto& a = s[i];
      const auto& c = s[i + 2];
      cons.push_back({b.key(), i, a, c});
      if (a.size() == 1 && c.size() == 1) {
        IAKey ra = find(a[0]), rb = find(c[0]);
        // The first side's root survives. The direction matters, as the root's text later breaks
        // ties and names the class in reports.
        if (!(ra == rb)) parent[rb] = ra;
      }
    }
  }
  std::unordered_map<IAKey, IAKey> cls_of;
  std::vector<IAKey> roots;
  std::unordered_map<IAKey, std::vector<IAKey>> members;
  for (const auto& e : edges) {
    IAKey r = find(e);
    cls_of[e] = r;
    if (!members.count(r)) roots.push_back(r);
    members[r].push_back(e);
  }
  IntervalSolveReport rep;
  std::unordered_map<IAKey, std::int64_t> clo, chi, val;
  for (const auto& r : roots) {
    std::int64_t l = 0, h = 0;
    bool first = true;
    for (const auto& m : members[r]) {
      l = first ? lo[m] : std::max(l, lo[m]);
      h = first ? hi[m] : std::min(h, hi[m]);
      first = false;
    }
    if (l > h) {
      rep.infeasible_bounds.push_back({r, l, h, members[r]});
      // With no common range the lower bound wins: members allowed 1 to 3 and 5 to 9 give 5, and
      // the key capped at 3 shows up later as an upper violation.
      h = l;
    }
    clo[r] = l;
    chi[r] = h;
    std::vector<std::pair<double, double>> items;
    for (const auto& m : members[r]) items.emplace_back(static_cast<double>(tgt[m]), w[m]);
    val[r] = std::min(h, _ia_weighted_median(items, l));
  }
  struct Open {
    std::vector<std::pair<IAKey, std::int64_t>> net;
  };
  std::vector<Open> open;
  for (const auto& c : cons) {
    std::vector<std::pair<IAKey, std::int64_t>> net;
    // Sums each class's coefficient over both sides, so {a, b} against {a, c} leaves b - c. Pairs
    // already merged cancel completely and need no repair.
    auto add = [&](const IAKey& k, std::int64_t d) {
      for (auto& p : net)
        if (p.first == k) {
          p.second += d;
          return;
        }
      net.emplace_back(k, d);
    };
    for (const auto& k : c.a) add(cls_of[k], 1);
    for (const auto& k : c.b) add(cls_of[k], -1);
    Open o;
    for (auto& p : net)
      if (p.second != 0) o.net.push_back(p);
    if (!o.net.empty()) open.push_back(o);
  }
  double big = 0.0;
  auto score = [&]() {
    std::int64_t viol = 0;
    for (const auto& o : open) {
      std::int64_t s = 0;
      for (const auto& [c, cf] : o.net) s += cf * val[c];
      viol += std::llabs(s);
    }
    double cost = 0.0;
    for (const auto& e : edges) cost += w[e] * static_cast<double>(std::llabs(val[cls_of[e]] - tgt[e]));
    return big * static_cast<double>(viol) + cost;
  };
  auto violation = [&]() {
    std::int64_t viol = 0;
    for (const auto& o : open) {
      std::int64_t s = 0;
      for (const auto& [c, cf] : o.net) s += cf * val[c];
      viol += std::llabs(s);
    }
    return viol;
  };
  std::int64_t steps = 0;
  if (!open.empty()) {
    double ws = 0.0;
    for (const auto& e : edges) ws += w[e];
    // A one-unit move changes the cost by at most the sum of the weights, if none is negative, so
    // reducing the imbalance by one always outweighs it.
    big = 1.0 + ws;
    std::vector<IAKey> touched;
    for (const auto& r : roots) {
      bool in = false;
      for (const auto& o : open)
        for (const auto& p : o.net)
          if (p.first == r) in = true;
      if (in) touched.push_back(r);
    }
    std::stable_sort(touched.begin(), touched.end(),
                     [](const IAKey& a, const IAKey& b) { return a.text_form() < b.text_form(); });
    double cur = score();
    int stall = 0;
    for (std::int64_t step = 1; step <= opt.max_repair; ++step) {
      steps = step;
      if (violation() == 0) break;
      bool have = false;
      // Tuples compare in order, so equal scores go to the smaller text form, then to -1 before
      // +1.
      std::tuple<double, std::string, int, std::int64_t> best;
      for (const auto& c : touched) {
        for (int d : {-1, 1}) {
          std::int64_t nv = val[c] + d;
          if (nv < clo[c] || nv > chi[c]) continue;
          std::int64_t old = val[c];
          val[c] = nv;
          std::tuple<double, std::string, int, std::int64_t> cand{score(), c.text_form(), d, nv};
          val[c] = old;
          if (!have || cand < best) best = cand;
          have = true;
        }
      }
      if (!have) break;
      // The margin keeps rounding noise from passing as progress.
      if (std::get<0>(best) < cur - 1e-12) {
        for (const auto& c : touched)
          if (c.text_form() == std::get<1>(best)) {
            val[c] = std::get<3>(best);
            break;
          }
        cur = std::get<0>(best);
        stall = 0;
        continue;
      }
      // With no improving move, a class is pushed in rotation even if the score worsens, and the
      // direction flips after each round. With n = 3, step 4 lowers class 1 and step 6 raises
      // class 0.
      std::int64_t n = static_cast<std::int64_t>(touched.size());
      const IAKey& c = touched[step % n];
      int d = ((step / n) % 2 == 0) ? 1 : -1;
      if (clo[c] <= val[c] + d && val[c] + d <= chi[c]) {
        val[c] += d;
        cur = score();
      }
      // Only an improving move clears this counter. As cur is rescored after a push, merely
      // stepping back counts as one, so max_repair may be what ends the loop.
      if (++stall > 200) break;
    }
  }
  IntervalSolution sol;
  for (const auto& e : edges) sol.set(e, val[cls_of[e]]);
  // Checks the original sides rather than the netted constraints, so the residual is the signed
  // difference in the counts actually returned.
  for (const auto& c : cons) {
    std::int64_t a = 0, b = 0;
    for (const auto& k : c.a) a += sol.at(k);
    for (const auto& k : c.b) b += sol.at(k);
    if (a != b) rep.residual.push_back({c.block, c.pair, a - b});
  }
  for (const auto& e : edges) {
    std::int64_t v = sol.at(e);
    if (v > hi[e]) rep.upper_violations.push_back({e, v, hi[e]});
    // Records the request beside its clamped value: 12 against a maximum of 8 gives {12, 8}.
    if (req[e] > hi[e]) rep.clamped_max.set(e, {req[e], tgt[e]});
    if (v != tgt[e]) rep.moved.set(e, {tgt[e], v});
  }
  double cost = 0.0;
  for (const auto& e : edges) cost += w[e] * static_cast<double>(std::llabs(sol.at(e) - tgt[e]));
  rep.cost = cost;
  rep.classes = static_cast<std::int64_t>(roots.size());
  rep.steps = steps;
  rep.ok = rep.residual.empty() && rep.infeasible_bounds.empty() && rep.upper_violations.empty();
  return {sol, rep};
}

}  // namespace faceloops_test
