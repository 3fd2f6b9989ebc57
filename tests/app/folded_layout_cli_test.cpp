// `zrvantro convert` of connected selections of real parts whose first layout of a region folds:
// the part build lays the part out another way, and the run ends with a sound cage on the faces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "tests/app/cli_run.hpp"
#include "tests/app/sound_cage.hpp"
#include "tests/support/region_cage_checks.hpp"
#include "tests/support/selected_faces.hpp"
#include "tests/support/step_models.hpp"
#include "zr_vx_core/host/quad_obj_builder.hpp"

namespace {

namespace zve = zr_vantro_engine;
using cli_test::domain_tolerance;
using cli_test::expect_sound_cage;
using cli_test::PrivateRun;
using cli_test::read_objs;
using cli_test::quad_mesh_of;

TEST(ZrvantroFoldedLayouts, SelectionsWhoseFirstLayoutFoldsConvertToSoundCages) {
  const struct {
    const char* model;
    const char* faces;
    const char* step_two;      // the dialog's second step (every region, or the region kept) and the answers
    std::vector<int> numbers;  // the same faces by their place in the model's face list
    const char* logged;        // how the run got round the fold
  } cases[] = {
      // Three free-form faces of the handset as one region: its part laid out undivided folds
      // (hundreds of quads lie over others); split at its necks it is clean. The region build's
      // neck confirmation and part box are answered OK and part 1.
      {"bug27693_cornetta-step.stp", "0:21,0:30,0:83", " --all-regions --answer OK --answer OK --answer 1", {21, 30, 83},
       "VANTRO part layout retry ("},
      // A three-sided free-form face with a collapsed side, cut at its corner break before the
      // conversion: the kept face's outline passes so close to itself that its mesh failed at the
      // asked tolerance, the region build had no surface and the fallback grid folded. Meshed at a
      // coarser deflection it converts on the region road.
      {"bug27693_cornetta-step.stp", "0:104", " --region 1", {104}, "Region 1: VANTRO OK / faces=1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.model) + " " + c.faces);
    const PrivateRun run("convert '" + zrv_test::step_model_path(c.model) + "' --faces " + c.faces +
                         " --output obj --quiet --language en" + c.step_two);
    ASSERT_EQ(run.r.code, 0) << run.r.err;
    EXPECT_TRUE(run.logged(c.logged)) << run.log;
    EXPECT_FALSE(run.logged("LEGACY FALLBACK OK")) << run.log;
    std::string obj, raw;
    ASSERT_NO_FATAL_FAILURE(read_objs(run.r.out, obj, raw));
    const zrv_test::SelectedFaces faces(zrv_test::step_model_path(c.model), c.numbers);
    const double tolerance = domain_tolerance(run);
    for (const std::string& path : {obj, raw}) {
      SCOPED_TRACE(path);
      const zve::QuadMesh m = quad_mesh_of(path);
      // Every quad faces out of the part, as the faces under it do.
      const zrv_test::CageOnFaces on = expect_sound_cage(path, m, faces);
      EXPECT_EQ(on.facing_in, 0);
      EXPECT_LE(on.unplaced, static_cast<int>(m.quads.size()) / 100);
    }
    // The raw cage lies on the selected faces.
    double worst = 0.0;
    for (const auto& v : quad_mesh_of(raw).verts) worst = std::max(worst, faces.distance_to_faces(v));
    EXPECT_LE(worst, tolerance);
  }
}

}  // namespace

namespace {

// The lever's bottom face (face 15, the plane z = 1 cm, facing -z, with one round hole of radius
// 2 cm that the cage fills) converted with every part of its neck plan. Its top edge steps by
// 0.1 mm and overlaps itself there for 2.45 mm: a tongue 0.1 mm wide that no cell fits across.
// Every layout of the face folded at the tongue's base, and the fallback grid then folded over the
// whole face, so the run stopped at the output check after minutes. With the tongue cut off at its
// base the first layout is clean.
TEST(ZrvantroFoldedLayouts, TheLeverFaceWithAThinTongueConvertsToASoundCage) {
  const char* model = "bm2_ec_lever-A.stp";
  const PrivateRun run("convert '" + zrv_test::step_model_path(model) +
                       "' --faces 0:15 --output obj --quiet --language en --all-regions --answer OK --answer OK "
                       "--answer all");
  ASSERT_EQ(run.r.code, 0) << run.r.err;
  EXPECT_TRUE(run.logged("thin tongue(s) cut off")) << run.log;
  EXPECT_FALSE(run.logged("LEGACY FALLBACK OK")) << run.log;
  std::string obj, raw;
  ASSERT_NO_FATAL_FAILURE(read_objs(run.r.out, obj, raw));
  const zrv_test::SelectedFaces faces(zrv_test::step_model_path(model), {15});
  const double tolerance = domain_tolerance(run);
  const zve::Vec3 hole_centre{12.264, 8.51, 1.0};
  const double hole_radius = 2.0;
  for (const std::string& path : {obj, raw}) {
    SCOPED_TRACE(path);
    const zve::QuadMesh m = quad_mesh_of(path);
    expect_sound_cage(path, m, faces);
    // Every quad, those over the filled hole too, faces out of the part: down, as the face does.
    // Its area is the face's with the hole filled (75.45 + 12.57 cm2): the tongue left out is
    // 0.001 cm2 of it.
    int facing_down = 0;
    double area = 0.0;
    for (const auto& q : m.quads) {
      const zve::Vec3 n = m.quad_normal(q);
      facing_down += n[2] < 0.0 ? 1 : 0;
      area += zve::_length(n) / 2.0;
    }
    EXPECT_EQ(facing_down, static_cast<int>(m.quads.size()));
    EXPECT_NEAR(area, 75.4474 + std::numbers::pi * hole_radius * hole_radius, 0.1);
  }
  // The raw cage lies on the face, or on its plane over the hole it fills.
  double worst = 0.0;
  for (const auto& v : quad_mesh_of(raw).verts) {
    const double over_hole = std::hypot(v[0] - hole_centre[0], v[1] - hole_centre[1]);
    worst = std::max(worst, over_hole < hole_radius ? std::abs(v[2] - hole_centre[2]) : faces.distance_to_faces(v));
  }
  EXPECT_LE(worst, tolerance);
}

}  // namespace

namespace {

// Connected selections of the handset whose region folds however it is laid out: the free-form
// faces round its large flat face, cut at the flat face's necks into parts laid out as one
// connected cage, keep folded quads in every layout tried, and the region's one four-sided sheet
// cannot follow the outline either. Each face alone lays out clean, so the region is built face
// by face, its faces' cages meeting on shared rims, and the run ends with one sound cage on the
// selected faces instead of stopping.
TEST(ZrvantroFoldedLayouts, RegionsThatFoldInEveryLayoutAreBuiltFaceByFace) {
  const char* model = "bug27693_cornetta-step.stp";
  const struct {
    const char* faces;
    const char* answers;  // the neck boxes and the part boxes, every part kept
    std::vector<int> numbers;
  } cases[] = {
      {"0:21,0:30,0:83", " --answer OK --answer OK --answer all --answer all --answer all --answer all", {21, 30, 83}},
      {"0:23,0:24,0:30",
       " --answer OK --answer OK --answer all --answer OK --answer all --answer all --answer all",
       {23, 24, 30}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.faces);
    const PrivateRun run("convert '" + zrv_test::step_model_path(model) + "' --faces " + c.faces +
                         " --output obj --quiet --language en --all-regions" + c.answers);
    ASSERT_EQ(run.r.code, 0) << run.r.err;
    EXPECT_TRUE(run.logged("Region 1: VANTRO and legacy fallback failed (")) << run.log;
    EXPECT_TRUE(run.logged("faces built one by one, their cages on shared rims")) << run.log;
    EXPECT_FALSE(run.logged("LEGACY FALLBACK OK")) << run.log;
    std::string obj, raw;
    ASSERT_NO_FATAL_FAILURE(read_objs(run.r.out, obj, raw));
    const zrv_test::SelectedFaces faces(zrv_test::step_model_path(model), c.numbers);
    const zve::QuadMesh cage = quad_mesh_of(obj);
    const zrv_test::CageOnFaces on = expect_sound_cage(obj, cage, faces);
    EXPECT_EQ(on.facing_in, 0);
    EXPECT_LE(on.unplaced, static_cast<int>(cage.quads.size()) / 100);
    // The raw cage faces out as well and lies on the selected faces, every face's cage on its own
    // face. Its rims take the written cages' rim vertices, which the follow compensation moved, so
    // it is not held to the written cage's crossing check.
    const zve::QuadMesh raw_cage = quad_mesh_of(raw);
    EXPECT_EQ(raw_cage.quads.size(), cage.quads.size());
    EXPECT_EQ(zrv_test::measure_cage_on_faces(raw_cage, faces.probe()).facing_in, 0);
    double worst = 0.0;
    for (const auto& v : raw_cage.verts) worst = std::max(worst, faces.distance_to_faces(v));
    EXPECT_LE(worst, domain_tolerance(run));
  }
}

}  // namespace

namespace {

// The handset's face 96 alone: a long free-form crescent (5.9 cm from tip to tip) pinched to a
// sliver 0.3 mm wide in its middle. Split at its necks, the pieces of its long lobes fold (a
// whole patch of each turns over: no centre of such a piece sees every side of it), and so do
// the decomposed layout and both other division counts; the region's one sheet folds too, so the
// run stopped. Laid out whole as one four-cornered patch, its rows follow the crescent from tip to
// tip and the cage is clean.
TEST(ZrvantroFoldedLayouts, TheCrescentFaceIsLaidOutWholeWhenItsNeckPiecesFold) {
  const char* model = "bug27693_cornetta-step.stp";
  const PrivateRun run("convert '" + zrv_test::step_model_path(model) +
                       "' --faces 0:96 --output obj --quiet --language en --all-regions --answer OK --answer OK "
                       "--answer all");
  ASSERT_EQ(run.r.code, 0) << run.r.err;
  EXPECT_TRUE(run.logged("VANTRO part layout retry (whole, four corners / relax=")) << run.log;
  EXPECT_FALSE(run.logged("LEGACY FALLBACK OK")) << run.log;
  std::string obj, raw;
  ASSERT_NO_FATAL_FAILURE(read_objs(run.r.out, obj, raw));
  const zrv_test::SelectedFaces faces(zrv_test::step_model_path(model), {96});
  for (const std::string& path : {obj, raw}) {
    SCOPED_TRACE(path);
    const zve::QuadMesh m = quad_mesh_of(path);
    const zrv_test::CageOnFaces on = expect_sound_cage(path, m, faces);
    EXPECT_EQ(on.facing_in, 0);
    EXPECT_LE(on.unplaced, static_cast<int>(m.quads.size()) / 100);
    // The cage spans the whole face (63.554 mm2 as the host measures it), the thin tongues cut
    // off at the tips being a few hundredths of it.
    double area = 0.0;
    for (const auto& q : m.quads) area += zve::_length(m.quad_normal(q)) / 2.0;
    EXPECT_NEAR(area, 0.63554, 0.01);
  }
  // The raw cage lies on the face.
  double worst = 0.0;
  for (const auto& v : quad_mesh_of(raw).verts) worst = std::max(worst, faces.distance_to_faces(v));
  EXPECT_LE(worst, domain_tolerance(run));
}

}  // namespace

namespace {

// The lever's cylinder face 3 runs tangent into its flat face 5 from the flat face's inner side
// along two edges: a knife edge, beside which the two sheets lie within a hair of each other
// (0.017 mm apart 1 mm from the edge). Their region folds in every layout and is built face by
// face.
// The follow compensation of the cylinder's cage would push it through the flat face's sheet,
// where the flat face's cage then runs across it and the cylinder's quads lie nearer the flat
// face than their own, facing into the part as the flat face's sheet sees them: neither face's
// cage is compensated, and both lie on their faces, facing out, without crossing.
TEST(ZrvantroFoldedLayouts, FacesFoldedBackOntoEachOtherAtAKnifeEdgeKeepToTheirOwnSheets) {
  const char* model = "bm2_ec_lever-A.stp";
  const PrivateRun run("convert '" + zrv_test::step_model_path(model) +
                       "' --faces 0:3,0:5 --output obj --quiet --language en --all-regions --answer OK --answer OK "
                       "--answer all --answer OK --answer all --answer OK --answer all --answer all --answer all");
  ASSERT_EQ(run.r.code, 0) << run.r.err;
  EXPECT_TRUE(run.logged("faces built one by one, their cages on shared rims")) << run.log;
  const cli_test::ConvertedCage c =
      cli_test::expect_sound_cage_of(run, zrv_test::SelectedFaces(zrv_test::step_model_path(model), {3, 5}));
  EXPECT_EQ(c.on.facing_in, 0);
  EXPECT_LE(c.farthest_vertex, domain_tolerance(run));
}

}  // namespace
