// The interval solver on hand-made block sets: the documented examples, bounds, errors, and
// a differential check against a solver that scores every trial from scratch.
#include <gtest/gtest.h>

#include <random>

#include "tests/blocks/faceloops/reference_solver.hpp"
#include "zr_vx_core/blocks/interval_solver.hpp"

using namespace zr_vx_core;

namespace {

IABlock blk(const char* key, std::vector<std::vector<IAKey>> sides) { return IABlock(key, sides); }

std::int64_t side_total(const IntervalSolution& s, const std::vector<IAKey>& side) {
  std::int64_t t = 0;
  for (const auto& k : side) t += s.at(k);
  return t;
}

}  // namespace

TEST(IAKeyForms, TextAndLiteralForms) {
  EXPECT_EQ(IAKey("e7").text_form(), "e7");
  EXPECT_EQ(IAKey("e7").literal_form(), "'e7'");
  IAKey seg = IAKey::tuple({std::string("segment"), std::string("tok"), std::int64_t(0), std::int64_t(1000000000)});
  EXPECT_EQ(seg.text_form(), "('segment', 'tok', 0, 1000000000)");
  EXPECT_EQ(seg.literal_form(), seg.text_form());
  EXPECT_NE(seg, IAKey("('segment', 'tok', 0, 1000000000)"));
  EXPECT_EQ(std::hash<IAKey>()(seg), std::hash<IAKey>()(IAKey::tuple(seg.items())));
}

TEST(IABlockRecord, ValidatesSidesAndGivesPairs) {
  try {
    IABlock("face3", {{"a"}, {"b"}, {"c"}});
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "block 'face3' needs 4 sides");
  }
  try {
    IABlock("face4", {{"a"}, {}, {"c"}, {}});
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "block 'face4' has an empty side");
  }
  IABlock b("f", {{"a", "b"}, {"c"}, {"d"}, {"e"}});
  auto p = b.pairs();
  EXPECT_EQ(*p.first.first, (std::vector<IAKey>{"a", "b"}));
  EXPECT_EQ(*p.first.second, (std::vector<IAKey>{"d"}));
  EXPECT_EQ(*p.second.second, (std::vector<IAKey>{"e"}));
}

TEST(IAWeightedMedian, LowerMedianRoundingAndBound) {
  EXPECT_EQ(_ia_weighted_median({}, 7), 7);
  EXPECT_EQ(_ia_weighted_median({{3, 1.0}, {5, 1.0}}, 1), 3);
  EXPECT_EQ(_ia_weighted_median({{2, 1.0}, {9, 3.0}}, 1), 9);
  EXPECT_EQ(_ia_weighted_median({{9, 0.0}, {4, 0.0}}, 1), 4);
  EXPECT_EQ(_ia_weighted_median({{2.5, 1.0}}, 1), 2);
  EXPECT_EQ(_ia_weighted_median({{3.5, 1.0}}, 1), 4);
  EXPECT_EQ(_ia_weighted_median({{3, 1.0}}, 6), 6);
}

TEST(IASolve, NoBlocks) {
  auto [sol, rep] = _ia_solve_intervals({}, {});
  EXPECT_TRUE(sol.empty());
  EXPECT_TRUE(rep.ok);
  EXPECT_EQ(rep.classes, 0);
  EXPECT_EQ(rep.cost, 0.0);
  EXPECT_EQ(rep.steps, 0);
  EXPECT_TRUE(rep.moved.empty() && rep.residual.empty() && rep.clamped_max.empty());
}

TEST(IASolve, SingleKeySidesMergeIntoClasses) {
  std::vector<IABlock> blocks{blk("face1", {{"a"}, {"b"}, {"c"}, {"d"}})};
  IAValueMap t{{"a", 3}, {"b", 5}, {"c", 7}, {"d", 5}};
  auto [sol, rep] = _ia_solve_intervals(blocks, t);
  EXPECT_TRUE(rep.ok);
  EXPECT_EQ(rep.classes, 2);
  EXPECT_EQ(rep.steps, 0);
  EXPECT_EQ(sol.at("a"), 3);
  EXPECT_EQ(sol.at("c"), 3);
  EXPECT_EQ(sol.at("b"), 5);
  ASSERT_EQ(rep.moved.size(), 1u);
  EXPECT_EQ(rep.moved.at("c"), (std::pair<std::int64_t, std::int64_t>{7, 3}));
  EXPECT_DOUBLE_EQ(rep.cost, 4.0);
  // Solution order is the key order of the blocks.
  std::vector<std::string> order;
  for (const auto& [k, v] : sol) order.push_back(k.text());
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c", "d"}));
}

