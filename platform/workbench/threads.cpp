/*
 * Runs functions on detached worker threads, counts the live ones, and pumps host events against a
 * simulated clock. Workers and starter share one block of counters under a mutex, and each worker
 * lowers the live count as it ends. pumpHostEvents relies on settle to know that the workers are
 * quiet before it delivers events or moves the clock.
 */
#include "platform/workbench/threads.hpp"

#include <chrono>
#include <system_error>
#include <thread>

#include "platform/workbench/faults.hpp"

namespace platform::workbench {

std::shared_ptr<WorkbenchThreads> WorkbenchThreads::install() {
  auto threads = std::make_shared<WorkbenchThreads>();
  Threads::set(threads);
  return threads;
}

void WorkbenchThreads::startDaemon(std::function<void()> fn) {
  if (enter("Threads.startDaemon")) throw HostError("Threads.startDaemon: the thread cannot be started");
  auto counts = counts_;
  {
    // Counted before the thread exists; otherwise a join or settle called straight after
    // startDaemon could see no live thread and return too early.
    std::lock_guard<std::mutex> lock(counts->mutex);
    ++counts->started;
    ++counts->live;
  }
  try {
    std::thread([counts, fn = std::move(fn)] {
      try {
        fn();
      } catch (...) {  // an interrupt ends here too: a worker thread has no caller to hand it to
      }
      std::lock_guard<std::mutex> lock(counts->mutex);
      --counts->live;
      counts->changed.notify_all();
    }).detach();
  } catch (const std::system_error& e) {
    // No worker exists to lower the count, so it is done here, or join would wait out its whole
    // limit.
    std::lock_guard<std::mutex> lock(counts->mutex);
    --counts->live;
    throw HostError(std::string("Threads.startDaemon: ") + e.what());
  }
}

int WorkbenchThreads::started() const {
  std::lock_guard<std::mutex> lock(counts_->mutex);
  return counts_->started;
}

int WorkbenchThreads::live() const {
  std::lock_guard<std::mutex> lock(counts_->mutex);
  return counts_->live;
}

bool WorkbenchThreads::settle(const WorkbenchClock& clock, double limitSeconds) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(limitSeconds);
  std::unique_lock<std::mutex> lock(counts_->mutex);
  for (;;) {
    // With three live threads and two asleep, 3 <= 2 fails and the wait goes on until the third
    // sleeps or ends. This is tested before the deadline, so a limit of zero still gets one look.
    if (counts_->live <= clock.blockedSleepers()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // A worker that goes to sleep on the clock does not tell this starter; look again shortly.
    counts_->changed.wait_for(lock, std::chrono::milliseconds(1));
  }
}

bool WorkbenchThreads::join(double limitSeconds) const {
  std::unique_lock<std::mutex> lock(counts_->mutex);
  return counts_->changed.wait_for(lock, std::chrono::duration<double>(limitSeconds),
                                   [&] { return counts_->live == 0; });
}

PumpResult pumpHostEvents(WorkbenchApp& app, WorkbenchClock& clock, const WorkbenchThreads& threads,
                          const std::function<bool()>& done, double maxSeconds) {
  PumpResult result;
  for (;;) {
    if (!threads.settle(clock)) return result;
    result.delivered += app.deliverEvents();
    if (done && done()) {
      result.done = true;
      return result;
    }
    if (app.queue()->pending() > 0) continue;
    // Handlers may have set workers going again, and a worker may queue an event just before it
    // sleeps. Hence the second wait and the second look at the queue before the clock moves.
    if (!threads.settle(clock)) return result;
    if (app.queue()->pending() > 0) continue;
    const auto wake = clock.nextWake();
    // No sleeper to wake: either nothing is left to happen, or a worker is stuck elsewhere.
    if (!wake) return result;
    const double step = *wake - clock.now();
    // Checked before advancing, so the clock never passes the budget: with 590 s used and a step
    // of 20 s, a limit of 600 ends the pump at 590.
    if (result.advanced + step > maxSeconds) return result;
    clock.advance(step);
    result.advanced += step;
  }
}

}  // namespace platform::workbench
