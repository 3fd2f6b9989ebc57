// The jump from the kernel's signal handler back into the guarded call needs the kernel's
// signal conversion, which its headers enable only under this macro (the library itself is
// built with it on Linux).
#ifndef OCC_CONVERT_SIGNALS
#define OCC_CONVERT_SIGNALS
#endif
#include "platform/workbench/kernel_signals.hpp"

#include <OSD.hxx>
#include <Standard_ErrorHandler.hxx>
#include <Standard_Failure.hxx>

#include <csignal>
#include <mutex>

namespace platform::workbench {
namespace {

// Guarded calls running on this thread; the kernel's handler jumps to the innermost one.
thread_local int guarded_depth = 0;

struct Depth {
  Depth() { ++guarded_depth; }
  ~Depth() { --guarded_depth; }
  Depth(const Depth&) = delete;
  Depth& operator=(const Depth&) = delete;
};

// The signals a fault inside the kernel raises, and the kernel's handler of each.
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};
struct sigaction kernel_handler[NSIG];

void onFault(int sig, siginfo_t* info, void* context) {
  if (guarded_depth > 0) {
    const struct sigaction& k = kernel_handler[sig];
    if (k.sa_flags & SA_SIGINFO) {
      k.sa_sigaction(sig, info, context);
      return;
    }
    if (k.sa_handler != SIG_DFL && k.sa_handler != SIG_IGN) {
      k.sa_handler(sig);
      return;
    }
  }
  // Not inside the kernel: the signal takes its default course once this handler returns
  // (the faulting instruction runs again, or the raised signal is delivered).
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

}  // namespace

void installKernelSignals() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The kernel also takes over the signals of a user's interrupt and a closed terminal; those
    // keep the handlers they had.
    constexpr int kKept[] = {SIGHUP, SIGINT, SIGQUIT, SIGSYS};
    struct sigaction kept[NSIG];
    for (int sig : kKept) sigaction(sig, nullptr, &kept[sig]);
    OSD::SetSignal(OSD_SignalMode_Set, Standard_False);
    for (int sig : kKept) sigaction(sig, &kept[sig], nullptr);
    for (int sig : kFaultSignals) {
      sigaction(sig, nullptr, &kernel_handler[sig]);
      struct sigaction own {};
      own.sa_sigaction = onFault;
      own.sa_flags = SA_SIGINFO;
      sigemptyset(&own.sa_mask);
      sigaction(sig, &own, nullptr);
    }
  });
}

void runUnderKernelSignals(const std::function<void()>& body) {
  installKernelSignals();
  Depth depth;
  OCC_CATCH_SIGNALS
  body();
}

}  // namespace platform::workbench
