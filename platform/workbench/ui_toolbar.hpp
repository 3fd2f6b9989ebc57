/*
 * Declares a tree held together by shared ownership from the top down, with one raw pointer
 * leading back up, from a control to its collection. Beside the overrides of the public interface,
 * whose bodies pass fault switches, plain accessors such as rawId(), items() and panels() reach
 * the same state without them. A panel object can sit in several lists at once, so a control
 * placed in it shows up through each of them. The back pointer must not outlive its target, which
 * the collection's destructor sees to by calling detach().
 */
#pragma once
// The workbench host's toolbar: an in-memory tree of workspaces, tabs, panels and
// controls that tests lay out as they need.
#include <memory>
#include <string>
#include <vector>

#include "platform/api/toolbar.hpp"

namespace platform::workbench {

// Declared ahead because a control points to its collection while the collection's class, further
// down, holds controls.
class WorkbenchToolbarControls;

// One button in a panel. It starts valid and ends invalid, either by deleteMe() or when its
// collection is destroyed; nothing here makes it valid again.
class WorkbenchToolbarControl : public ToolbarControl {
 public:
  WorkbenchToolbarControl(WorkbenchToolbarControls* owner, std::string id) : owner_(owner), id_(std::move(id)) {}
  std::string id() override;
  bool isValid() override;
  bool deleteMe() override;
  bool isPromoted() override;
  bool isPromoted(bool value) override;
  bool isPromotedByDefault() override;
  bool isPromotedByDefault(bool value) override;
  // The definition given to addCommand. Fault switch "ToolbarControl.commandDefinition".
  Ptr<CommandDefinition> commandDefinition() override;
  // Called by addCommand() after placing; a control from place() has no definition until this is
  // called.
  void setDefinition(const Ptr<CommandDefinition>& d) { definition_ = d; }

  // The raw accessors let host and test code look at the state without tripping a fault switch
  // that is set for the add-in's calls.
  bool rawValid() const { return valid_; }
  const std::string& rawId() const { return id_; }
  bool rawPromoted() const { return promoted_; }
  bool rawPromotedByDefault() const { return promotedByDefault_; }
  // For the collection's destructor only in the code here: it does not remove the control from any
  // list.
  void detach() { owner_ = nullptr; valid_ = false; }

 private:
  // Not owning, and null after deletion or detaching. An owning pointer would form a cycle with
  // the collection's list and keep both alive.
  WorkbenchToolbarControls* owner_;
  std::string id_;
  // Weak, so a control left in a panel does not keep a command definition alive.
  std::weak_ptr<CommandDefinition> definition_;
  bool valid_ = true;
  bool promoted_ = false;
  bool promotedByDefault_ = false;
};

// The controls of one panel, in placing order. Controls receive this object's address as their
// owner, so it has to stay at one place in memory while it holds any; the panel therefore keeps it
// behind a shared pointer.
class WorkbenchToolbarControls : public ToolbarControls {
 public:
  ~WorkbenchToolbarControls() override;
  std::size_t count() const override;
  Ptr<ToolbarControl> item(std::size_t index) const override;
  Ptr<ToolbarControl> itemById(const std::string& id) override;
  Ptr<ToolbarControl> addCommand(const Ptr<CommandDefinition>& definition) override;

  // Places a control with that id directly (a control left by an earlier load, or one
  // the host shows on its own).
  std::shared_ptr<WorkbenchToolbarControl> place(const std::string& id);
  std::shared_ptr<WorkbenchToolbarControl> find(const std::string& id) const;
  std::size_t size() const { return controls_.size(); }
  void erase(WorkbenchToolbarControl* control);

 private:
  std::vector<std::shared_ptr<WorkbenchToolbarControl>> controls_;
};

// A panel creates its control collection on construction, so items() is not null.
class WorkbenchToolbarPanel : public ToolbarPanel {
 public:
  WorkbenchToolbarPanel(std::string id, std::string name)
      : id_(std::move(id)), name_(std::move(name)), controls_(std::make_shared<WorkbenchToolbarControls>()) {}
  std::string id() override;
  std::string name() override;
  Ptr<ToolbarControls> controls() override;
  // The same object that controls() returns, under its concrete type, for placing and finding
  // controls directly.
  std::shared_ptr<WorkbenchToolbarControls> items() { return controls_; }
  const std::string& rawId() const { return id_; }

 private:
  std::string id_, name_;
  std::shared_ptr<WorkbenchToolbarControls> controls_;
};

// A list of panels; `faultName` prefixes its fault switches ("ToolbarPanels").
class WorkbenchToolbarPanels : public ToolbarPanels {
 public:
  std::size_t count() const override;
  Ptr<ToolbarPanel> item(std::size_t index) const override;
  Ptr<ToolbarPanel> itemById(const std::string& id) override;
  // Appends without checking for a repeated id or a repeated panel; find() then returns the first
  // match.
  void add(std::shared_ptr<WorkbenchToolbarPanel> p) { panels_.push_back(std::move(p)); }
  std::shared_ptr<WorkbenchToolbarPanel> find(const std::string& id) const;
  const std::vector<std::shared_ptr<WorkbenchToolbarPanel>>& panels() const { return panels_; }

