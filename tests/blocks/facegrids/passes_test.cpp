// Solution passes on block plans assembled from their records: a strip of rectangular faces
// side by side along x, sharing their vertical edges, each face's bottom optionally cut into
// two segments.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/host_test_util.hpp"
#include "zr_vx_core/blocks/interval_solver.hpp"
#include "zr_vx_core/blocks/uniform_solution.hpp"

namespace {

using namespace zr_vx_core;

// Tests fill this by position, as in {10.0, 3.2, 0.0, 2}, so reordering the fields would silently
// change what those faces mean. Trailing fields left out keep the defaults: an uncut bottom and no
// virtual corners.
struct StripFace {
  double width = 10.0;
  double height = 3.2;
  double bottom_split = 0.0;  // fraction of the bottom's first segment; 0 keeps it whole
  std::int64_t virtual_corners = 0;
};

// The fractions are scaled by 1e9 and truncated to integers, so the key compares exactly. A test
// that looks up a cut segment must pass the same bounds strip_plan used: for a split of 0.1, these
// are (0.0, 0.1) and (0.1, 1.0).
SegmentKey cut_key(const std::string& edge, double a, double b) {
  return IAKey::tuple({std::string("segment"), edge, static_cast<std::int64_t>(a * 1e9),
                       static_cast<std::int64_t>(b * 1e9)});
}

// Face i (1-based): side 0 bottom "B{i}" (or its two cut segments), side 1 "E{i}" (right),
// side 2 top "T{i}", side 3 "E{i-1}" (left). Every key starts at the given counts.
BlockPlan strip_plan(const std::vector<StripFace>& faces, std::int64_t u_count, std::int64_t v_count) {
  BlockPlan plan;
  IntervalSolution sol;
  // The first count set for a key stays, while its length and weight are overwritten. This matters
  // for a vertical edge shared by two neighbours, which is added once by each face: its length
  // ends up as the height given by the later face.
  const auto add = [&](const SegmentKey& k, double len, std::int64_t c) {
    plan.edge_lengths.set(k, len);
    if (!sol.contains(k)) sol.set(k, c);
    plan.weights.set(k, 1.0);
  };
  for (std::size_t n = 0; n < faces.size(); ++n) {
    const StripFace& f = faces[n];
    const std::string i = std::to_string(n + 1);
    std::vector<SegmentKey> bottom;
    if (f.bottom_split > 0.0) {
      // Both segments together carry u_count, so the bottom matches the top from the start. With 4
      // they get 2 and 2. A cut face needs a u_count of at least 2, since with 1 the first segment
      // would take it all and leave 0 for the second.
      const SegmentKey a = cut_key("B" + i, 0.0, f.bottom_split), b = cut_key("B" + i, f.bottom_split, 1.0);
      add(a, f.width * f.bottom_split, std::max<std::int64_t>(1, u_count / 2));
      add(b, f.width * (1.0 - f.bottom_split), u_count - std::max<std::int64_t>(1, u_count / 2));
      bottom = {a, b};
    } else {
      add(SegmentKey("B" + i), f.width, u_count);
      bottom = {SegmentKey("B" + i)};
    }
    add(SegmentKey("T" + i), f.width, u_count);
    add(SegmentKey("E" + i), f.height, v_count);
    // With n zero-based, this is the right edge of the previous face, or E0 for the first one.
    // Sharing the key is what couples the V counts of the whole strip.
    add(SegmentKey("E" + std::to_string(n)), f.height, v_count);
    FaceBlockPlan fp;
    fp.face_index = static_cast<std::int64_t>(n + 1);
    // The order is part of the contract: sides 0 and 2 are opposite and give U, sides 1 and 3 are
    // opposite and give V.
    fp.sides = {bottom, {SegmentKey("E" + i)}, {SegmentKey("T" + i)}, {SegmentKey("E" + std::to_string(n))}};
    fp.corner_info.virtual_corners = f.virtual_corners;
    // The same block object is held by the face plan and by the plan's block list, but its sides
    // are a separate copy of fp.sides. Editing a face plan's sides later leaves the block as it
    // was, which the stray-key test relies on.
    auto block = std::make_shared<const IABlock>(IAKey("face" + i), fp.sides);
    fp.block = block;
    plan.blocks.push_back(block);
    plan.face_plans.push_back(fp);
  }
  plan.solution = sol;
  plan.targets = sol;
  // The estimate comes from the same metrics function the tests call later, so a fresh plan
  // already agrees with its own solution, for example 6 by 2 giving 12.
  plan.estimated_quads = _uniform_solution_metrics_v17105(plan.face_plans, sol, plan.edge_lengths).estimated_quads;
  return plan;
}

// Needs a plan whose solution is set, and every key of the side must be present in it.
std::int64_t side_total(const BlockPlan& p, const std::vector<SegmentKey>& side) {
  std::int64_t t = 0;
  for (const auto& k : side) t += p.solution->at(k);
  return t;
}

// Compares sums and not single keys, because a cut bottom with 3 + 27 divisions has to match one
// top edge with 30.
void expect_opposite_equal(const BlockPlan& p) {
  for (const auto& fp : p.face_plans) {
    EXPECT_EQ(side_total(p, fp.sides[0]), side_total(p, fp.sides[2])) << "face " << fp.face_index;
    EXPECT_EQ(side_total(p, fp.sides[1]), side_total(p, fp.sides[3])) << "face " << fp.face_index;
  }
}

// Base for the tests that compare log lines and exception messages. Those expectations are English
// text, so the language is fixed here, after the base class has done its own set-up.
class PassesTest : public hostaccess_test::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    state().LANG_SAVED = "en";
  }
};

