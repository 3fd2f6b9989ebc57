#include "platform/workbench/app.hpp"
#include "platform/workbench/temporary_brep.hpp"

#include "platform/workbench/faults.hpp"

namespace platform::workbench {
namespace {

class WorkbenchCustomEventArgs : public CustomEventArgs {
 public:
  explicit WorkbenchCustomEventArgs(std::string info) : info_(std::move(info)) {}
  std::string additionalInfo() override { return info_; }

 private:
  std::string info_;
};

}  // namespace

WorkbenchApp::WorkbenchApp()
    : queue_(std::make_shared<EventQueue>()), ui_(std::make_shared<WorkbenchUserInterface>(queue_)) {
  // The host's transient bodies come with the application.
  installTemporaryBRepManager();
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
  auto& ev = customEvents_[eventId];
  if (!ev) ev = std::make_shared<WorkbenchCustomEvent>(eventId);
  return ev;
}

bool WorkbenchApp::unregisterCustomEvent(const std::string& eventId) {
  if (enter("Application.unregisterCustomEvent")) return false;
  auto it = customEvents_.find(eventId);
  if (it == customEvents_.end()) throw HostError("Application.unregisterCustomEvent: no custom event " + eventId);
  it->second->disconnectAll();
  customEvents_.erase(it);
  return true;
}

bool WorkbenchApp::fireCustomEvent(const std::string& eventId, const std::string& additionalInfo) {
  if (enter("Application.fireCustomEvent")) return false;
  auto it = customEvents_.find(eventId);
  if (it == customEvents_.end()) return false;
  auto ev = it->second;
  queue_->post([ev, additionalInfo] { ev->fire(std::make_shared<WorkbenchCustomEventArgs>(additionalInfo)); });
  return true;
}

std::shared_ptr<WorkbenchCustomEvent> WorkbenchApp::customEvent(const std::string& id) const {
  auto it = customEvents_.find(id);
  return it == customEvents_.end() ? nullptr : it->second;
}

}  // namespace platform::workbench
