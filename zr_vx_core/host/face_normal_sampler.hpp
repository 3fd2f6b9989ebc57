// A surface-normal query at model-space points near a group of BRep faces, built from the
// faces' own evaluators: the normal of the face whose closest point lies nearest.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "platform/api/brep.hpp"
#include "zr_vx_core/host/vec.hpp"

namespace zr_vx_core {

// A surface-normal query at a model point (cm); no value when no normal can be found.
using NormalAtFn = std::function<std::optional<Vec3>(const Vec3&)>;

// `normal_at` over a copy of `comp_faces`: for each face, the parameter at the point, the
// normal there (exactly as the face evaluator gives it, neither flipped nor normalised) and
// the distance to the surface point there; the nearest face wins, the earlier on equal
// distances, and a face whose surface point cannot be evaluated counts as distance 0. No
// value when no face yields a normal. Construction makes no host call; queries never fail.
NormalAtFn _face_normal_sampler_v161(const std::vector<platform::Ptr<platform::BRepFace>>& comp_faces);

}  // namespace zr_vx_core
