// The per-edge cap, the reachable-tolerance search on hand-made block sets, and the bilingual
// reachability stop message.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/blocks/planner/planner_support.hpp"
#include "zr_vx_core/blocks/reachability.hpp"

using namespace zr_vx_core;
using planner_test::PlannerTest;

namespace {

std::vector<std::string> split_lines(const std::string& s) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t nl = s.find('\n', start);
    out.push_back(s.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return out;
}

SegmentKey seg(const std::string& edge, double a = 0.0, double b = 1.0) { return _segment_key_v1752(edge, a, b); }

}  // namespace

TEST(EffectiveBrepEdgeCap, QuadBudgetRaisesConfiguredCapUpToCeiling) {
  struct Case {
    std::optional<double> configured, quad_limit;
    std::int64_t cap;
  };
  const std::vector<Case> cases = {
      {96, 0, 1024},     {96, -5, 1024},  {std::nullopt, std::nullopt, 1024}, {96, 50, 96},
      {96, 200, 200},    {96, 5000, 1024}, {0, 3, 8},  {std::nullopt, 3, 8}, {4, 6, 8},
      {2000, 10, 1024},  {96.9, 100.9, 100}, {96, 1023, 1023}, {96, 1024, 1024},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(_effective_brep_edge_cap_v1760(c.configured, c.quad_limit), c.cap)
        << (c.configured ? *c.configured : -1) << " / " << (c.quad_limit ? *c.quad_limit : -1);
  }
  EXPECT_THROW(_effective_brep_edge_cap_v1760(NAN, 10), std::invalid_argument);
}

TEST(SegmentKeys, CodesTextFormAndNaturalOrder) {
  const SegmentKey whole = seg("E1");
  EXPECT_EQ(whole.text_form(), "('segment', 'E1', 0, 1000000000)");
  EXPECT_EQ(segment_physical_key(whole), "E1");
  EXPECT_EQ(segment_end_code(whole), 1000000000);
  // Codes round half to even.
  EXPECT_EQ(_fraction_code_v1752(0.5), 500000000);
  EXPECT_EQ(_fraction_code_v1752(2.5e-9), 2);
  EXPECT_EQ(_fraction_code_v1752(3.5e-9), 4);
  // Natural order: edge key, then start, then end as numbers (not as digits).
  EXPECT_TRUE(segment_key_less(seg("A", 0.0, 0.25), seg("A", 0.25, 1.0)));
  EXPECT_TRUE(segment_key_less(seg("A", 0.9, 1.0), seg("B", 0.0, 0.1)));
  EXPECT_TRUE(segment_key_less(_segment_key_v1752("A", 0.0, 9e-9), _segment_key_v1752("A", 0.0, 1e-8)));
  EXPECT_GT(_segment_key_v1752("A", 0.0, 9e-9).text_form(), _segment_key_v1752("A", 0.0, 1e-8).text_form());
}

// A strip of blocks sharing their long sides: k blocks in a row along U, each with its own
// U segment pair and a shared V chain.
struct Strip {
  std::vector<std::shared_ptr<const IABlock>> blocks;
  SegmentMap<SegmentAccuracyRequirement> req;
  SegmentMap<double> weights;
  PhysicalMap<std::vector<SegmentKey>> groups;
};

Strip one_block(std::int64_t u_need, std::int64_t v_need, std::int64_t density = 1) {
  Strip s;
  const SegmentKey a = seg("a"), b = seg("b"), c = seg("c"), d = seg("d");
  s.blocks.push_back(std::make_shared<const IABlock>(IAKey("face1"), std::vector<std::vector<IAKey>>{{a}, {b}, {c}, {d}}));
  s.req.set(a, {u_need, 1, density, std::max(u_need, density)});
  s.req.set(c, {1, 1, density, density});
  s.req.set(b, {1, v_need, 1, v_need});
  s.req.set(d, {1, 1, 1, 1});
  for (const auto& k : {a, b, c, d}) s.weights.set(k, 1.0);
  for (const auto* e : {"a", "b", "c", "d"}) s.groups.set(e, {seg(e)});
  return s;
}

TEST(ReachableTolerance, RequestedToleranceReturnedWhenLimitsAlreadyMet) {
  Strip s = one_block(40, 30);
  auto est = _reachable_tolerance_v1752(s.blocks, s.req, s.weights, 0.001, 96, std::nullopt, &s.groups);
  ASSERT_TRUE(est);
  EXPECT_DOUBLE_EQ(est->tolerance_cm, 0.001);
  EXPECT_EQ(est->quads, 40 * 30);
  EXPECT_EQ(est->max_division, 40);
  EXPECT_FALSE(est->pitch_caps_applied);
  // Opposite sides agree in the trial's own solve.
  EXPECT_EQ(est->solution.at(seg("a")), est->solution.at(seg("c")));
  // A zero or negative tolerance is floored at 1e-12 cm.
  auto floored = _reachable_tolerance_v1752(s.blocks, s.req, s.weights, -1.0);
  ASSERT_TRUE(floored);
  EXPECT_DOUBLE_EQ(floored->tolerance_cm, 1e-12);
}

