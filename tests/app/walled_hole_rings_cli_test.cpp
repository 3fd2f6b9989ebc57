// `zrvantro convert` of walled holes among other cages: a machined block's top with its pocket's
// eight walls and the pocket's floor, whose follow compensation moves its rim off the walls'
// edges (the walls' grids take the floor's rim vertices back on those edges, measured against
// the model's faces and edges), and two touching bodies of an assembly, whose cages cross where
// the bodies touch, not at their open holes.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/workbench/design.hpp"
#include "tests/app/cli_run.hpp"
#include "tests/support/design_faces.hpp"
#include "tests/support/step_models.hpp"
#include "tests/support/walled_hole_checks.hpp"
#include "zr_vx_core/host/quad_obj_builder.hpp"

namespace {

using cli_test::line_after;
using cli_test::PrivateRun;
using cli_test::quad_mesh_of;

TEST(ZrvantroWalledHoleRings, APocketsFloorMeetsItsWallsOnTheirEdges) {
  const std::string model = zrv_test::step_model_path("face_recognition_sample_part.stp");
  const PrivateRun run("convert '" + model + "' --faces 0,14-22 --all-regions --output obj --quiet --language en");
  ASSERT_EQ(run.r.code, 0) << run.r.err;
  EXPECT_TRUE(run.logged("VANTRO hole rim: Region 1 hole loop 2 of 2 left open / ")) << run.log;
  const std::string obj = line_after(run.r.out, "OBJ: ");
  const auto counts = zr_vx_core::_verify_obj_quad_only(obj);
  EXPECT_GT(counts.quad, 0);
  EXPECT_EQ(counts.tri + counts.other, 0);

  const auto all = zrv_test::faces_of(platform::workbench::WorkbenchDesign::fromStepFile(model));
  // The floor (face 18) first, then the walls round it (faces 14 to 17 and 19 to 22).
  std::vector<platform::Ptr<platform::BRepFace>> faces{all.at(18)};
  for (std::size_t f : {14u, 15u, 16u, 17u, 19u, 20u, 21u, 22u}) faces.push_back(all.at(f));
  std::vector<std::pair<std::size_t, std::size_t>> floor_and_walls;
  for (std::size_t w = 1; w < faces.size(); ++w) {
    ASSERT_FALSE(zrv_test::shared_edges(faces[0], faces[w]).empty()) << w;
    floor_and_walls.emplace_back(0, w);
  }
  // Along every edge the floor shares with a wall the two cages meet on shared vertices, and no
  // quad of one crosses a quad of the other (before, the floor's compensated chords crossed the
  // fillets' walls). How far those vertices lie from the edges, and which way each quad faces,
  // is not measured here: a wall's quads whose chords cross a fillet's coarse arc lie nearer the
  // floor's plane than the fillet, which the nearest-face measure then takes them for.
  const zrv_test::WalledHoleFindings w =
      zrv_test::check_walled_holes(quad_mesh_of(obj), faces, floor_and_walls, 0.005, true);
  EXPECT_EQ(w.crossings, 0);
  EXPECT_EQ(w.nonmanifold_edges, 0);
  EXPECT_EQ(w.rims_unmet, 0);
  EXPECT_GE(w.rim_vertices, 8 * static_cast<int>(floor_and_walls.size()));
}

}  // namespace

namespace {

// Two bodies of the assembly that touch: a bracket's plate lies on the big plate, its hole over
// one of the big plate's holes, and both holes are selected with their walls. The two cages lie
// on one another where the bodies touch, so the output check refuses them with its own message:
// the open holes are not what fails.
TEST(ZrvantroWalledHoleRings, TouchingBodiesWithWalledHolesStopAtTheOutputCheckNotAtTheHoles) {
  const PrivateRun run("convert '" + zrv_test::step_model_path("as1_pe_203.stp") +
                       "' --faces 0:2,0:3,0:5,12:2,12:6,12:7 --all-regions --output obj --quiet --language en");
  EXPECT_EQ(run.r.code, 1) << run.r.out;
  EXPECT_NE(run.r.err.find("The final OBJ control mesh self-intersects"), std::string::npos) << run.r.err;
  EXPECT_EQ(run.r.err.find("A hole of the selection has another selected face on its rim"), std::string::npos)
      << run.r.err;
  EXPECT_TRUE(run.logged("VANTRO hole rim: the cages fail the output contract where no cage with an open hole takes part")) << run.log;
  EXPECT_TRUE(run.logged("left open / cut quads=")) << run.log;
}

}  // namespace
