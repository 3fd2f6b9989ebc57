// The `zrvantro faces` and `zrvantro demo` commands, run as the built program.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "platform/api/design.hpp"
#include "tests/app/cli_run.hpp"
#include "platform/workbench/design.hpp"
#include "tests/support/step_models.hpp"

namespace {

using cli_test::CliRun;
using cli_test::runCli;
using cli_test::slurp;

// One parsed face row. The printed face number is not kept, so a row is known by its position in
// the vector, which is the order of the output.
struct FaceRow {
  std::string token, type;
  double areaMm2;
  int loops, edges;
};

// Lines that do not fit the pattern are skipped without an error, so a change in the row format
// shows up as a wrong row count. Callers therefore check the size before they read the rows.
std::vector<FaceRow> faceRows(const std::string& out) {
  std::vector<FaceRow> rows;
  // The area group takes digits and points only: a negative area or one with an exponent fails the
  // whole row.
  const std::regex row(R"(^  face (\d+) token=(\S+) type=(\S+) area=([0-9.]+) mm2 loops=(\d+) edges=(\d+)$)");
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_match(line, m, row)) rows.push_back({m[2], m[3], std::stod(m[4]), std::stoi(m[5]), std::stoi(m[6])});
  }
  return rows;
}

}  // namespace

TEST(ZrvantroFaces, ListsTheSamplePartsTwentyThreeFaces) {
  const CliRun r = runCli("faces '" + zrv_test::step_model_path("face_recognition_sample_part.stp") + "'");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  auto rows = faceRows(r.out);
  ASSERT_EQ(rows.size(), 23u) << r.out;
  std::map<std::string, int> kinds;
  // A set drops duplicates, so its size reaches 23 only if no two faces share a token.
  std::set<std::string> tokens;
  int withHoles = 0;
  for (const auto& f : rows) {
    ++kinds[f.type];
    tokens.insert(f.token);
    EXPECT_GT(f.areaMm2, 0.0);
    EXPECT_GE(f.edges, 1);
    // One loop is the face's outer boundary, so a second one means an opening in it.
    withHoles += f.loops > 1 ? 1 : 0;
  }
  EXPECT_EQ(kinds["Plane"], 17);
  EXPECT_EQ(kinds["Cylinder"], 6);
  EXPECT_EQ(tokens.size(), 23u);
  EXPECT_EQ(withHoles, 2);
  EXPECT_NE(r.out.find("total: 1 bodies, 23 faces (6 Cylinder, 17 Plane)"), std::string::npos);
}

TEST(ZrvantroFaces, RowsMatchTheDesignWithAreasInSquareMillimetres) {
  const std::string path = zrv_test::step_model_path("as1_pe_203.stp");
  const CliRun r = runCli("faces '" + path + "'");
  ASSERT_EQ(r.code, 0) << r.err;
  auto rows = faceRows(r.out);
  ASSERT_EQ(rows.size(), 160u);
  EXPECT_NE(r.out.find("total: 18 bodies, 160 faces (70 Cylinder, 90 Plane)"), std::string::npos);
  // The same faces in the same order as the design (in centimetres) holds them.
  auto design = platform::workbench::WorkbenchDesign::fromStepFile(path);
  auto bodies = design->rootComponent()->bRepBodies();
  // Counts on across the bodies without a reset, because the rows form one flat list, body after
  // body.
  std::size_t k = 0;
  for (std::size_t b = 0; b < bodies->count(); ++b) {
    auto faces = bodies->item(b)->faces();
    for (std::size_t f = 0; f < faces->count(); ++f, ++k) {
      auto face = faces->item(f);
      // Stops the test before `rows[k]` would read past the end, should the design hold more faces
      // than were printed.
      ASSERT_LT(k, rows.size());
      // One square centimetre is 100 square millimetres, so a face of 40 in the design must be
      // printed as 4000. The margin covers the rounding of the printed decimals.
      EXPECT_NEAR(rows[k].areaMm2, face->area() * 100.0, 1e-3);
      EXPECT_EQ(rows[k].loops, static_cast<int>(face->loops()->count()));
      EXPECT_EQ(rows[k].edges, static_cast<int>(face->edges()->count()));
      EXPECT_EQ(rows[k].type, platform::surfaceTypeName(face->geometry()->surfaceType()));
    }
  }
  EXPECT_EQ(k, 160u);
}

