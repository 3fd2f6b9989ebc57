/*
 * Serves time from the installed clock or, with none, the steady clock. The free functions ask
 * get() on each call, so a set() takes effect from the next reading or sleep.
 */
#include "platform/api/clock.hpp"

#include <chrono>
#include <mutex>
#include <thread>

namespace platform {
namespace {

class SteadyClock : public Clock {
 public:
  double monotonic() override {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
  }
  void sleep(double seconds) override {
    // The negated test also returns at once for NaN, which `seconds <= 0.0` would let through.
    if (!(seconds > 0.0)) return;
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  }
};

std::mutex& clock_mutex() {
  static std::mutex m;
  return m;
}

Ptr<Clock>& installed_clock() {
  // Built on first use, so static initializers elsewhere can already install or read a clock.
  static Ptr<Clock> clock;
  return clock;
}

}  // namespace

Ptr<Clock> Clock::real() {
  static Ptr<Clock> steady = std::make_shared<SteadyClock>();
  return steady;
}

Ptr<Clock> Clock::get() {
  std::lock_guard<std::mutex> lock(clock_mutex());
  if (installed_clock()) return installed_clock();
  return real();
}

void Clock::set(Ptr<Clock> clock) {
  std::lock_guard<std::mutex> lock(clock_mutex());
  installed_clock() = std::move(clock);
}

double monotonic_seconds() { return Clock::get()->monotonic(); }

// get() has released the mutex before the sleep starts, so a long sleep holds up no get() or
// set(); the temporary handle keeps this clock alive until it returns.
void sleep_seconds(double seconds) { Clock::get()->sleep(seconds); }

}  // namespace platform
