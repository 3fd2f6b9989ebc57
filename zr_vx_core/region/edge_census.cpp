/*
 * Merges the edge lists of several faces into one tally per edge key, using a map from key to list
 * position to keep the order of first appearance.
 */
#include "zr_vx_core/region/edge_census.hpp"

#include <unordered_map>

#include "zr_vx_core/host/region_topology.hpp"

namespace zr_vx_core {

std::vector<EdgeUse> _edge_use_census(const std::vector<platform::Ptr<platform::BRepFace>>& faces) {
  std::vector<EdgeUse> uses;
  std::unordered_map<std::string, std::size_t> slot;
  for (std::size_t i = 0; i < faces.size(); ++i) {
    for (const auto& edge : _face_edges(faces[i])) {
      std::string key = _edge_key(edge);
      auto [it, inserted] = slot.emplace(key, uses.size());
      if (inserted) uses.push_back(EdgeUse{std::move(key), 0, nullptr, i});
      // Taken after the push, which may move the entries.
      EdgeUse& u = uses[it->second];
      ++u.count;
      u.edge = edge;
    }
  }
  return uses;
}

}  // namespace zr_vx_core
