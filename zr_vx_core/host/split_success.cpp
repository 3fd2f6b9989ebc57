/*
 * Judges a split by counting faces: one function records the counts of the owning bodies, the
 * other looks the bodies up again and searches for growth. The record must be taken before the
 * split feature is made, or there is nothing to compare with. Bodies are keyed by entity token, so
 * the check does not lean on handles obtained before the split.
 */
#include "zr_vx_core/host/split_success.hpp"

#include <algorithm>

#include "zr_vx_core/host/entities.hpp"
#include "zr_vx_core/host/face_identity.hpp"
#include "zr_vx_core/host/legacy_removal.hpp"
#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/shell/handles.hpp"

namespace zr_vx_core {

BodyFaceCounts _body_face_counts_v161(const std::vector<platform::Ptr<platform::BRepFace>>& faces) {
  BodyFaceCounts counts;
  for (const auto& face : faces) {
    absorb_failure([&] {
      auto body = face->body();
      const std::string token = _entity_token(body);
      // Leaves the lambda only; the loop goes on with the next face.
      if (token.empty()) return;
      const long long n = static_cast<long long>(require_handle(body->faces(), "body faces")->count());
      auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& e) { return e.first == token; });
      // Faces of one body share an entry: three target faces on a six-face body give a single
      // (token, 6).
      if (it == counts.end()) counts.emplace_back(token, n);
      else it->second = n;
    });
  }
  return counts;
}

bool _split_succeeded_v161(const platform::Ptr<platform::Design>& design, const BodyFaceCounts& body_counts,
                           const std::vector<std::string>& face_tokens, long long before_count) {
  for (const auto& [token, recorded] : body_counts) {
    // Captured by name: Clang 14 cannot capture a structured binding.
    const bool grew = absorb_failure(
        [&, &token = token, recorded = recorded] {
          auto body = _resolve_body_token_v154(design, token, nullptr);
          return body && static_cast<long long>(require_handle(body->faces(), "body faces")->count()) > recorded;
        },
        false);
    if (grew) return true;
  }
  // Also reached when no body was recorded. One target token that now resolves to two faces gives
  // 2 > 1, a success.
  return absorb_failure(
      [&] { return static_cast<long long>(_resolve_faces_from_tokens_v152(design, face_tokens).size()) > before_count; },
      false);
}

}  // namespace zr_vx_core
