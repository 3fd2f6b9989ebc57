// Side caps, outer-boundary protection and the pitch coarsening of a block solution on small
// two-face plans.
#include <gtest/gtest.h>

#include "zr_vx_core/blocks/pitch_coarsening.hpp"

using namespace zr_vx_core;

namespace {

SegmentKey K(const std::string& s) { return SegmentKey(s); }

IntervalSolution sol(std::initializer_list<std::pair<const char*, std::int64_t>> items) {
  IntervalSolution s;
  for (const auto& [k, v] : items) s.set(K(k), v);
  return s;
}

FaceBlockPlan face(std::int64_t index, std::vector<std::vector<SegmentKey>> sides) {
  FaceBlockPlan p;
  p.face_index = index;
  p.sides = sides;
  p.block = std::make_shared<IABlock>(IAKey("face" + std::to_string(index)), sides);
  return p;
}

// Face 1: sides A | B | C | D; face 2: sides E | F | G | B (B shared with face 1).
BlockPlan two_faces(std::vector<SegmentKey> side0 = {K("A")}) {
  BlockPlan plan;
  plan.face_plans.push_back(face(1, {side0, {K("B")}, {K("C")}, {K("D")}}));
  plan.face_plans.push_back(face(2, {{K("E")}, {K("F")}, {K("G")}, {K("B")}}));
  for (const auto& fp : plan.face_plans) plan.blocks.push_back(fp.block);
  IntervalSolution s;
  std::int64_t side0_total = 0;
  for (const auto& k : side0) {
    const std::int64_t c = side0.size() == 1 ? 10 : 4;
    s.set(k, c);
    side0_total += c;
  }
  s.set(K("B"), 4);
  s.set(K("C"), side0_total);
  s.set(K("D"), 4);
  s.set(K("E"), 10);
  s.set(K("F"), 4);
  s.set(K("G"), 10);
  plan.solution = s;
  for (const auto& [k, v] : s) {
    plan.targets.set(k, v);
    plan.pitch_caps.set(k, IA_NO_CAP);
    plan.requirements.set(k, SegmentRequirement{1, 1, 1});
  }
  plan.face_plans[0].grid_u = side0_total;
  plan.face_plans[0].grid_v = 4;
  plan.face_plans[1].grid_u = 10;
  plan.face_plans[1].grid_v = 4;
  plan.estimated_quads = side0_total * 4 + 40;
  return plan;
}

FaceGridInfo info(std::int64_t face_index, std::int64_t gu, std::int64_t gv, double pu, double pv) {
  FaceGridInfo i;
  i.face_index = face_index;
  i.grid_u = gu;
  i.grid_v = gv;
  i.minimum_u_pitch = pu;
  i.minimum_v_pitch = pv;
  return i;
}

}  // namespace

TEST(PitchSideCaps, LargestRemaindersAndTies) {
  const auto caps = _pitch_side_caps_v1768({K("A"), K("B"), K("C")}, sol({{"A", 10}, {"B", 5}, {"C", 1}}), 8);
  EXPECT_EQ(caps.at(K("A")), 4);
  EXPECT_EQ(caps.at(K("B")), 3);
  EXPECT_EQ(caps.at(K("C")), 1);
  // Equal remainders go to the smaller text form, not to the earlier position.
  const auto tie = _pitch_side_caps_v1768({K("e2"), K("e1")}, sol({{"e1", 10}, {"e2", 10}}), 15);
  EXPECT_EQ(tie.at(K("e1")), 8);
  EXPECT_EQ(tie.at(K("e2")), 7);
  EXPECT_EQ(tie.items().front().first, K("e2"));  // results keep the order of the keys
  const auto four = _pitch_side_caps_v1768({K("A"), K("B"), K("C"), K("D")}, sol({{"A", 7}, {"B", 7}, {"C", 7}, {"D", 7}}), 10);
  EXPECT_EQ((std::vector<std::int64_t>{four.at(K("A")), four.at(K("B")), four.at(K("C")), four.at(K("D"))}),
            (std::vector<std::int64_t>{3, 3, 2, 2}));
  for (std::int64_t want : {1, 0, -4}) {
    const auto low = _pitch_side_caps_v1768({K("A"), K("B")}, sol({{"A", 10}, {"B", 5}}), want);
    EXPECT_EQ(low.at(K("A")), 1);
    EXPECT_EQ(low.at(K("B")), 1);
  }
  const auto none = _pitch_side_caps_v1768({K("A"), K("B")}, sol({{"A", 10}, {"B", 5}}), 20);
  EXPECT_EQ(none.at(K("A")), 10);
  EXPECT_EQ(none.at(K("B")), 5);
  const auto missing = _pitch_side_caps_v1768({K("A"), K("B")}, sol({{"A", 0}}), 1);
  EXPECT_EQ(missing.at(K("A")), 1);
  EXPECT_EQ(missing.at(K("B")), 1);
  EXPECT_TRUE(_pitch_side_caps_v1768({}, sol({}), 3).empty());
  // Text forms compare character by character.
  const SegmentKey big = IAKey::tuple({std::string("segment"), std::string("E"), std::int64_t{100000000}, std::int64_t{1}});
  const SegmentKey small = IAKey::tuple({std::string("segment"), std::string("E"), std::int64_t{20000000}, std::int64_t{1}});
  IntervalSolution s;
  s.set(big, 3);
  s.set(small, 3);
  const auto digits = _pitch_side_caps_v1768({small, big}, s, 5);
  EXPECT_EQ(digits.at(big), 3);
  EXPECT_EQ(digits.at(small), 2);
}

