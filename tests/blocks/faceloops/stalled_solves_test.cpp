// Block sets on which the one-class-at-a-time repair stalls although balanced counts exist:
// the solver inputs of real runs (the filleted box's top face with its fillets and sides, a
// capped cylinder) as the planner and the re-solves passed them, and small hand-made sets.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <random>

#include "tests/blocks/faceloops/recorded_solves.hpp"
#include "zr_vx_core/blocks/interval_exact.hpp"
#include "zr_vx_core/blocks/interval_solver.hpp"

using namespace zr_vx_core;

namespace {

using faceloops_test::RecordedSolve;

std::vector<RecordedSolve> recorded_solves() { return faceloops_test::recorded_solves(ZRV_SOURCE_DIR); }

std::int64_t side_total(const IntervalSolution& s, const std::vector<IAKey>& side) {
  std::int64_t t = 0;
  for (const auto& k : side) t += s.at(k);
  return t;
}

double value_or(const IAValueMap& m, const IAKey& k, double d) {
  auto it = m.find(k);
  return it == m.end() ? d : it->second;
}

// Everything a balanced result promises: equal opposite totals, every count within its own
// bounds, and a report built from these counts.
void expect_balanced(const std::vector<IABlock>& blocks, const IAValueMap& targets, const IAValueMap& weights,
                     const IAValueMap& min_n, const IAValueMap& max_n, const IntervalSolution& sol,
                     const IntervalSolveReport& rep) {
  EXPECT_TRUE(rep.ok);
  EXPECT_TRUE(rep.residual.empty());
  EXPECT_TRUE(rep.upper_violations.empty());
  for (const auto& b : blocks) {
    EXPECT_EQ(side_total(sol, b.sides()[0]), side_total(sol, b.sides()[2])) << b.key().text_form();
    EXPECT_EQ(side_total(sol, b.sides()[1]), side_total(sol, b.sides()[3])) << b.key().text_form();
  }
  double cost = 0.0;
  for (const auto& [k, v] : sol) {
    const auto lo = std::max<std::int64_t>(1, static_cast<std::int64_t>(value_or(min_n, k, 1)));
    const auto hi = std::max<std::int64_t>(1, static_cast<std::int64_t>(value_or(max_n, k, 1e9)));
    EXPECT_GE(v, lo);
    EXPECT_LE(v, hi);
    const auto req = std::max<std::int64_t>(1, static_cast<std::int64_t>(std::nearbyint(targets.at(k))));
    const auto tgt = std::min(hi, std::max(lo, req));
    cost += value_or(weights, k, 1.0) * static_cast<double>(std::llabs(v - tgt));
    if (v != tgt) {
      EXPECT_EQ(rep.moved.at(k), (std::pair<std::int64_t, std::int64_t>{tgt, v}));
    } else {
      EXPECT_FALSE(rep.moved.contains(k));
    }
  }
  EXPECT_NEAR(rep.cost, cost, 1e-9 * (1.0 + cost));
}

}  // namespace

TEST(IAExactPhase, RecordedStalledSolvesBalance) {
  const auto cases = recorded_solves();
  ASSERT_EQ(cases.size(), 5u);
  int balanced = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IASolveOptions repair_only = c.options();
    repair_only.exact_phase = false;
    auto [rsol, rrep] = _ia_solve_intervals(c.blocks, c.targets, repair_only);
    // The repair alone spends its whole budget without balancing.
    ASSERT_FALSE(rrep.ok);
    EXPECT_EQ(rrep.steps, c.max_repair);
    EXPECT_TRUE(rrep.infeasible_bounds.empty());
    auto [sol, rep] = _ia_solve_intervals(c.blocks, c.targets, c.options());
    EXPECT_EQ(rep.steps, rrep.steps);
    EXPECT_EQ(rep.classes, rrep.classes);
    EXPECT_EQ(rep.clamped_max, rrep.clamped_max);
    EXPECT_TRUE(rep.infeasible_bounds.empty());
    if (c.balances) {
      ++balanced;
      expect_balanced(c.blocks, c.targets, c.weights, c.min_n, c.max_n, sol, rep);
      // Merged keys still agree: every single-key opposite pair is equal.
      for (const auto& b : c.blocks)
        for (int p = 0; p < 2; ++p)
          if (b.sides()[p].size() == 1 && b.sides()[p + 2].size() == 1) {
            EXPECT_EQ(sol.at(b.sides()[p][0]), sol.at(b.sides()[p + 2][0]));
          }
    } else {
      // No balanced counts within the caps: the repair's result, unchanged.
      EXPECT_EQ(sol, rsol);
      EXPECT_FALSE(rep.ok);
      EXPECT_EQ(rep.residual, rrep.residual);
      EXPECT_EQ(rep.cost, rrep.cost);
      EXPECT_EQ(rep.moved, rrep.moved);
    }
  }
  EXPECT_EQ(balanced, 4);
}

