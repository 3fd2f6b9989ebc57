#pragma once
// The main command's command-created handler: the host calls it each time the command
// is created (the button is pressed or the command is executed), and it prepares the
// command dialog.
#include "platform/api/events.hpp"

namespace zr_vx_core {

class CommandCreatedHandler : public platform::CommandCreatedEventHandler {
 public:
  CommandCreatedHandler() = default;
  void notify(const platform::Ptr<platform::CommandCreatedEventArgs>& args) override;
};

}  // namespace zr_vx_core
