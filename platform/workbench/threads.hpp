#pragma once
// Worker threads of the workbench host, and the host's event loop as a test or the command
// line drives it: events are delivered on the calling thread (the user-interface thread) and
// the clock moves on to the next sleeping worker's wake time whenever nothing is queued, so a
// conversion spread over timed re-fires runs in no real time.
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/api/threads.hpp"
#include "platform/workbench/app.hpp"
#include "platform/workbench/clock.hpp"

namespace platform::workbench {

class WorkbenchThreads : public Threads {
 public:
  // Creates a starter and installs it as the running one (Threads::get()).
  static std::shared_ptr<WorkbenchThreads> install();

  // Fault switch "Threads.startDaemon" (Throw, Fail, Empty: HostError, nothing started).
  void startDaemon(std::function<void()> fn) override;

  int started() const;
  int live() const;
  // Waits, in real time and at most `limitSeconds`, until every live thread either sleeps on
  // the clock with its wake time still ahead or has ended. False when the limit passed.
  bool settle(const WorkbenchClock& clock, double limitSeconds = 10.0) const;
  // Waits until every thread has ended (release the clock first). False when the limit passed.
  bool join(double limitSeconds = 10.0) const;

 private:
  // Shared with the running threads, which may outlive the starter.
  struct Counts {
    std::mutex mutex;
    std::condition_variable changed;
    int started = 0;
    int live = 0;
  };
  std::shared_ptr<Counts> counts_ = std::make_shared<Counts>();
};

struct PumpResult {
  bool done = false;     // `done` held when the pumping stopped
  int delivered = 0;     // events delivered
  double advanced = 0.0; // seconds the clock was moved on
};

// Delivers the application's events on the calling thread until `done` holds, nothing more can
// happen (no event queued, no worker alive) or the clock would move on past `maxSeconds`. When
// nothing is queued it waits for the workers to settle and moves the clock to the next wake.
PumpResult pumpHostEvents(WorkbenchApp& app, WorkbenchClock& clock, const WorkbenchThreads& threads,
                          const std::function<bool()>& done, double maxSeconds = 600.0);

}  // namespace platform::workbench
