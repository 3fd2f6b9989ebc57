#pragma once
// Command definitions, commands and command inputs of the workbench host, in memory.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/api/commands.hpp"
#include "platform/workbench/ui_events.hpp"

namespace platform::workbench {

class WorkbenchCommandInputs;

// A plain input without a value (a button, a check box's frame, ...).
class WorkbenchCommandInput : public virtual CommandInput {
 public:
  explicit WorkbenchCommandInput(std::string id) : id_(std::move(id)) {}
  std::string id() override;
  bool isEnabled() override;
  bool isEnabled(bool value) override;
  Ptr<CommandInputs> children() override;
  const std::string& rawId() const { return id_; }
  bool rawEnabled() const { return enabled_; }

 protected:
  std::string id_;
  bool enabled_ = true;
};

// A length or number input; its value is in centimetres. A value edit calls the
// on-change hook (the host's input-changed event), also from inside value(v).
class WorkbenchValueInput : public WorkbenchCommandInput, public ValueCommandInput {
 public:
  WorkbenchValueInput(std::string id, double v) : WorkbenchCommandInput(std::move(id)), value_(v) {}
  double value() override;
  bool value(double v) override;
  double rawValue() const { return value_; }
  // Called after every accepted write, with this input's id.
  std::function<void(const std::string&)> onChange;

 private:
  double value_;
};

// A tab page or group: an input that holds further inputs.
class WorkbenchGroupInput : public WorkbenchCommandInput, public GroupCommandInput {
 public:
  explicit WorkbenchGroupInput(std::string id);
  Ptr<CommandInputs> children() override;
  std::shared_ptr<WorkbenchCommandInputs> items() { return children_; }

 private:
  std::shared_ptr<WorkbenchCommandInputs> children_;
};

class WorkbenchCommandInputs : public CommandInputs {
 public:
  std::size_t count() const override;
  Ptr<CommandInput> item(std::size_t index) const override;
  Ptr<CommandInput> itemById(const std::string& id) override;

  // Building the dialog (the workbench's own helpers).
  std::shared_ptr<WorkbenchValueInput> addValue(const std::string& id, double value);
  std::shared_ptr<WorkbenchGroupInput> addGroup(const std::string& id);
  std::shared_ptr<WorkbenchCommandInput> addPlain(const std::string& id);
  void add(Ptr<CommandInput> input) { inputs_.push_back(std::move(input)); }

 private:
  std::vector<Ptr<CommandInput>> inputs_;
};

class WorkbenchCommand : public Command {
 public:
  explicit WorkbenchCommand(std::string definitionId)
      : definitionId_(std::move(definitionId)), inputs_(std::make_shared<WorkbenchCommandInputs>()) {}
  Ptr<CommandInputs> commandInputs() override;
  std::string parentCommandDefinitionId() override;
  std::shared_ptr<WorkbenchCommandInputs> inputs() { return inputs_; }

 private:
  std::string definitionId_;
  std::shared_ptr<WorkbenchCommandInputs> inputs_;
};

class WorkbenchCommandDefinitions;

class WorkbenchCommandDefinition : public CommandDefinition,
                                   public std::enable_shared_from_this<WorkbenchCommandDefinition> {
 public:
  WorkbenchCommandDefinition(WorkbenchCommandDefinitions* owner, std::shared_ptr<EventQueue> queue,
                             std::string id, std::string name, std::string tooltip, std::string folder);
  std::string id() override;
  std::string name() override;
  std::string tooltip() override;
  std::string resourceFolder() override;
  bool isValid() override;
  Ptr<CommandCreatedEvent> commandCreated() override;
  bool execute() override;
  bool deleteMe() override;

  std::shared_ptr<WorkbenchEvent<CommandCreatedEventHandler>> createdEvent() { return created_; }
  // The commands that execute() created, in order (the last one is the open dialog).
  const std::vector<std::shared_ptr<WorkbenchCommand>>& commands() const { return commands_; }
  int executeCount() const { return static_cast<int>(commands_.size()); }
  void detach() { owner_ = nullptr; valid_ = false; }
  const std::string& rawId() const { return id_; }
  bool rawValid() const { return valid_; }

 private:
  WorkbenchCommandDefinitions* owner_;
  std::shared_ptr<EventQueue> queue_;
  std::string id_, name_, tooltip_, folder_;
  bool valid_ = true;
  std::shared_ptr<WorkbenchEvent<CommandCreatedEventHandler>> created_;
  std::vector<std::shared_ptr<WorkbenchCommand>> commands_;
};

class WorkbenchCommandDefinitions : public CommandDefinitions {
 public:
  explicit WorkbenchCommandDefinitions(std::shared_ptr<EventQueue> queue) : queue_(std::move(queue)) {}
  ~WorkbenchCommandDefinitions() override;
  std::size_t count() const override;
  Ptr<CommandDefinition> item(std::size_t index) const override;
  Ptr<CommandDefinition> itemById(const std::string& id) override;
  Ptr<CommandDefinition> addButtonDefinition(const std::string& id, const std::string& name,
                                             const std::string& tooltip) override;
  Ptr<CommandDefinition> addButtonDefinition(const std::string& id, const std::string& name,
                                             const std::string& tooltip,
                                             const std::string& resourceFolder) override;

  // When set, the form with a resource folder is rejected as a wrong argument shape
  // (ArgumentError), as a host without icon support would.
  void rejectResourceFolderArgument(bool reject) { rejectFolder_ = reject; }
  std::shared_ptr<WorkbenchCommandDefinition> find(const std::string& id) const;
  void erase(WorkbenchCommandDefinition* def);

 private:
  Ptr<CommandDefinition> create(const std::string& id, const std::string& name,
                                const std::string& tooltip, const std::string& folder);
  std::shared_ptr<EventQueue> queue_;
  std::vector<std::shared_ptr<WorkbenchCommandDefinition>> defs_;
  bool rejectFolder_ = false;
};

// Arguments of the created event in the workbench.
class WorkbenchCommandCreatedEventArgs : public CommandCreatedEventArgs {
 public:
  explicit WorkbenchCommandCreatedEventArgs(Ptr<Command> c) : command_(std::move(c)) {}
  Ptr<Command> command() override { return command_; }

 private:
  Ptr<Command> command_;
};

}  // namespace platform::workbench
