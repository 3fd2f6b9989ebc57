// The directional pre-balance and the measured directional rebalance on plans made by hand,
// with the real interval solver: the one-face example (40 x 6 -> 10 x 6), and every refusal.
#include <gtest/gtest.h>

#include <regex>

#include "tests/superseded/superseded_blocks/superseded_support.hpp"
#include "zr_vx_core/blocks/tolerance_refinement.hpp"
#include "zr_vx_core/superseded/directional_prebalance.hpp"
#include "zr_vx_core/superseded/directional_rebalance.hpp"

using namespace zr_vx_core;
using namespace superseded_test;

namespace {

// Builds both solved counts and the other per-segment integer maps, such as targets, caps and
// lower bounds, so expectations can be written as plain lists.
IntervalSolution counts(const std::vector<std::pair<std::string, std::int64_t>>& items) {
  IntervalSolution s;
  for (const auto& [k, n] : items) s.set(k, n);
  return s;
}

// The one-face example: sides a | b | c | d, a = c = 40 and b = d = 6, requested 6 x 2.
struct OneFace {
  // The solver's inputs are public members so that a test can bend one of them before calling
  // prebalance(). The U sides are a and c, the V sides b and d; opposite sides carry equal counts,
  // so the face has 40 x 6 = 240 quads.
  std::vector<std::shared_ptr<const IABlock>> blocks;
  std::vector<FaceBlockPlan> plans;
  IntervalSolution solution = counts({{"a", 40}, {"b", 6}, {"c", 40}, {"d", 6}});
  // Copied from solution by its default initializer, so it has to stay declared after it. With
  // targets equal to the solved counts, the solve has no reason of its own to move a segment, and
  // a change comes from the caps.
  SegmentMap<std::int64_t> targets = solution;
  SegmentMap<double> weights;
  SegmentMap<std::int64_t> caps;
  SegmentMap<std::vector<Vec3>> polylines;
  OneFace(double u_error = 0.0005, double v_error = 0.02) {
    // The requested 6 x 2 gives the side floors: 6 on a and c, 2 on b and d. They limit how far a
    // direction can be lowered.
    plans.push_back(hand_plan(1, {{"a"}, {"b"}, {"c"}, {"d"}}, 6, 2));
    blocks.push_back(plans[0].block);
    // Polylines whose chord error at their solved counts is the face's U and V error.
    polylines.set("a", saw_tooth(40, u_error));
    polylines.set("b", saw_tooth(6, v_error));
    polylines.set("c", saw_tooth(40, u_error, 5.0));
    polylines.set("d", saw_tooth(6, v_error, 5.0));
  }
  // The call is const and the outcome comes back in the result, so a test can compare the members
  // afterwards to see that the inputs were left alone.
  DirectionalPrebalanceResult prebalance(double tolerance = 0.001) const {
    return _prebalance_pitch_limited_directions_v1770(blocks, plans, solution, targets, weights, caps, polylines,
                                                      tolerance);
  }
  // The same face as a block plan with a lower bound of 40 on a.
  BlockPlan block_plan() const {
    // The plan starts with what an accepted rebalance has to replace: a lower bound of 40 that
    // would block a cap of 10, a quad estimate of 40 x 6 = 240, the old grid size and a live
    // refinement state. The polylines are not passed on, since the rebalance takes its errors from
    // grid records.
    BlockPlan p;
    p.blocks = blocks;
    p.face_plans = plans;
    p.solution = solution;
    p.targets = targets;
    p.hard_min.set("a", 40);
    p.estimated_quads = 240;
    p.face_plans[0].grid_u = 40;
    p.face_plans[0].grid_v = 6;
    p._uniform_refinement_state_v17105 = std::make_shared<UniformRefinementState>();
    return p;
  }
};

// Stands for the measurement of a built grid. Passing 0 for u and v makes a record without a grid
// size.
FaceGridInfo grid_record(std::int64_t face_index, std::int64_t u, std::int64_t v, double u_error, double v_error) {
  FaceGridInfo info;
  info.face_index = face_index;
  info.grid_u = u;
  info.grid_v = v;
  info.u_surface_deviation = u_error;
  info.v_surface_deviation = v_error;
  return info;
}

// What a refused call must leave as it was.
struct PlanState {
  // The report and the refinement state are kept only as present or absent, so a change inside
  // either would go unnoticed; the other members are compared by value. A field that the rebalance
  // starts to write has to be added here and in state_of() for the refusal test to cover it.
  std::optional<IntervalSolution> solution;
  SegmentMap<std::int64_t> caps, hard_min;
  bool has_report;
  std::int64_t quads;
  std::vector<std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>>> grids;
  bool refinement_state;
  std::optional<bool> rebalanced;
  std::optional<std::vector<DirectionalRebalanceEntry>> diagnostics;
  bool operator==(const PlanState&) const = default;
};
PlanState state_of(const BlockPlan& p) {
  PlanState s{p.solution, p.pitch_caps, p.hard_min, p.report.has_value(), p.estimated_quads, {},
              p._uniform_refinement_state_v17105 != nullptr, p.directional_surface_rebalanced,
              p.directional_surface_rebalance_diagnostics};
  for (const auto& fp : p.face_plans) s.grids.emplace_back(fp.grid_u, fp.grid_v);
  return s;
}

// Accepts an empty list or entries such as [('face1', 0, 20), ('face2', 1, -3)]. The tests fix the
// form of the list and leave the faces and numbers in it open.
const std::regex kResidualList(R"(\[(\('face\d+', [01], -?\d+\)(, \('face\d+', [01], -?\d+\))*)?\])");

}  // namespace