TEST(IASolve, WorkedRepairExample) {
  std::vector<IABlock> blocks{blk("face1", {{"a", "b"}, {"c"}, {"d"}, {"e"}})};
  IAValueMap t{{"a", 2}, {"b", 2}, {"c", 3}, {"d", 5}, {"e", 3}};
  auto [sol, rep] = _ia_solve_intervals(blocks, t);
  EXPECT_TRUE(rep.ok);
  EXPECT_EQ(sol.at("a"), 3);
  EXPECT_EQ(sol.at("b"), 2);
  EXPECT_EQ(sol.at("c"), 3);
  EXPECT_EQ(sol.at("d"), 5);
  EXPECT_EQ(sol.at("e"), 3);
  ASSERT_EQ(rep.moved.size(), 1u);
  EXPECT_EQ(rep.moved.at("a"), (std::pair<std::int64_t, std::int64_t>{2, 3}));
  EXPECT_DOUBLE_EQ(rep.cost, 1.0);
  EXPECT_EQ(rep.steps, 2);
}

TEST(IASolve, TargetsAndBoundsAreRoundedAndClamped) {
  // targets 2.5 -> 2, 3.5 -> 4, 0.2 -> 1; min 2.9 -> 2; max 0 -> 1.
  std::vector<IABlock> blocks{blk("f", {{"a"}, {"b"}, {"c"}, {"d"}})};
  IAValueMap t{{"a", 2.5}, {"b", 3.5}, {"c", 0.2}, {"d", 3.5}};
  IAValueMap mn{{"c", 2.9}};
  IAValueMap mx{{"a", 0}, {"c", 0}};
  auto [sol, rep] = _ia_solve_intervals(blocks, t, {.min_n = &mn, .max_n = &mx});
  // a (hi 1) and c (lo 2, hi 1) form one class: lower bound wins.
  ASSERT_EQ(rep.infeasible_bounds.size(), 1u);
  EXPECT_EQ(rep.infeasible_bounds[0].class_key, IAKey("a"));
  EXPECT_EQ(rep.infeasible_bounds[0].lower, 2);
  EXPECT_EQ(rep.infeasible_bounds[0].upper, 1);
  EXPECT_EQ(sol.at("a"), 2);
  EXPECT_EQ(sol.at("b"), 4);
  EXPECT_FALSE(rep.ok);
  ASSERT_EQ(rep.upper_violations.size(), 2u);
  EXPECT_EQ(rep.upper_violations[0], (IAUpperViolation{"a", 2, 1}));
  EXPECT_EQ(rep.clamped_max.at("a"), (std::pair<std::int64_t, std::int64_t>{2, 1}));
}

TEST(IASolve, InfeasibleKeyAloneAndClampedTarget) {
  std::vector<IABlock> blocks{blk("f", {{"k", "x"}, {"b"}, {"y", "z"}, {"d"}})};
  IAValueMap t{{"k", 5}, {"x", 1}, {"y", 1}, {"z", 5}, {"b", 12}, {"d", 12}};
  IAValueMap mn{{"k", 6}};
  IAValueMap mx{{"k", 4}, {"b", 10}};
  auto [sol, rep] = _ia_solve_intervals(blocks, t, {.min_n = &mn, .max_n = &mx});
  ASSERT_EQ(rep.infeasible_bounds.size(), 1u);
  EXPECT_EQ(rep.infeasible_bounds[0], (IAInfeasibleBound{"k", 6, 4, {"k"}}));
  EXPECT_EQ(sol.at("k"), 6);
  ASSERT_EQ(rep.upper_violations.size(), 1u);
  EXPECT_EQ(rep.upper_violations[0], (IAUpperViolation{"k", 6, 4}));
  EXPECT_EQ(rep.clamped_max.at("b"), (std::pair<std::int64_t, std::int64_t>{12, 10}));
  EXPECT_EQ(sol.at("b"), 10);
  EXPECT_FALSE(rep.ok);
}

