// The faces' tolerance cells as the planner measures them: the 35th-percentile triangle edge of
// each face's mesh at the surface tolerance, the meshes fetched from the host face after face and
// measured on helper threads without writing to the log, and the planner's log and interrupts as
// a run that measured them one by one would leave them. Every host call is on the test's thread,
// the host's user-interface thread: one from a helper would fail the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/blocks/planner/planner_support.hpp"
#include "zr_vantro_engine/py_compat.hpp"
#include "zr_vx_core/blocks/block_planner.hpp"
#include "zr_vx_core/host/face_tessellation.hpp"
#include "zr_vx_core/shell/errors.hpp"

using namespace zr_vx_core;
using namespace planner_test;
using platform::workbench::FaultKind;
using platform::workbench::Faults;

// Options are written with designated initializers naming only the settings a case changes.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

const BlockAnalysisOptions kRun{.max_face_div = 1024, .verbose = false, .min_mesh_pitch_cm = 0.1,
                                .sampling_tol_cm = 0.001, .density_mode = "tolerance"};

std::vector<Ptr<platform::BRepFace>> assembly_faces(Ptr<platform::workbench::WorkbenchDesign>& keep) {
  keep = platform::workbench::WorkbenchDesign::fromStepFile(zrv_test::step_model_path("as1_pe_203.stp"));
  return zrv_test::design_faces(keep);
}

// The 35th-percentile length of the mesh's triangle edges, from the whole sorted list.
double sorted_percentile(const FaceTessellation& mesh) {
  std::vector<double> lengths;
  for (std::size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
    const Vec3& a = mesh.nodes[mesh.indices[i]];
    const Vec3& b = mesh.nodes[mesh.indices[i + 1]];
    const Vec3& c = mesh.nodes[mesh.indices[i + 2]];
    for (double d : {_dist(a, b), _dist(b, c), _dist(c, a)})
      if (d > 0.0) lengths.push_back(d);
  }
  std::sort(lengths.begin(), lengths.end());
  const auto k = static_cast<std::size_t>(
      zr_vantro_engine::round_half_even(static_cast<double>(lengths.size() - 1) * 0.35));
  return lengths[k];
}

}  // namespace

class FaceCellsTest : public PlannerTest {};

TEST_F(FaceCellsTest, CellIsThePercentileEdgeOfTheMeshAndTheUnloggedFormCarriesTheFailure) {
  auto design =
      platform::workbench::WorkbenchDesign::fromStepFile(zrv_test::step_model_path("bug27693_cornetta-step.stp"));
  const auto faces = zrv_test::design_faces(design);
  ASSERT_GT(faces.size(), 8u);
  for (std::size_t i : {0u, 8u}) {
    SCOPED_TRACE("face " + std::to_string(i));
    const FaceTessellation mesh = _triangle_mesh_nodes_and_indices(faces[i], 0.01);
    ASSERT_GT(mesh.indices.size(), 300u);
    const double sample = sorted_percentile(mesh);
    const MeasuredToleranceCell m = _face_tolerance_cell_unlogged(faces[i], 0.01, 1e9);
    EXPECT_FALSE(m.failure);
    EXPECT_EQ(m.sample, sample);
    EXPECT_EQ(m.cell, sample);
    EXPECT_EQ(m.triangles, static_cast<std::int64_t>(mesh.indices.size() / 3));
    EXPECT_EQ(_face_tolerance_cell_v1751(faces[i], 0.01, 1e9), std::make_tuple(m.cell, m.triangles, m.sample));
    // The fallback bounds the cell, not the sample.
    const MeasuredToleranceCell capped = _face_tolerance_cell_unlogged(faces[i], 0.01, 0.5 * sample);
    EXPECT_EQ(capped.cell, 0.5 * sample);
    EXPECT_EQ(capped.sample, sample);
  }

  // A host that cannot mesh the face: the fallback cell, and the line the logged form writes.
  Faults::instance().arm("MeshCalculator.calculate", FaultKind::Throw, 2);
  const MeasuredToleranceCell failed = _face_tolerance_cell_unlogged(faces[0], 0.02, 0.25);
  ASSERT_TRUE(failed.failure);
  EXPECT_EQ(failed.failure->rfind("triangle mesh extraction failed: ", 0), 0u) << *failed.failure;
  EXPECT_EQ(failed.cell, 0.25);
  EXPECT_EQ(failed.triangles, 0);
  EXPECT_TRUE(log_lines().empty());
  EXPECT_EQ(_face_tolerance_cell_v1751(faces[0], 0.02, 0.25), std::make_tuple(0.25, std::int64_t{0}, 0.0));
  EXPECT_EQ(log_lines(), std::vector<std::string>{*failed.failure});
}

