#pragma once
// The kernel side of the workbench design. Only sources in platform/workbench include this
// header: it needs Open CASCADE. Other workbench code (modelling features, mesh bodies) uses it
// to reach the shapes behind api handles and to record what an operation changed.
//
// A design holds bodies; each body is one kernel shape (a solid, a shell or a face) with its
// display state. Handles (WbBody, WbFace ...) are made on demand and reused while anyone holds
// them; a handle is valid while its shape still belongs to its body.
//
// Tokens live in a registry keyed by shape (orientation ignored, so an edge has one token from
// both of its faces). A modelling operation that replaces a body's shape passes the kernel's
// history (BRepTools_History, or one built from a BRepBuilderAPI / BRepAlgoAPI maker) to
// replaceBodyShape: a shape modified into one shape keeps its token, a shape split into several
// hands each piece a new token and its own token then names all the pieces, a removed shape's
// token names nothing.
#include <BRepTools_History.hxx>
#include <TopAbs_ShapeEnum.hxx>
#include <TopTools_IndexedDataMapOfShapeListOfShape.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Shape.hxx>
#include <TopoDS_Vertex.hxx>
#include <TopoDS_Wire.hxx>

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/api/design.hpp"
#include "platform/workbench/design.hpp"
#include "platform/workbench/faults.hpp"

namespace platform::workbench {

// Hash and equality of shapes by identity (TShape and location), ignoring orientation.
struct ShapeHash {
  std::size_t operator()(const TopoDS_Shape& s) const;
};
struct ShapeSame {
  bool operator()(const TopoDS_Shape& a, const TopoDS_Shape& b) const { return a.IsSame(b); }
};
template <class V>
using ShapeMap = std::unordered_map<TopoDS_Shape, V, ShapeHash, ShapeSame>;

// Enters `member` (see faults.hpp): throws for an armed Throw fault; true when the member must
// answer its failure value (false, an empty handle, zero, an empty text) for a Fail or Empty.
inline bool faulted(std::string_view member) { return enter(member).has_value(); }

struct BodyRecord {
  int id = 0;
  TopoDS_Shape shape;
  std::string name;
  bool lightBulbOn = true;
  bool visible = true;
  bool selectable = true;
  // Sub-shapes in exploration order (the order of the body's collections; the index is the
  // tempId). Faces keep the orientation they have in the body.
  TopTools_IndexedMapOfShape faces, edges, vertices;
  TopTools_IndexedDataMapOfShapeListOfShape edgeFaces, vertexEdges;
  void rebuild();

  // What is derived from `shape` alone and costs a pass over the whole body or one of its faces
  // (its bounding box, its solid classifier and containment answers, each face's geometry:
  // face_geometry.hpp), kept until the shape changes: rebuild() starts a new one, and a shape set
  // without a rebuild is noticed because the cache remembers the shape it was made for. Copies
  // of the record share the cache. shapeCache() hands out a share of it, so that a query keeps
  // the cache it started with even when another thread replaces it.
  struct ShapeCache;
  std::shared_ptr<ShapeCache> cache;
  std::shared_ptr<ShapeCache> shapeCache();
};

class TokenRegistry {
 public:
  explicit TokenRegistry(std::string prefix) : prefix_(std::move(prefix)) {}
  // The token of a body, face, edge or vertex; made on first request.
  std::string tokenFor(const TopoDS_Shape& shape);
  std::string bodyToken(int bodyId);
  // Follows one operation's history (see the top of this file).
  void applyHistory(const BRepTools_History& history);
  // The current shapes a token names (after splits, all descendants); body ids for body tokens.
  std::vector<TopoDS_Shape> resolve(const std::string& token) const;
  bool bodyOfToken(const std::string& token, int& bodyId) const;
  // Gives `shape` back the token it had in `saved` (an earlier copy of this registry), so that
  // the token names the shape alone again; nothing when `saved` had no token for it.
  void restoreFrom(const TokenRegistry& saved, const TopoDS_Shape& shape);

 private:
  void resolveInto(const std::string& token, std::vector<TopoDS_Shape>& out, int depth) const;
  std::string prefix_;
  std::uint64_t next_ = 1;
  ShapeMap<std::string> tokenOfShape_;
  std::unordered_map<std::string, TopoDS_Shape> shapeOfToken_;
  std::unordered_map<std::string, std::vector<std::string>> successors_;
  std::map<int, std::string> bodyTokens_;
};

class WbBody;
class WbFace;
class WbLoop;
class WbCoEdge;
class WbEdge;
class WbVertex;
class WbComponent;
class MeshStore;
class GraphicsStore;
class ModelTimeline;
class SketchStore;

class DesignState : public std::enable_shared_from_this<DesignState> {
  friend class DesignTransaction;

 public:
  DesignState();
  static std::shared_ptr<DesignState> create() { return std::make_shared<DesignState>(); }

