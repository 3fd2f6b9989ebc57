#pragma once
// Connectivity counts of a quad cage.
#include <array>
#include <cstdint>
#include <vector>

namespace zr_vx_core {

struct MeshTopologyStats {
  // Connected pieces over the vertices that quads use (joined through quad sides).
  std::int64_t components = 0;
  // Distinct undirected edges used by exactly one quad side.
  std::int64_t open_edges = 0;
  // Distinct undirected edges used by more than two quad sides.
  std::int64_t nonmanifold_edges = 0;
  // Distinct undirected edges.
  std::int64_t edges = 0;
  bool operator==(const MeshTopologyStats&) const = default;
};

// The counts of a cage of vertex_count vertices and quads of four 0-based indices. Every
// quad side counts once, also when two sides of one quad fall on the same edge. An index
// outside [0, vertex_count) throws std::out_of_range. Reads only.
MeshTopologyStats _mesh_topology_stats_v1751(std::int64_t vertex_count,
                                             const std::vector<std::array<std::int64_t, 4>>& quads);

// The same for any cage that has `verts` (its length is the vertex count) and `quads`
// (each four indices counted from 0), such as the engine's QuadMesh.
template <class Mesh>
MeshTopologyStats _mesh_topology_stats_v1751(const Mesh& mesh) {
  std::vector<std::array<std::int64_t, 4>> quads;
  quads.reserve(mesh.quads.size());
  for (const auto& q : mesh.quads) {
    quads.push_back({static_cast<std::int64_t>(q[0]), static_cast<std::int64_t>(q[1]),
                     static_cast<std::int64_t>(q[2]), static_cast<std::int64_t>(q[3])});
  }
  return _mesh_topology_stats_v1751(static_cast<std::int64_t>(mesh.verts.size()), quads);
}

}  // namespace zr_vx_core
