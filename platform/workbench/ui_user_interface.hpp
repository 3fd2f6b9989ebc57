#pragma once
// The workbench host's user interface: scripted message boxes with a record of every
// box, command definitions, the toolbar layout and the command-terminated event.
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/api/ui.hpp"
#include "platform/workbench/ui_commands.hpp"
#include "platform/workbench/ui_events.hpp"
#include "platform/workbench/ui_selections.hpp"
#include "platform/workbench/ui_toolbar.hpp"

namespace platform::workbench {

// One message box as the user saw it, and the answer given.
struct MessageBoxRecord {
  std::string text;
  std::string title;
  MessageBoxButtonTypes buttons;
  MessageBoxIconTypes icon;
  DialogResults answer;
  // The queued answer text that answered the box (answerInOrder); empty for any other answer.
  std::string answeredBy;
  // Why a queued answer was not taken (it names no button of the box); empty otherwise.
  std::string refusedAnswer;
};

// One input box as the user saw it, and the answer given.
struct InputBoxRecord {
  std::string prompt;
  std::string title;
  std::string defaultValue;
  InputBoxResult answer;
  // True when a queued answer text (answerInOrder) answered the box.
  bool answeredInOrder = false;
  // True when the box was cancelled instead of taking its default (withholdInputDefaultWhen).
  bool withheld = false;
  // True when the scripted user's own rule gave the answer (answerInputWhen).
  bool answeredByRule = false;
};

class WorkbenchUserInterface : public UserInterface {
 public:
  explicit WorkbenchUserInterface(std::shared_ptr<EventQueue> queue);

  using UserInterface::messageBox;
  DialogResults messageBox(const std::string& text, const std::string& title, MessageBoxButtonTypes buttons,
                           MessageBoxIconTypes icon) override;
  // Fault switch "UserInterface.inputBox" (Throw: HostError; Fail/Empty: the box comes back
  // cancelled with no text).
  InputBoxResult inputBox(const std::string& prompt, const std::string& title = "",
                          const std::string& defaultValue = "") override;
  Ptr<CommandDefinitions> commandDefinitions() override;
  Ptr<Workspaces> workspaces() override;
  Ptr<ToolbarPanels> allToolbarPanels() override;
  Ptr<ApplicationCommandEvent> commandTerminated() override;
  // The running command's id, "SelectCommand" when none runs. Fault switches
  // "UserInterface.activeCommand", "UserInterface.terminateActiveCommand" (Throw; Fail: false)
  // and "UserInterface.activeSelections" (Throw; Empty: no selection).
  std::string activeCommand() override;
  bool terminateActiveCommand() override;
  Ptr<Selections> activeSelections() override;

  // The scripted user: answers for the next boxes, in order. Without a scripted answer
  // a box is answered with its first button (OK or Yes).
  void scriptAnswer(DialogResults answer) { answers_.push_back(answer); }
  const std::vector<MessageBoxRecord>& boxes() const { return boxes_; }
  void clearBoxes() {
    boxes_.clear();
    std::erase_if(order_, [](const auto& e) { return e.first; });
  }
  // The scripted user of input boxes: the texts to enter in the next boxes, in order, or a
  // cancel. Without a scripted answer an input box is confirmed with its default text.
  void scriptInput(const std::string& text) { inputs_.push_back(InputBoxResult{text, false}); }
  void scriptInputCancel() { inputs_.push_back(InputBoxResult{"", true}); }
  const std::vector<InputBoxRecord>& inputBoxes() const { return inputBoxes_; }
  void clearInputBoxes() {
    inputBoxes_.clear();
    std::erase_if(order_, [](const auto& e) { return !e.first; });
  }
  // The scripted user of the command line: answer texts for the next boxes of either kind, in
  // the order the boxes come, ahead of the per-kind answers above. A message box takes the text
  // as a button's name ("OK", "Cancel", "Yes", "No", any case); a name that is no button of the
  // box is not taken (the box gets its first button and the record says why). An input box takes
  // the text as typed.
  void answerInOrder(const std::string& text) { ordered_.push_back(text); }
  // The queued answer texts no box has taken yet.
  const std::deque<std::string>& unusedAnswers() const { return ordered_; }
  // A scripted user that decides some boxes for itself: an input box that no queued answer text
  // or scripted input is left for, and for which `rule` (title, prompt, default text) answers
  // true, is cancelled instead of confirmed with its default, and its record says so.
  using InputDefaultRule =
      std::function<bool(const std::string& title, const std::string& prompt, const std::string& defaultValue)>;
  void withholdInputDefaultWhen(InputDefaultRule rule) { withholdInput_ = std::move(rule); }
  // A scripted user that answers some input boxes for itself, ahead of every queued or scripted
  // answer (which are left for the other boxes): an input box for which `rule` (title, prompt,
  // default text) gives a text is confirmed with that text, and its record says so.
  using InputAnswerRule = std::function<std::optional<std::string>(
      const std::string& title, const std::string& prompt, const std::string& defaultValue)>;
  void answerInputWhen(InputAnswerRule rule) { answerInput_ = std::move(rule); }
  // Every box in the order shown: true for a message box (index into boxes()), false for an
  // input box (index into inputBoxes()).
  const std::vector<std::pair<bool, std::size_t>>& boxOrder() const { return order_; }

