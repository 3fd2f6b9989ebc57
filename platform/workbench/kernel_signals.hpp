#pragma once
// The kernel's own signal handling around its algorithms. A kernel algorithm (meshing, shape
// division, healing, Boolean and classifier calls, STEP transfer) can dereference a broken
// piece of geometry; on Linux that is a signal, which no C++ handler catches. Run under
// kernelCall(), such a signal becomes the kernel's exception (a Standard_Failure, OSD_SIGSEGV
// and its kin) thrown out of the call, and the caller's catch turns it into the call's error
// or fallback as for any other kernel failure.
//
// A fault outside a guarded call is left alone: it ends the process with its signal, as it
// would without these handlers, so that a fault of the host's or the add-in's own code is
// never taken for a kernel failure.
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace platform::workbench {

// Installs the kernel's signal handlers for the process, once (later calls do nothing). The
// application does it when it starts; the first guarded call does it too, since a model can be
// read before the application exists. Floating-point traps stay off: the add-in's arithmetic
// keeps its IEEE results.
void installKernelSignals();

// Runs `body` under the kernel's signal handling (see the top of this file).
void runUnderKernelSignals(const std::function<void()>& body);

// As runUnderKernelSignals, for a callable that answers a value.
template <class F>
auto kernelCall(F&& f) {
  using R = std::invoke_result_t<F&>;
  if constexpr (std::is_void_v<R>) {
    runUnderKernelSignals([&] { f(); });
  } else {
    std::optional<R> out;
    runUnderKernelSignals([&] { out.emplace(f()); });
    return std::move(*out);
  }
}

}  // namespace platform::workbench
