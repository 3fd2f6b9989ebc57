// The display-mesh calculator: every calculate() tessellates a fresh copy of the face.
#include <BRepBuilderAPI_Copy.hxx>
#include <BRepMesh_IncrementalMesh.hxx>
#include <BRep_Tool.hxx>
#include <Poly_Triangulation.hxx>
#include <Standard_Failure.hxx>
#include <TopLoc_Location.hxx>

#include <cmath>
#include <limits>

#include "platform/workbench/kernel.hpp"

namespace platform::workbench {
namespace {

class WbTriangleMesh : public TriangleMesh {
 public:
  WbTriangleMesh(std::vector<double> xyz, std::vector<double> uv, std::vector<int> tri)
      : xyz_(std::move(xyz)), uv_(std::move(uv)), tri_(std::move(tri)) {}
  int nodeCount() override {
    if (faulted("TriangleMesh.nodeCount")) return 0;
    return static_cast<int>(xyz_.size() / 3);
  }
  int triangleCount() override {
    if (faulted("TriangleMesh.triangleCount")) return 0;
    return static_cast<int>(tri_.size() / 3);
  }
  std::vector<Ptr<Point3D>> nodeCoordinates() override {
    if (faulted("TriangleMesh.nodeCoordinates")) return {};
    std::vector<Ptr<Point3D>> out;
    out.reserve(xyz_.size() / 3);
    for (std::size_t i = 0; i + 2 < xyz_.size(); i += 3)
      out.push_back(Point3D::create(xyz_[i], xyz_[i + 1], xyz_[i + 2]));
    return out;
  }
  std::vector<double> nodeCoordinatesAsDouble() override {
    if (faulted("TriangleMesh.nodeCoordinatesAsDouble")) return {};
    return xyz_;
  }
  std::vector<Ptr<Point2D>> textureCoordinates() override {
    if (faulted("TriangleMesh.textureCoordinates")) return {};
    std::vector<Ptr<Point2D>> out;
    out.reserve(uv_.size() / 2);
    for (std::size_t i = 0; i + 1 < uv_.size(); i += 2) out.push_back(Point2D::create(uv_[i], uv_[i + 1]));
    return out;
  }
  std::vector<double> textureCoordinatesAsDouble() override {
    if (faulted("TriangleMesh.textureCoordinatesAsDouble")) return {};
    return uv_;
  }
  std::vector<int> nodeIndices() override {
    if (faulted("TriangleMesh.nodeIndices")) return {};
    return tri_;
  }
  std::vector<std::array<int, 3>> triangleNodeIndices() override {
    if (faulted("TriangleMesh.triangleNodeIndices")) return {};
    std::vector<std::array<int, 3>> out;
    for (std::size_t i = 0; i + 2 < tri_.size(); i += 3) out.push_back({tri_[i], tri_[i + 1], tri_[i + 2]});
    return out;
  }

 private:
  std::vector<double> xyz_, uv_;
  std::vector<int> tri_;
};

class WbMeshCalculator : public MeshCalculator {
 public:
  explicit WbMeshCalculator(const TopoDS_Face& face) : face_(face) {}
  double surfaceTolerance() override {
    if (faulted("MeshCalculator.surfaceTolerance")) return 0.0;
    return tolerance_;
  }
  bool surfaceTolerance(double tolerance) override {
    if (faulted("MeshCalculator.surfaceTolerance.set")) return false;
    if (!std::isfinite(tolerance) || !(tolerance > 0.0)) return false;
    tolerance_ = tolerance;
    return true;
  }
  Ptr<TriangleMesh> calculate() override {
    if (faulted("MeshCalculator.calculate")) return nullptr;
    try {
      // A copy with its own topology, so the triangulation never lands on the design's face.
      BRepBuilderAPI_Copy copier(face_, Standard_False, Standard_False);
      const TopoDS_Face copy = TopoDS::Face(copier.Shape());
      // The mesher's deflection is measured at its own sample points; half the asked tolerance
      // keeps every triangle (its centroid included) within the tolerance of the surface.
      BRepMesh_IncrementalMesh mesher(copy, 0.5 * tolerance_, Standard_False, 0.5, Standard_False);
      TopLoc_Location loc;
      Handle(Poly_Triangulation) tri = BRep_Tool::Triangulation(copy, loc);
      if (tri.IsNull() || tri->NbNodes() == 0 || !tri->HasUVNodes()) return nullptr;
      const gp_Trsf trsf = loc.Transformation();
      std::vector<double> xyz, uv;
      std::vector<int> idx;
      xyz.reserve(3 * tri->NbNodes());
      uv.reserve(2 * tri->NbNodes());
      for (int i = 1; i <= tri->NbNodes(); ++i) {
        const gp_Pnt p = tri->Node(i).Transformed(trsf);
        const gp_Pnt2d t = tri->UVNode(i);
        xyz.insert(xyz.end(), {p.X(), p.Y(), p.Z()});
        uv.insert(uv.end(), {t.X(), t.Y()});
      }
      const bool reversed = face_.Orientation() == TopAbs_REVERSED;
      idx.reserve(3 * tri->NbTriangles());
      for (int i = 1; i <= tri->NbTriangles(); ++i) {
        int a, b, c;
        tri->Triangle(i).Get(a, b, c);
        if (reversed) std::swap(b, c);
        idx.insert(idx.end(), {a - 1, b - 1, c - 1});
      }
      // A mesh whose first node is not a number, as a broken tessellation delivers (any kind).
      if (faulted("MeshCalculator.calculate.nonFiniteNode") && !xyz.empty())
        xyz[0] = std::numeric_limits<double>::quiet_NaN();
      return std::make_shared<WbTriangleMesh>(std::move(xyz), std::move(uv), std::move(idx));
    } catch (const Standard_Failure&) {
      return nullptr;
    }
  }

 private:
  TopoDS_Face face_;
  double tolerance_ = 0.01;
};

class WbMeshManager : public MeshManager {
 public:
  explicit WbMeshManager(const TopoDS_Face& face) : face_(face) {}
  Ptr<MeshCalculator> createMeshCalculator() override {
    if (faulted("MeshManager.createMeshCalculator")) return nullptr;
    return std::make_shared<WbMeshCalculator>(face_);
  }

 private:
  TopoDS_Face face_;
};

}  // namespace

Ptr<MeshManager> makeMeshManager(const TopoDS_Face& face) { return std::make_shared<WbMeshManager>(face); }

}  // namespace platform::workbench
