/*
 * Copies an engine quad mesh into a cage builder in two phases: everything up to the end of the
 * checking loop only reads the mesh and may throw, and everything after it only appends. Group
 * names are settled first, one per quad, so the append loop just pairs each quad with its name.
 * Mesh indices count from 0 while the builder's ids count from 1.
 */
#include "zr_vx_core/region/cage_handover.hpp"

#include <algorithm>
#include <stdexcept>

#include <fmt/format.h>

#include "zr_vx_core/host/grid_checks.hpp"
#include "zr_vx_core/host/vec.hpp"

namespace zr_vx_core {

std::int64_t _builder_add_vantro_mesh_v52(QuadObjBuilder& builder, const std::string& group,
                                         const zr_vantro_engine::QuadMesh& mesh, double fit_tol_cm,
                                         const std::optional<std::vector<PartRange>>& part_ranges) {
  for (const auto& v : mesh.verts)
    if (!_finite_pt3(Vec3{v[0], v[1], v[2]})) throw std::runtime_error("VANTRO mesh contains a non-finite vertex");

  const std::size_t nq = mesh.quads.size();
  std::vector<std::string> group_by_quad(nq, group);
  if (part_ranges) {
    std::int64_t local_part = 0;
    for (const auto& r : *part_ranges) {
      // Counted for every range, even one that covers no quads, so the fallback number stays the
      // range's position in the list.
      ++local_part;
      const std::int64_t start = std::max<std::int64_t>(0, r.quad_start.value_or(0));
      const std::int64_t count = std::max<std::int64_t>(0, r.quad_count.value_or(0));
      const std::int64_t number = r.source_index.value_or(local_part);
      const std::string part_group = fmt::format("{}_Part_{:03d}", group, number);
      // With 12 quads, start 6 and count 10 give end 12, so quads 6 to 11 are renamed; a start
      // past the last quad renames none.
      const std::int64_t end = std::min<std::int64_t>(start + count, static_cast<std::int64_t>(nq));
      for (std::int64_t q = start; q < end; ++q) group_by_quad[static_cast<std::size_t>(q)] = part_group;
    }
  }

  const auto nv = static_cast<std::int64_t>(mesh.verts.size());
  for (const auto& q : mesh.quads) {
    for (int a = 0; a < 4; ++a) {
      // The range test must come before the vertex lookup below, which indexes without a bounds
      // check.
      if (q[a] < 0 || q[a] >= nv) throw std::runtime_error("VANTRO mesh contains non-quad/degenerate topology");
      for (int b = a + 1; b < 4; ++b)
        if (q[a] == q[b]) throw std::runtime_error("VANTRO mesh contains non-quad/degenerate topology");
    }
    std::vector<Vec3> pts;
    for (int a = 0; a < 4; ++a) {
      const auto& p = mesh.verts[static_cast<std::size_t>(q[a])];
      pts.push_back(Vec3{p[0], p[1], p[2]});
    }
    if (!_quad_geom_ok(pts, fit_tol_cm)) throw std::runtime_error("VANTRO mesh contains a geometrically collapsed quad");
  }

  // Taken before any vertex is appended: with 8 vertices already there, mesh index 0 becomes id 9.
  const auto base = static_cast<std::int64_t>(builder.vertices.size());
  builder.vertices.reserve(builder.vertices.size() + mesh.verts.size());
  for (const auto& v : mesh.verts) builder.vertices.push_back(CagePoint{v[0], v[1], v[2]});
  builder.quads.reserve(builder.quads.size() + nq);
  for (std::size_t qi = 0; qi < nq; ++qi) {
    const auto& q = mesh.quads[qi];
    builder.quads.emplace_back(group_by_quad[qi], QuadIds{base + q[0] + 1, base + q[1] + 1, base + q[2] + 1, base + q[3] + 1});
  }
  return static_cast<std::int64_t>(nq);
}

}  // namespace zr_vx_core
