// The block planner under a minimum mesh pitch and in the uniform density mode, on real
// shapes: pitch caps, outer-boundary chord minima above them, segments shorter than the pitch,
// and the stop message of a plan over its per-edge cap.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/blocks/planner/planner_support.hpp"
#include "zr_vx_core/blocks/block_planner.hpp"
#include "zr_vx_core/blocks/reachability.hpp"

using namespace zr_vx_core;
using namespace planner_test;
namespace fixtures = platform::workbench::fixtures;

// Options are written with designated initializers naming only the settings a case changes.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

constexpr double kPi = 3.14159265358979323846;

Ptr<platform::BRepFace> lateral_face(const Ptr<platform::Design>& d) {
  for (const auto& f : faces_of(d))
    if (surface_type(f) == platform::SurfaceTypes::CylinderSurfaceType) return f;
  return nullptr;
}

}  // namespace

class PlannerPitchTest : public PlannerTest {};

TEST_F(PlannerPitchTest, CurvedBoundaryKeepsChordMinimumAbovePitchCap) {
  // A thin cylinder (radius 0.2 cm): its circles are 1.26 cm long, so a 0.1 cm pitch allows
  // 12 divisions, while a 0.0001 cm chord tolerance needs far more.
  auto design = fixtures::cylinder(0.2, 1.0);
  auto side = lateral_face(design);
  ASSERT_TRUE(side);
  auto plan = _face_block_analysis_v1752({side}, 0.0001, 0.0001, 2, 2,
                                         {.max_face_div = 1024, .min_mesh_pitch_cm = 0.1,
                                          .density_mode = "tolerance"});
  ASSERT_TRUE(plan);
  ASSERT_TRUE(plan->full);
  EXPECT_FALSE(plan->interval_solve_failed);
  EXPECT_DOUBLE_EQ(plan->min_mesh_pitch, 0.1);
  int circles = 0;
  for (const auto& [k, len] : plan->edge_lengths) {
    if (plan->edge_share.at(k) != 1) continue;  // the seam is used twice
    ++circles;
    EXPECT_NEAR(len, 2 * kPi * 0.2, 1e-4);
    const std::int64_t cap = plan->pitch_caps.at(k);
    EXPECT_EQ(cap, 12);  // floor(1.2566 / 0.1)
    const auto& acc = plan->accuracy_requirements.at(k);
    const std::int64_t minimum = plan->boundary_accuracy_minima_v17110.at(k);
    EXPECT_EQ(minimum, acc.edge);
    EXPECT_GT(minimum, cap);
    EXPECT_EQ(plan->hard_min.at(k), minimum);
    EXPECT_EQ(plan->targets.at(k), minimum);
    EXPECT_EQ(plan->solver_pitch_caps_v17110.at(k), minimum);
    EXPECT_EQ(plan->requirements.at(k).edge, acc.edge);      // uncapped on the outer boundary
    EXPECT_LE(plan->requirements.at(k).surface, cap);
    EXPECT_EQ(plan->pitch_limited_edges.at(k).cap, cap);
    EXPECT_EQ(plan->pitch_limited_edges.at(k).required, acc.required);
    // The solved circle is as fine as its chord tolerance asks, below the pitch.
    const std::int64_t n = plan->solution->at(k);
    EXPECT_GE(n, minimum);
    EXPECT_LE(0.2 * (1.0 - std::cos(kPi / static_cast<double>(n))), 0.0001 * 1.001);
  }
  EXPECT_EQ(circles, 2);
  EXPECT_EQ(plan->boundary_accuracy_overrides_v17110.size(), 2u);
  EXPECT_EQ(plan->boundary_accuracy_exceptions_v17110.size(), 2u);
  EXPECT_EQ(log_starting("BLOCKS 5.39 v1.7.110 outer-boundary chord priority: 2 curved logical edge(s) exceed the 1 mm "
                         "editing cap")
                .size(),
            1u);
  EXPECT_EQ(log_starting("BLOCKS 5.39 v1.7.110 boundary-accuracy exceptions accepted: direct=2 / ").size(), 1u);
  EXPECT_EQ(log_starting("BLOCKS 5.25 edge e").size(), plan->edge_lengths.size());
  for (const auto& l : log_starting("BLOCKS 5.25 edge e"))
    if (l.find("shared=1") != std::string::npos) {
      EXPECT_NE(l.find(" (PITCH LIMITED)"), std::string::npos) << l;
    }
  const auto& fp = plan->face_plans.front();
  EXPECT_EQ(plan->target_cell_pitch_limited, fp.raw_target_cell < 0.1 || fp.raw_density_cell < 0.1);
  EXPECT_GE(fp.target_cell, 0.1);
}