class BalancingPassesTest : public SupersededTest {
 protected:
  void SetUp() override {
    SupersededTest::SetUp();
    // The passes run the real solver, so a missing engine fails here and not later as a puzzling
    // refusal.
    ASSERT_TRUE(_ensure_engine());
  }
};

TEST_F(BalancingPassesTest, PrebalanceLowersTheAccurateDirectionOfTheWorkedExample) {
  const OneFace face;
  const auto result = face.prebalance();
  ASSERT_TRUE(result.report);
  EXPECT_TRUE(result.report->ok);
  EXPECT_EQ(result.solution, counts({{"a", 10}, {"b", 6}, {"c", 10}, {"d", 6}}));
  // Only the U sides receive a cap. V, with an error of 0.02 against a tolerance of 0.001, keeps
  // its 6 and gets no entry.
  EXPECT_EQ(result.pitch_caps, counts({{"a", 10}, {"c", 10}}));
  ASSERT_EQ(result.diagnostics.size(), 1u);
  const auto& r = result.diagnostics[0];
  EXPECT_EQ(r.face_index, 1);
  EXPECT_NEAR(r.u_error, 0.0005, 1e-12);
  EXPECT_NEAR(r.v_error, 0.02, 1e-12);
  // The requested size is what the pass asks for and the after size is what the solve gives. They
  // agree here because no other face shares a segment; the next test has them differ.
  EXPECT_EQ(std::make_tuple(r.before_u, r.before_v, r.requested_u, r.requested_v), std::make_tuple(40, 6, 10, 6));
  EXPECT_EQ(r.after_u, 10);
  EXPECT_EQ(r.after_v, 6);
  EXPECT_EQ(log_lines(), (std::vector<std::string>{
                             "BLOCKS 5.25 face1 directional pre-balance: edgeResidual(U/V)=0.0005/0.02cm / grid 40x6 -> 10x6",
                             "BLOCKS 5.25 directional pre-balance: quads 240 -> 60 / shared/opposite constraints preserved"}));
  // The arguments are untouched.
  EXPECT_EQ(face.solution, counts({{"a", 40}, {"b", 6}, {"c", 40}, {"d", 6}}));
  EXPECT_TRUE(face.caps.empty());
}

