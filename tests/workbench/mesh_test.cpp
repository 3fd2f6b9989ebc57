// The display-mesh calculator: nodes on the face within the asked tolerance, (u, v) per node
// that evaluates to the node, a mesh at the tolerance set when calculate() is called (the face
// keeps the meshes of recent tolerances, so another calculator asking one again gets the same
// mesh), outward winding.
#include <BRepBuilderAPI_Copy.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepMesh_IncrementalMesh.hxx>
#include <BRep_Tool.hxx>
#include <Poly_Triangulation.hxx>
#include <TopoDS.hxx>
#include <Geom_SphericalSurface.hxx>
#include <gp_Ax3.hxx>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <utility>

#include "geometry_helpers.hpp"
#include "platform/workbench/brep_impl.hpp"
#include "platform/workbench/face_geometry.hpp"
#include "platform/workbench/fixtures.hpp"
#include "platform/workbench/mesh.hpp"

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

TEST(WorkbenchMesh, EveryCalculationMeshesAtTheToleranceSetThen) {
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
  // A second calculator on the same face at the same tolerance gets the very mesh the face kept.
  auto other = faces[0]->meshManager()->createMeshCalculator();
  ASSERT_TRUE(other->surfaceTolerance(0.005));
  EXPECT_EQ(other->calculate()->nodeCount(), fine);
  ASSERT_TRUE(calc->surfaceTolerance(0.005));
  EXPECT_EQ(other->calculate()->nodeCoordinatesAsDouble(), calc->calculate()->nodeCoordinatesAsDouble());
  checkMesh(faces[0], 0.005, "sphere at 0.005");
  // A mesh this small is made whole.
  const auto assembly = platform::workbench::meshAssembly(other->calculate());
  ASSERT_TRUE(assembly);
  EXPECT_EQ(assembly->pieces, 1);
  EXPECT_EQ(assembly->largestPieceNodes, fine);
}

