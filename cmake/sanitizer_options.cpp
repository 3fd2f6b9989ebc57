// The sanitizers' default options, built into every program of a sanitizer build (ZRV_SANITIZE)
// so that a test run by CTest, by hand or as a child process behaves the same. A finding aborts
// the program: a test that meets one fails, and a run of the command-line program that meets one
// ends by a signal rather than with the exit code of a refused run. Options given in the
// environment (ASAN_OPTIONS, UBSAN_OPTIONS, LSAN_OPTIONS) still come after these.
extern "C" {

const char* __asan_default_options() {
  return "halt_on_error=1:abort_on_error=1:check_initialization_order=1:strict_init_order=1:"
         "detect_stack_use_after_return=1";
}

const char* __ubsan_default_options() { return "halt_on_error=1:abort_on_error=1:print_stacktrace=1"; }

}  // extern "C"
