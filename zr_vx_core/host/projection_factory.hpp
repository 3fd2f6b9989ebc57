// Choosing and building the closest-point projection of a triangle mesh: the native
// accelerator's projection when the engine offers one, else the pure projection.
#pragma once

#include <atomic>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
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

// Builds the projections of some faces at one mesh tolerance on a thread of its own, one face
// after another in the order given, while the caller goes on with other work (a face's fine
// projection mesh is made while the planner measures the face's coarser mesh). `take` waits for
// one face's and answers what _build_projection_for_face would have answered there: it logs the
// tessellation's failure line then, raises what the build raised (a cancellation too), and
// builds the projection itself when the thread never came to the face. The host is asked from
// that thread: nothing may change the design until `settle` has returned. `settle`, and the
// destructor, let the faces not yet started go and wait for the one being built.
class ProjectionPrefetch {
 public:
  ProjectionPrefetch(std::vector<platform::Ptr<platform::BRepFace>> faces, double mesh_tol_cm);
  ~ProjectionPrefetch();
  ProjectionPrefetch(const ProjectionPrefetch&) = delete;
  ProjectionPrefetch& operator=(const ProjectionPrefetch&) = delete;

  double tolerance() const { return tolerance_; }
  bool holds(const platform::Ptr<platform::BRepFace>& face) const;
  std::pair<ProjectionPtr, std::string> take(const platform::Ptr<platform::BRepFace>& face);
  void settle();

 private:
  // One face's result; `built` is false for a face the thread left when it was settled.
  struct Built {
    bool built = false;
    ProjectionPtr projection;
    std::string note;
    std::optional<std::string> mesh_failure;
  };
  void run();

  std::vector<platform::Ptr<platform::BRepFace>> faces_;
  double tolerance_;
  std::vector<std::promise<Built>> promises_;
  std::vector<std::shared_future<Built>> results_;
  std::atomic<bool> stop_{false};
  std::thread worker_;
};

}  // namespace zr_vx_core
