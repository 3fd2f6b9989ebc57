#pragma once
// Short-lived worker threads of the add-in (timers that sleep on the platform clock and then
// ask the host to fire an event). The host process (or a test) may install its own starter;
// otherwise real detached threads run.
//
// The process's own service, not the host's: startDaemon is called on the host's
// user-interface thread; the function it runs calls no host member but
// Application::fireCustomEvent (core.hpp).
#include <functional>

#include "platform/api/core.hpp"

namespace platform {

class Threads {
 public:
  virtual ~Threads() = default;

  // The installed starter, or the real one when none is installed.
  static Ptr<Threads> get();
  // Installs (or, with an empty handle, removes) the starter.
  static void set(Ptr<Threads> threads);
  // Real detached threads.
  static Ptr<Threads> real();

  // Runs `fn` on a new daemon thread: nothing waits for it, not even the process's exit.
  // Throws HostError when the thread cannot be started.
  virtual void startDaemon(std::function<void()> fn) = 0;
};

// Starts a daemon thread through the installed starter (Threads::get()->startDaemon(fn)).
void start_daemon_thread(std::function<void()> fn);

}  // namespace platform
