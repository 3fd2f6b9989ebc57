/*
 * Gives tests a surface and a display mesh whose every value is known in advance. The evaluator
 * computes points from a function passed in and counts how often it is asked. The mesh is reached
 * as from a real face: FakeMeshFace hands out its manager, the manager makes a calculator, and the
 * calculator returns the one triangle list given at construction. All of them share that mesh
 * through shared pointers, so it lives as long as any of them.
 */
#pragma once
// Small stand-ins for host objects where a test needs exact, hand-made input: a surface
// evaluator of a given function that counts its point evaluations, and a face whose display
// mesh is a given triangle list.
#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "platform/api/geometry.hpp"

namespace superseded_test {

// z = f(u, v) over the plane; the normal is +z (not the graph's normal: enough for the tests).
class FakeSurfaceEvaluator : public platform::SurfaceEvaluator {
 public:
  // The function must not be empty: calling an empty std::function throws std::bad_function_call
  // at the first point evaluation.
  explicit FakeSurfaceEvaluator(std::function<double(double, double)> f) : f_(std::move(f)) {}
  platform::Ptr<platform::BoundingBox2D> parametricRange() override {
    // Wide enough to act as unbounded in tests. The range is only reported; points outside it are
    // evaluated all the same.
    return platform::BoundingBox2D::create(platform::Point2D::create(-1e6, -1e6), platform::Point2D::create(1e6, 1e6));
  }
  bool isClosedInU() override { return false; }
  bool isClosedInV() override { return false; }
  bool getPointAtParameter(const platform::Ptr<platform::Point2D>& p, platform::Ptr<platform::Point3D>& out) override {
    // Only evaluations from parameters are counted; normals and the reverse look-up leave the
    // counter alone.
    ++point_calls;
    out = platform::Point3D::create(p->x(), p->y(), f_(p->x(), p->y()));
    return true;
  }
  bool getNormalAtParameter(const platform::Ptr<platform::Point2D>&, platform::Ptr<platform::Vector3D>& n) override {
    n = platform::Vector3D::create(0, 0, 1);
    return true;
  }
  // Parameters are simply x and y, so z is dropped without checking that the point lies on the
  // surface. The point (1, 2, 9) gives (1, 2) whatever f(1, 2) is.
  bool getParameterAtPoint(const platform::Ptr<platform::Point3D>& p, platform::Ptr<platform::Point2D>& out) override {
    out = platform::Point2D::create(p->x(), p->y());
    return true;
  }
  bool getNormalAtPoint(const platform::Ptr<platform::Point3D>&, platform::Ptr<platform::Vector3D>& n) override {
    n = platform::Vector3D::create(0, 0, 1);
    return true;
  }
  bool isParameterOnFace(const platform::Ptr<platform::Point2D>&) override { return true; }
  // Public so that a test can read it or set it back to zero; nothing in the class resets it.
  long long point_calls = 0;

 private:
  std::function<double(double, double)> f_;
};

// Nodes and indices are kept exactly as given, with no range check, so a test must pass indices
// below the node count.
class FakeTriangleMesh : public platform::TriangleMesh {
 public:
  FakeTriangleMesh(std::vector<std::array<double, 3>> nodes, std::vector<int> idx)
      : nodes_(std::move(nodes)), idx_(std::move(idx)) {}
  int nodeCount() override { return static_cast<int>(nodes_.size()); }
  // Three indices make one triangle, and the division drops a remainder: 7 indices count as 2
  // triangles.
  int triangleCount() override { return static_cast<int>(idx_.size() / 3); }
  std::vector<platform::Ptr<platform::Point3D>> nodeCoordinates() override {
    std::vector<platform::Ptr<platform::Point3D>> out;
    for (const auto& p : nodes_) out.push_back(platform::Point3D::create(p[0], p[1], p[2]));
    return out;
  }
  // Flattened as x, y, z for each node in turn, so nodes (0, 0, 0) and (1, 2, 3) give 0, 0, 0, 1,
  // 2, 3.
  std::vector<double> nodeCoordinatesAsDouble() override {
    std::vector<double> out;
    for (const auto& p : nodes_) out.insert(out.end(), p.begin(), p.end());
    return out;
  }
  std::vector<platform::Ptr<platform::Point2D>> textureCoordinates() override { return {}; }
  std::vector<double> textureCoordinatesAsDouble() override { return {}; }
  std::vector<int> nodeIndices() override { return idx_; }
  // Stays empty even when there are triangles, so code under test has to take them from
  // nodeIndices().
  std::vector<std::array<int, 3>> triangleNodeIndices() override { return {}; }

 private:
  std::vector<std::array<double, 3>> nodes_;
  std::vector<int> idx_;
};

class FakeMeshCalculator : public platform::MeshCalculator {
 public:
  explicit FakeMeshCalculator(platform::Ptr<platform::TriangleMesh> m) : mesh_(std::move(m)) {}
  double surfaceTolerance() override { return tol_; }
  // The value is stored and can be read back, but calculate() returns the same mesh for any
  // tolerance.
  bool surfaceTolerance(double t) override {
    tol_ = t;
    return true;
  }
  platform::Ptr<platform::TriangleMesh> calculate() override { return mesh_; }

 private:
  platform::Ptr<platform::TriangleMesh> mesh_;
  double tol_ = 0.01;
};

class FakeMeshManager : public platform::MeshManager {
 public:
  explicit FakeMeshManager(platform::Ptr<platform::TriangleMesh> m) : mesh_(std::move(m)) {}
  platform::Ptr<platform::MeshCalculator> createMeshCalculator() override {
    // Each call makes a new calculator, so a tolerance set on one does not carry over to the next;
    // the mesh is shared.
    return std::make_shared<FakeMeshCalculator>(mesh_);
  }

 private:
  platform::Ptr<platform::TriangleMesh> mesh_;
};

// A face that only has a display mesh.
class FakeMeshFace : public platform::BRepFace {
 public:
  FakeMeshFace(std::vector<std::array<double, 3>> nodes, std::vector<int> idx)
      : manager_(std::make_shared<FakeMeshManager>(std::make_shared<FakeTriangleMesh>(std::move(nodes), std::move(idx)))) {}
  // Null here and in the other geometry getters means that only code working from the mesh manager
  // can use this face.
  platform::Ptr<platform::BRepBody> body() override { return nullptr; }
  platform::Ptr<platform::BRepLoops> loops() override { return nullptr; }
  platform::Ptr<platform::BRepEdges> edges() override { return nullptr; }
  platform::Ptr<platform::BRepVertices> vertices() override { return nullptr; }
  platform::Ptr<platform::SurfaceEvaluator> evaluator() override { return nullptr; }
  platform::Ptr<platform::Surface> geometry() override { return nullptr; }
  platform::Ptr<platform::MeshManager> meshManager() override { return manager_; }
  bool isParamReversed() override { return false; }
  double area() override { return 0.0; }
  platform::Ptr<platform::BoundingBox3D> boundingBox() override { return nullptr; }
  platform::Ptr<platform::Point3D> pointOnFace() override { return nullptr; }
  int tempId() override { return 0; }

 private:
  platform::Ptr<platform::MeshManager> manager_;
};

}  // namespace superseded_test
