/*
 * Runs the in-process host application: it hands out the product, the view and the user interface,
 * and keeps the custom events by id. A custom event travels in two steps: fireCustomEvent(),
 * callable from a worker thread, puts a delivery on the event queue, and the user-interface thread
 * runs it when it next drains that queue. The event table lies behind its mutex, and the lock is
 * let go before handlers are run or disconnected.
 */
#include "platform/workbench/app.hpp"
#include "platform/workbench/temporary_brep.hpp"

#include "platform/workbench/faults.hpp"
#include "platform/workbench/kernel_signals.hpp"

#include <mutex>

namespace platform::workbench {

// The switches of the custom events made here (see WorkbenchEvent).
const SwitchNames kCustomEventSwitches{{"CustomEvent"}, {"add", "remove"}};
namespace {

class WorkbenchCustomEventArgs : public CustomEventArgs {
 public:
  explicit WorkbenchCustomEventArgs(std::string info) : info_(std::move(info)) {}
  std::string additionalInfo() override { return info_; }

 private:
  std::string info_;
};

}  // namespace

// The user interface is built on the queue, so queue_ has to stay declared before ui_.
WorkbenchApp::WorkbenchApp()
    : queue_(std::make_shared<EventQueue>()), ui_(std::make_shared<WorkbenchUserInterface>(queue_)) {
  // A fault inside the kernel ends its call with the kernel's error, not the host process.
  installKernelSignals();
  // The host's transient bodies come with the application.
  installTemporaryBRepManager();
}

WorkbenchApp::~WorkbenchApp() {
  queue_->clear();
  ui_->releaseHandlers();
}

std::shared_ptr<WorkbenchApp> WorkbenchApp::install() {
  auto app = std::make_shared<WorkbenchApp>();
  Application::set(app);
  return app;
}

Ptr<Product> WorkbenchApp::activeProduct() {
  if (enter("Application.activeProduct")) return nullptr;
  return product_;
}

namespace {
class WbViewport : public Viewport {
 public:
  explicit WbViewport(std::shared_ptr<int> count) : count_(std::move(count)) {}
  bool refresh() override {
    if (enter("Viewport.refresh")) return false;
    ++*count_;
    return true;
  }

 private:
  std::shared_ptr<int> count_;
};
}  // namespace

Ptr<Viewport> WorkbenchApp::activeViewport() {
  if (enter("Application.activeViewport")) return nullptr;
  // A new view object per call, all counting into one shared number, which outlives the
  // application if a caller keeps the view.
  return std::make_shared<WbViewport>(refreshes_);
}

Ptr<WorkbenchDesign> WorkbenchApp::activeDesign() const {
  return std::dynamic_pointer_cast<WorkbenchDesign>(product_);
}

Ptr<UserInterface> WorkbenchApp::userInterface() {
  if (enter("Application.userInterface")) return nullptr;
  return ui_;
}

Ptr<CustomEvent> WorkbenchApp::registerCustomEvent(const std::string& eventId) {
  if (enter("Application.registerCustomEvent")) return nullptr;
  std::lock_guard<std::mutex> lock(customEvents_->mutex);
  // operator[] makes an empty slot for a new id; an id already registered gets its existing event
  // back, handlers included.
  auto& ev = customEvents_->byId[eventId];
  if (!ev) ev = std::make_shared<WorkbenchCustomEvent>(eventId);
  return ev;
}

bool WorkbenchApp::unregisterCustomEvent(const std::string& eventId) {
  if (enter("Application.unregisterCustomEvent")) return false;
  std::shared_ptr<WorkbenchCustomEvent> ev;
  {
    std::lock_guard<std::mutex> lock(customEvents_->mutex);
    auto it = customEvents_->byId.find(eventId);
    if (it == customEvents_->byId.end())
      throw HostError("Application.unregisterCustomEvent: no custom event " + eventId);
    ev = it->second;
    customEvents_->byId.erase(it);
    ++customEvents_->unregistrations;
  }
  // Done after the lock is released: letting handlers go can run their destructors, which may call
  // back into functions that take the mutex.
  ev->disconnectAll();
  return true;
}

bool WorkbenchApp::fireCustomEvent(const std::string& eventId, const std::string& additionalInfo) {
  if (enter_from_any_thread("Application.fireCustomEvent")) return false;
  std::shared_ptr<WorkbenchCustomEvent> ev;
  {
    std::lock_guard<std::mutex> lock(customEvents_->mutex);
    auto it = customEvents_->byId.find(eventId);
    if (it == customEvents_->byId.end()) return false;
    ev = it->second;
    ++customEvents_->fires;
  }
  // Delivered on the user-interface thread, and only while the event is still the one
  // registered under its id: a firing queued before the event was unregistered reaches nobody.
  std::weak_ptr<CustomEvents> events = customEvents_;
  queue_->post([ev, additionalInfo, events, eventId] {
    auto live = events.lock();
    if (!live) return;
    {
      std::lock_guard<std::mutex> lock(live->mutex);
      auto it = live->byId.find(eventId);
      // Comparing the event as well as the id matters when an id is registered anew: a firing
      // queued for the first event must not reach the handlers of the second.
      if (it == live->byId.end() || it->second != ev) return;
    }
    // Outside the lock, so a handler may itself fire, register or unregister events.
    ev->fire(std::make_shared<WorkbenchCustomEventArgs>(additionalInfo));
  });
  return true;
}

std::shared_ptr<WorkbenchCustomEvent> WorkbenchApp::customEvent(const std::string& id) const {
  std::lock_guard<std::mutex> lock(customEvents_->mutex);
  auto it = customEvents_->byId.find(id);
  return it == customEvents_->byId.end() ? nullptr : it->second;
}

int WorkbenchApp::customEventFires() const {
  std::lock_guard<std::mutex> lock(customEvents_->mutex);
  return customEvents_->fires;
}

int WorkbenchApp::customEventUnregistrations() const {
  std::lock_guard<std::mutex> lock(customEvents_->mutex);
  return customEvents_->unregistrations;
}

}  // namespace platform::workbench
