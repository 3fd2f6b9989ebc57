#pragma once
// Command definitions, commands and their inputs.
//
// Called only on the host's user-interface thread, as every host interface is (core.hpp).
#include <memory>
#include <string>
#include <utility>

#include "platform/api/core.hpp"
#include "platform/api/events.hpp"
#include "platform/api/value_input.hpp"

namespace platform {

class CommandInputs;
class Base;

// One input of a command dialog. Tabs and groups hold further inputs in children();
// every other input has no children (an empty handle). Every property write answers false
// when the host refuses it; the input then keeps its former state.
class CommandInput {
 public:
  virtual ~CommandInput() = default;
  virtual std::string id() = 0;
  virtual bool isEnabled() = 0;
  virtual bool isEnabled(bool value) = 0;
  virtual bool isVisible() = 0;
  virtual bool isVisible(bool value) = 0;
  virtual bool isFullWidth() = 0;
  virtual bool isFullWidth(bool value) = 0;
  virtual bool hasFocus() = 0;
  virtual bool hasFocus(bool value) = 0;
  virtual std::string tooltip() = 0;
  virtual bool tooltip(const std::string& value) = 0;
  virtual Ptr<CommandInputs> children() = 0;
};

// An input that carries a number (lengths in centimetres, the host's internal unit).
class ValueCommandInput : public virtual CommandInput {
 public:
  virtual double value() = 0;
  // Answers false when the host refuses the value.
  virtual bool value(double v) = 0;
  // The expression the user sees ("0.01 mm").
  virtual std::string expression() = 0;
};

// A tab page or group of inputs.
class GroupCommandInput : public virtual CommandInput {};
class TabCommandInput : public GroupCommandInput {};

// A check box or a button: a button's value is true only while its press is being handled.
class BoolValueCommandInput : public virtual CommandInput {
 public:
  virtual bool value() = 0;
  virtual bool value(bool v) = 0;
};

// A whole number with limits and a step.
class IntegerSpinnerCommandInput : public virtual CommandInput {
 public:
  virtual int value() = 0;
  virtual bool value(int v) = 0;
  virtual int minimumValue() = 0;
  virtual int maximumValue() = 0;
  virtual int spinStep() = 0;
};

// Text shown in the dialog; read-only boxes are written only by the add-in.
class TextBoxCommandInput : public virtual CommandInput {
 public:
  virtual std::string text() = 0;
  virtual bool text(const std::string& value) = 0;
  virtual std::string formattedText() = 0;
  virtual bool formattedText(const std::string& value) = 0;
  virtual bool isReadOnly() = 0;
  virtual int numRows() = 0;
};

// One entry of a drop-down or radio-button group.
class ListItem {
 public:
  virtual ~ListItem() = default;
  virtual std::string name() = 0;
  virtual bool name(const std::string& value) = 0;
  virtual int index() = 0;
  virtual bool isSelected() = 0;
  virtual bool isSelected(bool value) = 0;
  virtual std::string icon() = 0;
};

class ListItems : public Collection<ListItem> {
 public:
  // Adds an item at the end; throws HostError when the host refuses it (an icon it cannot
  // show, for example). Selecting it unselects the others of a single-choice list.
  virtual Ptr<ListItem> add(const std::string& name, bool isSelected, const std::string& icon = "") = 0;
  virtual bool clear() = 0;
};

enum class DropDownStyles { TextListDropDownStyle, LabeledIconDropDownStyle, CheckBoxDropDownStyle };

class ListCommandInput : public virtual CommandInput {
 public:
  virtual Ptr<ListItems> listItems() = 0;
  // The selected item, or an empty handle when none is.
  virtual Ptr<ListItem> selectedItem() = 0;
};
class DropDownCommandInput : public virtual ListCommandInput {
 public:
  virtual DropDownStyles dropDownStyle() = 0;
};
class RadioButtonGroupCommandInput : public virtual ListCommandInput {};

// One selected entity of a selection input.
class Selection {
 public:
  virtual ~Selection() = default;
  virtual Ptr<Base> entity() = 0;
};

class SelectionCommandInput : public virtual CommandInput {
 public:
  virtual bool addSelectionFilter(const std::string& filter) = 0;
  // At least `minimum` entities; `maximum` 0 means no upper limit.
  virtual bool setSelectionLimits(int minimum, int maximum = 0) = 0;
  virtual int selectionCount() = 0;
  virtual Ptr<Selection> selection(int index) = 0;
  virtual bool clearSelection() = 0;
  virtual bool addSelection(const Ptr<Base>& entity) = 0;
};

class CommandInputs : public Collection<CommandInput> {
 public:
  // The input with that id directly in this collection, or an empty handle.
  virtual Ptr<CommandInput> itemById(const std::string& id) = 0;