TEST_F(BalancingPassesTest, PrebalanceSharesTheSmallerCapOfTwoLoweredFaces) {
  // Face 1 (a | b | c | d) and face 2 (c | f | e | h) share c. Face 1's U error 0.0005 asks for
  // 10, face 2's 0.0012 (on e) for 15: c keeps 10, and the solve makes every U segment 10.
  OneFace face;
  face.plans.push_back(hand_plan(2, {{"c"}, {"f"}, {"e"}, {"h"}}, 6, 2));
  face.blocks.push_back(face.plans[1].block);
  // c is left out because face 1 has already given it 40 in both maps, which also fits the 40 on e
  // across face 2.
  for (const auto& [k, n] : counts({{"e", 40}, {"f", 6}, {"h", 6}})) {
    face.solution.set(k, n);
    face.targets.set(k, n);
  }
  face.polylines.set("e", saw_tooth(40, 0.0012, 9.0));
  face.polylines.set("f", saw_tooth(6, 0.02, 11.0));
  face.polylines.set("h", saw_tooth(6, 0.02, 13.0));
  const auto result = face.prebalance();
  ASSERT_TRUE(result.report);
  // The smaller request wins only on the shared segment: c takes min(10, 15) = 10, while e keeps
  // its own cap of 15.
  EXPECT_EQ(result.pitch_caps, counts({{"a", 10}, {"c", 10}, {"e", 15}}));
  // e ends at 10, below its cap, because a equals c across face 1 and c equals e across face 2.
  // That makes 2 x 60 = 120 quads out of 2 x 240 = 480.
  EXPECT_EQ(result.solution, counts({{"a", 10}, {"b", 6}, {"c", 10}, {"d", 6}, {"f", 6}, {"e", 10}, {"h", 6}}));
  ASSERT_EQ(result.diagnostics.size(), 2u);
  EXPECT_EQ(result.diagnostics[1].requested_u, 15);
  EXPECT_EQ(result.diagnostics[1].after_u, 10);
  EXPECT_EQ(log_starting("BLOCKS 5.25 directional pre-balance: quads 480 -> 120").size(), 1u);
}