// ---- side apportioning -------------------------------------------------------------------------

TEST(SideCounts, SharesByLengthWithBoundsAndKeyOrder) {
  // A negative length or a zero lower bound in the table means that no map entry is made, which is
  // a different input from an entry holding 0.0 or a negative bound.
  struct Case {
    std::vector<double> lengths;  // < 0: absent
    std::vector<std::int64_t> lower;  // 0: absent
    std::int64_t total;
    std::vector<std::string> names;
    std::vector<std::int64_t> expect;
  };
  // In the first row the shares are 2.5, 2.5 and 5, so rounding down gives 2, 2, 5 and the one
  // left over goes to "a". Lower bounds win over the total: bounds of 4 and 4 with a total of 5
  // still give 8. Without lengths the sides share equally, and a zero length or a bound of -3
  // still yields at least one interval.
  const std::vector<Case> cases = {
      {{1.0, 1.0, 2.0}, {0, 0, 0}, 10, {"a", "b", "c"}, {3, 2, 5}},
      {{1.0, 1.0, 2.0}, {0, 0, 0}, 10, {"b", "a", "c"}, {2, 3, 5}},  // the leftover goes by key text
      {{1.0, 9.0}, {3, 1}, 10, {"a", "b"}, {3, 7}},
      {{1.0, 1.0}, {4, 4}, 5, {"a", "b"}, {4, 4}},
      {{2.0, 3.0}, {0, 0}, 0, {"a", "b"}, {1, 1}},
      {{-1.0, -1.0, -1.0}, {0, 0, 0}, 7, {"k", "j", "l"}, {2, 3, 2}},
      {{0.0, 4.0, 4.0}, {0, 0, 0}, 9, {"a", "b", "c"}, {1, 4, 4}},
      {{1.0, 1.0}, {-3, 0}, 2, {"a", "b"}, {1, 1}},
  };
  for (const Case& c : cases) {
    std::vector<SegmentKey> keys;
    SegmentMap<double> lengths;
    SegmentMap<std::int64_t> lower;
    for (std::size_t i = 0; i < c.names.size(); ++i) {
      keys.emplace_back(c.names[i]);
      if (c.lengths[i] >= 0.0) lengths.set(keys.back(), c.lengths[i]);
      if (c.lower[i] != 0) lower.set(keys.back(), c.lower[i]);
    }
    const auto got = _uniform_side_counts_v17105(keys, c.total, &lengths, &lower);
    ASSERT_EQ(got.size(), keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(got.at(keys[i]), c.expect[i]) << c.names[i] << " total " << c.total;
  }
}

TEST(SideCounts, TotalsAlwaysExactAndPitchesEven) {
  const std::vector<double> lens = {0.37, 2.9, 0.011, 5.5, 1.25};
  std::vector<SegmentKey> keys;
  SegmentMap<double> lengths;
  for (std::size_t i = 0; i < lens.size(); ++i) {
    keys.emplace_back("s" + std::to_string(i));
    lengths.set(keys.back(), lens[i]);
  }
  // The sweep starts at a total of 1, below the number of segments. As each segment needs one
  // interval, the sum is then 5 and not 1.
  for (std::int64_t total = 1; total <= 200; total += 7) {
    const auto got = _uniform_side_counts_v17105(keys, total, &lengths, nullptr);
    std::int64_t sum = 0;
    for (const auto& [k, c] : got) {
      EXPECT_GE(c, 1);
      sum += c;
    }
    EXPECT_EQ(sum, std::max<std::int64_t>(total, 5));
    // Every segment stays within one interval of its exact share once the shares exceed the bounds.
    if (total >= 60) {
      for (std::size_t i = 0; i < keys.size(); ++i) {
        // Even at the largest total, 197, the share of the 0.011 segment is only about 0.2, so the
        // minimum of one interval sets its count and the proportional check would not apply.
        if (lens[i] < 0.1) continue;
        const double exact = total * lens[i] / 10.041;
        EXPECT_LE(std::abs(got.at(keys[i]) - exact), 1.0 + 1e-9) << total;
      }
    }
  }
}

// An empty side gives an empty result even with a total of 10, whereas a repeated key is an error.
// The inner catch checks the message and rethrows, so that the outer macro can still check the
// exception type.
TEST(SideCounts, EmptyAndDuplicateKeys) {
  EXPECT_TRUE(_uniform_side_counts_v17105({}, 10, nullptr, nullptr).empty());
  EXPECT_THROW(
      {
        try {
          _uniform_side_counts_v17105({SegmentKey("a"), SegmentKey("b"), SegmentKey("a")}, 5, nullptr, nullptr);
        } catch (const std::invalid_argument& e) {
          EXPECT_STREQ(e.what(), "a block side contains a duplicate logical edge");
          throw;
        }
      },
      std::invalid_argument);
}

// U takes the larger of its two opposite sides: a + b is 2 + 3 = 5 and d is 7, so the total is 7.
TEST(DirectionTotals, LargerOppositeSideAndMissingCounts) {
  FaceBlockPlan fp;
  fp.face_index = 4;
  fp.sides = {{SegmentKey("a"), SegmentKey("b")}, {SegmentKey("c")}, {SegmentKey("d")}, {SegmentKey("e")}};
  IntervalSolution s;
  s.set(SegmentKey("a"), 2);
  s.set(SegmentKey("b"), 3);
  s.set(SegmentKey("d"), 7);
  s.set(SegmentKey("c"), 0);
  const auto t = _direction_totals_v17106(fp, &s);
  EXPECT_EQ(t.at({4, "U"}), 7);
  EXPECT_EQ(t.at({4, "V"}), 1);  // c counts 1 (0), e counts 1 (missing)
  // Without its own sides the plan is read through its block.
  FaceBlockPlan viablock;
  // This face plan keeps its default index, which is why its totals are looked up under face 0.
  viablock.block = std::make_shared<const IABlock>(IAKey("blk"), fp.sides);
  const auto t2 = _direction_totals_v17106(viablock, &s);
  EXPECT_EQ(t2.at({0, "U"}), 7);
  // With no solution at all, each key counts as one division: a and b make 2 against 1 for d.
  EXPECT_EQ(_direction_totals_v17106(viablock, nullptr).at({0, "U"}), 2);
}

// ---- metrics ------------------------------------------------------------------------------------

TEST(Metrics, WorkedExampleAndOppositeMismatch) {
  FaceBlockPlan fp;
  fp.face_index = 1;
  fp.sides = {{SegmentKey("A"), SegmentKey("B")}, {SegmentKey("R")}, {SegmentKey("T")}, {SegmentKey("L")}};
  IntervalSolution s;
  s.set(SegmentKey("A"), 3);
  s.set(SegmentKey("B"), 2);
  s.set(SegmentKey("R"), 4);
  s.set(SegmentKey("T"), 5);
  s.set(SegmentKey("L"), 4);
  // T and L are left without a length on purpose, so that the metrics have to cope with unmeasured
  // sides. On the bottom, A has a pitch of 3.0 / 3 = 1.0 and B 1.0 / 2 = 0.5, hence the ratio 2.0
  // and the average 4.0 / 5 = 0.8.
  SegmentMap<double> len;
  len.set(SegmentKey("A"), 3.0);
  len.set(SegmentKey("B"), 1.0);
  len.set(SegmentKey("R"), 2.0);
  const auto m = _uniform_solution_metrics_v17105({fp}, s, len);
  ASSERT_EQ(m.faces.size(), 1u);
  const auto& f = m.faces[0];
  EXPECT_EQ(f.grid_u, 5);
  EXPECT_EQ(f.grid_v, 4);
  EXPECT_EQ(f.quads, 20);
  EXPECT_DOUBLE_EQ(f.side_pitch_ratios[0], 2.0);
  EXPECT_DOUBLE_EQ(f.side_minimum_pitches[0], 0.5);
  EXPECT_DOUBLE_EQ(f.side_average_pitches[0], 0.8);
  EXPECT_DOUBLE_EQ(f.side_average_pitches[1], 0.5);
  EXPECT_DOUBLE_EQ(f.face_pitch_ratio, 1.6);  // 0.8 / 0.5; the unmeasured sides give 0.0
  EXPECT_DOUBLE_EQ(m.minimum_logical_pitch, 0.5);
  EXPECT_DOUBLE_EQ(m.maximum_side_pitch_ratio, 2.0);
  EXPECT_TRUE(m.opposite_sums_match);

  // The U sides of this face disagree, 3 against 4, while V agrees at 5. The quads are expected as
  // 3 * 5 = 15, so the estimate uses the 3 of side 0 and reports the mismatch separately in the
  // flag.
  FaceBlockPlan g = fp;
  g.face_index = 2;
  g.sides = {{SegmentKey("p")}, {SegmentKey("q")}, {SegmentKey("r")}, {SegmentKey("t")}};
  s.set(SegmentKey("p"), 3);
  s.set(SegmentKey("q"), 5);
  s.set(SegmentKey("r"), 4);
  s.set(SegmentKey("t"), 5);
  const auto m2 = _uniform_solution_metrics_v17105({fp, g}, s, len);
  EXPECT_FALSE(m2.opposite_sums_match);
  EXPECT_EQ(m2.estimated_quads, 20 + 15);
  // With no faces there is nothing that can disagree, so the match flag is true.
  const auto empty = _uniform_solution_metrics_v17105({}, s, len);
  EXPECT_EQ(empty.estimated_quads, 0);
  EXPECT_TRUE(empty.opposite_sums_match);
}

// ---- uniform re-solve ---------------------------------------------------------------------------

TEST(UniformResolve, SolverAcceptsSharedKeyOnOppositeSides) {
  // The key n stands on both V sides, so that equation holds by itself and must not upset the
  // solver. The minimum of 7 on t forces x + y up from its target of 2 + 3; the test fixes the sum
  // but not how it is divided.
  const std::vector<IABlock> blocks = {IABlock(IAKey("b"), {{IAKey("x"), IAKey("y")}, {IAKey("n")}, {IAKey("t")}, {IAKey("n")}})};
  IAValueMap targets = {{IAKey("x"), 2}, {IAKey("y"), 3}, {IAKey("n"), 1}, {IAKey("t"), 7}};
  IAValueMap min_n = {{IAKey("t"), 7}};
  IASolveOptions o;
  o.min_n = &min_n;
  // The options hold a pointer to min_n, so that map has to stay alive until the solve is done.
  const auto [sol, rep] = _ia_solve_intervals(blocks, targets, o);
  EXPECT_TRUE(rep.ok);
  EXPECT_EQ(sol.at(IAKey("x")) + sol.at(IAKey("y")), sol.at(IAKey("t")));
}

TEST_F(PassesTest, UniformResolveRaisesDirectionsAndKeepsSharedCounts) {
  // Starts with 4 divisions along U and 2 along V. One request raises U on the first face, whose
  // bottom is cut, and the other raises V on the middle face, from where it has to spread both
  // ways.
  BlockPlan p = strip_plan({{10.0, 3.2, 0.1}, {6.0, 3.2}, {4.0, 3.2}}, 4, 2);
  DirectionTotals req = {{{1, "U"}, 12}, {{2, "V"}, 5}};
  const auto r = _uniform_directional_solution_v17105(p, &req, nullptr);
  ASSERT_TRUE(r.report.ok);
  EXPECT_EQ(r.report.uniform_passes, r.diagnostics.passes);
  EXPECT_TRUE(r.diagnostics.converged);
  BlockPlan q = p;
  q.solution = r.solution;
  expect_opposite_equal(q);
  // Face 1's U is raised to 12 and split 1 : 9 by length on the cut bottom.
  EXPECT_EQ(side_total(q, q.face_plans[0].sides[0]), 12);
  EXPECT_EQ(r.solution.at(cut_key("B1", 0.0, 0.1)), 1);
  // The exact shares of 12 are 1.2 and 10.8. Rounding down leaves one interval over, which goes to
  // the larger remainder and makes 1 and 11.
  EXPECT_EQ(r.solution.at(cut_key("B1", 0.1, 1.0)), 11);
  // V is shared through the vertical edges, so every face ends at 5.
  for (const auto& fp : q.face_plans) EXPECT_EQ(side_total(q, fp.sides[1]), 5);
  // Keys containing this marker must not reach the caller, since the result is used directly as a
  // plan's solution.
  for (const auto& [k, c] : r.solution) EXPECT_FALSE(k.text_form().find("__zrvx") != std::string::npos);
  EXPECT_EQ(r.diagnostics.metrics->estimated_quads, 12 * 5 + 4 * 5 + 4 * 5);
  // The plan itself is not written.
  EXPECT_EQ(p.solution->at(SegmentKey("E1")), 2);

  // The last argument limits the passes. One pass already gives an accepted solution, but
  // convergence is not reported, so a good report does not by itself mean that the result has
  // settled.
  const auto one = _uniform_directional_solution_v17105(p, &req, nullptr, nullptr, 1);
  EXPECT_TRUE(one.report.ok);
  EXPECT_FALSE(one.diagnostics.converged);
  EXPECT_EQ(one.diagnostics.passes, 1);

  // A face side key that no block holds has no target: the solve's error comes back as a report.
  BlockPlan stray = p;
  // Changes just the face plan; the block still has the old bottom, so the extra key is unknown to
  // the solver.
  stray.face_plans[2].sides[0] = {SegmentKey("B3"), SegmentKey("stray")};
  const auto s = _uniform_directional_solution_v17105(stray, &req, nullptr);
  EXPECT_FALSE(s.report.ok);
  // Compares the start of the text alone, because the name of the edge follows it.
  EXPECT_EQ(s.report.reason.value_or("").rfind("uniform total solve raised: target missing for edge", 0), 0u)
      << s.report.reason.value_or("");
  // On failure the result carries the plan's existing solution, so a caller that reads it gets the
  // old counts and not a partial solve.
  EXPECT_TRUE(s.solution == *p.solution);

  BlockPlan none;
  const auto e = _uniform_directional_solution_v17105(none, &req, nullptr);
  EXPECT_FALSE(e.report.ok);
  EXPECT_EQ(e.report.reason.value_or(""), "no face plans or logical edges");
  EXPECT_TRUE(e.diagnostics.empty);
}

TEST_F(PassesTest, UniformResolveShrinksOnlyShrinkableDirections) {
  // Both requests lie below the current 8 and 6. Without a shrink list, a request can raise a
  // direction but not lower it, so U keeps a target of 8.
  BlockPlan p = strip_plan({{10.0, 3.2}}, 8, 6);
  DirectionTotals req = {{{1, "U"}, 3}, {{1, "V"}, 3}};
  const auto kept = _uniform_directional_solution_v17105(p, &req, nullptr);
  ASSERT_TRUE(kept.report.ok);
  EXPECT_EQ(kept.diagnostics.direction_targets.at({1, "U"}), 8);
  // Only U is listed, so it drops to 3 while V stays at 6 although the same request asked for 3
  // there too.
  std::vector<DirectionKey> shrink = {{1, "U"}};
  const auto shrunk = _uniform_directional_solution_v17105(p, &req, nullptr, &shrink);
  ASSERT_TRUE(shrunk.report.ok);
  EXPECT_EQ(shrunk.solution.at(SegmentKey("B1")), 3);
  EXPECT_EQ(shrunk.solution.at(SegmentKey("E1")), 6);
}

// ---- runaway budget -----------------------------------------------------------------------------

TEST_F(PassesTest, RunawayBudgetInstallsAndStops) {
  // The pairs fit eight times the estimate, held between 20,000 and 250,000: 5,000 gives 40,000,
  // 1,000 would give 8,000 and is lifted to the floor, and 40,000 would give 320,000 and is cut to
  // the ceiling.
  for (const auto& [est, budget] : std::vector<std::pair<std::int64_t, std::int64_t>>{
           {1000, 20000}, {5000, 40000}, {40000, 250000}, {0, 20000}}) {
    BlockPlan p;
    p.estimated_quads = est;
    EXPECT_EQ(_initialize_runaway_quad_budget_v17107(p), budget);
    EXPECT_EQ(p.runaway_quad_budget_source_v17107.value_or(""), "automatic-runaway-guard");
  }
  EXPECT_EQ(log_count("BLOCKS 5.37 v1.7.108 Quad allocation guard: initial=1000 / budget=20000 / source=automatic-runaway-guard"), 1);

  // The estimate is already above the largest automatic budget, so installing the budget also has
  // to perform the first check.
  BlockPlan big;
  big.estimated_quads = 300000;
  try {
    _initialize_runaway_quad_budget_v17107(big);
    ADD_FAILURE() << "no stop";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()),
              "Abnormal Quad-count growth was detected, so processing stopped before allocating the grid arrays. "
              "Stage: initial tolerance solution / required Quads: 300,000 / safety limit: 250,000. Relax the "
              "tolerance or process smaller face selections.");
  }
  // A configured limit is taken as it is, without the floor of 20,000. The budget and its source
  // are readable after the exception, so they are stored before the check throws.
  BlockPlan conf;
  conf.quad_limit = 150;
  conf.estimated_quads = 200;
  EXPECT_THROW(_initialize_runaway_quad_budget_v17107(conf), std::runtime_error);
  EXPECT_EQ(conf.runaway_quad_budget_v17107.value_or(0), 150);
  EXPECT_EQ(conf.runaway_quad_budget_source_v17107.value_or(""), "configured");

  // An estimate of 100 leads to a budget of 20,000. A request equal to the budget passes and one
  // more throws; a negative or absent request passes as well.
  BlockPlan ok;
  ok.estimated_quads = 100;
  EXPECT_TRUE(_check_runaway_quad_budget_v17107(ok, 20000, "x"));  // installs on the spot
  EXPECT_TRUE(_check_runaway_quad_budget_v17107(ok, -5, "x"));
  EXPECT_TRUE(_check_runaway_quad_budget_v17107(ok, std::nullopt, "x"));
  EXPECT_THROW(_check_runaway_quad_budget_v17107(ok, 20001, "x"), std::runtime_error);
  // 64-bit counts far past 32 bits still stop instead of wrapping.
  EXPECT_THROW(_check_runaway_quad_budget_v17107(ok, std::int64_t{1} << 40, "x"), std::runtime_error);
  EXPECT_EQ(_thousands(1234567), "1,234,567");
  EXPECT_EQ(_thousands(999), "999");
  // The product would be 2 to the power of 80, so the multiplication has to stop at the largest
  // 64-bit value instead of overflowing.
  EXPECT_EQ(_sat_mul(std::int64_t{1} << 40, std::int64_t{1} << 40), std::numeric_limits<std::int64_t>::max());
}

