#pragma once
// The host's toolbar: workspaces, their tabs and panels, and the controls in a panel.
//
// Called only on the host's user-interface thread, as every host interface is (core.hpp).
#include <string>

#include "platform/api/core.hpp"

namespace platform {

class CommandDefinition;

class ToolbarControl {
 public:
  virtual ~ToolbarControl() = default;
  virtual std::string id() = 0;
  // False once the control has been deleted.
  virtual bool isValid() = 0;
  virtual bool deleteMe() = 0;
  virtual bool isPromoted() = 0;
  virtual bool isPromoted(bool value) = 0;
  virtual bool isPromotedByDefault() = 0;
  virtual bool isPromotedByDefault(bool value) = 0;
  // The definition the control runs, or an empty handle; the default throws HostError.
  virtual Ptr<CommandDefinition> commandDefinition();
};

class ToolbarControls : public Collection<ToolbarControl> {
 public:
  virtual Ptr<ToolbarControl> itemById(const std::string& id) = 0;
  // Adds a button for the definition; the control takes the definition's id.
  virtual Ptr<ToolbarControl> addCommand(const Ptr<CommandDefinition>& definition) = 0;
};

class ToolbarPanel {
 public:
  virtual ~ToolbarPanel() = default;
  virtual std::string id() = 0;
  virtual std::string name() = 0;
  virtual Ptr<ToolbarControls> controls() = 0;
};

class ToolbarPanels : public Collection<ToolbarPanel> {
 public:
  virtual Ptr<ToolbarPanel> itemById(const std::string& id) = 0;
};

class ToolbarTab {
 public:
  virtual ~ToolbarTab() = default;
  virtual std::string id() = 0;
  virtual std::string name() = 0;
  virtual Ptr<ToolbarPanels> toolbarPanels() = 0;
};

class ToolbarTabs : public Collection<ToolbarTab> {
 public:
  virtual Ptr<ToolbarTab> itemById(const std::string& id) = 0;
};

class Workspace {
 public:
  virtual ~Workspace() = default;
  virtual std::string id() = 0;
  virtual std::string name() = 0;
  virtual Ptr<ToolbarTabs> toolbarTabs() = 0;
  virtual Ptr<ToolbarPanels> toolbarPanels() = 0;
  // Whether the workspace is the one shown, and showing it; the defaults throw HostError.
  virtual bool isActive();
  virtual bool activate();
};

class Workspaces : public Collection<Workspace> {
 public:
  virtual Ptr<Workspace> itemById(const std::string& id) = 0;
};

}  // namespace platform
