/*
 * Defines the mesh interfaces' destructors and type names; the tessellation itself is left to the
 * classes that implement them.
 */
#include "platform/api/mesh.hpp"

namespace platform {
TriangleMesh::~TriangleMesh() = default;
std::string TriangleMesh::objectType() const { return "TriangleMesh"; }
MeshCalculator::~MeshCalculator() = default;
std::string MeshCalculator::objectType() const { return "MeshCalculator"; }
MeshManager::~MeshManager() = default;
std::string MeshManager::objectType() const { return "MeshManager"; }
}  // namespace platform