// ---- Form direction support ---------------------------------------------------------------------

TEST_F(PassesTest, FormSupportRaisesShortDirectionToThree) {
  // The short side of 3.2 cm in three divisions gives cells of about 1.07 cm, and the long side is
  // then divided to match. Both directions rise, from 6 by 2 to 9 by 3.
  BlockPlan p = strip_plan({{10.0, 3.2}}, 6, 2);
  EXPECT_EQ(p.estimated_quads, 12);
  ASSERT_TRUE(_ensure_calculated_form_direction_support_v201(p, 3));
  EXPECT_EQ(p.solution->at(SegmentKey("B1")), 9);  // round(10 / (3.2 / 3)) = round(9.375)
  EXPECT_EQ(p.solution->at(SegmentKey("E1")), 3);
  EXPECT_EQ(p.estimated_quads, 27);
  // Solution, grid sizes, targets and estimate must change together, as later passes read them
  // from the plan. The hard minimums rise at least to the new counts, so a later solve that
  // respects them cannot undo the support.
  EXPECT_EQ(p.face_plans[0].grid_u.value_or(0), 9);
  EXPECT_EQ(p.face_plans[0].grid_v.value_or(0), 3);
  EXPECT_TRUE(p.targets == *p.solution);
  for (const auto& [k, c] : *p.solution) EXPECT_GE(*p.hard_min.find(k), c);
  expect_opposite_equal(p);
  ASSERT_TRUE(p.form_direction_support_v201);
  EXPECT_EQ(p.form_direction_support_v201->requests.size(), 2u);
  EXPECT_EQ(log_count("BLOCKS 5.41 calculated cubic Form support applied: shortSide=3 divisions / directions=2 / "
                      "quads 12 -> 27 / face1 U 6->9, face1 V 2->3 / virtualCornersKept=0"),
            1);
  // A second call finds everything satisfied.
  EXPECT_FALSE(_ensure_calculated_form_direction_support_v201(p, 3));
  // The false return means that nothing changed, not that the support failed; this flag tells the
  // two apart.
  EXPECT_TRUE(p.form_direction_support_v201->already_satisfied.value_or(false));
}

