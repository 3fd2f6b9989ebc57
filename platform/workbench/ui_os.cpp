/*
 * Answers with whatever the public fields hold at the time of the call, after passing that
 * member's fault switch; the switch's result is ignored, so only a throw from enter() changes the
 * outcome.
 */
#include "platform/workbench/ui_os.hpp"

#include "platform/workbench/faults.hpp"

namespace platform::workbench {

OsKind ScriptedOperatingSystem::kind() {
  enter("OperatingSystem.kind");
  return osKind;
}

std::string ScriptedOperatingSystem::tempFolder() {
  enter("OperatingSystem.tempFolder");
  return temp;
}

std::string ScriptedOperatingSystem::homeFolder() {
  enter("OperatingSystem.homeFolder");
  return home;
}

std::optional<std::string> ScriptedOperatingSystem::env(const std::string& name) {
  enter("OperatingSystem.env");
  // A variable set to empty text comes back as that text, and only an absent one gives nullopt.
  auto it = environment.find(name);
  if (it == environment.end()) return std::nullopt;
  return it->second;
}

std::string ScriptedOperatingSystem::localeLanguage() {
  enter("OperatingSystem.localeLanguage");
  return locale;
}

void ScriptedOperatingSystem::openFolder(const std::string& path) {
  enter("OperatingSystem.openFolder");
  openedFolders.push_back(path);
}

}  // namespace platform::workbench
