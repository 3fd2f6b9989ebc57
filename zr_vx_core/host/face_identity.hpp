#pragma once
// Faces of the current topology: one identity per face for removing repeats, and the current
// faces that remembered entity tokens stand for (every split descendant included).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/api/design.hpp"

namespace zr_vx_core {

// ("temp", body key, tempId) normally; ("token", body key, face token, handle address) for a
// face whose tempId cannot be read (see _face_temp_id). Compared by all members.
struct FaceIdentity {
  std::string form;
  std::string body_key;
  std::int64_t temp_id = 0;
  std::string token;
  std::uintptr_t handle = 0;
  auto operator<=>(const FaceIdentity&) const = default;
};

// Whether a tempId the host answered identifies its entity. Temporary ids are positive; the
// host's empty answer (0) is the same for every face, and taken as an id it would make all the
// faces of a body one face.
constexpr bool _is_temp_id(std::int64_t temp_id) { return temp_id > 0; }

// The face's tempId, or nothing when the host gives none: the read fails, or it answers no id
// (_is_temp_id). Never fails; an interrupt passes.
std::optional<std::int64_t> _face_temp_id(const platform::Ptr<platform::BRepFace>& face);

// The identity of `face`. Never fails.
FaceIdentity _face_identity_v152(const platform::Ptr<platform::BRepFace>& face);

// The current valid faces the tokens stand for, in token order and, within one token, in the
// lookup's order, each face once. Bad tokens and entities contribute nothing.
std::vector<platform::Ptr<platform::BRepFace>> _resolve_faces_from_tokens_v152(
    const platform::Ptr<platform::Design>& design, const std::vector<std::string>& tokens);

// The present, valid faces of the list, each once, in first-seen order.
std::vector<platform::Ptr<platform::BRepFace>> _dedupe_faces_v152(
    const std::vector<platform::Ptr<platform::BRepFace>>& faces);

}  // namespace zr_vx_core