TEST(AccuracyProtection, ClosesOverOppositeAndSharedSides) {
  BlockPlan none = two_faces();
  const AccuracyProtection p0 = _boundary_accuracy_protection_v17110(none);
  EXPECT_TRUE(p0.keys.empty());
  EXPECT_TRUE(p0.directions.empty());
  EXPECT_EQ(p0.passes, 1);
  EXPECT_TRUE(p0.bounded);

  // A seed on face 2's side 1 (F) protects face 2's V (F and B), and through B face 1's V.
  // Face 1 comes first in the list, so a second pass is needed to reach it.
  BlockPlan plan = two_faces();
  plan.boundary_accuracy_minima_v17110.set(K("F"), -3);
  const AccuracyProtection p = _boundary_accuracy_protection_v17110(plan);
  EXPECT_EQ(p.minima.at(K("F")), 1);
  EXPECT_EQ(p.directions, (std::set<DirectionKey>{{1, "V"}, {2, "V"}}));
  EXPECT_EQ(p.keys, (std::unordered_set<SegmentKey>{K("F"), K("B"), K("D")}));
  EXPECT_EQ(p.passes, 3);
  EXPECT_TRUE(p.bounded);

  BlockPlan seeds_only;
  seeds_only.boundary_accuracy_minima_v17110.set(K("X"), 5);
  const AccuracyProtection ps = _boundary_accuracy_protection_v17110(seeds_only);
  EXPECT_EQ(ps.keys.size(), 1u);
  EXPECT_TRUE(ps.directions.empty());
  EXPECT_EQ(ps.passes, 1);
}

TEST(PitchCoarsening, CoarsensTheTooFineDirectionAndResolves) {
  BlockPlan plan = two_faces();
  // Face 1's U edges measure 0.05 cm against a request of 0.1: floor(10 x 0.5 x 0.985) = 4.
  ASSERT_TRUE(_coarsen_block_solution_for_pitch_v1768(plan, {info(1, 10, 4, 0.05, 0.5)}, 0.1));
  const IntervalSolution& s = *plan.solution;
  EXPECT_EQ(s.at(K("A")), 4);
  EXPECT_EQ(s.at(K("C")), 4);
  EXPECT_EQ(s.at(K("E")), 10);  // the other face keeps its counts
  EXPECT_EQ(plan.pitch_caps.at(K("A")), 4);
  EXPECT_EQ(plan.pitch_caps.at(K("E")), IA_NO_CAP);
  EXPECT_TRUE(plan.report->ok);
  EXPECT_EQ(plan.pitch_geometry_coarsened, std::optional<bool>(true));
  EXPECT_EQ(plan.face_plans[0].grid_u, std::optional<std::int64_t>(4));
  EXPECT_EQ(plan.estimated_quads, 4 * 4 + 10 * 4);
  EXPECT_FALSE(plan.boundary_accuracy_pitch_exceptions_v17110.has_value());
}

TEST(PitchCoarsening, KeepsOneDivisionPerSegment) {
  // Side 0 of face 1 is three segments of 4; the request asks for a single division.
  BlockPlan plan = two_faces({K("A1"), K("A2"), K("A3")});
  ASSERT_TRUE(_coarsen_block_solution_for_pitch_v1768(plan, {info(1, 12, 4, 0.01, 0.5)}, 10.0));
  for (const char* k : {"A1", "A2", "A3"}) EXPECT_EQ(plan.solution->at(K(k)), 1) << k;
  // The opposite side is capped to at least the three segments' total as well.
  EXPECT_EQ(plan.solution->at(K("C")), 3);
  for (const auto& [k, v] : *plan.solution) EXPECT_GE(v, 1);
}

