/*
 * Plays the user of a scripted host: message and input boxes are answered from queues and rules,
 * and each box shown is recorded with its answer. Command endings travel as closures through the
 * shared event queue, posted here and delivered when doEvents() runs, which both kinds of box call
 * before returning. The active command is an id plus a terminate action; ending it clears both and
 * posts the command-terminated event. Workspaces hold the panels, and a second flat list may share
 * them, so a search across both has to skip repeats.
 */
#include "platform/workbench/ui_user_interface.hpp"

#include <algorithm>
#include <cctype>
#include <set>

#include "platform/workbench/faults.hpp"

namespace platform::workbench {

// The switches of the event made here (see WorkbenchEvent).
const SwitchNames kTerminatedEventSwitches{{"UserInterface.commandTerminated"}, {"add", "remove"}};
namespace {

// Carries its own copy of the id, since the event is delivered after the call that posted it has
// returned.
class WorkbenchApplicationCommandEventArgs : public ApplicationCommandEventArgs {
 public:
  explicit WorkbenchApplicationCommandEventArgs(std::string id) : id_(std::move(id)) {}
  std::string commandId() override { return id_; }

 private:
  std::string id_;
};

// The buttons a box of that kind shows.
std::vector<DialogResults> buttonsOf(MessageBoxButtonTypes buttons) {
  switch (buttons) {
    case MessageBoxButtonTypes::OKButtonType:
      return {DialogResults::DialogOK};
    case MessageBoxButtonTypes::OKCancelButtonType:
      return {DialogResults::DialogOK, DialogResults::DialogCancel};
    case MessageBoxButtonTypes::RetryCancelButtonType:
      // Retry has no result of its own here and is reported as DialogOK, which is why
      // buttonNamed() maps "retry" to the same value.
      return {DialogResults::DialogOK, DialogResults::DialogCancel};
    case MessageBoxButtonTypes::YesNoButtonType:
      return {DialogResults::DialogYes, DialogResults::DialogNo};
    case MessageBoxButtonTypes::YesNoCancelButtonType:
      return {DialogResults::DialogYes, DialogResults::DialogNo, DialogResults::DialogCancel};
  }
  // Reached only by a value outside the listed enumerators.
  return {DialogResults::DialogOK};
}

// The button a name stands for; DialogError for a name of no button.
DialogResults buttonNamed(std::string name) {
  // The cast to unsigned char matters: std::tolower has undefined behaviour for a negative char,
  // which a non-ASCII byte can be.
  for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (name == "ok" || name == "retry") return DialogResults::DialogOK;
  if (name == "cancel") return DialogResults::DialogCancel;
  if (name == "yes") return DialogResults::DialogYes;
  if (name == "no") return DialogResults::DialogNo;
  return DialogResults::DialogError;
}

// The answer when nothing is queued. It has to stay equal to the first entry of buttonsOf() for
// the same type, so that the default is a button the box shows.
DialogResults firstButton(MessageBoxButtonTypes buttons) {
  switch (buttons) {
    case MessageBoxButtonTypes::YesNoButtonType:
    case MessageBoxButtonTypes::YesNoCancelButtonType:
      return DialogResults::DialogYes;
    default:
      return DialogResults::DialogOK;
  }
}

}  // namespace

// Members are initialised in declaration order, so queue_ must be declared before definitions_,
// which is built from it.
WorkbenchUserInterface::WorkbenchUserInterface(std::shared_ptr<EventQueue> queue)
    : queue_(std::move(queue)),
      definitions_(std::make_shared<WorkbenchCommandDefinitions>(queue_)),
      workspaces_(std::make_shared<WorkbenchWorkspaces>()),
      allPanels_(std::make_shared<WorkbenchToolbarPanels>()),
      terminated_(std::make_shared<WorkbenchEvent<ApplicationCommandEventHandler>>("UserInterface.commandTerminated")) {
  // The add-in's own commands end in the host too: each OK or Cancel fires command-terminated.
  auto ev = terminated_;
  auto q = queue_;
  // Captures the event and the queue by shared pointer, not this object, so the hook stays usable
  // if the definitions outlive the user interface. Posting instead of firing lets the command
  // finish before handlers hear of its end.
  definitions_->onTerminated = [ev, q](const std::string& commandId) {
    q->post([ev, commandId] { ev->fire(std::make_shared<WorkbenchApplicationCommandEventArgs>(commandId)); });
  };
}

DialogResults WorkbenchUserInterface::messageBox(const std::string& text, const std::string& title,
                                                 MessageBoxButtonTypes buttons, MessageBoxIconTypes icon) {
  // A failed box takes no queued answer, leaves no record and runs no events.
  if (enter("UserInterface.messageBox")) return DialogResults::DialogError;
  DialogResults answer = firstButton(buttons);
  std::string answeredBy, refused;
  if (!ordered_.empty()) {
    const std::string name = ordered_.front();
    // The name is used up even when the box has no such button, so one wrong name does not block
    // the boxes after it.
    ordered_.pop_front();
    const DialogResults named = buttonNamed(name);
    const auto shown = buttonsOf(buttons);
    // For an OK/Cancel box, "Cancel" becomes DialogCancel, is found and is the answer. "No"
    // becomes DialogNo, is not found, and the box answers DialogOK with the refusal recorded. An
    // unknown word becomes DialogError, which no box shows, so it is refused too.
    if (std::find(shown.begin(), shown.end(), named) != shown.end()) {
      answer = named;
      answeredBy = name;
    } else {
      refused = "'" + name + "' is not a button of this box";
    }
  } else if (!answers_.empty()) {
    // Consulted only when the ordered queue is empty; a refused name does not fall through to
    // here.
    answer = answers_.front();
    answers_.pop_front();
  }
  // The pair is a kind, true for a message box and false for an input box, and the index its
  // record is about to get. It must be added before the record, while size() still equals that
  // index.
  order_.emplace_back(true, boxes_.size());
  // Recorded before events run: a handler that opens another box then adds its record after this
  // one, and this box's answer is already fixed.
  boxes_.push_back(MessageBoxRecord{text, title, buttons, icon, answer, answeredBy, refused});
  // A modal box runs the event loop while it is open.
  queue_->doEvents();
  return answer;
}

InputBoxResult WorkbenchUserInterface::inputBox(const std::string& prompt, const std::string& title,
                                                const std::string& defaultValue) {
  if (enter("UserInterface.inputBox")) return InputBoxResult{"", true};
  InputBoxResult answer{defaultValue, false};
  bool inOrder = false, withheld = false, byRule = false;
  // Sources are tried in turn: the rule, the ordered queue, the input queue, the withholding test,
  // and last the default value. A rule that answers leaves both queues untouched for later boxes.
  std::optional<std::string> ruled = answerInput_ ? answerInput_(title, prompt, defaultValue) : std::nullopt;
  if (ruled) {
    answer = InputBoxResult{*ruled, false};
    byRule = true;
  } else if (!ordered_.empty()) {
    answer = InputBoxResult{ordered_.front(), false};
    ordered_.pop_front();
    inOrder = true;
  } else if (!inputs_.empty()) {
    answer = inputs_.front();
    inputs_.pop_front();
  } else if (withholdInput_ && withholdInput_(title, prompt, defaultValue)) {
    answer = InputBoxResult{"", true};
    withheld = true;
  }
  order_.emplace_back(false, inputBoxes_.size());
  inputBoxes_.push_back(InputBoxRecord{prompt, title, defaultValue, answer, inOrder, withheld, byRule});
  // A modal box runs the event loop while it is open.
  queue_->doEvents();
  return answer;
}

Ptr<CommandDefinitions> WorkbenchUserInterface::commandDefinitions() {
  if (enter("UserInterface.commandDefinitions")) return nullptr;
  return definitions_;
}

Ptr<Workspaces> WorkbenchUserInterface::workspaces() {
  if (enter("UserInterface.workspaces")) return nullptr;
  return workspaces_;
}

Ptr<ToolbarPanels> WorkbenchUserInterface::allToolbarPanels() {
  if (enter("UserInterface.allToolbarPanels")) return nullptr;
  return allPanels_;
}

Ptr<ApplicationCommandEvent> WorkbenchUserInterface::commandTerminated() {
  if (enter("UserInterface.commandTerminated")) return nullptr;
  return terminated_;
}

std::shared_ptr<WorkbenchWorkspace> WorkbenchUserInterface::addWorkspace(const std::string& id,
                                                                         const std::string& name) {
  return workspaces_->add(id, name);
}

std::shared_ptr<WorkbenchToolbarPanel> WorkbenchUserInterface::addPanel(const std::shared_ptr<WorkbenchWorkspace>& ws,
                                                                        const std::string& id, const std::string& name,
                                                                        const std::shared_ptr<WorkbenchToolbarTab>& tab,
                                                                        bool inAllPanels) {
  // The workspace always gets the panel, and the flat list gets the same object only on request;
  // ws must not be null.
  auto p = ws->addPanel(id, name, tab);
  if (inAllPanels) allPanels_->add(p);
  return p;
}

std::vector<std::shared_ptr<WorkbenchToolbarControl>> WorkbenchUserInterface::controlsWithId(const std::string& id) const {
  std::set<WorkbenchToolbarPanel*> seen;
  std::vector<std::shared_ptr<WorkbenchToolbarControl>> out;
  auto visit = [&](const std::shared_ptr<WorkbenchToolbarPanel>& p) {
    // A panel in both a workspace and the flat list is visited once, so its control is not
    // returned twice. Remembering it by address keeps apart different panels that share an id.
    if (!seen.insert(p.get()).second) return;
    // Takes at most one control per panel, the first with that id.
    if (auto c = p->items()->find(id)) out.push_back(c);
  };
  for (auto& ws : workspaces_->all())
    for (auto& p : ws->panels()->panels()) visit(p);
  for (auto& p : allPanels_->panels()) visit(p);
  return out;
}

void WorkbenchUserInterface::terminateCommand(const std::string& commandId) {
  auto ev = terminated_;
  // The closure owns the event and a copy of the id, and handlers are looked up on delivery: one
  // connected after this call but before doEvents() is still notified.
  queue_->post([ev, commandId] { ev->fire(std::make_shared<WorkbenchApplicationCommandEventArgs>(commandId)); });
}

std::string WorkbenchUserInterface::activeCommand() {
  if (enter("UserInterface.activeCommand")) return "";
  // An idle host reports the selection command, so an empty string comes back only from a failed
  // switch.
  return activeCommand_.empty() ? "SelectCommand" : activeCommand_;
}

bool WorkbenchUserInterface::terminateActiveCommand() {
  if (enter("UserInterface.terminateActiveCommand")) return false;
  if (activeCommand_.empty()) return false;
  // Taken out first because endActiveCommand() clears onTerminate_. The action runs once the
  // command is no longer active, so a nested call from within it returns false instead of
  // repeating the action.
  auto action = std::move(onTerminate_);
  endActiveCommand();
  if (action) action();
  return true;
}

Ptr<Selections> WorkbenchUserInterface::activeSelections() {
  if (enter("UserInterface.activeSelections")) return nullptr;
  return selections_;
}

// An empty id counts as no active command, so terminateActiveCommand() would then return false and
// leave the action uncalled.
void WorkbenchUserInterface::beginActiveCommand(const std::string& id, std::function<void()> onTerminate) {
  activeCommand_ = id;
  onTerminate_ = std::move(onTerminate);
}

void WorkbenchUserInterface::endActiveCommand() {
  if (activeCommand_.empty()) return;
  // Copied before clearing, as the posted event still needs the id. The terminate action is
  // dropped without being called; only terminateActiveCommand() runs it.
  const std::string id = activeCommand_;
  activeCommand_.clear();
  onTerminate_ = nullptr;
  terminateCommand(id);
}

void WorkbenchUserInterface::releaseHandlers() {
  definitions_->releaseHandlers();
  // A command-terminated event still in the queue is delivered later to an empty list.
  terminated_->disconnectAll();
  onTerminate_ = nullptr;
}

// Builds one workspace with two tabs, three panels under the first and two under the second. The
// panels start without controls, and the workspace is not active until activate() is called.
void addDesignLayout(WorkbenchUserInterface& ui) {
  auto ws = ui.addWorkspace("FusionSolidEnvironment", "DESIGN");
  auto solid = ws->addTab("SolidTab", "SOLID");
  ui.addPanel(ws, "SolidCreatePanel", "CREATE", solid);
  ui.addPanel(ws, "SolidModifyPanel", "MODIFY", solid);
  ui.addPanel(ws, "SolidScriptsAddinsPanel", "ADD-INS", solid);
  auto surface = ws->addTab("SurfaceTab", "SURFACE");
  ui.addPanel(ws, "SurfaceCreatePanel", "CREATE", surface);
  ui.addPanel(ws, "SurfaceModifyPanel", "MODIFY", surface);
}

}  // namespace platform::workbench