TEST(IASolve, MissingTargetNamesKeyLiterally) {
  std::vector<IABlock> blocks{blk("f", {{"a"}, {"e7"}, {"c"}, {"d"}})};
  try {
    _ia_solve_intervals(blocks, {{"a", 1}, {"c", 1}, {"d", 1}});
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "target missing for edge 'e7'");
  }
}

TEST(IASolve, RepeatedKeysAndReorderedSides) {
  // A key twice on a side counts twice: a + a = b needs b = 2a.
  std::vector<IABlock> blocks{blk("f", {{"a", "a"}, {"s"}, {"b"}, {"t"}})};
  auto [sol, rep] = _ia_solve_intervals(blocks, {{"a", 3}, {"b", 5}, {"s", 2}, {"t", 2}});
  EXPECT_TRUE(rep.ok);
  EXPECT_EQ(2 * sol.at("a"), sol.at("b"));
  // Opposite sides with the same keys in another order: nothing is open.
  std::vector<IABlock> same{blk("g", {{"p", "q"}, {"s"}, {"q", "p"}, {"t"}})};
  auto [sol2, rep2] = _ia_solve_intervals(same, {{"p", 3}, {"q", 4}, {"s", 2}, {"t", 2}});
  EXPECT_TRUE(rep2.ok);
  EXPECT_EQ(rep2.steps, 0);
  EXPECT_TRUE(rep2.moved.empty());
}

TEST(IASolve, NoRepairBudgetAndPinnedClasses) {
  std::vector<IABlock> blocks{blk("face1", {{"a", "b"}, {"c"}, {"d"}, {"e"}})};
  IAValueMap t{{"a", 2}, {"b", 2}, {"c", 3}, {"d", 5}, {"e", 3}};
  auto [sol, rep] = _ia_solve_intervals(blocks, t, {.max_repair = 0});
  EXPECT_EQ(rep.steps, 0);
  ASSERT_EQ(rep.residual.size(), 1u);
  EXPECT_EQ(rep.residual[0], (IAResidual{"face1", 0, -1}));
  // Every touched class pinned: no move is possible, the repair ends in step 1.
  IAValueMap pin{{"a", 2}, {"b", 2}, {"d", 5}};
  auto [sol2, rep2] = _ia_solve_intervals(blocks, t, {.min_n = &pin, .max_n = &pin});
  EXPECT_EQ(rep2.steps, 1);
  EXPECT_FALSE(rep2.ok);
  EXPECT_EQ(rep2.residual.size(), 1u);
}

TEST(IASolve, UnbalanceableBlocksEndAtBudgetOrStall) {
  // a + b against c with a, b >= 3 and c <= 5 can never balance; every kick is undone by the
  // next descent, so the repair runs to its step budget.
  std::vector<IABlock> ring{blk("f", {{"a", "b"}, {"s"}, {"c"}, {"t"}})};
  IAValueMap t{{"a", 3}, {"b", 3}, {"c", 5}, {"s", 1}, {"t", 1}};
  IAValueMap mn{{"a", 3}, {"b", 3}};
  IAValueMap mx{{"c", 5}};
  auto [sol, rep] = _ia_solve_intervals(ring, t, {.min_n = &mn, .max_n = &mx, .max_repair = 500});
  EXPECT_FALSE(rep.ok);
  EXPECT_EQ(rep.steps, 500);
  ASSERT_EQ(rep.residual.size(), 1u);
  EXPECT_EQ(sol.at("a") + sol.at("b"), 6);

  // x lies between two pinned keys a < bb in two open pairs: every move of x leaves the
  // violation (bb - a) and the cost (weight 0) unchanged, so no move is ever accepted and the
  // repair stops on the stall limit in step 201.
  std::vector<IABlock> wedge{blk("face1", {{"x", "u"}, {"m1"}, {"a", "u"}, {"m2"}}),
                             blk("face2", {{"x", "u"}, {"n1"}, {"bb", "u"}, {"n2"}})};
  IAValueMap t2{{"x", 4}, {"u", 1}, {"a", 2}, {"bb", 6}, {"m1", 1}, {"m2", 1}, {"n1", 1}, {"n2", 1}};
  IAValueMap w2{{"x", 0.0}};
  IAValueMap pin{{"a", 2}, {"bb", 6}};
  auto [sol2, rep2] = _ia_solve_intervals(wedge, t2, {.weights = &w2, .min_n = &pin, .max_n = &pin});
  EXPECT_EQ(rep2.steps, 201);
  EXPECT_FALSE(rep2.ok);
  EXPECT_EQ(rep2.residual.size(), 2u);
  auto ref = faceloops_test::reference_solve(wedge, t2, {.weights = &w2, .min_n = &pin, .max_n = &pin});
  EXPECT_EQ(sol2, ref.first);
  EXPECT_EQ(ref.second.steps, 201);
}