// A fine mesh of a large curved face (the torus at 10 um: some 80000 nodes whole, which the
// kernel's mesher takes the square of) is made in pieces of bounded size, and the pieces join
// into one mesh as good as a whole one: every node on the surface with its own (u, v), every
// triangle within the tolerance and wound outward, no crack between pieces (a mesh edge used
// once lies on the face's parametric border, the seams of the closed face), no edge used
// thrice, and the triangles cover the surface's area.
TEST(WorkbenchMesh, AFineMeshOfALargeCurvedFaceIsMadeInPiecesOfBoundedSizeThatJoinWithoutCracks) {
  struct Case {
    std::string name;
    Ptr<platform::BRepFace> face;
    double tolerance;
    std::function<double(const V3&)> distance;  // to the analytic surface
    std::function<V3(const V3&)> outward;       // outward direction at a point near the surface
    double area;
  };
  const double R = 6.0, r = 2.0, rs = 5.0;
  const auto tubeCentre = [R](const V3& p) {
    const double rho = std::hypot(p.x, p.y);
    return V3{R * p.x / rho, R * p.y / rho, 0.0};
  };
  const std::vector<Case> cases = {
      {"torus", allFaces(fx::torus(R, r))[0], 0.001,
       [&](const V3& p) { return std::abs(norm(p - tubeCentre(p)) - r); },
       [&](const V3& p) { return p - tubeCentre(p); }, 4.0 * M_PI * M_PI * R * r},
      {"sphere", allFaces(fx::sphere(rs))[0], 0.0005, [&](const V3& p) { return std::abs(norm(p) - rs); },
       [](const V3& p) { return p; }, 4.0 * M_PI * rs * rs},
  };
  for (const auto& c : cases) {
    auto mesh = meshOf(c.face, c.tolerance);
    ASSERT_TRUE(mesh) << c.name;
    const auto assembly = platform::workbench::meshAssembly(mesh);
    ASSERT_TRUE(assembly) << c.name;
    EXPECT_GT(assembly->pieces, 1) << c.name;
    EXPECT_LE(assembly->largestPieceNodes, platform::workbench::kMeshPieceMaxNodes) << c.name;
    const std::vector<double> xyz = mesh->nodeCoordinatesAsDouble();
    const std::vector<double> uv = mesh->textureCoordinatesAsDouble();
    const std::vector<int> tri = mesh->nodeIndices();
    const std::size_t n = xyz.size() / 3;
    ASSERT_EQ(uv.size(), 2 * n) << c.name;
    EXPECT_GT(n, static_cast<std::size_t>(platform::workbench::kMeshWholeFaceNodes)) << c.name;
    const auto node = [&](int i) { return V3{xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2]}; };
    auto e = c.face->evaluator();
    const Box2 box = range(e);
    for (std::size_t i = 0; i < n; ++i) {
      // The pieces' new edges are the kernel's fits of iso-lines, a few nanometres off the surface.
      ASSERT_LT(c.distance(node(static_cast<int>(i))), 1e-5) << c.name << " node " << i;
      if (i % 101 == 0) {
        EXPECT_LT(norm(pointAt(e, uv[2 * i], uv[2 * i + 1]) - node(static_cast<int>(i))), 1e-5) << c.name;
        EXPECT_TRUE(e->isParameterOnFace(Point2D::create(uv[2 * i], uv[2 * i + 1]))) << c.name;
      }
    }
    std::map<std::pair<int, int>, int> uses;
    double worst = 0.0, area = 0.0;
    for (std::size_t t = 0; t + 2 < tri.size(); t += 3) {
      const V3 a = node(tri[t]), b = node(tri[t + 1]), d = node(tri[t + 2]);
      const V3 centroid = (a + b + d) * (1.0 / 3.0);
      worst = std::max(worst, c.distance(centroid));
      const V3 tn = cross(b - a, d - a);
      area += 0.5 * norm(tn);
      if (norm(tn) > 1e-12) {
        EXPECT_GT(dot(tn, c.outward(centroid)), 0.0) << c.name << " triangle " << t / 3;
      }
      for (int k = 0; k < 3; ++k) {
        const int p = tri[t + k], q = tri[t + (k + 1) % 3];
        ++uses[{std::min(p, q), std::max(p, q)}];
      }
    }
    EXPECT_LE(worst, c.tolerance) << c.name;
    EXPECT_NEAR(area, c.area, 1e-3 * c.area) << c.name;
    const auto onBorder = [&](int i) {
      const double u = uv[2 * i], v = uv[2 * i + 1], eps = 1e-9;
      return std::abs(u - box.u0) < eps || std::abs(u - box.u1) < eps || std::abs(v - box.v0) < eps ||
             std::abs(v - box.v1) < eps;
    };
    int open = 0, inner_open = 0, overused = 0;
    for (const auto& [edge, count] : uses) {
      if (count > 2) ++overused;
      if (count != 1) continue;
      ++open;
      if (!onBorder(edge.first) || !onBorder(edge.second)) ++inner_open;
    }
    EXPECT_EQ(overused, 0) << c.name;
    EXPECT_EQ(inner_open, 0) << c.name << ": open edges inside the face (cracks between pieces) of " << open;
  }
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

// A large, gently curved face whose coarse trial mesh is held to its edges' few nodes (81 at 64
// times the deflection) is meshed at 0.01 mm in pieces of bounded size all the same (whole, in
// some 240,000 nodes, it took the kernel 16 to 20 s; in pieces some 83,000), and the pieces cover
// the face within the tolerance.
TEST(WorkbenchMesh, AFaceWhoseCoarseTrialIsTinyIsStillMeshedInPiecesWhenItsFineMeshIsLarge) {
  const auto faces = allFaces(platform::workbench::WorkbenchDesign::fromStepFile(stepPath("OCC22459-TEST2.stp")));
  ASSERT_FALSE(faces.empty());
  const double tolerance = 0.001;
  const auto mesh = meshOf(faces[0], tolerance);
  ASSERT_TRUE(mesh);
  const auto assembly = platform::workbench::meshAssembly(mesh);
  ASSERT_TRUE(assembly);
  EXPECT_GT(assembly->pieces, 1);
  EXPECT_LE(assembly->largestPieceNodes, platform::workbench::kMeshPieceMaxNodes);
  EXPECT_GT(mesh->nodeCount(), 4 * platform::workbench::kMeshWholeFaceNodes);
  // Every triangle's centroid within the tolerance of the surface, at a stride: the mesh is large.
  const auto e = faces[0]->evaluator();
  const auto nodes = mesh->nodeCoordinates();
  const auto tris = mesh->triangleNodeIndices();
  double worst = 0.0;
  for (std::size_t t = 0; t < tris.size(); t += 97) {
    const V3 c = (v3(nodes[tris[t][0]]) + v3(nodes[tris[t][1]]) + v3(nodes[tris[t][2]])) * (1.0 / 3.0);
    worst = std::max(worst, distanceToSurface(e, c));
  }
  EXPECT_LE(worst, tolerance);
}

