/*
 * Declares the handles through which callers reach a design's component, bodies, faces, loops,
 * coedges, edges and vertices, plus the collection template for lists of them. Component, body,
 * face, edge and vertex handles share ownership of one DesignState; a body is named in it by id,
 * and a face, edge or vertex by that id together with its kernel shape. Loops and coedges reach
 * the state upwards, coedge to loop to face, so their validity is decided at the face. Those
 * upward links own their target while the downward ones are weak, which avoids ownership cycles.
 */
#pragma once
// Workbench handles of the BRep read model (see kernel.hpp). Workbench sources only.
#include <functional>

#include "platform/workbench/kernel.hpp"

namespace platform::workbench {

// A collection snapshot: the items are fixed when the collection is read. Faults are looked up
// under "<Class>.count" / "<Class>.item" / "<Class>.iterate" and under "Collection.count" /
// "Collection.item" / "Collection.iterate".
template <class Api, class T>
class WbCollection : public Api {
 public:
  // The vector is taken by value and moved in, so later changes to the caller's list do not reach
  // the collection; the items themselves stay shared.
  WbCollection(std::string cls, std::vector<Ptr<T>> items)
      : cls_(std::move(cls)), items_(std::move(items)) {}
  std::size_t count() const override {
    // The class's own switch is asked first, and when it is set the general one is not asked. A
    // refused count reads as 0, which a caller cannot tell from an empty collection.
    if (faulted(cls_ + ".count") || faulted("Collection.count")) return 0;
    return items_.size();
  }
  Ptr<T> item(std::size_t index) const override {
    if (faulted(cls_ + ".item") || faulted("Collection.item")) return nullptr;
    // The index is unsigned, so one comparison covers both ends: with 3 items, index 3 gives a
    // null handle, and so does -1, which becomes a huge size_t.
    return index < items_.size() ? items_[index] : nullptr;
  }

 protected:
  // Faults "<Class>.iterate" / "Collection.iterate" refuse an iteration as a whole.
  void startIteration() const override {
    // Unlike count and item, which answer a fault with 0 or null, this throws, so a refused
    // iteration cannot pass for one over no items.
    if (faulted(cls_ + ".iterate") || faulted("Collection.iterate")) {
      throw HostError(cls_ + " cannot be iterated");
    }
  }

 private:
  std::string cls_;
  std::vector<Ptr<T>> items_;
};

// Shared parts of the handles of one body's sub-shapes.
class WbShapeRef {
 public:
  WbShapeRef(std::shared_ptr<DesignState> state, int bodyId, TopoDS_Shape shape)
      : state_(std::move(state)), bodyId_(bodyId), shape_(std::move(shape)) {}
  const TopoDS_Shape& shape() const { return shape_; }
  const std::shared_ptr<DesignState>& state() const { return state_; }
  int bodyId() const { return bodyId_; }
  // The handle caches no answer and asks the state at each call. state_ is dereferenced without a
  // test, so a handle must be built with a state.
  bool alive() const { return state_->holds(bodyId_, shape_); }
  void check(const char* cls) const;

 protected:
  std::shared_ptr<DesignState> state_;
  int bodyId_;
  TopoDS_Shape shape_;
};

class WbComponent : public Component {
 public:
  explicit WbComponent(std::shared_ptr<DesignState> state) : state_(std::move(state)) {}
  std::string name() override;
  Ptr<BRepBodies> bRepBodies() override;
  Ptr<MeshBodies> meshBodies() override;
  Ptr<Features> features() override;
  // In sketches.cpp.
  Ptr<Sketches> sketches() override;
  Ptr<ConstructionPlane> xYConstructionPlane() override;
  // In custom_graphics.cpp.
  Ptr<CustomGraphicsGroups> customGraphicsGroups() override;
  const std::shared_ptr<DesignState>& state() const { return state_; }

 private:
  std::shared_ptr<DesignState> state_;
};

// Keeps no shape, unlike the face, edge and vertex handles. Two handles with the same state and id
// therefore stand for the same body.
class WbBody : public BRepBody {
 public:
  WbBody(std::shared_ptr<DesignState> state, int bodyId)
      : state_(std::move(state)), bodyId_(bodyId) {}
  bool isValid() const override;
  std::string entityToken() const override;
  std::string name() override;
  bool name(const std::string& value) override;
  bool isLightBulbOn() override;
  bool isLightBulbOn(bool value) override;
  bool isVisible() override;
  bool isVisible(bool value) override;
  bool isSelectable() override;
  bool isSelectable(bool value) override;
  bool isSolid() override;
  Ptr<BRepFaces> faces() override;
  Ptr<BRepEdges> edges() override;
  Ptr<BRepVertices> vertices() override;
  double area() override;
  Ptr<Component> parentComponent() override;
  Ptr<BoundingBox3D> boundingBox() override;
  PointContainment pointContainment(const Ptr<Point3D>& point) override;
  // In surface_features.cpp.
  Ptr<BRepShells> shells() override;
  int tempId() override;
  Ptr<BRepBody> copyToComponent(const Ptr<Component>& target) override;
  Ptr<BRepBody> copy() override;
  // In temporary_brep.cpp.
  Ptr<BRepWires> wires() override;
  // Fault switch "BRepBody.deleteMe" (Throw; Fail: false); a body already gone throws.
  bool deleteMe() override;