TEST(IAExactPhase, CylinderWallBalancesAgainstItsOddTotal) {
  // The wall's side 0 (five segments of the cap circle) is tied to a requested total of 87,
  // while the cap discs make that circle always an even count (2U + 2V): no count balances
  // the total exactly, so the balanced counts move the synthetic total by one.
  const auto cases = recorded_solves();
  const RecordedSolve& c = cases.at(3);
  auto [sol, rep] = _ia_solve_intervals(c.blocks, c.targets, c.options());
  ASSERT_TRUE(rep.ok);
  const IAKey total = IAKey::tuple({std::string("__zrvx_uniform_total_v17105__"), std::int64_t(1), std::string("U")});
  EXPECT_EQ(std::llabs(sol.at(total) - 87), 1);
  EXPECT_EQ(sol.at(total), side_total(sol, c.blocks.at(0).sides()[0]));
  EXPECT_EQ(sol.at(total) % 2, 0);
}

TEST(IAExactPhase, TrulyInfeasibleSetKeepsTheRepairsResult) {
  // One key capped at 3 against a side of two keys each at least 2: no counts balance it.
  std::vector<IABlock> blocks{IABlock("face1", {{"a", "b"}, {"s"}, {"c"}, {"t"}}),
                              IABlock("face2", {{"c"}, {"u"}, {"d", "e"}, {"v"}})};
  IAValueMap t{{"a", 2}, {"b", 2}, {"c", 3}, {"d", 1}, {"e", 2}, {"s", 1}, {"t", 1}, {"u", 1}, {"v", 1}};
  IAValueMap mn{{"a", 2}, {"b", 2}};
  IAValueMap mx{{"c", 3}};
  IASolveOptions with_phase{.min_n = &mn, .max_n = &mx};
  IASolveOptions without = with_phase;
  without.exact_phase = false;
  auto [sol, rep] = _ia_solve_intervals(blocks, t, with_phase);
  auto [rsol, rrep] = _ia_solve_intervals(blocks, t, without);
  EXPECT_FALSE(rep.ok);
  ASSERT_FALSE(rep.residual.empty());
  EXPECT_EQ(rep.residual, rrep.residual);
  EXPECT_EQ(rep.residual[0].block_key, IAKey("face1"));
  EXPECT_EQ(sol, rsol);
  EXPECT_EQ(rep.cost, rrep.cost);
  EXPECT_EQ(rep.steps, rrep.steps);
}

