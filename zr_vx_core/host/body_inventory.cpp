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

namespace {

// One reading of the component's bodies, or no value when a part of it fails.
std::optional<std::set<std::string>> body_tokens_read_whole(const platform::Ptr<platform::Component>& component) {
  try {
    auto bodies = component ? component->bRepBodies() : nullptr;
    if (!bodies) return std::nullopt;
    const std::size_t n = bodies->count();
    std::set<std::string> tokens;
    for (std::size_t i = 0; i < n; ++i) {
      auto body = bodies->item(i);
      if (!body) return std::nullopt;
      tokens.insert(_body_token(body));
    }
    return tokens;
  } catch (...) {
    rethrow_interrupt();
    return std::nullopt;
  }
}

}  // namespace

std::optional<std::set<std::string>> _whole_body_baseline(const platform::Ptr<platform::Component>& component) {
  // A count that answers zero once reads as an empty component: the second reading tells.
  auto first = body_tokens_read_whole(component);
  if (!first) return std::nullopt;
  const auto second = body_tokens_read_whole(component);
  if (!second || *second != *first) return std::nullopt;
  return first;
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
