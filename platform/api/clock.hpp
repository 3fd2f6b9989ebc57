#pragma once
// The host's monotonic clock: seconds that only move forward, and sleeping on them. Every
// wait and deadline of the add-in reads this clock, so a host process (or a test) that
// installs its own clock decides how time passes. Without one installed, the system's steady
// clock answers and sleeping really sleeps.
//
// The process's own service, not the host's: any thread may call it (core.hpp).
#include "platform/api/core.hpp"

namespace platform {

class Clock {
 public:
  virtual ~Clock() = default;

  // The installed clock, or the system's steady clock when none is installed.
  static Ptr<Clock> get();
  // Installs (or, with an empty handle, removes) the clock.
  static void set(Ptr<Clock> clock);
  // The system's steady clock.
  static Ptr<Clock> real();

  // Seconds since an arbitrary fixed origin; never less than an earlier reading.
  virtual double monotonic() = 0;
  // Returns once the clock has moved on by at least `seconds` (no wait for zero or less).
  // Safe to call from any thread.
  virtual void sleep(double seconds) = 0;
};

// Seconds on the installed clock (Clock::get()->monotonic()).
double monotonic_seconds();
// Sleeps on the installed clock (Clock::get()->sleep(seconds)).
void sleep_seconds(double seconds);

}  // namespace platform
