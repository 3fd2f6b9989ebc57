/*
 * Keeps the process-wide keyboard behind a mutex and defines the interactive members that throw
 * HostError. Keyboard::get hands out whatever Keyboard::set installed last, or creates a fallback
 * whose queries throw.
 */
#include "platform/api/native_ui.hpp"

#include <mutex>

#include "platform/api/events.hpp"

namespace platform {
namespace {

class SystemKeyboard : public Keyboard {
 public:
  int asyncKeyState(int) override { throw HostError("the key state cannot be read on this system"); }
};

std::mutex g_keyboard_mutex;
Ptr<Keyboard> g_keyboard;

}  // namespace

Ptr<Keyboard> Keyboard::get() {
  std::lock_guard<std::mutex> lock(g_keyboard_mutex);
  // Check and creation share one lock, so concurrent first calls get the same fallback. It is then
  // kept until set() replaces it; after set() with an empty handle, the next call creates a new
  // one.
  if (!g_keyboard) g_keyboard = std::make_shared<SystemKeyboard>();
  return g_keyboard;
}

void Keyboard::set(Ptr<Keyboard> keyboard) {
  std::lock_guard<std::mutex> lock(g_keyboard_mutex);
  g_keyboard = std::move(keyboard);
}

}  // namespace platform

#include "platform/api/toolbar.hpp"
#include "platform/api/ui.hpp"

namespace platform {

// These members throw so that a caller can tell an unoffered member from a real answer such as
// false or an empty name.
std::string UserInterface::activeCommand() { throw HostError("UserInterface.activeCommand is not offered"); }
bool UserInterface::terminateActiveCommand() {
  throw HostError("UserInterface.terminateActiveCommand is not offered");
}
Ptr<Selections> UserInterface::activeSelections() {
  throw HostError("UserInterface.activeSelections is not offered");
}
Ptr<CommandDefinition> ToolbarControl::commandDefinition() {
  throw HostError("ToolbarControl.commandDefinition is not offered");
}
bool Workspace::isActive() { throw HostError("Workspace.isActive is not offered"); }
bool Workspace::activate() { throw HostError("Workspace.activate is not offered"); }

}  // namespace platform

namespace platform {

bool CommandEventArgs::isValidResult() { throw HostError("isValidResult is not offered by this host"); }

}  // namespace platform
