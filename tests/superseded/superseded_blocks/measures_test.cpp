// The directional balance measures and the face pitch components on their worked examples,
// and the components of the planner's plans of real shapes against a flood fill.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <unordered_map>

#include "tests/superseded/superseded_blocks/superseded_support.hpp"
#include "zr_vx_core/blocks/block_planner.hpp"
#include "zr_vx_core/blocks/interval_inputs.hpp"
#include "zr_vx_core/superseded/directional_balance.hpp"
#include "zr_vx_core/superseded/face_pitch_components.hpp"

using namespace zr_vx_core;
using namespace superseded_test;
namespace fixtures = platform::workbench::fixtures;

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

// One row of the table below. The count being lowered is current, low is the error of its own
// direction and high the error of the other one. The label what is printed when a row fails, so it
// names the rule that the row pins down.
struct SafeCountCase {
  const char* what;
  std::int64_t current;
  double low;
  double high;
  // Optional so that a missing floor and a floor of 0 can both be tested; the rows expect either
  // to act as a floor of 1.
  std::optional<std::int64_t> floor;
  double tolerance;
  std::int64_t expected;
};

}  // namespace

TEST(DirectionalBalanceMeasures, SafeCountLowersOnlyALopsidedDirection) {
  // The unrounded values in the labels equal current x sqrt(low / (high / 2)) x 1.08. For the
  // first row that is 40 x sqrt(0.0005 / 0.01) x 1.08 = 9.66, so 10. A row is expected to keep its
  // count when high is under four times the tolerance (0.0039 against 0.004) or under four times
  // low (0.02 against 0.024). The row with 0.25 and 1.0 hits the factor of four exactly in binary,
  // which shows that the limit itself still counts as lopsided.
  const SafeCountCase cases[] = {
      {"target 0.01: ceil(9.66)", 40, 0.0005, 0.02, 6, 0.001, 10},
      {"ceil(14.97)", 40, 0.0012, 0.02, 6, 0.001, 15},
      {"no error of its own: the floor", 40, 0.0, 0.02, 6, 0.001, 6},
      {"floor 60 clamps to the current count", 40, 0.0, 0.02, 60, 0.001, 40},
      {"floor 60 with an error of its own", 40, 0.0005, 0.02, 60, 0.001, 40},
      {"other direction within 2 % of the tolerance", 40, 0.0005, 0.00101, 6, 0.001, 40},
      {"exactly 1.02 times the tolerance", 40, 0.0005, 0.00102, 6, 0.001, 40},
      {"not lopsided: below four times the tolerance", 40, 0.0005, 0.0039, 6, 0.001, 40},
      {"not lopsided: below four times its own error", 40, 0.006, 0.02, 6, 0.001, 40},
      {"exactly four times: ceil(30.55)", 40, 0.25, 1.0, 6, 0.0, 31},
      {"no tolerance: ceil(1.83)", 12, 0.001, 0.1, 2, 0.0, 2},
      {"absent floor counts 1", 40, 0.0005, 0.02, std::nullopt, 0.001, 10},
      {"zero floor counts 1", 40, 0.0, 0.02, 0, 0.001, 1},
      {"current 1", 1, 0.0005, 0.02, 6, 0.001, 1},
      {"current 0 counts 1", 0, 0.0, 0.02, std::nullopt, 0.0, 1},
      {"negative errors count 0", 40, -1.0, -1.0, 6, 0.001, 40},
  };
  for (const auto& c : cases) {
    const std::int64_t got = _balanced_direction_total_v1770(c.current, c.low, c.high, c.floor, c.tolerance);
    // These two bounds hold for every row whatever its expected value: the count is never raised,
    // and it never drops below 1. The max is needed for the row with current 0, where the result 1
    // is above the input.
    EXPECT_EQ(got, c.expected) << c.what;
    EXPECT_LE(got, std::max<std::int64_t>(1, c.current)) << c.what;
    EXPECT_GE(got, 1) << c.what;
  }
}

