#pragma once
// The display mesh of a face: a mesh manager makes calculators, a calculator tessellates the
// face at its surface tolerance and answers a triangle mesh.
//
// Called only on the host's user-interface thread, as every host interface is (core.hpp).
#include <array>
#include <vector>

#include "platform/api/geometry_types.hpp"

namespace platform {

// One tessellation of a face. Node i has the model point nodeCoordinates()[i] (cm) and the
// surface parameters textureCoordinates()[i]: raw (u, v) of the face's surface, the same space
// its evaluators use, not normalised texture coordinates. Triangles are wound
// counter-clockwise about the face's outward side.
class TriangleMesh : public Base {
 public:
  ~TriangleMesh() override;
  virtual int nodeCount() = 0;
  virtual int triangleCount() = 0;
  virtual std::vector<Ptr<Point3D>> nodeCoordinates() = 0;
  // x, y, z of each node in turn.
  virtual std::vector<double> nodeCoordinatesAsDouble() = 0;
  virtual std::vector<Ptr<Point2D>> textureCoordinates() = 0;
  // u, v of each node in turn.
  virtual std::vector<double> textureCoordinatesAsDouble() = 0;
  // Three node indices (from 0) per triangle, triangle after triangle.
  virtual std::vector<int> nodeIndices() = 0;
  // The same indices grouped by triangle.
  virtual std::vector<std::array<int, 3>> triangleNodeIndices() = 0;
  std::string objectType() const override;
};

class MeshCalculator : public Base {
 public:
  ~MeshCalculator() override;
  // The largest distance (cm) allowed between the mesh and the surface.
  virtual double surfaceTolerance() = 0;
  // False (and unchanged) when the value is refused (not finite or not positive).
  virtual bool surfaceTolerance(double tolerance) = 0;
  // Tessellates the face afresh at the current tolerance; an empty handle on failure.
  virtual Ptr<TriangleMesh> calculate() = 0;
  std::string objectType() const override;
};

class MeshManager : public Base {
 public:
  ~MeshManager() override;
  virtual Ptr<MeshCalculator> createMeshCalculator() = 0;
  std::string objectType() const override;
};

}  // namespace platform
