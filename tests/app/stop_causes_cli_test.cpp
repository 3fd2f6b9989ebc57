// A run that stops because faces failed quad generation says, under its message, which region or
// face failed and the first failure the run logged for it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "apps/zrvantro/stop_causes.hpp"
#include "tests/app/cli_run.hpp"
#include "tests/app/sound_cage.hpp"
#include "tests/support/step_models.hpp"

namespace {

using cli_test::PrivateRun;
using Item = zr_vx_core::FailureCause::Item;

// The first failure text the log gives after the line `head` ("Region 1 FaceFallback 1 failed:"):
// the message of the traceback's first line, without its exception type.
std::string logged_failure(const std::string& log, const std::string& head) {
  const auto at = log.find(head + "\n");
  if (at == std::string::npos) return "";
  const auto from = at + head.size() + 1;
  const std::string line = log.substr(from, log.find('\n', from) - from);
  const auto colon = line.find(": ");
  return colon == std::string::npos ? line : line.substr(colon + 2);
}

TEST(ZrvantroStopCauses, AStopOnAFoldedFaceOfAClosedRegionNamesItUnderTheMessage) {
  // Four faces of the moulded part with two cells per side: face 0:0 forms a closed region (its
  // perimeter has the open rim of a tube), whose per-face grid folds over itself, and it cannot be
  // built alone either; face by face, its own build fails first on that rim.
  struct Case {
    std::string options, message, cause, log_head, wrap_open, wrap_close;
  };
  const std::string en =
      "zrvantro: convert stopped: Some faces failed quad generation. Processing stops and the command changes are "
      "rolled back. Details were written to the Temp log.\n";
  const std::vector<Case> cases = {
      {"--language en", en, "cause: region 1, face 0:0: ", "Region 1 VANTRO failed:",
       "cannot be built, neither with its region nor alone (VANTRO: ", ")"},
      {"--language ja",
       "zrvantro: convert stopped: Quad化に失敗した面があります。処理を中止してコマンド変更をロールバックします。"
       "詳細はTempログへ出力しました。\n",
       "cause: region 1, face 0:0: ", "Region 1 VANTRO failed:", "領域としても単独でも作れません（VANTRO: ", "）"},
      {"--language en --region-mode off", en, "cause: face 0:0: ", "Face 1 VANTRO failed:", "", ""},
  };
  const std::string model = fmt::format("'{}'", zrv_test::step_model_path("trj6_k1-ec-214.stp"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    const PrivateRun run("convert " + model + " --faces 0:0,0:6,0:8,0:15 --all-regions --density uniform --uv 2 " +
                         "--output obj --quiet " + c.options);
    EXPECT_EQ(run.r.code, 1) << run.r.out;
    const std::string reason = logged_failure(run.log, c.log_head);
    ASSERT_FALSE(reason.empty()) << run.log;
    // The message as it was, then the one failed item, then the log.
    const std::string log_line = cli_test::line_after(run.r.err, "log: ");
    ASSERT_FALSE(log_line.empty()) << run.r.err;
    const std::string prefix = c.message + c.cause + c.wrap_open + reason;
    EXPECT_EQ(run.r.err.rfind(prefix, 0), 0u) << run.r.err;
    EXPECT_NE(run.r.err.find(c.wrap_close + "\nlog: " + log_line + "\n"), std::string::npos) << run.r.err;
    EXPECT_EQ(std::count(run.r.err.begin(), run.r.err.end(), '\n'), 3) << run.r.err;
  }
  // What each run failed on, as its log gives it.
  const PrivateRun regions("convert " + model + " --faces 0:0,0:6,0:8,0:15 --all-regions --density uniform --uv 2 " +
                           "--output obj --quiet --language en");
  EXPECT_EQ(logged_failure(regions.log, "Region 1 FaceFallback 1 failed:"),
            "per-face fallback grid folds over itself: 2 folded cell pair(s)");
  const PrivateRun faces("convert " + model + " --faces 0:0,0:6,0:8,0:15 --all-regions --density uniform --uv 2 " +
                         "--output obj --quiet --language en --region-mode off");
  EXPECT_EQ(logged_failure(faces.log, "Face 1 VANTRO failed:").rfind(
                "region perimeter edges not found around a disk: perimeter loop 2 of 4 is an open rim of a tube", 0),
            0u)
      << faces.log;
}

// A run of the turbine wheel (the model's face numbers `places`) converts to a sound cage: quad
// only, manifold and consistently oriented, no quad crossing another or itself nor facing into
// the part, and every vertex of the raw cage on the selected faces as the host's evaluators
// measure them. The disk 0:1, run face 2, whose hole (the blade root's edge) touches its circle
// at (0, 62, 55) mm, is a strip from its circle to the hole closed there: the cage has a vertex at
// that point, and the log says how the hole was left open.
void expect_wheel_converts(const PrivateRun& run, const std::vector<int>& places) {
  ASSERT_EQ(run.r.code, 0) << run.r.out << run.r.err;
  std::string obj, raw;
  ASSERT_NO_FATAL_FAILURE(cli_test::read_obj_and_raw_or_obj(run.r.out, obj, raw));
  const zrv_test::SelectedFaces faces(zrv_test::step_model_path("ec_turbine-A.stp"), places);
  const zr_vantro_engine::QuadMesh cage = cli_test::quad_mesh_of(obj);
  const zrv_test::CageOnFaces on = cli_test::expect_sound_cage(obj, cage, faces);
  EXPECT_EQ(on.facing_in, 0);
  const double tolerance = cli_test::domain_tolerance(run) + (raw == obj ? cli_test::largest_follow_shift(run) : 0.0);
  const auto off = faces.vertices_off(cli_test::quad_mesh_of(raw).verts, tolerance);
  EXPECT_EQ(off.count, 0u) << "up to " << off.farthest << " cm off the faces";
  const zr_vantro_engine::Vec3 touch{0.0, 6.2, 5.5};
  EXPECT_TRUE(std::any_of(cage.verts.begin(), cage.verts.end(),
                          [&](const zr_vantro_engine::Vec3& v) { return zr_vantro_engine::_dist(v, touch) < 1e-6; }));
  EXPECT_NE(run.log.find("VANTRO hole rim: Face 2 hole loop 2 of 2 left open / cut quads="), std::string::npos) << run.log;
  EXPECT_NE(run.log.find("a strip closed where the hole touches the outline"), std::string::npos) << run.log;
  EXPECT_NE(run.log.find("rung 6 faces built alone: kept"), std::string::npos) << run.log;
}

TEST(ZrvantroStopCauses, AWalledHoleTouchingItsOutlineIsLeftOpenAsAStripRatherThanCrossItsWall) {
  // Eight faces round the hub of the turbine wheel form a closed region whose per-face patches
  // fold, so its faces are built one by one as each converts alone. Face 0:1 is a plane disk whose
  // hole touches its circle at a vertex, and face 0:0, the blade root, stands in that hole: no cut
  // of the disk's cage leaves the hole open (it lies within a cell of the disk's rim, and no ring
  // of quads reaches its rim at the vertex it shares with the outline), and its grid filled it,
  // through the root's cage, where the run stopped. The disk is now a strip from its circle to the
  // root's rim vertices closed at that vertex, built before the torus 0:8 round it, which takes
  // the strip's vertices on the circle: the run converts.
  const std::string model = fmt::format("'{}'", zrv_test::step_model_path("ec_turbine-A.stp"));
  const PrivateRun run("convert " + model +
                       " --faces 0:0-1,0:5,0:7-8,0:12,0:19,0:34 --all-regions --output obj --quiet --language en");
  expect_wheel_converts(run, {0, 1, 5, 7, 8, 12, 19, 34});
}

// The whole turbine wheel, one closed region whose per-face patches fold, built face by face as
// each face converts alone. Its faces' cages crossed in five places: the disk 0:1 over the root
// 0:0 standing in its walled hole, and with the torus 0:8 round it; the cylinder 0:9 and the cone
// 0:34, tubes whose fallback grids lapped over themselves; and the cone 0:50, whose own cage kept
// crossing the cages of the faces beside it (0:17, 0:26 and others) whatever its rims took. The
// tubes are built by the block road's grid they convert by alone, the cone gets its fallback grid,
// clear of those cages, and the disk is a strip closed where its hole touches its circle: the
// whole wheel converts to a sound cage.
TEST(ZrvantroStopCauses, TheWholeTurbineWheelConvertsWithTheDisksHoleLeftOpen) {
  const std::string model = fmt::format("'{}'", zrv_test::step_model_path("ec_turbine-A.stp"));
  const PrivateRun run("convert " + model + " --faces all --all-regions --all-parts --output obj --quiet --language en");
  std::vector<int> every(53);
  for (int f = 0; f < 53; ++f) every[static_cast<std::size_t>(f)] = f;
  expect_wheel_converts(run, every);
  for (const char* line : {"Face 10: BLOCK GRID ALONE OK", "Face 35: BLOCK GRID ALONE OK",
                           "Face 51: its own cage crosses the cages built before it; its fallback grid, clear of "
                           "them, is kept"})
    EXPECT_NE(run.log.find(line), std::string::npos) << line;
}

TEST(ZrvantroStopCauses, EachLineNamesTheItemItsSelectedFacesAndItsFirstFailure) {
  const std::vector<zrvantro::FaceRef> selection = {{0, 7}, {0, 3}, {1, 2}, {0, 4}, {0, 5}};
  struct Case {
    zrvantro::StopCause cause;
    std::string line;
  };
  const std::vector<Case> cases = {
      {{Item::region, 1, 0, {0, 1}, "per-face fallback grid folds over itself"},
       "cause: region 1 (faces 0:3, 0:7): per-face fallback grid folds over itself"},
      // Faces in model order, consecutive ones of a body as a range.
      {{Item::region, 3, 0, {0, 1, 2, 3, 4}, "legacy region grid produced no usable quads"},
       "cause: region 3 (faces 0:3-5, 0:7, 1:2): legacy region grid produced no usable quads"},
      {{Item::region, 2, 0, {2}, "x"}, "cause: region 2 (face 1:2): x"},
      {{Item::region_face, 2, 1, {3}, "per-face fallback produced no usable quads"},
       "cause: region 2, face 0:4: per-face fallback produced no usable quads"},
      // Two faces of a region whose cages cross each other.
      {{Item::region_face, 2, 1, {4, 3}, "built alone, their cages cross each other (3 quad pair(s))"},
       "cause: region 2, faces 0:4-5: built alone, their cages cross each other (3 quad pair(s))"},
      {{Item::face, 0, 5, {4}, "region perimeter edges not found around a disk:\n  perimeter loop 2 of 2\n"},
       "cause: face 0:5: region perimeter edges not found around a disk: perimeter loop 2 of 2"},
      // Faces the stop could not name in the selection.
      {{Item::region, 4, 0, {}, "y"}, "cause: region 4: y"},
      {{Item::region_face, 4, 2, {9}, "z"}, "cause: region 4, face 2 of the region: z"},
      {{Item::face, 0, 6, {}, "w"}, "cause: face 6 of the selection: w"},
  };
  for (const Case& c : cases) EXPECT_EQ(zrvantro::stop_cause_line(c.cause, selection), c.line);
}

}  // namespace
