#pragma once
// A few calls of the kernel lose track of memory they allocate (each is named where it is made).
// In a sanitizer build, a KernelLeaks object tells the leak checker to pass over what is
// allocated while it lives, so that the leaks it reports are ours; elsewhere it does nothing.
#if defined(__SANITIZE_ADDRESS__)
#define ZRV_LEAK_CHECKER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZRV_LEAK_CHECKER 1
#endif
#endif

#ifdef ZRV_LEAK_CHECKER
#include <sanitizer/lsan_interface.h>
#endif

namespace platform::workbench {

#ifdef ZRV_LEAK_CHECKER
using KernelLeaks = __lsan::ScopedDisabler;
#else
struct KernelLeaks {
  KernelLeaks() {}
};
#endif

}  // namespace platform::workbench
