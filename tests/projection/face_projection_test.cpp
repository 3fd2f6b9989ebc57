// Face tessellation and the face projection on real shapes of the workbench host.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/api/geometry.hpp"
#include "platform/workbench/faults.hpp"
#include "platform/workbench/fixtures.hpp"
#include "zr_vx_core/host/face_tessellation.hpp"
#include "zr_vx_core/host/projection_factory.hpp"
#include "zr_vx_core/shell/engine_loader.hpp"

using namespace zr_vx_core;
namespace fixtures = platform::workbench::fixtures;
using platform::Ptr;

namespace {

std::vector<Ptr<platform::BRepFace>> faces(const Ptr<platform::Design>& d) {
  std::vector<Ptr<platform::BRepFace>> out;
  auto bodies = d->rootComponent()->bRepBodies();
  for (std::size_t b = 0; b < bodies->count(); ++b) {
    auto fs = bodies->item(b)->faces();
    for (std::size_t i = 0; i < fs->count(); ++i) out.push_back(fs->item(i));
  }
  return out;
}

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
  EXPECT_GT(_triangle_mesh_nodes_and_indices(face, 0.003).nodes.size(), t.nodes.size());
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