namespace {

// A random set of blocks over a small pool of keys: sides of one to three keys, so that
// some pairs merge and others stay open; random targets, weights and bounds.
struct RandomCase {
  std::vector<IABlock> blocks;
  IAValueMap targets, weights, min_n, max_n;
};

// Weight modes: 0 whole numbers (exact sums), 1 arbitrary reals, 2 a few decimal fractions
// (sums that round, with many ties that only the from-scratch order can break).
RandomCase random_case(std::mt19937& rng, int weight_mode) {
  RandomCase rc;
  std::uniform_int_distribution<int> nkeys(4, 14), nblocks(1, 7), side_len(1, 3), tval(1, 12);
  std::uniform_real_distribution<double> wr(0.0, 3.0), tr(0.5, 12.0);
  int K = nkeys(rng);
  std::vector<IAKey> pool;
  for (int i = 0; i < K; ++i) {
    if (i % 3 == 2)
      pool.push_back(IAKey::tuple({std::string("segment"), std::string("E").append(std::to_string(i)), std::int64_t(i), std::int64_t(7)}));
    else
      pool.push_back(IAKey(std::string("e").append(std::to_string(i))));
  }
  std::uniform_int_distribution<int> pick(0, K - 1);
  int B = nblocks(rng);
  for (int b = 0; b < B; ++b) {
    std::vector<std::vector<IAKey>> sides(4);
    for (auto& s : sides) {
      int n = side_len(rng);
      if (rng() % 2) n = 1;
      for (int j = 0; j < n; ++j) s.push_back(pool[pick(rng)]);
    }
    rc.blocks.emplace_back(IAKey(std::string("face").append(std::to_string(b + 1))), sides);
  }
  for (const auto& k : pool) {
    rc.targets[k] = (rng() % 4 == 0) ? tr(rng) : tval(rng);
    if (rng() % 3) {
      const double fractions[] = {0.1, 0.3, 0.7};
      rc.weights[k] = weight_mode == 0 ? double(rng() % 4) : weight_mode == 1 ? wr(rng) : fractions[rng() % 3];
    }
    if (rng() % 5 == 0) rc.min_n[k] = 1 + rng() % 4;
    if (rng() % 5 == 0) rc.max_n[k] = 2 + rng() % 10;
  }
  return rc;
}

}  // namespace

