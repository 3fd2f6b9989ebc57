// `zrvantro convert` of every face of a real part: the lever, a machined part of planes,
// cylinders, cones and blends with walled holes and narrow necks, converts with every region and
// every part of each neck split kept into one sound cage on its faces.
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "tests/app/cli_run.hpp"
#include "tests/app/sound_cage.hpp"
#include "tests/support/selected_faces.hpp"
#include "tests/support/step_models.hpp"

namespace {

using cli_test::domain_tolerance;
using cli_test::PrivateRun;

TEST(ZrvantroWholePart, EveryFaceOfTheLeverConvertsToOneSoundCage) {
  const std::string model = zrv_test::step_model_path("bm2_ec_lever-A.stp");
  // The neck plan's box, then each neck split's box in the order the run asks them: a region's
  // split with all of its parts; a split of a face in a region built face by face without a part
  // box, since that region is converted whole.
  const std::string region = " --answer OK --answer all", face = " --answer OK";
  const std::string answers = " --answer OK" + region + region + face + face + face + region + region + region +
                              region + face + face + face + face;
  const PrivateRun run("convert '" + model + "' --faces all --all-regions --output obj --quiet --language en" + answers);
  ASSERT_EQ(run.r.code, 0) << run.r.out << run.r.err;
  EXPECT_NE(run.r.out.find("Selected faces: 49 / converted: 49 / not converted: 0"), std::string::npos) << run.r.out;
  EXPECT_FALSE(run.logged("LEGACY FALLBACK OK")) << run.log;
  std::vector<int> every(49);
  std::iota(every.begin(), every.end(), 0);
  const zrv_test::SelectedFaces faces(model, every);
  std::string obj, raw;
  ASSERT_NO_FATAL_FAILURE(cli_test::read_obj_and_raw_or_obj(run.r.out, obj, raw));
  const zr_vantro_engine::QuadMesh cage = cli_test::quad_mesh_of(obj);
  // Quad-only, manifold, oriented, no quad crossing another or itself, and every quad facing out
  // of the part.
  const zrv_test::CageOnFaces on = cli_test::expect_sound_cage(obj, cage, faces);
  EXPECT_EQ(on.facing_in, 0);
  EXPECT_EQ(on.unplaced, 0);
  // Every vertex of the cage before follow compensation lies on the faces within the tolerance
  // of the surfaces the run projected it onto; the compensated cage within its largest move.
  const double tolerance = domain_tolerance(run) + (raw == obj ? cli_test::largest_follow_shift(run) : 0.0);
  const auto off = faces.vertices_off(raw == obj ? cage.verts : cli_test::quad_mesh_of(raw).verts, tolerance);
  EXPECT_EQ(off.count, 0u) << "up to " << off.farthest << " cm off the faces";
}

}  // namespace
