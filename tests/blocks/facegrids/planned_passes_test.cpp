// The solution passes on block plans made by the planner from real faces: a box, a box with
// filleted vertical edges (rounded caps with virtual corners) and a cylinder.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/facegrid_util.hpp"
#include "tests/support/planner_options.hpp"
#include "zr_vx_core/blocks/block_planner.hpp"
#include "zr_vx_core/blocks/uniform_solution.hpp"

namespace {

using namespace facegrid_test;
using namespace zr_vx_core;

using zrv_test::coarse_planner_options;

// Runs each test on the host fixture with the language pinned, since several assertions compare
// logged or thrown text word for word.
class PlannedPassesTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    // Set after the base set-up so that this value stands when the test body starts. It also
    // undoes the switch to "ja" that the budget test makes.
    state().LANG_SAVED = "en";
  }
};

// Adds up the divisions of the segments that make up one side. The plan must hold a solution, and
// at() throws if a segment has no count, so a gap in the solution fails the test instead of
// counting as zero.
std::int64_t side_total(const BlockPlan& p, const std::vector<SegmentKey>& side) {
  std::int64_t t = 0;
  for (const auto& k : side) t += p.solution->at(k);
  return t;
}

double side_length(const BlockPlan& p, const std::vector<SegmentKey>& side) {
  double t = 0.0;
  for (const auto& k : side) t += p.edge_lengths.at(k);
  return t;
}

// Checks the rules every pass must leave intact: opposite sides carry equal totals, and the stored
// grid sizes, quad estimate and targets all agree with the current solution. Call it again after
// each pass that may change counts.
void expect_consistent(const BlockPlan& p) {
  for (const auto& fp : p.face_plans) {
    EXPECT_EQ(side_total(p, fp.sides[0]), side_total(p, fp.sides[2])) << "face " << fp.face_index;
    EXPECT_EQ(side_total(p, fp.sides[1]), side_total(p, fp.sides[3])) << "face " << fp.face_index;
    // An unset grid size becomes -1, which can't equal a total of counts that are at least 1, so a
    // missing value fails here too.
    EXPECT_EQ(fp.grid_u.value_or(-1), side_total(p, fp.sides[0]));
    EXPECT_EQ(fp.grid_v.value_or(-1), side_total(p, fp.sides[1]));
  }
  std::int64_t quads = 0;
  // Two adjacent sides are enough because opposite totals match: a face with 3 divisions on side 0
  // and 4 on side 1 adds 12 quads.
  for (const auto& fp : p.face_plans) quads += side_total(p, fp.sides[0]) * side_total(p, fp.sides[1]);
  EXPECT_EQ(p.estimated_quads, quads);
  EXPECT_TRUE(p.targets == *p.solution);
  for (const auto& [k, c] : *p.solution) EXPECT_GE(c, 1);
}

// Divisions across the physically shorter direction of a face.
std::int64_t short_direction_divisions(const BlockPlan& p, const FaceBlockPlan& fp) {
  // Opposite sides may differ in length, so each direction is measured by the mean of its two
  // sides: 4 and 6 give 5.
  const double u = 0.5 * (side_length(p, fp.sides[0]) + side_length(p, fp.sides[2]));
  const double v = 0.5 * (side_length(p, fp.sides[1]) + side_length(p, fp.sides[3]));
  // Equal means count as u being the shorter direction.
  return u <= v ? side_total(p, fp.sides[0]) : side_total(p, fp.sides[1]);
}

