// `zrvantro convert` of selections whose cage once left part of a selected face bare while the
// run reported every face converted. Each now either converts with every selected face under its
// cage, measured on the written files with the host's evaluators, or stops, naming the bare
// face, before anything is written.
#include <gtest/gtest.h>

#include <algorithm>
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
  const char* language;  // --language
  const char* bare;      // the face (B:F) the run stops at, or "" where it converts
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

void expect_covered_or_stopped(const CoverageCase& c) {
  const std::string model = zrv_test::step_model_path(c.model);
  const PrivateRun run(fmt::format("convert '{}' --faces {} --all-regions --all-parts --output obj --quiet --language {}",
                                   model, c.select, c.language));
  if (*c.bare) {
    EXPECT_NE(run.r.code, 0) << run.r.out;
    const std::string text = run.r.out + run.r.err;
    const std::string stop =
        std::string(c.language) == "ja"
            ? fmt::format("最終OBJ制御メッシュが選択面 {} の一部を覆っていません。ケージから外れた標本点: ", c.bare)
            : fmt::format("The final OBJ control mesh leaves part of selected face {} uncovered: sample points off the "
                          "cage: ",
                          c.bare);
    EXPECT_NE(text.find(stop), std::string::npos) << text;
    EXPECT_NE(text.find(std::string(c.language) == "ja" ? "出力せずコマンド変更をロールバックします。"
                                                          : "Output stops and command changes are rolled back."),
              std::string::npos)
        << text;
    // Nothing was written for the host to import.
    EXPECT_TRUE(cli_test::line_after(run.r.out, "OBJ: ").empty()) << run.r.out;
    EXPECT_TRUE(run.logged("OUTPUT CAGE COVERAGE FAILED")) << run.log;
    return;
  }
  ASSERT_EQ(run.r.code, 0) << run.r.out << run.r.err;
  EXPECT_TRUE(run.logged("OUTPUT CAGE COVERAGE OK")) << run.log;
  std::string obj, raw;
  ASSERT_NO_FATAL_FAILURE(cli_test::read_obj_and_raw_or_obj(run.r.out, obj, raw));
  const zve::QuadMesh before = quad_mesh_of(raw), written = quad_mesh_of(obj);
  const auto design = platform::workbench::WorkbenchDesign::fromStepFile(model);
  const zrv_test::SelectedFaces faces(design, zrv_test::face_places(design, c.select));
  // Every sample point of every selected face lies within the tolerance and the compensation's
  // move of the cage before compensation, and the sag share of the nearest quad besides.
  const double reach = TOLERANCE_CM + compensation_move(before, written);
  const zr_vx_core::CoverageGap gap = zr_vx_core::_cage_coverage_gap(before, faces.faces(), reach);
  ASSERT_EQ(gap.faces.size(), faces.faces().size());
  for (std::size_t f = 0; f < gap.faces.size(); ++f) {
    EXPECT_GT(gap.faces[f].points, 0u) << "face " << f;
    EXPECT_EQ(gap.faces[f].uncovered, 0u) << "face " << f << ": up to " << gap.faces[f].farthest * 10.0 << " mm";
  }
}

TEST(ZrvantroCageCoverage, SelectionsOnceLeftPartlyBareConvertCoveredOrStopNamingTheFace) {
  const std::vector<CoverageCase> cases = {
      // A pin 4.6 mm across: two half-cylinder faces and the two disks at its ends, laid coarse
      // by the 1 mm minimum element length; follow compensation pushes the coarse cage out
      // onto the curve.
      {"bug25045_ick_0433.stp", "0:0,0:1,0:2,0:3", "en", ""},
      // Two half cylinders, two cones and the two end disks of a small body.
      {"bug28345_30338.stp", "1:0-5", "en", ""},
      // A cylinder 50 mm across and 180 mm long, each half laid three columns wide.
      {"trj3_t2-db-214.stp", "1:0,1:1,1:2,1:3", "en", ""},
      // Four B-spline faces of the block (two of them three-sided): the cage leaves part of the
      // first bare, farther off than the compensation moved it.
      {"trj3_t2-db-214.stp", "0:6,0:7,0:8,0:9", "en", "0:6"},
      {"trj3_t2-db-214.stp", "0:6,0:7,0:8,0:9", "ja", "0:6"},
  };
  for (const CoverageCase& c : cases) {
    SCOPED_TRACE(fmt::format("{} --faces {} --language {}", c.model, c.select, c.language));
    expect_covered_or_stopped(c);
  }
}

}  // namespace