TEST(ZrvantroFaces, BadInputGivesOneErrorLineAndFails) {
  const auto dir = std::filesystem::temp_directory_path();
  const auto notStep = dir / "zrv_cli_not_step.stp";
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // command reads it.
  std::ofstream(notStep) << "this is not a model\n";
  const auto noShapes = dir / "zrv_cli_no_shapes.stp";
  // A STEP file with its header in place and an empty DATA section, so the failure comes from
  // having no shapes and not from unreadable text.
  std::ofstream(noShapes) << "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\n"
                             "FILE_NAME('e','2026-01-01T00:00:00',(''),(''),'','','');\n"
                             "FILE_SCHEMA(('AUTOMOTIVE_DESIGN { 1 0 10303 214 1 1 1 1 }'));\nENDSEC;\nDATA;\nENDSEC;\n"
                             "END-ISO-10303-21;\n";
  for (const std::string& path : {std::string("/nonexistent/part.stp"), notStep.string(), noShapes.string()}) {
    const CliRun r = runCli("faces '" + path + "'");
    EXPECT_NE(r.code, 0) << path;
    EXPECT_EQ(r.out, "") << path;
    ASSERT_FALSE(r.err.empty()) << path;
    // The first line break is also the last character, so there is exactly one line. Empty text
    // would pass here too, as `npos` equals 0 - 1, which is why it is ruled out just before.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    EXPECT_EQ(r.err.rfind("zrvantro: error: ", 0), 0u) << r.err;
  }
  const CliRun usage = runCli("faces");
  EXPECT_EQ(usage.code, 2);
  EXPECT_NE(usage.err.find("usage: zrvantro faces MODEL.step"), std::string::npos);
  const CliRun unknown = runCli("no-such-command");
  EXPECT_NE(unknown.code, 0);
}

TEST(ZrvantroFaces, TakesAFixtureAndAModelNamedWithADashAfterTheEndOfTheOptions) {
  // A fixture, as `convert` takes it: the workbench's box of 80 x 50 x 100 mm.
  const CliRun box = runCli("faces fixture:box");
  ASSERT_EQ(box.code, 0) << box.err;
  EXPECT_EQ(box.out.rfind("model fixture:box\nbody 0 ", 0), 0u) << box.out;
  const auto rows = faceRows(box.out);
  ASSERT_EQ(rows.size(), 6u) << box.out;
  std::multiset<double> areas;
  for (const auto& r : rows) areas.insert(r.areaMm2);
  // Each pair of opposite sides gives one area twice: 80 x 50 = 4000, 50 x 100 = 5000, 80 x 100 =
  // 8000. The multiset keeps the duplicates and ignores the order of the faces.
  EXPECT_EQ(areas, (std::multiset<double>{4000, 4000, 5000, 5000, 8000, 8000}));
  const CliRun unknown = runCli("faces fixture:nothing");
  EXPECT_EQ(unknown.code, 1);
  EXPECT_EQ(unknown.err.rfind("zrvantro: error: no fixture named 'nothing' (known: ", 0), 0u) << unknown.err;

  // A model whose name begins with a dash: after `--`, for `faces` and for `convert`.
  const auto dir = std::filesystem::temp_directory_path() / ("zrv_cli_dash_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::filesystem::copy_file(zrv_test::step_model_path("annotated_box.stp"), dir / "-box.stp",
                             std::filesystem::copy_options::overwrite_existing);
  // The command runs inside the folder so that the bare name `-box.stp` can be given; a full path
  // would begin with a slash and never look like an option.
  const std::string in_dir = "cd '" + dir.string() + "' &&";
  const CliRun listed = runCli("faces -- -box.stp", in_dir);
  EXPECT_EQ(listed.code, 0) << listed.err;
  EXPECT_NE(listed.out.find("\ntotal: 1 bodies, 6 faces (6 Plane)\n"), std::string::npos) << listed.out;
  const CliRun converted = runCli("convert --faces 0 --output obj --quiet -- -box.stp", in_dir);
  EXPECT_EQ(converted.code, 0) << converted.err;
  EXPECT_NE(converted.out.find("converted: 1 / not converted: 0"), std::string::npos) << converted.out;
  // Without `--` the name is an option the commands do not know; after it, one model only.
  for (const std::string args : {"faces -box.stp", "convert --faces 0 -box.stp", "convert --faces 0 -- -box.stp x.stp"}) {
    SCOPED_TRACE(args);
    const CliRun r = runCli(args, in_dir);
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("usage: zrvantro "), std::string::npos) << r.err;
  }
  // The checks made since the folder was created are EXPECTs, which do not leave the test, so a
  // failed one still lets this clean-up run.
  std::filesystem::remove_all(dir);
}