TEST(IASolve, MatchesFromScratchScoringOnRandomBlockSets) {
  std::mt19937 rng(20261226);
  int open_runs = 0, exact_runs = 0;
  const std::int64_t budgets[] = {0, 1, 3, 40, 300, 300, 300, 2500};
  for (int it = 0; it < 600; ++it) {
    RandomCase rc = random_case(rng, it % 3);
    IASolveOptions opt{.weights = &rc.weights, .min_n = &rc.min_n, .max_n = &rc.max_n,
                       .max_repair = budgets[it % 8], .exact_phase = false};
    auto [sol, rep] = _ia_solve_intervals(rc.blocks, rc.targets, opt);
    auto [rsol, rrep] = faceloops_test::reference_solve(rc.blocks, rc.targets, opt);
    ASSERT_EQ(sol, rsol) << "case " << it;
    ASSERT_EQ(rep.steps, rrep.steps) << "case " << it;
    ASSERT_EQ(rep.ok, rrep.ok);
    ASSERT_EQ(rep.classes, rrep.classes);
    ASSERT_EQ(rep.cost, rrep.cost);
    ASSERT_EQ(rep.moved, rrep.moved);
    ASSERT_EQ(rep.residual, rrep.residual);
    ASSERT_EQ(rep.clamped_max, rrep.clamped_max);
    ASSERT_EQ(rep.infeasible_bounds, rrep.infeasible_bounds);
    ASSERT_EQ(rep.upper_violations, rrep.upper_violations);
    if (rep.steps > 1) ++open_runs;
    // Whatever the outcome, merged keys agree and counts respect their lower bounds.
    for (const auto& [k, v] : sol) {
      EXPECT_GE(v, 1);
      if (rc.min_n.count(k)) {
        EXPECT_GE(v, static_cast<std::int64_t>(rc.min_n.at(k)));
      }
    }
    if (rep.ok) {
      for (const auto& b : rc.blocks) {
        EXPECT_EQ(side_total(sol, b.sides()[0]), side_total(sol, b.sides()[2]));
        EXPECT_EQ(side_total(sol, b.sides()[1]), side_total(sol, b.sides()[3]));
      }
    }

    // With the exact phase: a result the repair balanced (or left unbalanced without a step,
    // or with inconsistent bounds) is the same to the bit; otherwise the phase either finds
    // nothing (the same result again) or balanced counts that the report describes.
    opt.exact_phase = true;
    auto [esol, erep] = _ia_solve_intervals(rc.blocks, rc.targets, opt);
    ASSERT_EQ(erep.steps, rep.steps);
    ASSERT_EQ(erep.classes, rep.classes);
    ASSERT_EQ(erep.clamped_max, rep.clamped_max);
    ASSERT_EQ(erep.infeasible_bounds, rep.infeasible_bounds);
    const bool phase_may_run = !rep.ok && rep.infeasible_bounds.empty() && rep.steps > 0;
    if (!phase_may_run || !erep.ok) {
      ASSERT_EQ(esol, sol) << "case " << it;
      ASSERT_EQ(erep.ok, rep.ok);
      ASSERT_EQ(erep.cost, rep.cost);
      ASSERT_EQ(erep.moved, rep.moved);
      ASSERT_EQ(erep.residual, rep.residual);
      ASSERT_EQ(erep.upper_violations, rep.upper_violations);
      continue;
    }
    ++exact_runs;
    EXPECT_TRUE(erep.residual.empty());
    EXPECT_TRUE(erep.upper_violations.empty());
    double cost = 0.0;
    for (const auto& [k, v] : esol) {
      const auto tgt = rep.moved.contains(k) ? rep.moved.at(k).first : sol.at(k);
      const double w = rc.weights.count(k) ? rc.weights.at(k) : 1.0;
      cost += w * static_cast<double>(std::llabs(v - tgt));
      if (v != tgt) {
        EXPECT_EQ(erep.moved.at(k), (std::pair<std::int64_t, std::int64_t>{tgt, v}));
      } else {
        EXPECT_FALSE(erep.moved.contains(k));
      }
      EXPECT_GE(v, rc.min_n.count(k) ? static_cast<std::int64_t>(rc.min_n.at(k)) : 1);
      if (rc.max_n.count(k)) {
        EXPECT_LE(v, std::max<std::int64_t>(1, static_cast<std::int64_t>(rc.max_n.at(k))));
      }
    }
    EXPECT_NEAR(erep.cost, cost, 1e-9);
    for (const auto& b : rc.blocks) {
      EXPECT_EQ(side_total(esol, b.sides()[0]), side_total(esol, b.sides()[2]));
      EXPECT_EQ(side_total(esol, b.sides()[1]), side_total(esol, b.sides()[3]));
    }
  }
  // The sample must exercise the repair, not only closed problems, and the exact phase.
  EXPECT_GT(open_runs, 150);
  EXPECT_GT(exact_runs, 20);
}

