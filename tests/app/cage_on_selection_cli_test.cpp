// `zrvantro convert` of connected selections of real parts whose cages were held off their faces,
// by the run or by the measure: each converts to a sound cage whose raw vertices lie on the
// selected faces within the run's tolerance, or over a hole the run fills, on its surface.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "tests/app/cli_run.hpp"
#include "tests/app/sound_cage.hpp"
#include "tests/support/selected_faces.hpp"
#include "tests/support/step_models.hpp"

namespace {

namespace zve = zr_vantro_engine;
using cli_test::PrivateRun;
using cli_test::quad_mesh_of;

// The soap box's face 0 is a flat ring 0.1 mm wide round the box's floor; the fillets 9, 12 and
// 13 rise from its inner edge on three sides. Their far edges with the rest of the ring's inner
// edge bound the selection's hole, a loop longer than the ring's outer edge (the fillets' ends
// step in and out along it), yet inside it.
const char* const SOAPBOX = "ec_soapbox-A.stp";

TEST(ZrvantroCageOnSelection, APointOverAHoleBoundByFilletsStandsOverAHoleAndOnePastTheOuterRimDoesNot) {
  const zrv_test::SelectedFaces faces(zrv_test::step_model_path(SOAPBOX), {0, 9, 12, 13});
  // The floor's middle, in the ring's plane: over the hole, on the plane of the ring.
  const auto middle = faces.off_faces({0.0, 0.6, 0.0});
  EXPECT_TRUE(middle.over_hole);
  EXPECT_GT(middle.faces, 2.0);
  EXPECT_LT(middle.nearest(), 1e-6);
  // Beside the floor's long side, 2 mm inside the fillet there (x = -3.105 cm): over the hole.
  EXPECT_TRUE(faces.off_faces({-2.9, 0.6, 0.0}).over_hole);
  // In the ring's plane some 2 mm outside its outer edge (x = -3.14 cm): past the outer rim.
  const auto outside = faces.off_faces({-3.345, 0.6, 0.0});
  EXPECT_FALSE(outside.over_hole);
  EXPECT_GT(outside.nearest(), 0.15);
  EXPECT_EQ(faces.vertices_off({{-3.345, 0.6, 0.0}, {0.0, 0.6, 0.0}}, 0.01).count, 1u);
}

// The soap box's face 34 is a flat ring 1 mm wide at z = 0.3 cm round the foot of the inner
// box's walls, which are not selected; face 59, the fillet on the top of one of those walls,
// hangs over the ring's hole, so a point of the filled hole can lie nearer 59's rim than the
// ring's own.
TEST(ZrvantroCageOnSelection, APointOfAFilledHoleBelowAnotherFaceIsHeldToTheHolesFace) {
  const zrv_test::SelectedFaces faces(zrv_test::step_model_path(SOAPBOX), {34, 59});
  const struct {
    const char* where;
    zve::Vec3 p;
    bool over_hole;
    bool off;  // farther than 0.1 mm off what it stands for
  } cases[] = {
      {"in the hole, in the ring's plane, 17 mm from the ring and nearer face 59", {-0.0439, 4.3557, 0.3}, true, false},
      {"in the hole, 1 mm above the ring's plane", {-0.0439, 4.3557, 0.4}, true, false},
      {"over the hole, 3 mm above the plane and 4 mm from the ring", {-0.0439, 5.8, 0.6}, true, true},
      {"in the ring's plane, 3 mm past its outer rim", {-0.0439, 6.6, 0.3}, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    EXPECT_EQ(faces.off_faces(c.p).over_hole, c.over_hole);
    EXPECT_EQ(faces.vertices_off({c.p}, 0.01).count, c.off ? 1u : 0u);
  }
  EXPECT_LT(faces.off_faces({-0.0439, 4.3557, 0.3}).nearest(), 1e-6);
}

TEST(ZrvantroCageOnSelection, SelectionsConvertWithTheirRawCagesOnTheirFaces) {
  const struct {
    const char* model;
    const char* faces;
    std::vector<int> numbers;  // the same faces by their place in the model's face list
    const char* answers;
  } cases[] = {
      // The ring and its fillets: the hole they leave is filled in the ring's plane.
      {SOAPBOX, "0:0,0:9,0:12,0:13", {0, 9, 12, 13}, " --answer OK --answer OK --answer all"},
      // The flat ledge 33, 1 mm wide, with the eight walls standing on its outer edge: the ledge's
      // hole is filled in its plane, the walls built face by face on the ledge's rim vertices.
      {SOAPBOX, "0:33,0:35-42", {33, 35, 36, 37, 38, 39, 40, 41, 42}, ""},
      // An eye of the link rod: its wall (1), whose window where the arm joins its lattice spans
      // on the wall's cylinder, 0.18 mm outside the bore (11) behind it, with its end faces.
      {"linkrods.step", "0:1,0:2,0:3,0:4,0:11", {1, 2, 3, 4, 11}, ""},
      // The rod's shank (6) between the fillets that round its two ends (5, 8), one end face
      // (9) and two faces of the arm: the other end face is not selected, and the circle where
      // fillet 5 meets it was filled flat, the fillet's cage reaching 0.6 mm in across the end.
      {"linkrods.step", "0:5,0:6,0:8,0:9,0:25,0:31", {5, 6, 8, 9, 25, 31},
       " --answer OK --answer OK --answer all --answer OK --answer all"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.model) + " --faces " + c.faces);
    const PrivateRun run(fmt::format("convert '{}' --faces {} --all-regions --output obj --quiet --language en{}",
                                     zrv_test::step_model_path(c.model), c.faces, c.answers));
    ASSERT_EQ(run.r.code, 0) << run.r.out << run.r.err;
    std::string obj, raw;
    ASSERT_NO_FATAL_FAILURE(cli_test::read_obj_and_raw_or_obj(run.r.out, obj, raw));
    const zrv_test::SelectedFaces faces(zrv_test::step_model_path(c.model), c.numbers);
    const zve::QuadMesh cage = quad_mesh_of(obj);
    cli_test::expect_sound_cage(obj, cage, faces);
    // A cage without a raw OBJ is its raw cage, but where the follow compensation moved it.
    const double tolerance = cli_test::domain_tolerance(run) + (raw == obj ? cli_test::largest_follow_shift(run) : 0.0);
    // Every quad on a face faces out of the part as the face does; a filled hole's quads lie on none.
    int facing_in = 0;
    for (const auto& q : cage.quads) {
      zve::Vec3 centre{0.0, 0.0, 0.0};
      for (int v : q) centre = zve::_add(centre, zve::_scale(cage.verts[static_cast<std::size_t>(v)], 0.25));
      const auto foot = faces.probe().foot(centre);
      if (foot && zve::_dist(centre, foot->point) <= tolerance && zve::_dot(cage.quad_normal(q), foot->outward) < 0.0)
        ++facing_in;
    }
    EXPECT_EQ(facing_in, 0);
    const auto off = faces.vertices_off(quad_mesh_of(raw).verts, tolerance);
    EXPECT_EQ(off.count, 0u) << "up to " << off.farthest << " cm off the faces";
  }
}

}  // namespace
