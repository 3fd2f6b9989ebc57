#pragma once
// The host's user interface: message boxes, command definitions, the toolbar and the
// application-wide command events.
#include <string>

#include "platform/api/commands.hpp"
#include "platform/api/core.hpp"
#include "platform/api/events.hpp"
#include "platform/api/toolbar.hpp"

namespace platform {

enum class MessageBoxButtonTypes {
  OKButtonType,
  OKCancelButtonType,
  RetryCancelButtonType,
  YesNoButtonType,
  YesNoCancelButtonType,
};

enum class MessageBoxIconTypes {
  NoIconIconType,
  InformationIconType,
  WarningIconType,
  CriticalIconType,
  QuestionIconType,
};

enum class DialogResults {
  DialogError,
  DialogOK,
  DialogCancel,
  DialogNo,
  DialogYes,
};

class UserInterface {
 public:
  virtual ~UserInterface() = default;

  // Shows a modal message box and answers the button the user pressed.
  virtual DialogResults messageBox(const std::string& text, const std::string& title,
                                   MessageBoxButtonTypes buttons, MessageBoxIconTypes icon) = 0;
  DialogResults messageBox(const std::string& text, const std::string& title = "") {
    return messageBox(text, title, MessageBoxButtonTypes::OKButtonType,
                      MessageBoxIconTypes::NoIconIconType);
  }

  virtual Ptr<CommandDefinitions> commandDefinitions() = 0;
  virtual Ptr<Workspaces> workspaces() = 0;
  // Every toolbar panel of every workspace, looked up by id.
  virtual Ptr<ToolbarPanels> allToolbarPanels() = 0;
  // Fired each time a command ends in the host.
  virtual Ptr<ApplicationCommandEvent> commandTerminated() = 0;
};

}  // namespace platform