  // Adding inputs; each throws HostError when the host refuses (an id already in use, an
  // unreadable expression, an input kind the host lacks).
  virtual Ptr<TabCommandInput> addTabCommandInput(const std::string& id, const std::string& name) = 0;
  virtual Ptr<SelectionCommandInput> addSelectionInput(const std::string& id, const std::string& name,
                                                       const std::string& prompt) = 0;
  // A check box, or a button when `isCheckBox` is false.
  virtual Ptr<BoolValueCommandInput> addBoolValueInput(const std::string& id, const std::string& name,
                                                       bool isCheckBox, const std::string& resourceFolder = "",
                                                       bool initialValue = false) = 0;
  virtual Ptr<DropDownCommandInput> addDropDownCommandInput(const std::string& id, const std::string& name,
                                                            DropDownStyles style) = 0;
  virtual Ptr<RadioButtonGroupCommandInput> addRadioButtonGroupCommandInput(const std::string& id,
                                                                            const std::string& name) = 0;
  virtual Ptr<ValueCommandInput> addValueInput(const std::string& id, const std::string& name,
                                               const std::string& unitType,
                                               const Ptr<ValueInput>& initialValue) = 0;
  virtual Ptr<IntegerSpinnerCommandInput> addIntegerSpinnerCommandInput(const std::string& id,
                                                                        const std::string& name, int min, int max,
                                                                        int spinStep, int initialValue) = 0;
  virtual Ptr<TextBoxCommandInput> addTextBoxCommandInput(const std::string& id, const std::string& name,
                                                          const std::string& formattedText, int numRows,
                                                          bool isReadOnly) = 0;
};

// Arguments of a command's input-changed event: the input that changed and the inputs the
// host hands over (only those of the active tab when the dialog has tabs).
class InputChangedEventArgs : public EventArgs {
 public:
  virtual Ptr<CommandInput> input() = 0;
  virtual Ptr<CommandInputs> inputs() = 0;
};
class InputChangedEventHandler : public EventHandler<InputChangedEventArgs> {};
using InputChangedEvent = Event<InputChangedEventHandler>;

// Arguments of the validate event: the handler clears areInputsValid to keep OK refused.
class ValidateInputsEventArgs : public EventArgs {
 public:
  virtual Ptr<Command> command() = 0;
  virtual bool areInputsValid() = 0;
  virtual bool areInputsValid(bool value) = 0;
};
class ValidateInputsEventHandler : public EventHandler<ValidateInputsEventArgs> {};
using ValidateInputsEvent = Event<ValidateInputsEventHandler>;

// A running command (the dialog's model).
class Command {
 public:
  virtual ~Command() = default;
  virtual Ptr<CommandInputs> commandInputs() = 0;
  virtual std::string parentCommandDefinitionId() = 0;
  virtual bool isRepeatable() = 0;
  virtual bool isRepeatable(bool value) = 0;
  virtual std::string okButtonText() = 0;
  virtual bool okButtonText(const std::string& value) = 0;
  virtual bool isOKButtonVisible() = 0;
  virtual bool isOKButtonVisible(bool value) = 0;
  virtual Ptr<InputChangedEvent> inputChanged() = 0;
  virtual Ptr<ValidateInputsEvent> validateInputs() = 0;
  // OK pressed: runs inside the command's transaction (see CommandEventArgs::executeFailed).
  virtual Ptr<CommandEvent> execute() = 0;
  // The dialog closed (after execute, or on Cancel).
  virtual Ptr<CommandEvent> destroy() = 0;
};

// Casts of the host's generic handles (an empty handle when the object is of another kind).
template <class T, class U>
Ptr<T> cast(const Ptr<U>& object) {
  return std::dynamic_pointer_cast<T>(object);
}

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
