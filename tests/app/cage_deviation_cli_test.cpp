// `zrvantro convert` on the region and per-face roads reports how far its cage lies from the
// selected faces: the summary's output-cage deviation is the largest distance of five samples per
// quad, as the host's evaluators measure it on the cage the run wrote, and its verdict says
// whether that keeps within the run's tolerance.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "tests/app/cli_run.hpp"
#include "tests/app/sound_cage.hpp"
#include "tests/support/selected_faces.hpp"
#include "tests/support/step_models.hpp"

namespace {

namespace zve = zr_vantro_engine;
using cli_test::PrivateRun;
using cli_test::quad_mesh_of;
using cli_test::read_obj_and_raw_or_obj;

// The summary's deviation line: surface and shared-edge figures and the requested tolerance (mm),
// and the verdict.
struct DeviationLine {
  bool found = false;
  double surface = 0.0, edge = 0.0, requested = 0.0;
  bool met = false;
};

DeviationLine deviation_line(const std::string& log) {
  static const std::regex line(
      R"(Output Quad-cage deviation \(five samples per Quad\): surface ([0-9.e+-]+) mm / conservative shared-edge )"
      R"(bound ([0-9.e+-]+) mm \(requested ([0-9.e+-]+) mm\) / met=(True|False))");
  std::smatch m;
  DeviationLine d;
  if (!std::regex_search(log, m, line)) return d;
  d.found = true;
  d.surface = std::stod(m[1]);
  d.edge = std::stod(m[2]);
  d.requested = std::stod(m[3]);
  d.met = m[4] == "True";
  return d;
}

// The largest distance (mm) from the faces of five points of each quad's bilinear patch: its
// centre and the points halfway from it to the middles of its sides.
double worst_sample_mm(const zve::QuadMesh& m, const zrv_test::SelectedFaces& faces) {
  static constexpr std::array<std::array<double, 2>, 5> at{{{0.5, 0.5}, {0.25, 0.5}, {0.75, 0.5}, {0.5, 0.25}, {0.5, 0.75}}};
  double worst = 0.0;
  for (const auto& q : m.quads) {
    const auto& p00 = m.verts[static_cast<std::size_t>(q[0])];
    const auto& p10 = m.verts[static_cast<std::size_t>(q[1])];
    const auto& p11 = m.verts[static_cast<std::size_t>(q[2])];
    const auto& p01 = m.verts[static_cast<std::size_t>(q[3])];
    for (const auto& [u, v] : at) {
      zve::Vec3 p{};
      for (int k = 0; k < 3; ++k)
        p[k] = (1 - u) * (1 - v) * p00[k] + u * (1 - v) * p10[k] + u * v * p11[k] + (1 - u) * v * p01[k];
      worst = std::max(worst, faces.off_faces(p).nearest());
    }
  }
  return 10.0 * worst;
}

TEST(ZrvantroCageDeviation, TheRegionAndPerFaceRoadsReportTheDeviationTheirCagesHave) {
  const struct {
    const char* model;
    const char* faces;
    const char* settings;
    std::vector<int> numbers;  // the same faces by their place in the model's face list
  } cases[] = {
      // A flat plate with a round hole the cage fills, the cylinder and the plane beside it, as
      // four regions.
      {"bm2_ec_lever-A.stp", "0:16,0:17,0:25,0:30", " --all-regions", {16, 17, 25, 30}},
      // Two free-form faces of the handset, as one region and one by one.
      {"bug27693_cornetta-step.stp", "0:4,0:21", " --all-regions", {4, 21}},
      {"bug27693_cornetta-step.stp", "0:4,0:21", " --all-regions --region-mode off", {4, 21}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.model) + " " + c.faces + c.settings);
    const PrivateRun run("convert '" + zrv_test::step_model_path(c.model) + "' --faces " + c.faces +
                         " --output obj --quiet --language en" + c.settings);
    ASSERT_EQ(run.r.code, 0) << run.r.err;
    const DeviationLine d = deviation_line(run.log);
    ASSERT_TRUE(d.found) << run.log;
    std::string obj, raw;
    ASSERT_NO_FATAL_FAILURE(read_obj_and_raw_or_obj(run.r.out, obj, raw));
    const zrv_test::SelectedFaces faces(zrv_test::step_model_path(c.model), c.numbers);
    const zve::QuadMesh m = quad_mesh_of(obj);
    cli_test::expect_sound_cage(obj, m, faces);
    // The figure is the cage's: measured on the faces' tessellation at a quarter of the run's
    // tolerance, it differs from the faces' own distances by at most that much.
    EXPECT_NEAR(d.surface, worst_sample_mm(m, faces), 0.25 * d.requested + 1e-4);
    // Met when the surfaces keep within the run's tolerance and the rims within it or the
    // shared-edge division tolerance where that is larger, each with a margin of 2 %.
    std::smatch edge_tol;
    ASSERT_TRUE(std::regex_search(run.log, edge_tol, std::regex(R"(shared-edge division tolerance: ([0-9.e+-]+) mm)")));
    const double rim_tol = std::max(d.requested, std::stod(edge_tol[1]));
    EXPECT_EQ(d.met, d.surface <= 1.02 * d.requested && d.edge <= 1.02 * rim_tol);
  }
}

