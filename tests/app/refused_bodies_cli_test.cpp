// Models read in part, given to the built program: a body the kernel's checker refuses is listed
// by `faces` with its reason and cannot be converted, while the sound body beside it keeps its
// number and converts; text the parser cannot read is counted once and converts nothing less.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/app/cli_run.hpp"
#include "platform/workbench/design.hpp"
#include "tests/support/selected_faces.hpp"
#include "tests/support/step_models.hpp"

namespace {

using cli_test::CliRun;
using cli_test::PrivateRun;
using cli_test::runCli;

const char* const kCrossedLoop =
    "wire of face #172 is not valid by the kernel's checker (BRepCheck_SelfIntersectingWire)";

std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

struct Box {
  double lo[3], hi[3];
};

// The cage of a run, as built on the faces (centimetres; before follow compensation moves its
// vertices off them), has the area `area`, and every vertex lies in one of the boxes grown by `tol`.
void expectCage(const std::string& out, const std::vector<Box>& boxes, double area, double tol) {
  std::string obj, raw;
  ASSERT_NO_FATAL_FAILURE(cli_test::read_obj_and_raw_or_obj(out, obj, raw));
  const auto mesh = cli_test::quad_mesh_of(raw);
  ASSERT_FALSE(mesh.quads.empty());
  for (const auto& v : mesh.verts) {
    bool inside = false;
    for (const auto& b : boxes) {
      bool in = true;
      for (int i = 0; i < 3; ++i) in = in && v[i] >= b.lo[i] - tol && v[i] <= b.hi[i] + tol;
      inside = inside || in;
    }
    EXPECT_TRUE(inside) << v[0] << "," << v[1] << "," << v[2];
  }
  EXPECT_NEAR(cli_test::surface_area(mesh), area, 1e-3);
}

}  // namespace

TEST(ZrvantroRefusedBodies, FacesListsTheRefusedBodyWithItsReasonAndTheOthersInTheirPlaces) {
  // crossed_loop_bodies.stp: a box whose top face's loop crosses itself (opened by the reader
  // into a shell, so listed after the solids), a sound box and an open tray.
  const std::string path = zrv_test::step_model_path("crossed_loop_bodies.stp");
  const CliRun r = runCli("faces '" + path + "'");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::istringstream in(r.out);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 16u) << r.out;
  EXPECT_EQ(lines[0], "model " + path);
  EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(body 0 Body1 token=\S+ solid faces=6)"))) << lines[1];
  EXPECT_EQ(lines[8], std::string("body 1 Body2 refused: ") + kCrossedLoop);
  EXPECT_TRUE(std::regex_match(lines[9], std::regex(R"(body 2 Body3 token=\S+ open faces=5)"))) << lines[9];
  // The sound box's faces: 10 x 20, 20 x 30 and 10 x 30 mm, two of each; the tray's floor of
  // 10 x 20 mm and its walls 5 mm tall.
  const std::regex row(R"(  face (\d) token=\S+ type=Plane area=([0-9.]+) mm2 loops=1 edges=4)");
  auto areasOf = [&](std::size_t first, std::size_t n) {
    std::multiset<double> areas;
    for (std::size_t i = first; i < first + n; ++i) {
      std::smatch m;
      EXPECT_TRUE(std::regex_match(lines[i], m, row)) << lines[i];
      if (m.empty()) continue;
      EXPECT_EQ(std::stoul(m[1]), i - first);
      areas.insert(std::stod(m[2]));
    }
    return areas;
  };
  EXPECT_EQ(areasOf(2, 6), (std::multiset<double>{200, 200, 300, 300, 600, 600}));
  EXPECT_EQ(areasOf(10, 5), (std::multiset<double>{50, 50, 100, 100, 200}));
  EXPECT_EQ(lines[15], "total: 3 bodies (1 refused), 11 faces (11 Plane)");
}

TEST(ZrvantroRefusedBodies, AConvertSelectingARefusedBodysFaceStopsWithItsReasonAndTheOthersConvert) {
  const std::string path = zrv_test::step_model_path("crossed_loop_bodies.stp");
  for (const char* list : {"1:0", "0:0,1:5", "1:9"}) {
    SCOPED_TRACE(list);
    const CliRun r = runCli("convert '" + path + "' --faces " + list);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string("zrvantro: convert: body 1 was refused when the model was read, its faces cannot be "
                                 "selected: ") +
                         kCrossedLoop + "\n");
  }
  const CliRun missing = runCli("convert '" + path + "' --faces 3:0");
  EXPECT_EQ(missing.code, 2);
  EXPECT_EQ(missing.err, "zrvantro: convert: body 3 does not exist (the model has 3 bodies)\n");
  // Body 2 is the tray, 80 mm along x; `all` is the sound box and the tray, and nothing of the
  // refused box at the origin.
  const Box box{{4, 0, 0}, {5, 2, 3}}, tray{{8, 0, 0}, {9, 2, 0.5}};
  const CliRun trayRun = runCli("convert '" + path + "' --faces 2:0-4");
  ASSERT_EQ(trayRun.code, 0) << trayRun.err << trayRun.out;
  expectCage(trayRun.out, {tray}, 1 * 2 + 2 * (1 * 0.5 + 2 * 0.5), 1e-3);
  const CliRun all = runCli("convert '" + path + "' --faces all");
  ASSERT_EQ(all.code, 0) << all.err << all.out;
  expectCage(all.out, {box, tray}, 22 + 5, 1e-3);
}

TEST(ZrvantroRefusedBodies, TheSweepsFaceNumbersAreTheListingsWithTheRefusedBodyKeepingItsNumber) {
  // The checks that read a run back (and the sweep that draws selections) number bodies as
  // `faces` lists them: the tray is body 2 there though it is the design's second open body.
  auto design = platform::workbench::WorkbenchDesign::fromStepFile(zrv_test::step_model_path("crossed_loop_bodies.stp"));
  EXPECT_EQ(zrv_test::listed_body(design, 0), 0u);
  EXPECT_EQ(zrv_test::listed_body(design, 1), 2u);
  EXPECT_EQ(zrv_test::open_body(design, 0), std::optional<std::size_t>(0));
  EXPECT_EQ(zrv_test::open_body(design, 1), std::nullopt);
  EXPECT_EQ(zrv_test::open_body(design, 2), std::optional<std::size_t>(1));
  EXPECT_EQ(zrv_test::face_places(design, "0:5,2:0-4"), (std::vector<int>{5, 6, 7, 8, 9, 10}));
  EXPECT_THROW(zrv_test::face_places(design, "1:0"), std::invalid_argument);
}

TEST(ZrvantroRefusedBodies, TextTheParserCannotReadIsCountedOnceAndTheBoxConverts) {
  const std::string path = zrv_test::step_model_path("annotated_box.stp");
  const CliRun faces = runCli("faces '" + path + "'");
  ASSERT_EQ(faces.code, 0) << faces.err;
  EXPECT_NE(faces.out.find("\ntotal: 1 bodies, 6 faces (6 Plane)\nnote: 2 annotation entities not read\n"),
            std::string::npos)
      << faces.out;
  const PrivateRun run("convert '" + path + "' --faces all");
  ASSERT_EQ(run.r.code, 0) << run.r.err << run.r.out;
  EXPECT_EQ(occurrences(run.log, "2 annotation entities not read"), 1u) << run.log;
  expectCage(run.r.out, {Box{{0, 0, 0}, {1, 2, 3}}}, 22, 1e-3);
}
