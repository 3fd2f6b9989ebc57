// `zrvantro convert` of bodies that touch without sharing topology: a pin sitting in a plate's
// bore, both selected whole. Each body's cage follows its own faces; the two cages meet only
// where the solids touch, measured against the model's faces.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "tests/app/cli_run.hpp"
#include "tests/app/sound_cage.hpp"
#include "tests/support/cage_on_faces.hpp"
#include "tests/support/region_cage_checks.hpp"
#include "tests/support/selected_faces.hpp"
#include "tests/support/step_models.hpp"
#include "zr_vx_core/host/quad_obj_builder.hpp"

namespace {

using cli_test::line_after;
using cli_test::PrivateRun;
using cli_test::quad_mesh_of;

std::vector<int> positions(int first, int count) {
  std::vector<int> out(static_cast<std::size_t>(count));
  std::iota(out.begin(), out.end(), first);
  return out;
}

// How two touching bodies are converted: the model (in tests/data/step), the faces selected
// (`select`, with the answers to the run's boxes and any setting), and the faces of each body
// among them at their positions in the model's face list.
struct TouchingSelection {
  std::string model;
  std::string select;
  std::vector<int> first, second;
  double vertex_off = 0.001;  // cm: how far the raw cage's vertices may lie off the faces
  bool cages_meet = true;     // whether the two bodies' cages meet beyond sharing rim vertices
};

// Two touching bodies of `t`. The run converts; its cage is quads only, manifold and consistently
// turned, every vertex on the selected faces, and every pair of quads that meet lies where the
// two solids touch: each quad of the pair has a corner on the other body's faces within
// `contact` (cm; twice the cages' largest deviation from their faces: the bores' chords of
// as1_pe_203 lie 0.27 mm inside their walls), and no pair of quads that lie on one body's faces
// alone meets. Quads that lie on one body's faces only face out of it. Answers the run for the
// checks of each case.
void expect_bodies_meet_only_where_they_touch(const TouchingSelection& t, double contact = 2.0 * 0.0272,
                                              std::string* log = nullptr) {
  const std::string model = zrv_test::step_model_path(t.model);
  const std::vector<int>& first = t.first;
  const std::vector<int>& second = t.second;
  const PrivateRun run("convert '" + model + "' --faces " + t.select + " --all-regions --output obj --quiet --language en");
  ASSERT_EQ(run.r.code, 0) << run.r.err;
  if (log) *log = run.log;
  const std::string obj = line_after(run.r.out, "OBJ: ");
  const auto counts = zr_vx_core::_verify_obj_quad_only(obj);
  EXPECT_GT(counts.quad, 0);
  EXPECT_EQ(counts.tri + counts.other, 0);
  const zr_vantro_engine::QuadMesh cage = quad_mesh_of(obj);
  const zrv_test::CageTopology topology = zrv_test::cage_topology(cage);
  EXPECT_EQ(topology.nonmanifold_edges, 0);
  EXPECT_EQ(topology.same_direction_edges, 0);

  std::vector<int> both = first;
  both.insert(both.end(), second.begin(), second.end());
  const zrv_test::SelectedFaces all(model, both), one(model, first), other(model, second);
  // Every vertex of the raw cage lies on the faces; the output's, as far off as the follow
  // compensation moved them.
  std::string obj_again, raw;
  ASSERT_NO_FATAL_FAILURE(cli_test::read_obj_and_raw_or_obj(run.r.out, obj_again, raw));
  double farthest = 0.0, farthest_raw = 0.0;
  for (const auto& v : cage.verts) farthest = std::max(farthest, all.distance_to_faces(v));
  for (const auto& v : quad_mesh_of(raw).verts) farthest_raw = std::max(farthest_raw, all.distance_to_faces(v));
  EXPECT_LE(farthest_raw, t.vertex_off);
  EXPECT_LE(farthest, t.vertex_off + cli_test::largest_follow_shift(run));

  auto nearest_corner = [&](std::size_t q, const zrv_test::SelectedFaces& faces) {
    double best = 1e300;
    for (int v : cage.quads[q]) best = std::min(best, faces.distance_to_faces(cage.verts[static_cast<std::size_t>(v)]));
    return best;
  };
  auto centre_of = [&](std::size_t q) {
    zr_vantro_engine::Vec3 centre{0.0, 0.0, 0.0};
    for (int v : cage.quads[q])
      for (int k = 0; k < 3; ++k) centre[k] += cage.verts[static_cast<std::size_t>(v)][k] / 4.0;
    return centre;
  };
  const zrv_test::CageOnFaces on = zrv_test::measure_cage_on_faces(cage, all.probe(), 1000000);
  EXPECT_FALSE(on.truncated);
  EXPECT_EQ(on.self_crossing, 0u);
  EXPECT_EQ(on.unplaced, 0);
  // The two bodies' cages meet (the contact is there to be measured).
  if (t.cages_meet) {
    EXPECT_GT(on.crossing_pairs, 0u);
  }
  std::set<std::size_t> crossing;
  std::size_t within_one_body = 0;
  for (const auto& [a, b] : on.first_crossings) {
    const auto qa = static_cast<std::size_t>(a), qb = static_cast<std::size_t>(b);
    crossing.insert({qa, qb});
    // A pair whose quads both lie on the faces of one body and off the other's crossed within
    // that body's cage.
    const zr_vantro_engine::Vec3 ca = centre_of(qa), cb = centre_of(qb);
    const bool a_one = one.distance(ca) <= contact, a_other = other.distance(ca) <= contact;
    const bool b_one = one.distance(cb) <= contact, b_other = other.distance(cb) <= contact;
    if ((a_one && !a_other && b_one && !b_other) || (a_other && !a_one && b_other && !b_one)) ++within_one_body;
  }
  EXPECT_EQ(within_one_body, 0u);
  std::size_t away = 0;
  for (const std::size_t q : crossing)
    if (nearest_corner(q, one) > contact || nearest_corner(q, other) > contact) ++away;
  EXPECT_EQ(away, 0u);

  // Orientation of the quads off the contact, against the one body's faces they lie on.
  int facing_in = 0, measured = 0;
  for (std::size_t q = 0; q < cage.quads.size(); ++q) {
    const zr_vantro_engine::Vec3 centre = centre_of(q);
    const bool on_one = one.distance(centre) <= contact, on_other = other.distance(centre) <= contact;
    if (on_one == on_other) continue;
    const auto foot = (on_one ? one : other).foot_and_normal(centre);
    if (!foot) continue;
    ++measured;
    if (zr_vantro_engine::_dot(cage.quad_normal(cage.quads[q]), foot->second) < 0.0) ++facing_in;
  }
  EXPECT_GT(measured, static_cast<int>(cage.quads.size()) / 2);
  EXPECT_EQ(facing_in, 0);
}

// The plate (body 0, 18 faces: top and bottom with six bores, each bore two half cylinders) with
// the pin in one of its bores (body 2, after the 16 faces of body 1): the pin's shaft (R = 12.7 cm)
// lies on the bore's wall and passes through the plate's top and bottom at the bore's rims.
TEST(ZrvantroTouchingBodies, APinInAPlatesBoreConvertsWithItsCageMeetingThePlatesOnlyWhereTheyTouch) {
  expect_bodies_meet_only_where_they_touch({"as1_pe_203.stp", "0:0-17,2:0-6", positions(0, 18), positions(34, 7)});
}

// A bracket (body 1, 16 faces: its two three-bore plates among them) with the pin through one of
// its bores (body 4): the pin's shaft lies on the bore's wall, its head stands on the bracket's
// face round the bore and touches the bracket's side face along a line. Each cage of the bracket
// takes the rim vertices of the bracket's own cages only: its bore's walls keep their own columns
// (they took the shaft's before and had 106 rim vertices for the 48 of the walls without the
// pin), the rings of its three-bore faces lie on those walls' vertices, and the side faces' rims
// stay off the head's edge; before, the bracket's face with the pin's head crossed its side
// faces and the run stopped with the cage crossing itself.
TEST(ZrvantroTouchingBodies, ABracketWithAPinThroughItsBoreConvertsWithEachRingOnItsOwnWalls) {
  std::string log;
  ASSERT_NO_FATAL_FAILURE(expect_bodies_meet_only_where_they_touch(
      {"as1_pe_203.stp", "1:0-15,4:0-6 --answer OK --answer OK --answer all --answer OK --answer all",
       positions(18, 16), positions(49, 7)},
      2.0 * 0.0272, &log));
  // The bracket's two three-bore faces open their three walled holes each, every ring on the 48
  // rim vertices of its own walls' cages.
  std::size_t rings = 0;
  for (std::size_t at = log.find(" of 4 left open / cut quads="); at != std::string::npos;
       at = log.find(" of 4 left open / cut quads=", at + 1)) {
    ++rings;
    const std::string line = log.substr(at, log.find('\n', at) - at);
    EXPECT_NE(line.find("rim vertices=48 / shared with the cages on the rim=48"), std::string::npos) << line;
  }
  EXPECT_EQ(rings, 6u) << log;
}

// A half ring (body 1 face 15: a plane with one bore near its outer rim) with the walls of its bore
// (body 1 face 25) and of the bore under it in the plate it lies on (body 0 face 28), with and
// without that plate's face (body 0 face 14): the ring's hole is walled. The ring's own cage
// inverts quads wherever its hole is filled, so its region is built as its face converts alone:
// its fallback grid, cut at the outline's four corners, with the walled hole opened on the walls'
// rims, lying on the plate's cage. Before, that grid's quads, named by the face alone, were of no
// known body: lying on the plate's cage they crossed it, and the run stopped on the ring's region
// ("VANTRO produced 221 locally inverted quads"; on the whole as1_motor model its Region 43). And
// the grid's rims lay on chords of an outline sampled as often along a rim 113 m long as along a
// short edge: 1.92 cm inside the rim, off the face; they now keep within the run's tolerance
// (0.02 cm). The plate's own cage lays its rim on chords 1.92 cm inside its cutout at this
// tolerance: its vertices are held that far.
TEST(ZrvantroTouchingBodies, AHalfRingOnAPlateWithItsBoreOnThePlatesConvertsAsItsFaceConvertsAlone) {
  const TouchingSelection cases[] = {
      {"as1_motor_body7_body15.stp", "0:14,0:28,1:15,1:25 --tol 0.2", {14, 28}, {34 + 15, 34 + 25}, 1.95},
      {"as1_motor_body7_body15.stp", "0:28,1:15,1:25 --tol 0.2", {28}, {34 + 15, 34 + 25}, 0.02, false},
  };
  for (const TouchingSelection& t : cases) {
    SCOPED_TRACE(t.select);
    std::string log;
    ASSERT_NO_FATAL_FAILURE(expect_bodies_meet_only_where_they_touch(t, 2.0 * 2.1, &log));
    EXPECT_NE(log.find(": built as its face converts alone, its walled holes open on the rims of the cages on them"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("walled hole 1 left open / cut quads="), std::string::npos) << log;
    EXPECT_NE(log.find("grid=49x4 / boundaryPts=4608 /"), std::string::npos) << log;
  }
}

}  // namespace
