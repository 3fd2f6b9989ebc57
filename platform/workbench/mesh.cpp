// The display-mesh calculator: calculate() tessellates a fresh copy of the face, whole or, when
// its mesh would be large, in pieces (see mesh.hpp); the face's geometry keeps the mesh of each
// tolerance a run asks (face_geometry.hpp).
#include "platform/workbench/mesh.hpp"

#include <BRepBuilderAPI_Copy.hxx>
#include <BRepGProp.hxx>
#include <BRepMesh_Context.hxx>
#include <BRepMesh_DefaultRangeSplitter.hxx>
#include <BRepMesh_DelaunayBaseMeshAlgo.hxx>
#include <BRepMesh_FaceDiscret.hxx>
#include <BRepMesh_IncrementalMesh.hxx>
#include <BRepMesh_MeshAlgoFactory.hxx>
#include <BRepMesh_NodeInsertionMeshAlgo.hxx>
#include <BRep_Tool.hxx>
#include <GProp_GProps.hxx>
#include <Geom_OffsetSurface.hxx>
#include <Geom_RectangularTrimmedSurface.hxx>
#include <Geom_Surface.hxx>
#include <Geom_SweptSurface.hxx>
#include <Poly_Triangulation.hxx>
#include <ShapeUpgrade_ShapeDivideArea.hxx>
#include <Standard_Failure.hxx>
#include <TopExp_Explorer.hxx>
#include <TopLoc_Location.hxx>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "platform/workbench/face_geometry.hpp"
#include "platform/workbench/kernel_signals.hpp"

