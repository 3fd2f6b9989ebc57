// `zrvantro convert --region N` of a face with waists: the source face is cut exactly where the
// kept region needs it before the region is converted alone; `--all-regions` cuts nothing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "platform/workbench/mesh_bodies.hpp"
#include "tests/app/cli_run.hpp"

namespace {

using cli_test::line_after;
using cli_test::runCli;
using cli_test::slurp;

// Runs one conversion in its constructor and keeps what the checks need: the exit result, the
// log's text and the cage's extent along x. When the run names no OBJ, the extent stays inverted
// (1e9 to -1e9), so a check against a real coordinate fails.
struct NeckRun {
  cli_test::CliRun r;
  std::string log;
  double x_min = 1e9, x_max = -1e9;  // of the OBJ's vertices, read back in cm
  explicit NeckRun(const std::string& args) {
    static int calls = 0;
    // The process id and the counter give each run its own directory, so neither test processes
    // side by side nor successive runs in one process mix their files.
    const auto tmp =
        std::filesystem::temp_directory_path() / fmt::format("zrv_cli_neck_{}_{}", ::getpid(), ++calls);
    std::filesystem::create_directories(tmp);
    r = runCli(args, "TMPDIR='" + tmp.string() + "'");
    const std::string path = line_after(r.out, "log: ");
    if (!path.empty()) log = slurp(path);
    const std::string obj = line_after(r.out, "OBJ: ");
    if (!obj.empty()) {
      const auto mesh = platform::workbench::read_obj_mesh(obj, platform::MeshUnits::MillimeterMeshUnit);
      for (const auto& p : mesh.nodes) x_min = std::min(x_min, p[0]), x_max = std::max(x_max, p[0]);
    }
  }
  // Also false when the run named no log, so a check that a line is absent means something only
  // beside one that another line is present.
  bool logged(const std::string& text) const { return log.find(text) != std::string::npos; }
};

TEST(NeckPresplitCli, AClickedLobeIsCutAtItsOwnWaistsOnly) {
  // Face 17 is the three-lobe prism's top; its plan has two cuts and three regions.
  struct Case {
    const char* region;
    int splits;
    double x0, x1;
  };
  // Region 1 ends at one waist, x = 6, and takes one split; region 2 lies between the waists at 6
  // and 12 and takes two. The plan logged is the same for both: 2 cuts, 3 parts.
  for (const Case& c : {Case{"1", 1, 0, 6}, Case{"2", 2, 6, 12}}) {
    const NeckRun run(fmt::format("convert fixture:threeLobePrism --faces 17 --region {}", c.region));
    ASSERT_EQ(run.r.code, 0) << run.r.out << run.r.err;
    EXPECT_TRUE(run.logged("presplit batch reuses accepted topology-neutral calculation: cuts=2 / parts=3 / "
                           "signatureMatch=YES"));
    EXPECT_TRUE(run.logged(fmt::format("presplit v1.7.73 batch complete: sourceSplits={} / existingCuts=0 / "
                                       "partialSelection=True / finalSelectedFaces=1",
                                       c.splits)));
    EXPECT_NEAR(run.x_min, c.x0, 1e-4) << c.region;
    EXPECT_NEAR(run.x_max, c.x1, 1e-4) << c.region;
  }
  // With nothing cut, the cage spans the three lobes of 6 cm, from 0 to 18.
  const NeckRun all("convert fixture:threeLobePrism --faces 17 --all-regions");
  ASSERT_EQ(all.r.code, 0) << all.r.out << all.r.err;
  EXPECT_TRUE(all.logged("presplit v1.7.97 skipped: scope=merge_all"));
  EXPECT_FALSE(all.logged("presplit v1.7.73 batch start"));
  EXPECT_NEAR(all.x_min, 0.0, 1e-3);
  EXPECT_NEAR(all.x_max, 18.0, 1e-3);
}

TEST(NeckPresplitCli, ATopDividedAtTheWaistNeedsNoSplit) {
  const NeckRun run("convert fixture:threeLobePrismDivided --faces 4,9 --region 1");
  ASSERT_EQ(run.r.code, 0) << run.r.out << run.r.err;
  // The edge already at x = 6 serves as the cut: none is made, one is counted as existing, and the
  // next line's count of 1 includes it.
  EXPECT_TRUE(run.logged("presplit v1.7.73 batch complete: sourceSplits=0 / existingCuts=1 / partialSelection=True"));
  EXPECT_TRUE(run.logged("presplit: 1 source-side neck split(s) / partialSelection=True / fallbackNeeded=False"));
  EXPECT_NEAR(run.x_min, 0.0, 1e-3);
  EXPECT_NEAR(run.x_max, 6.0, 1e-3);
}

}  // namespace
