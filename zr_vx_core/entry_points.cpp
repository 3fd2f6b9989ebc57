// The add-in's entry points, called by the host with its context as JSON text.
// Each answers 0, or 1 when an error reached the host (its text is then on stderr).
#include <cstdio>
#include <exception>
#include <string>

#include "zr_vx_core/shell/errors.hpp"
#include "zr_vx_core/command/startup.hpp"
#include "zr_vx_core/shell/state.hpp"

#define ZRV_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The add-in's state is set up when the host loads the library.
__attribute__((constructor)) void load_addin() {
  try {
    zr_vx_core::state();
  } catch (const std::exception& e) {  // interrupt ends here: nothing may leave a load hook
    std::fprintf(stderr, "zr_vx_core: load failed: %s\n", zr_vx_core::traceback_text(e).c_str());
  }
}

template <class Fn>
int guarded(const char* what, Fn&& fn) {
  try {
    fn();
    return 0;
  } catch (const std::exception& e) {  // interrupt ends here: nothing may leave the library
    std::fprintf(stderr, "zr_vx_core: %s: %s\n", what, zr_vx_core::traceback_text(e).c_str());
  } catch (...) {
    std::fprintf(stderr, "zr_vx_core: %s: unknown error\n", what);
  }
  return 1;
}

}  // namespace

ZRV_EXPORT int run(const char* context_json) {
  return guarded("run", [&] { zr_vx_core::run(context_json ? context_json : ""); });
}

ZRV_EXPORT int stop(const char* context_json) {
  return guarded("stop", [&] { zr_vx_core::stop(context_json ? context_json : ""); });
}
