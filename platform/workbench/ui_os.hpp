#pragma once
// Operating-system services that a test scripts: folders, environment and locale.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/api/os.hpp"

namespace platform::workbench {

class ScriptedOperatingSystem : public OperatingSystem {
 public:
  OsKind kind() override;
  std::string tempFolder() override;
  std::string homeFolder() override;
  std::optional<std::string> env(const std::string& name) override;
  std::string localeLanguage() override;
  // Records the folder (openedFolders); fault switch "OperatingSystem.openFolder" (Throw).
  void openFolder(const std::string& path) override;

  OsKind osKind = OsKind::Other;
  std::string temp = "/tmp";
  std::string home = "/nonexistent-home";
  std::string locale;  // empty: the locale names no language
  std::map<std::string, std::string> environment;
  std::vector<std::string> openedFolders;
  void setEnv(const std::string& name, const std::string& value) { environment[name] = value; }
  void unsetEnv(const std::string& name) { environment.erase(name); }
};

}  // namespace platform::workbench