  // Layout helpers. addPanel adds the panel to the workspace (and tab) and, when
  // `inAllPanels` is set, makes it reachable through allToolbarPanels.
  std::shared_ptr<WorkbenchWorkspace> addWorkspace(const std::string& id, const std::string& name);
  std::shared_ptr<WorkbenchToolbarPanel> addPanel(const std::shared_ptr<WorkbenchWorkspace>& ws, const std::string& id,
                                                  const std::string& name,
                                                  const std::shared_ptr<WorkbenchToolbarTab>& tab = nullptr,
                                                  bool inAllPanels = true);
  std::shared_ptr<WorkbenchWorkspaces> workspaceList() { return workspaces_; }
  std::shared_ptr<WorkbenchToolbarPanels> allPanelList() { return allPanels_; }
  std::shared_ptr<WorkbenchCommandDefinitions> definitions() { return definitions_; }
  std::shared_ptr<WorkbenchEvent<ApplicationCommandEventHandler>> terminatedEvent() { return terminated_; }
  // Every control with that id in every panel of every workspace and of allToolbarPanels.
  std::vector<std::shared_ptr<WorkbenchToolbarControl>> controlsWithId(const std::string& id) const;

  // Ends a command in the host: queues the command-terminated event.
  void terminateCommand(const std::string& commandId);

  // The host side of the running command: its id and what ends it (closing its dialog).
  // Ending it (terminateActiveCommand, or endActiveCommand) queues the terminated event.
  void beginActiveCommand(const std::string& id, std::function<void()> onTerminate);
  // Forgets the running command without calling its terminate action; queues the event.
  void endActiveCommand();
  std::shared_ptr<WorkbenchSelections> selections() { return selections_; }
  // Lets go of every handler connected to the interface's events and its commands' (the
  // application is going).
  void releaseHandlers();

 private:
  std::shared_ptr<EventQueue> queue_;
  std::deque<DialogResults> answers_;
  std::vector<MessageBoxRecord> boxes_;
  std::deque<InputBoxResult> inputs_;
  std::vector<InputBoxRecord> inputBoxes_;
  std::deque<std::string> ordered_;
  InputDefaultRule withholdInput_;
  InputAnswerRule answerInput_;
  std::vector<std::pair<bool, std::size_t>> order_;
  std::shared_ptr<WorkbenchCommandDefinitions> definitions_;
  std::shared_ptr<WorkbenchWorkspaces> workspaces_;
  std::shared_ptr<WorkbenchToolbarPanels> allPanels_;
  std::shared_ptr<WorkbenchEvent<ApplicationCommandEventHandler>> terminated_;
  std::string activeCommand_;
  std::function<void()> onTerminate_;
  std::shared_ptr<WorkbenchSelections> selections_ = std::make_shared<WorkbenchSelections>();
};

// The design workspace "FusionSolidEnvironment" with a Solid tab (Create, Modify and
// Scripts and Add-Ins panels) and a Surface tab (Create, Modify panels), all reachable
// through allToolbarPanels, as a freshly started host shows them.
void addDesignLayout(WorkbenchUserInterface& ui);

}  // namespace platform::workbench
