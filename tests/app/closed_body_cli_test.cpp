// `zrvantro convert` of closed smooth bodies through the command's dialog: the neck calculation
// plans a body without a perimeter without cuts, so the dialog lets the run go on and the body is
// converted as every selected face.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include <fmt/format.h>

#include "tests/app/cli_run.hpp"
#include "platform/workbench/fixtures.hpp"
#include "tests/support/cage_on_faces.hpp"
#include "tests/support/cage_reference.hpp"
#include "tests/support/design_faces.hpp"
#include "tests/support/region_cage_checks.hpp"
#include "zr_vx_core/host/quad_obj_builder.hpp"

namespace {

using cli_test::line_after;
using cli_test::PrivateRun;
using cli_test::read_objs;
using cli_test::quad_mesh_of;
namespace zve = zr_vantro_engine;

// Signed distance (cm) from p to the fixture's box 10 x 8 x 5 from the origin with every edge
// rounded by 1: negative inside.
double rounded_box_distance(const zve::Vec3& p) {
  constexpr double half[3] = {5.0, 4.0, 2.5};
  constexpr double radius = 1.0;
  double outside = 0.0, deepest = -1e300;
  for (int i = 0; i < 3; ++i) {
    const double q = std::fabs(p[i] - half[i]) - (half[i] - radius);
    outside += std::max(q, 0.0) * std::max(q, 0.0);
    deepest = std::max(deepest, q);
  }
  return std::sqrt(outside) + std::min(deepest, 0.0) - radius;
}

TEST(ZrvantroClosedBody, TheBoxWithEveryEdgeFilletedConvertsThroughTheDialog) {
  const PrivateRun run("convert fixture:boxAllEdgesFilleted --faces all --output obj --quiet --language en");
  ASSERT_EQ(run.r.code, 0) << run.r.err << run.log;
  EXPECT_NE(run.r.out.find("Selected faces: 26 / converted: 26 / not converted: 0"), std::string::npos) << run.r.out;
  // The 26 faces are one closed region: planned without a cut, not refused.
  EXPECT_TRUE(run.logged("neck calculation: closed region has no outline to split; planned without cuts / faces=[0, "
                         "1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25] / "
                         "reason=region perimeter edges not found"))
      << run.log;
  EXPECT_FALSE(run.logged("neck calculation: region preparation failed")) << run.log;
  EXPECT_TRUE(run.logged("neck calculation v1.7.76 complete: selectedFaces=26 / candidates=9 / components=9 / cuts=0 "
                         "/ parts=0 /"))
      << run.log;
  EXPECT_TRUE(run.logged("pre-execution neck-plan gate: signatureMatch=YES / accepted=YES / cuts=0 /")) << run.log;

  std::string obj, raw;
  ASSERT_NO_FATAL_FAILURE(read_objs(run.r.out, obj, raw));
  const auto counts = zr_vx_core::_verify_obj_quad_only(obj);
  EXPECT_GT(counts.quad, 0);
  EXPECT_EQ(counts.tri + counts.other, 0);
  EXPECT_NE(run.r.out.find(fmt::format("Generated Quads: {}", counts.quad)), std::string::npos) << run.r.out;

  // One closed, consistently oriented cage of the sphere's topology (V - E + F = 2, E = 2F).
  const zve::QuadMesh cage = quad_mesh_of(obj);
  const zve::QuadMesh raw_cage = quad_mesh_of(raw);
  ASSERT_EQ(raw_cage.quads.size(), cage.quads.size());
  for (const auto* m : {&cage, &raw_cage}) {
    const zrv_test::CageTopology t = zrv_test::cage_topology(*m);
    EXPECT_EQ(t.boundary_edges, 0);
    EXPECT_EQ(t.boundary_loops, 0);
    EXPECT_EQ(t.nonmanifold_edges, 0);
    EXPECT_EQ(t.same_direction_edges, 0);
    EXPECT_EQ(t.coincident_vertex_pairs, 0);
    EXPECT_EQ(static_cast<long>(m->verts.size()) - static_cast<long>(m->quads.size()), 2);
  }
  // The raw cage's vertices lie on the rounded box and reach each of its six sides.
  double worst = 0.0;
  zve::Vec3 lo{1e300, 1e300, 1e300}, hi{-1e300, -1e300, -1e300};
  for (const auto& v : raw_cage.verts) {
    worst = std::max(worst, std::fabs(rounded_box_distance(v)));
    for (int i = 0; i < 3; ++i) lo[i] = std::min(lo[i], v[i]), hi[i] = std::max(hi[i], v[i]);
  }
  EXPECT_LE(worst, 1e-6);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(lo[i], 0.0, 1e-6);
  EXPECT_NEAR(hi[0], 10.0, 1e-6);
  EXPECT_NEAR(hi[1], 8.0, 1e-6);
  EXPECT_NEAR(hi[2], 5.0, 1e-6);
  // The written cage's limit surface follows the rounded box closer than the raw cage's does.
  const auto limit_distances = [](const zve::QuadMesh& m) {
    const cage_ref::PolyMesh pm = cage_ref::from_cage(m);
    double sum = 0.0, most = 0.0;
    for (std::size_t v = 0; v < m.verts.size(); ++v) {
      const double d = std::fabs(rounded_box_distance(cage_ref::subdivision_limit(pm, static_cast<int>(v), 24)));
      sum += d;
      most = std::max(most, d);
    }
    return std::pair<double, double>{sum / static_cast<double>(m.verts.size()), most};
  };
  const auto [mean_out, max_out] = limit_distances(cage);
  const auto [mean_raw, max_raw] = limit_distances(raw_cage);
  EXPECT_LT(mean_out, mean_raw);
  EXPECT_LE(mean_out, 0.005);
  EXPECT_LE(max_out, 0.06) << "raw cage's limit: mean " << mean_raw << " / max " << max_raw;
}

TEST(ZrvantroClosedBody, TheSphereConvertsAsTheSixPatchesOfABoxAtDefaultSettings) {
  const PrivateRun run("convert fixture:sphere --faces all --output obj --quiet --language en");
  EXPECT_TRUE(run.logged("neck calculation: closed region has no outline to split; planned without cuts / faces=[0] "
                         "/ reason=region perimeter edges not found"))
      << run.log;
  EXPECT_TRUE(run.logged("pre-execution neck-plan gate: signatureMatch=YES / accepted=YES / cuts=0 /")) << run.log;
  // The region strategy finds no perimeter either and builds the sphere face by face.
  EXPECT_TRUE(run.logged("Region 1: no outer perimeter detected; closed/all-selected component. Auto fallback to "
                         "per-face structured Quad patches."))
      << run.log;
  // Its one four-sided grid folds at the poles; the six sides of a box round it do not.
  EXPECT_TRUE(run.logged("Region 1 FaceFallback 1: OK / quads=")) << run.log;
  EXPECT_TRUE(run.logged("method=six-patch box of a closed face (its four-sided grid folded ")) << run.log;
  ASSERT_EQ(run.r.code, 0) << run.r.err;
  EXPECT_NE(run.r.out.find("Selected faces: 1 / converted: 1 / not converted: 0"), std::string::npos) << run.r.out;
  const std::string obj = line_after(run.r.out, "OBJ: ");
  ASSERT_FALSE(obj.empty()) << run.r.out;
  const auto counts = zr_vx_core::_verify_obj_quad_only(obj);
  EXPECT_GT(counts.quad, 0);
  EXPECT_EQ(counts.tri + counts.other, 0);
  // One closed, consistently oriented cage of the sphere's topology, every vertex on the sphere
  // within the run's tolerance (0.01 mm) and every quad facing out of it, none crossing another.
  const zve::QuadMesh cage = quad_mesh_of(obj);
  const zrv_test::CageTopology t = zrv_test::cage_topology(cage);
  EXPECT_EQ(t.boundary_edges, 0);
  EXPECT_EQ(t.nonmanifold_edges, 0);
  EXPECT_EQ(t.same_direction_edges, 0);
  EXPECT_EQ(t.coincident_vertex_pairs, 0);
  EXPECT_EQ(static_cast<long>(cage.verts.size()) - static_cast<long>(cage.quads.size()), 2);
  const auto sphere = platform::workbench::fixtures::sphere();
  const zrv_test::CageOnFaces on = zrv_test::measure_cage_on_faces(cage, zrv_test::FacesProbe(zrv_test::faces_of(sphere)));
  EXPECT_LE(on.worst_vertex, 0.001);
  EXPECT_EQ(on.unplaced, 0);
  EXPECT_EQ(on.facing_in, 0);
  EXPECT_EQ(on.facing_out, static_cast<int>(cage.quads.size()));
  EXPECT_FALSE(on.truncated);
  EXPECT_EQ(on.crossing_pairs, 0u);
  EXPECT_EQ(on.self_crossing, 0u);
  // Each side's cells are as long as the tolerance lets a chord of the 5 cm sphere be (about
  // 2 mm): the widest, at a side's middle, leaves its centre some 0.03 mm inside the sphere. No
  // quad spans a pole.
  EXPECT_LE(on.worst_centre, 0.005);
}

// The volume a closed cage winds round (cm^3): positive when its quads face
// out of what they enclose.
double signed_volume(const zve::QuadMesh& cage) {
  double six = 0.0;
  for (const zve::Quad& q : cage.quads) {
    const zve::Vec3& a = cage.verts[static_cast<std::size_t>(q[0])];
    for (int k = 1; k + 1 < 4; ++k) {
      const zve::Vec3& b = cage.verts[static_cast<std::size_t>(q[k])];
      const zve::Vec3& c = cage.verts[static_cast<std::size_t>(q[k + 1])];
      six += a[0] * (b[1] * c[2] - b[2] * c[1]) + a[1] * (b[2] * c[0] - b[0] * c[2]) + a[2] * (b[0] * c[1] - b[1] * c[0]);
    }
  }
  return six / 6.0;
}

// The closed cylinder's three faces become one synchronized cage whose winding is decided once,
// at one quad: the face that quad lies on gives the outward side. (Asked of the face whose own
// point lay nearest, a side quad by the bottom cap took the cap's normal, square to its own, and
// the whole cage came out inside out.)
TEST(ZrvantroClosedBody, TheCylinderConvertsIntoOneCageFacingOutOfIt) {
  const PrivateRun run("convert fixture:cylinder --faces all --all-regions --output obj --quiet --language en");
  ASSERT_EQ(run.r.code, 0) << run.r.out << run.r.err;
  EXPECT_NE(run.r.out.find("Selected faces: 3 / converted: 3 / not converted: 0"), std::string::npos) << run.r.out;
  std::string obj, raw;
  ASSERT_NO_FATAL_FAILURE(read_objs(run.r.out, obj, raw));
  const zve::QuadMesh cage = quad_mesh_of(obj);
  const zve::QuadMesh raw_cage = quad_mesh_of(raw);
  for (const zve::QuadMesh* m : {&cage, &raw_cage}) {
    const zrv_test::CageTopology t = zrv_test::cage_topology(*m);
    EXPECT_EQ(t.boundary_edges, 0);
    EXPECT_EQ(t.nonmanifold_edges, 0);
    EXPECT_EQ(t.same_direction_edges, 0);
  }
  // The cylinder of radius 3 cm and height 8 cm: the raw cage's chords cut off a little of it.
  const double solid = std::numbers::pi * 3.0 * 3.0 * 8.0;
  EXPECT_GT(signed_volume(raw_cage), 0.995 * solid);
  EXPECT_LT(signed_volume(raw_cage), solid);
  EXPECT_GT(signed_volume(cage), 0.0);
}

}  // namespace
