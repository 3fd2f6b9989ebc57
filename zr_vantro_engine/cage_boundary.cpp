/*
 * Finds the closed outlines of a quad mesh from connectivity alone; vertex positions are not read.
 * A first pass counts how often each undirected edge is used, a second records one successor per
 * boundary vertex, and walks along the successors then either close into loops or are counted as
 * dropped.
 */
#include "zr_vantro_engine/cage_boundary.hpp"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <unordered_map>

namespace zr_vantro_engine {

namespace {

// Orders the ends so that both directions of an edge share a key: (7, 3) and (3, 7) both put 3 in
// the high half and 7 in the low.
std::uint64_t edge_key(int a, int b) {
  const int lo = a < b ? a : b;
  const int hi = a < b ? b : a;
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(lo)) << 32) |
         static_cast<std::uint32_t>(hi);
}

}  // namespace

BoundaryLoopScan mesh_boundary_loop_scan(const QuadMesh& mesh) {
  BoundaryLoopScan scan;
  int max_index = -1;
  std::unordered_map<std::uint64_t, int> cnt;
  cnt.reserve(mesh.quads.size() * 2);
  for (const Quad& q : mesh.quads) {
    for (std::size_t i = 0; i < 4; ++i) {
      const int a = q[i];
      const int b = q[(i + 1) % 4];
      // Checking a is enough, since each corner of the quad takes its turn as a.
      if (a < 0) throw std::out_of_range("negative vertex index " + std::to_string(a));
      if (a > max_index) max_index = a;
      ++cnt[edge_key(a, b)];
    }
  }
  // Successor of each boundary vertex; the key order is the order of first entry, and a later
  // boundary side leaving the same vertex replaces the successor without moving the key.
  const std::size_t nv = static_cast<std::size_t>(max_index + 1);
  std::vector<int> nxt(nv, -1);
  std::vector<int> keys;
  for (const Quad& q : mesh.quads) {
    for (std::size_t i = 0; i < 4; ++i) {
      const int a = q[i];
      const int b = q[(i + 1) % 4];
      // Skips edges shared by three or more quads as well as ordinary interior ones.
      if (cnt[edge_key(a, b)] != 1) continue;
      if (nxt[static_cast<std::size_t>(a)] < 0) keys.push_back(a);
      nxt[static_cast<std::size_t>(a)] = b;
    }
  }
  auto successor = [&](int v) -> int {
    return static_cast<std::size_t>(v) < nv ? nxt[static_cast<std::size_t>(v)] : -1;
  };
  std::vector<char> seen(nv, 0);
  const std::size_t guard_limit = keys.size() + 4;
  for (int start : keys) {
    if (seen[static_cast<std::size_t>(start)]) continue;
    BoundaryLoop loop{start};
    seen[static_cast<std::size_t>(start)] = 1;
    int current = successor(start);
    std::size_t guard = 0;
    while (current >= 0 && current != start && !seen[static_cast<std::size_t>(current)] &&
           guard < guard_limit) {
      loop.push_back(current);
      seen[static_cast<std::size_t>(current)] = 1;
      current = successor(current);
      ++guard;
    }
    if (current == start && loop.size() >= 4)
      scan.loops.push_back(std::move(loop));
    else
      ++scan.dropped_walks;
  }
  return scan;
}

std::vector<BoundaryLoop> mesh_boundary_loops(const QuadMesh& mesh) {
  return mesh_boundary_loop_scan(mesh).loops;
}

}  // namespace zr_vantro_engine
