#pragma once
// The workbench's steady clock: time moves only when told, so waits of seconds cost nothing
// and every deadline can be reached on purpose.
//
// - advance(s) moves the clock on by s seconds and wakes every sleeper whose time has come.
// - stepPerReading(s) makes every later reading move the clock on by s after it answers
//   (0 turns it off): a polling loop that only reads the clock still reaches its deadline.
// - Sleeping: in SleepMode::Advance (the default) a sleep moves the clock on by its length
//   at once, as the only thread of a test would see it; in SleepMode::Block a sleep waits
//   until another thread advances the clock past its wake time (or the clock is released),
//   for short-lived threads that sleep on the clock while the test drives it. In
//   SleepMode::BlockOthers the thread that chose the mode (the test's, standing for the
//   host's user-interface thread) still moves the clock on when it sleeps, and every other
//   thread blocks as in SleepMode::Block: worker threads wait while the host's own waits
//   cost nothing.
// Every member is safe to call from any thread.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "platform/api/clock.hpp"

namespace platform::workbench {

class WorkbenchClock : public Clock {
 public:
  enum class SleepMode { Advance, Block, BlockOthers };

  explicit WorkbenchClock(double start = 1000.0) : now_(start) {}
  ~WorkbenchClock() override;

  // Creates a clock and installs it as the running one (Clock::get()).
  static std::shared_ptr<WorkbenchClock> install(double start = 1000.0);

  double monotonic() override;
  void sleep(double seconds) override;

  // The current time without counting as a reading (no step is taken).
  double now() const;
  void advance(double seconds);
  void stepPerReading(double seconds);
  // Chooses how sleeps pass; the calling thread becomes the driver of SleepMode::BlockOthers.
  void sleepMode(SleepMode mode);
  // Threads blocked in a sleep now, and the earliest time one of them wakes (no value when none).
  long blockedSleepers() const;
  std::optional<double> nextWake() const;
  // Wakes every blocked sleeper for good: later sleeps return at once (for tear-down).
  void release();

  // Readings taken, sleeps made and the seconds they asked for, since creation.
  long readings() const;
  long sleeps() const;
  double sleptSeconds() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  double now_;
  double step_ = 0.0;
  SleepMode mode_ = SleepMode::Advance;
  bool released_ = false;
  std::thread::id driver_;
  std::multiset<double> blocked_;
  long readings_ = 0;
  long sleeps_ = 0;
  double slept_ = 0.0;
};

}  // namespace platform::workbench