// A large free-form face of revolution whose fine mesh would be made in pieces: the kernel's
// division of such a face can rebuild its surface on an empty curve (it did so at this
// tolerance), so it is meshed whole, and its mesh is as good as any other: every node on the face
// with its own (u, v), every triangle within the tolerance and wound outward, and the triangles
// cover the face's area. Nodes and triangles are checked at a stride: the mesh is large.
TEST(WorkbenchMesh, AFineMeshOfALargeFaceOfRevolutionIsMadeWholeOnTheFace) {
  const auto faces =
      allFaces(platform::workbench::WorkbenchDesign::fromStepFile(stepPath("divided_revolution_pair.stp")));
  ASSERT_EQ(faces.size(), 2u);
  const auto& revolved = faces[0];
  ASSERT_EQ(revolved->geometry()->surfaceType(), platform::SurfaceTypes::NurbsSurfaceType);
  const double tolerance = 0.0005;
  const auto mesh = meshOf(revolved, tolerance);
  ASSERT_TRUE(mesh);
  const auto assembly = platform::workbench::meshAssembly(mesh);
  ASSERT_TRUE(assembly);
  EXPECT_EQ(assembly->pieces, 1);
  // Past the size the calculator meshes whole.
  EXPECT_GT(assembly->largestPieceNodes, 4 * platform::workbench::kMeshWholeFaceNodes);
  const std::vector<double> xyz = mesh->nodeCoordinatesAsDouble();
  const std::vector<double> uv = mesh->textureCoordinatesAsDouble();
  const std::vector<int> tri = mesh->nodeIndices();
  const std::size_t n = xyz.size() / 3;
  ASSERT_EQ(uv.size(), 2 * n);
  const auto node = [&](int i) { return V3{xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2]}; };
  auto e = revolved->evaluator();
  for (std::size_t i = 0; i < n; i += 97) {
    EXPECT_LT(norm(pointAt(e, uv[2 * i], uv[2 * i + 1]) - node(static_cast<int>(i))), 1e-6) << "node " << i;
    EXPECT_TRUE(e->isParameterOnFace(Point2D::create(uv[2 * i], uv[2 * i + 1]))) << "node " << i;
  }
  double worst = 0.0, area = 0.0;
  int facing_in = 0;
  for (std::size_t t = 0; t + 2 < tri.size(); t += 3) {
    const V3 a = node(tri[t]), b = node(tri[t + 1]), c = node(tri[t + 2]);
    const V3 tn = cross(b - a, c - a);
    area += 0.5 * norm(tn);
    if ((t / 3) % 97 != 0 || norm(tn) < 1e-12) continue;
    const V3 centroid = (a + b + c) * (1.0 / 3.0);
    worst = std::max(worst, distanceToSurface(e, centroid));
    Ptr<Point2D> at;
    ASSERT_TRUE(e->getParameterAtPoint(Point3D::create(centroid.x, centroid.y, centroid.z), at));
    if (dot(tn, outwardNormalAt(revolved, at->x(), at->y())) <= 0.0) ++facing_in;
  }
  EXPECT_LE(worst, tolerance);
  EXPECT_EQ(facing_in, 0);
  EXPECT_NEAR(area, revolved->area(), 1e-3 * revolved->area());
}

