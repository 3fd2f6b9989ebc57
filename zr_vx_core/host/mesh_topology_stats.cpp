/*
 * Counts the pieces and edges of a quad cage in one pass over the quad sides, which feeds a
 * union-find for the pieces and a table of uses per undirected edge for the rest.
 */
#include "zr_vx_core/host/mesh_topology_stats.hpp"

#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "zr_vantro_engine/union_find.hpp"

namespace zr_vx_core {

namespace {

struct EdgeKeyHash {
  std::size_t operator()(const std::pair<std::int64_t, std::int64_t>& k) const {
    const auto a = static_cast<std::uint64_t>(k.first);
    const auto b = static_cast<std::uint64_t>(k.second);
    return static_cast<std::size_t>(a * 0x9E3779B97F4A7C15ULL ^ (b + 0x632BE59BD9B4E019ULL + (a << 6)));
  }
};

}  // namespace

MeshTopologyStats _mesh_topology_stats_v1751(std::int64_t vertex_count,
                                             const std::vector<std::array<std::int64_t, 4>>& quads) {
  const std::int64_t n = vertex_count < 0 ? 0 : vertex_count;
  // Every index is checked before the first one is cast to std::size_t and used in the union-find.
  for (const auto& q : quads) {
    for (std::int64_t v : q) {
      if (v < 0 || v >= n) {
        throw std::out_of_range("quad vertex index " + std::to_string(v) + " outside 0.." +
                                std::to_string(n - 1));
      }
    }
  }

  zr_vantro_engine::IndexUnionFind pieces(static_cast<std::size_t>(n));

  std::unordered_map<std::pair<std::int64_t, std::int64_t>, std::int64_t, EdgeKeyHash> incidence;
  std::unordered_set<std::int64_t> used;
  // In a closed cage each side is shared by two quads, which makes two edges per quad: a cube has
  // 6 quads and 12 edges.
  incidence.reserve(quads.size() * 2);
  for (const auto& q : quads) {
    for (std::int64_t v : q) used.insert(v);
    for (std::size_t k = 0; k < 4; ++k) {
      const std::int64_t a = q[k];
      const std::int64_t b = q[(k + 1) % 4];
      pieces.unite(static_cast<std::size_t>(a), static_cast<std::size_t>(b));
      ++incidence[a < b ? std::make_pair(a, b) : std::make_pair(b, a)];
    }
  }

  MeshTopologyStats stats;
  std::unordered_set<std::size_t> roots;
  // Only vertices in use are looked up, since each loose vertex forms a set of its own: 10
  // vertices and one quad give 1 component, not 7.
  for (std::int64_t v : used) roots.insert(pieces.find(static_cast<std::size_t>(v)));
  stats.components = static_cast<std::int64_t>(roots.size());
  for (const auto& entry : incidence) {
    if (entry.second == 1) ++stats.open_edges;
    if (entry.second > 2) ++stats.nonmanifold_edges;
  }
  stats.edges = static_cast<std::int64_t>(incidence.size());
  return stats;
}

}  // namespace zr_vx_core
