/*
 * Turns a face's tessellation into a projection object, trying the native engine first and falling
 * back to the pure implementation when that gives nothing. Callers get either kind through the
 * same interface. The adapter around the native object sends plain queries to it, but hands
 * extended queries to a pure twin that it builds on demand.
 */
#include "zr_vx_core/host/projection_factory.hpp"


#include "zr_vantro_engine/errors.hpp"
#include "zr_vx_core/host/face_tessellation.hpp"
#include "zr_vx_core/shell/engine_loader.hpp"
#include "zr_vx_core/shell/log.hpp"

namespace zr_vx_core {

namespace zv = zr_vantro_engine;

NativeProjAdapter::NativeProjAdapter(std::shared_ptr<zv::NativeTriProjection> nproj,
                                     std::optional<std::vector<Vec3>> nodes,
                                     std::optional<std::vector<long long>> indices)
    : native_(std::move(nproj)), nodes_(std::move(nodes)), indices_(std::move(indices)) {
  // Reads through native_ because nproj has been moved from by now; the pointer must not be null.
  valid_ = native_->valid();
  tri_count_ = native_->tri_count();
}

ProjectionHit NativeProjAdapter::project(const Vec3& p) const {
  const zv::ProjectionHit h = native_->project(p);
  return ProjectionHit{h.point, h.ok, h.distance};
}

ProjectionHitEx NativeProjAdapter::project_ex(const Vec3& p) const {
  if (shadow_state_ == ShadowState::NotBuilt && nodes_) {
    try {
      shadow_ = std::make_unique<TriProjection>(*nodes_, indices_ ? *indices_ : std::vector<long long>{});
      // Set only after construction succeeds, so the Built state guarantees that shadow_ can be
      // dereferenced.
      shadow_state_ = ShadowState::Built;
    } catch (const zv::EngineInterrupt&) {
      // The state stays NotBuilt after an interrupt, so a later call tries the build again.
      throw;
    } catch (...) {
      // Remembering the failure spares each later query another attempt at the build.
      shadow_state_ = ShadowState::Failed;
    }
  }
  if (shadow_state_ == ShadowState::Built) return shadow_->project_ex(p);
  const ProjectionHit h = project(p);
  return ProjectionHitEx{h.q, h.ok, h.dist, std::nullopt};
}

std::pair<ProjectionPtr, long long> _make_tri_projection(const std::vector<Vec3>& nodes,
                                                         const std::vector<long long>& indices) {
  std::shared_ptr<zv::NativeTriProjection> nproj;
  try {
    // When the engine is not available, nproj stays null and the pure projection is used, just as
    // after an error in the native request.
    if (_ensure_engine()) nproj = zv::native_projection(nodes, indices);
  } catch (const zv::EngineInterrupt&) {
    throw;
  } catch (...) {
    nproj = nullptr;
  }
  if (nproj) {
    // Built outside the try block, so an error while reading validity or triangle count is not
    // turned into a fallback. The mesh is passed along to give the adapter what it needs for its
    // pure twin.
    auto adapter = std::make_shared<NativeProjAdapter>(nproj, nodes, indices);
    const long long n = adapter->tri_count();
    return {adapter, n};
  }
  auto pure = std::make_shared<TriProjection>(nodes, indices);
  const auto n = static_cast<long long>(pure->tris().size());
  return {pure, n};
}

namespace {

// The projection of a tessellation, described as _build_projection_for_face describes it.
std::pair<ProjectionPtr, std::string> projection_of(const FaceTessellation& tess) {
  if (tess.nodes.size() < 3 || tess.indices.size() < 3) return {nullptr, "no projection mesh"};
  auto [proj, tri_count] = _make_tri_projection(tess.nodes, tess.indices);
  // No null test is needed first, since both branches of _make_tri_projection return an object.
  if (!proj->valid()) return {nullptr, "projection mesh invalid"};
  // The returned pair does not say which kind was chosen, so the dynamic type decides the suffix.
  const bool native = dynamic_cast<const NativeProjAdapter*>(proj.get()) != nullptr;
  return {proj, "projection mesh nodes=" + std::to_string(tess.nodes.size()) + " tris=" + std::to_string(tri_count) +
                    (native ? " (native)" : "")};
}

}  // namespace

std::pair<ProjectionPtr, std::string> _build_projection_for_face(const platform::Ptr<platform::BRepFace>& face,
                                                                 std::optional<double> mesh_tol_cm) {
  return projection_of(_triangle_mesh_nodes_and_indices(face, mesh_tol_cm));
}

}  // namespace zr_vx_core
