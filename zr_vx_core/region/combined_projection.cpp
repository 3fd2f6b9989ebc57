/*
 * Joins the triangles of many faces, and of fans over cap loops, into one node list and one flat
 * index list, then builds a single projection from them. A face that cannot be tessellated is
 * dropped rather than failing the whole build. The caller gets a null projection with a reason, or
 * the projection with a summary text.
 */
#include "zr_vx_core/region/combined_projection.hpp"

#include "zr_vantro_engine/errors.hpp"
#include "zr_vx_core/host/face_tessellation.hpp"
#include "zr_vx_core/host/projection_factory.hpp"
#include "zr_vx_core/region/hole_caps.hpp"

namespace zr_vx_core {

std::pair<ProjectionPtr, std::string> _build_combined_projection(
    const std::vector<platform::Ptr<platform::BRepFace>>& comp_faces, double mesh_tol_cm,
    const std::optional<std::vector<std::vector<Vec3>>>& cap_loops) {
  return _build_combined_projection(
      comp_faces, [mesh_tol_cm](const auto& face) { return _triangle_mesh_nodes_and_indices(face, mesh_tol_cm); },
      cap_loops);
}

std::pair<ProjectionPtr, std::string> _build_combined_projection(
    const std::vector<platform::Ptr<platform::BRepFace>>& comp_faces, const FaceTessellator& tessellate,
    const std::optional<std::vector<std::vector<Vec3>>>& cap_loops) {
  std::vector<Vec3> nodes;
  std::vector<long long> indices;
  for (const auto& face : comp_faces) {
    FaceTessellation tess;
    try {
      tess = tessellate(face);
    } catch (const zr_vantro_engine::EngineInterrupt&) {
      // An interrupt must get past the catch-all below, which would otherwise take it for a failed
      // face and carry on.
      throw;
    } catch (...) {
      // An empty result fails the size test that follows, so the face adds nothing.
      tess = FaceTessellation{};
    }
    if (tess.nodes.size() < 3 || tess.indices.size() < 3) continue;
    // Read before the face's nodes go in: with 10 nodes already joined, the face's index 2 becomes
    // 12.
    const auto offset = static_cast<long long>(nodes.size());
    nodes.insert(nodes.end(), tess.nodes.begin(), tess.nodes.end());
    for (const long long i : tess.indices) indices.push_back(i + offset);
  }
  if (cap_loops) {
    std::vector<TriIndex> fans;
    for (const auto& loop : *cap_loops) {
      if (loop.size() < 3) continue;
      // The fan is built on the joined node list itself, so its indices are added below without an
      // offset.
      _append_centroid_fan(nodes, fans, loop);
    }
    for (const TriIndex& t : fans) indices.insert(indices.end(), t.begin(), t.end());
  }
  if (nodes.size() < 3) return {nullptr, "no combined projection mesh"};
  auto [proj, tri_count] = _make_tri_projection(nodes, indices);
  if (!proj || !proj->valid()) return {nullptr, "combined projection invalid"};
  const bool native = dynamic_cast<const NativeProjAdapter*>(proj.get()) != nullptr;
  return {proj, "combined projection nodes=" + std::to_string(nodes.size()) + " tris=" + std::to_string(tri_count) +
                    (native ? " (native)" : "")};
}

}  // namespace zr_vx_core
