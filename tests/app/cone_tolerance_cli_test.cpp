// `zrvantro convert fixture:cone` at the default tolerance (0.01 mm): every vertex and every quad
// centre of the side's cage lies within that tolerance of the cone, measured with the cone's own
// evaluators, at the base rim and round the apex alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/workbench/fixtures.hpp"
#include "tests/app/cli_run.hpp"
#include "tests/support/cage_on_faces.hpp"
#include "tests/support/design_faces.hpp"

namespace {

using cli_test::line_after;
using cli_test::PrivateRun;
using cli_test::quad_mesh_of;
namespace zve = zr_vantro_engine;
namespace fx = platform::workbench::fixtures;

constexpr double kRunTolerance = 0.001;  // cm, the default 0.01 mm

zve::Vec3 centre_of(const zve::QuadMesh& m, const zve::Quad& q) {
  zve::Vec3 c{0.0, 0.0, 0.0};
  for (int v : q)
    for (int a = 0; a < 3; ++a) c[a] += m.verts[static_cast<std::size_t>(v)][a] / 4.0;
  return c;
}

// The largest distance (cm) from `face` of the vertices and of the bilinear centres of the quads
// of `m` whose centres lie nearer `face` than any other of `faces`, with where the largest lie.
struct OnFace {
  std::size_t quads = 0;
  double vertex = 0.0, centre = 0.0;
  zve::Vec3 vertex_at{}, centre_at{};
};

OnFace measure_on(const zve::QuadMesh& m, const platform::Ptr<platform::BRepFace>& face,
                  const std::vector<platform::Ptr<platform::BRepFace>>& faces) {
  const zrv_test::FacesProbe own({face});
  std::vector<zrv_test::FacesProbe> others;
  for (const auto& f : faces)
    if (f != face) others.emplace_back(std::vector<platform::Ptr<platform::BRepFace>>{f});
  OnFace r;
  for (const auto& q : m.quads) {
    const zve::Vec3 c = centre_of(m, q);
    const double d = own.distance(c);
    if (std::any_of(others.begin(), others.end(), [&](const zrv_test::FacesProbe& o) { return o.distance(c) < d; }))
      continue;
    ++r.quads;
    if (d > r.centre) {
      r.centre = d;
      r.centre_at = c;
    }
    for (int v : q) {
      const zve::Vec3& p = m.verts[static_cast<std::size_t>(v)];
      const double dv = own.distance(p);
      if (dv > r.vertex) {
        r.vertex = dv;
        r.vertex_at = p;
      }
    }
  }
  return r;
}

std::string where(double d, const zve::Vec3& p) {
  char text[160];
  std::snprintf(text, sizeof text, "%.6g cm at (%.5f, %.5f, %.5f)", d, p[0], p[1], p[2]);
  return text;
}

TEST(ZrvantroConeTolerance, EveryVertexAndQuadCentreOfTheSideLiesWithinTheRunsToleranceOfTheCone) {
  // Before, the side's rim stood on chords between 48 samples of the base circle (0.057 mm inside
  // it), its outer ring of quads spanned chords 0.013 mm off the cone, and the four quads round
  // the apex had their centres 0.15 mm off it.
  const auto cone = fx::cone();
  const auto all = zrv_test::faces_of(cone);
  const auto side = all.at(0);
  struct Case {
    const char* faces;
    std::vector<platform::Ptr<platform::BRepFace>> selected;
  };
  const Case cases[] = {{"0:0", {side}}, {"all", all}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.faces);
    const PrivateRun run(std::string("convert fixture:cone --faces ") + c.faces + " --output obj --quiet --language en");
    ASSERT_EQ(run.r.code, 0) << run.r.err << run.log;
    EXPECT_TRUE(run.logged("VANTRO pole cap: rimCells=")) << run.log;
    const std::string raw = line_after(run.r.out, "raw OBJ: ");
    ASSERT_FALSE(raw.empty()) << run.r.out;
    // The cage as the region strategy laid it on the faces, before the follow compensation moves
    // it off them on purpose (so that the limit surface comes back onto them).
    const zve::QuadMesh cage = quad_mesh_of(raw);
    const OnFace on = measure_on(cage, side, c.selected);
    EXPECT_GT(on.quads, 1000u);
    EXPECT_LE(on.vertex, kRunTolerance) << where(on.vertex, on.vertex_at);
    EXPECT_LE(on.centre, kRunTolerance) << where(on.centre, on.centre_at);
    // The apex keeps its vertex, and the cage stays sound.
    double to_apex = 1e300;
    for (const auto& v : cage.verts) to_apex = std::min(to_apex, zve::_dist(v, zve::Vec3{0.0, 0.0, 6.0}));
    EXPECT_LT(to_apex, 1e-6);
    const zrv_test::CageOnFaces sound = zrv_test::measure_cage_on_faces(cage, zrv_test::FacesProbe(c.selected));
    EXPECT_EQ(sound.facing_in, 0);
    EXPECT_FALSE(sound.truncated);
    EXPECT_EQ(sound.crossing_pairs, 0u);
    EXPECT_EQ(sound.self_crossing, 0u);
  }
}

}  // namespace
