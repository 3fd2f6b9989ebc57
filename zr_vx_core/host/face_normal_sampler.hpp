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

// `normal_at` of one face for points asked in the order they follow one another closely (the
// samples of the face's outer loop): the normal at the parameters of the point's foot, as
// _face_normal_sampler_v161({face}) answers it. On a free-form face that is closed in neither
// direction the foot is found by Newton from the foot of the point asked before, held inside
// the face's parameter box as the host's search holds it (a side of the box it settles on must
// be a side of the surface's own range, with the point beyond it); the foot is taken within
// `near_cm` of the point and with its offset perpendicular to the surface along every free
// direction. Any other point, the first one and every face of another kind are answered by the
// host's search over the whole surface, whose foot seeds the next point. Queries never fail.
NormalAtFn _seeded_face_normal_sampler(const platform::Ptr<platform::BRepFace>& face, double near_cm);

}  // namespace zr_vx_core