  // Adds a body made of `shape`; answers its id. An empty name becomes "Body<n>".
  int addBody(const TopoDS_Shape& shape, std::string name = {});
  // Replaces a body's shape after a modelling operation; `history` (may be null) carries the
  // tokens over to the new shapes.
  void replaceBodyShape(int bodyId, const TopoDS_Shape& shape,
                        const Handle(BRepTools_History) & history);
  void removeBody(int bodyId);
  // Puts a body back as `rec` holds it (same id, shape, name and display state), in id order
  // among the bodies; replaces the body of that id when it exists.
  void restoreBody(const BodyRecord& rec);
  std::vector<int> bodyIds() const;
  BodyRecord* body(int bodyId);
  // The body that holds `shape` (a face, edge or vertex), or 0.
  int bodyOf(const TopoDS_Shape& shape) const;
  bool holds(int bodyId, const TopoDS_Shape& shape) const;
  TokenRegistry& tokens() { return tokens_; }
  int designId() const { return designId_; }

  // The root component's mesh bodies and base features (mesh_bodies.hpp), made on first use.
  std::shared_ptr<MeshStore> meshStore();
  // The modelling features of the timeline (surface_features.hpp), made on first use.
  std::shared_ptr<ModelTimeline> modelTimeline();
  // The root component's custom graphics (custom_graphics.hpp), made on first use.
  std::shared_ptr<GraphicsStore> graphicsStore();
  // The root component's sketches (sketches.hpp), made on first use.
  std::shared_ptr<SketchStore> sketchStore();
  DesignTypes designType = DesignTypes::ParametricDesignType;
  // Timeline items of the host's own commands (native_host.hpp) beyond the mesh store's.
  int nativeTimelineItems = 0;
  // The design's Form features and T-spline bodies (forms.hpp), made on first use.
  std::shared_ptr<void> formStore;
  // The timeline's groups, in order of creation (design.hpp).
  std::vector<std::shared_ptr<TimelineGroupRecord>> timelineGroups;

  std::shared_ptr<WbComponent> rootComponent();
  std::shared_ptr<WbBody> bodyHandle(int bodyId);
  std::shared_ptr<WbFace> faceHandle(int bodyId, const TopoDS_Shape& face);
  std::shared_ptr<WbEdge> edgeHandle(int bodyId, const TopoDS_Shape& edge);
  std::shared_ptr<WbVertex> vertexHandle(int bodyId, const TopoDS_Shape& vertex);
  // A handle for any current face, edge or vertex of the design, or an empty handle.
  Ptr<Base> handleFor(const TopoDS_Shape& shape);
  std::vector<Ptr<Base>> findEntityByToken(const std::string& token);

 private:
  std::shared_ptr<MeshStore> meshStore_;
  std::shared_ptr<ModelTimeline> modelTimeline_;
  std::shared_ptr<GraphicsStore> graphicsStore_;
  std::shared_ptr<SketchStore> sketchStore_;
  int designId_;
  int nextBodyId_ = 1;
  int bodiesMade_ = 0;
  std::vector<std::unique_ptr<BodyRecord>> bodies_;
  TokenRegistry tokens_;
  std::weak_ptr<WbComponent> root_;
  std::map<int, std::weak_ptr<WbBody>> bodyHandles_;
  ShapeMap<std::weak_ptr<WbFace>> faceHandles_;
  ShapeMap<std::weak_ptr<WbEdge>> edgeHandles_;
  ShapeMap<std::weak_ptr<WbVertex>> vertexHandles_;
};

// The kernel shapes behind api handles; a null shape for a handle the workbench did not make.
TopoDS_Shape kernelShape(const Ptr<Base>& entity);
// The design state behind a body, face, edge or vertex handle, and its body id.
std::shared_ptr<DesignState> kernelDesign(const Ptr<Base>& entity, int* bodyId = nullptr);

// Evaluators and the mesh manager on kernel shapes (face as oriented in its body). The evaluators
// and the surface of a face share its geometry (face_geometry.hpp).
class FaceGeometry;
Ptr<SurfaceEvaluator> makeFaceEvaluator(std::shared_ptr<FaceGeometry> geometry);
Ptr<SurfaceEvaluator> makeSurfaceEvaluator(std::shared_ptr<FaceGeometry> geometry);
Ptr<Surface> makeSurface(std::shared_ptr<FaceGeometry> geometry);
// The curve of `edge` (oriented as in its loop) on `face`, in the coedge's direction.
Ptr<CurveEvaluator2D> makeCoEdgeEvaluator(const TopoDS_Edge& edge, const TopoDS_Face& face);
Ptr<CurveEvaluator3D> makeEdgeEvaluator(const TopoDS_Edge& edge);
Ptr<MeshManager> makeMeshManager(const TopoDS_Face& face, std::shared_ptr<FaceGeometry> geometry);
SurfaceTypes surfaceTypeOf(const TopoDS_Face& face);

}  // namespace platform::workbench

namespace platform::workbench {
class WorkbenchDesign;
// A design with one body per shape.
Ptr<WorkbenchDesign> designFromShapes(const std::vector<TopoDS_Shape>& shapes);
}  // namespace platform::workbench
