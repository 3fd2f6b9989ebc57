#pragma once
// Events of the workbench host: handlers held by shared ownership, and the one event
// queue of the user-interface thread.
#include <algorithm>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/api/events.hpp"
#include "platform/workbench/faults.hpp"

namespace platform::workbench {

// The user-interface thread's queue. Events are queued and delivered in order by
// doEvents() (a modal message box drains it too). Any thread may post (a worker thread's
// custom-event fire); the events run only on the thread that calls doEvents().
class EventQueue {
 public:
  void post(std::function<void()> fn) {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(fn));
  }
  // Delivers queued events, including those queued while delivering; answers how many.
  int doEvents() {
    int n = 0;
    for (;;) {
      std::function<void()> fn;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (queue_.empty()) break;
        fn = std::move(queue_.front());
        queue_.pop_front();
      }
      fn();
      ++n;
    }
    return n;
  }
  std::size_t pending() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return queue_.size();
  }
  // Drops the queued events undelivered. They are destroyed after the lock is released, since
  // what they hold may post again as it goes.
  void clear() {
    std::deque<std::function<void()>> dropped;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      dropped.swap(queue_);
    }
  }

 private:
  mutable std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
};

// An event that keeps its connected handlers alive. `name` is the fault-switch prefix
// ("CommandDefinition.commandCreated", ...): members are "<name>.add" and "<name>.remove".
template <class Handler, class Base = Event<Handler>>
class WorkbenchEvent : public Base {
 public:
  explicit WorkbenchEvent(std::string name) : name_(std::move(name)) {}

  bool add(const Ptr<Handler>& handler) override {
    if (enter(name_ + ".add")) return false;
    if (!handler) throw ArgumentError(name_ + ".add: no handler");
    if (std::find(handlers_.begin(), handlers_.end(), handler) != handlers_.end()) return false;
    handlers_.push_back(handler);
    return true;
  }

  bool remove(const Ptr<Handler>& handler) override {
    if (enter(name_ + ".remove")) return false;
    auto it = std::find(handlers_.begin(), handlers_.end(), handler);
    if (it == handlers_.end()) return false;
    handlers_.erase(it);
    return true;
  }

  // Calls every connected handler in connection order (a snapshot, so a handler may
  // disconnect itself).
  void fire(const Ptr<typename Handler::ArgsType>& args) {
    auto snapshot = handlers_;
    for (auto& h : snapshot) h->notify(args);
  }

  // Connects a handler of the host's own (a watcher of the scripted user), without the add-in's
  // switches.
  void watch(const Ptr<Handler>& handler) { handlers_.push_back(handler); }

  const std::vector<Ptr<Handler>>& handlers() const { return handlers_; }
  void disconnectAll() { handlers_.clear(); }

 private:
  std::string name_;
  std::vector<Ptr<Handler>> handlers_;
};

}  // namespace platform::workbench
