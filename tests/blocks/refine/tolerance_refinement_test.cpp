// The tolerance refinement on block plans made by the planner from real faces: a box, a box with
// filleted vertical edges, a cylinder and a B-spline patch. Face records come from grids laid on
// the plans' own counts and measured against the exact surfaces, round after round.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "tests/blocks/refine/refine_support.hpp"
#include "zr_vx_core/blocks/block_planner.hpp"
#include "zr_vx_core/blocks/tolerance_refinement.hpp"
#include "zr_vx_core/blocks/uniform_solution.hpp"
#include "zr_vx_core/shell/errors.hpp"

namespace {

using namespace refine_test;
using namespace zr_vx_core;
namespace fx = platform::workbench::fixtures;

class RefineTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    state().LANG_SAVED = "en";
  }
  // Planned at a coarse surface tolerance so that a tighter one has something to refine.
  static BlockPlan plan_of(const Ptr<platform::Design>& design, double min_pitch = 0.0,
                           std::optional<double> quad_limit = std::nullopt) {
    BlockAnalysisOptions o;
    o.verbose = false;
    o.density_mode = "tolerance";
    o.min_mesh_pitch_cm = min_pitch;
    o.quad_limit = quad_limit;
    auto plan = _face_block_analysis_v1752(faces_of(design), 0.01, 0.05, 1, 1, o);
    EXPECT_TRUE(plan && plan->full && plan->report && plan->report->ok);
    return plan ? *plan : BlockPlan{};
  }
  int lines_with(const std::string& part) const {
    int n = 0;
    for (const auto& l : log_lines()) n += l.find(part) != std::string::npos ? 1 : 0;
    return n;
  }
};

const FaceBlockPlan& plan_face(const BlockPlan& p, std::int64_t face_index) {
  for (const auto& fp : p.face_plans)
    if (fp.face_index == face_index) return fp;
  throw std::out_of_range("no such face");
}

std::int64_t total(const BlockPlan& p, const DirectionKey& d) {
  const auto& fp = plan_face(p, d.first);
  return side_total(p, fp.sides[d.second == "U" ? 0 : 1]);
}

double side_length(const BlockPlan& p, const std::vector<SegmentKey>& side) {
  double t = 0.0;
  for (const auto& k : side) t += p.edge_lengths.at(k);
  return t;
}

// Opposite sides equal, the face plans' grid sizes, targets, minima and estimate agree with
// the solution.
void expect_consistent(const BlockPlan& p) {
  std::int64_t quads = 0;
  for (const auto& fp : p.face_plans) {
    const std::int64_t u = side_total(p, fp.sides[0]), v = side_total(p, fp.sides[1]);
    EXPECT_EQ(u, side_total(p, fp.sides[2])) << "face " << fp.face_index;
    EXPECT_EQ(v, side_total(p, fp.sides[3])) << "face " << fp.face_index;
    EXPECT_EQ(fp.grid_u.value_or(-1), u);
    EXPECT_EQ(fp.grid_v.value_or(-1), v);
    quads += u * v;
  }
  EXPECT_EQ(p.estimated_quads, quads);
  EXPECT_TRUE(p.targets == *p.solution);
  EXPECT_TRUE(p.hard_min == *p.solution);
}

// The directions a round's records call for: every direction of a face above 1.02 x tolerance
// whose own deviation is above it, or both when neither is.
std::set<DirectionKey> expected_requests(const std::vector<FaceGridInfo>& infos, double tol) {
  std::set<DirectionKey> out;
  for (const auto& fi : infos) {
    if (fi.max_surface_deviation <= 1.02 * tol) continue;
    const bool u = fi.u_surface_deviation > 1.02 * tol, v = fi.v_surface_deviation > 1.02 * tol;
    if (u || !v) out.insert({fi.face_index, "U"});
    if (v || !u) out.insert({fi.face_index, "V"});
  }
  return out;
}

// Every segment whose count rose lies on a side of a refined direction.
void expect_growth_only_on_refined_sides(const BlockPlan& before, const BlockPlan& after,
                                         const std::set<DirectionKey>& refined) {
  std::set<std::string> refined_keys;
  for (const auto& [face, letter] : refined) {
    const auto& fp = plan_face(after, face);
    const int a = letter == "U" ? 0 : 1;
    for (int s : {a, a + 2})
      for (const auto& k : fp.sides[static_cast<std::size_t>(s)]) refined_keys.insert(k.text_form());
  }
  for (const auto& [k, c] : *after.solution)
    if (c > before.solution->at(k)) {
      EXPECT_TRUE(refined_keys.count(k.text_form())) << after.short_.at(k) << " grew";
    }
}