TEST_F(PassesTest, FormSupportRoundsHalfToEvenAndKeepsVirtualCornerFaces) {
  // 9 x 6 cm: cell 2 cm, 4.5 cells along U -> 4.
  BlockPlan p = strip_plan({{9.0, 6.0}}, 2, 2);
  ASSERT_TRUE(_ensure_calculated_form_direction_support_v201(p, 0));  // 0 behaves as 3
  EXPECT_EQ(p.solution->at(SegmentKey("B1")), 4);
  EXPECT_EQ(p.solution->at(SegmentKey("E1")), 3);

  // A plan whose sole face has virtual corners is left alone. The call returns false but still
  // records the face as skipped and logs it.
  BlockPlan v = strip_plan({{10.0, 3.2, 0.0, 2}}, 2, 2);
  const auto before = *v.solution;
  EXPECT_FALSE(_ensure_calculated_form_direction_support_v201(v, 3));
  EXPECT_TRUE(*v.solution == before);
  ASSERT_TRUE(v.form_direction_support_v201);
  EXPECT_TRUE(v.form_direction_support_v201->face_calculations[0].skipped);
  EXPECT_EQ(log_count("BLOCKS 5.41 calculated cubic Form support kept topology solution for 1 virtual-corner face(s)"), 1);

  // Mixed: the real-corner face rises to 3 across V; the shared edge carries it into the virtual
  // face, whose own request stays its current total.
  BlockPlan m = strip_plan({{10.0, 3.2}, {10.0, 3.2, 0.0, 1}}, 2, 2);
  ASSERT_TRUE(_ensure_calculated_form_direction_support_v201(m, 3));
  // The first face gets its 9 along U. The second keeps 2 there, because its U edges are not
  // shared, and takes part just in the common V count.
  EXPECT_EQ(m.solution->at(SegmentKey("B1")), 9);
  EXPECT_EQ(m.solution->at(SegmentKey("B2")), 2);
  expect_opposite_equal(m);
}

