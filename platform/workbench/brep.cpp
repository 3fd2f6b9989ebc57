// The workbench's BRep read model on Open CASCADE shapes.
#include <BRepBndLib.hxx>
#include <BRepBuilderAPI_Copy.hxx>
#include <BRepLib.hxx>
#include <TopTools_ListOfShape.hxx>
#include <TopoDS.hxx>
#include <Geom_Surface.hxx>
#include <gp_Pnt2d.hxx>
#include <BRepClass3d_SolidClassifier.hxx>
#include <BRepGProp.hxx>
#include <BRepTools.hxx>
#include <BRepTools_WireExplorer.hxx>
#include <BRep_Tool.hxx>
#include <Bnd_Box.hxx>
#include <GCPnts_AbscissaPoint.hxx>
#include <BRepAdaptor_Curve.hxx>
#include <GProp_GProps.hxx>
#include <OSD_Parallel.hxx>
#include <Standard_Failure.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_MapOfOrientedShape.hxx>
#include <TopoDS_Iterator.hxx>
#include <TopLoc_Location.hxx>

#include <atomic>
#include <bit>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <climits>
#include <memory>
#include <optional>

#include "platform/workbench/brep_impl.hpp"
#include "platform/workbench/kernel_signals.hpp"
#include "platform/workbench/ray_containment.hpp"
#include "platform/workbench/face_geometry.hpp"
#include "platform/workbench/kernel_leaks.hpp"
#include "platform/workbench/query_cache.hpp"

