/*
 * Runs background work through a replaceable starter: start_daemon_thread() asks get() for the
 * installed one, or for the shared real one, which detaches a std::thread per call.
 */
#include "platform/api/threads.hpp"

#include <mutex>
#include <system_error>
#include <thread>

namespace platform {
namespace {

class RealThreads : public Threads {
 public:
  void startDaemon(std::function<void()> fn) override {
    try {
      std::thread(std::move(fn)).detach();
    } catch (const std::system_error& e) {
      throw HostError(std::string("a worker thread cannot be started: ") + e.what());
    }
  }
};

std::mutex g_threads_mutex;
Ptr<Threads> g_threads;

}  // namespace

Ptr<Threads> Threads::real() {
  static const Ptr<Threads> real = std::make_shared<RealThreads>();
  return real;
}

Ptr<Threads> Threads::get() {
  std::lock_guard<std::mutex> lock(g_threads_mutex);
  // The handle is copied under the lock, so a starter that set() replaces meanwhile lives until
  // its caller is done.
  return g_threads ? g_threads : real();
}

void Threads::set(Ptr<Threads> threads) {
  std::lock_guard<std::mutex> lock(g_threads_mutex);
  g_threads = std::move(threads);
}

void start_daemon_thread(std::function<void()> fn) { Threads::get()->startDaemon(std::move(fn)); }

}  // namespace platform
