/*
 * Keeps the process's one running application behind a mutex and gives the optional host members
 * their defaults. get() copies the shared handle under the lock, so a caller's application stays
 * alive after a later set() replaces it.
 */
#include "platform/api/application.hpp"

#include <mutex>

#include "platform/api/ui.hpp"

namespace platform {
namespace {
std::mutex g_app_mutex;
Ptr<Application> g_app;
}  // namespace

Ptr<Application> Application::get() {
  std::lock_guard<std::mutex> lock(g_app_mutex);
  return g_app;
}

Viewport::~Viewport() = default;
std::string Viewport::objectType() const { return "Viewport"; }
// Empty rather than an error, so callers must test the handle before refresh().
Ptr<Viewport> Application::activeViewport() { return nullptr; }
int Application::doEvents() { return 0; }
InputBoxResult UserInterface::inputBox(const std::string&, const std::string&, const std::string&) {
  throw HostError("this user interface has no input box");
}
std::string Application::executeTextCommand(const std::string& command) {
  throw HostError("unknown text command: " + command);
}

void Application::set(Ptr<Application> app) {
  std::lock_guard<std::mutex> lock(g_app_mutex);
  g_app = std::move(app);
}

}  // namespace platform