namespace platform::workbench {
namespace {

class WbTriangleMesh : public TriangleMesh {
 public:
  WbTriangleMesh(std::vector<double> xyz, std::vector<double> uv, std::vector<int> tri, MeshAssembly assembly)
      : xyz_(std::move(xyz)), uv_(std::move(uv)), tri_(std::move(tri)), assembly_(assembly) {}
  const MeshAssembly& assembly() const { return assembly_; }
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
  MeshAssembly assembly_;
};

// One meshed face: its triangulation, placement and orientation.
struct FaceMesh {
  Handle(Poly_Triangulation) tri;
  gp_Trsf trsf;
  bool reversed = false;
};

// A copy with its own topology, so the triangulation never lands on the design's face.
TopoDS_Face freshCopy(const TopoDS_Face& face) {
  return kernelCall([&] {
    BRepBuilderAPI_Copy copier(face, Standard_False, Standard_False);
    return TopoDS::Face(copier.Shape());
  });
}

// The kernel's own meshing, but for planes with the circle grid of its base Delaunay algorithm.
// A plane gets no inner nodes, so its node-insertion algorithm adds nothing; what it does change
// is the grid that speeds up the search for the triangles whose circle holds a new node. It sizes
// that grid from the deflection, and at a fine one (0.01 mm) on a plane with thousands of
// boundary nodes the grid takes far more memory and time than the triangles (a 606 MiB peak and
// 4 s for one face of 10,288 nodes, where the base grid needs 236 MiB and 3 s). The grid decides
// only how fast those triangles are found, not which they are, so the triangulation is the same.
class PlaneMeshAlgo
    : public BRepMesh_NodeInsertionMeshAlgo<BRepMesh_DefaultRangeSplitter, BRepMesh_DelaunayBaseMeshAlgo> {};

class MeshAlgoFactory : public BRepMesh_MeshAlgoFactory {
 public:
  Handle(IMeshTools_MeshAlgo) GetAlgo(const GeomAbs_SurfaceType type,
                                      const IMeshTools_Parameters& parameters) const override {
    if (type == GeomAbs_Plane && parameters.InternalVerticesMode) return new PlaneMeshAlgo;
    return BRepMesh_MeshAlgoFactory::GetAlgo(type, parameters);
  }
};

void incrementalMesh(const TopoDS_Shape& shape, double deflection, bool side_by_side) {
  Handle(BRepMesh_Context) context = new BRepMesh_Context;
  context->SetFaceDiscret(new BRepMesh_FaceDiscret(new MeshAlgoFactory));
  BRepMesh_IncrementalMesh mesher;
  mesher.SetShape(shape);
  IMeshTools_Parameters& parameters = mesher.ChangeParameters();
  parameters.Deflection = deflection;
  parameters.Angle = 0.5;
  parameters.Relative = Standard_False;
  parameters.InParallel = side_by_side ? Standard_True : Standard_False;
  mesher.Perform(context);
}

// Meshes every face of `shape` at the deflection; nothing when a face is left without nodes.
// The faces (a face's pieces) are meshed side by side: each face's mesh is the one it gets alone.
// A single face is meshed on the caller's thread: the kernel's threads would only share out its
// edges, and their waking and waiting cost more than the edges themselves.
std::optional<std::vector<FaceMesh>> meshFaces(const TopoDS_Shape& shape, double deflection) {
  TopExp_Explorer first(shape, TopAbs_FACE);
  if (first.More()) first.Next();
  const Standard_Boolean side_by_side = first.More() ? Standard_True : Standard_False;
  kernelCall([&] { incrementalMesh(shape, deflection, side_by_side == Standard_True); });
  std::vector<FaceMesh> out;
  for (TopExp_Explorer ex(shape, TopAbs_FACE); ex.More(); ex.Next()) {
    const TopoDS_Face& f = TopoDS::Face(ex.Current());
    TopLoc_Location loc;
    Handle(Poly_Triangulation) tri = BRep_Tool::Triangulation(f, loc);
    if (tri.IsNull() || tri->NbNodes() == 0 || !tri->HasUVNodes()) return std::nullopt;
    out.push_back({tri, loc.Transformation(), f.Orientation() == TopAbs_REVERSED});
  }
  if (out.empty()) return std::nullopt;
  return out;
}

int nodeCountAt(const TopoDS_Face& face, double deflection) {
  try {
    const auto m = meshFaces(freshCopy(face), deflection);
    return m ? m->front().tri->NbNodes() : 0;
  } catch (const Standard_Failure&) {
    return 0;  // a face whose trial mesh fails is meshed whole
  }
}

// The node count of the face's mesh at `deflection`, from two coarse meshes (their counts kept by
// the face's geometry): each time the deflection is divided by 4 a mesh's nodes multiply by 1
// (flat) up to 4 (curved both ways).
double estimatedNodes(const TopoDS_Face& face, FaceGeometry& geometry, double deflection) {
  const auto trial = [&](double at) {
    return geometry.trialNodes(face.Orientation(), at, [&] { return nodeCountAt(face, at); });
  };
  const int n64 = trial(64.0 * deflection);
  if (n64 <= 0) return 0.0;
  // A face whose finer trial (up to 4 times the nodes) would be large itself needs none. A coarse
  // count says little of a small one's fine mesh: the coarse mesh of a large gently curved face
  // is held to its edges' few nodes (81 at 64 times the deflection, 14,226 at 16 times, some
  // 241,000 at the deflection asked), so the finer trial is always made there.
  if (4.0 * n64 > kMeshWholeFaceNodes) return 64.0 * n64;
  const int n16 = trial(16.0 * deflection);
  const double growth = std::clamp(static_cast<double>(n16) / n64, 1.0, 4.0);
  return n16 * growth * growth;
}

// Whether the division below can rebuild the face's surface on each piece. It remakes a swept
// surface (of revolution or of linear extrusion) from pieces of its profile curve, and where it
// fails to cut a piece out of that curve it builds the swept surface on an empty curve and
// dereferences it (Geom_SurfaceOfRevolution::SetBasisCurve): a free-form face of revolution of a
// few hundred cm² did so. Such faces are meshed whole.
bool divisionRebuilds(const TopoDS_Face& face) {
  Handle(Geom_Surface) surface = BRep_Tool::Surface(face);
  while (!surface.IsNull()) {
    if (const auto trimmed = Handle(Geom_RectangularTrimmedSurface)::DownCast(surface)) {
      surface = trimmed->BasisSurface();
    } else if (const auto offset = Handle(Geom_OffsetSurface)::DownCast(surface)) {
      surface = offset->BasisSurface();
    } else {
      break;
    }
  }
  return !surface.IsNull() && !surface->IsKind(STANDARD_TYPE(Geom_SweptSurface));
}

// A copy of the face divided into about `pieces` pieces of equal area, all on the face's own
// surface (so that the pieces' (u, v) are the face's); nothing when it does not divide.
std::optional<TopoDS_Shape> dividedCopy(const TopoDS_Face& face, int pieces) {
  if (pieces < 2 || !divisionRebuilds(face)) return std::nullopt;
  try {
    return kernelCall([&]() -> std::optional<TopoDS_Shape> {
      const TopoDS_Face copy = freshCopy(face);
      GProp_GProps props;
      BRepGProp::SurfaceProperties(copy, props);
      const double area = props.Mass();
      if (!(area > 0.0) || !std::isfinite(area)) return std::nullopt;
      ShapeUpgrade_ShapeDivideArea divide(copy);
      divide.SetSurfaceSegmentMode(Standard_False);
      divide.MaxArea() = area / pieces;
      if (!divide.Perform()) return std::nullopt;
      const TopoDS_Shape result = divide.Result();
      int faces = 0;
      for (TopExp_Explorer ex(result, TopAbs_FACE); ex.More(); ex.Next()) ++faces;
      if (faces < 2) return std::nullopt;
      return result;
    });
  } catch (const Standard_Failure&) {
    return std::nullopt;  // the face is meshed whole
  }
}

struct JoinedMesh {
  std::vector<double> xyz, uv;
  std::vector<int> tri;
  MeshAssembly assembly;
};

// The pieces' meshes as one mesh. Where pieces meet, both meshes hold the nodes of the common
// edge at the same point and (u, v): each such node is kept once, so the joined mesh is as
// connected as a whole mesh (nodes at one point with other (u, v), as on a closed face's seam,
// stay apart as they do in a whole mesh).
JoinedMesh join(const std::vector<FaceMesh>& meshes) {
  JoinedMesh out;
  out.assembly.pieces = static_cast<int>(meshes.size());
  const bool merge = meshes.size() > 1;
  struct PointHash {
    std::size_t operator()(const std::array<double, 3>& p) const {
      std::size_t h = 1469598103934665603ull;
      for (double c : p) {
        std::uint64_t bits = 0;
        const double v = c == 0.0 ? 0.0 : c;  // -0.0 and 0.0 are one point
        std::memcpy(&bits, &v, sizeof bits);
        h = (h ^ bits) * 1099511628211ull;
      }
      return h;
    }
  };
  std::size_t total = 0;
  for (const FaceMesh& m : meshes) total += static_cast<std::size_t>(m.tri->NbNodes());
  out.xyz.reserve(3 * total);
  out.uv.reserve(2 * total);
  // The kept nodes at each point, oldest first: the first at the point, and after each kept
  // node the next one kept at its point (-1 ends the chain).
  std::unordered_map<std::array<double, 3>, int, PointHash> first_at_point;
  std::vector<int> next_at_point;
  if (merge) {
    first_at_point.reserve(total);
    next_at_point.reserve(total);
  }
  const auto uv_scale = [&](double a, double b) { return 1e-9 * std::max({1.0, std::abs(a), std::abs(b)}); };
  for (const FaceMesh& m : meshes) {
    const int n = m.tri->NbNodes();
    out.assembly.largestPieceNodes = std::max(out.assembly.largestPieceNodes, n);
    std::vector<int> local(static_cast<std::size_t>(n) + 1, -1);
    for (int i = 1; i <= n; ++i) {
      const gp_Pnt p = m.tri->Node(i).Transformed(m.trsf);
      const gp_Pnt2d t = m.tri->UVNode(i);
      int found = -1;
      int* head = nullptr;
      int last = -1;  // the newest node kept at this point
      if (merge) {
        head = &first_at_point.try_emplace({p.X(), p.Y(), p.Z()}, -1).first->second;
        for (int k = *head; k >= 0; k = next_at_point[static_cast<std::size_t>(k)]) {
          const double u = out.uv[2 * static_cast<std::size_t>(k)], v = out.uv[2 * static_cast<std::size_t>(k) + 1];
          if (std::abs(u - t.X()) <= uv_scale(u, t.X()) && std::abs(v - t.Y()) <= uv_scale(v, t.Y())) {
            found = k;
            break;
          }
          last = k;
        }
      }
      if (found < 0) {
        found = static_cast<int>(out.xyz.size() / 3);
        out.xyz.insert(out.xyz.end(), {p.X(), p.Y(), p.Z()});
        out.uv.insert(out.uv.end(), {t.X(), t.Y()});
        if (merge) {
          next_at_point.push_back(-1);
          (last < 0 ? *head : next_at_point[static_cast<std::size_t>(last)]) = found;
        }
      }
      local[static_cast<std::size_t>(i)] = found;
    }
    for (int i = 1; i <= m.tri->NbTriangles(); ++i) {
      int a, b, c;
      m.tri->Triangle(i).Get(a, b, c);
      if (m.reversed) std::swap(b, c);
      const int ia = local[static_cast<std::size_t>(a)], ib = local[static_cast<std::size_t>(b)],
                ic = local[static_cast<std::size_t>(c)];
      if (merge && (ia == ib || ib == ic || ia == ic)) continue;
      out.tri.insert(out.tri.end(), {ia, ib, ic});
    }
  }
  return out;
}

// The face's mesh at the deflection: whole when it stays small, else in pieces of bounded size.
// A piece above kMeshPieceMaxNodes divides the face again into more pieces, a few times at most;
// a face that does not divide is meshed whole.
std::optional<JoinedMesh> meshFace(const TopoDS_Face& face, FaceGeometry& geometry, double deflection) {
  const double estimate = estimatedNodes(face, geometry, deflection);
  if (estimate > kMeshWholeFaceNodes) {
    int pieces = static_cast<int>(std::ceil(estimate / kMeshPieceTargetNodes));
    for (int attempt = 0; attempt < 3; ++attempt) {
      const auto divided = dividedCopy(face, pieces);
      if (!divided) break;
      std::optional<std::vector<FaceMesh>> meshes;
      try {
        meshes = meshFaces(*divided, deflection);
      } catch (const Standard_Failure&) {
        break;  // pieces the mesher fails on: the face is meshed whole
      }
      if (!meshes) break;
      int largest = 0;
      for (const auto& m : *meshes) largest = std::max(largest, m.tri->NbNodes());
      if (largest <= kMeshPieceMaxNodes || attempt == 2) return join(*meshes);
      pieces = static_cast<int>(std::ceil(static_cast<double>(pieces) * largest / kMeshPieceTargetNodes));
    }
  }
  // A face whose boundary comes within its edges' tolerance of itself (a sliver left beside a
  // cut, a needle) can make the mesher find its discretised outline self-intersecting at a fine
  // deflection: the face is then meshed at the finest of a few coarser deflections that works,
  // as a host's display mesh never leaves a valid face without triangles.
  for (double d = deflection, k = 0; k < 5; d *= 2.0, ++k) {
    const auto whole = meshFaces(freshCopy(face), d);
    if (whole) return join(*whole);
  }
  return std::nullopt;
}

class WbMeshCalculator : public MeshCalculator {
 public:
  WbMeshCalculator(const TopoDS_Face& face, std::shared_ptr<FaceGeometry> geometry)
      : face_(face), geometry_(std::move(geometry)) {}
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
      const auto mesh = geometry_->triangulation(face_.Orientation(), tolerance_, [&] {
        // The mesher's deflection is measured at its own sample points; half the asked tolerance
        // keeps every triangle (its centroid included) within the tolerance of the surface.
        auto made = meshFace(face_, *geometry_, 0.5 * tolerance_);
        if (!made) return std::shared_ptr<const FaceTriangulation>();
        return std::make_shared<const FaceTriangulation>(
            FaceTriangulation{std::move(made->xyz), std::move(made->uv), std::move(made->tri), made->assembly});
      });
      if (!mesh) return nullptr;
      std::vector<double> xyz = mesh->xyz;
      // A mesh whose first node is not a number, as a broken tessellation delivers (any kind).
      if (faulted("MeshCalculator.calculate.nonFiniteNode") && !xyz.empty())
        xyz[0] = std::numeric_limits<double>::quiet_NaN();
      return std::make_shared<WbTriangleMesh>(std::move(xyz), mesh->uv, mesh->tri, mesh->assembly);
    } catch (const Standard_Failure&) {
      return nullptr;
    }
  }

 private:
  TopoDS_Face face_;
  std::shared_ptr<FaceGeometry> geometry_;
  double tolerance_ = 0.01;
};

class WbMeshManager : public MeshManager {
 public:
  WbMeshManager(const TopoDS_Face& face, std::shared_ptr<FaceGeometry> geometry)
      : face_(face), geometry_(std::move(geometry)) {}
  Ptr<MeshCalculator> createMeshCalculator() override {
    if (faulted("MeshManager.createMeshCalculator")) return nullptr;
    return std::make_shared<WbMeshCalculator>(face_, geometry_);
  }

 private:
  TopoDS_Face face_;
  std::shared_ptr<FaceGeometry> geometry_;
};

}  // namespace

Ptr<MeshManager> makeMeshManager(const TopoDS_Face& face, std::shared_ptr<FaceGeometry> geometry) {
  return std::make_shared<WbMeshManager>(face, std::move(geometry));
}

std::optional<MeshAssembly> meshAssembly(const Ptr<TriangleMesh>& mesh) {
  const auto* own = dynamic_cast<const WbTriangleMesh*>(mesh.get());
  if (!own) return std::nullopt;
  return own->assembly();
}

}  // namespace platform::workbench
