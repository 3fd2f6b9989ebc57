/*
 * Counts open edges and joined pieces in one pass over the quads' sides: sides are matched by
 * rounded end positions, so sheets with separate vertex ids still meet.
 */
#include "zr_vx_core/pipeline/region_road/open_cage.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <utility>

#include "zr_vantro_engine/union_find.hpp"
#include "zr_vx_core/host/vec.hpp"
#include "zr_vx_core/pipeline/tolerances.hpp"

namespace zr_vx_core::region_road {

OpenCage open_cage(const QuadObjBuilder& cage, std::size_t first_quad) {
  using Key = std::array<long long, 3>;
  // Ids count from 1, hence the `- 1`; coordinates become whole multiples of RIM_VERTEX_SHARED_CM,
  // which compare exactly as map keys.
  auto key = [&](std::int64_t id) {
    const CagePoint& p = cage.vertices.at(static_cast<std::size_t>(id - 1));
    return Key{std::llround(p[0] / RIM_VERTEX_SHARED_CM), std::llround(p[1] / RIM_VERTEX_SHARED_CM),
               std::llround(p[2] / RIM_VERTEX_SHARED_CM)};
  };
  // Each edge's uses, the first quad using it (counted from `first_quad`), and the ids of its
  // side there to measure it by.
  struct Use {
    int count = 0;
    std::size_t quad = 0;
    std::int64_t a = 0, b = 0;
  };
  // A `first_quad` past the end gives 0 here instead of wrapping the unsigned subtraction.
  const std::size_t count = cage.quads.size() - std::min(first_quad, cage.quads.size());
  std::map<std::pair<Key, Key>, Use> uses;
  zr_vantro_engine::IndexUnionFind pieces_of(count);
  for (std::size_t q = 0; q < count; ++q) {
    const QuadIds& ids = cage.quads[first_quad + q].second;
    for (std::size_t k = 0; k < 4; ++k) {
      const std::int64_t ia = ids[k], ib = ids[(k + 1) % 4];
      const Key a = key(ia), b = key(ib);
      // A side whose ends round to one point is no edge; counted, it would pass for an open one.
      if (a == b) continue;
      // Ordered ends let neighbours running the side in opposite directions find one entry.
      const auto [it, fresh] = uses.emplace(std::minmax(a, b), Use{0, q, ia, ib});
      ++it->second.count;
      if (!fresh) pieces_of.unite(q, it->second.quad);
    }
  }
  OpenCage out;
  for (const auto& [edge, use] : uses) {
    // Two quads sharing one side leave 6 open edges of 7, in one piece.
    if (use.count != 1) continue;
    const CagePoint& a = cage.vertices.at(static_cast<std::size_t>(use.a - 1));
    const CagePoint& b = cage.vertices.at(static_cast<std::size_t>(use.b - 1));
    ++out.edges;
    out.length += _dist(Vec3{a[0], a[1], a[2]}, Vec3{b[0], b[1], b[2]});
  }
  for (std::size_t q = 0; q < count; ++q) out.pieces += pieces_of.find(q) == q ? 1 : 0;
  return out;
}

}  // namespace zr_vx_core::region_road
