#pragma once
// Whether a Split Face feature really split something: the face counts of the bodies that own
// the target faces, taken before the split, against the current state.
#include <string>
#include <utility>
#include <vector>

#include "platform/api/design.hpp"

namespace zr_vx_core {

// (body entity token, face count), one entry per body with a non-empty token, in the order
// the bodies were first met.
using BodyFaceCounts = std::vector<std::pair<std::string, long long>>;

// The face counts of the bodies of `faces`; a face whose body cannot be read is skipped.
BodyFaceCounts _body_face_counts_v161(const std::vector<platform::Ptr<platform::BRepFace>>& faces);

// True when a recorded body now has more faces than recorded, else when `face_tokens` now
// resolve to more than `before_count` faces. Never fails: a failing token count is false.
bool _split_succeeded_v161(const platform::Ptr<platform::Design>& design, const BodyFaceCounts& body_counts,
                           const std::vector<std::string>& face_tokens, long long before_count);

}  // namespace zr_vx_core