TEST_F(PassesTest, FormSupportHoldsTheQuadLimit) {
  BlockPlan p = strip_plan({{10.0, 3.2}}, 6, 2);
  // One below the 27 quads that the support needs. The limit is checked before the plan is
  // written, so solution and estimate are still the old ones after the exception.
  p.quad_limit = 26;
  const auto before = *p.solution;
  try {
    _ensure_calculated_form_direction_support_v201(p, 3);
    ADD_FAILURE() << "no stop";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()),
              "The calculated Form support requires 27 quads, which exceeds the configured limit of 26. Raise the "
              "limit or process fewer faces.");
  }
  EXPECT_TRUE(*p.solution == before);
  EXPECT_EQ(p.estimated_quads, 12);
  // The limit itself is allowed, so 27 quads pass here.
  p.quad_limit = 27;
  EXPECT_TRUE(_ensure_calculated_form_direction_support_v201(p, 3));
}

TEST_F(PassesTest, FormSupportRecordsPitchCapExceptions) {
  // The support is allowed to exceed a pitch cap but has to record it. B1 ends at 9 over its cap
  // of 8 and is listed with that count; E1 ends at 3, under its cap of 5, and is not.
  BlockPlan p = strip_plan({{10.0, 3.2}}, 6, 2);
  p.pitch_caps.set(SegmentKey("B1"), 8);
  p.pitch_caps.set(SegmentKey("E1"), 5);
  ASSERT_TRUE(_ensure_calculated_form_direction_support_v201(p, 3));
  ASSERT_EQ(p.pitch_topology_exceptions.size(), 1u);
  EXPECT_EQ(std::get<0>(p.pitch_topology_exceptions[0]), SegmentKey("B1"));
  EXPECT_EQ(std::get<1>(p.pitch_topology_exceptions[0]), 9);
}

