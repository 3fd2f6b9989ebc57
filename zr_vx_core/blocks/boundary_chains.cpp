/*
 * Counts boundary chains by rounding polyline ends to grid cells, uniting the two end cells of
 * each polyline, and then collecting the distinct roots.
 */
#include "zr_vx_core/blocks/boundary_chains.hpp"

#include <algorithm>
#include <array>
#include <set>

#include "zr_vantro_engine/py_compat.hpp"
#include "zr_vantro_engine/union_find.hpp"
#include "zr_vx_core/blocks/tolerances.hpp"

namespace zr_vx_core {

std::int64_t _boundary_chain_count(const std::vector<const Polyline3*>& boundary, double median_cell) {
  using Bucket = std::array<long long, 3>;
  struct BucketHash {
    std::size_t operator()(const Bucket& b) const noexcept {
      std::size_t h = 1469598103934665603ULL;
      for (long long v : b) h = (h ^ std::hash<long long>()(v)) * 1099511628211ULL;
      return h;
    }
  };
  const double quantum = std::max(CHAIN_QUANTUM_FLOOR, median_cell * CHAIN_QUANTUM_FRACTION);
  // With a step of 0.0001, coordinates 0.00012 and 0.00008 both round to cell 1 and meet, while
  // 0.00016 goes to cell 2.
  auto vertex_bucket = [quantum](const Vec3& p) {
    Bucket b{};
    for (int i = 0; i < 3; ++i) b[i] = static_cast<long long>(zr_vantro_engine::round_half_even(p[i] / quantum));
    return b;
  };
  zr_vantro_engine::UnionFind<Bucket, BucketHash> chains;
  for (const Polyline3* pts : boundary) {
    if (!pts || pts->size() < 2) continue;
    // A closed polyline unites a cell with itself and so remains one chain.
    chains.unite(vertex_bucket(pts->front()), vertex_bucket(pts->back()));
  }
  std::set<Bucket> roots;
  for (const Polyline3* pts : boundary) {
    if (!pts || pts->empty()) continue;
    // Roots are read only after all unions are done, because a later union can merge chains that
    // were separate before.
    roots.insert(chains.find(vertex_bucket(pts->front())));
  }
  return static_cast<std::int64_t>(roots.size());
}

}  // namespace zr_vx_core
