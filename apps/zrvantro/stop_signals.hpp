#pragma once
// Ctrl-C and the other stopping signals (SIGINT, SIGTERM, SIGHUP, SIGQUIT) of the command line.
// No thread at work ever takes one: the program blocks them in its first thread before any other
// thread starts, so that every thread it starts has them blocked too, and one thread of their own
// waits for them. When one comes it waits while a file is being put in place (StopWaits), removes
// the files the run was making and had not finished (zr_vx_core's unfinished files), and ends the
// process by that signal, as the signal itself would have.
#include <signal.h>

namespace zrvantro {

// Call first in main, before any other thread is started. Later calls do nothing.
void take_stop_signals();

// While one lives, a stopping signal waits: the process ends only once every StopWaits is gone.
// In a process that has not called take_stop_signals, the signals are blocked in the calling
// thread instead, for as long as it lives.
class StopWaits {
 public:
  StopWaits();
  ~StopWaits();
  StopWaits(const StopWaits&) = delete;
  StopWaits& operator=(const StopWaits&) = delete;

 private:
  bool blocked_here_ = false;
  sigset_t before_{};  // the calling thread's signal mask before, when blocked here
};

}  // namespace zrvantro
