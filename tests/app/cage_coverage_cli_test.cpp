// `zrvantro convert` of selections whose coarse cages the selection sweep found off parts of the
// selected faces while the run reported every face converted. Each converts with every selected
// face under its cage, measured on the written files with the host's evaluators, as far off as
// the run measured its cage to stand from the faces and no farther.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/workbench/design.hpp"
#include "tests/app/cli_run.hpp"
#include "tests/support/selected_faces.hpp"
#include "tests/support/step_models.hpp"
#include "zr_vantro_engine/vec.hpp"
#include "zr_vx_core/host/cage_coverage.hpp"

namespace {

namespace zve = zr_vantro_engine;
using cli_test::PrivateRun;
using cli_test::quad_mesh_of;

// The run's default tolerance (cm).
constexpr double TOLERANCE_CM = 0.001;

struct CoverageCase {
  const char* model;     // a file of tests/data/step
  const char* select;    // --faces as the command line takes it
};

// The largest move of a vertex between the cage before follow compensation and the written cage
// (cm): the two files list the same vertices in the same order.
double compensation_move(const zve::QuadMesh& raw, const zve::QuadMesh& out) {
  EXPECT_EQ(raw.verts.size(), out.verts.size());
  double move = 0.0;
  for (std::size_t v = 0; v < std::min(raw.verts.size(), out.verts.size()); ++v)
    move = std::max(move, zve::_dist(raw.verts[v], out.verts[v]));
  return move;
}

// The deviation of the cage before follow compensation from its faces that the run's log
// reports (cm).
double logged_raw_deviation(const PrivateRun& run) {
  static const std::regex line(R"(Pre-compensation Quad-cage sampled deviation: surface ([0-9.e+-]+) mm)");
  std::smatch m;
  EXPECT_TRUE(std::regex_search(run.log, m, line)) << run.log;
  return m.empty() ? 0.0 : std::stod(m[1]) / 10.0;
}

void expect_covered(const CoverageCase& c) {
  const std::string model = zrv_test::step_model_path(c.model);
  const PrivateRun run(fmt::format("convert '{}' --faces {} --all-regions --all-parts --output obj --quiet --language en",
                                   model, c.select));
  ASSERT_EQ(run.r.code, 0) << run.r.out << run.r.err;
  EXPECT_TRUE(run.logged("OUTPUT CAGE COVERAGE OK")) << run.log;
  std::string obj, raw;
  ASSERT_NO_FATAL_FAILURE(cli_test::read_obj_and_raw_or_obj(run.r.out, obj, raw));
  const zve::QuadMesh before = quad_mesh_of(raw), written = quad_mesh_of(obj);
  const auto design = platform::workbench::WorkbenchDesign::fromStepFile(model);
  const zrv_test::SelectedFaces faces(design, zrv_test::face_places(design, c.select));
  // Every sample point of every selected face lies within the tolerance, the compensation's move
  // and twice the measured deviation of the cage before compensation, and the sag share of the
  // nearest quad besides.
  const double deviation = logged_raw_deviation(run);
  const double reach =
      TOLERANCE_CM + compensation_move(before, written) + zr_vx_core::COVER_DEVIATION_FACTOR * deviation;
  const zr_vx_core::CoverageGap gap = zr_vx_core::_cage_coverage_gap(before, faces.faces(), reach);
  ASSERT_EQ(gap.faces.size(), faces.faces().size());
  for (std::size_t f = 0; f < gap.faces.size(); ++f) {
    EXPECT_GT(gap.faces[f].points, 0u) << "face " << f;
    EXPECT_EQ(gap.faces[f].uncovered, 0u) << "face " << f << ": up to " << gap.faces[f].farthest * 10.0 << " mm";
  }
  // The farthest point is a coarse cage's sag, as far as the cage's own measured deviation and
  // not many times that: a bare part of a face would lie a cell or more off.
  EXPECT_LE(gap.farthest, 1.5 * deviation + TOLERANCE_CM + compensation_move(before, written));
}

TEST(ZrvantroCageCoverage, CoarseCagesTheSweepFoundOffTheirFacesCoverEverySelectedFace) {
  const std::vector<CoverageCase> cases = {
      // A pin 4.6 mm across: two half-cylinder faces and the two disks at its ends, laid coarse
      // by the 1 mm minimum element length; follow compensation pushes the coarse cage out
      // onto the curve.
      {"bug25045_ick_0433.stp", "0:0,0:1,0:2,0:3"},
      // Two half cylinders, two cones and the two end disks of a small body.
      {"bug28345_30338.stp", "1:0-5"},
      // A cylinder 50 mm across and 180 mm long, each half laid three columns wide.
      {"trj3_t2-db-214.stp", "1:0,1:1,1:2,1:3"},
      // Four B-spline faces of the block (two of them three-sided), 1.3 mm off at most.
      {"trj3_t2-db-214.stp", "0:6,0:7,0:8,0:9"},
      // Three faces of the link rod; one region's cage lies 0.076 mm off its face, beyond the
      // 0.01 mm tolerance, for the 1 mm minimum element length.
      {"linkrods.step", "0:5,0:7,0:10"},
  };
  for (const CoverageCase& c : cases) {
    SCOPED_TRACE(fmt::format("{} --faces {}", c.model, c.select));
    expect_covered(c);
  }
}

}  // namespace
