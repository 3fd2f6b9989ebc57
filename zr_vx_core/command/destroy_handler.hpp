#pragma once
// The handler of the command's destroy event: the dialog closed (after OK or on Cancel).
#include "platform/api/events.hpp"

namespace zr_vx_core {

// Returns the neck state of the closed dialog to idle (no plan, not busy, no recorded split
// features, no last validate error, no pending self-write marks) and removes the preview
// graphics. A pending deferred conversion stays for the deferred step. Never raises.
class CommandDestroyHandler : public platform::CommandEventHandler {
 public:
  CommandDestroyHandler() = default;
  void notify(const platform::Ptr<platform::CommandEventArgs>& args) override;
};

}  // namespace zr_vx_core
