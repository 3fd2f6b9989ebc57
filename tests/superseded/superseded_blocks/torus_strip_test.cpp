// Both directional balancing passes on the planner's plan of a torus strip: a closed band of
// four torus patches, each gently curved along the axis circle and tightly across the tube,
// planned with a minimum element length that keeps the tight tube edges above the tolerance
// while the gentle edges take their full chord-tolerance counts. The passes must lower only the
// gentle direction, and the new counts are measured again independently.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "tests/superseded/superseded_blocks/superseded_support.hpp"
#include "zr_vx_core/blocks/block_planner.hpp"
#include "zr_vx_core/blocks/canonical_edges.hpp"
#include "zr_vx_core/blocks/face_grid.hpp"
#include "zr_vx_core/superseded/directional_balance.hpp"
#include "zr_vx_core/superseded/directional_prebalance.hpp"
#include "zr_vx_core/superseded/directional_rebalance.hpp"

using namespace zr_vx_core;
using namespace superseded_test;
namespace fixtures = platform::workbench::fixtures;

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

constexpr double kTol = 0.001;       // cm, edge and surface tolerance
constexpr double kMinLength = 0.5;   // cm, minimum element length
constexpr std::int64_t kRequested = 6;

// The directions of one face: the tight one holds the tube edges that neighbouring patches share.
struct Directions {
  int tight_first = 0, gentle_first = 1;  // side indices 0 (U) or 1 (V)
};

Directions directions_of(const BlockPlan& plan, const FaceBlockPlan& fp) {
  const bool u_is_tight = plan.edge_share.at(fp.sides[0].front()) == 2;
  return u_is_tight ? Directions{0, 1} : Directions{1, 0};
}

// The sagitta of one of the equal arcs of a segment cut into `n`, from the host's circle.
double measured_sagitta(const BlockPlan& plan, const SegmentKey& key, std::int64_t n) {
  const auto& edge = plan.edge_objects.at(key);
  const double r = circumradius(edge_point(edge, 0.0), edge_point(edge, 1.0 / 3.0), edge_point(edge, 2.0 / 3.0));
  return arc_sagitta(r, edge->length(), n);
}

// The largest sagitta over the segments of one direction (two opposite sides).
double direction_error(const BlockPlan& plan, const FaceBlockPlan& fp, int first, const IntervalSolution& s) {
  double worst = 0.0;
  for (int side : {first, first + 2})
    for (const auto& k : fp.sides[static_cast<std::size_t>(side)]) worst = std::max(worst, measured_sagitta(plan, k, s.at(k)));
  return worst;
}

std::int64_t total(const FaceBlockPlan& fp, int side, const IntervalSolution& s) {
  return solution_side_total(fp.sides[static_cast<std::size_t>(side)], s);
}

void expect_conforming(const std::vector<FaceBlockPlan>& plans, const IntervalSolution& s) {
  for (const auto& fp : plans) {
    EXPECT_EQ(total(fp, 0, s), total(fp, 2, s)) << fp.face_index;
    EXPECT_EQ(total(fp, 1, s), total(fp, 3, s)) << fp.face_index;
  }
}

// The face grids of one round: canonical edge nodes, then every face's grid and its measures.
std::vector<FaceGridInfo> build_grids(BlockPlan& plan) {
  const CanonicalNodeMap canonical = _canonical_block_edges_v1751(plan);
  std::vector<FaceGridInfo> infos;
  for (FaceBlockPlan& fp : plan.face_plans)
    infos.push_back(_build_block_face_grid_v1751(fp, canonical, *plan.solution, kTol, kTol, 0).face_info);
  return infos;
}

double deviation(const FaceGridInfo& info, int first_side) {
  return first_side == 0 ? info.u_surface_deviation : info.v_surface_deviation;
}

}  // namespace

class TorusStripBalanceTest : public SupersededTest {
 protected:
  void SetUp() override {
    SupersededTest::SetUp();
    design_ = fixtures::torusStrip();
    auto planned = _face_block_analysis_v1752(planner_test::faces_of(design_), kTol, kTol, kRequested, kRequested,
                                              BlockAnalysisOptions{.verbose = false, .min_mesh_pitch_cm = kMinLength});
    ASSERT_TRUE(planned);
    plan_ = std::move(*planned);
    ASSERT_TRUE(plan_.full);
    ASSERT_EQ(plan_.face_plans.size(), 4u);
    ASSERT_TRUE(plan_.report && plan_.report->ok);
    ASSERT_FALSE(plan_.interval_solve_failed);
    // The starting point: every tight direction misses the tolerance (held by the minimum
    // length), every gentle one is at least four times more accurate.
    for (const auto& fp : plan_.face_plans) {
      const Directions d = directions_of(plan_, fp);
      const double tight = direction_error(plan_, fp, d.tight_first, *plan_.solution);
      const double gentle = direction_error(plan_, fp, d.gentle_first, *plan_.solution);
      ASSERT_GT(tight, kTol * 1.02) << fp.face_index;
      ASSERT_LE(gentle * 4.0, tight) << fp.face_index;
    }
  }