  int bodyId() const { return bodyId_; }
  const std::shared_ptr<DesignState>& state() const { return state_; }
  // The body's record; throws HostError when the body is gone.
  BodyRecord& record() const;

 private:
  std::shared_ptr<DesignState> state_;
  int bodyId_;
};

// shared_from_this works just for objects owned by a shared_ptr, so a face has to be created as
// one; its loops take it in that form and keep it alive.
class WbFace : public BRepFace, public WbShapeRef, public std::enable_shared_from_this<WbFace> {
 public:
  using WbShapeRef::WbShapeRef;
  bool isValid() const override { return alive(); }
  std::string entityToken() const override;
  Ptr<BRepBody> body() override;
  Ptr<BRepLoops> loops() override;
  Ptr<BRepEdges> edges() override;
  Ptr<BRepVertices> vertices() override;
  Ptr<SurfaceEvaluator> evaluator() override;
  Ptr<Surface> geometry() override;
  Ptr<MeshManager> meshManager() override;
  bool isParamReversed() override;
  double area() override;
  Ptr<BoundingBox3D> boundingBox() override;
  Ptr<Point3D> pointOnFace() override;
  int tempId() override;
  // Keeps the orientation stored in shape_, whereas WbEdge::edge() replaces it.
  TopoDS_Face face() const { return TopoDS::Face(shape_); }
  // The face's geometry, as its body keeps it (face_geometry.hpp); the face must be alive.
  std::shared_ptr<FaceGeometry> faceGeometry() const;

 private:
  // Weak because a loop owns its face: a strong entry would make the two keep each other alive for
  // good. An entry can expire, so lock and test it before use.
  ShapeMap<std::weak_ptr<WbLoop>> loopHandles_;
};

class WbLoop : public BRepLoop, public std::enable_shared_from_this<WbLoop> {
 public:
  WbLoop(std::shared_ptr<WbFace> face, TopoDS_Wire wire, std::vector<TopoDS_Edge> edges, bool outer)
      : face_(std::move(face)), wire_(std::move(wire)), edges_(std::move(edges)), outer_(outer) {}
  bool isValid() const override { return face_->isValid(); }
  bool isOuter() override;
  Ptr<BRepCoEdges> coEdges() override;
  Ptr<BRepEdges> edges() override;
  Ptr<BRepFace> face() override;

  const std::vector<TopoDS_Edge>& orientedEdges() const { return edges_; }
  std::shared_ptr<WbCoEdge> coEdgeAt(std::size_t index);
  const std::shared_ptr<WbFace>& wbFace() const { return face_; }
  const TopoDS_Wire& wire() const { return wire_; }

 private:
  std::shared_ptr<WbFace> face_;
  TopoDS_Wire wire_;
  std::vector<TopoDS_Edge> edges_;  // in loop order, oriented as the coedges run
  bool outer_;
  // Weak for the same reason as the face's loopHandles_, since a coedge owns its loop. The
  // constructor leaves this vector empty, unlike edges_.
  std::vector<std::weak_ptr<WbCoEdge>> coedges_;
};

class WbCoEdge : public BRepCoEdge {
 public:
  // The index is a position in the loop's orientedEdges(). Neither this constructor nor
  // orientedEdge() checks it, so it must be below their number.
  WbCoEdge(std::shared_ptr<WbLoop> loop, std::size_t index) : loop_(std::move(loop)), index_(index) {}
  bool isValid() const override { return loop_->isValid(); }
  Ptr<BRepCoEdge> next() override;
  Ptr<BRepCoEdge> previous() override;
  Ptr<BRepEdge> edge() override;
  bool isOpposedToEdge() override;
  Ptr<CurveEvaluator2D> evaluator() override;
  Ptr<BRepLoop> loop() override;
  // The reference points into the loop's vector and stays good while this coedge lives, because
  // loop_ keeps the loop alive.
  const TopoDS_Edge& orientedEdge() const { return loop_->orientedEdges()[index_]; }

 private:
  std::shared_ptr<WbLoop> loop_;
  std::size_t index_;
};

class WbEdge : public BRepEdge, public WbShapeRef {
 public:
  using WbShapeRef::WbShapeRef;
  bool isValid() const override { return alive(); }
  std::string entityToken() const override;
  Ptr<CurveEvaluator3D> evaluator() override;
  Curve3DTypes curveType() override;
  Ptr<BRepVertex> startVertex() override;
  Ptr<BRepVertex> endVertex() override;
  Ptr<BRepFaces> faces() override;
  Ptr<BRepCoEdges> coEdges() override;
  Ptr<BRepBody> body() override;
  double length() override;
  int tempId() override;
  // Forcing the orientation to forward gives one direction for an edge, even if its shape was
  // picked up reversed from one of two adjoining faces. The direction within a loop comes from
  // WbCoEdge::orientedEdge().
  TopoDS_Edge edge() const { return TopoDS::Edge(shape_.Oriented(TopAbs_FORWARD)); }
};

class WbVertex : public BRepVertex, public WbShapeRef {
 public:
  using WbShapeRef::WbShapeRef;
  bool isValid() const override { return alive(); }
  std::string entityToken() const override;
  Ptr<Point3D> geometry() override;
  Ptr<BRepEdges> edges() override;
  Ptr<BRepBody> body() override;
  int tempId() override;
};

}  // namespace platform::workbench
