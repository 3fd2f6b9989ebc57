#pragma once
// The running host application. The host process sets it before it loads the add-in;
// the add-in reaches it through Application::get().
//
// Called only on the host's user-interface thread, as every host interface is (core.hpp),
// except fireCustomEvent, which any thread may call.
#include <string>

#include "platform/api/base.hpp"
#include "platform/api/core.hpp"

namespace platform {

class CustomEvent;
class Product;
class UserInterface;

// The view of the design on screen.
class Viewport : public Base {
 public:
  ~Viewport() override;
  std::string objectType() const override;
  // Redraws the view; false when the host refused.
  virtual bool refresh() = 0;
};

class Application {
 public:
  virtual ~Application() = default;

  // The running host's application, or an empty handle when none is set.
  static Ptr<Application> get();
  // Called by the host process (and tests) to install or clear the running application.
  static void set(Ptr<Application> app);

  virtual Ptr<Product> activeProduct() = 0;
  virtual Ptr<UserInterface> userInterface() = 0;

  // Custom events, by id. registerCustomEvent answers the event (a new one, or the one
  // already registered under that id); unregisterCustomEvent throws HostError when no
  // event has that id; fireCustomEvent queues a firing and answers false for an id that
  // is not registered. fireCustomEvent alone may be called from any thread: the firing is
  // delivered on the user-interface thread.
  virtual Ptr<CustomEvent> registerCustomEvent(const std::string& eventId) = 0;
  virtual bool unregisterCustomEvent(const std::string& eventId) = 0;
  virtual bool fireCustomEvent(const std::string& eventId, const std::string& additionalInfo = "") = 0;

  // The active view, or an empty handle when none is shown (the default).
  virtual Ptr<Viewport> activeViewport();
  // Lets the host deliver the events queued so far; answers how many it delivered (the
  // default delivers none).
  virtual int doEvents();
  // Runs one of the host's text commands ("Commands.Start <id>", ...) and answers its text
  // (possibly empty). Throws HostError when the host refuses the command (the default host
  // knows none).
  virtual std::string executeTextCommand(const std::string& command);
};

}  // namespace platform