// One conversion asks a face for its mesh at up to six tolerances (the planner's cells, the
// harmonic domain's attempts, the deviation projection) and in either orientation: the face keeps
// every one of them, so asking any again meshes nothing, while a face asked more than it keeps
// meshes again only the tolerance it dropped, the oldest.
TEST(WorkbenchMesh, AFaceKeepsTheMeshOfEveryToleranceARunAsksInEitherOrientation) {
  const TopoDS_Face sphere =
      BRepBuilderAPI_MakeFace(new Geom_SphericalSurface(gp_Ax3(), 2.0), 1e-7).Face();
  platform::workbench::FaceGeometry geometry(sphere);
  std::map<std::pair<TopAbs_Orientation, double>, int> made;
  const auto ask = [&](TopAbs_Orientation o, double tol) {
    return geometry.triangulation(o, tol, [&] {
      ++made[{o, tol}];
      auto t = std::make_shared<platform::workbench::FaceTriangulation>();
      t->xyz = {tol, static_cast<double>(o), 0.0};
      return std::shared_ptr<const platform::workbench::FaceTriangulation>(t);
    });
  };
  const std::vector<double> run = {0.001, 0.00025, 0.004, 0.0043680659335683112, 0.010920164833920777,
                                   0.027300412084801943};
  std::vector<std::pair<TopAbs_Orientation, double>> asked;
  for (int pass = 0; pass < 3; ++pass)
    for (const TopAbs_Orientation o : {TopAbs_FORWARD, TopAbs_REVERSED})
      for (const double tol : run) {
        const auto mesh = ask(o, tol);
        ASSERT_TRUE(mesh);
        // Each answer is the mesh of its own tolerance and orientation.
        EXPECT_EQ(mesh->xyz, (std::vector<double>{tol, static_cast<double>(o), 0.0}));
        if (pass == 0) asked.emplace_back(o, tol);
      }
  for (const auto& key : asked) EXPECT_EQ(made[key], 1) << key.first << " " << key.second;
  // One tolerance more drops the oldest only.
  ask(TopAbs_FORWARD, 0.05);
  ask(asked.back().first, asked.back().second);
  EXPECT_EQ(made[asked.back()], 1);
  ask(asked.front().first, asked.front().second);
  EXPECT_EQ(made[asked.front()], 2);
}

// A mesh of more nodes than a face keeps (the planner's cells of a model metres across) is handed
// out but made again on each ask, while one at the limit is kept like any other.
TEST(WorkbenchMesh, AFaceKeepsNoMeshOfMoreNodesThanItsLimit) {
  const TopoDS_Face sphere =
      BRepBuilderAPI_MakeFace(new Geom_SphericalSurface(gp_Ax3(), 2.0), 1e-7).Face();
  platform::workbench::FaceGeometry geometry(sphere);
  constexpr std::size_t kLimit = platform::workbench::FaceGeometry::kKeptTriangulationNodes;
  std::map<double, int> made;
  const auto ask = [&](double tol, std::size_t nodes) {
    return geometry.triangulation(TopAbs_FORWARD, tol, [&] {
      ++made[tol];
      auto t = std::make_shared<platform::workbench::FaceTriangulation>();
      t->xyz.assign(3 * nodes, tol);
      return std::shared_ptr<const platform::workbench::FaceTriangulation>(t);
    });
  };
  for (int pass = 0; pass < 3; ++pass) {
    const auto kept = ask(0.01, kLimit);
    const auto large = ask(0.001, kLimit + 1);
    ASSERT_TRUE(kept && large);
    EXPECT_EQ(kept->xyz.size(), 3 * kLimit);
    EXPECT_EQ(large->xyz.size(), 3 * (kLimit + 1));
  }
  EXPECT_EQ(made[0.01], 1);
  EXPECT_EQ(made[0.001], 3);
}