TEST_F(FaceCellsTest, PlannerLogsEachFacesMeshFailureInFaceOrder) {
  Ptr<platform::workbench::WorkbenchDesign> design;
  const auto faces = assembly_faces(design);
  ASSERT_GT(faces.size(), 100u);
  // Every face's mesh fails: each face logs its failure, then its fallback, before the next
  // face's lines, however many faces are measured at once.
  Faults::instance().arm("MeshCalculator.calculate", FaultKind::Throw, 1000000);
  const auto plan = _face_block_analysis_v1752(faces, 0.001, 0.001, 4, 4, kRun);
  ASSERT_TRUE(plan);
  std::vector<std::string> cell_lines;
  for (const auto& l : log_lines())
    if (l.rfind("triangle mesh extraction failed: ", 0) == 0 || l.find(": no display mesh; ") != std::string::npos)
      cell_lines.push_back(l);
  ASSERT_EQ(cell_lines.size(), 2 * faces.size());
  for (std::size_t i = 0; i < faces.size(); ++i) {
    SCOPED_TRACE("face " + std::to_string(i + 1));
    EXPECT_EQ(cell_lines[2 * i].rfind("triangle mesh extraction failed: ", 0), 0u) << cell_lines[2 * i];
    EXPECT_EQ(cell_lines[2 * i + 1].rfind("BLOCKS 5.25 face" + std::to_string(i + 1) + ": no display mesh; ", 0), 0u)
        << cell_lines[2 * i + 1];
  }
}

TEST_F(FaceCellsTest, UserAbortWhileFacesAreMeasuredLeavesThePlanner) {
  Ptr<platform::workbench::WorkbenchDesign> design;
  const auto faces = assembly_faces(design);
  // The abort comes from the host inside the mesh of one face among the later ones: the planner
  // passes it on as a run measuring face by face does, after the lines of the faces before it.
  Faults::instance().arm_error("MeshCalculator.calculate", std::make_exception_ptr(UserAbort("esc")), 1000000, 40);
  EXPECT_THROW(_face_block_analysis_v1752(faces, 0.001, 0.001, 4, 4, kRun), UserAbort);
  EXPECT_TRUE(log_starting("BLOCKS 5.25 summary:").empty());
}

TEST_F(FaceCellsTest, EachBlockHoldsItsOwnFacesCell) {
  Ptr<platform::workbench::WorkbenchDesign> design;
  const auto faces = assembly_faces(design);
  // Faces measured side by side each get the cell of their own mesh: every block's cell and
  // triangle count are those its face measures alone, at the run's surface tolerance.
  const auto plan = _face_block_analysis_v1752(faces, 0.001, 0.001, 4, 4, kRun);
  ASSERT_TRUE(plan);
  ASSERT_GT(plan->face_plans.size(), 50u);
  std::size_t distinct = 0;
  for (std::size_t i = 0; i < plan->face_plans.size(); ++i) {
    const FaceBlockPlan& fp = plan->face_plans[i];
    SCOPED_TRACE("face " + std::to_string(fp.face_index));
    ASSERT_EQ(fp.face, faces[static_cast<std::size_t>(fp.face_index - 1)]);
    const auto [cell, triangles, sample] = _face_tolerance_cell_v1751(fp.face, 0.001, fp.raw_density_cell);
    EXPECT_EQ(fp.raw_target_cell, cell);
    EXPECT_EQ(fp.tolerance_triangles, triangles);
    if (i > 0 && fp.tolerance_triangles != plan->face_plans[i - 1].tolerance_triangles) ++distinct;
  }
  // The assembly's faces differ, so a cell given to the wrong block would show.
  EXPECT_GT(distinct, 20u);
}