struct LoopResult {
  int refinements = 0;
  double final_deviation = 0.0;
};

// The round loop's use of the pass: measure, stop when within 1.02 x tolerance, else refine and
// rebuild, at most seven times; every accepted refinement is checked against the records that
// drove it.
LoopResult refine_until_met(BlockPlan& plan, double tol) {
  LoopResult out;
  for (int round = 1; round <= 8; ++round) {
    const auto infos = measure_round(plan);
    out.final_deviation = worst_deviation(infos);
    if (out.final_deviation <= 1.02 * tol || round == 8) break;
    const BlockPlan before = plan;
    if (!_refine_block_solution_v1751(plan, infos, tol)) break;
    ++out.refinements;
    expect_consistent(plan);
    const auto wanted = expected_requests(infos, tol);
    std::set<DirectionKey> named;
    for (const auto& r : plan.uniform_redistribution_v17105->requests) {
      named.insert({r.face_index, r.direction});
      EXPECT_GT(r.required_total, r.before_total);
      EXPECT_GE(total(plan, {r.face_index, r.direction}), r.required_total);
    }
    EXPECT_EQ(named, wanted) << "round " << round;
    expect_growth_only_on_refined_sides(before, plan, wanted);
    EXPECT_EQ(plan._uniform_refinement_state_v17105->round, out.refinements);
  }
  return out;
}

TEST_F(RefineTest, CurvedFacesReachATighterToleranceWhereTheyMissIt) {
  struct Case {
    const char* name;
    Ptr<platform::Design> design;
    double tol;
  };
  for (const Case& c : {Case{"cylinder", fx::cylinder(3.0, 8.0), 0.004},
                        Case{"filleted box", fx::boxFilletedVerticalEdges(1.5), 0.002},
                        Case{"B-spline patch", fx::bsplinePatch(), 0.005}}) {
    SCOPED_TRACE(c.name);
    BlockPlan plan = plan_of(c.design);
    const auto first = measure_round(plan);
    ASSERT_GT(worst_deviation(first), 1.02 * c.tol) << "the fixture no longer needs refining";
    const std::int64_t quads_before = plan.estimated_quads;
    const LoopResult r = refine_until_met(plan, c.tol);
    EXPECT_GE(r.refinements, 1);
    EXPECT_LE(r.refinements, 7);
    EXPECT_LE(r.final_deviation, 1.02 * c.tol);
    EXPECT_GT(plan.estimated_quads, quads_before);
    // Planar faces were never refined: they stay on the surface.
    for (const auto& fp : plan.face_plans)
      if (surface_type(fp.face) == platform::SurfaceTypes::PlaneSurfaceType) {
        for (const auto& rq : plan.uniform_redistribution_v17105->requests) EXPECT_NE(rq.face_index, fp.face_index);
      }
  }
}