TEST(IASolve, LargeCountsDoNotOverflow) {
  // Counts near the no-cap value: side totals beyond 32 bits stay exact.
  std::vector<IABlock> blocks{blk("f", {{"a", "b", "c"}, {"s"}, {"d"}, {"t"}})};
  IAValueMap t{{"a", 9e8}, {"b", 9e8}, {"c", 9e8}, {"d", 2.7e9}, {"s", 1}, {"t", 1}};
  IAValueMap mx{{"d", 3e9}};
  auto [sol, rep] = _ia_solve_intervals(blocks, t, {.max_n = &mx});
  EXPECT_TRUE(rep.ok);
  EXPECT_EQ(sol.at("a") + sol.at("b") + sol.at("c"), sol.at("d"));
  EXPECT_EQ(sol.at("d"), 2700000000LL);
}

TEST(IASolve, MatchesFromScratchScoringOnLargeBlockGrids) {
  // A grid of blocks whose top and bottom sides hold two or three keys each, so that many
  // open constraints share classes and every move re-derives the moves of its neighbours
  // across a tall tournament of trials; the repair must take the same moves as the solver
  // that scores every trial from scratch, with exact sums, rounding sums and ties.
  std::mt19937 rng(20261229);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  int repaired = 0;
  for (int it = 0; it < 9; ++it) {
    const int n = 4 + it % 2;
    const int weight_mode = it % 3;
    auto h = [](int i, int j, int s) {
      return IAKey::tuple({std::string("h"), std::int64_t(i), std::int64_t(j), std::int64_t(s)});
    };
    auto v = [](int i, int j) { return IAKey::tuple({std::string("v"), std::int64_t(i), std::int64_t(j)}); };
    std::vector<IABlock> blocks;
    IAValueMap targets, weights, max_n;
    std::vector<int> splits((n + 1) * n);
    for (int& s : splits) s = 2 + static_cast<int>(rng() % 2);
    auto row = [&](int i, int j) {
      std::vector<IAKey> side;
      for (int s = 0; s < splits[static_cast<std::size_t>(j * n + i)]; ++s) side.push_back(h(i, j, s));
      return side;
    };
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i)
        blocks.emplace_back(IAKey("face" + std::to_string(j * n + i + 1)),
                            std::vector<std::vector<IAKey>>{row(i, j), {v(i + 1, j)}, row(i, j + 1), {v(i, j)}});
    auto weigh = [&](const IAKey& k) {
      const double fractions[] = {0.1, 0.3, 0.7};
      weights[k] = weight_mode == 0 ? double(1 + rng() % 3) : weight_mode == 1 ? 0.5 + u(rng) : fractions[rng() % 3];
    };
    for (int j = 0; j <= n; ++j)
      for (int i = 0; i < n; ++i)
        for (int s = 0; s < splits[static_cast<std::size_t>(j * n + i)]; ++s) {
          targets[h(i, j, s)] = 1 + static_cast<int>(u(rng) * 5);
          weigh(h(i, j, s));
          if (rng() % 7 == 0) max_n[h(i, j, s)] = 2;
        }
    for (int j = 0; j < n; ++j)
      for (int i = 0; i <= n; ++i) {
        targets[v(i, j)] = 2 + static_cast<int>(u(rng) * 4);
        weigh(v(i, j));
      }
    const IASolveOptions opt{.weights = &weights, .max_n = &max_n, .max_repair = 400, .exact_phase = false};
    auto [sol, rep] = _ia_solve_intervals(blocks, targets, opt);
    auto [rsol, rrep] = faceloops_test::reference_solve(blocks, targets, opt);
    ASSERT_EQ(sol, rsol) << "grid " << it;
    ASSERT_EQ(rep.steps, rrep.steps) << "grid " << it;
    ASSERT_EQ(rep.cost, rrep.cost) << "grid " << it;
    ASSERT_EQ(rep.residual, rrep.residual) << "grid " << it;
    if (rep.steps > 20) ++repaired;
  }
  EXPECT_GE(repaired, 6);
}