TEST_F(PlannedPassesTest, FilletedBoxGetsThreeAcrossEveryRealCornerFace) {
  auto design = platform::workbench::fixtures::boxFilletedVerticalEdges(1.5);
  // A coarse tolerance leaves the flat faces at one or two divisions.
  auto plan = _face_block_analysis_v1752(faces_of(design), 0.05, 0.05, 1, 1, coarse_planner_options());
  ASSERT_TRUE(plan && plan->full && plan->report && plan->report->ok);
  // Guards the fixture: unless some face without virtual corners starts below three, the support
  // pass would have nothing to raise and the checks after it would prove nothing.
  bool some_below = false;
  for (const auto& fp : plan->face_plans)
    if (fp.corner_info.virtual_corners == 0 && short_direction_divisions(*plan, fp) < 3) some_below = true;
  ASSERT_TRUE(some_below) << "the fixture no longer exercises the support";
  // A copy, because the pass rewrites the plan's solution in place.
  const auto prior = *plan->solution;

  ASSERT_TRUE(_ensure_calculated_form_direction_support_v201(*plan, 3));
  expect_consistent(*plan);
  int kept = 0;
  for (const auto& fp : plan->face_plans) {
    if (fp.corner_info.virtual_corners > 0) {
      ++kept;
      continue;
    }
    EXPECT_GE(short_direction_divisions(*plan, fp), 3) << "face " << fp.face_index;
  }
  EXPECT_EQ(kept, 2);  // the rounded top and bottom
  // Counts only rise, and the risen ones are now hard minima.
  for (const auto& [k, c] : *plan->solution) {
    EXPECT_GE(c, prior.at(k));
    if (c > prior.at(k)) {
      // The minimum must reach the raised count, so that a later solve honouring it can't fall
      // back to the old one.
      EXPECT_GE(plan->hard_min.at(k), c);
    }
  }
  ASSERT_TRUE(plan->form_direction_support_v201);
  for (const auto& calc : plan->form_direction_support_v201->face_calculations)
    if (calc.skipped) {
      EXPECT_EQ(calc.reason, "virtual-corner face retains topology solution");
    }
  EXPECT_EQ(log_count("BLOCKS 5.41 calculated cubic Form support applied: shortSide=3 divisions / "), 1);

  // Then the budget from the new estimate, and the first round's redistribution.
  EXPECT_EQ(_initialize_runaway_quad_budget_v17107(*plan),
            std::min<std::int64_t>(250000, std::max<std::int64_t>(20000, 8 * plan->estimated_quads)));
  const auto before = *plan->solution;
  std::map<DirectionKey, std::int64_t> totals_before;
  for (const auto& fp : plan->face_plans)
    for (const auto& [k, v] : _direction_totals_v17106(fp, &before)) totals_before[k] = v;
  // Redistribution may move divisions between the segments of a side, so totals are compared per
  // face direction, not per segment.
  _redistribute_face_sides_v17107(*plan, "initial");
  expect_consistent(*plan);
  for (const auto& fp : plan->face_plans)
    for (const auto& [k, v] : _direction_totals_v17106(fp, &*plan->solution)) EXPECT_GE(v, totals_before.at(k));
  EXPECT_FALSE(_redistribute_face_sides_v17107(*plan, "surface-round-2"));
}

TEST_F(PlannedPassesTest, RoundedCapAloneKeepsItsCounts) {
  auto design = platform::workbench::fixtures::boxFilletedVerticalEdges(1.5);
  // Selects the cap by its centre height, z = 5 within 1e-9.
  auto cap = face_where(design, [](const auto& f) { return std::abs(centre(f)[2] - 5.0) < 1e-9; });
  ASSERT_TRUE(cap);
  auto plan = _face_block_analysis_v1752({cap}, 0.05, 0.05, 1, 1, coarse_planner_options());
  ASSERT_TRUE(plan && plan->full);
  ASSERT_EQ(plan->face_plans.size(), 1u);
  ASSERT_GT(plan->face_plans[0].corner_info.virtual_corners, 0);
  const auto prior = *plan->solution;
  // With the only face exempt, the pass returns false and must leave every count as it was.
  EXPECT_FALSE(_ensure_calculated_form_direction_support_v201(*plan, 3));
  EXPECT_TRUE(*plan->solution == prior);
  ASSERT_TRUE(plan->form_direction_support_v201);
  EXPECT_TRUE(plan->form_direction_support_v201->already_satisfied.value_or(false));
  EXPECT_EQ(log_count("BLOCKS 5.41 calculated cubic Form support kept topology solution for 1 virtual-corner face(s)"), 1);
}