TEST(ReachableTolerance, CapFollowsSquareRootScaling) {
  // 400 divisions at 0.001 cm; a cap of 100 needs ceil(400 * sqrt(0.001 / t)) <= 100, so t is
  // just above 16 times the request.
  Strip s = one_block(400, 10);
  auto est = _reachable_tolerance_v1752(s.blocks, s.req, s.weights, 0.001, 100, std::nullopt, &s.groups);
  ASSERT_TRUE(est);
  EXPECT_NEAR(est->tolerance_cm, 0.016, 1e-9);
  EXPECT_GE(est->tolerance_cm, 0.016);
  EXPECT_LE(est->max_division, 100);
  EXPECT_EQ(est->max_division, 100);
  // A quad limit alone: 400 x 10 quads at the request, at most 1000 quads.
  auto q = _reachable_tolerance_v1752(s.blocks, s.req, s.weights, 0.001, std::nullopt, 1000, &s.groups, true);
  ASSERT_TRUE(q);
  EXPECT_LE(q->quads, 1000);
  EXPECT_GT(q->tolerance_cm, 0.001);
  // Looser limits never need a tighter tolerance.
  auto q2 = _reachable_tolerance_v1752(s.blocks, s.req, s.weights, 0.001, std::nullopt, 2000, &s.groups, true);
  ASSERT_TRUE(q2);
  EXPECT_LE(q2->tolerance_cm, q->tolerance_cm);
}

TEST(ReachableTolerance, FixedDensityPreferenceBlocksTheCapUnlessRelaxed) {
  Strip s = one_block(10, 10, /*density=*/200);
  EXPECT_FALSE(_reachable_tolerance_v1752(s.blocks, s.req, s.weights, 0.001, 100, std::nullopt, &s.groups));
  auto relaxed = _reachable_tolerance_v1752(s.blocks, s.req, s.weights, 0.001, 100, std::nullopt, &s.groups, true);
  ASSERT_TRUE(relaxed);
  EXPECT_LE(relaxed->max_division, 100);
  // A cap of 0 rejects every trial.
  EXPECT_FALSE(_reachable_tolerance_v1752(s.blocks, s.req, s.weights, 0.001, 0, std::nullopt, &s.groups, true));
}

TEST(ReachableTolerance, PitchCeilingsAndGroupTotals) {
  Strip s = one_block(40, 10);
  SegmentMap<std::int64_t> ceilings;
  ceilings.set(seg("a"), 20);
  // The scaled minimum of "a" must fit under 20 before any trial counts: t >= 4x the request.
  auto est = _reachable_tolerance_v1752(s.blocks, s.req, s.weights, 0.001, std::nullopt, std::nullopt, &s.groups,
                                        false, &ceilings);
  ASSERT_TRUE(est);
  EXPECT_TRUE(est->pitch_caps_applied);
  EXPECT_NEAR(est->tolerance_cm, 0.004, 1e-9);
  EXPECT_LE(est->solution.at(seg("a")), 20);
  // Two segments of one BRep edge count together against the cap.
  Strip g = one_block(30, 10);
  g.groups = {};
  g.groups.set("ab", {seg("a"), seg("b")});
  auto grouped = _reachable_tolerance_v1752(g.blocks, g.req, g.weights, 0.001, 40, std::nullopt, &g.groups);
  ASSERT_TRUE(grouped);
  EXPECT_DOUBLE_EQ(grouped->tolerance_cm, 0.001);
  EXPECT_EQ(grouped->max_division, 40);
  auto tighter = _reachable_tolerance_v1752(g.blocks, g.req, g.weights, 0.001, 39, std::nullopt, &g.groups);
  ASSERT_TRUE(tighter);
  EXPECT_GT(tighter->tolerance_cm, 0.001);
  EXPECT_LE(tighter->max_division, 39);
  // No blocks or no requirements: no estimate.
  EXPECT_FALSE(_reachable_tolerance_v1752({}, g.req, g.weights, 0.001));
  EXPECT_FALSE(_reachable_tolerance_v1752(g.blocks, {}, g.weights, 0.001));
}

class StopMessageTest : public PlannerTest {};

