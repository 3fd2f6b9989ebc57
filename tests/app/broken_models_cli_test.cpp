// Broken models given to the built program: edited copies of a real model (non-finite and huge
// numbers in a control point, a vertex and a weight), a cut-short file, a syntax fault and a
// folder. A broken text or a folder is refused by `faces` and by `convert` with one line naming
// the file and the entity, and exit code 1; a number of one body's own entities that is no length
// refuses that body alone, named the same way; the unedited model and a sound edit still load.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <fstream>
#include <string>
#include <vector>

#include "tests/app/cli_run.hpp"
#include "tests/support/step_models.hpp"

namespace {

using cli_test::CliRun;
using cli_test::runCli;
using cli_test::slurp;

// Pieces of splinecage.stp that the edits change: a control point of B-spline surface #236,
// the point of vertex #220, and surface #236 itself (made rational, with weights).
const std::string kControlPoint = "#275=CARTESIAN_POINT('',(-7.96652159381264,";
const std::string kVertexPoint = "#279=CARTESIAN_POINT('',(-11.5505976355345,";
const std::string kSurface =
    "#236=B_SPLINE_SURFACE_WITH_KNOTS('',1,3,((#269,#270,#271,#272,#273),(#274,\n"
    "#275,#276,#277,#278)),.UNSPECIFIED.,.F.,.F.,.F.,(2,2),(4,1,4),(0.,4.01188035713928),\n"
    "(0.,3.51465881598738,6.4250404627203),.UNSPECIFIED.);";

std::string rationalSurface(const std::string& weight) {
  return "#236=(BOUNDED_SURFACE()B_SPLINE_SURFACE(1,3,((#269,#270,#271,#272,#273),(#274,\n"
         "#275,#276,#277,#278)),.UNSPECIFIED.,.F.,.F.,.F.)B_SPLINE_SURFACE_WITH_KNOTS((2,2),(4,1,4),\n"
         "(0.,4.01188035713928),(0.,3.51465881598738,6.4250404627203),.UNSPECIFIED.)\n"
         "GEOMETRIC_REPRESENTATION_ITEM()RATIONAL_B_SPLINE_SURFACE(((1.,1.,1.,1.,1.),(1.,1.," +
         weight + ",1.,1.)))REPRESENTATION_ITEM('')SURFACE());";
}

class BrokenModels : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("zrv_broken_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    original_ = slurp(zrv_test::step_model_path("splinecage.stp"));
    ASSERT_NE(original_.find(kControlPoint), std::string::npos);
    ASSERT_NE(original_.find(kVertexPoint), std::string::npos);
    ASSERT_NE(original_.find(kSurface), std::string::npos);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // A copy of the model with `from` replaced by `to`, written as `name`.
  std::string edited(const std::string& name, const std::string& from, const std::string& to) const {
    std::string text = original_;
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return write(name, text);
  }
  std::string write(const std::string& name, const std::string& text) const {
    const auto path = dir_ / name;
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }

  std::filesystem::path dir_;
  std::string original_;
};

TEST_F(BrokenModels, EachIsRefusedWithOneLineNamingTheFileAndEntityAndExitOne) {
  // Where the file's text is broken (the parser meets a word it cannot read as a number, a file cut
  // short, a syntax fault) or is no model, the whole file is refused.
  struct Case {
    std::string name, path, expect;
  };
  const std::string cp = kControlPoint, vp = kVertexPoint;
  const std::string cx = "#275=CARTESIAN_POINT('',(", vx = "#279=CARTESIAN_POINT('',(";
  std::vector<Case> cases = {
      {"control point NaN", edited("cp_nan.stp", cp, cx + "NaN,"),
       "B-spline surface #236 has a control point (point #275) whose coordinates cannot be read"},
      {"vertex NaN", edited("v_nan.stp", vp, vx + "NaN,"),
       "vertex #220 has a point (point #279) whose coordinates cannot be read"},
      // The parser reads no number from "NaN" and records its fault: the weight is never set.
      {"weight NaN", edited("w_nan.stp", kSurface, rationalSurface("NaN")), "B-spline surface #236 cannot be read ("},
      {"cut short", write("cut.stp", original_.substr(0, original_.size() / 2)),
       "is not a readable STEP file (its text is broken or cut short)"},
      {"syntax fault", edited("syntax.stp", "#14=CURVE_STYLE(", "#14=CURVE_STYLE(("),
       "is not a readable STEP file: Undefined Parsing: Line 31: Incorrect syntax"},
      {"folder", dir_.string(), "is a folder, not a STEP file"},
  };
  for (const auto& c : cases) {
    for (const std::string& command : {"faces '" + c.path + "'", "convert '" + c.path + "' --faces 0 --quiet"}) {
      SCOPED_TRACE(c.name + ": " + command);
      const CliRun r = runCli(command);
      EXPECT_EQ(r.code, 1);
      EXPECT_EQ(r.out, "");
      ASSERT_FALSE(r.err.empty());
      EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
      EXPECT_NE(r.err.find("'" + c.path + "'"), std::string::npos) << r.err;
      EXPECT_NE(r.err.find(c.expect), std::string::npos) << r.err;
    }
  }
}

TEST_F(BrokenModels, ABadNumberOfOneShellRefusesThatShellAloneNamingTheEntity) {
  // The spline cage's four shells are bodies of their own; surface #236 and vertex #220 belong to
  // the first. A number that is read but is no length refuses that body, named by the entity, and
  // the three others open in their places; a face of it cannot be converted.
  struct Case {
    std::string name, path, reason;
  };
  const std::string cp = kControlPoint, vp = kVertexPoint;
  const std::string cx = "#275=CARTESIAN_POINT('',(", vx = "#279=CARTESIAN_POINT('',(";
  const std::vector<Case> cases = {
      {"control point Inf", edited("cp_inf.stp", cp, cx + "1.E400,"),
       "B-spline surface #236 has a non-finite control point (point #275)"},
      {"control point 1e300", edited("cp_huge.stp", cp, cx + "1.E300,"),
       "B-spline surface #236 has a control point (point #275) with coordinate 1e+300, beyond the model size limit "
       "of 1e+06 mm"},
      {"vertex Inf", edited("v_inf.stp", vp, vx + "-1.E400,"), "vertex #220 has a non-finite point (point #279)"},
      {"vertex 1e300", edited("v_huge.stp", vp, vx + "1.E300,"),
       "vertex #220 has a point (point #279) with coordinate 1e+300, beyond the model size limit of 1e+06 mm"},
      {"weight Inf", edited("w_inf.stp", kSurface, rationalSurface("1.E400")),
       "B-spline surface #236 has a non-finite weight"},
      {"weight 1e300", edited("w_huge.stp", kSurface, rationalSurface("1.E300")),
       "B-spline surface #236 has weights from 1 to 1e+300; they must lie within a factor of 1e+06 of each other"},
      {"weight 0", edited("w_zero.stp", kSurface, rationalSurface("0.")),
       "B-spline surface #236 has a weight of 0; weights must be positive"},
  };
  const CliRun sound = runCli("faces '" + zrv_test::step_model_path("splinecage.stp") + "'");
  ASSERT_EQ(sound.code, 0) << sound.err;
  // The sound model's lines of bodies 1 to 3 and their faces.
  const std::string others = sound.out.substr(sound.out.find("\nbody 1 ") + 1, sound.out.find("\ntotal:") - sound.out.find("\nbody 1 "));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CliRun faces = runCli("faces '" + c.path + "'");
    EXPECT_EQ(faces.code, 0) << faces.err;
    EXPECT_EQ(faces.err, "");
    EXPECT_EQ(faces.out.rfind("model " + c.path + "\nbody 0 Body1 refused: " + c.reason + "\n", 0), 0u) << faces.out;
    // The other shells as the sound model lists them, but for their tokens (the design's own).
    std::string listed = faces.out.substr(faces.out.find("\nbody 1 ") + 1);
    listed = listed.substr(0, listed.find("\ntotal:") + 1);
    const std::regex token("token=\\S+");
    EXPECT_EQ(std::regex_replace(listed, token, "token"), std::regex_replace(others, token, "token"));
    EXPECT_NE(faces.out.find("\ntotal: 4 bodies (1 refused), 3 faces (3 Nurbs)\n"), std::string::npos) << faces.out;
    const CliRun refused = runCli("convert '" + c.path + "' --faces 0 --quiet");
    EXPECT_EQ(refused.code, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "zrvantro: convert: body 0 was refused when the model was read, its faces cannot be "
                           "selected: " + c.reason + "\n");
  }
}

TEST_F(BrokenModels, TheUneditedModelAndASoundRationalEditStillLoad) {
  for (const std::string& path :
       {zrv_test::step_model_path("splinecage.stp"), edited("w_two.stp", kSurface, rationalSurface("2."))}) {
    const CliRun r = runCli("faces '" + path + "'");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("total: 4 bodies, 4 faces (4 Nurbs)"), std::string::npos) << r.out;
  }
}

}  // namespace
