/*
 * Partitions the faces by union-find over a table of their edges. Faces that list the same edge
 * key meet in one table entry, and the dihedral across that edge decides whether they are united.
 * The resulting sets are then read back as buckets and ordered by summed area.
 */
#include "zr_vx_core/region/smooth_components.hpp"

#include <algorithm>
#include <map>
#include <string>
#include <optional>

#include "zr_vantro_engine/errors.hpp"
#include "zr_vx_core/host/region_topology.hpp"
#include "zr_vx_core/host/index_groups.hpp"

namespace zr_vx_core {

SmoothComponents _smooth_region_components_v50(const std::vector<platform::Ptr<platform::BRepFace>>& faces,
                                               double crease_deg) {
  const std::size_t n = faces.size();
  zr_vantro_engine::IndexUnionFind uf(n);

  // Edge table: per key, (face position, edge) in the order met.
  std::map<std::string, std::size_t> slot;
  std::vector<std::vector<std::pair<std::size_t, platform::Ptr<platform::BRepEdge>>>> table;
  for (std::size_t fi = 0; fi < n; ++fi) {
    for (const auto& edge : _face_edges(faces[fi])) {
      auto [it, inserted] = slot.emplace(_edge_key(edge), table.size());
      if (inserted) table.emplace_back();
      table[it->second].emplace_back(fi, edge);
    }
  }

  // Each face's side, read once from its own point where the solid's probes show it there: the
  // normals at its edges then need no probe of the solid each.
  std::vector<std::optional<std::optional<bool>>> sides(n);
  // The outer optional tells whether the face was asked yet; the inner one is the answer, so an
  // empty answer is kept too and not probed for again.
  const auto side_of = [&](std::size_t fi) {
    if (!sides[fi]) sides[fi] = _face_side_at_own_point(faces[fi]);
    return *sides[fi];
  };

  SmoothComponents out;
  SmoothComponentStats& st = out.stats;
  st.crease_deg = crease_deg;
  for (const auto& entries : table) {
    if (entries.size() < 2) continue;
    const std::size_t ia = entries[0].first;
    const auto& e = entries[0].second;
    // Faces 4, 7 and 9 on one edge give the pairs 4-7 and 4-9; 7 and 9 can still join through 4.
    for (std::size_t k = 1; k < entries.size(); ++k) {
      const std::size_t ib = entries[k].first;
      if (ib == ia) continue;
      ++st.interior_edges;
      const double ang = _edge_dihedral_deg_v50(faces[ia], faces[ib], e, side_of(ia), side_of(ib));
      if (ang < 0.0) {
        ++st.failed_edges;
        uf.unite(ia, ib);
        continue;
      }
      st.max_dihedral = std::max(st.max_dihedral, ang);
      // At 20 degrees, 20.0 joins and 20.1 counts as a crease, yet the two faces may still share a
      // group through other edges.
      if (ang <= crease_deg)
        uf.unite(ia, ib);
      else
        ++st.crease_edges;
    }
  }

  std::vector<std::vector<std::size_t>> buckets = _index_groups(uf);
  std::vector<std::pair<double, std::size_t>> areas;
  for (std::size_t b = 0; b < buckets.size(); ++b) {
    double area = 0.0;
    for (const std::size_t fi : buckets[b]) {
      try {
        if (faces[fi]) area += static_cast<double>(faces[fi]->area());
      } catch (const zr_vantro_engine::EngineInterrupt&) {
        throw;
      } catch (...) {
      }
    }
    areas.emplace_back(area, b);
  }
  // Bucket areas 5, 9, 5 give the order 1, 0, 2.
  std::stable_sort(areas.begin(), areas.end(),
                   [](const auto& x, const auto& y) { return x.first > y.first; });
  for (const auto& [area, b] : areas) out.groups.push_back(std::move(buckets[b]));
  st.groups = static_cast<std::int64_t>(out.groups.size());
  return out;
}

}  // namespace zr_vx_core