namespace platform::workbench {

// The switches of the collections made here (see WbCollection).
const SwitchNames kCollectionSwitches{{"BRepBodies", "BRepCoEdges", "BRepEdges", "BRepFaces", "BRepLoops", "BRepVertices"},
                                      {"count", "item", "iterate"}};

// ---- shapes, records and tokens -------------------------------------------------------------

std::size_t ShapeHash::operator()(const TopoDS_Shape& s) const {
  // Hashes the shared TShape and its placement but leaves out orientation, so a face and the same
  // face reversed hash alike, in step with IsSame. Two placed copies of one shape have the same
  // TShape pointer and are told apart by the location part.
  const std::size_t h = std::hash<const void*>()(s.TShape().get());
  return h ^ (static_cast<std::size_t>(s.Location().HashCode(INT_MAX)) * 0x9E3779B97F4A7C15ull);
}

// The bit patterns of a point's coordinates: containment answers are kept for the exact point.
struct PointBits {
  // Comparing bits rather than doubles means that 0.0 and -0.0 are two keys, and 0.1 + 0.2 is not
  // the key 0.3; such points are classified separately, which costs time but not correctness. A
  // NaN coordinate equals itself here, which a comparison of doubles would deny.
  std::uint64_t x, y, z;
  bool operator==(const PointBits& o) const { return x == o.x && y == o.y && z == o.z; }
};
struct PointBitsHash {
  std::size_t operator()(const PointBits& p) const {
    std::size_t h = std::hash<std::uint64_t>()(p.x);
    h = h * 0x9E3779B97F4A7C15ull ^ std::hash<std::uint64_t>()(p.y);
    return h * 0x9E3779B97F4A7C15ull ^ std::hash<std::uint64_t>()(p.z);
  }
};

// What has been learnt about one shape of a body. It is held through shared handles: copies of a
// record may share it, and a query that took it from shapeCache() keeps it alive even if an edit
// gives the record a new one meanwhile. Its contents are filled on demand and describe `of` alone,
// so it has to be replaced, not updated, when the shape changes.
struct BodyRecord::ShapeCache {
  explicit ShapeCache(const TopoDS_Shape& s) : of(s) {}
  TopoDS_Shape of;
  // Guards everything below: queries of one body may come from more than one thread.
  std::mutex mutex;
  std::optional<Bnd_Box> box;
  // The classifier works on a copy of the shape whose planar faces carry their edges' curves on
  // the plane: the kernel projects an edge onto a plane again on every look-up when the face
  // has no such curve, and a point near the rim of a face with hundreds of holes looks up every
  // edge of the face. The curves stored are the ones the projection gives, so the answers are
  // the same.
  TopoDS_Shape classified;
  std::unique_ptr<BRepClass3d_SolidClassifier> classifier;
  // The shape's box with its tolerances, widened past the classification tolerance: no point
  // outside it lies in or on the solid.
  std::optional<Bnd_Box> reach;
  // Rays decide most points of a solid without the classifier (ray_containment.hpp).
  bool raysChecked = false;
  std::unique_ptr<RayContainment> rays;
  // The classifier's answers by point (the probes around a face ask the same points again and
  // again), dropped as a whole when they grow past kMaxContainment.
  static constexpr std::size_t kMaxContainment = 1u << 16;
  std::unordered_map<PointBits, TopAbs_State, PointBitsHash> containment;
  ShapeMap<std::shared_ptr<FaceGeometry>> faces;
};

namespace {
// Guards the replacement of a record's cache when its shape has changed.
std::mutex g_shape_cache_mutex;
}  // namespace

std::shared_ptr<BodyRecord::ShapeCache> BodyRecord::shapeCache() {
  std::lock_guard<std::mutex> lock(g_shape_cache_mutex);
  // IsEqual compares TShape, location and orientation, so assigning another shape to the record is
  // enough to retire the cache at the next query. The handle is returned by value because another
  // thread may replace `cache` as soon as the lock is gone.
  if (!cache || !cache->of.IsEqual(shape)) cache = std::make_shared<ShapeCache>(shape);
  return cache;
}

namespace {

// The geometry of a face in any body that holds it. What a face's geometry keeps depends on the
// face alone, so a face that an edit leaves as it was (an unstitch or a restitch moves faces into
// new bodies unchanged) answers from what it had learnt in its old body while some body still
// keeps that geometry.
std::shared_ptr<FaceGeometry> sharedFaceGeometry(const TopoDS_Shape& face) {
  static std::mutex mutex;
  static ShapeMap<std::weak_ptr<FaceGeometry>> known;
  static std::size_t made = 0;
  // The map holds weak handles, so it extends no geometry's life; an expired entry is overwritten
  // by the fresh object. The lock covers both the look-up and the making, so two bodies asking for
  // one face at the same moment get one object.
  std::lock_guard<std::mutex> lock(mutex);
  auto it = known.find(face);
  if (it != known.end())
    if (std::shared_ptr<FaceGeometry> kept = it->second.lock()) return kept;
  auto fresh = std::make_shared<FaceGeometry>(TopoDS::Face(face));
  known[face] = fresh;
  // Forget the faces no body keeps any more, now and then.
  if (++made % 4096 == 0) std::erase_if(known, [](const auto& entry) { return entry.second.expired(); });
  return fresh;
}

}  // namespace

std::shared_ptr<FaceGeometry> faceGeometry(BodyRecord& rec, const TopoDS_Shape& face) {
  if (!queryCaching()) return std::make_shared<FaceGeometry>(TopoDS::Face(face));
  const std::shared_ptr<BodyRecord::ShapeCache> held = rec.shapeCache();
  BodyRecord::ShapeCache& cache = *held;
  {
    std::lock_guard<std::mutex> lock(cache.mutex);
    auto it = cache.faces.find(face);
    if (it != cache.faces.end()) return it->second;
  }
  // Fetched with the cache unlocked, so the two mutexes are not held together. If another thread
  // has entered the face in between, emplace leaves that entry alone and answers it, and the two
  // callers still share one object.
  std::shared_ptr<FaceGeometry> geometry = sharedFaceGeometry(face);
  std::lock_guard<std::mutex> lock(cache.mutex);
  return cache.faces.emplace(face, std::move(geometry)).first->second;
}

void BodyRecord::rebuild() {
  // A fresh cache for the shape, made here so that copies of the record (a transaction's saved
  // state) share it and what one fills serves the other while the shape is the same.
  cache = std::make_shared<ShapeCache>(shape);
  faces.Clear();
  edges.Clear();
  vertices.Clear();
  edgeFaces.Clear();
  vertexEdges.Clear();
  // These maps number their shapes from 1 in the order the kernel meets them, ignoring
  // orientation, and tempId() answers that number; 0 stands for a shape that is not there. A shape
  // met again, such as an edge shared by two faces, keeps its first number.
  TopExp::MapShapes(shape, TopAbs_FACE, faces);
  TopExp::MapShapes(shape, TopAbs_EDGE, edges);
  TopExp::MapShapes(shape, TopAbs_VERTEX, vertices);
  // The ancestor lists may name one face twice, as for the seam edge of a cylinder, which its face
  // uses in both directions; readers of these lists filter repeats themselves.
  TopExp::MapShapesAndAncestors(shape, TopAbs_EDGE, TopAbs_FACE, edgeFaces);
  TopExp::MapShapesAndAncestors(shape, TopAbs_VERTEX, TopAbs_EDGE, vertexEdges);
}

// Tokens are made at the first request. The counter is shared by all kinds: with prefix wb1 and
// next_ at 7, a new face gets wb1:F:7 and the edge asked for after it wb1:E:8. Both maps are
// written together so that a token can be resolved back to its shape.
std::string TokenRegistry::tokenFor(const TopoDS_Shape& shape) {
  auto it = tokenOfShape_.find(shape);
  if (it != tokenOfShape_.end()) return it->second;
  char kind = 'S';
  switch (shape.ShapeType()) {
    case TopAbs_FACE: kind = 'F'; break;
    case TopAbs_EDGE: kind = 'E'; break;
    case TopAbs_VERTEX: kind = 'V'; break;
    default: break;
  }
  std::string token = prefix_ + ":" + kind + ":" + std::to_string(next_++);
  tokenOfShape_.emplace(shape, token);
  shapeOfToken_.emplace(token, shape);
  return token;
}

std::string TokenRegistry::bodyToken(int bodyId) {
  auto it = bodyTokens_.find(bodyId);
  if (it != bodyTokens_.end()) return it->second;
  std::string token = prefix_ + ":B:" + std::to_string(bodyId);
  bodyTokens_.emplace(bodyId, token);
  return token;
}

// Leaves bodyId untouched when the token is unknown. Removing a body does not clear its token from
// this table, so a true answer does not mean that the body still exists; findEntityByToken() gets
// an empty handle from bodyHandle() in that case.
bool TokenRegistry::bodyOfToken(const std::string& token, int& bodyId) const {
  for (const auto& [id, t] : bodyTokens_) {
    if (t == token) {
      bodyId = id;
      return true;
    }
  }
  return false;
}

// Carries tokens across an edit, by what became of the shape: removed, the token goes; unchanged,
// it stays; replaced by one shape, it moves there; split, it is retired and its pieces are noted
// as successors. If wb1:F:3 is cut in two new faces and the counter stands at 8, the pieces become
// wb1:F:8 and wb1:F:9, and wb1:F:3 then resolves to both.
void TokenRegistry::applyHistory(const BRepTools_History& history) {
  // Works on a copy of the table, since the loop erases from it and tokenFor() inserts into it.
  std::vector<std::pair<TopoDS_Shape, std::string>> entries(tokenOfShape_.begin(),
                                                            tokenOfShape_.end());
  for (const auto& [shape, token] : entries) {
    if (!BRepTools_History::IsSupportedType(shape)) continue;
    if (history.IsRemoved(shape)) {
      tokenOfShape_.erase(shape);
      shapeOfToken_.erase(token);
      continue;
    }
    const TopTools_ListOfShape& mods = history.Modified(shape);
    if (mods.IsEmpty()) continue;
    tokenOfShape_.erase(shape);
    if (mods.Extent() == 1) {
      // When two shapes merge into one, both tokens end up pointing at the result, so either still
      // resolves; tokenFor() answers the one written last.
      tokenOfShape_[mods.First()] = token;
      shapeOfToken_[token] = mods.First();
      continue;
    }
    shapeOfToken_.erase(token);
    std::vector<std::string> pieces;
    for (TopTools_ListOfShape::Iterator m(mods); m.More(); m.Next()) pieces.push_back(tokenFor(m.Value()));
    successors_[token] = pieces;
  }
}

void TokenRegistry::resolveInto(const std::string& token, std::vector<TopoDS_Shape>& out,
                                int depth) const {
  // The token itself is at depth 0 and links are followed down to depth 64; the bound ends the
  // walk even if successor lists should lead back to a token already visited.
  if (depth > 64) return;
  auto s = shapeOfToken_.find(token);
  if (s != shapeOfToken_.end()) out.push_back(s->second);
  auto succ = successors_.find(token);
  if (succ != successors_.end())
    for (const auto& t : succ->second) resolveInto(t, out, depth + 1);
}

std::vector<TopoDS_Shape> TokenRegistry::resolve(const std::string& token) const {
  std::vector<TopoDS_Shape> out;
  resolveInto(token, out, 0);
  return out;
}

// ---- design state ---------------------------------------------------------------------------

namespace {
// Counted across the whole process, so that the tokens of two designs differ in their prefix: wb1,
// wb2 and so on.
std::atomic<int> g_next_design{1};
}

DesignState::DesignState()
    : designId_(g_next_design.fetch_add(1)), tokens_("wb" + std::to_string(designId_)) {}

int DesignState::addBody(const TopoDS_Shape& shape, std::string name) {
  auto rec = std::make_unique<BodyRecord>();
  // Ids rise with each added body and the record goes to the end, which keeps bodies_ sorted by
  // id; restoreBody() relies on that order.
  rec->id = nextBodyId_++;
  rec->shape = shape;
  // Named bodies count as well: after two bodies with names of their own, the first unnamed one is
  // called Body3.
  ++bodiesMade_;
  rec->name = name.empty() ? "Body" + std::to_string(bodiesMade_) : std::move(name);
  rec->rebuild();
  const int id = rec->id;
  bodies_.push_back(std::move(rec));
  return id;
}

// The record stays and takes a new shape, so the body's id, name and display flags survive, and
// handles to the body, which find it by id, go on working. With an empty history no token moves:
// sub-shapes that are new to the registry get fresh tokens when asked for. An unknown id throws
// before anything has changed.
void DesignState::replaceBodyShape(int bodyId, const TopoDS_Shape& shape,
                                   const Handle(BRepTools_History) & history) {
  BodyRecord* rec = body(bodyId);
  if (!rec) throw HostError("no such body");
  if (!history.IsNull()) tokens_.applyHistory(*history);
  rec->shape = shape;
  rec->rebuild();
}

// Undoes for one shape what applyHistory() did. Say wb1:F:3 was split into wb1:F:8 and wb1:F:9:
// restoring the old face gives it wb1:F:3 again and drops the successor list, so the token
// resolves to that face instead of the pieces. A shape without a token in the saved registry is
// left alone.
void TokenRegistry::restoreFrom(const TokenRegistry& saved, const TopoDS_Shape& shape) {
  auto it = saved.tokenOfShape_.find(shape);
  if (it == saved.tokenOfShape_.end()) return;
  const std::string& token = it->second;
  auto mine = tokenOfShape_.find(shape);
  if (mine != tokenOfShape_.end() && mine->second != token) shapeOfToken_.erase(mine->second);
  tokenOfShape_[shape] = token;
  shapeOfToken_[token] = shape;
  successors_.erase(token);
}

void DesignState::restoreBody(const BodyRecord& rec) {
  // Assigning in place keeps the record's address, and with it any BodyRecord pointer a caller
  // holds. The copy shares the saved record's cache, so what was learnt about the old shape is
  // available again.
  if (BodyRecord* cur = body(rec.id)) {
    *cur = rec;
    return;
  }
  // A removed body goes back to its place by id: with bodies 1 and 3 present, body 2 is inserted
  // before 3.
  auto pos = bodies_.begin();
  while (pos != bodies_.end() && (*pos)->id < rec.id) ++pos;
  bodies_.insert(pos, std::make_unique<BodyRecord>(rec));
}

void DesignState::removeBody(int bodyId) {
  for (auto it = bodies_.begin(); it != bodies_.end(); ++it) {
    if ((*it)->id == bodyId) {
      bodies_.erase(it);
      return;
    }
  }
}

std::vector<int> DesignState::bodyIds() const {
  std::vector<int> ids;
  for (const auto& b : bodies_) ids.push_back(b->id);
  return ids;
}

BodyRecord* DesignState::body(int bodyId) {
  for (auto& b : bodies_)
    if (b->id == bodyId) return b.get();
  return nullptr;
}

// Looks the shape up in the body's maps, which ignore orientation, so an edge is found whichever
// way round it is passed. Shapes other than faces, edges and vertices are answered with false,
// even a body's own solid.
bool DesignState::holds(int bodyId, const TopoDS_Shape& shape) const {
  for (const auto& b : bodies_) {
    if (b->id != bodyId) continue;
    switch (shape.ShapeType()) {
      case TopAbs_FACE: return b->faces.Contains(shape);
      case TopAbs_EDGE: return b->edges.Contains(shape);
      case TopAbs_VERTEX: return b->vertices.Contains(shape);
      default: return false;
    }
  }
  return false;
}

// 0 means that no body holds the shape, so 0 must not be used as a body id. A shape that several
// bodies share is credited to the first of them in bodies_.
int DesignState::bodyOf(const TopoDS_Shape& shape) const {
  for (const auto& b : bodies_)
    if (holds(b->id, shape)) return b->id;
  return 0;
}

std::shared_ptr<WbComponent> DesignState::rootComponent() {
  // The state keeps its handles weakly, here and in the tables below, so it does not prolong their
  // lives. While a caller holds one, asking again gives the same object.
  if (auto c = root_.lock()) return c;
  auto c = std::make_shared<WbComponent>(shared_from_this());
  root_ = c;
  return c;
}

std::shared_ptr<WbBody> DesignState::bodyHandle(int bodyId) {
  if (!body(bodyId)) return nullptr;
  if (auto b = bodyHandles_[bodyId].lock()) return b;
  auto b = std::make_shared<WbBody>(shared_from_this(), bodyId);
  bodyHandles_[bodyId] = b;
  return b;
}

std::shared_ptr<WbFace> DesignState::faceHandle(int bodyId, const TopoDS_Shape& face) {
  BodyRecord* rec = body(bodyId);
  if (!rec) return nullptr;
  const int idx = rec->faces.FindIndex(face);
  if (idx == 0) return nullptr;
  const TopoDS_Shape& oriented = rec->faces.FindKey(idx);
  auto it = faceHandles_.find(oriented);
  if (it != faceHandles_.end()) {
    if (auto f = it->second.lock()) {
      // A kept handle may belong to another body that holds the same face, or to the face before
      // it was turned round, so both are checked. A handle that does not fit is replaced in the
      // table, not changed, as callers may still hold it.
      if (f->bodyId() == bodyId && f->shape().Orientation() == oriented.Orientation()) return f;
    }
  }
  auto f = std::make_shared<WbFace>(shared_from_this(), bodyId, oriented);
  faceHandles_[oriented] = f;
  return f;
}

std::shared_ptr<WbEdge> DesignState::edgeHandle(int bodyId, const TopoDS_Shape& edge) {
  if (!holds(bodyId, edge)) return nullptr;
  auto it = edgeHandles_.find(edge);
  if (it != edgeHandles_.end()) {
    if (auto e = it->second.lock()) {
      if (e->bodyId() == bodyId) return e;
    }
  }
  // The two faces at an edge use it in opposite directions. Storing it FORWARD gives the handle
  // one direction whichever face it was reached through, and that is the direction
  // isOpposedToEdge(), startVertex() and endVertex() refer to.
  auto e = std::make_shared<WbEdge>(shared_from_this(), bodyId, edge.Oriented(TopAbs_FORWARD));
  edgeHandles_[edge] = e;
  return e;
}

std::shared_ptr<WbVertex> DesignState::vertexHandle(int bodyId, const TopoDS_Shape& vertex) {
  if (!holds(bodyId, vertex)) return nullptr;
  auto it = vertexHandles_.find(vertex);
  if (it != vertexHandles_.end()) {
    if (auto v = it->second.lock()) {
      if (v->bodyId() == bodyId) return v;
    }
  }
  auto v = std::make_shared<WbVertex>(shared_from_this(), bodyId, vertex.Oriented(TopAbs_FORWARD));
  vertexHandles_[vertex] = v;
  return v;
}

Ptr<Base> DesignState::handleFor(const TopoDS_Shape& shape) {
  if (shape.IsNull()) return nullptr;
  const int id = bodyOf(shape);
  if (id == 0) return nullptr;
  switch (shape.ShapeType()) {
    case TopAbs_FACE: return faceHandle(id, shape);
    case TopAbs_EDGE: return edgeHandle(id, shape);
    case TopAbs_VERTEX: return vertexHandle(id, shape);
    default: return nullptr;
  }
}

// Can answer several entities, one for each piece of a split face or edge that a body still holds,
// and an empty list for an unknown token. Body tokens are tried first and end the search even if
// the body is gone, as the shape registry knows nothing of them.
std::vector<Ptr<Base>> DesignState::findEntityByToken(const std::string& token) {
  std::vector<Ptr<Base>> out;
  int bodyId = 0;
  if (tokens_.bodyOfToken(token, bodyId)) {
    if (auto b = bodyHandle(bodyId)) out.push_back(b);
    return out;
  }
  for (const auto& s : tokens_.resolve(token)) {
    if (auto h = handleFor(s)) out.push_back(h);
  }
  return out;
}

TopoDS_Shape kernelShape(const Ptr<Base>& entity) {
  if (auto f = std::dynamic_pointer_cast<WbFace>(entity)) return f->shape();
  if (auto e = std::dynamic_pointer_cast<WbEdge>(entity)) return e->shape();
  if (auto v = std::dynamic_pointer_cast<WbVertex>(entity)) return v->shape();
  if (auto b = std::dynamic_pointer_cast<WbBody>(entity)) {
    if (BodyRecord* r = b->state()->body(b->bodyId())) return r->shape;
  }
  if (auto c = std::dynamic_pointer_cast<WbCoEdge>(entity)) return c->orientedEdge();
  return {};
}

std::shared_ptr<DesignState> kernelDesign(const Ptr<Base>& entity, int* bodyId) {
  // The id is written before the state is returned, by the comma operator in the lines below.
  // bodyId may be null, and for an entity of another type it is left as it was.
  auto set = [&](int id) {
    if (bodyId) *bodyId = id;
  };
  if (auto f = std::dynamic_pointer_cast<WbFace>(entity)) return set(f->bodyId()), f->state();
  if (auto e = std::dynamic_pointer_cast<WbEdge>(entity)) return set(e->bodyId()), e->state();
  if (auto v = std::dynamic_pointer_cast<WbVertex>(entity)) return set(v->bodyId()), v->state();
  if (auto b = std::dynamic_pointer_cast<WbBody>(entity)) return set(b->bodyId()), b->state();
  return nullptr;
}

// ---- handles --------------------------------------------------------------------------------

namespace {

double surfaceArea(const TopoDS_Shape& s) {
  GProp_GProps props;
  BRepGProp::SurfaceProperties(s, props);
  return props.Mass();
}

template <class Api, class T>
Ptr<Api> collection(const std::string& cls, std::vector<Ptr<T>> items) {
  return std::make_shared<WbCollection<Api, T>>(cls, std::move(items));
}

// The edges of a wire in loop order, oriented as they run on `face`; degenerate edges left out.
std::vector<TopoDS_Edge> loopEdges(const TopoDS_Wire& wire, const TopoDS_Face& face) {
  std::vector<TopoDS_Edge> out;
  try {
    // The wire explorer follows the connections between edges, so next() and previous() on coedges
    // can go by position. If it fails half-way, the partial list is dropped, since a loop with
    // edges lacking would look complete.
    for (BRepTools_WireExplorer wex(wire, face); wex.More(); wex.Next()) {
      const TopoDS_Edge& e = wex.Current();
      if (!BRep_Tool::Degenerated(e)) out.push_back(e);
    }
  } catch (const Standard_Failure&) {
    out.clear();
  }
  if (out.empty()) {
    // The fallback takes the edges in the order the wire stores them, which need not be the order
    // round the loop. A wire made up of degenerate edges gives an empty list here too, and
    // WbFace::loops() leaves it out.
    for (TopoDS_Iterator it(wire); it.More(); it.Next()) {
      if (it.Value().ShapeType() != TopAbs_EDGE) continue;
      const TopoDS_Edge& e = TopoDS::Edge(it.Value());
      if (!BRep_Tool::Degenerated(e)) out.push_back(e);
    }
  }
  return out;
}

}  // namespace

void WbShapeRef::check(const char* cls) const {
  if (!alive()) throw HostError(std::string(cls) + ": the object is no longer valid");
}

std::string WbComponent::name() {
  // The fault switch is asked before any validity check in these accessors; when it says yes, the
  // caller gets the type's empty value, here an empty string.
  if (faulted("Component.name")) return {};
  return "(Root)";
}

Ptr<BRepBodies> WbComponent::bRepBodies() {
  if (faulted("Component.bRepBodies")) return nullptr;
  std::vector<Ptr<BRepBody>> items;
  for (int id : state_->bodyIds()) items.push_back(state_->bodyHandle(id));
  return collection<BRepBodies, BRepBody>("BRepBodies", std::move(items));
}

// Body

BodyRecord& WbBody::record() const {
  BodyRecord* r = state_->body(bodyId_);
  if (!r) throw HostError("BRepBody: the object is no longer valid");
  return *r;
}

bool WbBody::deleteMe() {
  if (faulted("BRepBody.deleteMe")) return false;
  if (!state_->body(bodyId_)) throw HostError("BRepBody.deleteMe: the body is no longer in the design");
  state_->removeBody(bodyId_);
  return true;
}

bool WbBody::isValid() const {
  if (faulted("BRepBody.isValid")) return false;
  return state_->body(bodyId_) != nullptr;
}

std::string WbBody::entityToken() const {
  if (faulted("BRepBody.entityToken")) return {};
  record();
  return state_->tokens().bodyToken(bodyId_);
}

std::string WbBody::name() {
  if (faulted("BRepBody.name")) return {};
  return record().name;
}

bool WbBody::name(const std::string& value) {
  if (faulted("BRepBody.name.set")) return false;
  record().name = value;
  return true;
}

bool WbBody::isLightBulbOn() {
  if (faulted("BRepBody.isLightBulbOn")) return false;
  return record().lightBulbOn;
}

bool WbBody::isLightBulbOn(bool value) {
  if (faulted("BRepBody.isLightBulbOn.set")) return false;
  record().lightBulbOn = value;
  return true;
}

bool WbBody::isVisible() {
  if (faulted("BRepBody.isVisible")) return false;
  const BodyRecord& r = record();
  // Two flags have to agree: after isVisible(true) on a body whose light bulb is off, isVisible()
  // still answers false.
  return r.visible && r.lightBulbOn;
}

bool WbBody::isVisible(bool value) {
  if (faulted("BRepBody.isVisible.set")) return false;
  record().visible = value;
  return true;
}

bool WbBody::isSelectable() {
  if (faulted("BRepBody.isSelectable")) return false;
  return record().selectable;
}

bool WbBody::isSelectable(bool value) {
  if (faulted("BRepBody.isSelectable.set")) return false;
  record().selectable = value;
  return true;
}

bool WbBody::isSolid() {
  if (faulted("BRepBody.isSolid")) return false;
  const TopoDS_Shape& s = record().shape;
  if (s.ShapeType() == TopAbs_SOLID || s.ShapeType() == TopAbs_COMPSOLID) return true;
  if (s.ShapeType() == TopAbs_COMPOUND) {
    // One solid anywhere in the compound is enough, even with loose faces beside it.
    TopExp_Explorer ex(s, TopAbs_SOLID);
    return ex.More();
  }
  return false;
}

Ptr<BRepFaces> WbBody::faces() {
  if (faulted("BRepBody.faces")) return nullptr;
  const BodyRecord& r = record();
  std::vector<Ptr<BRepFace>> items;
  for (int i = 1; i <= r.faces.Extent(); ++i) items.push_back(state_->faceHandle(bodyId_, r.faces(i)));
  return collection<BRepFaces, BRepFace>("BRepFaces", std::move(items));
}

Ptr<BRepEdges> WbBody::edges() {
  if (faulted("BRepBody.edges")) return nullptr;
  const BodyRecord& r = record();
  std::vector<Ptr<BRepEdge>> items;
  for (int i = 1; i <= r.edges.Extent(); ++i) {
    // Degenerate edges, such as the pole of a sphere, have no length in space. They keep their
    // numbers in the map, so positions here and tempId() can drift apart: if edge 2 is degenerate,
    // the second item has tempId() 3.
    if (BRep_Tool::Degenerated(TopoDS::Edge(r.edges(i)))) continue;
    items.push_back(state_->edgeHandle(bodyId_, r.edges(i)));
  }
  return collection<BRepEdges, BRepEdge>("BRepEdges", std::move(items));
}

Ptr<BRepVertices> WbBody::vertices() {
  if (faulted("BRepBody.vertices")) return nullptr;
  const BodyRecord& r = record();
  std::vector<Ptr<BRepVertex>> items;
  for (int i = 1; i <= r.vertices.Extent(); ++i)
    items.push_back(state_->vertexHandle(bodyId_, r.vertices(i)));
  return collection<BRepVertices, BRepVertex>("BRepVertices", std::move(items));
}

namespace {

// The faces of `shape` in order, each with what it keeps; what each face still has to find
// (`fill`: its area, its box) found for all of them side by side first, each face's answer being
// the one it finds alone. A face the kernel fails here is asked again in order by the caller.
std::vector<std::pair<TopoDS_Face, std::shared_ptr<FaceGeometry>>> facesFilled(
    BodyRecord& rec, const TopoDS_Shape& shape, const std::function<void(FaceGeometry&, const TopoDS_Face&)>& fill) {
  std::vector<std::pair<TopoDS_Face, std::shared_ptr<FaceGeometry>>> faces;
  for (TopExp_Explorer ex(shape, TopAbs_FACE); ex.More(); ex.Next())
    faces.emplace_back(TopoDS::Face(ex.Current()), faceGeometry(rec, ex.Current()));
  OSD_Parallel::For(0, static_cast<int>(faces.size()), [&](int i) {
    try {
      // An exception must not leave the parallel loop, so a failure is swallowed here and met
      // again when the caller asks that face in order. If a face occurs twice in the shape, two
      // threads may fill the same object, so `fill` must bear that.
      fill(*faces[static_cast<std::size_t>(i)].second, faces[static_cast<std::size_t>(i)].first);
    } catch (const Standard_Failure&) {
    }
  });
  return faces;
}

}  // namespace

double WbBody::area() {
  if (faulted("BRepBody.area")) return 0.0;
  BodyRecord& rec = record();
  if (!queryCaching()) return surfaceArea(rec.shape);
  // The kernel sums its faces' areas in this order from zero: the same sum, of the areas the
  // faces keep.
  double sum = 0.0;
  for (const auto& [face, geometry] :
       facesFilled(rec, rec.shape, [](FaceGeometry& g, const TopoDS_Face& f) { g.area(f); }))
    sum += geometry->area(face);
  return sum;
}

Ptr<Component> WbBody::parentComponent() {
  if (faulted("BRepBody.parentComponent")) return nullptr;
  return state_->rootComponent();
}

Ptr<BoundingBox3D> WbBody::boundingBox() {
  if (faulted("BRepBody.boundingBox")) return nullptr;
  BodyRecord& rec = record();
  const std::shared_ptr<BodyRecord::ShapeCache> held = rec.shapeCache();
  BodyRecord::ShapeCache& cache = *held;
  Bnd_Box box;
  bool kept = false;
  {
    std::lock_guard<std::mutex> lock(cache.mutex);
    if (cache.box) box = *cache.box, kept = true;
  }
  // The lock has been released at this point, and has to be: facesFilled() goes through
  // faceGeometry(), which takes the same mutex, and a std::mutex must not be locked twice by one
  // thread.
  if (!kept) {
    Bnd_Box made;
    // The kernel's box of a shape whose edges all lie on faces is the union of its faces' boxes,
    // taken in this order: the same box, from the boxes the faces keep.
    const bool facesOnly = !TopExp_Explorer(cache.of, TopAbs_EDGE, TopAbs_FACE).More() &&
                           !TopExp_Explorer(cache.of, TopAbs_VERTEX, TopAbs_EDGE).More();
    // A loose edge or vertex would be missed by a union over faces, so such shapes go to the
    // kernel whole.
    if (facesOnly && queryCaching()) {
      for (const auto& [face, geometry] :
           facesFilled(rec, cache.of, [](FaceGeometry& g, const TopoDS_Face& f) { g.box(f); }))
        made.Add(geometry->box(face));
    } else {
      BRepBndLib::AddOptimal(cache.of, made, false, false);
    }
    std::lock_guard<std::mutex> lock(cache.mutex);
    // Two threads may both have computed the box; the first to get here is kept and both answer
    // it.
    if (!cache.box) cache.box = made;
    box = *cache.box;
  }
  if (box.IsVoid()) return nullptr;
  double x0, y0, z0, x1, y1, z1;
  box.Get(x0, y0, z0, x1, y1, z1);
  return std::make_shared<BoundingBox3D>(Point3D::create(x0, y0, z0), Point3D::create(x1, y1, z1));
}

namespace {

// The kernel's answer for a point of the cached shape: OUT beyond the shape's box with its
// tolerances, else its solid classifier's, made on first use.
TopAbs_State classifiedState(BodyRecord::ShapeCache& cache, const gp_Pnt& p) {
  // The caller holds cache.mutex, since the members used here are made on first use. The box is
  // computed with tolerances and widened by 1e-6, ten times the 1e-7 used for classification, so a
  // point just off the surface still reaches the classifier.
  if (!cache.reach) {
    Bnd_Box reach;
    BRepBndLib::AddOptimal(cache.of, reach, false, true);
    reach.Enlarge(1e-6);
    cache.reach = reach;
  }
  // A void box reports any point as out, so it must not decide; the classifier is asked instead.
  if (!cache.reach->IsVoid() && cache.reach->IsOut(p)) return TopAbs_OUT;
  if (!cache.classifier) {
    // A deep copy, because BuildPCurveForEdgesOnPlane() writes curves into the edges it is given,
    // and the design's own shape would share those edges.
    cache.classified = BRepBuilderAPI_Copy(cache.of).Shape();
    for (TopExp_Explorer faces(cache.classified, TopAbs_FACE); faces.More(); faces.Next()) {
      const TopoDS_Face& face = TopoDS::Face(faces.Current());
      TopTools_ListOfShape edges;
      for (TopExp_Explorer ex(face, TopAbs_EDGE); ex.More(); ex.Next()) edges.Append(ex.Current());
      BRepLib::BuildPCurveForEdgesOnPlane(edges, face);
    }
    // The classifier's explorer loses one of the intersectors it makes for the faces.
    const KernelLeaks kernel_leaks;
    cache.classifier = std::make_unique<BRepClass3d_SolidClassifier>(cache.classified);
  }
  cache.classifier->Perform(p, 1e-7);
  return cache.classifier->State();
}

}  // namespace

PointContainment WbBody::pointContainment(const Ptr<Point3D>& point) {
  if (faulted("BRepBody.pointContainment")) return PointContainment::UnknownPointContainment;
  if (!point) throw ArgumentError("BRepBody.pointContainment: no point");
  // A forced value comes before the test for a solid, so it is answered for a surface body as
  // well; a missing point throws even then.
  if (auto value = Faults::instance().forced("BRepBody.pointContainment"))
    return static_cast<PointContainment>(*value);
  if (!isSolid()) return PointContainment::UnknownPointContainment;
  try {
    const std::shared_ptr<BodyRecord::ShapeCache> held = record().shapeCache();
    BodyRecord::ShapeCache& cache = *held;
    const gp_Pnt p(point->x(), point->y(), point->z());
    TopAbs_State state;
    if (queryCaching()) {
      const PointBits key{std::bit_cast<std::uint64_t>(p.X()), std::bit_cast<std::uint64_t>(p.Y()),
                          std::bit_cast<std::uint64_t>(p.Z())};
      // Held through the classification, not just the look-up: the classifier keeps the result of
      // Perform() inside itself, and two threads using it at once could read each other's answers.
      std::lock_guard<std::mutex> lock(cache.mutex);
      auto it = cache.containment.find(key);
      if (it != cache.containment.end()) {
        state = it->second;
      } else {
        if (!cache.raysChecked) {
          // Set before serves() is asked, so the question is put once per cached shape, also when
          // the answer is no.
          cache.raysChecked = true;
          if (RayContainment::serves(cache.of)) cache.rays = std::make_unique<RayContainment>(cache.of);
        }
        std::optional<TopAbs_State> decided;
        // The rays may leave a point undecided; then, or when they are switched off,
        // classifiedState() settles it.
        if (cache.rays && rayContainment()) decided = cache.rays->classify(p);
        state = decided ? *decided : kernelCall([&] { return classifiedState(cache, p); });
        // At 65536 points the whole table is dropped and the new point starts the next one. An
        // answer is stored after it has been found, so a kernel failure leaves no entry and the
        // point is tried again next time.
        if (cache.containment.size() >= BodyRecord::ShapeCache::kMaxContainment) cache.containment.clear();
        cache.containment.emplace(key, state);
      }
    } else {
      state = kernelCall([&] {
        const KernelLeaks kernel_leaks;  // the explorer loses an intersector, as above
        BRepClass3d_SolidClassifier classifier(cache.of);
        classifier.Perform(p, 1e-7);
        return classifier.State();
      });
    }
    switch (state) {
      case TopAbs_IN:
        return PointContainment::PointInsidePointContainment;
      case TopAbs_ON:
        return PointContainment::PointOnPointContainment;
      case TopAbs_OUT:
        return PointContainment::PointOutsidePointContainment;
      default:
        return PointContainment::UnknownPointContainment;
    }
  } catch (const Standard_Failure&) {
    return PointContainment::UnknownPointContainment;
  }
}

// Face

std::string WbFace::entityToken() const {
  if (faulted("BRepFace.entityToken")) return {};
  check("BRepFace");
  return state_->tokens().tokenFor(shape_);
}

Ptr<BRepBody> WbFace::body() {
  if (faulted("BRepFace.body")) return nullptr;
  check("BRepFace");
  return state_->bodyHandle(bodyId_);
}

Ptr<BRepLoops> WbFace::loops() {
  if (faulted("BRepFace.loops")) return nullptr;
  check("BRepFace");
  const TopoDS_Face f = face();
  TopoDS_Wire outer;
  try {
    // If the kernel cannot name the outer wire, `outer` stays null and no loop made here answers
    // isOuter() with true.
    outer = BRepTools::OuterWire(TopoDS::Face(f.Oriented(TopAbs_FORWARD)));
  } catch (const Standard_Failure&) {
  }
  std::vector<Ptr<BRepLoop>> items;
  for (TopExp_Explorer ex(f, TopAbs_WIRE); ex.More(); ex.Next()) {
    const TopoDS_Wire w = TopoDS::Wire(ex.Current());
    auto it = loopHandles_.find(w);
    if (it != loopHandles_.end()) {
      if (auto l = it->second.lock()) {
        items.push_back(l);
        continue;
      }
    }
    std::vector<TopoDS_Edge> edges = loopEdges(w, f);
    if (edges.empty()) continue;
    // The loop gets a strong handle to the face while the face keeps the loop weakly, so a loop
    // held on its own keeps its face, and no cycle arises.
    auto l = std::make_shared<WbLoop>(shared_from_this(), w, std::move(edges),
                                      !outer.IsNull() && outer.IsSame(w));
    loopHandles_[w] = l;
    items.push_back(l);
  }
  return collection<BRepLoops, BRepLoop>("BRepLoops", std::move(items));
}

// One entry per coedge of the face, loop by loop: an edge that two coedges of the face use (the
// seam of a face that wraps round its surface) is listed twice, once for each use.
Ptr<BRepEdges> WbFace::edges() {
  if (faulted("BRepFace.edges")) return nullptr;
  check("BRepFace");
  std::vector<Ptr<BRepEdge>> items;
  // The set tells orientations apart, which is what lets a seam through twice. The side of a full
  // cylinder gives 4 items: two circles and the seam in both directions, the two seam items being
  // one and the same handle.
  TopTools_MapOfOrientedShape seen;
  for (TopExp_Explorer ex(shape_, TopAbs_EDGE); ex.More(); ex.Next()) {
    const TopoDS_Edge e = TopoDS::Edge(ex.Current());
    if (BRep_Tool::Degenerated(e)) continue;
    // A wire met again through another path of the shape adds nothing new.
    if (!seen.Add(e)) continue;
    items.push_back(state_->edgeHandle(bodyId_, e));
  }
  return collection<BRepEdges, BRepEdge>("BRepEdges", std::move(items));
}

Ptr<BRepVertices> WbFace::vertices() {
  if (faulted("BRepFace.vertices")) return nullptr;
  check("BRepFace");
  TopTools_IndexedMapOfShape map;
  TopExp::MapShapes(shape_, TopAbs_VERTEX, map);
  std::vector<Ptr<BRepVertex>> items;
  for (int i = 1; i <= map.Extent(); ++i) items.push_back(state_->vertexHandle(bodyId_, map(i)));
  return collection<BRepVertices, BRepVertex>("BRepVertices", std::move(items));
}

std::shared_ptr<FaceGeometry> WbFace::faceGeometry() const {
  BodyRecord* rec = state_->body(bodyId_);
  if (!rec) throw HostError("BRepFace: the object is no longer valid");
  // Qualified, because inside the class the plain name means this member function, which hides the
  // one at namespace scope.
  return platform::workbench::faceGeometry(*rec, shape_);
}

Ptr<SurfaceEvaluator> WbFace::evaluator() {
  if (faulted("BRepFace.evaluator")) return nullptr;
  check("BRepFace");
  return makeFaceEvaluator(faceGeometry());
}

Ptr<Surface> WbFace::geometry() {
  if (faulted("BRepFace.geometry")) return nullptr;
  check("BRepFace");
  return makeSurface(faceGeometry());
}

Ptr<MeshManager> WbFace::meshManager() {
  if (faulted("BRepFace.meshManager")) return nullptr;
  check("BRepFace");
  return makeMeshManager(face(), faceGeometry());
}

// The inside sample nearest the middle of the parameter box (FaceGeometry::pointOnFace).
Ptr<Point3D> WbFace::pointOnFace() {
  if (faulted("BRepFace.pointOnFace")) return nullptr;
  check("BRepFace");
  const std::optional<gp_Pnt> p = faceGeometry()->pointOnFace();
  if (!p) return nullptr;
  return Point3D::create(p->X(), p->Y(), p->Z());
}

bool WbFace::isParamReversed() {
  if (faulted("BRepFace.isParamReversed")) return false;
  check("BRepFace");
  return shape_.Orientation() == TopAbs_REVERSED;
}

double WbFace::area() {
  if (faulted("BRepFace.area")) return 0.0;
  check("BRepFace");
  return faceGeometry()->area(face());
}

Ptr<BoundingBox3D> WbFace::boundingBox() {
  if (faulted("BRepFace.boundingBox")) return nullptr;
  check("BRepFace");
  const Bnd_Box box = faceGeometry()->box(face());
  if (box.IsVoid()) return nullptr;
  double x0, y0, z0, x1, y1, z1;
  box.Get(x0, y0, z0, x1, y1, z1);
  return std::make_shared<BoundingBox3D>(Point3D::create(x0, y0, z0), Point3D::create(x1, y1, z1));
}

int WbFace::tempId() {
  if (faulted("BRepFace.tempId")) return 0;
  check("BRepFace");
  // A position in the current map, from 1 up. An edit that rebuilds the record can give the face
  // another number, so entityToken() is the one to keep across edits.
  return state_->body(bodyId_)->faces.FindIndex(shape_);
}

// Loop

bool WbLoop::isOuter() {
  if (faulted("BRepLoop.isOuter")) return false;
  return outer_;
}

std::shared_ptr<WbCoEdge> WbLoop::coEdgeAt(std::size_t index) {
  if (index >= edges_.size()) return nullptr;
  // The weak slots are sized at the first request. While a caller holds a coedge, walking round
  // the loop with next() comes back to that very object.
  if (coedges_.size() != edges_.size()) coedges_.resize(edges_.size());
  if (auto c = coedges_[index].lock()) return c;
  auto c = std::make_shared<WbCoEdge>(shared_from_this(), index);
  coedges_[index] = c;
  return c;
}

Ptr<BRepCoEdges> WbLoop::coEdges() {
  if (faulted("BRepLoop.coEdges")) return nullptr;
  face_->check("BRepLoop");
  std::vector<Ptr<BRepCoEdge>> items;
  for (std::size_t i = 0; i < edges_.size(); ++i) items.push_back(coEdgeAt(i));
  return collection<BRepCoEdges, BRepCoEdge>("BRepCoEdges", std::move(items));
}

Ptr<BRepEdges> WbLoop::edges() {
  if (faulted("BRepLoop.edges")) return nullptr;
  face_->check("BRepLoop");
  std::vector<Ptr<BRepEdge>> items;
  for (const auto& e : edges_) items.push_back(face_->state()->edgeHandle(face_->bodyId(), e));
  return collection<BRepEdges, BRepEdge>("BRepEdges", std::move(items));
}

Ptr<BRepFace> WbLoop::face() {
  if (faulted("BRepLoop.face")) return nullptr;
  return face_;
}

// CoEdge

Ptr<BRepCoEdge> WbCoEdge::next() {
  if (faulted("BRepCoEdge.next")) return nullptr;
  const std::size_t n = loop_->orientedEdges().size();
  // Wraps at the end: in a loop of 4, index 3 is followed by 0. WbFace::loops() makes no loop
  // without edges, so n is at least 1, and a loop of one edge has itself as neighbour.
  return loop_->coEdgeAt((index_ + 1) % n);
}

Ptr<BRepCoEdge> WbCoEdge::previous() {
  if (faulted("BRepCoEdge.previous")) return nullptr;
  const std::size_t n = loop_->orientedEdges().size();
  // n is added before 1 is taken off because the indexes are unsigned: for index 0 of 4 this gives
  // (0 + 4 - 1) % 4 = 3, where 0 - 1 would wrap round to a huge number.
  return loop_->coEdgeAt((index_ + n - 1) % n);
}

Ptr<BRepEdge> WbCoEdge::edge() {
  if (faulted("BRepCoEdge.edge")) return nullptr;
  const auto& f = loop_->wbFace();
  f->check("BRepCoEdge");
  return f->state()->edgeHandle(f->bodyId(), orientedEdge());
}

bool WbCoEdge::isOpposedToEdge() {
  if (faulted("BRepCoEdge.isOpposedToEdge")) return false;
  // Edge handles are stored FORWARD, so a reversed use in the loop is one that runs against the
  // edge.
  return orientedEdge().Orientation() == TopAbs_REVERSED;
}

Ptr<CurveEvaluator2D> WbCoEdge::evaluator() {
  if (faulted("BRepCoEdge.evaluator")) return nullptr;
  loop_->wbFace()->check("BRepCoEdge");
  return makeCoEdgeEvaluator(orientedEdge(), loop_->wbFace()->face());
}

Ptr<BRepLoop> WbCoEdge::loop() {
  if (faulted("BRepCoEdge.loop")) return nullptr;
  return loop_;
}

// Edge

std::string WbEdge::entityToken() const {
  if (faulted("BRepEdge.entityToken")) return {};
  check("BRepEdge");
  return state_->tokens().tokenFor(shape_);
}

Ptr<CurveEvaluator3D> WbEdge::evaluator() {
  if (faulted("BRepEdge.evaluator")) return nullptr;
  check("BRepEdge");
  return makeEdgeEvaluator(edge());
}

Curve3DTypes WbEdge::curveType() {
  if (faulted("BRepEdge.curveType")) return Curve3DTypes::NurbsCurve3DCurveType;
  check("BRepEdge");
  BRepAdaptor_Curve c(edge());
  // Closed means that the edge starts and ends at one vertex, which tells a full circle from an
  // arc. Curves of other kinds, parabolas among them, are reported as NURBS.
  const bool closed = BRep_Tool::IsClosed(edge());
  switch (c.GetType()) {
    case GeomAbs_Line: return Curve3DTypes::Line3DCurveType;
    case GeomAbs_Circle: return closed ? Curve3DTypes::Circle3DCurveType : Curve3DTypes::Arc3DCurveType;
    case GeomAbs_Ellipse:
      return closed ? Curve3DTypes::Ellipse3DCurveType : Curve3DTypes::EllipticalArc3DCurveType;
    default: return Curve3DTypes::NurbsCurve3DCurveType;
  }
}

Ptr<BRepVertex> WbEdge::startVertex() {
  if (faulted("BRepEdge.startVertex")) return nullptr;
  check("BRepEdge");
  TopoDS_Vertex v1, v2;
  // On a FORWARD edge the first vertex is the one at the lower parameter. For a closed edge
  // startVertex() and endVertex() answer the same vertex; an edge without a vertex at that end
  // gives an empty handle.
  TopExp::Vertices(edge(), v1, v2);
  return v1.IsNull() ? nullptr : state_->vertexHandle(bodyId_, v1);
}

Ptr<BRepVertex> WbEdge::endVertex() {
  if (faulted("BRepEdge.endVertex")) return nullptr;
  check("BRepEdge");
  TopoDS_Vertex v1, v2;
  TopExp::Vertices(edge(), v1, v2);
  return v2.IsNull() ? nullptr : state_->vertexHandle(bodyId_, v2);
}

Ptr<BRepFaces> WbEdge::faces() {
  if (faulted("BRepEdge.faces")) return nullptr;
  check("BRepEdge");
  BodyRecord* r = state_->body(bodyId_);
  std::vector<Ptr<BRepFace>> items;
  if (const TopTools_ListOfShape* fl = r->edgeFaces.Seek(shape_)) {
    TopTools_IndexedMapOfShape seen;
    for (TopTools_ListOfShape::Iterator it(*fl); it.More(); it.Next()) {
      // A seam edge lists its face twice; it is reported once here, while coEdges() gives both
      // uses.
      if (seen.Contains(it.Value())) continue;
      seen.Add(it.Value());
      items.push_back(state_->faceHandle(bodyId_, it.Value()));
    }
  }
  return collection<BRepFaces, BRepFace>("BRepFaces", std::move(items));
}

Ptr<BRepCoEdges> WbEdge::coEdges() {
  if (faulted("BRepEdge.coEdges")) return nullptr;
  check("BRepEdge");
  BodyRecord* r = state_->body(bodyId_);
  std::vector<Ptr<BRepCoEdge>> items;
  if (const TopTools_ListOfShape* fl = r->edgeFaces.Seek(shape_)) {
    TopTools_IndexedMapOfShape seen;
    for (TopTools_ListOfShape::Iterator it(*fl); it.More(); it.Next()) {
      if (seen.Contains(it.Value())) continue;
      seen.Add(it.Value());
      auto face = state_->faceHandle(bodyId_, it.Value());
      auto loops = face->loops();
      for (std::size_t li = 0; li < loops->count(); ++li) {
        auto loop = std::static_pointer_cast<WbLoop>(loops->item(li));
        // Filtering the faces does not lose a seam: both of its uses are found in this scan, since
        // IsSame ignores orientation. An edge between two sides of a box gives 2 coedges from 2
        // faces, a cylinder's seam 2 from one face.
        for (std::size_t ci = 0; ci < loop->orientedEdges().size(); ++ci)
          if (loop->orientedEdges()[ci].IsSame(shape_)) items.push_back(loop->coEdgeAt(ci));
      }
    }
  }
  return collection<BRepCoEdges, BRepCoEdge>("BRepCoEdges", std::move(items));
}

Ptr<BRepBody> WbEdge::body() {
  if (faulted("BRepEdge.body")) return nullptr;
  check("BRepEdge");
  return state_->bodyHandle(bodyId_);
}

double WbEdge::length() {
  if (faulted("BRepEdge.length")) return 0.0;
  check("BRepEdge");
  BRepAdaptor_Curve c(edge());
  // Measured along the curve over the edge's own parameter range: a quarter of a circle of radius
  // 2 gives about 3.14, not the distance between its ends.
  return GCPnts_AbscissaPoint::Length(c);
}

int WbEdge::tempId() {
  if (faulted("BRepEdge.tempId")) return 0;
  check("BRepEdge");
  // The number counts degenerate edges too, so it can be larger than the count of WbBody::edges().
  return state_->body(bodyId_)->edges.FindIndex(shape_);
}

// Vertex

std::string WbVertex::entityToken() const {
  if (faulted("BRepVertex.entityToken")) return {};
  check("BRepVertex");
  return state_->tokens().tokenFor(shape_);
}

Ptr<Point3D> WbVertex::geometry() {
  if (faulted("BRepVertex.geometry")) return nullptr;
  check("BRepVertex");
  const gp_Pnt p = BRep_Tool::Pnt(TopoDS::Vertex(shape_));
  return Point3D::create(p.X(), p.Y(), p.Z());
}

Ptr<BRepEdges> WbVertex::edges() {
  if (faulted("BRepVertex.edges")) return nullptr;
  check("BRepVertex");
  BodyRecord* r = state_->body(bodyId_);
  std::vector<Ptr<BRepEdge>> items;
  if (const TopTools_ListOfShape* el = r->vertexEdges.Seek(shape_)) {
    TopTools_IndexedMapOfShape seen;
    for (TopTools_ListOfShape::Iterator it(*el); it.More(); it.Next()) {
      // A closed edge begins and ends at this vertex and so can be listed twice; it is taken once.
      // At a vertex of a plain cylinder that leaves 2 edges, the circle and the seam.
      if (seen.Contains(it.Value()) || BRep_Tool::Degenerated(TopoDS::Edge(it.Value()))) continue;
      seen.Add(it.Value());
      items.push_back(state_->edgeHandle(bodyId_, it.Value()));
    }
  }
  return collection<BRepEdges, BRepEdge>("BRepEdges", std::move(items));
}

Ptr<BRepBody> WbVertex::body() {
  if (faulted("BRepVertex.body")) return nullptr;
  check("BRepVertex");
  return state_->bodyHandle(bodyId_);
}

int WbVertex::tempId() {
  if (faulted("BRepVertex.tempId")) return 0;
  check("BRepVertex");
  // Vertices are numbered apart from faces and edges, so a vertex and a face of one body can have
  // the same tempId().
  return state_->body(bodyId_)->vertices.FindIndex(shape_);
}

}  // namespace platform::workbench
