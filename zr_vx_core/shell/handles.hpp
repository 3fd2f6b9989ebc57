#pragma once
// An empty handle from the host is a host failure.
//
// The host answers "no value" with an empty handle where it has nothing to give (a collection it
// cannot list, an evaluator it cannot make). A step that needs the object takes it through
// require_handle, which turns an empty handle into a HostError: the step's own handling of host
// failures (absorb_failure, a fallback, the stage's error) then takes it as it takes any other.
//
//   const auto n = require_handle(body->faces(), "the body's faces")->count();
//
// Where a missing object is an answer rather than a failure, member_or_empty reads a member
// through a handle that may be empty:
//
//   auto sf = member_or_empty(root_comp->features(), &platform::Features::stitchFeatures);
//   if (!sf) ...  // no features, or no Stitch collection among them
#include <string>

#include "platform/api/core.hpp"

namespace zr_vx_core {

// `handle` itself; throws platform::HostError naming `what` when it is empty.
template <class P>
P require_handle(P handle, const char* what) {
  if (!handle) throw platform::HostError(std::string("the host gave no ") + what);
  return handle;
}

// `member` of the object behind `handle`, or an empty handle when `handle` is empty.
template <class P, class R, class C>
R member_or_empty(const P& handle, R (C::*member)()) {
  return handle ? ((*handle).*member)() : R{};
}

}  // namespace zr_vx_core
