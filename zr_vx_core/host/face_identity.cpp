/*
 * Gives faces a comparable identity and uses it to return each current face once, whether the
 * faces come from stored tokens or from a list. Both routes pass through take_face, which checks
 * validity, builds the identity and records it in the caller's set.
 */
#include "zr_vx_core/host/face_identity.hpp"

#include <set>

#include "zr_vx_core/host/entities.hpp"
#include "zr_vx_core/shell/absorb.hpp"

namespace zr_vx_core {

std::optional<std::int64_t> _face_temp_id(const platform::Ptr<platform::BRepFace>& face) {
  if (!face) return std::nullopt;
  const auto id = absorb_failure([&] { return std::optional<std::int64_t>(face->tempId()); }, std::optional<std::int64_t>());
  if (!id || !_is_temp_id(*id)) return std::nullopt;
  return id;
}

FaceIdentity _face_identity_v152(const platform::Ptr<platform::BRepFace>& face) {
  FaceIdentity id;
  try {
    auto body = face ? face->body() : nullptr;
    id.body_key = _entity_token(body);
    // An absent body also has an empty token and gets the key "0"; only a failed read leaves the
    // key empty.
    if (id.body_key.empty()) id.body_key = _substitute_key(body);
  } catch (...) {
    rethrow_interrupt();
    id.body_key.clear();
  }
  if (const auto temp_id = _face_temp_id(face)) {
    id.temp_id = *temp_id;
    id.form = "temp";
    return id;
  }
  id.form = "token";
  id.token = _entity_token(face);
  // The address keeps faces with empty or equal tokens apart. It stays unique during a pass
  // because each face recorded in the set is also held by the output list, so its address cannot
  // be reused.
  id.handle = reinterpret_cast<std::uintptr_t>(face.get());
  return id;
}

namespace {
// Appends `face` unless it is absent, invalid or already seen; a failure skips it.
void take_face(const platform::Ptr<platform::BRepFace>& face, std::set<FaceIdentity>& seen,
               std::vector<platform::Ptr<platform::BRepFace>>& out) {
  absorb_failure([&] {
    // Validity comes first, so a stale face never enters the set and cannot block a valid one with
    // the same identity.
    if (!face || !face->isValid()) return;
    if (seen.insert(_face_identity_v152(face)).second) out.push_back(face);
  });
}
}  // namespace

std::vector<platform::Ptr<platform::BRepFace>> _resolve_faces_from_tokens_v152(
    const platform::Ptr<platform::Design>& design, const std::vector<std::string>& tokens) {
  std::vector<platform::Ptr<platform::BRepFace>> out;
  // One set serves all tokens: when two tokens lead to the same face, it appears once, at the
  // first token's place.
  std::set<FaceIdentity> seen;
  if (!design) return out;
  for (const auto& token : tokens) {
    if (token.empty()) continue;
    const auto found = absorb_failure([&] { return design->findEntityByToken(token); }, std::vector<platform::Ptr<platform::Base>>{});
    for (const auto& entity : found) {
      // Only faces (an entity with a body and loops) are taken.
      take_face(std::dynamic_pointer_cast<platform::BRepFace>(entity), seen, out);
    }
  }
  return out;
}

std::vector<platform::Ptr<platform::BRepFace>> _dedupe_faces_v152(
    const std::vector<platform::Ptr<platform::BRepFace>>& faces) {
  std::vector<platform::Ptr<platform::BRepFace>> out;
  std::set<FaceIdentity> seen;
  for (const auto& f : faces) take_face(f, seen, out);
  return out;
}

}  // namespace zr_vx_core
