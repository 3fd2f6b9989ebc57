#pragma once
// The BRep read model: bodies, faces, loops, coedges, edges and vertices, and their collections.
//
// Lengths are centimetres. Bodies, faces, edges and vertices have an entityToken (opaque, never
// empty, the same for one edge seen from either of its faces) and a tempId (a positive number
// unique among the entities of one kind in their body). Reading the same entity twice gives the
// same handle while the first one is held.
//
// Loops and coedges. A loop lists its coedges in loop order: each coedge ends where `next`
// starts, and the last one's `next` is the first. Coedges run in their true direction on the
// face: an outer loop runs counter-clockwise about the face's outward side, inner loops
// clockwise, on reversed faces too. `isOpposedToEdge` is true when the coedge runs against its
// edge's curve. A coedge's evaluator is its curve in the face's parameter space, in the coedge's
// direction.
//
// Seams and poles. A face that closes on itself (the side of a cylinder, a sphere) has a seam
// edge, and its loop passes the seam twice, once in each direction: a full cylinder side is one
// loop of four coedges (circle, seam, circle, seam). Degenerate edges, which a kernel places at
// the poles of spheres and the apex of cones, are not shown: they appear in no loop and no edge
// collection, and a loop made only of them is dropped. So a sphere face has one loop of two
// coedges, both on the seam, and the poles are the seam's vertices.
//
// Called only on the host's user-interface thread, as every host interface is (core.hpp).
#include <vector>

#include "platform/api/evaluators.hpp"
#include "platform/api/mesh.hpp"

namespace platform {

class BRepBody;
class BRepFace;
class BRepLoop;
class BRepCoEdge;
class BRepEdge;
class BRepVertex;
class Component;
class BRepWires;

class BRepBodies : public Collection<BRepBody> {};
class BRepFaces : public Collection<BRepFace> {};
class BRepLoops : public Collection<BRepLoop> {};
class BRepCoEdges : public Collection<BRepCoEdge> {};
class BRepEdges : public Collection<BRepEdge> {};
class BRepVertices : public Collection<BRepVertex> {};
class BRepShell;
class BRepShells : public Collection<BRepShell> {};

// A connected set of a body's faces.
class BRepShell : public Base {
 public:
  ~BRepShell() override;
  virtual Ptr<BRepFaces> faces() = 0;
  virtual bool isClosed() = 0;
  std::string objectType() const override;
};

// Where a point lies with respect to a solid body.
enum class PointContainment {
  PointInsidePointContainment,
  PointOnPointContainment,
  PointOutsidePointContainment,
  UnknownPointContainment,
};

// Property writes answer true when the host took the value, false when it refused it.
class BRepBody : public Base {
 public:
  ~BRepBody() override;
  virtual std::string name() = 0;
  virtual bool name(const std::string& value) = 0;
  virtual bool isLightBulbOn() = 0;
  virtual bool isLightBulbOn(bool value) = 0;
  virtual bool isVisible() = 0;
  virtual bool isVisible(bool value) = 0;
  virtual bool isSelectable() = 0;
  virtual bool isSelectable(bool value) = 0;
  // True for a closed solid, false for an open (surface) body.
  virtual bool isSolid() = 0;
  virtual Ptr<BRepFaces> faces() = 0;
  virtual Ptr<BRepEdges> edges() = 0;
  virtual Ptr<BRepVertices> vertices() = 0;
  virtual double area() = 0;
  virtual Ptr<Component> parentComponent() = 0;
  // The box around the body; an empty handle when the body has no extent.
  virtual Ptr<BoundingBox3D> boundingBox() = 0;
  // Inside, on the boundary of or outside the body. A body that is not a closed solid answers
  // UnknownPointContainment. An empty point handle throws ArgumentError.
  virtual PointContainment pointContainment(const Ptr<Point3D>& point) = 0;
  // The body's shells. A host without them throws HostError.
  virtual Ptr<BRepShells> shells();
  // A number unique among the bodies of the design while the body lives.
  virtual int tempId();
  // A new body, a copy of this one, in `target` (copyToComponent) or beside it (copy); an empty
  // handle when the host made none.
  virtual Ptr<BRepBody> copyToComponent(const Ptr<Component>& target);
  virtual Ptr<BRepBody> copy();
  // The body's wires (split_face.hpp); a wire body has one. A host without them throws
  // HostError.
  virtual Ptr<BRepWires> wires();
  // Removes the body from the design; false when the host refused. The default throws
  // HostError (a host without it).
  virtual bool deleteMe();
  std::string objectType() const override;
};

class BRepFace : public Base {
 public:
  ~BRepFace() override;
  virtual Ptr<BRepBody> body() = 0;
  virtual Ptr<BRepLoops> loops() = 0;
  virtual Ptr<BRepEdges> edges() = 0;
  virtual Ptr<BRepVertices> vertices() = 0;
  // The face's own evaluator (see evaluators.hpp).
  virtual Ptr<SurfaceEvaluator> evaluator() = 0;
  // The underlying surface; its evaluator covers the untrimmed surface.
  virtual Ptr<Surface> geometry() = 0;
  virtual Ptr<MeshManager> meshManager() = 0;
  // True when the face's outward direction is opposite to its surface's normal.
  virtual bool isParamReversed() = 0;
  virtual double area() = 0;
  virtual Ptr<BoundingBox3D> boundingBox() = 0;
  // A point that lies on the trimmed face (the same point on every call), or none.
  virtual Ptr<Point3D> pointOnFace() = 0;
  virtual int tempId() = 0;
  std::string objectType() const override;
};

class BRepLoop : public Base {
 public:
  ~BRepLoop() override;
  virtual bool isOuter() = 0;
  virtual Ptr<BRepCoEdges> coEdges() = 0;
  virtual Ptr<BRepEdges> edges() = 0;
  virtual Ptr<BRepFace> face() = 0;
  std::string objectType() const override;
};

class BRepCoEdge : public Base {
 public:
  ~BRepCoEdge() override;
  virtual Ptr<BRepCoEdge> next() = 0;
  virtual Ptr<BRepCoEdge> previous() = 0;
  virtual Ptr<BRepEdge> edge() = 0;
  virtual bool isOpposedToEdge() = 0;
  virtual Ptr<CurveEvaluator2D> evaluator() = 0;
  virtual Ptr<BRepLoop> loop() = 0;
  std::string objectType() const override;
};

class BRepEdge : public Base {
 public:
  ~BRepEdge() override;
  virtual Ptr<CurveEvaluator3D> evaluator() = 0;
  virtual Curve3DTypes curveType() = 0;
  // The vertex at the start of the edge's curve; an empty handle when the edge has none.
  virtual Ptr<BRepVertex> startVertex() = 0;
  // The vertex at the end; the same as startVertex for a closed edge (a full circle).
  virtual Ptr<BRepVertex> endVertex() = 0;
  virtual Ptr<BRepFaces> faces() = 0;
  virtual Ptr<BRepCoEdges> coEdges() = 0;
  virtual Ptr<BRepBody> body() = 0;
  virtual double length() = 0;
  virtual int tempId() = 0;
  std::string objectType() const override;
};

class BRepVertex : public Base {
 public:
  ~BRepVertex() override;
  virtual Ptr<Point3D> geometry() = 0;
  virtual Ptr<BRepEdges> edges() = 0;
  virtual Ptr<BRepBody> body() = 0;
  virtual int tempId() = 0;
  std::string objectType() const override;
};

}  // namespace platform
