// The projection onto a face itself: the nearest point of the face's own surface, found by
// Newton from the parameters that a tessellation of the face holds where the point projects on
// it. What it measures is the distance to a point of the face, so it is never less than the
// point's true distance to the face, and equal to it wherever Newton's foot is the nearest one
// (the foot settles on the surface to about 1e-10 of the face's parameter box).
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/api/brep.hpp"
#include "platform/api/evaluators.hpp"
#include "zr_vx_core/host/face_tessellation.hpp"
#include "zr_vx_core/host/tri_projection.hpp"

namespace zr_vx_core {

class SurfaceFootProjection : public Projection {
 public:
  // `seeds`: a tessellation of `face` with the surface parameters of its nodes.
  SurfaceFootProjection(platform::Ptr<platform::BRepFace> face, const FaceParameterTessellation& seeds);

  bool valid() const override { return valid_; }
  // The nearest face point that the search finds: Newton's foot where it settles on the face;
  // where Newton settles on no foot, the host's nearest surface point if that lies on the face;
  // else (a point beside the rim, whose nearest surface point lies beyond the trim) the nearest
  // point of the face's edges.
  // Throws std::invalid_argument for a non-finite point; a failure of the host's evaluators ends
  // in the next way down, and a point that none answers is not ok.
  ProjectionHit project(const Vec3& p) const override;
  // The same answer, with the normal of the seed triangle nearest p.
  ProjectionHitEx project_ex(const Vec3& p) const override;

 private:
  // Newton's foot on the surface, and whether it lies on the face.
  struct SeededFoot {
    Vec3 point;
    bool on_face = false;
  };
  std::optional<SeededFoot> newton_foot(const Vec3& p) const;
  std::optional<Vec3> host_foot(const Vec3& p) const;
  std::optional<Vec3> nearest_rim_point(const Vec3& p) const;
  bool on_face(Vec2 uv) const;
  Vec2 parameter_of(const Vec2& fraction) const;

  platform::Ptr<platform::BRepFace> face_;
  platform::Ptr<platform::SurfaceEvaluator> ev_;
  TriProjection seeds_;
  std::vector<Vec2> uvs_;
  bool valid_ = false;
  // The face's parameter box, in which Newton runs on fractions, and its closed directions.
  double u0_ = 0.0, v0_ = 0.0, wu_ = 0.0, wv_ = 0.0;
  bool closed_u_ = false, closed_v_ = false;
  double diag_ = 0.0;  // the seed mesh's box diagonal: no foot lies farther off
  // The evaluators of the face's edges, read when a point first lies beside the rim (the
  // projection is asked on one thread at a time).
  mutable std::optional<std::vector<platform::Ptr<platform::CurveEvaluator3D>>> edge_evaluators_;
};

// The surface projection of `face`, seeded by its tessellation at `seed_tol_cm`, and its note:
// (nothing, "no projection mesh") when the host gives no mesh, (nothing, NO_MESH_PARAMETERS)
// when it gives one without its nodes' parameters, (nothing, "projection mesh invalid") when the
// mesh or the face's parameter box is unusable.
inline constexpr const char* NO_MESH_PARAMETERS = "projection mesh without parameters";
std::pair<ProjectionPtr, std::string> _build_surface_foot_projection(const platform::Ptr<platform::BRepFace>& face,
                                                                     double seed_tol_cm);

}  // namespace zr_vx_core
