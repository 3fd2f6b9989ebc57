// `zrvantro convert` of faces built one by one beside the cages built before them: each face's rim
// takes the rim vertices those cages have along the edges they share, however fewer vertices its
// own build puts there, so that the cages meet on one polyline instead of crossing.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/workbench/design.hpp"
#include "tests/app/cli_run.hpp"
#include "tests/app/sound_cage.hpp"
#include "tests/support/design_faces.hpp"
#include "tests/support/selected_faces.hpp"
#include "tests/support/step_models.hpp"
#include "tests/support/walled_hole_checks.hpp"

namespace {

using cli_test::PrivateRun;

// The link rod's arm, where it joins an eye: faces a fifth of a millimetre across, fillets and
// blends whose own cages (one small layout each, as coarse as the minimum element length holds
// them) have fewer rim vertices than the cages built before them, which took the vertices of the
// cages before those in turn. Built one by one (the per-face strategy, as the face-by-face build of
// a region whose walled holes its own cage cannot leave open builds them):
// - the blend 0:17 beside the fillet 0:15 (0:1, the eye's wall, keeps the selection off the block
//   strategy): it took none of the fillet's eight vertices along the two edges they share, and
//   touched the fillet's cage between them; it now has a vertex at each;
// - the tiny fillet 0:29 where the arm's flat 0:21 meets the eye's wall 0:6, whose own build fails:
//   the chords of its fallback grid cut through the cages of 0:21 and 0:28 beside it and the run
//   stopped with the cage crossing itself; its grid's rim is now drawn in off them.
// - the same fillet where the region of the arm's faces is rebuilt face by face (its per-face
//   patches cross): beside the cages of 0:21 and of the torus 0:28, whose chords cut the arc they
//   share by more than its grid's 24 rows are apart near that edge, its grid's rows turned back
//   over 0:28's quads and neither taking their rim vertices nor drawing its rim in cleared them;
//   a coarser grid of the face went clear beside them, drawn in off 0:28's rim with none of its
//   vertices; its grid is now laid on the rim vertices of the cages beside it, and the torus 0:28
//   no longer takes the vertex of 0:21's cage on the fillet's far edge (0.03 mm across the
//   fillet, within the reach of its rims), so the two meet on 0:28's rim vertices along their edge.
// - the same faces built one by one: neither taking their rim vertices, nor drawing its rim in,
//   nor a coarser grid kept the fillet's grid clear of the cages beside it, and the run stopped
//   with 5 crossing quad pairs; its grid is now laid on their rim vertices, and the rim vertices
//   of 0:21's cage that its follow compensation moved 0.023 mm off the edge it shares with 0:28
//   go back onto that edge before 0:28 takes them.
// - the arm's flat 0:21 beside the flat 0:20 built before it: the first row of 0:20's cage lies
//   nearer 0:21's rim than the reach of its snapping, so 0:20's inner vertices took 0:21's rim
//   vertices from 0:20's rim vertices, whose stretches then found none and were left out; 0:21's
//   rim was drawn off 0:20's cage instead, on one of 0:20's eight vertices along their edge and
//   not on the corner where 0:20, 0:21 and the fillet 0:29 meet. 0:21's rim now takes the rim
//   vertices of the cages before it alone (all eight), and a vertex at each corner of its face
//   that it runs past: the fillet 0:29, shorter than 0:21's rim step, meets it on both its corners.
// - the same faces, along the edges 0:21 shares with 0:20 and with 0:28: the parts of 0:21's neck
//   space its rim closer than 0:20's cage, so between 0:20's eight vertices it kept 13 of its own
//   that 0:20's quads do not use, and 0:28 two of its own between 0:21's; along that curved edge
//   they lie on the edge, up to 0.009 mm off the chords of 0:20's rim, so that the two rims part
//   between 0:20's vertices. 0:21 is now laid as a grid on the rim vertices of the cages before
//   it, with its rows evened out across the face: as the sides' first steps (a small part of a
//   cell at the neck) left them, its first row lay past the curved edge, over 0:20, between
//   0:20's sparser vertices.
// Each cage is quad-only and manifold, crosses nothing, faces out of the part and lies on the
// selected faces within the tolerance its faces were projected at; along the edges of `sharing`,
// both cages use the same vertices, on the edges within the run's tolerance.
TEST(ZrvantroFaceRims, FacesBuiltOneByOneMeetTheCagesBeforeThemOnTheirRimVertices) {
  const std::string model = "linkrods.step";
  struct Case {
    const char* select;
    const char* mode;  // the region mode of the run
    std::vector<int> faces;
    std::vector<std::pair<std::size_t, std::size_t>> sharing;  // faces (by position) whose cages share rim vertices
  };
  const std::vector<Case> cases = {
      {"0:1,0:13,0:15,0:17", "off", {1, 13, 15, 17}, {{2, 3}}},
      {"0:6,0:21,0:28,0:29,0:31", "off", {6, 21, 28, 29, 31}, {}},
      {"0:1,0:17,0:20,0:21,0:28,0:29", "on", {1, 17, 20, 21, 28, 29}, {{4, 5}, {3, 5}, {2, 3}, {3, 4}}},
      {"0:1,0:17,0:20,0:21,0:28,0:29", "off", {1, 17, 20, 21, 28, 29}, {{4, 5}, {3, 5}, {2, 3}, {3, 4}}},
  };
  const auto all = zrv_test::faces_of(platform::workbench::WorkbenchDesign::fromStepFile(zrv_test::step_model_path(model)));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.select);
    const PrivateRun run(fmt::format("convert '{}' --faces {} --region-mode {} --all-regions --output obj --quiet "
                                     "--language en --answer OK --answer all --answer all --answer all --answer all "
                                     "--answer all --answer all",
                                     zrv_test::step_model_path(model), c.select, c.mode));
    ASSERT_EQ(run.r.code, 0) << run.r.err << run.log;
    const cli_test::ConvertedCage cage =
        cli_test::expect_sound_cage_of(run, zrv_test::SelectedFaces(zrv_test::step_model_path(model), c.faces));
    EXPECT_EQ(cage.on.facing_in, 0);
    EXPECT_EQ(cage.on.unplaced, 0);
    EXPECT_LE(cage.farthest_vertex, cli_test::domain_tolerance(run));

    if (c.sharing.empty()) continue;
    std::vector<platform::Ptr<platform::BRepFace>> faces;
    for (const int f : c.faces) faces.push_back(all.at(static_cast<std::size_t>(f)));
    for (const auto& pair : c.sharing) ASSERT_FALSE(zrv_test::shared_edges(faces[pair.first], faces[pair.second]).empty());
    const zrv_test::WalledHoleFindings w = zrv_test::check_walled_holes(cage.cage, faces, c.sharing, 0.001, true);
    EXPECT_EQ(w.crossings, 0);
    EXPECT_EQ(w.touching, 0);
    EXPECT_EQ(w.facing_in, 0);
    EXPECT_EQ(w.nonmanifold_edges, 0);
    EXPECT_EQ(w.rims_unmet, 0);
    EXPECT_GT(w.rim_vertices, 0);
    EXPECT_EQ(w.rim_unshared, 0);
    EXPECT_LE(w.rim_worst, 0.001);
  }
}

}  // namespace
