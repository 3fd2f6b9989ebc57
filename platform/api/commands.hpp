#pragma once
// Command definitions, commands and their inputs.
#include <string>

#include "platform/api/core.hpp"
#include "platform/api/events.hpp"

namespace platform {

class CommandInputs;

// One input of a command dialog. Tabs and groups hold further inputs in children();
// every other input has no children (an empty handle).
class CommandInput {
 public:
  virtual ~CommandInput() = default;
  virtual std::string id() = 0;
  virtual bool isEnabled() = 0;
  virtual bool isEnabled(bool value) = 0;
  virtual Ptr<CommandInputs> children() = 0;
};

// An input that carries a number (lengths in centimetres, the host's internal unit).
class ValueCommandInput : public virtual CommandInput {
 public:
  virtual double value() = 0;
  // Answers false when the host refuses the value.
  virtual bool value(double v) = 0;
};

// A tab page or group of inputs.
class GroupCommandInput : public virtual CommandInput {};

class CommandInputs : public Collection<CommandInput> {
 public:
  // The input with that id directly in this collection, or an empty handle.
  virtual Ptr<CommandInput> itemById(const std::string& id) = 0;
};

// A running command (the dialog's model).
class Command {
 public:
  virtual ~Command() = default;
  virtual Ptr<CommandInputs> commandInputs() = 0;
  virtual std::string parentCommandDefinitionId() = 0;
};

class CommandDefinition {
 public:
  virtual ~CommandDefinition() = default;
  virtual std::string id() = 0;
  virtual std::string name() = 0;
  virtual std::string tooltip() = 0;
  // The folder of the button's icons; empty when the definition has none.
  virtual std::string resourceFolder() = 0;
  virtual bool isValid() = 0;
  virtual Ptr<CommandCreatedEvent> commandCreated() = 0;
  // Starts the command; its created event follows through the host's event queue.
  virtual bool execute() = 0;
  virtual bool deleteMe() = 0;
};

class CommandDefinitions : public Collection<CommandDefinition> {
 public:
  virtual Ptr<CommandDefinition> itemById(const std::string& id) = 0;
  // Creates a button definition. Throws HostError when the host refuses it (for
  // example an id already in use) and ArgumentError when it rejects the form of the
  // arguments.
  virtual Ptr<CommandDefinition> addButtonDefinition(const std::string& id, const std::string& name,
                                                     const std::string& tooltip) = 0;
  virtual Ptr<CommandDefinition> addButtonDefinition(const std::string& id, const std::string& name,
                                                     const std::string& tooltip,
                                                     const std::string& resourceFolder) = 0;
};

}  // namespace platform
