/*
 * Appends the parts one after another to a single cage, checking each part before any of it is
 * copied. The cage's vertex and quad counts, taken just before a part is appended, serve as the
 * starts of that part's range, and the vertex count is also the offset for its quad indices.
 */
#include "zr_vx_core/region/part_assembly.hpp"

#include <stdexcept>

namespace zr_vx_core {

std::pair<zr_vantro_engine::QuadMesh, std::vector<PartRange>> _assemble_vantro_parts_v52(
    const std::vector<zr_vantro_engine::QuadMesh>& meshes) {
  if (meshes.empty()) throw std::runtime_error("no VANTRO part meshes to assemble");
  zr_vantro_engine::QuadMesh cage;
  std::vector<PartRange> ranges;
  std::int64_t part_index = 0;
  for (const auto& part : meshes) {
    ++part_index;
    const std::int64_t v_start = static_cast<std::int64_t>(cage.verts.size());
    const std::int64_t q_start = static_cast<std::int64_t>(cage.quads.size());
    // Surplus flags pass this check and are dropped, since the copy below runs over the vertices.
    if (part.locked.size() < part.verts.size())
      throw std::runtime_error("neck part has fewer lock flags than vertices");
    const std::int64_t nv = static_cast<std::int64_t>(part.verts.size());
    for (const auto& q : part.quads) {
      for (std::size_t a = 0; a < 4; ++a) {
        for (std::size_t b = a + 1; b < 4; ++b)
          if (q[a] == q[b]) throw std::runtime_error("neck part contains a collapsed quad");
      }
      // Checked against the part's own count before shifting: afterwards, an index too large could
      // silently name a vertex of a later part.
      for (std::size_t a = 0; a < 4; ++a)
        if (q[a] < 0 || q[a] >= nv) throw std::runtime_error("neck part quad refers to a missing vertex");
    }
    for (std::size_t i = 0; i < part.verts.size(); ++i) {
      cage.verts.push_back(part.verts[i]);
      cage.locked.push_back(static_cast<bool>(part.locked[i]));
    }
    for (const auto& q : part.quads) {
      // After a first part of 10 vertices, the second part's quad 0 1 2 3 becomes 10 11 12 13.
      auto shifted = q;
      for (int& idx : shifted) idx = static_cast<int>(idx + v_start);
      cage.quads.push_back(shifted);
    }
    PartRange r;
    r.part_index = part_index;
    r.vertex_start = v_start;
    r.vertex_count = nv;
    r.quad_start = q_start;
    r.quad_count = static_cast<std::int64_t>(part.quads.size());
    ranges.push_back(r);
  }
  return {std::move(cage), std::move(ranges)};
}

}  // namespace zr_vx_core
