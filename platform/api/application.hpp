#pragma once
// The running host application. The host process sets it before it loads the add-in;
// the add-in reaches it through Application::get().
#include "platform/api/core.hpp"

namespace platform {

class Product;
class UserInterface;

class Application {
 public:
  virtual ~Application() = default;

  // The running host's application, or an empty handle when none is set.
  static Ptr<Application> get();
  // Called by the host process (and tests) to install or clear the running application.
  static void set(Ptr<Application> app);

  virtual Ptr<Product> activeProduct() = 0;
  virtual Ptr<UserInterface> userInterface() = 0;
};

}  // namespace platform
