// Face tessellation and the face projection on real shapes of the workbench host.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "platform/api/geometry.hpp"
#include "platform/workbench/design.hpp"
#include "platform/workbench/faults.hpp"
#include "platform/workbench/fixtures.hpp"
#include "zr_vx_core/host/face_tessellation.hpp"
#include "zr_vx_core/host/projection_factory.hpp"
#include "zr_vx_core/shell/engine_loader.hpp"
#include "tests/support/design_faces.hpp"
#include "tests/support/step_models.hpp"

using namespace zr_vx_core;
namespace fixtures = platform::workbench::fixtures;
using platform::Ptr;

namespace {

std::vector<Ptr<platform::BRepFace>> faces(const Ptr<platform::Design>& d) { return zrv_test::faces_of(d); }

Ptr<platform::BRepFace> face_of_type(const Ptr<platform::Design>& d, platform::SurfaceTypes t) {
  for (const auto& f : faces(d))
    if (f->geometry()->surfaceType() == t) return f;
  return nullptr;
}

}  // namespace

TEST(FaceProjection, SphereNodesOnTheSurfaceAndProjectionsExact) {
  ASSERT_TRUE(_ensure_engine());
  auto design = fixtures::sphere(5.0);
  auto face = faces(design).at(0);
  const FaceTessellation t = _triangle_mesh_nodes_and_indices(face, 0.01);
  ASSERT_GT(t.nodes.size(), 20u);
  ASSERT_EQ(t.indices.size() % 3, 0u);
  for (const Vec3& n : t.nodes) EXPECT_NEAR(_length(n), 5.0, 1e-6);

  auto [proj, msg] = _build_projection_for_face(face, 0.01);
  ASSERT_TRUE(proj);
  EXPECT_EQ(msg.rfind("projection mesh nodes=" + std::to_string(t.nodes.size()) + " tris=", 0), 0u) << msg;
  EXPECT_EQ(msg.find("(native)"), std::string::npos);
  // Points off the sphere, near and far, land within the mesh tolerance of the true sphere and
  // report their distance to it.
  for (double r : {4.0, 5.5, 9.0, 60.0}) {
    for (int k = 0; k < 12; ++k) {
      const double a = 0.5 * k, b = 0.3 + 0.2 * k;
      const Vec3 p{r * std::sin(b) * std::cos(a), r * std::sin(b) * std::sin(a), r * std::cos(b)};
      const ProjectionHit h = proj->project(p);
      ASSERT_TRUE(h.ok);
      EXPECT_NEAR(_length(h.q), 5.0, 0.011);
      EXPECT_NEAR(h.dist, std::fabs(r - 5.0), 0.011);
    }
  }
  // A finer request gives a finer mesh.
  EXPECT_GT(_triangle_mesh_nodes_and_indices(face, 0.005).nodes.size(), t.nodes.size());
  // Without a tolerance the calculator keeps its own.
  EXPECT_FALSE(_triangle_mesh_nodes_and_indices(face, std::nullopt).nodes.empty());
}

TEST(FaceProjection, CylinderSideNormalsFaceOutward) {
  auto design = fixtures::cylinder(3.0, 8.0);
  auto side = face_of_type(design, platform::SurfaceTypes::CylinderSurfaceType);
  ASSERT_TRUE(side);
  const FaceTessellation t = _triangle_mesh_nodes_and_indices(side, 0.005);
  TriProjection proj(t.nodes, t.indices);
  ASSERT_TRUE(proj.valid());
  for (int k = 0; k < 16; ++k) {
    const double a = 0.4 * k;
    const Vec3 p{4.0 * std::cos(a), 4.0 * std::sin(a), 0.5 + 0.4 * k};
    const ProjectionHitEx h = proj.project_ex(p);
    ASSERT_TRUE(h.normal.has_value());
    // Host triangles wind about the outward side, so the normal points away from the axis.
    EXPECT_GT((*h.normal)[0] * std::cos(a) + (*h.normal)[1] * std::sin(a), 0.99);
    EXPECT_NEAR(h.dist, 1.0, 0.006);
  }
}

TEST(FaceProjection, FailuresGiveNoProjection) {
  EXPECT_TRUE(_triangle_mesh_nodes_and_indices(nullptr, 0.01).nodes.empty());
  auto [none, msg] = _build_projection_for_face(nullptr, 0.01);
  EXPECT_FALSE(none);
  EXPECT_EQ(msg, "no projection mesh");
}

// The joined tessellation of every face of a real part: projected points lie on a triangle of
// the mesh and no triangle lies nearer (brute force), for queries near and far from the part.
TEST(FaceProjection, RealPartCombinedMeshIsExact) {
  auto design = platform::workbench::WorkbenchDesign::fromStepFile(zrv_test::step_model_path("splinecage.stp"));
  FaceTessellation all;
  for (const auto& f : faces(design)) {
    const FaceTessellation t = _triangle_mesh_nodes_and_indices(f, 0.01);
    const auto base = static_cast<long long>(all.nodes.size());
    all.nodes.insert(all.nodes.end(), t.nodes.begin(), t.nodes.end());
    for (long long i : t.indices) all.indices.push_back(base + i);
  }
  TriProjection proj(all.nodes, all.indices);
  ASSERT_TRUE(proj.valid());
  ASSERT_GT(proj.tris().size(), 100u);
  const Vec3 lo = proj.minp(), hi = proj.maxp();
  std::mt19937_64 rng(99);
  std::uniform_real_distribution<double> u(-0.5, 1.5);
  for (int k = 0; k < 150; ++k) {
    // Inside and around the part's box, and (every third query) far beyond it.
    const double spread = (k % 3 == 2) ? 20.0 : 1.0;
    Vec3 p;
    for (int a = 0; a < 3; ++a) p[a] = lo[a] + (hi[a] - lo[a]) * (0.5 + spread * (u(rng) - 0.5));
    const TriProjection::Found got = proj._project_impl(p);
    double best = std::numeric_limits<double>::infinity();
    long long best_t = -1;
    for (std::size_t t = 0; t < proj.tris().size(); ++t) {
      const auto& tri = proj.tris()[t];
      const Vec3 q = _closest_point_on_triangle3(p, proj.nodes()[tri[0]], proj.nodes()[tri[1]], proj.nodes()[tri[2]]);
      const Vec3 d = _sub(p, q);
      if (_dot(d, d) < best) {
        best = _dot(d, d);
        best_t = static_cast<long long>(t);
      }
    }
    ASSERT_EQ(got.best_d2, best) << k;
    ASSERT_EQ(got.best_ti, best_t) << k;
  }
}
