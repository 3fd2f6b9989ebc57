// A face's tessellation held within a triangle budget, on a free-form face of the moulded
// handset: within the budget it is the very mesh asked for; past it, the finest of the coarser
// meshes tried that keeps within the budget, which still lies within its own tolerance of the face.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/workbench/design.hpp"
#include "tests/support/clean_host.hpp"
#include "tests/support/design_faces.hpp"
#include "tests/support/step_models.hpp"
#include "zr_vx_core/host/face_tessellation.hpp"
#include "zr_vx_core/host/tolerances.hpp"

namespace {

using zr_vx_core::_triangle_mesh_nodes_and_indices;
using zr_vx_core::_triangle_mesh_within;
using zr_vx_core::BoundedFaceTessellation;
using zr_vx_core::FaceTessellation;
using zr_vx_core::Vec3;

// A quarter of the default 0.01 mm fit tolerance, as a cage's deviation is measured at (cm).
constexpr double kAsked = 0.00025;

class BoundedTessellation : public zrv_test::CleanHostTest {
 protected:
  BoundedTessellation() : CleanHostTest("zrv_bounded_tess_") {}
  void SetUp() override {
    CleanHostTest::SetUp();
    design = platform::workbench::WorkbenchDesign::fromStepFile(zrv_test::step_model_path("bug27693_cornetta-step.stp"));
    // Face 8, a B-spline face whose mesh at the asked tolerance has many thousands of triangles.
    face = zrv_test::faces_of(design).at(8);
  }
  platform::Ptr<platform::workbench::WorkbenchDesign> design;
  platform::Ptr<platform::BRepFace> face;
};

std::int64_t triangles(const FaceTessellation& t) { return static_cast<std::int64_t>(t.indices.size() / 3); }

bool same_mesh(const FaceTessellation& a, const FaceTessellation& b) {
  return a.nodes == b.nodes && a.indices == b.indices;
}

// The distance of p to the face's surface, by the host's own closest point.
double off_face(const platform::Ptr<platform::BRepFace>& face, const Vec3& p) {
  auto eval = face->evaluator();
  platform::Ptr<platform::Point2D> uv;
  if (!eval->getParameterAtPoint(platform::Point3D::create(p[0], p[1], p[2]), uv) || !uv) return 1e300;
  platform::Ptr<platform::Point3D> q;
  if (!eval->getPointAtParameter(uv, q) || !q) return 1e300;
  return std::hypot(q->x() - p[0], q->y() - p[1], q->z() - p[2]);
}

TEST_F(BoundedTessellation, KeepsTheAskedMeshUnlessACoarserOneHoldsMoreThanTheBudget) {
  const FaceTessellation asked = _triangle_mesh_nodes_and_indices(face, kAsked);
  const std::int64_t n = triangles(asked);
  ASSERT_GT(n, 20000) << "the face should mesh finely at the asked tolerance";
  const double step = zr_vx_core::BOUNDED_MESH_STEP;
  const std::int64_t at4 = triangles(_triangle_mesh_nodes_and_indices(face, kAsked * step));
  const std::int64_t at16 = triangles(_triangle_mesh_nodes_and_indices(face, kAsked * step * step));
  ASSERT_LT(at16, at4);
  ASSERT_LT(at4, n);

  // No coarser mesh holds more than the budget: the mesh is the one asked for, however far past
  // the budget (the asked mesh holds about four times the triangles of the one at 4x).
  for (const std::int64_t budget : {at4, n, std::int64_t{1000000}}) {
    const BoundedFaceTessellation t = _triangle_mesh_within(face, kAsked, budget);
    EXPECT_FALSE(t.coarser) << budget;
    EXPECT_DOUBLE_EQ(t.tolerance_cm, kAsked);
    EXPECT_TRUE(same_mesh(t.tessellation, asked)) << budget;
  }

  // The mesh at 4x (or at 16x) holds more: the one at 16x (at 64x), the finest tried within it.
  for (const auto& [budget, factor] : {std::pair{at4 - 1, step * step}, std::pair{at16 - 1, step * step * step}}) {
    const BoundedFaceTessellation t = _triangle_mesh_within(face, kAsked, budget);
    ASSERT_TRUE(t.coarser) << budget;
    EXPECT_DOUBLE_EQ(t.tolerance_cm, kAsked * factor);
    EXPECT_LE(triangles(t.tessellation), budget);
    EXPECT_TRUE(same_mesh(t.tessellation, _triangle_mesh_nodes_and_indices(face, t.tolerance_cm)));
    // Every triangle's centroid lies within the mesh's own tolerance of the face.
    double farthest = 0.0;
    const auto& nodes = t.tessellation.nodes;
    const auto& ix = t.tessellation.indices;
    for (std::size_t i = 0; i + 2 < ix.size(); i += 7 * 3) {
      const Vec3 &a = nodes[ix[i]], &b = nodes[ix[i + 1]], &c = nodes[ix[i + 2]];
      const Vec3 centroid{(a[0] + b[0] + c[0]) / 3.0, (a[1] + b[1] + c[1]) / 3.0, (a[2] + b[2] + c[2]) / 3.0};
      farthest = std::max(farthest, off_face(face, centroid));
    }
    EXPECT_LE(farthest, t.tolerance_cm) << budget;
    EXPECT_GT(farthest, kAsked) << "the coarser mesh's centroids lie farther off than the asked tolerance";
  }

  // A budget below even the coarsest mesh tried gives that one.
  const BoundedFaceTessellation coarsest = _triangle_mesh_within(face, kAsked, 4);
  ASSERT_TRUE(coarsest.coarser);
  EXPECT_DOUBLE_EQ(coarsest.tolerance_cm, kAsked * zr_vx_core::BOUNDED_MESH_COARSEST_FACTOR);
  EXPECT_GT(triangles(coarsest.tessellation), 4);
  EXPECT_LT(triangles(coarsest.tessellation), at16);
  // The meshes tried log nothing.
  EXPECT_EQ(log_text().find("triangle mesh extraction failed"), std::string::npos);
}

}  // namespace
