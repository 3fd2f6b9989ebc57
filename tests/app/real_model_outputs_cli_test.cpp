// `zrvantro convert` of single faces of two real moulded bodies gives the cages it has always
// given: one B-spline face of the cornetta handset (110 faces) and three of the soapbox housing
// (86 faces): a B-spline face, the holed floor, whose removal leaves the rest of the body in two
// open pieces, and a cylindrical strip. The OBJ files are compared with the content the program wrote for them when it
// was checked by hand (a digest of every line but the header comments), so that work on how fast
// a face converts cannot change a cage unnoticed; and the cages are checked against the faces
// themselves: the raw cage's vertices lie on the face, every quad faces out of the solid, and
// the source body keeps every face but the converted one.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "platform/workbench/design.hpp"
#include "tests/app/cli_run.hpp"
#include "tests/support/step_models.hpp"
#include "zr_vantro_engine/vec.hpp"

namespace {

using cli_test::PrivateRun;
using cli_test::read_objs;
using cli_test::quad_mesh_of;
namespace zve = zr_vantro_engine;

// FNV-1a over the file's lines that are not comments, each with its line feed.
std::uint64_t content_digest(const std::string& path) {
  std::ifstream in(path);
  std::uint64_t h = 0xcbf29ce484222325ull;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] == '#') continue;
    line += '\n';
    for (const unsigned char c : line) h = (h ^ c) * 0x100000001b3ull;
  }
  return h;
}

struct Case {
  const char* name;
  const char* model;
  int face;
  int remaining_bodies;  // the open bodies the source is left in
  long long quads;
  std::size_t vertices;
  std::uint64_t obj_digest, raw_digest;
};

class RealModelOutputs : public ::testing::TestWithParam<Case> {};

TEST_P(RealModelOutputs, AFaceConvertsToTheCageItAlwaysGaveLyingOnTheFaceAndFacingOut) {
  const Case& c = GetParam();
  const std::string model = zrv_test::step_model_path(c.model);
  const PrivateRun run("convert '" + model + "' --faces 0:" + std::to_string(c.face));
  ASSERT_EQ(run.r.code, 0) << run.r.err;
  EXPECT_NE(run.r.out.find("Selected faces: 1 / converted: 1 / not converted: 0"), std::string::npos) << run.r.out;
  EXPECT_NE(run.r.out.find("Generated Quads: " + std::to_string(c.quads) + "\n"), std::string::npos) << run.r.out;
  EXPECT_NE(run.r.out.find("Source solid: converted area removed"), std::string::npos) << run.r.out;
  EXPECT_TRUE(run.logged("REMOVE-U[3] classify: detached=1 remaining=" + std::to_string(c.remaining_bodies) + " mixed=0"))
      << run.log;
  std::string obj, raw;
  ASSERT_NO_FATAL_FAILURE(read_objs(run.r.out, obj, raw));
  EXPECT_EQ(content_digest(obj), c.obj_digest);
  EXPECT_EQ(content_digest(raw), c.raw_digest);

  const zve::QuadMesh cage = quad_mesh_of(obj), raw_cage = quad_mesh_of(raw);
  EXPECT_EQ(static_cast<long long>(cage.quads.size()), c.quads);
  EXPECT_EQ(cage.verts.size(), c.vertices);
  ASSERT_EQ(raw_cage.verts.size(), c.vertices);

  // The face as the model holds it, measured by the host's own evaluators.
  auto design = platform::workbench::WorkbenchDesign::fromStepFile(model);
  auto body = design->rootComponent()->bRepBodies()->item(0);
  const std::size_t body_faces = body->faces()->count();
  auto face = body->faces()->item(static_cast<std::size_t>(c.face));
  auto ev = face->evaluator();
  const double out_sign = face->isParamReversed() ? -1.0 : 1.0;
  double farthest = 0.0;
  for (const auto& v : raw_cage.verts) {
    platform::Ptr<platform::Point2D> uv;
    ASSERT_TRUE(ev->getParameterAtPoint(platform::Point3D::create(v[0], v[1], v[2]), uv));
    platform::Ptr<platform::Point3D> on;
    ASSERT_TRUE(ev->getPointAtParameter(uv, on));
    farthest = std::max(farthest, zve::_dist(v, zve::Vec3{on->x(), on->y(), on->z()}));
  }
  EXPECT_LT(farthest, 1e-4);  // cm: the raw cage's nodes are surface points
  int outward = 0;
  for (const auto& q : cage.quads) {
    const zve::Vec3 n = zve::_cross(zve::_sub(cage.verts[q[2]], cage.verts[q[0]]), zve::_sub(cage.verts[q[3]], cage.verts[q[1]]));
    const zve::Vec3 mid = zve::_scale(zve::_add(zve::_add(cage.verts[q[0]], cage.verts[q[1]]), zve::_add(cage.verts[q[2]], cage.verts[q[3]])), 0.25);
    platform::Ptr<platform::Vector3D> s;
    ASSERT_TRUE(ev->getNormalAtPoint(platform::Point3D::create(mid[0], mid[1], mid[2]), s));
    if (out_sign * zve::_dot(n, zve::Vec3{s->x(), s->y(), s->z()}) > 0.0) ++outward;
  }
  EXPECT_EQ(outward, static_cast<int>(cage.quads.size()));
  // What the run left of the source: the model's other faces, open where the face was.
  EXPECT_TRUE(run.logged("REMOVE-U[5] budget: detached=1/1 remaining=" + std::to_string(body_faces - 1) + " total=" +
                         std::to_string(body_faces) + "/" + std::to_string(body_faces)))
      << run.log;
}

INSTANTIATE_TEST_SUITE_P(
    Faces, RealModelOutputs,
    ::testing::Values(
        Case{"Cornetta8", "bug27693_cornetta-step.stp", 8, 1, 912, 1035, 0x6fcd1fe13d07ce66ull, 0x7a74798e6d8510c0ull},
        Case{"Soapbox10", "ec_soapbox-A.stp", 10, 1, 1164, 1460, 0x2431db4aa592d47eull, 0x73099133f3f2c6efull},
        Case{"Soapbox0", "ec_soapbox-A.stp", 0, 2, 676, 729, 0x0a528365d2ea3235ull, 0x3d10848d85b8b7a2ull},
        Case{"Soapbox40", "ec_soapbox-A.stp", 40, 1, 44, 90, 0x600f886d6a30171bull, 0x59282b4666b67c3eull}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
