// Every test program that hosts the add-in on the workbench: a host call made off the host's
// user-interface thread (the thread the test runs on) fails the test that made it, whatever the
// caller then does with the error the call throws.
#include <gtest/gtest.h>

#include <string>

#include "platform/workbench/faults.hpp"

namespace {

struct OffThreadCallsFailTheirTest {
  OffThreadCallsFailTheirTest() {
    platform::workbench::Faults::instance().report_off_thread_calls([](const std::string& member) {
      ADD_FAILURE() << member << " was called off the host's user-interface thread";
    });
  }
};

const OffThreadCallsFailTheirTest off_thread_calls_fail_their_test;

}  // namespace