namespace {

// A small connected problem for the phase itself: every class in the first constraint.
IAExactProblem random_problem(std::mt19937& rng) {
  std::uniform_int_distribution<int> ncls(2, 5), ncons(1, 3), coef(-2, 2), bound(1, 6), tgt(1, 8);
  std::uniform_real_distribution<double> weight(0.0, 2.0);
  IAExactProblem p;
  const int n = ncls(rng);
  for (int c = 0; c < n; ++c) {
    std::int64_t a = bound(rng), b = bound(rng);
    p.lo.push_back(std::min(a, b));
    p.hi.push_back(std::max(a, b));
    p.start.push_back(p.lo.back() + static_cast<std::int64_t>(rng() % (p.hi.back() - p.lo.back() + 1)));
    p.cost_terms.emplace_back();
    const int members = 1 + static_cast<int>(rng() % 3);
    for (int m = 0; m < members; ++m) p.cost_terms.back().emplace_back(tgt(rng), rng() % 4 ? weight(rng) : 0.0);
  }
  const int k = ncons(rng);
  for (int i = 0; i < k; ++i) {
    std::vector<std::pair<int, std::int64_t>> net;
    for (int c = 0; c < n; ++c) {
      std::int64_t cf = coef(rng);
      if (i == 0 && cf == 0) cf = (c % 2) ? -1 : 1;
      if (cf != 0) net.emplace_back(c, cf);
    }
    if (!net.empty()) p.constraints.push_back(std::move(net));
  }
  return p;
}

bool meets(const IAExactProblem& p, const std::vector<std::int64_t>& v) {
  for (const auto& net : p.constraints) {
    std::int64_t s = 0;
    for (auto [c, cf] : net) s += cf * v[c];
    if (s != 0) return false;
  }
  return true;
}

double cost_of(const IAExactProblem& p, const std::vector<std::int64_t>& v) {
  double s = 0.0;
  for (std::size_t c = 0; c < v.size(); ++c)
    for (auto [t, w] : p.cost_terms[c]) s += w * static_cast<double>(std::llabs(v[c] - t));
  return s;
}

}  // namespace

TEST(IAExactPhase, FindsTheLeastCostBalancedValuesOfSmallProblems) {
  std::mt19937 rng(18);
  int solved = 0, infeasible = 0;
  for (int it = 0; it < 1000; ++it) {
    const IAExactProblem p = random_problem(rng);
    // Every assignment within the bounds, by brute force.
    std::optional<double> best;
    std::vector<std::int64_t> v = p.lo;
    while (true) {
      if (meets(p, v)) {
        const double c = cost_of(p, v);
        if (!best || c < *best) best = c;
      }
      std::size_t i = 0;
      for (; i < v.size() && v[i] == p.hi[i]; ++i) v[i] = p.lo[i];
      if (i == v.size()) break;
      ++v[i];
    }
    const auto got = ia_exact_balance(p);
    if (meets(p, p.start)) {
      // A start that already balances is kept as it is.
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(*got, p.start);
      continue;
    }
    ASSERT_EQ(got.has_value(), best.has_value()) << "case " << it;
    if (!got) {
      ++infeasible;
      continue;
    }
    ++solved;
    EXPECT_TRUE(meets(p, *got));
    for (std::size_t c = 0; c < got->size(); ++c) {
      EXPECT_GE((*got)[c], p.lo[c]);
      EXPECT_LE((*got)[c], p.hi[c]);
    }
    EXPECT_NEAR(cost_of(p, *got), *best, 1e-6) << "case " << it;
  }
  EXPECT_GT(solved, 50);
  EXPECT_GT(infeasible, 10);
}

TEST(IAExactPhase, RefusesNegativeWeightsAndOversizedProblems) {
  IAExactProblem p{{1, 1}, {9, 9}, {2, 3}, {{{2, 1.0}}, {{3, -1.0}}}, {{{0, 1}, {1, -1}}}};
  EXPECT_FALSE(ia_exact_balance(p).has_value());
  p.cost_terms[1][0].second = 1.0;
  const auto v = ia_exact_balance(p);
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ((*v)[0], (*v)[1]);
  // More unbalanced classes than the phase takes on.
  IAExactProblem big;
  const std::size_t n = IA_EXACT_MAX_CLASSES + 2;
  for (std::size_t c = 0; c < n; ++c) {
    big.lo.push_back(1);
    big.hi.push_back(9);
    big.start.push_back(c % 2 ? 2 : 3);
    big.cost_terms.push_back({{3, 1.0}});
  }
  for (std::size_t c = 0; c + 1 < n; c += 2)
    big.constraints.push_back({{static_cast<int>(c), 1}, {static_cast<int>(c + 1), -1}});
  EXPECT_FALSE(ia_exact_balance(big).has_value());
}