TEST_F(PlannedPassesTest, BoxFacesAndCylinderKeepOppositeSidesEqual) {
  for (const auto& design : {platform::workbench::fixtures::box(10.0, 8.0, 5.0),
                             platform::workbench::fixtures::cylinder(3.0, 8.0)}) {
    auto plan = _face_block_analysis_v1752(faces_of(design), 0.05, 0.05, 1, 1, coarse_planner_options());
    ASSERT_TRUE(plan && plan->report && plan->report->ok);
    // A design may produce no block faces, and then there are no sides to compare.
    if (plan->face_plans.empty()) continue;
    // The return value is ignored: what counts here is the state after all three passes, whether
    // or not support had to be added.
    _ensure_calculated_form_direction_support_v201(*plan, 3);
    _initialize_runaway_quad_budget_v17107(*plan);
    _redistribute_face_sides_v17107(*plan, "initial");
    for (const auto& fp : plan->face_plans) {
      EXPECT_EQ(side_total(*plan, fp.sides[0]), side_total(*plan, fp.sides[2]));
      EXPECT_EQ(side_total(*plan, fp.sides[1]), side_total(*plan, fp.sides[3]));
      if (fp.corner_info.virtual_corners == 0) {
        EXPECT_GE(short_direction_divisions(*plan, fp), 3);
      }
    }
  }
}

TEST_F(PlannedPassesTest, RunawayBudgetStopsARefinedBox) {
  auto design = platform::workbench::fixtures::box(10.0, 8.0, 5.0);
  auto plan = _face_block_analysis_v1752(faces_of(design), 0.05, 0.05, 1, 1, coarse_planner_options());
  ASSERT_TRUE(plan && plan->report && plan->report->ok);
  _initialize_runaway_quad_budget_v17107(*plan);
  // The budget is eight times the estimate, but at least 20,000, so this box shows the lower
  // limit: an estimate of up to 2,500 quads gives the same figure.
  ASSERT_EQ(*plan->runaway_quad_budget_v17107, 20000);
  // A requested refinement whose solve needs far more quads than the budget stops before the
  // plan takes it.
  DirectionTotals req;
  for (const auto& fp : plan->face_plans) {
    req[{fp.face_index, "U"}] = 100;
    req[{fp.face_index, "V"}] = 100;
  }
  const auto r = _uniform_directional_solution_v17105(*plan, &req, nullptr);
  ASSERT_TRUE(r.report.ok);
  const std::int64_t estimated = r.diagnostics.metrics->estimated_quads;
  // Six faces of 100 by 100 make 60,000 quads, three times the budget.
  EXPECT_EQ(estimated, 6 * 100 * 100);
  try {
    _check_runaway_quad_budget_v17107(*plan, estimated, "surface tolerance refinement");
    // Reached only when the check returns normally.
    ADD_FAILURE() << "no stop";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()),
              "Abnormal Quad-count growth was detected, so processing stopped before allocating the grid arrays. "
              "Stage: surface tolerance refinement / required Quads: 60,000 / safety limit: 20,000. Relax the "
              "tolerance or process smaller face selections.");
  }
  // The message language follows the state at the time of the check, while the stage name is
  // passed through untranslated.
  state().LANG_SAVED = "ja";
  try {
    _check_runaway_quad_budget_v17107(*plan, estimated, "surface tolerance refinement");
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()),
              "Quad分割数の異常増加を検出したため、格子配列を作る前に停止しました。段階: surface tolerance refinement / "
              "必要Quad: 60,000 / 安全上限: 20,000 です。トレランスを緩めるか、対象面を分けて再実行してください。");
  }
}

}  // namespace
