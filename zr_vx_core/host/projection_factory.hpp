// Choosing and building the closest-point projection of a triangle mesh: the native
// accelerator's projection when the engine offers one, else the pure projection.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/api/brep.hpp"
#include "zr_vantro_engine/frame.hpp"
#include "zr_vx_core/host/tri_projection.hpp"

namespace zr_vx_core {

// The native projection behind the projection interface. `project` answers from the native
// object; `project_ex` answers from a pure projection of the same mesh, built on first use from
// the adapter's own copy of the mesh (never the caller's lists).
class NativeProjAdapter : public Projection {
 public:
  enum class ShadowState { NotBuilt, Built, Failed };

  // Reads the native object's validity and triangle count once; their errors reach the caller.
  NativeProjAdapter(std::shared_ptr<zr_vantro_engine::NativeTriProjection> nproj,
                    std::optional<std::vector<Vec3>> nodes = std::nullopt,
                    std::optional<std::vector<long long>> indices = std::nullopt);

  bool valid() const override { return valid_; }
  long long tri_count() const { return tri_count_; }
  // The native answer, unchanged; an error of the native call reaches the caller.
  ProjectionHit project(const Vec3& p) const override;
  // The shadow's answer once it is built; without nodes, or after a failed build (never
  // retried), the native point, flag and distance with no normal.
  ProjectionHitEx project_ex(const Vec3& p) const override;

  const std::shared_ptr<zr_vantro_engine::NativeTriProjection>& native() const { return native_; }
  ShadowState shadow_state() const { return shadow_state_; }

 private:
  std::shared_ptr<zr_vantro_engine::NativeTriProjection> native_;
  bool valid_ = false;
  long long tri_count_ = 0;
  std::optional<std::vector<Vec3>> nodes_;
  std::optional<std::vector<long long>> indices_;
  mutable ShadowState shadow_state_ = ShadowState::NotBuilt;
  mutable std::unique_ptr<TriProjection> shadow_;
};

// The fastest projection available for a mesh and its triangle count: the adapter over the
// native projection (its tri_count) when the accelerator builds one, else the pure projection
// (the number of triangles it kept). Only the native request is guarded.
std::pair<ProjectionPtr, long long> _make_tri_projection(const std::vector<Vec3>& nodes,
                                                         const std::vector<long long>& indices);

// Tessellates `face` and builds its projection: (projection, "projection mesh nodes={} tris={}"
// with " (native)" for the accelerator's), or (none, "no projection mesh") for fewer than three
// nodes or indices, or (none, "projection mesh invalid") when no triangle is usable or a node is
// not finite.
std::pair<ProjectionPtr, std::string> _build_projection_for_face(const platform::Ptr<platform::BRepFace>& face,
                                                                 std::optional<double> mesh_tol_cm);

}  // namespace zr_vx_core
