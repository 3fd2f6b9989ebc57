#pragma once
// The host's user interface: message boxes, command definitions, the toolbar and the
// application-wide command events.
//
// Called only on the host's user-interface thread, as every host interface is (core.hpp).
#include <string>

#include "platform/api/commands.hpp"
#include "platform/api/core.hpp"
#include "platform/api/events.hpp"
#include "platform/api/toolbar.hpp"

#include "platform/api/native_ui.hpp"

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

// What an input box answers: the text entered, and whether the user cancelled the box.
struct InputBoxResult {
  std::string text;
  bool cancelled = false;
};

class UserInterface {
 public:
  virtual ~UserInterface() = default;

  // Shows a modal box that asks for one line of text, pre-filled with `defaultValue`. A host
  // without input boxes throws HostError.
  virtual InputBoxResult inputBox(const std::string& prompt, const std::string& title = "",
                                  const std::string& defaultValue = "");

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

  // The id of the command running in the host ("SelectCommand" when none runs). The defaults
  // of these three throw HostError (a host without them).
  virtual std::string activeCommand();
  // Ends the running command and closes its dialog; false when nothing was ended.
  virtual bool terminateActiveCommand();
  // The user's active selection.
  virtual Ptr<Selections> activeSelections();
};

}  // namespace platform
