// `zrvantro convert` of faces whose cages meet cages built before them along several stretches of
// one rim, some of those cages finer there than the later rim: the stretches the rim can take
// share the earlier cages' vertices, whatever the finer stretches do.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/workbench/design.hpp"
#include "tests/app/cli_run.hpp"
#include "tests/app/sound_cage.hpp"
#include "tests/support/design_faces.hpp"
#include "tests/support/step_models.hpp"
#include "tests/support/walled_hole_checks.hpp"

namespace {

using cli_test::PrivateRun;

// The lever's flat face 5 between its cylinder face 3 (folded onto it at two knife edges, its cage
// far finer along them than face 5's) and face 7, a wall of the slot between them. Face 5 is built
// last, face by face, and its one rim runs along both: its stretches along the knife edges cannot
// take the cylinder's vertices, and before, that left the whole rim on vertices of its own, face 7's
// stretch included (7 vertices shared with face 7's cage there, 78 of one cage only). Its stretch
// along face 7 now takes face 7's vertices, and the cage stays sound.
TEST(ZrvantroSharedRims, AStretchThatCannotTakeTheVerticesBesideItLeavesTheOtherStretchesOfItsRimSharing) {
  const std::string model = zrv_test::step_model_path("bm2_ec_lever-A.stp");
  const PrivateRun run("convert '" + model +
                       "' --faces 0:3,0:5,0:7 --all-regions --output obj --quiet --language en --answer OK --answer OK "
                       "--answer all --answer OK --answer all --answer all --answer all");
  ASSERT_EQ(run.r.code, 0) << run.r.err;
  const cli_test::ConvertedCage c = cli_test::expect_sound_cage_of(run, zrv_test::SelectedFaces(model, {3, 5, 7}));
  EXPECT_EQ(c.on.facing_in, 0);
  EXPECT_EQ(c.on.unplaced, 0);
  EXPECT_LE(c.farthest_vertex, cli_test::domain_tolerance(run));

  const auto all = zrv_test::faces_of(platform::workbench::WorkbenchDesign::fromStepFile(model));
  const std::vector<platform::Ptr<platform::BRepFace>> faces{all.at(3), all.at(5), all.at(7)};
  // Along the edge of faces 5 and 7 (within 0.05 mm of it): the vertices both cages use, all on
  // the edge, far outnumber those of one cage alone.
  const zrv_test::WalledHoleFindings w = zrv_test::check_walled_holes(c.cage, faces, {{1, 2}}, 0.005, true);
  EXPECT_EQ(w.crossings, 0);
  EXPECT_EQ(w.touching, 0);
  EXPECT_GE(w.rim_vertices, 40);
  EXPECT_GT(w.rim_vertices, 5 * w.rim_unshared);
  EXPECT_LE(w.rim_worst, 0.005);
}

}  // namespace
