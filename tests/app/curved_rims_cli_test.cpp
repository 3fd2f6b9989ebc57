// `zrvantro convert` of a closed band of faces whose per-face patches take the rim vertices of a
// coarser cage along curved edges: the sample part's pocket, whose floor has R5 corners and whose
// walls and corner fillets are laid on the floor's rim. Before, the floor kept four rim vertices
// round each corner, the fillets' columns followed its chords a third of a millimetre off their
// surfaces and the fillets' lowest quads, nearer the floor than the fillets, faced into the part.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/workbench/design.hpp"
#include "tests/app/cli_run.hpp"
#include "tests/app/sound_cage.hpp"
#include "tests/support/design_faces.hpp"
#include "tests/support/step_models.hpp"
#include "tests/support/walled_hole_checks.hpp"

namespace {

using cli_test::PrivateRun;

// The pocket's floor (face 18) and its corner fillets (faces 19 to 22).
constexpr std::size_t kFloor = 18;
const std::vector<std::size_t> kFillets{19, 20, 21, 22};

// Quads whose bilinear centre lies farther from the faces than this (cm): the fillets' chords
// across a coarse corner of the floor sagged 0.33 mm; at the minimum element length of 1 mm the
// R5 corners sag 0.025 mm.
constexpr double kCentreOffFaces = 0.005;

TEST(ZrvantroCurvedRims, APocketsFilletsOnItsFloorsRimFaceOutAndLieOnTheirFaces) {
  const std::string model = zrv_test::step_model_path("face_recognition_sample_part.stp");
  const PrivateRun run("convert '" + model + "' --faces 0,14-22 --all-regions --output obj --quiet --language en");
  ASSERT_EQ(run.r.code, 0) << run.r.err;
  EXPECT_TRUE(run.logged("VANTRO coarse rims: built with finer cells along the curved rims")) << run.log;
  const cli_test::ConvertedCage c = cli_test::expect_sound_cage_of(
      run, zrv_test::SelectedFaces(model, {0, 14, 15, 16, 17, 18, 19, 20, 21, 22}));
  EXPECT_EQ(c.on.facing_in, 0);
  EXPECT_EQ(c.on.unplaced, 0);
  EXPECT_LE(c.on.worst_centre, kCentreOffFaces);
  EXPECT_LE(c.farthest_vertex, cli_test::domain_tolerance(run) + cli_test::largest_follow_shift(run));

  // Round each corner the floor's cage and the fillet's meet on the same vertices, on the edge
  // they share, and neither crosses the other (the other faces measured too, so that each quad is
  // measured on its own face).
  const auto all = zrv_test::faces_of(platform::workbench::WorkbenchDesign::fromStepFile(model));
  std::vector<platform::Ptr<platform::BRepFace>> faces{all.at(kFloor)};
  std::vector<std::pair<std::size_t, std::size_t>> floor_and_fillets;
  for (const std::size_t f : {0, 14, 15, 16, 17, 19, 20, 21, 22}) {
    if (std::find(kFillets.begin(), kFillets.end(), f) != kFillets.end()) {
      ASSERT_FALSE(zrv_test::shared_edges(all.at(kFloor), all.at(f)).empty()) << f;
      floor_and_fillets.emplace_back(0, faces.size());
    }
    faces.push_back(all.at(f));
  }
  const zrv_test::WalledHoleFindings w = zrv_test::check_walled_holes(c.cage, faces, floor_and_fillets, 0.001, true);
  EXPECT_EQ(w.crossings, 0);
  EXPECT_EQ(w.touching, 0);
  EXPECT_EQ(w.facing_in, 0);
  EXPECT_EQ(w.rims_unmet, 0);
  // Only the ends of each corner's arc, where a wall's cage meets both, may be one cage's alone.
  EXPECT_LE(w.rim_unshared, 2 * static_cast<int>(kFillets.size()));
  EXPECT_LE(w.rim_worst, 0.001);
}

// The whole part: the pocket's floor is built finer where its fillets stand on it, and every quad
// of the cage faces out of the part.
TEST(ZrvantroCurvedRims, TheWholeSamplePartFacesOutWhereThePocketsFilletsStandOnItsFloor) {
  const std::string model = zrv_test::step_model_path("face_recognition_sample_part.stp");
  const PrivateRun run("convert '" + model + "' --faces all --all-regions --output obj --quiet --language en "
                       "--answer OK --answer OK --answer all --answer OK --answer all --answer OK --answer all");
  ASSERT_EQ(run.r.code, 0) << run.r.err;
  EXPECT_TRUE(run.logged("VANTRO coarse rims: built with finer cells along the curved rims")) << run.log;
  std::vector<int> every(23);
  for (int f = 0; f < 23; ++f) every[static_cast<std::size_t>(f)] = f;
  const cli_test::ConvertedCage c = cli_test::expect_sound_cage_of(run, zrv_test::SelectedFaces(model, every));
  EXPECT_EQ(c.on.facing_in, 0);
  EXPECT_EQ(c.on.unplaced, 0);
}

}  // namespace