TEST_F(RefineTest, CylinderRefinesAroundItsAxisOnly) {
  BlockPlan plan = plan_of(fx::cylinder(3.0, 8.0));
  const double tol = 0.004;
  const auto infos = measure_round(plan);
  std::int64_t side_face = 0;
  for (const auto& fp : plan.face_plans)
    if (surface_type(fp.face) == platform::SurfaceTypes::CylinderSurfaceType) side_face = fp.face_index;
  ASSERT_GT(side_face, 0);
  const auto& fp = plan_face(plan, side_face);
  // The direction that runs around the axis is the one whose sides are as long as the circle.
  const bool u_around = std::abs(side_length(plan, fp.sides[0]) - 2 * M_PI * 3.0) < 0.05;
  const std::string around = u_around ? "U" : "V", along = u_around ? "V" : "U";
  ASSERT_NEAR(side_length(plan, fp.sides[u_around ? 1 : 0]), 8.0, 1e-6);
  const std::int64_t around_before = total(plan, {side_face, around});
  const std::int64_t along_before = total(plan, {side_face, along});

  const BlockPlan before = plan;
  ASSERT_TRUE(_refine_block_solution_v1751(plan, infos, tol));
  ASSERT_EQ(plan.uniform_redistribution_v17105->requests.size(), 1u);
  const auto& rq = plan.uniform_redistribution_v17105->requests[0];
  EXPECT_EQ(rq.face_index, side_face);
  EXPECT_EQ(rq.direction, around);
  EXPECT_EQ(rq.before_total, around_before);
  EXPECT_GT(total(plan, {side_face, around}), around_before);
  EXPECT_EQ(total(plan, {side_face, along}), along_before);
  expect_growth_only_on_refined_sides(before, plan, {{side_face, around}});
  expect_consistent(plan);
  // The caps follow the shared circles, and nothing else changed: the axial seam kept its count.
  for (const auto& k : fp.sides[u_around ? 1 : 0]) EXPECT_EQ(plan.solution->at(k), before.solution->at(k));
  // The grid rebuilt on the new counts lies closer to the cylinder around the axis.
  const auto after = measure_round(plan);
  for (std::size_t i = 0; i < after.size(); ++i)
    if (after[i].face_index == side_face) {
      const double dev_before = u_around ? infos[i].u_surface_deviation : infos[i].v_surface_deviation;
      const double dev_after = u_around ? after[i].u_surface_deviation : after[i].v_surface_deviation;
      EXPECT_LT(dev_after, 0.5 * dev_before);
    }
  EXPECT_EQ(lines_with(fmt::format("BLOCKS 5.34 face{} whole-direction refinement request: ", side_face)), 1);
  EXPECT_EQ(lines_with(fmt::format("/ refine={}", around)), 1);
  EXPECT_EQ(lines_with("BLOCKS 5.34 v1.7.105 equal-spacing redistribution: passes="), 1);
  EXPECT_EQ(lines_with(fmt::format("BLOCKS 5.34 face{} {} total: {} -> {} (factor=", side_face, around, around_before,
                                   rq.required_total)),
            1);
  EXPECT_EQ(lines_with(" redistributed grid="), static_cast<int>(plan.face_plans.size()));
}

// A plan within the tolerance keeps everything: no state, no record, no log line.
TEST_F(RefineTest, PlanWithinToleranceIsLeftAlone) {
  struct Case {
    const char* name;
    Ptr<platform::Design> design;
    double tol;
  };
  for (const Case& c : {Case{"box", fx::box(10.0, 8.0, 5.0), 1e-4},
                        Case{"cylinder", fx::cylinder(3.0, 8.0), 0.0095},
                        Case{"B-spline patch", fx::bsplinePatch(), 0.02}}) {
    SCOPED_TRACE(c.name);
    BlockPlan plan = plan_of(c.design);
    const auto infos = measure_round(plan);
    ASSERT_LE(worst_deviation(infos), 1.02 * c.tol);
    const BlockPlan before = plan;
    std::filesystem::remove(log_path_);
    EXPECT_FALSE(_refine_block_solution_v1751(plan, infos, c.tol));
    EXPECT_FALSE(_refine_block_solution_v1751(plan, {}, c.tol));
    EXPECT_TRUE(*plan.solution == *before.solution);
    EXPECT_TRUE(plan.hard_min == before.hard_min);
    EXPECT_TRUE(plan.targets == before.targets);
    EXPECT_EQ(plan.estimated_quads, before.estimated_quads);
    for (std::size_t i = 0; i < plan.face_plans.size(); ++i) {
      EXPECT_EQ(plan.face_plans[i].grid_u, before.face_plans[i].grid_u);
      EXPECT_EQ(plan.face_plans[i].grid_v, before.face_plans[i].grid_v);
    }
    EXPECT_FALSE(plan._uniform_refinement_state_v17105);
    EXPECT_FALSE(plan.uniform_redistribution_v17105);
    EXPECT_FALSE(plan.tolerance_refinement_rejected);
    EXPECT_FALSE(plan.pitch_floor_reached);
    EXPECT_TRUE(log_lines().empty());
  }
}

