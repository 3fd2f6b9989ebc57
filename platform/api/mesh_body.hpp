#pragma once
// Mesh bodies of a component: polygon meshes imported from files.
//
// Called only on the host's user-interface thread, as every host interface is (core.hpp).
#include <string>
#include <vector>

#include "platform/api/base.hpp"
#include "platform/api/core.hpp"

namespace platform {

class BaseFeature;

// The length unit in which a mesh file's coordinates are written.
enum class MeshUnits {
  CentimeterMeshUnit,
  MillimeterMeshUnit,
  MeterMeshUnit,
  InchMeshUnit,
  FootMeshUnit,
};

// The polygons of a mesh body, in centimetres. Faces keep the corner count of the file:
// a four-sided face stays a quad.
class PolygonMesh : public Base {
 public:
  ~PolygonMesh() override;
  std::string objectType() const override;
  virtual int nodeCount() = 0;
  // x, y, z of every node, node by node.
  virtual std::vector<double> nodeCoordinatesAsDouble() = 0;
  virtual int triangleCount() = 0;
  virtual int quadCount() = 0;
  // Faces of more than four corners.
  virtual int polygonCount() = 0;
  // Three 0-based node indices per triangle, in file order.
  virtual std::vector<int> triangleNodeIndices() = 0;
  // Four 0-based node indices per quad, in file order.
  virtual std::vector<int> quadNodeIndices() = 0;
};

class MeshBody : public Base {
 public:
  ~MeshBody() override;
  std::string objectType() const override;
  virtual std::string name() = 0;
  // Each setter answers false or throws HostError when the host refuses the write.
  virtual bool name(const std::string& value) = 0;
  virtual bool isLightBulbOn() = 0;
  virtual bool isLightBulbOn(bool value) = 0;
  // Whether the body shows (its light bulb and those of its parents are on).
  virtual bool isVisible() = 0;
  virtual bool isVisible(bool value) = 0;
  virtual bool isSelectable() = 0;
  virtual bool isSelectable(bool value) = 0;
  // Removes the body from the design; false when the host refused.
  virtual bool deleteMe() = 0;
  virtual Ptr<PolygonMesh> polygonMesh() = 0;
  // The base feature the body lies in, or an empty handle for a body of the component itself.
  virtual Ptr<BaseFeature> baseFeature() = 0;
};

// A list of mesh bodies handed back by the host.
class MeshBodyList : public Collection<MeshBody> {};

// The mesh bodies of a component.
class MeshBodies : public Collection<MeshBody> {
 public:
  // Imports a mesh file (OBJ) whose coordinates are in `units`. With a base feature that is
  // being edited the bodies go into that feature. Returns the new bodies (possibly none), or
  // throws HostError when the file cannot be read.
  virtual Ptr<MeshBodyList> add(const std::string& fullFilename, MeshUnits units,
                                const Ptr<BaseFeature>& baseFeature = nullptr) = 0;
};

}  // namespace platform