TEST(DirectionalBalanceMeasures, SideErrorIsTheLargestOverTheGivenSides) {
  // Indices 0 and 2 pick one pair of opposite sides, here a, b and c. Side 1 carries the far
  // larger 0.5 on x, so reading a side that was not asked for would change the result at once.
  const std::vector<std::vector<SegmentKey>> sides{{"a", "b"}, {"x"}, {"c"}, {"y"}};
  SegmentMap<double> errors;
  errors.set("a", 0.002);
  errors.set("b", 0.004);
  errors.set("c", 0.003);
  errors.set("x", 0.5);  // another direction
  EXPECT_DOUBLE_EQ(_directional_side_error_v1770({0, 2}, sides, errors), 0.004);
  EXPECT_DOUBLE_EQ(_directional_side_error_v1770({2}, sides, errors), 0.003);
  // No segment, or keys without a measured error.
  EXPECT_EQ(_directional_side_error_v1770({}, sides, errors), 0.0);
  // The sides are given but q and s have no entry in the map, so a missing measurement must read
  // as 0 and not throw.
  EXPECT_EQ(_directional_side_error_v1770({1, 3}, {{"p"}, {"q"}, {"r"}, {"s"}}, errors), 0.0);
  // The largest value is not clamped at zero.
  SegmentMap<double> negative;
  // The largest of -0.5, -0.2 and -0.3 is -0.2. A maximum that started from 0 would return 0 here,
  // so the start value has to come from the data.
  negative.set("a", -0.5);
  negative.set("b", -0.2);
  negative.set("c", -0.3);
  EXPECT_DOUBLE_EQ(_directional_side_error_v1770({0, 2}, sides, negative), -0.2);
}

TEST(DirectionalBalanceMeasures, QuadCountMultipliesTheBlockSidesZeroAndOne) {
  IntervalSolution s;
  for (const auto& [k, n] : std::vector<std::pair<std::string, std::int64_t>>{
           {"k1", 1}, {"k2", 3}, {"k3", 3}, {"k4", 6}, {"k5", 2}, {"k6", 3}, {"big", 3000000}})
    s.set(k, n);
  // Side-0 sums 4 and 6, side-1 sums 3 and 5: 12 + 30. Sides 2 and 3 (here unbalanced, one
  // with a key the solution lacks) are not read.
  std::vector<FaceBlockPlan> plans{hand_plan(1, {{"k1", "k2"}, {"k3"}, {"k4"}, {"missing"}}),
                                   hand_plan(2, {{"k4"}, {"k5", "k6"}, {"k1"}, {"k2"}})};
  // Face 1 gives (1 + 3) x 3 = 12 and face 2 gives 6 x (2 + 3) = 30.
  EXPECT_EQ(_directional_solution_quads_v1770(plans, s), 42);
  EXPECT_EQ(_directional_solution_quads_v1770({}, s), 0);
  // The block's sides count, not the plan's own list.
  plans[0].sides.clear();
  // Clearing the list leaves the block in place, so an unchanged 42 proves where the keys are
  // read. The component search further down prefers the plan's own list and turns to the block
  // only when that list is empty.
  EXPECT_EQ(_directional_solution_quads_v1770(plans, s), 42);
  // A key missing from the solution counts 0.
  EXPECT_EQ(_directional_solution_quads_v1770({hand_plan(3, {{"missing"}, {"k3"}, {"k4"}, {"k5"}})}, s), 0);
  // 3,000,000 x 3,000,000 does not fit 32 bits.
  EXPECT_EQ(_directional_solution_quads_v1770({hand_plan(4, {{"big"}, {"big"}, {"big"}, {"big"}})}, s),
            std::int64_t{9000000000000});
}

