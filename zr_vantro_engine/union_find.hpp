// Disjoint sets (union-find) with path halving and no ranks.
//
// find(x) walks to the root of x's set and, on the way, replaces the parent of every visited
// element by its grandparent (path halving); it is iterative. unite(a, b) attaches the root of
// b's set under the root of a's set, so the first argument's root stays the representative:
// callers whose results depend on which element represents a set rely on that order.
#pragma once

#include <cstddef>
#include <functional>
#include <numeric>
#include <unordered_map>
#include <vector>

namespace zr_vantro_engine {

// Over the indices 0 .. size - 1, each its own set at the start.
class IndexUnionFind {
 public:
  explicit IndexUnionFind(std::size_t size = 0) : parent_(size) { std::iota(parent_.begin(), parent_.end(), std::size_t{0}); }

  std::size_t size() const { return parent_.size(); }

  std::size_t find(std::size_t x) {
    while (parent_[x] != x) {
      parent_[x] = parent_[parent_[x]];
      x = parent_[x];
    }
    return x;
  }

  // Merges the sets of a and b (b's root under a's root); false when they were one already.
  bool unite(std::size_t a, std::size_t b) {
    const std::size_t ra = find(a);
    const std::size_t rb = find(b);
    if (ra == rb) return false;
    parent_[rb] = ra;
    return true;
  }

  // The number of sets.
  std::size_t count_sets() {
    std::size_t roots = 0;
    for (std::size_t i = 0; i < parent_.size(); ++i)
      if (find(i) == i) ++roots;
    return roots;
  }

 private:
  std::vector<std::size_t> parent_;
};

// Over keys of any hashable type. A key that find or unite meets for the first time is entered
// as its own set.
template <class Key, class Hash = std::hash<Key>>
class UnionFind {
 public:
  // Enters x as its own set when it is not known yet.
  void add(const Key& x) { parent_.try_emplace(x, x); }

  bool contains(const Key& x) const { return parent_.count(x) != 0; }

  // The number of keys entered.
  std::size_t size() const { return parent_.size(); }

  void reserve(std::size_t n) { parent_.reserve(n); }

  Key find(Key x) {
    auto it = parent_.try_emplace(x, x).first;
    while (!(it->second == x)) {
      auto up = parent_.find(it->second);
      it->second = up->second;  // the grandparent
      x = it->second;
      it = parent_.find(x);
    }
    return x;
  }

  // Merges the sets of a and b (b's root under a's root); false when they were one already.
  bool unite(const Key& a, const Key& b) {
    const Key ra = find(a);
    const Key rb = find(b);
    if (ra == rb) return false;
    parent_.find(rb)->second = ra;
    return true;
  }

 private:
  std::unordered_map<Key, Key, Hash> parent_;
};

}  // namespace zr_vantro_engine
