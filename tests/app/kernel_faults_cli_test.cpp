// `zrvantro convert` of a model on which the kernel faults when the display mesh of a large face
// of revolution is made in pieces: the run ends normally, converting or stopping with one
// message, and what it converts is a sound cage: quads only, manifold and consistently wound,
// facing out of the faces, no quad crossing another.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>

#include "tests/app/cli_run.hpp"
#include "tests/app/sound_cage.hpp"
#include "tests/support/selected_faces.hpp"
#include "tests/support/step_models.hpp"

namespace {

using cli_test::PrivateRun;

// The lines of `text` that hold more than blanks.
int lines_of(const std::string& text) {
  int n = 0;
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    if (text.find_first_not_of(" \t\r", from) < end) ++n;
    from = end + 1;
  }
  return n;
}

}  // namespace

TEST(ZrvantroKernelFaults, TheFaceOfRevolutionWithItsNeighbourConvertsOrStopsWithOneMessage) {
  const std::string model = zrv_test::step_model_path("divided_revolution_pair.stp");
  const PrivateRun run(fmt::format("convert '{}' --faces all --all-regions --output obj --quiet --language en", model));
  // -1: the program ended by a signal.
  ASSERT_TRUE(run.r.code == 0 || run.r.code == 1) << "exit " << run.r.code << "\n" << run.r.err;
  if (run.r.code == 1) {
    // One message, besides the line that names the log.
    const int log_lines = cli_test::line_after(run.r.err, "log: ").empty() ? 0 : 1;
    EXPECT_EQ(lines_of(run.r.err) - log_lines, 1) << run.r.err;
    return;
  }
  const cli_test::ConvertedCage cage = cli_test::expect_sound_cage_of(run, zrv_test::SelectedFaces(model, {0, 1}));
  EXPECT_EQ(cage.on.facing_in, 0);
  EXPECT_GT(cage.on.facing_out, 0);
  EXPECT_EQ(cage.on.unplaced, 0);
  // The raw cage lies on the faces, its filled hole in the plane of the ring, and its rim on the
  // chords of the dome's 73 mm circle as the run samples it: 48 chords, 0.156 mm inside the circle
  // at their middles, more than the domain's tessellation stands off the faces.
  std::string obj, raw;
  ASSERT_NO_FATAL_FAILURE(cli_test::read_obj_and_raw_or_obj(run.r.out, obj, raw));
  const zrv_test::SelectedFaces faces(model, {0, 1});
  const double tolerance = cli_test::domain_tolerance(run) + (raw == obj ? cli_test::largest_follow_shift(run) : 0.0);
  EXPECT_EQ(cli_test::boundary_samples(run), 48);
  const auto off = faces.vertices_off(cli_test::quad_mesh_of(raw).verts, tolerance, cli_test::boundary_samples(run));
  EXPECT_EQ(off.count, 0u) << "up to " << off.farthest << " cm off the faces";
}