  // Only the gentle direction falls, never below its requested count; opposite sides agree.
  void expect_gentle_lowered(const std::vector<FaceBlockPlan>& plans, const IntervalSolution& before,
                             const IntervalSolution& after) {
    expect_conforming(plans, after);
    for (const auto& fp : plans) {
      const Directions d = directions_of(plan_, fp);
      EXPECT_EQ(total(fp, d.tight_first, after), total(fp, d.tight_first, before)) << fp.face_index;
      EXPECT_LT(total(fp, d.gentle_first, after), total(fp, d.gentle_first, before)) << fp.face_index;
      EXPECT_GE(total(fp, d.gentle_first, after), kRequested) << fp.face_index;
    }
    // A tube edge shared by two patches has one count, unchanged.
    for (const auto& [k, share] : plan_.edge_share)
      if (share == 2) {
        EXPECT_EQ(after.at(k), before.at(k));
      }
    EXPECT_LT(_directional_solution_quads_v1770(plans, after), _directional_solution_quads_v1770(plans, before));
  }

  Ptr<platform::workbench::WorkbenchDesign> design_;
  BlockPlan plan_;
};

TEST_F(TorusStripBalanceTest, PrebalanceLowersOnlyTheGentleDirection) {
  const IntervalSolution before = *plan_.solution;
  const auto result = _prebalance_pitch_limited_directions_v1770(plan_.blocks, plan_.face_plans, before,
                                                                 plan_.targets, plan_.weights, plan_.pitch_caps,
                                                                 plan_.edge_cache, kTol);
  ASSERT_TRUE(result.report);
  EXPECT_TRUE(result.report->ok);
  EXPECT_EQ(*plan_.solution, before);  // the plan is not touched
  expect_gentle_lowered(plan_.face_plans, before, result.solution);
  for (const auto& [k, n] : result.solution) {
    const std::int64_t* cap = result.pitch_caps.find(k);
    if (cap) {
      EXPECT_LE(n, *cap) << k.text_form();
    }
  }
  ASSERT_EQ(result.diagnostics.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    const auto& fp = plan_.face_plans[i];
    const auto& r = result.diagnostics[i];
    const Directions d = directions_of(plan_, fp);
    EXPECT_EQ(r.face_index, fp.face_index);
    // The engine's measures of the edge polylines agree with the circles' own sagitta (up to the
    // polylines' sampling at a fifth of the tolerance).
    const double tight = direction_error(plan_, fp, d.tight_first, before);
    const double gentle = direction_error(plan_, fp, d.gentle_first, before);
    EXPECT_NEAR(d.tight_first == 0 ? r.u_error : r.v_error, tight, kTol * 0.25 + tight * 0.01);
    EXPECT_NEAR(d.gentle_first == 0 ? r.u_error : r.v_error, gentle, kTol * 0.25 + gentle * 0.01);
    EXPECT_EQ(d.gentle_first == 0 ? *r.after_u : *r.after_v, total(fp, d.gentle_first, result.solution));
    // Measured again at the new counts, the gentle direction stays below half the tight one.
    EXPECT_LT(direction_error(plan_, fp, d.gentle_first, result.solution),
              0.5 * direction_error(plan_, fp, d.tight_first, result.solution))
        << fp.face_index;
  }
  EXPECT_EQ(log_starting("BLOCKS 5.25 directional pre-balance: quads " +
                         std::to_string(_directional_solution_quads_v1770(plan_.face_plans, before)) + " -> " +
                         std::to_string(_directional_solution_quads_v1770(plan_.face_plans, result.solution)) +
                         " / shared/opposite constraints preserved")
                .size(),
            1u);
}

TEST_F(TorusStripBalanceTest, RebalanceOfTheMeasuredGridsLowersOnlyTheGentleDirection) {
  const std::vector<FaceGridInfo> first = build_grids(plan_);
  for (std::size_t i = 0; i < first.size(); ++i) {
    const Directions d = directions_of(plan_, plan_.face_plans[i]);
    ASSERT_GT(deviation(first[i], d.tight_first), kTol * 1.02);
    ASSERT_LE(deviation(first[i], d.gentle_first) * 4.0, deviation(first[i], d.tight_first));
  }
  const IntervalSolution before = *plan_.solution;
  const std::int64_t quads_before = plan_.estimated_quads;
  ASSERT_TRUE(_rebalance_block_solution_for_surface_direction_v1770(plan_, first, kTol));
  EXPECT_EQ(plan_.directional_surface_rebalanced, true);
  expect_gentle_lowered(plan_.face_plans, before, *plan_.solution);
  EXPECT_LT(plan_.estimated_quads, quads_before);
  EXPECT_EQ(plan_.estimated_quads, _directional_solution_quads_v1770(plan_.face_plans, *plan_.solution));
  ASSERT_TRUE(plan_.directional_surface_rebalance_diagnostics);
  EXPECT_EQ(plan_.directional_surface_rebalance_diagnostics->size(), 4u);
  for (const auto& [k, n] : *plan_.solution) {
    EXPECT_GE(n, plan_.hard_min.at(k)) << k.text_form();
    const std::int64_t* cap = plan_.pitch_caps.find(k);
    if (cap) {
      EXPECT_LE(n, *cap) << k.text_form();
    }
  }
  // The grids rebuilt at the new counts: the gentle direction deviates less than half as much as
  // the tight one.
  const std::vector<FaceGridInfo> second = build_grids(plan_);
  for (std::size_t i = 0; i < second.size(); ++i) {
    const FaceBlockPlan& fp = plan_.face_plans[i];
    const Directions d = directions_of(plan_, fp);
    EXPECT_EQ(second[i].grid_u, *fp.grid_u);
    EXPECT_EQ(second[i].grid_v, *fp.grid_v);
    EXPECT_LT(deviation(second[i], d.gentle_first), 0.5 * deviation(second[i], d.tight_first)) << fp.face_index;
    EXPECT_GT(deviation(second[i], d.gentle_first), deviation(first[i], d.gentle_first)) << fp.face_index;
  }
}
