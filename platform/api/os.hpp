#pragma once
// Operating-system services the add-in relies on: folders, environment variables and
// the locale. The host process (or a test) may install its own; otherwise the real
// operating system answers.
//
// The process's own service, not the host's: called on the host's user-interface thread, as
// the add-in's host calls are (core.hpp).
#include <optional>
#include <string>

#include "platform/api/core.hpp"

namespace platform {

enum class OsKind { Windows, MacOS, Other };

class OperatingSystem {
 public:
  virtual ~OperatingSystem() = default;

  // The installed services, or the real operating system when none is installed.
  static Ptr<OperatingSystem> get();
  // Installs (or, with an empty handle, removes) the services.
  static void set(Ptr<OperatingSystem> os);
  // The real operating system's services.
  static Ptr<OperatingSystem> real();

  virtual OsKind kind() = 0;
  // The system's temporary folder. Throws HostError when it cannot be determined.
  virtual std::string tempFolder() = 0;
  // The user's home folder. Throws HostError when it cannot be determined.
  virtual std::string homeFolder() = 0;
  // The value of an environment variable, or no value when it is unset.
  virtual std::optional<std::string> env(const std::string& name) = 0;
  // The language name of the process's current locale (e.g. "ja_JP"); empty when the
  // locale names none. Throws HostError when the query fails.
  virtual std::string localeLanguage() = 0;
  // Shows a folder in the system's file browser, without waiting for it. Throws HostError
  // when no file browser can be started.
  virtual void openFolder(const std::string& path) = 0;
};

}  // namespace platform
