// A run that must stop at the per-edge cap decides so from its BRep edges before it meshes a
// large face at the surface tolerance: the fuselage patches of the kernel's test data at the
// dialog's default 0.01 mm, and the estimated tolerance cell against a measured one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/blocks/planner/planner_support.hpp"
#include "zr_vx_core/blocks/block_planner.hpp"
#include "zr_vx_core/blocks/reachability.hpp"

using namespace zr_vx_core;
using namespace planner_test;

// Options are written with designated initializers naming only the settings a case changes.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

Ptr<platform::BRepFace> fuselage_face(const Ptr<platform::workbench::WorkbenchDesign>& design, std::size_t body) {
  return design->rootComponent()->bRepBodies()->item(body)->faces()->item(0);
}

std::vector<std::string> lines_of(const std::string& s) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t nl; (nl = s.find('\n', start)) != std::string::npos; start = nl + 1)
    out.push_back(s.substr(start, nl - start));
  out.push_back(s.substr(start));
  return out;
}

// The planner settings of a conversion run at the dialog's defaults: 0.01 mm, 1 mm minimum
// element length, the technical cap of 1024.
const BlockAnalysisOptions kDefaultRun{.max_face_div = 1024, .verbose = false, .min_mesh_pitch_cm = 0.1,
                                       .sampling_tol_cm = 0.001, .density_mode = "tolerance"};

}  // namespace

class CapBoundTest : public PlannerTest {};

TEST_F(CapBoundTest, FuselagePatchesStopFromTheirEdgesWithTheMessageTheirEdgesDecide) {
  auto design =
      platform::workbench::WorkbenchDesign::fromStepFile(zrv_test::step_model_path("bug28366_fuselage.stp"));
  // Two four-sided patches whose two long edges need the engine's most equal-arc divisions,
  // 8192, at 0.01 mm: the message's requirement, reachable deviation and details come from
  // those edges alone and read as they did when the face was meshed at 0.01 mm.
  struct Case {
    std::size_t body;
    std::string details;
  };
  const std::vector<Case> cases = {
      {4, "Details: B1 needs 8192>1024 (+7168, shared edge), B2 needs 8192>1024 (+7168, shared edge)"},
      {5, "Details: B2 needs 8192>1024 (+7168, shared edge), B1 needs 8192>1024 (+7168, shared edge)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("body " + std::to_string(c.body));
    const auto face = fuselage_face(design, c.body);
    auto plan = _face_block_analysis_v1752({face}, 0.001, 0.001, 24, 24, kDefaultRun);
    ASSERT_TRUE(plan);
    ASSERT_EQ(plan->over_cap.size(), 2u);
    for (const auto& [pk, total, cap, reason] : plan->over_cap) {
      EXPECT_EQ(total, 8192);
      EXPECT_EQ(reason, "edge");
      std::int64_t sum = 0;
      for (const auto& k : plan->cap_groups.at(pk)) sum += plan->solution->at(k);
      EXPECT_EQ(sum, total);
    }
    const auto message = lines_of(_reachability_stop_message_v1752(*plan, 0.001, plan->over_cap));
    ASSERT_GE(message.size(), 3u);
    EXPECT_EQ(message.front(), "The requested tolerance 0.01 mm requires at least 8192 divisions per BRep edge.");
    EXPECT_EQ(message[1].rfind("With the current technical cap of 1024, the reachable deviation is approximately "
                               "0.64 mm (estimated ",
                               0),
              0u)
        << message[1];
    EXPECT_EQ(message.back(), c.details);
    // The face's cell came from a coarser mesh, and the log says which edge decided it.
    ASSERT_EQ(plan->face_plans.size(), 1u);
    EXPECT_GT(plan->face_plans[0].tolerance_triangles, ESTIMATED_CELL_TRIANGLES);
    const auto estimated = log_starting("BLOCKS 5.25 face1: BRep edge ");
    ASSERT_EQ(estimated.size(), 1u);
    EXPECT_NE(estimated[0].find(" needs 8192 > cap1024 divisions by the edge tolerance alone; tolerance cell "),
              std::string::npos)
        << estimated[0];
    EXPECT_TRUE(log_starting("BLOCKS 5.25: the plan from estimated tolerance cells").empty());
    std::filesystem::resize_file(log_path_, 0);
  }

  // A tolerance the edges meet within the cap plans from the measured cell, as always.
  const auto face = fuselage_face(design, 4);
  auto loose = _face_block_analysis_v1752({face}, 1.0, 1.0, 24, 24, kDefaultRun);
  ASSERT_TRUE(loose);
  EXPECT_TRUE(loose->over_cap.empty());
  EXPECT_TRUE(log_starting("BLOCKS 5.25 face1: BRep edge ").empty());
  const auto [cell, triangles, sample] = _face_tolerance_cell_v1751(face, 1.0, 1e9);
  EXPECT_EQ(loose->face_plans[0].raw_target_cell, cell);
  EXPECT_EQ(loose->face_plans[0].tolerance_triangles, triangles);
}

TEST_F(CapBoundTest, EstimatedCellFollowsTheMeasuredOneAndSmallMeshesAreMeasured) {
  auto design =
      platform::workbench::WorkbenchDesign::fromStepFile(zrv_test::step_model_path("bug28366_fuselage.stp"));
  const auto face = fuselage_face(design, 4);
  // 0.05 cm is cheap enough to measure here; a budget below its mesh forces the estimate.
  const auto [cell, triangles, sample] = _face_tolerance_cell_v1751(face, 0.05, 1e9);
  ASSERT_GT(triangles, 20000);
  const FaceToleranceCell estimate = _face_tolerance_cell_within(face, 0.05, 1e9, 20000);
  EXPECT_TRUE(estimate.estimated);
  EXPECT_GT(estimate.triangles, 20000);
  EXPECT_GT(estimate.cell, 0.6 * cell);
  EXPECT_LT(estimate.cell, 1.6 * cell);
  EXPECT_EQ(estimate.sample, estimate.cell);
  // The cell never exceeds the fallback cell.
  EXPECT_EQ(_face_tolerance_cell_within(face, 0.05, 0.01, 20000).cell, 0.01);
  // A mesh within the budget is measured, with the very figures of the plain measure.
  const FaceToleranceCell measured = _face_tolerance_cell_within(face, 0.05, 1e9, 100000000);
  EXPECT_FALSE(measured.estimated);
  EXPECT_EQ(measured.cell, cell);
  EXPECT_EQ(measured.triangles, triangles);
  EXPECT_EQ(measured.sample, sample);
}
