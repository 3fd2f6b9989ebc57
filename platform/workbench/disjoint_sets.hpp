#pragma once
// Disjoint sets over the indices 0 .. n - 1 for the workbench's own connectivity passes (the
// workbench host knows only the platform interfaces and the kernel, not the add-in's engine).
// find halves the path it walks; unite puts the second index's root under the first's.
#include <numeric>
#include <vector>

namespace platform::workbench {

class DisjointSets {
 public:
  explicit DisjointSets(std::size_t n) : parent_(n) { std::iota(parent_.begin(), parent_.end(), 0); }

  int find(int x) {
    while (parent_[x] != x) {
      parent_[x] = parent_[parent_[x]];
      x = parent_[x];
    }
    return x;
  }

  void unite(int a, int b) {
    const int ra = find(a), rb = find(b);
    if (ra != rb) parent_[rb] = ra;
  }

 private:
  std::vector<int> parent_;
};

}  // namespace platform::workbench
