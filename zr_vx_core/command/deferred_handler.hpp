#pragma once
// The handler of the deferred conversion's custom event: it takes the pending conversion out of
// its slot each time the event is delivered.
#include "platform/api/events.hpp"

namespace zr_vx_core {

class TSplineDeferredHandler : public platform::CustomEventHandler {
 public:
  TSplineDeferredHandler() = default;
  void notify(const platform::Ptr<platform::CustomEventArgs>& args) override;
};

}  // namespace zr_vx_core