// ---- side redistribution ------------------------------------------------------------------------

TEST_F(PassesTest, RedistributionEqualisesPitchAlongASplitSide) {
  // Face 1's bottom is cut 1 : 9 and starts with 3 + 3 divisions: the short segment is far too
  // dense for the top's pitch.
  BlockPlan p = strip_plan({{10.0, 3.2, 0.1}, {5.0, 3.2}}, 6, 3);
  // At the start the pitches along the cut bottom are 1 / 3 and 9 / 3 cm, a ratio of 9. With 3 and
  // 27 divisions both are 1 / 3 cm.
  const auto before_ratio = _uniform_solution_metrics_v17105(p.face_plans, *p.solution, p.edge_lengths).maximum_side_pitch_ratio;
  ASSERT_TRUE(_redistribute_face_sides_v17107(p, "initial"));
  expect_opposite_equal(p);
  const auto m = _uniform_solution_metrics_v17105(p.face_plans, *p.solution, p.edge_lengths);
  EXPECT_LT(m.maximum_side_pitch_ratio, before_ratio);
  // The densest seed segment (3 divisions on 1 cm) spread over the 10 cm side asks for 30.
  EXPECT_EQ(side_total(p, p.face_plans[0].sides[0]), 30);
  EXPECT_EQ(p.solution->at(cut_key("B1", 0.0, 0.1)), 3);
  EXPECT_EQ(p.solution->at(cut_key("B1", 0.1, 1.0)), 27);
  EXPECT_EQ(p.face_plans[0].grid_u.value_or(0), 30);
  EXPECT_EQ(p.estimated_quads, m.estimated_quads);
  ASSERT_TRUE(p.side_redistribution_v17107);
  EXPECT_EQ(p.side_redistribution_v17107->stage, "initial");
  EXPECT_EQ(log_count("BLOCKS 5.37 v1.7.108 fixed-total side redistribution [initial]: quads"), 1);
  // Nothing changed since: a silent skip.
  const auto lines = log_lines().size();
  // Comparing the number of log lines proves that an unchanged plan adds no message, which a
  // search for one particular text could not show.
  EXPECT_FALSE(_redistribute_face_sides_v17107(p, "surface-round-2"));
  EXPECT_EQ(log_lines().size(), lines);
}