// Whole-direction factors on the patch's real counts (18 along U, 25 along V).
TEST_F(RefineTest, RefinementFactorsFollowTheMeasuredDeviation) {
  const double tol = 0.01;
  struct Case {
    double u, v, max;
    std::int64_t u_after, v_after;  // -1: not refined
    const char* refine;
  };
  const Case cases[] = {
      {0.5 * tol, 1.05 * tol, 1.05 * tol, -1, 29, "V"},   // factor 1.12; 25 x 1.12 rounds up to 29
      {0.5 * tol, 2.0 * tol, 2.0 * tol, -1, 37, "V"},     // factor 1.04 x sqrt 2
      {0.5 * tol, 4.0 * tol, 4.0 * tol, -1, 50, "V"},     // factor 2
      {1.2 * tol, 0.2 * tol, 1.2 * tol, 21, -1, "U"},
      {0.9 * tol, 0.9 * tol, 1.05 * tol, 21, 29, "U,V"},  // only the face maximum misses
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refine + std::string(" ") + std::to_string(c.max / tol));
    BlockPlan plan = plan_of(fx::bsplinePatch());
    ASSERT_EQ(plan.face_plans.size(), 1u);
    ASSERT_EQ(total(plan, {1, "U"}), 18);
    ASSERT_EQ(total(plan, {1, "V"}), 25);
    std::filesystem::remove(log_path_);
    FaceGridInfo fi;
    fi.face_index = 1;
    fi.u_surface_deviation = c.u;
    fi.v_surface_deviation = c.v;
    fi.max_surface_deviation = c.max;
    ASSERT_TRUE(_refine_block_solution_v1751(plan, {fi}, tol));
    expect_consistent(plan);
    const auto& requests = plan.uniform_redistribution_v17105->requests;
    std::map<std::string, std::int64_t> required;
    for (const auto& r : requests) required[r.direction] = r.required_total;
    if (c.u_after < 0) EXPECT_EQ(total(plan, {1, "U"}), 18);
    else EXPECT_EQ(required.at("U"), c.u_after);
    if (c.v_after < 0) EXPECT_EQ(total(plan, {1, "V"}), 25);
    else EXPECT_EQ(required.at("V"), c.v_after);
    for (const auto& [d, t] : required) EXPECT_GE(total(plan, {1, d}), t);
    EXPECT_EQ(lines_with(fmt::format("/ refine={}", c.refine)), 1);
  }
  // A face exactly at 1.02 x tolerance is within it.
  BlockPlan plan = plan_of(fx::bsplinePatch());
  const auto prior = *plan.solution;
  FaceGridInfo at_limit;
  at_limit.face_index = 1;
  at_limit.max_surface_deviation = at_limit.u_surface_deviation = at_limit.v_surface_deviation = 1.02 * tol;
  EXPECT_FALSE(_refine_block_solution_v1751(plan, {at_limit}, tol));
  EXPECT_TRUE(*plan.solution == prior);
  EXPECT_FALSE(plan._uniform_refinement_state_v17105);
}

