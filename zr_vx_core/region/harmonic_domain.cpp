/*
 * Builds one connected disk parametrisation for a group of faces and wraps it as a region domain.
 * The faces are meshed separately and appended with shifted indices, the holes are capped, and the
 * result is welded and solved at growing tolerances until a single component remains. The outer
 * loop is then mapped into the plane and rejected if it collapses or crosses itself. The returned
 * functions share ownership of the solved domain, so they stay usable after the builder returns.
 */
#include "zr_vx_core/region/harmonic_domain.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "zr_vantro_engine/polygon2d.hpp"
#include "zr_vantro_engine/tri_mesh_domain.hpp"
#include "zr_vx_core/host/face_tessellation.hpp"
#include "zr_vx_core/region/closed_loops.hpp"
#include "zr_vx_core/region/hole_caps.hpp"
#include "zr_vx_core/host/region_topology.hpp"
#include "zr_vx_core/region/tolerances.hpp"
#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/shell/engine_loader.hpp"
#include "zr_vx_core/shell/state.hpp"

namespace zr_vx_core {

namespace {

namespace zv = zr_vantro_engine;

constexpr std::size_t kMaxDomainTris = 12000;
constexpr int kTessellationAttempts = 5;

struct CombinedMesh {
  std::vector<Vec3> verts;
  std::vector<TriIndex> tris;
  std::size_t caps = 0;
  bool over = false;
};

// The faces' tessellations as one mesh with the holes capped. With a `limit`, the meshing stops
// as soon as the faces meshed so far have more triangles than that (the caps only add more):
// `over` then tells that the attempt is discarded, and no later face was meshed for it.
CombinedMesh combined_mesh(const std::vector<platform::Ptr<platform::BRepFace>>& faces,
                           const std::optional<std::vector<std::vector<Vec3>>>& inner_loops, double tess_tol,
                           std::optional<std::size_t> limit = std::nullopt) {
  CombinedMesh m;
  for (const auto& face : faces) {
    const FaceTessellation t = _triangle_mesh_nodes_and_indices(face, tess_tol);
    // Taken before the nodes are appended: if earlier faces left 40 vertices, this face's index 3
    // becomes 43. Nodes on edges shared by two faces stay doubled until the weld.
    const auto off = static_cast<long long>(m.verts.size());
    m.verts.insert(m.verts.end(), t.nodes.begin(), t.nodes.end());
    for (std::size_t i = 0; i + 2 < t.indices.size(); i += 3)
      m.tris.push_back(TriIndex{t.indices[i] + off, t.indices[i + 1] + off, t.indices[i + 2] + off});
    if (limit && m.tris.size() > *limit) {
      m.over = true;
      return m;
    }
  }
  m.caps = _append_hole_caps_v50(m.verts, m.tris, inner_loops);
  return m;
}

// Pumps the host's event queue once; the domain ignores an ordinary failure of it.
void pump_host_events() {
  // Prefers the application held in the shared state and asks the platform only when there is
  // none.
  auto app = state()._app ? state()._app : platform::Application::get();
  if (app) app->doEvents();
}

}  // namespace

RegionDomain _harmonic_domain_v50(const std::vector<platform::Ptr<platform::BRepFace>>& comp_faces,
                                  const std::vector<Vec3>& loop_pts,
                                  const std::optional<std::vector<std::vector<Vec3>>>& inner_loops,
                                  double mesh_tol_cm, double diag_cm) {
  if (!_ensure_engine())
    throw std::runtime_error("Geometry engine is unavailable: " + state().VANTRO_ENGINE_IMPORT_ERROR);
  // The floor also keeps the coarsening below effective, since a zero tolerance would stay zero
  // when multiplied.
  double tess_tol = std::max(mesh_tol_cm, MIN_MESH_TOLERANCE_CM);
  CombinedMesh mesh;
  for (int attempt = 0; attempt < kTessellationAttempts; ++attempt) {
    // The last attempt runs without a limit, because its mesh is used whatever its size and a mesh
    // cut off early would lack faces and caps.
    const bool last = attempt == kTessellationAttempts - 1;
    mesh = combined_mesh(comp_faces, inner_loops, tess_tol, last ? std::nullopt : std::optional(kMaxDomainTris));
    // Also catches a mesh that only its caps push over the limit. An attempt stopped early already
    // exceeds it, so a partial mesh cannot pass here.
    if (mesh.tris.size() <= kMaxDomainTris || last) break;
    // From 0.01 the attempts run at 0.025, 0.0625, 0.15625 and 0.390625.
    tess_tol *= 2.5;
  }
  if (mesh.verts.size() < 3 || mesh.tris.empty()) throw std::runtime_error("combined tessellation extraction failed");

  // Uses the tolerance after coarsening, so the weld widens with the mesh. At a tessellation
  // tolerance of 0.01 and a diagonal of 100, the first term wins with 0.0035.
  double weld = std::max({tess_tol * 0.35, diag_cm * DOMAIN_WELD_DIAG_FRACTION, WELD_TOLERANCE});
  std::shared_ptr<zv::TriMeshDomain> dom;
  std::string last_error;
  zv::DomainSolveOptions options;
  options.progress = pump_host_events;
  for (const double m : {1.0, 2.0, 4.0}) {
    try {
      // Each try starts again from the unwelded mesh with a multiple of the same base: 0.0035,
      // then 0.007, then 0.014.
      auto candidate = std::make_shared<zv::TriMeshDomain>(mesh.verts, mesh.tris, weld * m, true);
      candidate->solve(options);
      const long long components = candidate->stat("components");
      if (components == 1) {
        dom = std::move(candidate);
        // Only the successful multiple is written back, so the statistics report the weld really
        // used.
        weld *= m;
        break;
      }
      last_error = "components=" + std::to_string(components);
    } catch (const zv::EngineInterrupt&) {
      throw;
    } catch (const std::exception& e) {
      // A failed solve counts like a split domain: the next wider weld is tried, and only the last
      // reason reaches the final error.
      last_error = e.what();
    } catch (...) {
      last_error = "unknown failure";
    }
  }
  if (!dom) throw std::runtime_error("harmonic domain is not connected: " + last_error);

  std::vector<Vec2> pts2;
  pts2.reserve(loop_pts.size());
  for (const Vec3& p : loop_pts) pts2.push_back(dom->uv_of_point(p));
  if (std::abs(zv::polygon_signed_area2(pts2)) <= DEGENERATE_DOMAIN_AREA) throw std::runtime_error("harmonic perimeter mapping degenerated");
  if (_poly_self_intersects_v50(pts2)) throw std::runtime_error("harmonic perimeter mapping self-intersects");

  // Stays at 1 when the face gives no normal or the check fails, so orientation trouble does not
  // reject a solved domain.
  double sign = 1.0;
  absorb_failure([&] {
    if (comp_faces.empty() || !comp_faces[0]) return;
    // One point on the first face decides the sign for the whole domain.
    const Vec3 anchor = _p3(comp_faces[0]->pointOnFace());
    const std::optional<Vec3> bn = _face_outward_normal_near(comp_faces[0], anchor);
    const Vec3 dn = dom->normal_at(anchor);
    if (bn && _dot(*bn, dn) < 0.0) sign = -1.0;
  });

  RegionDomain d;
  d.mapping = RegionMapping{std::move(pts2), [dom](const Vec2& p) { return dom->to3d(p); },
                            [dom](const Vec3& p) { return dom->uv_of_point(p); }};
  // project_fast may refer to the domain itself; holding the domain keeps it valid.
  d.project = zv::ProjectFn{[dom](const Vec3& p) { return dom->project_fast(p); }, dom->project_fast._zrvx_native_proj};
  // The sign is captured by value, so it has to be settled before this point.
  d.normal_at = [dom, sign](const Vec3& p) { return _scale(dom->normal_at(p), sign); };
  d.mode = kModeHarmonicDisk;
  d.stats.set("tess_tol", tess_tol);
  d.stats.set("weld_tol", weld);
  d.stats.set("domain_verts", static_cast<std::int64_t>(dom->verts.size()));
  d.stats.set("domain_tris", static_cast<std::int64_t>(dom->tris.size()));
  d.stats.set("domain_boundary_loops", static_cast<std::int64_t>(dom->stat("boundary_loops")));
  d.stats.set("filled_inner_loops", static_cast<std::int64_t>(inner_loops ? inner_loops->size() : 0));
  d.stats.set("cap_tris", static_cast<std::int64_t>(mesh.caps));
  return d;
}

}  // namespace zr_vx_core