TEST_F(PassesTest, RedistributionSkipsAfterCoarseningAndStopsARunawayBudget) {
  BlockPlan p = strip_plan({{10.0, 3.2, 0.1}}, 6, 3);
  // Coarsening that was done for a minimum length would be undone by redistribution, which tends
  // to raise counts, so the flag turns the whole pass off.
  p.pitch_geometry_coarsened = true;
  const auto before = *p.solution;
  EXPECT_FALSE(_redistribute_face_sides_v17107(p, "initial"));
  EXPECT_TRUE(*p.solution == before);
  EXPECT_EQ(log_count("BLOCKS 5.37 v1.7.108 side redistribution skipped after measured minimum-length coarsening"), 1);
  EXPECT_FALSE(_redistribute_face_sides_v17107(p, "surface-round-2"));
  // The count is still 1 after a second call with another stage name, so the skip is logged once
  // per plan and not once per round.
  EXPECT_EQ(log_count("BLOCKS 5.37 v1.7.108 side redistribution skipped"), 1);

  // The pitch of the short segment, 0.001 / 3 cm, applied to the 10 cm side gives 30,000
  // divisions, and times 3 along V this makes 90,000 quads.
  BlockPlan r = strip_plan({{10.0, 3.2, 0.0001}}, 6, 3);  // 3 divisions on 0.001 cm ask for 30000
  r.estimated_quads = 18;
  // The budget is installed from the small starting estimate, giving 20,000, before the
  // redistribution asks for more. The growth is therefore measured against the plan as it was.
  _initialize_runaway_quad_budget_v17107(r);
  try {
    _redistribute_face_sides_v17107(r, "initial");
    ADD_FAILURE() << "no stop";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("Stage: equal-spacing redistribution initial / required Quads: 90,000 / "
                                         "safety limit: 20,000"),
              std::string::npos)
        << e.what();
  }
}