TEST_F(BalancingPassesTest, PrebalanceRefusalsLeaveTheResultUnchanged) {
  struct Case {
    const char* what;
    // Edits a fresh OneFace before the call. The row's expected values are copied after this edit,
    // so they include it.
    std::function<void(OneFace&)> change;
    bool logs_rejection;
  };
  const std::vector<Case> cases{
      {"both errors within the tolerance", [](OneFace& f) { f = OneFace(0.0005, 0.001); }, false},
      // Every measurement fails and counts 0.0.
      {"no engine to measure with",
       [this](OneFace&) {
         // The engine loaded by the loop is dropped first, otherwise the load failure would have
         // nothing to act on. The log path is set again after the reset, as in the loop, so that
         // the check for an empty log looks at the right file.
         reset_addin_state_for_tests();
         state().LOG_PATH = log_path_.string();
         set_engine_load_failure_for_tests(true);
         ASSERT_FALSE(_ensure_engine());
       },
       false},
      {"empty solution", [](OneFace& f) { f.solution = {}; }, false},
      {"no face plans", [](OneFace& f) { f.plans.clear(); }, false},
      {"caps below the shares stay and lower nothing",
       [](OneFace& f) {
         // 8 is already under the 10 that the worked example would ask for, so the pass neither
         // raises nor tightens these caps, and the counts stay at 40 although they lie above them.
         f.caps.set("a", 8);
         f.caps.set("c", 8);
       },
       false},
      {"solve raises: a target is missing", [](OneFace& f) { f.targets = counts({{"a", 40}}); }, false},
      // Face 2 holds a on its V side with a requested count of 30: a's floor of 30 lies above its
      // lowered cap of 10.
      {"lower bound above a lowered cap",
       [](OneFace& f) {
         // h faces a across face 2 and so also starts at 40. This is the one row where the refusal
         // is logged, with the list of residuals after the prefix.
         f.plans.push_back(hand_plan(2, {{"e"}, {"a"}, {"g"}, {"h"}}, 2, 30));
         f.blocks.push_back(f.plans[1].block);
         for (const auto& [k, n] : counts({{"e", 3}, {"g", 3}, {"h", 40}})) {
           f.solution.set(k, n);
           f.targets.set(k, n);
         }
       },
       true},
      // An independent second face whose targets lie above its counts: 60 + 8 x 23 = 240 + 2 x 2.
      {"equal quad count",
       [](OneFace& f) {
         f.plans.push_back(hand_plan(2, {{"e"}, {"g"}, {"k"}, {"h"}}));
         f.blocks.push_back(f.plans[1].block);
         for (const auto& [k, n] : counts({{"e", 2}, {"g", 2}, {"k", 2}, {"h", 2}})) f.solution.set(k, n);
         // The solve follows the targets, so face 2 would grow from 2 x 2 to 8 x 23 = 184 quads.
         // That makes 244 before and after, and a result has to be strictly smaller to be
         // accepted.
         for (const auto& [k, n] : counts({{"e", 8}, {"g", 23}, {"k", 8}, {"h", 23}})) f.targets.set(k, n);
       },
       false},
      {"more quads",
       [](OneFace& f) {
         f.plans.push_back(hand_plan(2, {{"e"}, {"g"}, {"k"}, {"h"}}));
         f.blocks.push_back(f.plans[1].block);
         for (const auto& [k, n] : counts({{"e", 2}, {"g", 2}, {"k", 2}, {"h", 2}})) f.solution.set(k, n);
         // One more on e and k tips the balance: 60 + 9 x 23 = 267 quads against 244 before.
         for (const auto& [k, n] : counts({{"e", 9}, {"g", 23}, {"k", 9}, {"h", 23}})) f.targets.set(k, n);
       },
       false},
  };
  for (const Case& c : cases) {
    reset_addin_state_for_tests();
    state().LOG_PATH = log_path_.string();
    std::filesystem::remove(log_path_);
    // Undoes the load failure that an earlier row may have switched on, and has to come before the
    // engine is loaded for this row.
    set_engine_load_failure_for_tests(false);
    ASSERT_TRUE(_ensure_engine());
    OneFace face;
    c.change(face);
    // Taken after the change, so a row that sets its own caps or clears the solution is compared
    // with its own starting point.
    const IntervalSolution given_solution = face.solution;
    const SegmentMap<std::int64_t> given_caps = face.caps;
    const auto result = face.prebalance();
    EXPECT_EQ(result.solution, given_solution) << c.what;
    EXPECT_EQ(result.pitch_caps, given_caps) << c.what;
    EXPECT_FALSE(result.report) << c.what;
    EXPECT_TRUE(result.diagnostics.empty()) << c.what;
    EXPECT_EQ(face.solution, given_solution) << c.what;
    EXPECT_EQ(face.caps, given_caps) << c.what;
    const auto lines = log_lines();
    if (c.logs_rejection) {
      ASSERT_EQ(lines.size(), 1u) << c.what;
      // A logged refusal writes exactly one line, and whatever follows this prefix has to be the
      // residual list alone.
      const std::string prefix = "BLOCKS 5.25 directional pre-balance rejected: ";
      ASSERT_EQ(lines[0].rfind(prefix, 0), 0u) << lines[0];
      EXPECT_TRUE(std::regex_match(lines[0].substr(prefix.size()), kResidualList)) << lines[0];
    } else {
      EXPECT_TRUE(lines.empty()) << c.what << ": " << (lines.empty() ? "" : lines[0]);
    }
  }
}

