#include "platform/workbench/clock.hpp"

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
  if (!(seconds > 0.0)) return;
  slept_ += seconds;
  const double until = now_ + seconds;
  if (mode_ == SleepMode::Advance) {
    now_ = until;
    wake_.notify_all();
    return;
  }
  wake_.wait(lock, [&] { return released_ || now_ >= until || mode_ == SleepMode::Advance; });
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
  wake_.notify_all();
}

void WorkbenchClock::release() {
  std::lock_guard<std::mutex> lock(mutex_);
  released_ = true;
  wake_.notify_all();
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