TEST(DirectionalBalanceMeasures, ResidualListHasOneFixedForm) {
  // The text is compared character by character: single quotes around the key, a comma and a space
  // between items, the sign kept on negative values, and bare brackets for an empty list.
  EXPECT_EQ(ia_residual_text({}), "[]");
  EXPECT_EQ(ia_residual_text({{IAKey("face1"), 0, 2}}), "[('face1', 0, 2)]");
  EXPECT_EQ(ia_residual_text({{IAKey("face1"), 0, 2}, {IAKey("face12"), 1, -3}}),
            "[('face1', 0, 2), ('face12', 1, -3)]");
}

// ---- face pitch components ------------------------------------------------------------------------

namespace {

// The components as lists of input positions.
std::vector<std::vector<std::size_t>> positions(const std::vector<std::vector<const FaceBlockPlan*>>& comps,
                                                const std::vector<const FaceBlockPlan*>& input) {
  // Results are compared by position because the components hold pointers. A pointer that is not
  // in the input gets the position input.size(), which no expected list contains, so a foreign or
  // copied record fails the comparison.
  std::vector<std::vector<std::size_t>> out;
  std::multiset<const FaceBlockPlan*> used;
  for (const auto& comp : comps) {
    std::vector<std::size_t> c;
    for (const FaceBlockPlan* p : comp) {
      // A record given twice takes its next position.
      std::size_t skip = used.count(p), i = 0;
      // The skip counter only goes down on a match, since the left operand is tested first. With
      // input A, B, A, B the second A finds one earlier use, passes position 0 and lands on 2.
      for (; i < input.size(); ++i)
        if (input[i] == p && skip-- == 0) break;
      used.insert(p);
      c.push_back(i);
    }
    out.push_back(c);
  }
  return out;
}

// Deals the keys out in turn, key i to side i % 4, and sets no block. With no keys the plan still
// has four empty sides, which is not the same as an empty sides list: it is a valid plan that
// shares nothing.
FaceBlockPlan keyed(const std::vector<SegmentKey>& keys) {
  std::vector<std::vector<SegmentKey>> sides(4);
  for (std::size_t i = 0; i < keys.size(); ++i) sides[i % 4].push_back(keys[i]);
  FaceBlockPlan p;
  p.sides = sides;
  return p;
}

}  // namespace

TEST(FacePitchComponents, WorkedExamples) {
  using Positions = std::vector<std::vector<std::size_t>>;
  // Chain 0-3, 3-1, 1-2: one component in input order.
  {
    // Plans 0 and 1 have no key in common and are linked only through plan 3 (a, then b), while
    // plan 2 hangs on plan 1 by c. Members must come back as 0, 1, 2, 3 and not in the order 0, 3,
    // 1, 2 in which the links are followed.
    std::vector<FaceBlockPlan> plans{keyed({"a", "p0", "q0", "r0"}), keyed({"b", "c", "p1", "q1"}),
                                     keyed({"c", "p2", "q2", "r2"}), keyed({"a", "b", "p3", "q3"})};
    std::vector<const FaceBlockPlan*> in{&plans[0], &plans[1], &plans[2], &plans[3]};
    auto comps = _face_pitch_components_v17106(in);
    EXPECT_EQ(positions(comps, in), (Positions{{0, 1, 2, 3}}));
    EXPECT_EQ(comps[0][0], &plans[0]);  // the records themselves
  }
  // Plans 0 and 2 share a key, plan 1 shares none: [0, 2] then [1].
  {
    std::vector<FaceBlockPlan> plans{keyed({"s", "a", "b", "c"}), keyed({"d", "e", "f", "g"}),
                                     keyed({"h", "i", "s", "j"})};
    std::vector<const FaceBlockPlan*> in{&plans[0], &plans[1], &plans[2]};
    EXPECT_EQ(positions(_face_pitch_components_v17106(in), in), (Positions{{0, 2}, {1}}));
    // The overload that takes the records themselves must return pointers into the caller's
    // vector. Looking them up in the pointer list checks that, because pointers to copies would
    // not be found. The vector therefore has to outlive the components.
    EXPECT_EQ(positions(_face_pitch_components_v17106(plans), in), (Positions{{0, 2}, {1}}));
  }
  // No plans; a single plan; a plan without keys stays alone.
  EXPECT_TRUE(_face_pitch_components_v17106(std::vector<const FaceBlockPlan*>{}).empty());
  {
    std::vector<FaceBlockPlan> plans{keyed({"a", "b", "c", "d"}), keyed({}), keyed({"a", "x", "y", "z"})};
    std::vector<const FaceBlockPlan*> in{&plans[0], &plans[1], &plans[2]};
    EXPECT_EQ(positions(_face_pitch_components_v17106({in[0]}), in), (Positions{{0}}));
    EXPECT_EQ(positions(_face_pitch_components_v17106(in), in), (Positions{{0, 2}, {1}}));
    // One record given twice: with keys both entries share a component, without keys they do not.
    std::vector<const FaceBlockPlan*> twice{&plans[0], &plans[1], &plans[0], &plans[1]};
    // Entries are joined through their keys and not because they are the same record, so the
    // keyless plan appears as two separate components.
    EXPECT_EQ(positions(_face_pitch_components_v17106(twice), twice), (Positions{{0, 2}, {1}, {3}}));
  }
  // A plan with an empty `sides` list takes the keys of its block.
  {
    FaceBlockPlan from_block = hand_plan(1, {{"a"}, {"b"}, {"c"}, {"d"}});
    // The shared key d can now be found only through the block, so the two plans join only if the
    // block is read.
    from_block.sides.clear();
    FaceBlockPlan other = hand_plan(2, {{"d"}, {"e"}, {"f"}, {"g"}});
    std::vector<const FaceBlockPlan*> in{&other, &from_block};
    EXPECT_EQ(positions(_face_pitch_components_v17106(in), in), (Positions{{0, 1}}));
    // With neither sides nor a block the plan is a caller error.
    FaceBlockPlan bare;
    EXPECT_THROW(_face_pitch_components_v17106(std::vector<const FaceBlockPlan*>{&other, &bare}),
                 std::invalid_argument);
  }
}

