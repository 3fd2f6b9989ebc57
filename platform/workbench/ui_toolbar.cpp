/*
 * Implements the lookups and edits of a toolbar tree in which workspaces lead to tabs and panels,
 * and panels to controls. Members of the public interface pass their fault switch first; where its
 * result is used, true ends the call with null or false, and where it is ignored only a throw is
 * felt. Lists are searched from the front, so the first entry with a matching id wins. Controls
 * come in through addCommand() or place() and leave through deleteMe(), which calls back into the
 * owning collection. The active workspace is one string shared by the collection and its
 * workspaces.
 */
#include "platform/workbench/ui_toolbar.hpp"

#include <algorithm>

#include "platform/api/commands.hpp"
#include "platform/workbench/faults.hpp"

namespace platform::workbench {

std::string WorkbenchToolbarControl::id() {
  enter("ToolbarControl.id");
  return id_;
}

// Still answers after deletion or after the collection is gone, since the flag lives in the
// control itself.
bool WorkbenchToolbarControl::isValid() {
  enter("ToolbarControl.isValid");
  return valid_;
}

bool WorkbenchToolbarControl::deleteMe() {
  if (enter("ToolbarControl.deleteMe")) return false;
  // A second deletion is an error, not a false result; false comes only from the fault switch.
  if (!valid_) throw HostError("ToolbarControl.deleteMe: the control was already deleted");
  valid_ = false;
  if (owner_) owner_->erase(this);
  owner_ = nullptr;
  return true;
}

bool WorkbenchToolbarControl::isPromoted() {
  enter("ToolbarControl.isPromoted");
  return promoted_;
}

// The setter has a switch name of its own, so a test can fail writing while reading still works. A
// deleted control refuses the write, yet the getter keeps returning the last value.
bool WorkbenchToolbarControl::isPromoted(bool value) {
  if (enter("ToolbarControl.setIsPromoted")) return false;
  if (!valid_) throw HostError("ToolbarControl.isPromoted: the control was deleted");
  promoted_ = value;
  return true;
}

bool WorkbenchToolbarControl::isPromotedByDefault() {
  enter("ToolbarControl.isPromotedByDefault");
  return promotedByDefault_;
}

// Independent of isPromoted: setting either flag leaves the other unchanged.
bool WorkbenchToolbarControl::isPromotedByDefault(bool value) {
  if (enter("ToolbarControl.setIsPromotedByDefault")) return false;
  if (!valid_) throw HostError("ToolbarControl.isPromotedByDefault: the control was deleted");
  promotedByDefault_ = value;
  return true;
}

WorkbenchToolbarControls::~WorkbenchToolbarControls() {
  // Callers may hold controls longer than this collection lives. Detaching clears their raw owner
  // pointer and marks them invalid, so a later deleteMe() throws and never reaches the destroyed
  // collection.
  for (auto& c : controls_) c->detach();
}

std::size_t WorkbenchToolbarControls::count() const {
  enter("ToolbarControls.count");
  return controls_.size();
}

Ptr<ToolbarControl> WorkbenchToolbarControls::item(std::size_t index) const {
  if (enter("ToolbarControls.item")) return nullptr;
  // Indexes follow placing order and close up after a deletion: with three controls, deleting
  // index 0 moves the old index 1 to 0, so a loop that deletes must run backwards or stay at the
  // same index.
  return index < controls_.size() ? controls_[index] : nullptr;
}

Ptr<ToolbarControl> WorkbenchToolbarControls::itemById(const std::string& id) {
  if (enter("ToolbarControls.itemById")) return nullptr;
  return find(id);
}

// Shared by itemById(), the duplicate check in addCommand() and the host's own searches; it passes
// no fault switch, so those callers trip only their own.
std::shared_ptr<WorkbenchToolbarControl> WorkbenchToolbarControls::find(const std::string& id) const {
  for (auto& c : controls_)
    if (c->rawId() == id) return c;
  return nullptr;
}

Ptr<ToolbarControl> WorkbenchToolbarControls::addCommand(const Ptr<CommandDefinition>& definition) {
  if (enter("ToolbarControls.addCommand")) return nullptr;
  if (!definition) throw ArgumentError("ToolbarControls.addCommand: no command definition");
  if (!definition->isValid()) throw HostError("ToolbarControls.addCommand: the definition was deleted");
  std::string id = definition->id();
  // Ids are unique only within this collection, so the same command may have a control in several
  // panels. The check comes before place(), so a refused call leaves the list unchanged.
  if (find(id)) throw HostError("ToolbarControls.addCommand: a control with this id exists: " + id);
  auto c = place(id);
  c->setDefinition(definition);
  return c;
}

Ptr<CommandDefinition> WorkbenchToolbarControl::commandDefinition() {
  if (enter("ToolbarControl.commandDefinition")) return nullptr;
  // Null once nothing else owns the definition, and also for a control made by place() alone,
  // which was never given one.
  return definition_.lock();
}

// Does no duplicate check. If the id is already present, find() keeps returning the earlier
// control.
std::shared_ptr<WorkbenchToolbarControl> WorkbenchToolbarControls::place(const std::string& id) {
  auto c = std::make_shared<WorkbenchToolbarControl>(this, id);
  controls_.push_back(c);
  return c;
}

void WorkbenchToolbarControls::erase(WorkbenchToolbarControl* control) {
  // Matches by address, because ids can repeat after place(). A control that is not in the list
  // changes nothing, and the erased control's own valid flag and owner pointer are left to the
  // caller.
  controls_.erase(std::remove_if(controls_.begin(), controls_.end(),
                                 [control](const auto& c) { return c.get() == control; }),
                  controls_.end());
}

std::string WorkbenchToolbarPanel::id() {
  enter("ToolbarPanel.id");
  return id_;
}
std::string WorkbenchToolbarPanel::name() {
  enter("ToolbarPanel.name");
  return name_;
}
Ptr<ToolbarControls> WorkbenchToolbarPanel::controls() {
  if (enter("ToolbarPanel.controls")) return nullptr;
  // The same collection object on each call, so a control added through one result is seen through
  // the others.
  return controls_;
}

std::size_t WorkbenchToolbarPanels::count() const {
  enter("ToolbarPanels.count");
  return panels_.size();
}
Ptr<ToolbarPanel> WorkbenchToolbarPanels::item(std::size_t index) const {
  if (enter("ToolbarPanels.item")) return nullptr;
  return index < panels_.size() ? panels_[index] : nullptr;
}
Ptr<ToolbarPanel> WorkbenchToolbarPanels::itemById(const std::string& id) {
  if (enter("ToolbarPanels.itemById")) return nullptr;
  return find(id);
}
std::shared_ptr<WorkbenchToolbarPanel> WorkbenchToolbarPanels::find(const std::string& id) const {
  for (auto& p : panels_)
    if (p->rawId() == id) return p;
  return nullptr;
}

std::string WorkbenchToolbarTab::id() {
  enter("ToolbarTab.id");
  return id_;
}
std::string WorkbenchToolbarTab::name() {
  enter("ToolbarTab.name");
  return name_;
}
Ptr<ToolbarPanels> WorkbenchToolbarTab::toolbarPanels() {
  if (enter("ToolbarTab.toolbarPanels")) return nullptr;
  return panels_;
}

std::size_t WorkbenchToolbarTabs::count() const {
  enter("ToolbarTabs.count");
  return tabs_.size();
}
Ptr<ToolbarTab> WorkbenchToolbarTabs::item(std::size_t index) const {
  if (enter("ToolbarTabs.item")) return nullptr;
  return index < tabs_.size() ? tabs_[index] : nullptr;
}
Ptr<ToolbarTab> WorkbenchToolbarTabs::itemById(const std::string& id) {
  if (enter("ToolbarTabs.itemById")) return nullptr;
  // Walks the list here and reads rawId(), since id() would pass the tab's own fault switch in the
  // middle of a lookup.
  for (auto& t : tabs_)
    if (t->rawId() == id) return t;
  return nullptr;
}

std::string WorkbenchWorkspace::id() {
  enter("Workspace.id");
  return id_;
}
std::string WorkbenchWorkspace::name() {
  enter("Workspace.name");
  return name_;
}
Ptr<ToolbarTabs> WorkbenchWorkspace::toolbarTabs() {
  if (enter("Workspace.toolbarTabs")) return nullptr;
  return tabs_;
}
Ptr<ToolbarPanels> WorkbenchWorkspace::toolbarPanels() {
  if (enter("Workspace.toolbarPanels")) return nullptr;
  return panels_;
}

std::shared_ptr<WorkbenchToolbarTab> WorkbenchWorkspace::addTab(const std::string& id, const std::string& name) {
  auto t = std::make_shared<WorkbenchToolbarTab>(id, name);
  tabs_->add(t);
  return t;
}

std::shared_ptr<WorkbenchToolbarPanel> WorkbenchWorkspace::addPanel(const std::string& id, const std::string& name,
                                                                    const std::shared_ptr<WorkbenchToolbarTab>& tab) {
  // One panel object goes into both lists, so a control added through the tab's panel is also
  // there through the workspace's. Without a tab, the panel is reachable from the workspace only.
  auto p = std::make_shared<WorkbenchToolbarPanel>(id, name);
  panels_->add(p);
  if (tab) tab->panels()->add(p);
  return p;
}

std::size_t WorkbenchWorkspaces::count() const {
  enter("Workspaces.count");
  return workspaces_.size();
}
Ptr<Workspace> WorkbenchWorkspaces::item(std::size_t index) const {
  if (enter("Workspaces.item")) return nullptr;
  return index < workspaces_.size() ? workspaces_[index] : nullptr;
}
Ptr<Workspace> WorkbenchWorkspaces::itemById(const std::string& id) {
  if (enter("Workspaces.itemById")) return nullptr;
  for (auto& w : workspaces_)
    if (w->rawId() == id) return w;
  return nullptr;
}
std::shared_ptr<WorkbenchWorkspace> WorkbenchWorkspaces::add(const std::string& id, const std::string& name) {
  auto w = std::make_shared<WorkbenchWorkspace>(id, name);
  // Hands over the shared string itself, not its current value; a later activate() on any sibling
  // is therefore seen here at once. Adding a workspace does not activate it.
  w->setActiveFlag(activeId_);
  workspaces_.push_back(w);
  return w;
}

bool WorkbenchWorkspace::isActive() {
  if (enter("Workspace.isActive")) return false;
  // A workspace made outside a WorkbenchWorkspaces collection has no shared string and is never
  // active.
  return activeId_ && *activeId_ == id_;
}

bool WorkbenchWorkspace::activate() {
  if (enter("Workspace.activate")) return false;
  if (!activeId_) throw HostError("Workspace.activate: the workspace belongs to no host");
  *activeId_ = id_;
  return true;
}

}  // namespace platform::workbench
