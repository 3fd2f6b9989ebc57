#pragma once
// Whether a model-space point lies on a trimmed face, and how far it is from the face's
// surface. The face's evaluator projects onto the untrimmed surface, so the trim verdict is
// asked separately: otherwise faces tangent to or coplanar with a neighbour would all seem to
// own a point of a cut that lies on their common continuation.
#include "platform/api/brep.hpp"
#include "zr_vx_core/host/vec.hpp"

namespace zr_vx_core {

struct FaceMembership {
  bool on_face = false;
  // cm, to the surface point at the point's projected parameter; +inf when none is available.
  double distance = 0.0;
};

// (on the trimmed face, distance to the surface). A failing trim verdict counts as on the face
// and the distance is still measured; any other failure gives (false, +inf). Never fails
// (an interrupt passes).
FaceMembership _face_point_membership_v1758(const platform::Ptr<platform::BRepFace>& face, const Vec3& point);

}  // namespace zr_vx_core
