// The sets of a union-find over indices as lists of indices.
#pragma once

#include <cstddef>
#include <map>
#include <vector>

#include "zr_vantro_engine/union_find.hpp"

namespace zr_vx_core {

// The sets as index lists, in order of their smallest index, indices ascending.
inline std::vector<std::vector<std::size_t>> _index_groups(zr_vantro_engine::IndexUnionFind& uf) {
  std::map<std::size_t, std::size_t> slot;
  std::vector<std::vector<std::size_t>> out;
  for (std::size_t i = 0; i < uf.size(); ++i) {
    auto [it, inserted] = slot.emplace(uf.find(i), out.size());
    if (inserted) out.emplace_back();
    out[it->second].push_back(i);
  }
  return out;
}

}  // namespace zr_vx_core
