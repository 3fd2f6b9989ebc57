// `zrvantro convert` runs the deferred T-spline step after the command, pumping the workbench
// host's events on its own clock, and prints what the step did.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "apps/zrvantro/deferred_step.hpp"
#include "tests/app/cli_run.hpp"

using namespace cli_test;

namespace {

// A run in a temporary folder of its own, in English.
CliRun run_in_own_folder(const std::string& args) {
  static int calls = 0;
  const auto tmp = std::filesystem::temp_directory_path() / ("zrv_cli_deferred_" + std::to_string(::getpid()) + "_" +
                                                            std::to_string(++calls));
  std::filesystem::create_directories(tmp);
  auto r = runCli(args + " --quiet --language en", "TMPDIR='" + tmp.string() + "'");
  std::filesystem::remove_all(tmp);
  return r;
}

}  // namespace

TEST(DeferredCli, TheDefaultModeLeavesOneTSplineBodyInAnOpenFormAndShowsNoBox) {
  const auto r = run_in_own_folder("convert fixture:boxFilletedVerticalEdges --faces all");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(line_after(r.out, "deferred T-spline step (organic_form): "), "ended after 4.5 s on the host's clock");
  EXPECT_NE(r.out.find("\n  DEFERRED[0d-autoA] Create-Form fired (text command)\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n  DEFERRED[0d-autoB] Form readiness: activeEditObject / attempt=0\n"), std::string::npos);
  EXPECT_EQ(line_after(r.out, "deferred ending: "),
            "automatic Form route: auto-finish, the T-spline body is left in the open Form");
  EXPECT_EQ(line_after(r.out, "Form feature: "), "Form1 (open for editing)");
  // One T-spline body holding every quad of the OBJ.
  const std::string ts = line_after(r.out, "T-spline body: ");
  ASSERT_FALSE(ts.empty()) << r.out;
  const auto quads = ts.substr(ts.find("quads=") + 6, ts.find(' ', ts.find("quads=")) - ts.find("quads=") - 6);
  EXPECT_NE(ts.find("(OBJ quads=" + quads + ")"), std::string::npos) << ts;
  EXPECT_GT(std::stoi(quads), 100);
  EXPECT_EQ(r.out.find("T-spline body: ", r.out.find("T-spline body: ") + 1), std::string::npos);
  EXPECT_EQ(line_after(r.out, "boxes: "), "none");
  EXPECT_EQ(line_after(r.out, "timeline group: "), "none");
}

// Runs of one user share the add-in's log file. Three started at once in one folder each print
// their own deferred step once, and none prints another's.
TEST(DeferredCli, RunsAtOnceInOneFolderEachPrintTheirOwnStep) {
  const auto tmp = std::filesystem::temp_directory_path() / ("zrv_cli_deferred_shared_" + std::to_string(::getpid()));
  std::filesystem::create_directories(tmp);
  const std::string args = "convert fixture:boxFilletedVerticalEdges --faces all --quiet --language en";
  std::vector<std::future<CliRun>> runs;
  for (int k = 0; k < 3; ++k)
    runs.push_back(std::async(std::launch::async, [&] { return runCli(args, "TMPDIR='" + tmp.string() + "'"); }));
  for (auto& f : runs) {
    const CliRun r = f.get();
    ASSERT_EQ(r.code, 0) << r.err;
    auto count = [&](const std::string& line) {
      int n = 0;
      for (auto at = r.out.find(line); at != std::string::npos; at = r.out.find(line, at + 1)) ++n;
      return n;
    };
    EXPECT_EQ(count("\n  DEFERRED[0d-autoA] Create-Form fired (text command)\n"), 1) << r.out;
    EXPECT_EQ(count("\n  FORM HANDOFF CONTRACT OK"), 1) << r.out;
    EXPECT_EQ(line_after(r.out, "deferred ending: "),
              "automatic Form route: auto-finish, the T-spline body is left in the open Form");
  }
  std::filesystem::remove_all(tmp);
}

TEST(DeferredCli, TheConvertMeshDialogModeLeavesTheDialogOpen) {
  const auto r = run_in_own_folder("convert fixture:boxFilletedVerticalEdges --faces all --output mesh_convert_dialog");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(line_after(r.out, "deferred T-spline step (mesh_convert_dialog): "), "ended after 1.5 s on the host's clock");
  EXPECT_EQ(line_after(r.out, "deferred ending: "), "Convert Mesh dialog mode: the dialog is left open");
  EXPECT_EQ(line_after(r.out, "open dialog: "), "ParaMeshConvertCommand");
  EXPECT_EQ(line_after(r.out, "boxes: "), "none");
  EXPECT_EQ(line_after(r.out, "T-spline bodies: "), "none");
}

TEST(DeferredCli, TheTSplineModeIsNoItemOfTheDialog) {
  // The command line runs through the dialog, whose output format offers no T-spline item: the
  // T-spline route of the deferred step is reached from its own tests (tests/deferred).
  const auto r = run_in_own_folder("convert fixture:boxFilletedVerticalEdges --faces all --output tspline");
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "zrvantro: convert: --output tspline: the dialog has no T-spline output item (organic_form, mesh, "
                   "mesh_convert_dialog, obj)\n");
}

TEST(DeferredCli, AnObjOrMeshRunHasNoDeferredStep) {
  const auto r = run_in_own_folder("convert fixture:box --faces 0 --output obj");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(line_after(r.out, "deferred T-spline step: "), "not wanted");
  EXPECT_EQ(r.out.find("deferred ending: "), std::string::npos);
}

TEST(DeferredCli, TheObjQuadCountReadsFourCorneredFacesOnly) {
  const auto path = std::filesystem::temp_directory_path() / ("zrv_quads_" + std::to_string(::getpid()) + ".obj");
  {
    std::ofstream out(path);
    out << "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 2 0 0\nf 1 2 3 4\nf 2 5 3\nf 1/1 2/2 3/3 4/4\n";
  }
  EXPECT_EQ(zrvantro::obj_quad_count(path.string()), 2);
  EXPECT_EQ(zrvantro::obj_quad_count("/nonexistent/zrv.obj"), 0);
  std::filesystem::remove(path);
}
