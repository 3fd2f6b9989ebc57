// Models read in part, given to the built program: a body the kernel's checker refuses, or whose
// own entities hold a fault, is listed by `faces` with its reason and cannot be converted, while
// the sound bodies beside it keep their numbers and convert; text the parser cannot read, and what
// the reader mends itself, is counted once and converts nothing less.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/app/cli_run.hpp"
#include "tests/app/sound_cage.hpp"
#include "platform/workbench/design.hpp"
#include "tests/support/design_faces.hpp"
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

TEST(ZrvantroRefusedBodies, AModelWhoseNamesAreAllUnsetOpensWithANoteAndConvertsWhole) {
  // OCC22459-TEST2.stp gives no entity a name ("$"): the reader reads each as an empty one and
  // says so, which is no fault of the shapes. Beside its three shells lie curve sets, one with an
  // unbounded line: they are no part of the design and are only noted.
  const std::string path = zrv_test::step_model_path("OCC22459-TEST2.stp");
  const CliRun faces = runCli("faces '" + path + "'");
  ASSERT_EQ(faces.code, 0) << faces.err;
  EXPECT_EQ(faces.err, "");
  EXPECT_NE(faces.out.find("\ntotal: 3 bodies, 8 faces (8 Nurbs)\n"
                           "note: 831 entities whose name is not text (as an unset name $ is) read with an empty name\n"
                           "note: compound #46 (curves or points without faces, left out) reaches 1e+100 mm from the "
                           "origin\n"),
            std::string::npos)
      << faces.out;
  EXPECT_EQ(occurrences(faces.out, " refused"), 0u) << faces.out;
  // The whole model converts, its notes logged once.
  const cli_test::PrivateRun run("convert '" + path + "' --faces all --all-regions --all-parts --output obj --language en");
  ASSERT_EQ(run.r.code, 0) << run.r.err << run.r.out;
  EXPECT_NE(run.r.out.find("Selected faces: 8 / converted: 8 / not converted: 0"), std::string::npos) << run.r.out;
  EXPECT_EQ(occurrences(run.log, "831 entities whose name is not text"), 1u);
  const cli_test::ConvertedCage c =
      cli_test::expect_sound_cage_of(run, zrv_test::SelectedFaces(path, {0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_LE(c.farthest_vertex, cli_test::largest_follow_shift(run) + 0.05);
}

TEST(ZrvantroRefusedBodies, AnAssemblysNutWithAnEdgeEndingNowhereIsRefusedAtEachPlaceAndTheOthersOpenInTheirs) {
  // bug31292.stp: an assembly of 18 bodies (five parts), whose nut's edge #69 ends at an entity
  // the file does not hold. The nut is refused wherever the assembly places it; every other body
  // opens where it stands, as in the same file with the edge ending at its vertex #72.
  const std::string path = zrv_test::step_model_path("bug31292.stp");
  const std::string reason = "edge #69 cannot be read (Parameter n0.3 (edge_end) : Unresolved reference)";
  const std::string whole_path = (std::filesystem::temp_directory_path() /
                                  ("zrv_cli_bug31292_whole_" + std::to_string(::getpid()) + ".stp"))
                                     .string();
  {
    std::string text = cli_test::slurp(path);
    const std::string from = "#69 = EDGE_CURVE('',#70,#18446744073709551615,#74,.T.);";
    ASSERT_NE(text.find(from), std::string::npos);
    text.replace(text.find(from), from.size(), "#69 = EDGE_CURVE('',#70,#72,#74,.T.);");
    std::ofstream(whole_path, std::ios::binary) << text;
  }
  const auto read = platform::workbench::WorkbenchDesign::fromStepFile(path);
  const auto whole = platform::workbench::WorkbenchDesign::fromStepFile(whole_path);
  std::filesystem::remove(whole_path);
  const auto all = zrv_test::bodies_of(whole);
  ASSERT_EQ(all.size(), 18u);
  ASSERT_EQ(read->refusedBodies().size(), 8u);
  const auto nut_area = all[read->refusedBodies()[0].index]->area();
  for (std::size_t b = 0; b < all.size(); ++b) {
    SCOPED_TRACE(b);
    const std::optional<std::size_t> open = zrv_test::open_body(read, b);
    if (!open) {
      // A nut: eight faces, the same part at each place.
      EXPECT_EQ(all[b]->faces()->count(), 8u);
      EXPECT_NEAR(all[b]->area(), nut_area, 1e-9);
      continue;
    }
    const auto body = zrv_test::bodies_of(read).at(*open);
    EXPECT_EQ(body->name(), "Body" + std::to_string(b + 1));
    EXPECT_EQ(body->faces()->count(), all[b]->faces()->count());
    EXPECT_NEAR(body->area(), all[b]->area(), 1e-9);
    const auto at = zrv_test::face_bounds(zrv_test::faces_of(body)[0]), there = zrv_test::face_bounds(zrv_test::faces_of(all[b])[0]);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(at.first[i], there.first[i], 1e-9);
      EXPECT_NEAR(at.second[i], there.second[i], 1e-9);
    }
  }
  // `faces` lists every place, the first a refused nut's, and the total counts them.
  const CliRun r = runCli("faces '" + path + "'");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out.rfind("model " + path + "\nbody 0 Body1 refused: " + reason + "\nbody 1 Body2 refused: " + reason +
                            "\nbody 2 Body3 token=",
                        0),
            0u)
      << r.out;
  EXPECT_EQ(occurrences(r.out, " refused: " + reason + "\n"), 8u);
  EXPECT_NE(r.out.find("\ntotal: 18 bodies (8 refused), 96 faces (54 Nurbs, 42 Plane)\n"), std::string::npos) << r.out;
  // A nut's face cannot be selected; the rod beside it (body 2, four faces) converts.
  const CliRun nut = runCli("convert '" + path + "' --faces 4:0 --quiet");
  EXPECT_EQ(nut.code, 1);
  EXPECT_EQ(nut.err, "zrvantro: convert: body 4 was refused when the model was read, its faces cannot be selected: " +
                         reason + "\n");
  const cli_test::PrivateRun rod("convert '" + path + "' --faces 2:0-3 --all-regions --all-parts --output obj --language en");
  ASSERT_EQ(rod.r.code, 0) << rod.r.err << rod.r.out;
  const zrv_test::SelectedFaces rod_faces(read, zrv_test::face_places(read, "2:0-3"));
  cli_test::expect_sound_cage_of(rod, rod_faces);
  // The cage as built, before follow compensation moved it, lies on the rod's faces.
  std::string obj, raw;
  ASSERT_NO_FATAL_FAILURE(cli_test::read_obj_and_raw_or_obj(rod.r.out, obj, raw));
  const auto cage = cli_test::quad_mesh_of(raw);
  ASSERT_FALSE(cage.quads.empty());
  for (const auto& v : cage.verts) EXPECT_LE(rod_faces.distance_to_faces(v), 1e-3);
}
