/*
 * Keeps simulated time as one number under a mutex, with a condition variable for threads waiting
 * on it. A blocking sleep lists its wake time in blocked_ and waits until the time is reached, the
 * clock is released or the mode becomes Advance. Changes that can end a wait notify all sleepers,
 * and each tests its own condition again.
 */
#include "platform/workbench/clock.hpp"

#include <iterator>

namespace platform::workbench {

WorkbenchClock::~WorkbenchClock() = default;

std::shared_ptr<WorkbenchClock> WorkbenchClock::install(double start) {
  auto clock = std::make_shared<WorkbenchClock>(start);
  Clock::set(clock);
  return clock;
}

double WorkbenchClock::monotonic() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++readings_;
  // Taken before the step: from 1000 with a step of 0.5, two readings give 1000 and 1000.5.
  const double t = now_;
  if (step_ > 0.0) {
    now_ += step_;
    wake_.notify_all();
  }
  return t;
}

void WorkbenchClock::sleep(double seconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  ++sleeps_;
  // The negated test catches NaN too; such a call counts as a sleep but adds no seconds.
  if (!(seconds > 0.0)) return;
  slept_ += seconds;
  const double until = now_ + seconds;
  const bool blocks =
      mode_ == SleepMode::Block || (mode_ == SleepMode::BlockOthers && std::this_thread::get_id() != driver_);
  if (!blocks) {
    now_ = until;
    wake_.notify_all();
    return;
  }
  const auto mine = blocked_.insert(until);
  wake_.wait(lock, [&] { return released_ || now_ >= until || mode_ == SleepMode::Advance; });
  blocked_.erase(mine);
  // Sleepers may wake in any order after a switch to Advance. This test keeps time from running
  // back: wake times 1003 and 1005 end at 1005 either way.
  if (mode_ == SleepMode::Advance && now_ < until) {
    now_ = until;
    wake_.notify_all();
  }
}

double WorkbenchClock::now() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return now_;
}

void WorkbenchClock::advance(double seconds) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (seconds > 0.0) now_ += seconds;
  wake_.notify_all();
}

void WorkbenchClock::stepPerReading(double seconds) {
  std::lock_guard<std::mutex> lock(mutex_);
  step_ = seconds > 0.0 ? seconds : 0.0;
}

void WorkbenchClock::sleepMode(SleepMode mode) {
  std::lock_guard<std::mutex> lock(mutex_);
  mode_ = mode;
  driver_ = std::this_thread::get_id();
  wake_.notify_all();
}

void WorkbenchClock::release() {
  std::lock_guard<std::mutex> lock(mutex_);
  released_ = true;
  wake_.notify_all();
}

long WorkbenchClock::blockedSleepers() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // A sleeper whose time has come counts as awake even before it has run again.
  if (released_ || mode_ == SleepMode::Advance) return 0;
  // upper_bound skips wake times equal to now_, matching the wait's now_ >= until.
  return static_cast<long>(std::distance(blocked_.upper_bound(now_), blocked_.end()));
}

std::optional<double> WorkbenchClock::nextWake() const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = blocked_.upper_bound(now_);
  if (released_ || mode_ == SleepMode::Advance || it == blocked_.end()) return std::nullopt;
  return *it;
}

long WorkbenchClock::readings() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return readings_;
}

long WorkbenchClock::sleeps() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sleeps_;
}

double WorkbenchClock::sleptSeconds() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return slept_;
}

}  // namespace platform::workbench
