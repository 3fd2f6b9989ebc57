#include "platform/workbench/ui_user_interface.hpp"

#include <set>

#include "platform/workbench/faults.hpp"

namespace platform::workbench {
namespace {

class WorkbenchApplicationCommandEventArgs : public ApplicationCommandEventArgs {
 public:
  explicit WorkbenchApplicationCommandEventArgs(std::string id) : id_(std::move(id)) {}
  std::string commandId() override { return id_; }

 private:
  std::string id_;
};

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

WorkbenchUserInterface::WorkbenchUserInterface(std::shared_ptr<EventQueue> queue)
    : queue_(std::move(queue)),
      definitions_(std::make_shared<WorkbenchCommandDefinitions>(queue_)),
      workspaces_(std::make_shared<WorkbenchWorkspaces>()),
      allPanels_(std::make_shared<WorkbenchToolbarPanels>()),
      terminated_(std::make_shared<WorkbenchEvent<ApplicationCommandEventHandler>>("UserInterface.commandTerminated")) {}

DialogResults WorkbenchUserInterface::messageBox(const std::string& text, const std::string& title,
                                                 MessageBoxButtonTypes buttons, MessageBoxIconTypes icon) {
  if (enter("UserInterface.messageBox")) return DialogResults::DialogError;
  DialogResults answer = firstButton(buttons);
  if (!answers_.empty()) {
    answer = answers_.front();
    answers_.pop_front();
  }
  boxes_.push_back(MessageBoxRecord{text, title, buttons, icon, answer});
  // A modal box runs the event loop while it is open.
  queue_->doEvents();
  return answer;
}

InputBoxResult WorkbenchUserInterface::inputBox(const std::string& prompt, const std::string& title,
                                                const std::string& defaultValue) {
  if (enter("UserInterface.inputBox")) return InputBoxResult{"", true};
  InputBoxResult answer{defaultValue, false};
  if (!inputs_.empty()) {
    answer = inputs_.front();
    inputs_.pop_front();
  }
  inputBoxes_.push_back(InputBoxRecord{prompt, title, defaultValue, answer});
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
  auto p = ws->addPanel(id, name, tab);
  if (inAllPanels) allPanels_->add(p);
  return p;
}

std::vector<std::shared_ptr<WorkbenchToolbarControl>> WorkbenchUserInterface::controlsWithId(const std::string& id) const {
  std::set<WorkbenchToolbarPanel*> seen;
  std::vector<std::shared_ptr<WorkbenchToolbarControl>> out;
  auto visit = [&](const std::shared_ptr<WorkbenchToolbarPanel>& p) {
    if (!seen.insert(p.get()).second) return;
    if (auto c = p->items()->find(id)) out.push_back(c);
  };
  for (auto& ws : workspaces_->all())
    for (auto& p : ws->panels()->panels()) visit(p);
  for (auto& p : allPanels_->panels()) visit(p);
  return out;
}

void WorkbenchUserInterface::terminateCommand(const std::string& commandId) {
  auto ev = terminated_;
  queue_->post([ev, commandId] { ev->fire(std::make_shared<WorkbenchApplicationCommandEventArgs>(commandId)); });
}

std::string WorkbenchUserInterface::activeCommand() {
  if (enter("UserInterface.activeCommand")) return "";
  return activeCommand_.empty() ? "SelectCommand" : activeCommand_;
}

bool WorkbenchUserInterface::terminateActiveCommand() {
  if (enter("UserInterface.terminateActiveCommand")) return false;
  if (activeCommand_.empty()) return false;
  auto action = std::move(onTerminate_);
  endActiveCommand();
  if (action) action();
  return true;
}

Ptr<Selections> WorkbenchUserInterface::activeSelections() {
  if (enter("UserInterface.activeSelections")) return nullptr;
  return selections_;
}

void WorkbenchUserInterface::beginActiveCommand(const std::string& id, std::function<void()> onTerminate) {
  activeCommand_ = id;
  onTerminate_ = std::move(onTerminate);
}

void WorkbenchUserInterface::endActiveCommand() {
  if (activeCommand_.empty()) return;
  const std::string id = activeCommand_;
  activeCommand_.clear();
  onTerminate_ = nullptr;
  terminateCommand(id);
}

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
