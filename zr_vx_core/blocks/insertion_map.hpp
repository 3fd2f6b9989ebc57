// A map that remembers the order in which its keys were first inserted; iteration follows
// that order. Used for the solver's per-key results, whose order is part of the contract.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zr_vx_core {

template <class K, class V>
class InsertionMap {
 public:
  using value_type = std::pair<K, V>;

  // Inserts or overwrites; a new key goes to the end.
  V& set(const K& k, V v) {
    auto it = index_.find(k);
    if (it != index_.end()) {
      items_[it->second].second = std::move(v);
      return items_[it->second].second;
    }
    index_.emplace(k, items_.size());
    items_.emplace_back(k, std::move(v));
    return items_.back().second;
  }
  bool contains(const K& k) const { return index_.count(k) != 0; }
  const V* find(const K& k) const {
    auto it = index_.find(k);
    return it == index_.end() ? nullptr : &items_[it->second].second;
  }
  V* find(const K& k) {
    auto it = index_.find(k);
    return it == index_.end() ? nullptr : &items_[it->second].second;
  }
  const V& at(const K& k) const {
    const V* v = find(k);
    if (!v) throw std::out_of_range("key not in map");
    return *v;
  }
  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }
  const std::vector<value_type>& items() const { return items_; }
  bool operator==(const InsertionMap& o) const { return items_ == o.items_; }

 private:
  std::vector<value_type> items_;
  std::unordered_map<K, std::size_t> index_;
};

}  // namespace zr_vx_core