TEST(PitchCoarsening, ProtectedDirectionsAreLeftAlone) {
  BlockPlan plan = two_faces();
  plan.boundary_accuracy_minima_v17110.set(K("A"), 10);
  const IntervalSolution before = *plan.solution;
  const auto caps_before = plan.pitch_caps;
  EXPECT_FALSE(_coarsen_block_solution_for_pitch_v1768(plan, {info(1, 10, 4, 0.05, 0.5)}, 0.1));
  EXPECT_EQ(*plan.solution, before);
  EXPECT_EQ(plan.pitch_caps, caps_before);
  EXPECT_TRUE(plan.hard_min.empty());
  EXPECT_FALSE(plan.report.has_value());
  EXPECT_FALSE(plan.pitch_geometry_coarsened.has_value());
  ASSERT_TRUE(plan.boundary_accuracy_pitch_exceptions_v17110.has_value());
  const auto& ex = *plan.boundary_accuracy_pitch_exceptions_v17110;
  ASSERT_EQ(ex.directions.size(), 1u);
  EXPECT_EQ(std::get<0>(ex.directions[0]), (DirectionKey{1, "U"}));
  EXPECT_DOUBLE_EQ(std::get<1>(ex.directions[0]), 0.05);
  EXPECT_EQ(ex.protected_keys, (std::vector<SegmentKey>{K("A"), K("C")}));
  EXPECT_TRUE(ex.closure_bounded);
  EXPECT_FALSE(ex.component_feedback);

  // A protected direction does not stop an unprotected one of another face.
  BlockPlan mixed = two_faces();
  mixed.boundary_accuracy_minima_v17110.set(K("A"), 10);
  EXPECT_TRUE(_coarsen_block_solution_for_pitch_v1768(mixed, {info(1, 10, 4, 0.05, 0.5), info(2, 10, 4, 0.05, 0.5)}, 0.1));
  EXPECT_EQ(mixed.solution->at(K("A")), 10);
  EXPECT_EQ(mixed.solution->at(K("E")), 4);
  EXPECT_TRUE(mixed.boundary_accuracy_pitch_exceptions_v17110.has_value());
}

TEST(PitchCoarsening, DeclinesWithoutChangingThePlan) {
  struct Case {
    std::vector<FaceGridInfo> infos;
    double requested;
  } cases[] = {
      {{info(1, 10, 4, 0.05, 0.5)}, 0.0},                    // no request
      {{info(1, 10, 4, 0.1 * 0.9999999, 0.5)}, 0.1},         // exactly at the threshold
      {{info(1, 10, 4, 0.0, 0.0)}, 0.1},                     // nothing measurable
      {{info(9, 10, 4, 0.05, 0.5)}, 0.1},                    // no such face
      {{info(1, 10, 4, 0.0999, 0.5)}, 0.1},                  // desired total 9 (used below)
  };
  for (std::size_t c = 0; c + 1 < std::size(cases); ++c) {
    BlockPlan plan = two_faces();
    const IntervalSolution before = *plan.solution;
    EXPECT_FALSE(_coarsen_block_solution_for_pitch_v1768(plan, cases[c].infos, cases[c].requested)) << c;
    EXPECT_EQ(*plan.solution, before) << c;
    EXPECT_FALSE(plan.pitch_geometry_coarsened.has_value()) << c;
  }
  // A cap that does not drop below the current proposal changes nothing.
  BlockPlan capped = two_faces();
  capped.pitch_caps.set(K("A"), 9);
  capped.pitch_caps.set(K("C"), 9);
  EXPECT_FALSE(_coarsen_block_solution_for_pitch_v1768(capped, {cases[4].infos}, 0.1));
  EXPECT_EQ(capped.solution->at(K("A")), 10);

  // A solve that cannot balance within the lowered caps is rejected and the plan kept.
  BlockPlan tight = two_faces();
  tight.requirements.set(K("A"), SegmentRequirement{1, 1, 8});  // density asks for 8, cap gives 4
  const IntervalSolution before = *tight.solution;
  EXPECT_FALSE(_coarsen_block_solution_for_pitch_v1768(tight, {info(1, 10, 4, 0.05, 0.5)}, 0.1));
  EXPECT_EQ(*tight.solution, before);
  EXPECT_FALSE(tight.report.has_value());
}