// Faces far inside the tolerance are released towards fewer divisions, but only beside a
// refinement, never after a side redistribution, and never in a direction refined before.
TEST_F(RefineTest, QuietReleasesOfFacesFarInsideTheTolerance) {
  const double tol = 0.01;
  BlockPlan base = plan_of(fx::cylinder(3.0, 8.0));
  std::int64_t side_face = 0, cap_face = 0;
  for (const auto& fp : base.face_plans)
    (surface_type(fp.face) == platform::SurfaceTypes::CylinderSurfaceType ? side_face : cap_face) = fp.face_index;
  const std::int64_t cap_v = total(base, {cap_face, "V"});
  ASSERT_GT(cap_v, 10);
  auto record = [](std::int64_t face, double max, double u, double v) {
    FaceGridInfo fi;
    fi.face_index = face;
    fi.max_surface_deviation = max;
    fi.u_surface_deviation = u;
    fi.v_surface_deviation = v;
    return fi;
  };
  // The side face misses the tolerance around the axis in every case.
  const FaceGridInfo side = record(side_face, 1.5 * tol, 1.5 * tol, 0.0);
  struct Case {
    double max, v;
    std::int64_t released;  // 0: no release of the cap's V
  };
  const std::int64_t expected_sqrt =
      static_cast<std::int64_t>(std::ceil(static_cast<double>(cap_v) * std::sqrt(0.002 / 0.005) * 1.08));
  for (const Case& c : {Case{0.003, 0.002, expected_sqrt}, Case{0.003, 0.0, 2}, Case{0.004, 0.0, 0}}) {
    SCOPED_TRACE(c.max);
    BlockPlan plan = base;
    ASSERT_TRUE(_refine_block_solution_v1751(plan, {side, record(cap_face, c.max, 0.0, c.v)}, tol));
    const QuietRelease* found = nullptr;
    for (const auto& q : plan.uniform_redistribution_v17105->quiet_releases)
      if (q.face_index == cap_face && q.direction == "V") found = &q;
    if (c.released == 0) {
      EXPECT_EQ(found, nullptr);
      continue;
    }
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->before_total, cap_v);
    EXPECT_EQ(found->requested_total, c.released);
    EXPECT_EQ(lines_with(fmt::format("BLOCKS 5.34 face{} V quiet propagation release: {} -> {} (measured=", cap_face,
                                     cap_v, c.released)),
              1);
    std::filesystem::remove(log_path_);
  }
  // A refined direction is never released again while the state lives.
  {
    BlockPlan plan = base;
    ASSERT_TRUE(_refine_block_solution_v1751(plan, {side}, tol));
    const std::string around = plan.uniform_redistribution_v17105->requests.at(0).direction;
    const auto state1 = *plan._uniform_refinement_state_v17105;
    ASSERT_TRUE(_refine_block_solution_v1751(
        plan, {record(side_face, 0.0, 0.0, 0.0), record(cap_face, 1.5 * tol, 1.5 * tol, 1.5 * tol)}, tol));
    for (const auto& q : plan.uniform_redistribution_v17105->quiet_releases)
      EXPECT_FALSE(q.face_index == side_face && q.direction == around);
    const auto& state2 = *plan._uniform_refinement_state_v17105;
    EXPECT_EQ(state2.round, 2);
    EXPECT_TRUE(state2.base_hard_min == state1.base_hard_min);
    for (const auto& [d, m] : state1.direction_minima) EXPECT_GE(state2.direction_minima.at(d), m);
    EXPECT_GE(total(plan, {side_face, around}), state1.direction_minima.at({side_face, around}));
  }
  // After a side redistribution no release is made, and the refinement after the next one
  // starts a fresh state. As in the build's rounds on the filleted box: Form support, the first
  // round's redistribution, a refinement, the next round's redistribution, a refinement.
  {
    std::filesystem::remove(log_path_);
    BlockPlan plan = plan_of(fx::boxFilletedVerticalEdges(1.5));
    const double tight = 0.001;
    _ensure_calculated_form_direction_support_v201(plan, 3);
    _initialize_runaway_quad_budget_v17107(plan);
    _redistribute_face_sides_v17107(plan, "initial");
    ASSERT_TRUE(plan.side_redistribution_v17107);
    auto infos = measure_round(plan);
    bool flat_far_inside = false;
    for (const auto& fi : infos) flat_far_inside = flat_far_inside || fi.max_surface_deviation <= 0.35 * tight;
    ASSERT_TRUE(flat_far_inside);
    ASSERT_TRUE(_refine_block_solution_v1751(plan, infos, tight));
    EXPECT_TRUE(plan.uniform_redistribution_v17105->quiet_releases.empty());
    EXPECT_EQ(lines_with("quiet propagation release"), 0);
    EXPECT_EQ(plan._uniform_refinement_state_v17105->round, 1);
    _redistribute_face_sides_v17107(plan, "surface-round-2");
    EXPECT_FALSE(plan._uniform_refinement_state_v17105);
    infos = measure_round(plan);
    ASSERT_GT(worst_deviation(infos), 1.02 * tight);
    ASSERT_TRUE(_refine_block_solution_v1751(plan, infos, tight));
    EXPECT_TRUE(plan.uniform_redistribution_v17105->quiet_releases.empty());
    EXPECT_EQ(plan._uniform_refinement_state_v17105->round, 1);
    expect_consistent(plan);
  }
}