// A plane with holes gets the triangulation the kernel's default meshing gives it: the same
// triangles, node for node (the calculator meshes planes with a coarser search grid of its own).
TEST(WorkbenchMesh, APlaneIsTriangulatedAsTheKernelsDefaultMeshingDoes) {
  auto face = allFaces(fx::plateWithHole(2.0))[0];
  const auto wb = std::dynamic_pointer_cast<platform::workbench::WbFace>(face);
  ASSERT_TRUE(wb);
  using Triangle = std::array<std::array<double, 3>, 3>;
  auto sorted = [](std::vector<Triangle> ts) {
    for (auto& t : ts) std::sort(t.begin(), t.end());
    std::sort(ts.begin(), ts.end());
    return ts;
  };
  for (const double tol : {0.005, 0.0002, 0.00001}) {
    SCOPED_TRACE(tol);
    auto mesh = meshOf(face, tol);
    ASSERT_TRUE(mesh);
    const auto nodes = mesh->nodeCoordinates();
    std::vector<Triangle> ours;
    for (const auto& t : mesh->triangleNodeIndices()) {
      Triangle tri;
      for (int k = 0; k < 3; ++k) tri[k] = {nodes[t[k]]->x(), nodes[t[k]]->y(), nodes[t[k]]->z()};
      ours.push_back(tri);
    }
    BRepBuilderAPI_Copy copier(wb->face(), Standard_False, Standard_False);
    const TopoDS_Face copy = TopoDS::Face(copier.Shape());
    // The calculator meshes at half the tolerance (mesh.cpp).
    BRepMesh_IncrementalMesh kernel(copy, 0.5 * tol, Standard_False, 0.5, Standard_False);
    TopLoc_Location loc;
    const Handle(Poly_Triangulation) tri = BRep_Tool::Triangulation(copy, loc);
    ASSERT_FALSE(tri.IsNull());
    ASSERT_TRUE(loc.IsIdentity());
    std::vector<Triangle> theirs;
    for (int k = 1; k <= tri->NbTriangles(); ++k) {
      int a = 0, b = 0, c = 0;
      tri->Triangle(k).Get(a, b, c);
      Triangle t;
      int at = 0;
      for (int n : {a, b, c}) {
        const gp_Pnt p = tri->Node(n);
        t[at++] = {p.X(), p.Y(), p.Z()};
      }
      theirs.push_back(t);
    }
    EXPECT_GT(ours.size(), tol < 0.001 ? 400u : 20u);
    EXPECT_EQ(sorted(ours), sorted(theirs));
  }
}

// A face keeps the node counts of the trial meshes that size its fine meshes, and the meshes of a
// run's tolerances a power of two apart share them: each mesh is still the one the face gets when
// that tolerance is the only one asked of it, whole or in pieces.
TEST(WorkbenchMesh, EachMeshOfARunsTolerancesIsTheOneItsToleranceGetsAlone) {
  struct Case {
    std::string name;
    std::function<Ptr<platform::BRepFace>()> face;  // a fresh body's face each call
    std::vector<double> run;
  };
  const std::vector<Case> cases = {
      {"torus", [] { return allFaces(fx::torus(6.0, 2.0))[0]; }, {0.016, 0.004, 0.001}},
      {"sphere", [] { return allFaces(fx::sphere(5.0))[0]; }, {0.008, 0.002, 0.0005}},
      {"plate", [] { return allFaces(fx::plateWithHole(2.0))[0]; }, {0.004, 0.001, 0.00025}},
  };
  struct Made {
    std::vector<double> xyz;
    std::vector<int> tri;
    int pieces = 0;
  };
  const auto made = [](const Ptr<platform::BRepFace>& face, double tol) {
    const auto mesh = meshOf(face, tol);
    const auto assembly = platform::workbench::meshAssembly(mesh);
    return Made{mesh->nodeCoordinatesAsDouble(), mesh->nodeIndices(), assembly ? assembly->pieces : 0};
  };
  for (const Case& c : cases) {
    const auto inRun = c.face();
    bool divided = false;
    for (const double tol : c.run) {
      SCOPED_TRACE(c.name + " " + std::to_string(tol));
      const Made run = made(inRun, tol);
      const Made alone = made(c.face(), tol);
      ASSERT_GT(run.pieces, 0);
      EXPECT_EQ(run.pieces, alone.pieces);
      EXPECT_EQ(run.xyz, alone.xyz);
      EXPECT_EQ(run.tri, alone.tri);
      divided = divided || run.pieces > 1;
    }
    // The curved faces' finest meshes are large enough to be made in pieces.
    if (c.name != "plate") {
      EXPECT_TRUE(divided) << c.name;
    }
  }
}