// Adds nothing to its base; the separate name gives the tests on planned shapes a suite of their
// own.
class PlannedComponentsTest : public SupersededTest {};

namespace {

// Components by a flood fill over the faces that hold a segment key in common.
std::vector<std::vector<std::int64_t>> flood_fill(const std::vector<FaceBlockPlan>& plans) {
  // Index from each key to the plans that use it. It reads only the plans' own sides, without
  // turning to the block, so it suits plans whose sides are filled in.
  std::unordered_map<SegmentKey, std::vector<std::size_t>> users;
  for (std::size_t i = 0; i < plans.size(); ++i)
    for (const auto& side : plans[i].sides)
      for (const auto& k : side) users[k].push_back(i);
  std::vector<int> label(plans.size(), -1);
  int next = 0;
  // Starting from the lowest unlabelled plan numbers the components by their first member. The
  // comparison with the tested function is order sensitive, so this order matters as much as the
  // grouping.
  for (std::size_t start = 0; start < plans.size(); ++start) {
    if (label[start] >= 0) continue;
    std::vector<std::size_t> stack{start};
    label[start] = next;
    while (!stack.empty()) {
      const std::size_t i = stack.back();
      stack.pop_back();
      for (const auto& side : plans[i].sides)
        for (const auto& k : side)
          for (std::size_t j : users[k])
            if (label[j] < 0) {
              // The label is set when a plan is pushed, not when it is popped, so a plan reached
              // through several keys enters the stack once.
              label[j] = next;
              stack.push_back(j);
            }
    }
    ++next;
  }
  std::vector<std::vector<std::int64_t>> out(static_cast<std::size_t>(next));
  // Walking the plans in input order sorts the members of each component, whatever order the stack
  // visited them in.
  for (std::size_t i = 0; i < plans.size(); ++i) out[static_cast<std::size_t>(label[i])].push_back(plans[i].face_index);
  return out;
}

std::vector<std::vector<std::int64_t>> face_indices(const std::vector<std::vector<const FaceBlockPlan*>>& comps) {
  std::vector<std::vector<std::int64_t>> out;
  for (const auto& c : comps) {
    out.emplace_back();
    for (const FaceBlockPlan* p : c) out.back().push_back(p->face_index);
  }
  return out;
}

}  // namespace

