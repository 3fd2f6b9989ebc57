// A face's display tessellation read into plain nodes and indices, on fixture faces, with the
// host's failures.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/blocks/planner/planner_support.hpp"
#include "zr_vx_core/host/face_tessellation.hpp"

using namespace zr_vx_core;
using namespace planner_test;
using platform::workbench::FaultKind;
using platform::workbench::Faults;

class FaceTessellationTest : public PlannerTest {};

TEST_F(FaceTessellationTest, NodesLieOnTheFaceAndIndicesFormTriangles) {
  auto design = platform::workbench::fixtures::cylinder(3.0, 8.0);
  bool saw_cylinder = false;
  for (const auto& face : faces_of(design)) {
    const FaceTessellation t = _triangle_mesh_nodes_and_indices(face, 0.01);
    ASSERT_GE(t.nodes.size(), 3u);
    ASSERT_EQ(t.indices.size() % 3, 0u);
    for (long long i : t.indices) {
      ASSERT_GE(i, 0);
      ASSERT_LT(i, static_cast<long long>(t.nodes.size()));
    }
    if (surface_type(face) == platform::SurfaceTypes::CylinderSurfaceType) {
      saw_cylinder = true;
      for (const Vec3& p : t.nodes) {
        EXPECT_NEAR(std::hypot(p[0], p[1]), 3.0, 1e-6);
        EXPECT_GE(p[2], -1e-9);
        EXPECT_LE(p[2], 8.0 + 1e-9);
      }
      // A tighter tolerance gives more triangles on the curved face.
      const FaceTessellation fine = _triangle_mesh_nodes_and_indices(face, 0.0005);
      EXPECT_GT(fine.indices.size(), t.indices.size());
    } else {
      for (const Vec3& p : t.nodes) EXPECT_TRUE(std::abs(p[2]) < 1e-9 || std::abs(p[2] - 8.0) < 1e-9);
    }
  }
  EXPECT_TRUE(saw_cylinder);
  // Below the floor of 1e-05 cm every request gives the same mesh (a small cylinder keeps it
  // cheap), while a request above the floor is coarser.
  for (const auto& face : faces_of(platform::workbench::fixtures::cylinder(0.2, 0.3))) {
    if (surface_type(face) != platform::SurfaceTypes::CylinderSurfaceType) continue;
    const auto a = _triangle_mesh_nodes_and_indices(face, 0.0);
    const auto b = _triangle_mesh_nodes_and_indices(face, 1e-5);
    const auto c = _triangle_mesh_nodes_and_indices(face, 1e-7);
    const auto d = _triangle_mesh_nodes_and_indices(face, 1e-3);
    EXPECT_EQ(a.indices.size(), b.indices.size());
    EXPECT_EQ(c.indices.size(), b.indices.size());
    EXPECT_LT(d.indices.size(), b.indices.size());
  }
}

TEST_F(FaceTessellationTest, HostFailuresGiveEmptyListsAndOnlyUnexpectedOnesAreLogged) {
  auto design = platform::workbench::fixtures::box();
  const auto face = faces_of(design).front();
  const std::size_t normal = _triangle_mesh_nodes_and_indices(face, 0.01).nodes.size();
  // A refused tolerance keeps the calculator's default and still gives a mesh.
  Faults::instance().arm("MeshCalculator.surfaceTolerance.set", FaultKind::Fail);
  EXPECT_GE(_triangle_mesh_nodes_and_indices(face, 0.01).nodes.size(), 3u);
  EXPECT_GE(_triangle_mesh_nodes_and_indices(face, std::nullopt).nodes.size(), 3u);
  // No mesh: empty, not logged.
  Faults::instance().arm("MeshCalculator.calculate", FaultKind::Empty);
  auto none = _triangle_mesh_nodes_and_indices(face, 0.01);
  EXPECT_TRUE(none.nodes.empty());
  EXPECT_TRUE(none.indices.empty());
  EXPECT_TRUE(log_starting("triangle mesh extraction failed").empty());
  // Without index lists the nodes are taken three per triangle.
  Faults::instance().arm("TriangleMesh.nodeIndices", FaultKind::Empty);
  Faults::instance().arm("TriangleMesh.triangleNodeIndices", FaultKind::Empty);
  auto flat = _triangle_mesh_nodes_and_indices(face, 0.01);
  ASSERT_EQ(flat.nodes.size(), normal);
  for (std::size_t i = 0; i < flat.indices.size(); ++i) EXPECT_EQ(flat.indices[i], static_cast<long long>(i));
  // A host error: empty and logged.
  Faults::instance().arm("BRepFace.meshManager", FaultKind::Throw);
  auto failed = _triangle_mesh_nodes_and_indices(face, 0.01);
  EXPECT_TRUE(failed.nodes.empty());
  ASSERT_EQ(log_starting("triangle mesh extraction failed: ").size(), 1u);
}