// Stops: the per-edge cap and the quad limit raise the reachability stop, the runaway guard its
// own error; the plan keeps its solution in every case.
TEST_F(RefineTest, CapStopQuotesTheReachableTolerance) {
  BlockPlan plan = plan_of(fx::cylinder(3.0, 8.0));
  const double tol = 0.002;
  const auto infos = measure_round(plan);
  const BlockPlan before = plan;
  try {
    _refine_block_solution_v1751(plan, infos, tol);
    FAIL() << "no stop";
  } catch (const ReachabilityStop& e) {
    const std::string text = e.what();
    EXPECT_EQ(text.rfind("The requested tolerance 0.02 mm requires at least ", 0), 0u) << text;
    EXPECT_NE(text.find("With the current technical cap of 96, the reachable deviation is approximately "),
              std::string::npos);
    EXPECT_NE(text.find("The automatic T-spline Quad limit is unlimited."), std::string::npos);
    EXPECT_NE(text.find(">96 (+"), std::string::npos);
    EXPECT_NE(text.find(", surface)"), std::string::npos) << text;
  }
  EXPECT_TRUE(*plan.solution == *before.solution);
  EXPECT_TRUE(plan.hard_min == before.hard_min);
  EXPECT_EQ(plan.estimated_quads, before.estimated_quads);
  EXPECT_FALSE(plan._uniform_refinement_state_v17105);
  EXPECT_FALSE(plan.uniform_redistribution_v17105);
  // The stop stored the raised requirements and the estimate it quotes: a coarser tolerance
  // whose solution fits the cap on every BRep edge.
  ASSERT_TRUE(plan.reachable_cap);
  EXPECT_GT(plan.reachable_cap->tolerance_cm, tol);
  EXPECT_LE(plan.reachable_cap->max_division, 96);
  EXPECT_FALSE(plan.reachable_quads);
  bool raised = false;
  for (const auto& [k, r] : plan.requirements) {
    EXPECT_GE(r.surface, before.requirements.find(k) ? before.requirements.at(k).surface : 1);
    raised = raised || r.surface > (before.requirements.find(k) ? before.requirements.at(k).surface : 1);
  }
  EXPECT_TRUE(raised);
}

TEST_F(RefineTest, QuadLimitStopAndALimitJustMet) {
  const double tol = 0.004;
  // The unlimited refinement of the patch gives the estimate a limit must meet.
  BlockPlan free_plan = plan_of(fx::bsplinePatch());
  const auto infos = measure_round(free_plan);
  ASSERT_TRUE(_refine_block_solution_v1751(free_plan, infos, tol));
  const std::int64_t refined = free_plan.estimated_quads;

  BlockPlan limited = plan_of(fx::bsplinePatch(), 0.0, static_cast<double>(refined - 1));
  ASSERT_TRUE(measure_round(limited).size() == infos.size());
  const BlockPlan before = limited;
  try {
    _refine_block_solution_v1751(limited, infos, tol);
    FAIL() << "no stop";
  } catch (const ReachabilityStop& e) {
    EXPECT_NE(std::string(e.what()).find(fmt::format("To stay within {} quads, the reachable deviation is approximately ",
                                                     _thousands(refined - 1))),
              std::string::npos)
        << e.what();
  }
  EXPECT_TRUE(*limited.solution == *before.solution);
  EXPECT_EQ(limited.estimated_quads, before.estimated_quads);
  ASSERT_TRUE(limited.reachable_quads);
  EXPECT_LE(limited.reachable_quads->quads, refined - 1);
  EXPECT_GT(limited.reachable_quads->tolerance_cm, tol);

  BlockPlan exact = plan_of(fx::bsplinePatch(), 0.0, static_cast<double>(refined));
  EXPECT_TRUE(_refine_block_solution_v1751(exact, infos, tol));
  EXPECT_EQ(exact.estimated_quads, refined);
}

TEST_F(RefineTest, RunawayGuardStopsBeforeInstalling) {
  BlockPlan plan = plan_of(fx::bsplinePatch());
  _initialize_runaway_quad_budget_v17107(plan);
  plan.runaway_quad_budget_v17107 = plan.estimated_quads + 10;
  const BlockPlan before = plan;
  try {
    _refine_block_solution_v1751(plan, measure_round(plan), 0.004);
    FAIL() << "no stop";
  } catch (const ReachabilityStop&) {
    FAIL() << "the guard is not a reachability stop";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("Stage: surface tolerance refinement / required Quads: "), std::string::npos);
  }
  EXPECT_TRUE(*plan.solution == *before.solution);
  EXPECT_EQ(plan.estimated_quads, before.estimated_quads);
  EXPECT_FALSE(plan._uniform_refinement_state_v17105);
}