TEST_F(StopMessageTest, WorkedExampleInEnglishAndJapanese) {
  BlockPlan plan;
  plan.cap = 1024;
  plan.quad_limit = 0;
  plan.short_.set(SegmentKey("edgeB1"), "B1");
  ReachabilityEstimate est;
  est.tolerance_cm = 0.0023;
  est.quads = 12345;
  plan.reachable_cap = est;
  const std::vector<OverCapEdge> over = {{"edgeB1", 1500, 1024, "edge"}};
  const auto en = split_lines(_reachability_stop_message_v1752(plan, 0.001, over));
  const std::vector<std::string> expected_en = {
      "The requested tolerance 0.01 mm requires at least 1500 divisions per BRep edge.",
      "With the current technical cap of 1024, the reachable deviation is approximately 0.023 mm (estimated 12345 "
      "quads).",
      "The automatic T-spline Quad limit is unlimited.",
      "Increase the technical cap or relax the surface and shared-edge tolerances by the same ratio.",
      "Details: B1 needs 1500>1024 (+476, shared edge)",
  };
  EXPECT_EQ(en, expected_en);

  state().LANG_SAVED = std::string("ja");
  const auto ja = split_lines(_reachability_stop_message_v1752(plan, 0.001, over));
  const std::vector<std::string> expected_ja = {
      "指定トレランス 0.01 mmには、最大分割/BRepエッジ 1500以上が必要です。",
      "現在の技術上限1024で到達可能な偏差は約0.023 mm（推定12345 Quad）です。",
      "自動T-spline変換のQuad上限は無制限です。",
      "技術上限を上げるか、面形状・共有エッジのトレランスを同じ比率で緩めてください。",
      "詳細: B1: 必要1500>上限1024（不足+476, 共有エッジ）",
  };
  EXPECT_EQ(ja, expected_ja);
}

TEST_F(StopMessageTest, QuadLimitFormsNoteAndDetailLimit) {
  BlockPlan plan;
  plan.cap = 96;
  plan.quad_limit = 500;
  plan.estimated_quads = 800;
  plan.pitch_caps.set(seg("x"), 1000000000);
  // No over-cap entries, no quad estimate.
  auto lines = split_lines(_reachability_stop_message_v1752(plan, 0.005, {}));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "The requested tolerance is estimated to require 800 quads, which exceeds the 500-quad limit.");
  EXPECT_EQ(lines[1], "A deviation that stays within 500 quads could not be estimated.");
  EXPECT_EQ(lines[2].rfind("The reachable deviation above comes from", 0), 0u);
  EXPECT_EQ(lines[3], "Increase the Quad limit or relax the surface and shared-edge tolerances by the same ratio.");
  ReachabilityEstimate q;
  q.tolerance_cm = 0.00012345678;
  q.max_division = 77;
  plan.reachable_quads = q;
  lines = split_lines(_reachability_stop_message_v1752(plan, 0.005, {}));
  EXPECT_EQ(lines[1], "To stay within 500 quads, the reachable deviation is approximately 0.00123457 mm (about 77 "
                      "maximum divisions).");

  // Ten entries: the requirement is the largest of all, details show the first eight; the cap
  // line falls back to its not-estimated form; an unknown reason and an unlabelled key show as
  // they are.
  std::vector<OverCapEdge> over;
  for (int i = 0; i < 10; ++i) over.emplace_back("k" + std::to_string(i), 100 + i, 96, i == 0 ? "odd" : "constraint");
  plan.short_.set(SegmentKey("k1"), "B2");
  lines = split_lines(_reachability_stop_message_v1752(plan, 0.000001, over));
  EXPECT_EQ(lines.front(), "The requested tolerance 1e-05 mm requires at least 109 divisions per BRep edge.");
  EXPECT_EQ(lines[1], "The reachable deviation at the current technical cap of 96 could not be estimated.");
  const std::string details = lines.back();
  EXPECT_EQ(details.rfind("Details: k0 needs 100>96 (+4, odd), B2 needs 101>96 (+5, adjacent-face constraint)", 0), 0u);
  EXPECT_NE(details.find("k7 needs 107>96"), std::string::npos);
  EXPECT_EQ(details.find("k8"), std::string::npos);
  EXPECT_EQ(lines[lines.size() - 2], "Increase the technical cap or relax the surface and shared-edge tolerances by the same ratio.");

  // A plan without a cap shows 1; the quad-limit line is always there.
  BlockPlan bare;
  EXPECT_EQ(_reachability_stop_message_v1752(bare, 0.001, {}), "The automatic T-spline Quad limit is unlimited.");
  lines = split_lines(_reachability_stop_message_v1752(bare, 0.001, {{"z", 5, 1, "density"}}));
  EXPECT_EQ(lines[1], "The reachable deviation at the current technical cap of 1 could not be estimated.");
  EXPECT_EQ(lines.back(), "Details: z needs 5>1 (+4, density)");
}
