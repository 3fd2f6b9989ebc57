#include "apps/zrvantro/stop_signals.hpp"

#include <pthread.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "zr_vx_core/shell/files.hpp"

namespace zrvantro {

namespace {

sigset_t stopping_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&set, sig);
  return set;
}

// The StopWaits alive, and whether a thread takes the signals.
struct Holds {
  std::mutex mutex;
  std::condition_variable released;
  int alive = 0;
  bool taken = false;
};

Holds& holds() {
  static Holds h;
  return h;
}

// Ends the process by `sig` from the calling thread, the only one where it is not blocked then.
[[noreturn]] void end_by(int sig) {
  struct sigaction plain {};
  plain.sa_handler = SIG_DFL;
  sigemptyset(&plain.sa_mask);
  sigaction(sig, &plain, nullptr);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, sig);
  pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  raise(sig);
  _exit(128 + sig);  // a signal whose default is not to end the process: end it all the same
}

void take_them() {
  const sigset_t set = stopping_signals();
  for (;;) {
    int sig = 0;
    if (sigwait(&set, &sig) != 0) continue;
    auto& h = holds();
    std::unique_lock<std::mutex> lock(h.mutex);
    h.released.wait(lock, [&] { return h.alive == 0; });
    zr_vx_core::_remove_unfinished_files_for_stop();
    end_by(sig);
  }
}

}  // namespace

void take_stop_signals() {
  auto& h = holds();
  const std::lock_guard<std::mutex> lock(h.mutex);
  if (h.taken) return;
  const sigset_t set = stopping_signals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread(take_them).detach();
  h.taken = true;
}

StopWaits::StopWaits() {
  auto& h = holds();
  const std::lock_guard<std::mutex> lock(h.mutex);
  ++h.alive;
  if (!h.taken) {
    const sigset_t set = stopping_signals();
    blocked_here_ = pthread_sigmask(SIG_BLOCK, &set, &before_) == 0;
  }
}

StopWaits::~StopWaits() {
  auto& h = holds();
  {
    const std::lock_guard<std::mutex> lock(h.mutex);
    --h.alive;
  }
  h.released.notify_all();
  // A signal that came meanwhile is delivered here, now that the file is in place.
  if (blocked_here_) pthread_sigmask(SIG_SETMASK, &before_, nullptr);
}

}  // namespace zrvantro
