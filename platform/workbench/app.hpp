#pragma once
// The workbench host's application: its active product (a workbench design, empty until
// set), its user interface, its custom events and the one event queue of the
// user-interface thread.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/api/application.hpp"
#include "platform/api/events.hpp"
#include "platform/workbench/design.hpp"
#include "platform/workbench/ui_events.hpp"
#include "platform/workbench/ui_user_interface.hpp"

namespace platform::workbench {

class WorkbenchCustomEvent : public WorkbenchEvent<CustomEventHandler, CustomEvent> {
 public:
  explicit WorkbenchCustomEvent(std::string id) : WorkbenchEvent("CustomEvent"), id_(std::move(id)) {}
  std::string eventId() override { return id_; }

 private:
  std::string id_;
};

class WorkbenchApp : public Application {
 public:
  WorkbenchApp();
  // The events still queued go with the application, undelivered, and every handler connected
  // to its user interface is let go: a queued event or a handler may hold what holds it (a
  // command created but not yet shown, the user interface), which would otherwise never be freed.
  ~WorkbenchApp() override;
  // Creates an application and installs it as the running one (Application::get()).
  static std::shared_ptr<WorkbenchApp> install();

  Ptr<Product> activeProduct() override;
  Ptr<UserInterface> userInterface() override;
  Ptr<CustomEvent> registerCustomEvent(const std::string& eventId) override;
  bool unregisterCustomEvent(const std::string& eventId) override;
  // Safe from any thread: the firing is queued for the user-interface thread (doEvents).
  // Fault switch "Application.fireCustomEvent" (Throw; Fail: false, nothing queued).
  bool fireCustomEvent(const std::string& eventId, const std::string& additionalInfo = "") override;

  // The open document; activeProduct() answers it.
  void setActiveProduct(Ptr<Product> product) { product_ = std::move(product); }
  // The active product as a workbench design, or an empty handle.
  Ptr<WorkbenchDesign> activeDesign() const;

  std::shared_ptr<WorkbenchUserInterface> ui() { return ui_; }
  std::shared_ptr<EventQueue> queue() { return queue_; }
  // Delivers the queued events (command creation, custom events, terminated commands) and
  // counts the call; the host's own commands (native_host.hpp) take one step first. Fault
  // switch "Application.doEvents" (Throw; Fail/Empty: nothing delivered).
  int doEvents() override {
    ++*doEventsCalls_;
    if (enter("Application.doEvents")) return 0;
    return deliverEvents();
  }
  // The host's own event loop: delivers as doEvents does, but is no call of the add-in's, so it
  // is neither counted nor subject to the switch.
  int deliverEvents() {
    if (onPump) onPump();
    return queue_->doEvents();
  }
  // How many times doEvents was called on this application.
  int doEventsCalls() const { return *doEventsCalls_; }
  // Text commands go to the host's own commands once they are installed (native_host.hpp);
  // without them every text command is refused. Fault switch "Application.executeTextCommand".
  std::string executeTextCommand(const std::string& command) override {
    if (!textCommands) throw HostError("unknown text command: " + command);
    return textCommands(command);
  }
  std::function<std::string(const std::string&)> textCommands;
  // Called at the start of every doEvents (a pump of the host's own commands).
  std::function<void()> onPump;
  // The one view; it counts its refreshes. Fault switch "Application.activeViewport" (Throw;
  // Empty/Fail: no view) and "Viewport.refresh" (Throw; Fail: false).
  Ptr<Viewport> activeViewport() override;
  int viewportRefreshes() const { return refreshes_ ? *refreshes_ : 0; }
  std::shared_ptr<WorkbenchCustomEvent> customEvent(const std::string& id) const;
  // Firings accepted (queued) and events unregistered since creation.
  int customEventFires() const;
  int customEventUnregistrations() const;

 private:
  std::shared_ptr<EventQueue> queue_;
  std::shared_ptr<WorkbenchUserInterface> ui_;
  Ptr<Product> product_;
  std::shared_ptr<int> refreshes_ = std::make_shared<int>(0);
  std::shared_ptr<int> doEventsCalls_ = std::make_shared<int>(0);
  // The registered custom events. Worker threads fire them, so every access holds the mutex.
  struct CustomEvents {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<WorkbenchCustomEvent>> byId;
    int fires = 0;
    int unregistrations = 0;
  };
  std::shared_ptr<CustomEvents> customEvents_ = std::make_shared<CustomEvents>();
};

}  // namespace platform::workbench
