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

// The plate (body 0, 18 faces: top and bottom with six bores, each bore two half cylinders) with
// the pin in one of its bores (body 2, after the 16 faces of body 1): the pin's shaft (R = 12.7 cm)
// lies on the bore's wall and passes through the plate's top and bottom at the bore's rims. The
// run converts; its cage is quads only, manifold and consistently turned, every vertex on the
// selected faces, and every pair of quads that meet lies where the two solids touch: each quad
// of the pair has a corner on the other body's faces within twice the cages' largest deviation
// from their faces (the bore's chords lie 0.27 mm inside its wall). Quads that lie on one body's
// faces only face out of it.
TEST(ZrvantroTouchingBodies, APinInAPlatesBoreConvertsWithItsCageMeetingThePlatesOnlyWhereTheyTouch) {
  const std::string model = zrv_test::step_model_path("as1_pe_203.stp");
  const PrivateRun run("convert '" + model + "' --faces 0:0-17,2:0-6 --all-regions --output obj --quiet --language en");
  ASSERT_EQ(run.r.code, 0) << run.r.err;
  const std::string obj = line_after(run.r.out, "OBJ: ");
  const auto counts = zr_vx_core::_verify_obj_quad_only(obj);
  EXPECT_GT(counts.quad, 0);
  EXPECT_EQ(counts.tri + counts.other, 0);
  const zr_vantro_engine::QuadMesh cage = quad_mesh_of(obj);
  const zrv_test::CageTopology topology = zrv_test::cage_topology(cage);
  EXPECT_EQ(topology.nonmanifold_edges, 0);
  EXPECT_EQ(topology.same_direction_edges, 0);

  std::vector<int> both = positions(0, 18);
  const std::vector<int> pin_faces = positions(34, 7);
  both.insert(both.end(), pin_faces.begin(), pin_faces.end());
  const zrv_test::SelectedFaces all(model, both), plate(model, positions(0, 18)), pin(model, pin_faces);
  double farthest = 0.0;
  for (const auto& v : cage.verts) farthest = std::max(farthest, all.distance_to_faces(v));
  EXPECT_LE(farthest, 0.001);

  const double contact = 2.0 * 0.0272;
  auto nearest_corner = [&](std::size_t q, const zrv_test::SelectedFaces& faces) {
    double best = 1e300;
    for (int v : cage.quads[q]) best = std::min(best, faces.distance_to_faces(cage.verts[static_cast<std::size_t>(v)]));
    return best;
  };
  const zrv_test::CageOnFaces on = zrv_test::measure_cage_on_faces(cage, all.probe(), 1000000);
  EXPECT_FALSE(on.truncated);
  EXPECT_EQ(on.self_crossing, 0u);
  EXPECT_EQ(on.unplaced, 0);
  // The shaft's cage meets the bore's and the rims' (the contact is there to be measured).
  EXPECT_GT(on.crossing_pairs, 0u);
  std::set<std::size_t> crossing;
  for (const auto& [a, b] : on.first_crossings) crossing.insert({static_cast<std::size_t>(a), static_cast<std::size_t>(b)});
  std::size_t away = 0;
  for (const std::size_t q : crossing)
    if (nearest_corner(q, plate) > contact || nearest_corner(q, pin) > contact) ++away;
  EXPECT_EQ(away, 0u);

  // Orientation of the quads off the contact, against the one body's faces they lie on.
  int facing_in = 0, measured = 0;
  for (std::size_t q = 0; q < cage.quads.size(); ++q) {
    zr_vantro_engine::Vec3 centre{0.0, 0.0, 0.0};
    for (int v : cage.quads[q])
      for (int k = 0; k < 3; ++k) centre[k] += cage.verts[static_cast<std::size_t>(v)][k] / 4.0;
    const bool on_plate = plate.distance(centre) <= contact, on_pin = pin.distance(centre) <= contact;
    if (on_plate == on_pin) continue;
    const auto foot = (on_plate ? plate : pin).foot_and_normal(centre);
    if (!foot) continue;
    ++measured;
    if (zr_vantro_engine::_dot(cage.quad_normal(cage.quads[q]), foot->second) < 0.0) ++facing_in;
  }
  EXPECT_GT(measured, static_cast<int>(cage.quads.size()) / 2);
  EXPECT_EQ(facing_in, 0);
}

}  // namespace