 private:
  std::vector<std::shared_ptr<WorkbenchToolbarPanel>> panels_;
};

// Has a panel list of its own, separate from the workspace's. A panel added straight to panels()
// is not in the workspace's list; WorkbenchWorkspace::addPanel() fills both.
class WorkbenchToolbarTab : public ToolbarTab {
 public:
  WorkbenchToolbarTab(std::string id, std::string name)
      : id_(std::move(id)), name_(std::move(name)), panels_(std::make_shared<WorkbenchToolbarPanels>()) {}
  std::string id() override;
  std::string name() override;
  Ptr<ToolbarPanels> toolbarPanels() override;
  std::shared_ptr<WorkbenchToolbarPanels> panels() { return panels_; }
  const std::string& rawId() const { return id_; }
 private:
  std::string id_, name_;
  std::shared_ptr<WorkbenchToolbarPanels> panels_;
};

class WorkbenchToolbarTabs : public ToolbarTabs {
 public:
  std::size_t count() const override;
  Ptr<ToolbarTab> item(std::size_t index) const override;
  Ptr<ToolbarTab> itemById(const std::string& id) override;
  void add(std::shared_ptr<WorkbenchToolbarTab> t) { tabs_.push_back(std::move(t)); }

 private:
  std::vector<std::shared_ptr<WorkbenchToolbarTab>> tabs_;
};

// Holds tabs and panels side by side: its panel list is flat and covers panels of different tabs
// as well as those without one.
class WorkbenchWorkspace : public Workspace {
 public:
  WorkbenchWorkspace(std::string id, std::string name)
      : id_(std::move(id)),
        name_(std::move(name)),
        tabs_(std::make_shared<WorkbenchToolbarTabs>()),
        panels_(std::make_shared<WorkbenchToolbarPanels>()) {}
  std::string id() override;
  std::string name() override;
  Ptr<ToolbarTabs> toolbarTabs() override;
  Ptr<ToolbarPanels> toolbarPanels() override;

  std::shared_ptr<WorkbenchToolbarTab> addTab(const std::string& id, const std::string& name);
  // Adds a panel to the workspace's panels and, when given, to a tab's panels.
  std::shared_ptr<WorkbenchToolbarPanel> addPanel(const std::string& id, const std::string& name,
                                                  const std::shared_ptr<WorkbenchToolbarTab>& tab = nullptr);
  std::shared_ptr<WorkbenchToolbarPanels> panels() { return panels_; }
  const std::string& rawId() const { return id_; }
  // One workspace of a host is active at a time; activate() makes this one it. Fault switches
  // "Workspace.isActive" (Throw; Fail: false) and "Workspace.activate" (Throw; Fail: false).
  bool isActive() override;
  // Writes this id into the shared string, which ends the previous workspace's turn without
  // touching it: after "B" activates, "A" compares "B" with its own id and answers false. Throws
  // when no shared string was set.
  bool activate() override;
  // Called by WorkbenchWorkspaces::add(). All workspaces of one host must receive the same string,
  // or several could be active together.
  void setActiveFlag(std::shared_ptr<std::string> activeId) { activeId_ = std::move(activeId); }

 private:
  // Null until setActiveFlag(); isActive() and activate() both test for that.
  std::shared_ptr<std::string> activeId_;
  std::string id_, name_;
  std::shared_ptr<WorkbenchToolbarTabs> tabs_;
  std::shared_ptr<WorkbenchToolbarPanels> panels_;
};

// Owns the workspaces of one host and the string naming the active one.
class WorkbenchWorkspaces : public Workspaces {
 public:
  std::size_t count() const override;
  Ptr<Workspace> item(std::size_t index) const override;
  Ptr<Workspace> itemById(const std::string& id) override;
  std::shared_ptr<WorkbenchWorkspace> add(const std::string& id, const std::string& name);
  const std::vector<std::shared_ptr<WorkbenchWorkspace>>& all() const { return workspaces_; }
  // The id of the active workspace (empty: none).
  std::string activeId() const { return *activeId_; }

 private:
  // Created together with the collection, so activeId() can dereference it. Shared ownership lets
  // a workspace that outlives the collection go on reading it.
  std::shared_ptr<std::string> activeId_ = std::make_shared<std::string>();
  std::vector<std::shared_ptr<WorkbenchWorkspace>> workspaces_;
};

}  // namespace platform::workbench