TEST_F(PlannerPitchTest, SegmentsShorterThanPitchAreTopologyExceptions) {
  // The long side face of a 0.05 cm thick plate: two edges 10 cm long and two 0.05 cm long.
  auto design = fixtures::box(10.0, 8.0, 0.05);
  Ptr<platform::BRepFace> strip;
  for (const auto& f : faces_of(design)) {
    auto bb = f->boundingBox();
    if (std::abs(bb->maxPoint()->y() - bb->minPoint()->y()) < 1e-9 && bb->minPoint()->y() < 1e-9) strip = f;
  }
  ASSERT_TRUE(strip);
  auto plan = _face_block_analysis_v1752({strip}, 0.001, 0.001, 2, 2, {.min_mesh_pitch_cm = 0.1});
  ASSERT_TRUE(plan);
  ASSERT_EQ(plan->pitch_topology_exceptions.size(), 2u);
  for (const auto& [k, count, cap] : plan->pitch_topology_exceptions) {
    EXPECT_NEAR(plan->edge_lengths.at(k), 0.05, 1e-12);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(cap, plan->pitch_caps.at(k));
    EXPECT_EQ(plan->solution->at(k), 1);
  }
  EXPECT_TRUE(segment_key_less(std::get<0>(plan->pitch_topology_exceptions[0]),
                               std::get<0>(plan->pitch_topology_exceptions[1])));
  EXPECT_EQ(log_starting("BLOCKS 5.37 v1.7.108 minimum-length topology exceptions: 2 logical edge(s)").size(), 1u);
  // The long edges are held to 0.1 cm pieces at most: 100 divisions.
  for (const auto& [k, len] : plan->edge_lengths)
    if (len > 1.0) {
      EXPECT_EQ(plan->pitch_caps.at(k), 100);
      EXPECT_LE(plan->solution->at(k), 100);
    }
  EXPECT_TRUE(plan->target_cell_pitch_limited == (plan->face_plans.front().raw_target_cell < 0.1 ||
                                                  plan->face_plans.front().raw_density_cell < 0.1));
}

TEST_F(PlannerPitchTest, UniformModeIgnoresTolerances) {
  auto design = fixtures::boxFilletedVerticalEdges(1.5);
  std::vector<Ptr<platform::BRepFace>> faces = faces_of(design);
  auto plan = _face_block_analysis_v1752(faces, 0.0001, 0.0001, 10, 6, {.verbose = false, .density_mode = "uv"});
  ASSERT_TRUE(plan);
  EXPECT_DOUBLE_EQ(plan->edge_tolerance.value_or(0.0), 1e9);
  EXPECT_DOUBLE_EQ(plan->surface_tolerance, 1e9);
  EXPECT_DOUBLE_EQ(plan->boundary_fit_tol_cm, 1e9);
  for (const auto& [k, acc] : plan->accuracy_requirements) EXPECT_EQ(acc.edge, 1) << k.text_form();
  EXPECT_TRUE(plan->boundary_accuracy_minima_v17110.empty());
  // density_sum 16: each face's density cell is its perimeter / 32.
  for (const auto& fp : plan->face_plans) EXPECT_NEAR(fp.raw_density_cell, fp.perimeter / 32.0, 1e-12);
  const auto reach = log_starting("BLOCKS 5.25 reachability: requested=1e+10mm / ");
  EXPECT_EQ(reach.size(), 1u);
  // A capital "UV" is not the uniform mode.
  auto mixed = _face_block_analysis_v1752(faces, 0.0001, 0.0001, 10, 6, {.verbose = false, .density_mode = "UV"});
  ASSERT_TRUE(mixed);
  EXPECT_DOUBLE_EQ(mixed->edge_tolerance.value_or(0.0), 0.0001);
}

TEST_F(PlannerPitchTest, OverCapPlanStopMessageNamesItsEdges) {
  auto design = fixtures::cylinder(3.0, 8.0);
  auto plan = _face_block_analysis_v1752(faces_of(design), 0.0001, 0.0001, 2, 2,
                                         {.max_face_div = 64, .verbose = false, .density_mode = "tolerance"});
  ASSERT_TRUE(plan);
  ASSERT_FALSE(plan->over_cap.empty());
  std::int64_t worst = 0;
  for (const auto& e : plan->over_cap) worst = std::max(worst, std::get<1>(e));
  const std::string text = _reachability_stop_message_v1752(*plan, 0.0001, plan->over_cap);
  EXPECT_EQ(text.rfind("The requested tolerance 0.001 mm requires at least " + std::to_string(worst) +
                           " divisions per BRep edge.\n",
                       0),
            0u)
      << text;
  EXPECT_NE(text.find("technical cap of 64"), std::string::npos);
  const auto& first = plan->over_cap.front();
  const std::string item = plan->physical_short.at(std::get<0>(first)) + " needs " +
                           std::to_string(std::get<1>(first)) + ">64 (+" + std::to_string(std::get<1>(first) - 64);
  EXPECT_NE(text.find("Details: " + item), std::string::npos) << text;
}