TEST_F(PassesTest, RedistributionKeepsPriorSolutionOverPitchCaps) {
  BlockPlan p = strip_plan({{10.0, 3.2, 0.1}}, 6, 3);
  p.min_mesh_pitch = 0.1;
  // Evening out the side would need 27 divisions on this segment, over the cap of 10. The pass
  // then drops its whole result instead of trimming one segment, so the counts before and after
  // are equal.
  p.pitch_caps.set(cut_key("B1", 0.1, 1.0), 10);
  const auto before = *p.solution;
  EXPECT_FALSE(_redistribute_face_sides_v17107(p, "initial"));
  EXPECT_TRUE(*p.solution == before);
  ASSERT_TRUE(p.side_redistribution_minimum_limited_v17108);
  EXPECT_EQ(p.side_redistribution_minimum_limited_v17108->exceptions.size(), 1u);
  EXPECT_EQ(log_count("BLOCKS 5.37 v1.7.108 side redistribution retained prior minimum-length solution: 1 cap excess(es) requested"), 1);
}

TEST_F(PassesTest, FormSupportExceptionsDoNotFreezeTheRedistribution) {
  // The Form support lifts the cut bottom's long segment above its pitch cap; the redistribution
  // that follows must still even out the side instead of keeping the prior solution for good.
  BlockPlan p = strip_plan({{10.0, 3.2, 0.5}}, 2, 1);
  p.min_mesh_pitch = 0.1;
  p.pitch_caps.set(cut_key("B1", 0.0, 0.5), 4);
  ASSERT_TRUE(_ensure_calculated_form_direction_support_v201(p, 3));
  ASSERT_FALSE(p.pitch_topology_exceptions.empty());
  const auto ratio_before = _uniform_solution_metrics_v17105(p.face_plans, *p.solution, p.edge_lengths).maximum_side_pitch_ratio;
  // Each half has an exact share of 4.5, and the tie gives the extra interval to the first key.
  // That puts it at 5, over its cap of 4, and creates the recorded exception.
  EXPECT_EQ(p.solution->at(cut_key("B1", 0.0, 0.5)), 5);  // 9 over two equal halves
  EXPECT_EQ(p.solution->at(cut_key("B1", 0.5, 1.0)), 4);
  EXPECT_TRUE(_redistribute_face_sides_v17107(p, "initial"));
  EXPECT_FALSE(p.side_redistribution_minimum_limited_v17108);
  // The denser half has a pitch of 1 cm, which asks for 10 over the side, so both halves get 5.
  // The first one is still over its cap, but no further than the exception already on record, so
  // the pass goes ahead.
  EXPECT_EQ(p.solution->at(cut_key("B1", 0.5, 1.0)), 5);
  ASSERT_TRUE(p.side_redistribution_v17107);
  expect_opposite_equal(p);
  EXPECT_LT(_uniform_solution_metrics_v17105(p.face_plans, *p.solution, p.edge_lengths).maximum_side_pitch_ratio,
            ratio_before);
}

}  // namespace
