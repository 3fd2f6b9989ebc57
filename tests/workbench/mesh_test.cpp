// The display-mesh calculator: nodes on the face within the asked tolerance, (u, v) per node
// that evaluates to the node, a fresh tessellation at every call, outward winding.
#include <gtest/gtest.h>

#include "geometry_helpers.hpp"
#include "platform/workbench/fixtures.hpp"

using namespace wbtest;
using platform::Point2D;
using platform::Point3D;
namespace fx = platform::workbench::fixtures;

namespace {

Ptr<platform::TriangleMesh> meshOf(const Ptr<platform::BRepFace>& face, double tolerance) {
  auto calc = face->meshManager()->createMeshCalculator();
  EXPECT_TRUE(calc->surfaceTolerance(tolerance));
  EXPECT_DOUBLE_EQ(calc->surfaceTolerance(), tolerance);
  auto mesh = calc->calculate();
  EXPECT_TRUE(mesh);
  return mesh;
}

// Distance from `p` to the face's untrimmed surface.
double distanceToSurface(const Ptr<platform::SurfaceEvaluator>& e, const V3& p) {
  Ptr<Point2D> uv;
  EXPECT_TRUE(e->getParameterAtPoint(Point3D::create(p.x, p.y, p.z), uv));
  return uv ? norm(pointAt(e, uv->x(), uv->y()) - p) : 1e300;
}

void checkMesh(const Ptr<platform::BRepFace>& face, double tol, const std::string& what) {
  auto mesh = meshOf(face, tol);
  ASSERT_TRUE(mesh) << what;
  auto nodes = mesh->nodeCoordinates();
  auto uvs = mesh->textureCoordinates();
  auto tris = mesh->triangleNodeIndices();
  ASSERT_EQ(static_cast<int>(nodes.size()), mesh->nodeCount()) << what;
  ASSERT_EQ(uvs.size(), nodes.size()) << what;
  ASSERT_EQ(static_cast<int>(tris.size()), mesh->triangleCount()) << what;
  ASSERT_EQ(mesh->nodeIndices().size(), 3 * tris.size()) << what;
  ASSERT_GT(tris.size(), 0u) << what;
  auto e = face->evaluator();
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const V3 p = v3(nodes[i]);
    // Each node's (u, v) evaluates to the node, and the node is on the face.
    EXPECT_LT(norm(pointAt(e, uvs[i]->x(), uvs[i]->y()) - p), 1e-6) << what << " node " << i;
    EXPECT_TRUE(e->isParameterOnFace(uvs[i])) << what << " node " << i;
  }
  double worst = 0.0;
  for (const auto& t : tris) {
    for (int k : t) ASSERT_TRUE(k >= 0 && k < static_cast<int>(nodes.size())) << what;
    const V3 a = v3(nodes[t[0]]), b = v3(nodes[t[1]]), c = v3(nodes[t[2]]);
    const V3 centroid = (a + b + c) * (1.0 / 3.0);
    worst = std::max(worst, distanceToSurface(e, centroid));
    // Counter-clockwise about the outward side: the triangle's normal agrees with the face's
    // outward normal at its centroid.
    const V3 tn = cross(b - a, c - a);
    if (norm(tn) < 1e-12) continue;
    Ptr<Point2D> uv;
    ASSERT_TRUE(e->getParameterAtPoint(Point3D::create(centroid.x, centroid.y, centroid.z), uv));
    EXPECT_GT(dot(tn, outwardNormalAt(face, uv->x(), uv->y())), 0.0) << what;
  }
  EXPECT_LE(worst, tol) << what;
}

}  // namespace

TEST(WorkbenchMesh, NodesLieOnTheirFaceWithinTheToleranceOnCurvedAndTrimmedFaces) {
  for (const auto& name : {"cylinder", "sphere", "torus", "boxWithHole", "plateWithHole", "bsplinePatch",
                           "boxAllEdgesFilleted"}) {
    int index = 0;
    for (const auto& face : allFaces(fx::byName(name))) {
      checkMesh(face, 0.02, std::string(name) + " face " + std::to_string(index));
      ++index;
    }
  }
}

TEST(WorkbenchMesh, EveryCalculationTessellatesAfreshAtTheAskedTolerance) {
  auto faces = allFaces(fx::sphere(2.0));
  auto calc = faces[0]->meshManager()->createMeshCalculator();
  ASSERT_TRUE(calc->surfaceTolerance(0.1));
  const int coarse = calc->calculate()->nodeCount();
  ASSERT_TRUE(calc->surfaceTolerance(0.005));
  const int fine = calc->calculate()->nodeCount();
  ASSERT_TRUE(calc->surfaceTolerance(0.1));
  const int again = calc->calculate()->nodeCount();
  EXPECT_GT(fine, 4 * coarse);
  EXPECT_EQ(again, coarse);
  // A second calculator on the same face is not handed the first one's triangulation.
  auto other = faces[0]->meshManager()->createMeshCalculator();
  ASSERT_TRUE(other->surfaceTolerance(0.005));
  EXPECT_EQ(other->calculate()->nodeCount(), fine);
  checkMesh(faces[0], 0.005, "sphere at 0.005");
}

TEST(WorkbenchMesh, TheHoleOfAPlateStaysEmpty) {
  auto face = allFaces(fx::plateWithHole(2.0))[0];
  auto mesh = meshOf(face, 0.005);
  ASSERT_TRUE(mesh);
  double area = 0.0;
  auto nodes = mesh->nodeCoordinates();
  for (const auto& t : mesh->triangleNodeIndices()) {
    const V3 a = v3(nodes[t[0]]), b = v3(nodes[t[1]]), c = v3(nodes[t[2]]);
    area += 0.5 * norm(cross(b - a, c - a));
    const V3 centroid = (a + b + c) * (1.0 / 3.0);
    EXPECT_GT(std::hypot(centroid.x - 5.0, centroid.y - 4.0), 2.0 - 0.005);
  }
  // The triangles cover the plate less the hole (the polygon of the hole is a little smaller).
  EXPECT_NEAR(area, 80.0 - M_PI * 4.0, 0.05);
  EXPECT_NEAR(face->area(), 80.0 - M_PI * 4.0, 1e-6);
}

TEST(WorkbenchMesh, RefusedTolerancesLeaveTheCalculatorUnchanged) {
  auto calc = allFaces(fx::box())[0]->meshManager()->createMeshCalculator();
  ASSERT_TRUE(calc->surfaceTolerance(0.05));
  EXPECT_FALSE(calc->surfaceTolerance(0.0));
  EXPECT_FALSE(calc->surfaceTolerance(-1.0));
  EXPECT_FALSE(calc->surfaceTolerance(NAN));
  EXPECT_DOUBLE_EQ(calc->surfaceTolerance(), 0.05);
}
