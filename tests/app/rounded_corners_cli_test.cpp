// `zrvantro convert` of a region whose walls rise from a crease round an outline with rounded
// corners: the soap box's tray (its lid, the fillets and walls down to the floor, with the walls of
// the lid's hole) beside the floor and the walls of the floor's hole. The tray's tensor grid is
// laid with its first row along the floor's edge a small part of a cell high; relaxed for the
// usual rounds alone, that row folded over the edge at the rounded corners into quads facing into
// the part.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/app/cli_run.hpp"
#include "tests/app/sound_cage.hpp"
#include "tests/support/selected_faces.hpp"
#include "tests/support/step_models.hpp"

namespace {

using cli_test::PrivateRun;

TEST(ZrvantroRoundedCorners, ATrayRisingFromACreaseFacesOutAtItsRoundedCornersAndLiesOnItsFaces) {
  const std::string model = zrv_test::step_model_path("ec_soapbox-A.stp");
  const PrivateRun run("convert '" + model +
                       "' --faces 0:17-24,0:33,0:35-42,0:51-58,0:67,0:77-84 --all-regions --output obj --quiet "
                       "--language en");
  ASSERT_EQ(run.r.code, 0) << run.r.out << run.r.err;
  EXPECT_NE(run.r.out.find("Selected faces: 34 / converted: 34 / not converted: 0"), std::string::npos) << run.r.out;
  std::vector<int> selected{33, 67};
  for (const auto& [from, to] : {std::pair{17, 24}, std::pair{35, 42}, std::pair{51, 58}, std::pair{77, 84}})
    for (int f = from; f <= to; ++f) selected.push_back(f);
  const zrv_test::SelectedFaces faces(model, selected);
  std::string obj, raw;
  ASSERT_NO_FATAL_FAILURE(cli_test::read_obj_and_raw_or_obj(run.r.out, obj, raw));
  // Every quad on a face faces out of the part as the face under it does, judged by that face's own
  // normal, in the cage as written and in the raw cage before follow compensation alike.
  const zr_vantro_engine::QuadMesh cage = cli_test::quad_mesh_of(obj);
  const zrv_test::CageOnFaces on = cli_test::expect_sound_cage(obj, cage, faces);
  EXPECT_EQ(on.facing_in, 0);
  EXPECT_EQ(on.unplaced, 0);
  const zr_vantro_engine::QuadMesh raw_cage = cli_test::quad_mesh_of(raw);
  const zrv_test::CageOnFaces raw_on = cli_test::expect_sound_cage(raw, raw_cage, faces);
  EXPECT_EQ(raw_on.facing_in, 0);
  EXPECT_EQ(raw_on.unplaced, 0);
  // The raw cage lies on the faces (or over a hole it fills, on their surfaces) within the tolerance
  // of the surfaces it was projected onto, the cage as written within its largest follow move besides.
  const double tolerance = cli_test::domain_tolerance(run);
  const auto raw_off = faces.vertices_off(raw_cage.verts, tolerance);
  EXPECT_EQ(raw_off.count, 0u) << "up to " << raw_off.farthest << " cm off the faces";
  const auto off = faces.vertices_off(cage.verts, tolerance + cli_test::largest_follow_shift(run));
  EXPECT_EQ(off.count, 0u) << "up to " << off.farthest << " cm off the faces";
}

}  // namespace
