#include "zr_vx_core/host/body_inventory.hpp"

#include "zr_vx_core/host/entities.hpp"
#include "zr_vx_core/shell/absorb.hpp"

namespace zr_vx_core {

std::set<std::string> _all_body_tokens(const std::vector<platform::Ptr<platform::BRepBody>>& bodies) {
  std::set<std::string> tokens;
  // Every body given counts, whatever its validity reads: the set tells the bodies a command
  // made from those there before it, and a body of the user's that once read as invalid (or
  // could not be read) must never pass for a new one, which a clean-up would delete.
  // _body_token itself never fails.
  for (const auto& body : bodies)
    if (body) tokens.insert(_body_token(body));
  return tokens;
}

int _face_count(const platform::Ptr<platform::BRepBody>& body) {
  return absorb_failure(
      [&]() -> int {
        if (!body) return 0;
        auto faces = body->faces();
        return faces ? static_cast<int>(faces->count()) : 0;
      },
      0);
}

std::vector<platform::Ptr<platform::BRepBody>> _all_root_brep_bodies(
    const platform::Ptr<platform::Component>& component) {
  std::vector<platform::Ptr<platform::BRepBody>> out;
  absorb_failure([&] {
    if (!component) return;
    auto bodies = component->bRepBodies();
    if (!bodies) return;
    const std::size_t n = bodies->count();
    for (std::size_t i = 0; i < n; ++i) out.push_back(bodies->item(i));
  });
  return out;
}

}  // namespace zr_vx_core