TEST_F(PlannedComponentsTest, RealModelsMatchAFloodFillOverSharedSegments) {
  for (const char* model : {"face_recognition_sample_part.stp", "as1_pe_203.stp"}) {
    auto design = platform::workbench::WorkbenchDesign::fromStepFile(zrv_test::step_model_path(model));
    const auto faces = planner_test::faces_of(design);
    auto plan = _face_block_analysis_v1752(faces, 0.005, 0.005, 4, 4, BlockAnalysisOptions{.verbose = false});
    ASSERT_TRUE(plan) << model;
    // With a single plan any grouping would match, so the model has to yield at least two.
    ASSERT_GT(plan->face_plans.size(), 1u) << model;
    const auto comps = _face_pitch_components_v17106(plan->face_plans);
    EXPECT_EQ(face_indices(comps), flood_fill(plan->face_plans)) << model;
    std::size_t total = 0;
    for (const auto& c : comps) total += c.size();
    EXPECT_EQ(total, plan->face_plans.size()) << model;
  }
}

TEST_F(PlannedComponentsTest, FacesMeetingAtOneVertexStayApart) {
  // Two diagonal quarters of the box's top meet only at the centre vertex; adding a quarter
  // that shares an edge with both joins them.
  auto design = fixtures::boxQuarteredTop();
  std::vector<Ptr<platform::BRepFace>> quarters;
  for (const auto& f : planner_test::faces_of(design)) {
    // Both ends of the box at z = 5 means a flat face at the top; the side faces reach that height
    // but start lower.
    auto bb = f->boundingBox();
    if (std::abs(bb->minPoint()->z() - 5.0) < 1e-9 && std::abs(bb->maxPoint()->z() - 5.0) < 1e-9)
      quarters.push_back(f);
  }
  ASSERT_EQ(quarters.size(), 4u);
  // Returns two flags and not a point: whether the face lies wholly in the lower half in x (up to
  // 5) and in y (up to 4).
  auto centre_of = [](const Ptr<platform::BRepFace>& f) {
    auto bb = f->boundingBox();
    return std::pair<bool, bool>{bb->maxPoint()->x() <= 5.0 + 1e-9, bb->maxPoint()->y() <= 4.0 + 1e-9};
  };
  Ptr<platform::BRepFace> low_low, high_high, low_high;
  // The quarter with high x and low y matches none of these tests and is left out, as one
  // connecting quarter is enough.
  for (const auto& f : quarters) {
    const auto [lx, ly] = centre_of(f);
    if (lx && ly) low_low = f;
    if (!lx && !ly) high_high = f;
    if (lx && !ly) low_high = f;
  }
  ASSERT_TRUE(low_low && high_high && low_high);
  auto apart = _face_block_analysis_v1752({low_low, high_high}, 0.005, 0.005, 2, 2, BlockAnalysisOptions{.verbose = false});
  ASSERT_TRUE(apart);
  // Both quarters must have become blocks; otherwise a missing plan could be taken for a
  // separation.
  ASSERT_EQ(apart->face_plans.size(), 2u);
  EXPECT_EQ(face_indices(_face_pitch_components_v17106(apart->face_plans)),
            (std::vector<std::vector<std::int64_t>>{{1}, {2}}));
  // The connecting quarter comes last, so the first two plans can only be joined through a later
  // one. Face numbers follow the order of the list passed in and start at 1.
  auto joined = _face_block_analysis_v1752({low_low, high_high, low_high}, 0.005, 0.005, 2, 2,
                                           BlockAnalysisOptions{.verbose = false});
  ASSERT_TRUE(joined);
  EXPECT_EQ(face_indices(_face_pitch_components_v17106(joined->face_plans)),
            (std::vector<std::vector<std::int64_t>>{{1, 2, 3}}));
}
