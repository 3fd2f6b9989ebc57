/*
 * Reads identities, owning bodies and faces from host objects, and turns host failures into
 * fallbacks, skipped entries or an early quiet end. Grouping faces by body rests on text keys: a
 * face leads to its body, the body to its token or a serial-based substitute, and a set of those
 * keys removes repeats. The catch-all handlers call rethrow_interrupt first, so an interrupt still
 * gets through while ordinary errors are absorbed.
 */
#include "zr_vx_core/host/entities.hpp"

#include <fmt/format.h>

#include "zr_vantro_engine/py_compat.hpp"
#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/shell/log.hpp"

namespace zr_vx_core {

std::string _substitute_key(const platform::Ptr<platform::Base>& obj) {
  if (!obj) return "0";
  return std::to_string(obj->serial());
}

std::string _body_token(const platform::Ptr<platform::Base>& body) {
  if (!body) return _substitute_key(nullptr);
  try {
    std::string token = body->entityToken();
    // An empty token names nothing; it would make every such body one.
    if (!token.empty()) return token;
  } catch (...) {
    rethrow_interrupt();
  }
  // Reached both when the token is empty and when reading it throws. The serial keeps two such
  // bodies apart, where a shared fallback text would merge them in _unique_bodies_from_faces.
  return _substitute_key(body);
}

// Gives no substitute key, unlike _body_token, so a caller that needs distinct identities must
// handle the empty text itself, as _face_identity_v152 does for the body.
std::string _entity_token(const platform::Ptr<platform::Base>& entity) {
  if (!entity) return "";
  return absorb_failure([&] { return entity->entityToken(); }, std::string());
}

platform::Ptr<platform::BRepBody> _body_from_face(const platform::Ptr<platform::BRepFace>& face) {
  if (!face) return nullptr;
  return absorb_failure([&] { return face->body(); }, platform::Ptr<platform::BRepBody>());
}

std::vector<platform::Ptr<platform::BRepBody>> _unique_bodies_from_faces(
    const std::vector<platform::Ptr<platform::BRepFace>>& faces) {
  std::vector<platform::Ptr<platform::BRepBody>> out;
  std::unordered_set<std::string> seen;
  for (const auto& face : faces) {
    auto body = _body_from_face(face);
    if (!body) continue;
    // insert reports false for a key already present, so faces on bodies A, B, A yield A, B.
    if (!seen.insert(_body_token(body)).second) continue;
    out.push_back(std::move(body));
  }
  return out;
}

std::vector<platform::Ptr<platform::BRepFace>> _faces_from_bodies(
    const std::vector<platform::Ptr<platform::BRepBody>>& bodies) {
  std::vector<platform::Ptr<platform::BRepFace>> out;
  for (const auto& body : bodies) {
    // The guard sits inside the loop, so a throw at one body's fourth face keeps its first three
    // and moves on to the next body.
    try {
      if (!body || !body->isValid()) continue;
      // The loop has no bound of its own because the count is read again on each pass; a body
      // without faces ends at i = 0.
      for (std::size_t i = 0;; ++i) {
        // The faces collection is read afresh for each face.
        auto faces = body->faces();
        if (!faces) throw platform::HostError("BRepBody.faces gave no collection");
        if (i >= faces->count()) break;
        auto face = faces->item(i);
        if (face) out.push_back(std::move(face));
      }
    } catch (...) {
      rethrow_interrupt();
    }
  }
  return out;
}

platform::Ptr<platform::ObjectCollection> _object_collection() {
  // The element type is spelled out because the template cannot deduce T from a bare empty list.
  return _object_collection(std::vector<platform::Ptr<platform::Base>>{});
}

void _log_body_inventory(const std::string& label) {
  try {
    auto app = platform::Application::get();
    if (!app) throw platform::HostError("no application");
    auto design = platform::Design::cast(app->activeProduct());
    if (!design) throw platform::HostError("the active product is not a design");
    auto root = design->rootComponent();
    if (!root) throw platform::HostError("no root component");
    auto bodies = root->bRepBodies();
    if (!bodies) throw platform::HostError("no body collection");
    std::string rows;
    const std::size_t n = bodies->count();
    for (std::size_t i = 0; i < n; ++i) {
      // The body collection is read again for each body.
      auto coll = root->bRepBodies();
      if (!coll) throw platform::HostError("no body collection");
      // This read lies outside the inner guard: a throw here ends the whole inventory without a
      // log entry, while an empty handle only yields the placeholder row below.
      auto body = coll->item(i);
      std::string row;
      try {
        if (!body) throw platform::HostError("no body");
        const std::string name = body->name();
        const bool vis = body->isLightBulbOn();
        const bool solid = body->isSolid();
        auto faces = body->faces();
        if (!faces) throw platform::HostError("no face collection");
        const std::size_t nfaces = faces->count();
        // The row is set only after every property has been read, so a failure midway cannot leave
        // half a row.
        row = fmt::format("{} vis={} solid={} faces={}", name, zr_vantro_engine::py_bool_str(vis),
                          zr_vantro_engine::py_bool_str(solid), nfaces);
      } catch (...) {
        rethrow_interrupt();
        row = "<unreadable body>";
      }
      if (!rows.empty()) rows += " | ";
      rows += row;
    }
    if (rows.empty()) rows = "none";
    _log(fmt::format("BODY INVENTORY [{}]: {}", label, rows));
  } catch (...) {
    rethrow_interrupt();
  }
}

}  // namespace zr_vx_core