// The block strategy measures its grids and the cage it writes on the faces themselves: the
// summary's output-cage figure and the pre-compensation figure are the largest distances of five
// samples per quad of the OBJ and of the raw OBJ as the host's evaluators measure them, never
// less, to the figures' printed digits.
TEST(ZrvantroCageDeviation, TheBlockRoadReportsTheDistanceItsCagesHave) {
  const char* model = "bug27693_cornetta-step.stp";
  const PrivateRun run("convert '" + zrv_test::step_model_path(model) + "' --faces 0:8 --output obj --quiet --language en");
  ASSERT_EQ(run.r.code, 0) << run.r.err;
  ASSERT_TRUE(run.logged("SYNC BLOCKS 5.25 OK")) << run.log;
  const DeviationLine d = deviation_line(run.log);
  ASSERT_TRUE(d.found) << run.log;
  std::smatch raw_line;
  ASSERT_TRUE(std::regex_search(run.log, raw_line,
                                std::regex(R"(Pre-compensation Quad-cage sampled deviation: surface ([0-9.e+-]+) mm)")));
  const double raw_surface = std::stod(raw_line[1]);
  std::string obj, raw;
  ASSERT_NO_FATAL_FAILURE(read_obj_and_raw_or_obj(run.r.out, obj, raw));
  ASSERT_NE(obj, raw);
  const zrv_test::SelectedFaces faces(zrv_test::step_model_path(model), {8});
  for (const auto& [figure, path] : {std::pair{d.surface, obj}, std::pair{raw_surface, raw}}) {
    SCOPED_TRACE(path);
    const double worst = worst_sample_mm(quad_mesh_of(path), faces);
    EXPECT_GE(figure, worst * (1.0 - 1e-5));
    EXPECT_NEAR(figure, worst, 1e-5 * worst + 1e-7);
  }
}

}  // namespace

namespace {

using cli_test::largest_follow_shift;

// The lever's face 32 is a full band of a cone between circles of radius 2 cm (at z = 8.6 cm,
// round x = 19, y = 16) and about 2.6 cm. As a region of its own it was mapped as a disk with its
// narrow circle filled: the run reported success with a flat lid up to 15 mm off the cone. It is a
// tube and is built as one.
TEST(ZrvantroCageDeviation, AConeBandIsBuiltWithoutALidOverItsNarrowRim) {
  const char* model = "bm2_ec_lever-A.stp";
  const PrivateRun run("convert '" + zrv_test::step_model_path(model) +
                       "' --faces 0:16,0:18,0:26,0:28,0:31,0:32 --output obj --quiet --language en --all-regions "
                       "--answer OK --answer OK --answer all");
  ASSERT_EQ(run.r.code, 0) << run.r.err;
  std::string obj, raw;
  ASSERT_NO_FATAL_FAILURE(read_obj_and_raw_or_obj(run.r.out, obj, raw));
  const zrv_test::SelectedFaces faces(zrv_test::step_model_path(model), {16, 18, 26, 28, 31, 32});
  const zve::QuadMesh m = quad_mesh_of(obj);
  cli_test::expect_sound_cage(obj, m, faces);
  // Nothing spans the narrow circle, and every vertex lies on a face (or over a hole of one, on its
  // surface), as far off as the follow compensation moved it at most.
  const double tolerance = cli_test::domain_tolerance(run) + largest_follow_shift(run);
  std::size_t in_disk = 0, off = 0;
  double worst = 0.0;
  for (const auto& v : m.verts) {
    in_disk += std::abs(v[2] - 8.6) < 0.01 && std::hypot(v[0] - 19.0, v[1] - 16.0) < 1.99 ? 1 : 0;
    if (faces.distance(v) <= tolerance) continue;
    const double d = faces.off_faces(v).nearest();
    worst = std::max(worst, d);
    off += d > tolerance ? 1 : 0;
  }
  EXPECT_EQ(in_disk, 0u);
  EXPECT_EQ(off, 0u) << "up to " << worst << " cm off the faces";
}

}  // namespace
