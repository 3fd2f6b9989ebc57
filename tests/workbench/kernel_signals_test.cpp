// The kernel's signal handling around its algorithms: an access violation inside a guarded
// kernel call comes out of the call as the kernel's exception, call after call and on any
// thread, while a fault outside a guarded call still ends the process with its signal.
#include <gtest/gtest.h>

#include <Geom_Curve.hxx>
#include <Geom_SurfaceOfRevolution.hxx>
#include <Standard_Failure.hxx>
#include <gp_Ax1.hxx>

#include <csignal>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/workbench/kernel_leaks.hpp"
#include "platform/workbench/kernel_signals.hpp"

namespace wb = platform::workbench;

namespace {

// The kernel dereferences the empty profile curve it is handed (a real fault of its own: the
// surface of revolution copies its basis curve without looking).
double revolveNothing() {
  Handle(Geom_SurfaceOfRevolution) s = new Geom_SurfaceOfRevolution(Handle(Geom_Curve)(), gp_Ax1());
  return s->UReversedParameter(0.5);
}

// What a guarded fault leaves: the kernel's failure text, or "" when the call returned. The
// surface the fault cuts short, and the failure raised from the signal, are never freed: the leak
// checker is told to pass over them.
std::string guardedFault() {
  const wb::KernelLeaks unfreed;
  try {
    wb::kernelCall(revolveNothing);
    return "";
  } catch (const Standard_Failure& f) {
    return std::string(f.DynamicType()->Name()) + ": " + f.GetMessageString();
  }
}

}  // namespace

TEST(KernelSignals, AFaultInsideAGuardedKernelCallIsRaisedAsTheKernelsFailureEveryTime) {
  wb::installKernelSignals();
  // The same thread faults again and again: each fault is its own failure, none is left blocked.
  for (int i = 0; i < 3; ++i) {
    const std::string fault = guardedFault();
    EXPECT_NE(fault.find("SIGSEGV"), std::string::npos) << "call " << i << ": " << fault;
  }
  // A guarded call on another thread converts its own fault.
  std::string other;
  std::thread([&] { other = guardedFault(); }).join();
  EXPECT_NE(other.find("SIGSEGV"), std::string::npos) << other;
  // Inner guards hand the fault to the innermost one; the outer call goes on.
  std::string inner;
  const int outer = wb::kernelCall([&] {
    inner = guardedFault();
    return 7;
  });
  EXPECT_EQ(outer, 7);
  EXPECT_NE(inner.find("SIGSEGV"), std::string::npos) << inner;
}

TEST(KernelSignals, GuardedCallsAnswerTheirValueAndPassTheirOwnErrorsOn) {
  EXPECT_EQ(wb::kernelCall([] { return std::string("made"); }), "made");
  EXPECT_THROW(wb::kernelCall([] { throw std::runtime_error("refused"); }), std::runtime_error);
  // A fault after a passed-on error is still converted.
  EXPECT_NE(guardedFault().find("SIGSEGV"), std::string::npos);
}

TEST(KernelSignalsDeathTest, AFaultOutsideAGuardedCallStillEndsTheProcessWithItsSignal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        wb::installKernelSignals();
        revolveNothing();
      },
      ::testing::KilledBySignal(SIGSEGV), "");
  // The fault inside a guarded call does not end it.
  EXPECT_EXIT(
      {
        wb::installKernelSignals();
        std::exit(guardedFault().empty() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}