TEST_F(BalancingPassesTest, RebalanceAcceptsTheWorkedExampleIntoThePlan) {
  const OneFace face;
  BlockPlan plan = face.block_plan();
  ASSERT_TRUE(_rebalance_block_solution_for_surface_direction_v1770(
      plan, {grid_record(1, 40, 6, 0.0005, 0.02)}, 0.001));
  EXPECT_EQ(plan.solution, counts({{"a", 10}, {"b", 6}, {"c", 10}, {"d", 6}}));
  EXPECT_EQ(plan.pitch_caps, counts({{"a", 10}, {"c", 10}}));
  // a's bound of 40 falls to 1 under its lowered cap and rises to the side floor of 6.
  EXPECT_EQ(plan.hard_min, counts({{"a", 6}, {"c", 6}, {"b", 2}, {"d", 2}}));
  ASSERT_TRUE(plan.report);
  EXPECT_TRUE(plan.report->ok);
  EXPECT_EQ(plan.estimated_quads, 60);
  EXPECT_EQ(plan.face_plans[0].grid_u, 10);
  EXPECT_EQ(plan.face_plans[0].grid_v, 6);
  // The refinement state belonged to the 40 x 6 solution, and an accepted call drops it along with
  // the other old values.
  EXPECT_EQ(plan._uniform_refinement_state_v17105, nullptr);
  EXPECT_EQ(plan.directional_surface_rebalanced, true);
  // An entry holds the face index, the U and V errors, and then the grid sizes, here 40 x 6 and 10
  // x 6.
  EXPECT_EQ(plan.directional_surface_rebalance_diagnostics,
            (std::vector<DirectionalRebalanceEntry>{{1, 0.0005, 0.02, 40, 6, 10, 6}}));
  EXPECT_EQ(log_lines(), (std::vector<std::string>{"BLOCKS 5.25 measured directional rebalance: quads 240 -> 60 / "
                                                   "faces=1 / shared/opposite constraints preserved"}));

  // A second accepted call appends its entry after the first: U 10 -> its floor of 6.
  ASSERT_TRUE(_rebalance_block_solution_for_surface_direction_v1770(
      plan, {grid_record(1, 10, 6, 0.0001, 0.02)}, 0.001));
  EXPECT_EQ(plan.solution, counts({{"a", 6}, {"b", 6}, {"c", 6}, {"d", 6}}));
  EXPECT_EQ(plan.directional_surface_rebalance_diagnostics,
            (std::vector<DirectionalRebalanceEntry>{{1, 0.0005, 0.02, 40, 6, 10, 6}, {1, 0.0001, 0.02, 10, 6, 6, 6}}));
  // The second call starts from the plan that the first one left, so the estimate goes from 10 x 6
  // = 60 to 6 x 6 = 36.
  EXPECT_EQ(plan.estimated_quads, 36);
}

TEST_F(BalancingPassesTest, RebalanceReadsRecordsByFaceIndexAndFloorsEveryFace) {
  // Face 2 (e | f | g | h, requested 3 x 4) has no grid record and one that names no face is
  // ignored; face 2's side floors still enter the accepted lower bounds. A record without a
  // grid size takes the solved totals.
  OneFace face;
  BlockPlan plan = face.block_plan();
  plan.face_plans.push_back(hand_plan(2, {{"e"}, {"f"}, {"g"}, {"h"}}, 3, 4));
  plan.blocks.push_back(plan.face_plans[1].block);
  // Counts and targets agree, so the solve leaves face 2 at 5 x 7. Its floors of 3 and 4 lie below
  // that and only show up in the lower bounds.
  for (const auto& [k, n] : counts({{"e", 5}, {"f", 7}, {"g", 5}, {"h", 7}})) {
    plan.solution->set(k, n);
    plan.targets.set(k, n);
  }
  ASSERT_TRUE(_rebalance_block_solution_for_surface_direction_v1770(
      plan, {grid_record(9, 40, 6, 0.0005, 0.02), grid_record(1, 0, 0, 0.0005, 0.02)}, 0.001));
  EXPECT_EQ(plan.hard_min, counts({{"a", 6}, {"c", 6}, {"b", 2}, {"d", 2}, {"e", 3}, {"g", 3}, {"f", 4}, {"h", 4}}));
  // Face 2 adds 5 x 7 = 35 quads to the estimate although it has no record of its own.
  EXPECT_EQ(plan.estimated_quads, 60 + 35);
  EXPECT_EQ(plan.face_plans[1].grid_u, 5);
  // Only the lowered face is reported. Its 40 x 6 comes from the solved counts, because the record
  // gave 0 x 0.
  EXPECT_EQ(plan.directional_surface_rebalance_diagnostics,
            (std::vector<DirectionalRebalanceEntry>{{1, 0.0005, 0.02, 40, 6, 10, 6}}));
}