// With a minimum element length, a refinement that would push segments below it keeps the
// prior grid; segments already above their caps that do not grow are accepted and listed.
TEST_F(RefineTest, MinimumElementLengthLimitsTheRefinement) {
  {
    BlockPlan plan = plan_of(fx::boxFilletedVerticalEdges(1.5), 0.5);
    const double tol = 0.02;
    const auto infos = measure_round(plan);
    ASSERT_GT(worst_deviation(infos), 1.02 * tol);
    const BlockPlan before = plan;
    EXPECT_FALSE(_refine_block_solution_v1751(plan, infos, tol));
    EXPECT_TRUE(*plan.solution == *before.solution);
    EXPECT_FALSE(plan._uniform_refinement_state_v17105);
    EXPECT_TRUE(plan.pitch_floor_reached.value_or(false));
    ASSERT_TRUE(plan.minimum_length_limited_refinement_v17108);
    const auto& rec = *plan.minimum_length_limited_refinement_v17108;
    EXPECT_FALSE(rec.requested.empty());
    ASSERT_FALSE(rec.cap_excess.empty());
    for (std::size_t i = 0; i < rec.cap_excess.size(); ++i) {
      const auto& [k, count, cap] = rec.cap_excess[i];
      EXPECT_EQ(cap, plan.pitch_caps.at(k));
      EXPECT_GT(count, cap);
      EXPECT_GT(count, before.solution->at(k));
      // A count above the cap makes elements shorter than the minimum length.
      EXPECT_LT(plan.edge_lengths.at(k) / static_cast<double>(count), 0.5);
      if (i) {
        EXPECT_LT(std::get<0>(rec.cap_excess[i - 1]).text_form(), k.text_form());
      }
    }
    EXPECT_EQ(lines_with(fmt::format("BLOCKS 5.37 v1.7.108 tolerance refinement limited by minimum element length: {} "
                                     "new cap excess(es); prior grid kept",
                                     rec.cap_excess.size())),
              1);
  }
  {
    // A plan that already holds fillet arcs above their caps (as the planner's uncapped solve
    // leaves them when the capped one finds no balanced counts): the arc segments of two
    // divisions get a cap of one. Refining a flat side leaves them as they are.
    BlockPlan plan = plan_of(fx::boxFilletedVerticalEdges(1.5), 0.5);
    for (const auto& [k, c] : *plan.solution)
      if (auto* cap = plan.pitch_caps.find(k); cap && *cap == 2 && c == 2 && plan.edge_lengths.at(k) < 1.5) *cap = 1;
    std::set<std::string> above;
    for (const auto& [k, c] : *plan.solution)
      if (plan.pitch_caps.find(k) && c > plan.pitch_caps.at(k)) above.insert(k.text_form());
    ASSERT_FALSE(above.empty());
    std::int64_t flat = 0;
    for (const auto& fp : plan.face_plans)
      if (surface_type(fp.face) == platform::SurfaceTypes::PlaneSurfaceType && fp.corner_info.virtual_corners == 0)
        flat = fp.face_index;
    ASSERT_GT(flat, 0);
    FaceGridInfo fi;
    fi.face_index = flat;
    fi.u_surface_deviation = fi.v_surface_deviation = fi.max_surface_deviation = 0.011;
    ASSERT_TRUE(_refine_block_solution_v1751(plan, {fi}, 0.01));
    EXPECT_TRUE(plan.pitch_floor_reached.value_or(false));
    std::vector<std::string> listed;
    for (const auto& k : plan.pitch_refinement_limited) listed.push_back(k.text_form());
    EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end()));
    EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), above);
    EXPECT_EQ(lines_with(fmt::format("BLOCKS 5.34: {} interval(s) exceed the editing-comfort pitch cap; requested "
                                     "surface accuracy remains authoritative",
                                     above.size())),
              1);
  }
}

// A re-solve that cannot be satisfied is recorded and the prior solution kept.
TEST_F(RefineTest, UnsatisfiableReSolveKeepsThePriorSolution) {
  BlockPlan plan = plan_of(fx::bsplinePatch());
  plan.blocks.clear();  // nothing left to solve
  const BlockPlan before = plan;
  EXPECT_FALSE(_refine_block_solution_v1751(plan, measure_round(plan), 0.004));
  ASSERT_TRUE(plan.tolerance_refinement_rejected);
  EXPECT_EQ(plan.tolerance_refinement_rejected->reason, "no face plans or logical edges");
  EXPECT_TRUE(*plan.solution == *before.solution);
  EXPECT_FALSE(plan._uniform_refinement_state_v17105);
  EXPECT_EQ(lines_with("BLOCKS 5.34: equal-spacing direction solve is not satisfiable; retaining the prior solution"), 1);
}

}  // namespace