TEST_F(BalancingPassesTest, RebalanceRefusalsLeaveThePlanUnchanged) {
  struct Case {
    const char* what;
    std::function<void(BlockPlan&)> change;
    std::vector<FaceGridInfo> records;
    bool logs_rejection;
  };
  // The record that the worked example accepts, so in the rows using it the refusal comes from the
  // change made to the plan.
  const FaceGridInfo lopsided = grid_record(1, 40, 6, 0.0005, 0.02);
  const std::vector<Case> cases{
      {"both errors within the tolerance", [](BlockPlan&) {}, {grid_record(1, 40, 6, 0.0005, 0.001)}, false},
      {"no grid records", [](BlockPlan&) {}, {}, false},
      {"empty solution", [](BlockPlan& p) { p.solution.reset(); }, {lopsided}, false},
      {"caps below the shares stay and lower nothing",
       [](BlockPlan& p) {
         // Same case as for the pre-balance, with the caps held in the plan: the existing 8 is
         // stricter than the 10 asked for.
         p.pitch_caps.set("a", 8);
         p.pitch_caps.set("c", 8);
       },
       {lopsided}, false},
      {"solve raises: a target is missing", [](BlockPlan& p) { p.targets = counts({{"a", 40}}); }, {lopsided}, false},
      {"lower bound above a lowered cap",
       [](BlockPlan& p) {
         p.face_plans.push_back(hand_plan(2, {{"e"}, {"a"}, {"g"}, {"h"}}, 2, 30));
         p.blocks.push_back(p.face_plans[1].block);
         for (const auto& [k, n] : counts({{"e", 3}, {"g", 3}, {"h", 40}})) {
           p.solution->set(k, n);
           p.targets.set(k, n);
         }
       },
       {lopsided}, true},
      {"equal quad count",
       [](BlockPlan& p) {
         // The sums are those of the pre-balance row: 240 + 4 before and 60 + 184 after, both 244.
         p.face_plans.push_back(hand_plan(2, {{"e"}, {"g"}, {"k"}, {"h"}}));
         p.blocks.push_back(p.face_plans[1].block);
         for (const auto& [k, n] : counts({{"e", 2}, {"g", 2}, {"k", 2}, {"h", 2}})) p.solution->set(k, n);
         for (const auto& [k, n] : counts({{"e", 8}, {"g", 23}, {"k", 8}, {"h", 23}})) p.targets.set(k, n);
       },
       {lopsided}, false},
  };
  for (const Case& c : cases) {
    // The log is removed for each row so that the line count below covers this call alone.
    std::filesystem::remove(log_path_);
    BlockPlan plan = OneFace().block_plan();
    c.change(plan);
    // The snapshot follows the row's change and precedes the call. Comparing it afterwards catches
    // a refusal that has already written part of its result, such as caps set before a failing
    // solve.
    const PlanState before = state_of(plan);
    EXPECT_FALSE(_rebalance_block_solution_for_surface_direction_v1770(plan, c.records, 0.001)) << c.what;
    EXPECT_TRUE(state_of(plan) == before) << c.what;
    const auto lines = log_lines();
    if (c.logs_rejection) {
      ASSERT_EQ(lines.size(), 1u) << c.what;
      const std::string prefix = "BLOCKS 5.25 measured directional rebalance rejected: ";
      ASSERT_EQ(lines[0].rfind(prefix, 0), 0u) << lines[0];
      EXPECT_TRUE(std::regex_match(lines[0].substr(prefix.size()), kResidualList)) << lines[0];
    } else {
      EXPECT_TRUE(lines.empty()) << c.what << ": " << (lines.empty() ? "" : lines[0]);
    }
  }
}
