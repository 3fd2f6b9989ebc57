#pragma once
// Command definitions, commands and command inputs of the workbench host, in memory.
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "platform/api/base.hpp"
#include "platform/api/commands.hpp"
#include "platform/workbench/ui_events.hpp"

namespace platform::workbench {

class WorkbenchCommandInputs;
class WorkbenchCommandInput;
class WorkbenchGroupInput;
class DesignTransaction;
class WorkbenchDesign;

// What ties the inputs of one dialog to their command: the ids in use and the sink of the
// add-in's value writes (the command raises input-changed for them).
struct DialogLink {
  std::function<void(WorkbenchCommandInput&)> addinWrite;
  std::vector<std::string> ids;
};

// A plain input without a value (a button, a check box's frame, ...). Every property write
// can be refused by its fault switch "CommandInput.<property>.set" (isEnabled keeps its
// older name "CommandInput.setIsEnabled").
class WorkbenchCommandInput : public virtual CommandInput {
 public:
  explicit WorkbenchCommandInput(std::string id) : id_(std::move(id)) {}
  std::string id() override;
  bool isEnabled() override;
  bool isEnabled(bool value) override;
  bool isVisible() override;
  bool isVisible(bool value) override;
  bool isFullWidth() override;
  bool isFullWidth(bool value) override;
  bool hasFocus() override;
  bool hasFocus(bool value) override;
  std::string tooltip() override;
  bool tooltip(const std::string& value) override;
  Ptr<CommandInputs> children() override;
  const std::string& rawId() const { return id_; }
  bool rawEnabled() const { return enabled_; }
  bool rawVisible() const { return visible_; }
  bool rawFullWidth() const { return fullWidth_; }
  bool rawFocus() const { return focus_; }
  const std::string& rawTooltip() const { return tooltip_; }
  // The label shown beside the input.
  const std::string& label() const { return label_; }
  // The tab page the input sits on (none on the root collection).
  WorkbenchGroupInput* tab() const { return tab_; }
  // Called after every accepted value write of the add-in, with this input's id.
  std::function<void(const std::string&)> onChange;

  // Set by the collection that receives the input.
  void attach(std::shared_ptr<DialogLink> link, WorkbenchGroupInput* tab, std::string label);

 protected:
  // An accepted write of the add-in: the hook, then the dialog's input-changed.
  void changedByAddin();
  std::string id_;
  std::string label_;
  bool enabled_ = true;
  bool visible_ = true;
  bool fullWidth_ = false;
  bool focus_ = false;
  std::string tooltip_;
  std::shared_ptr<DialogLink> link_;
  WorkbenchGroupInput* tab_ = nullptr;
};

// A length or number input; its value is in centimetres. A value edit calls the
// on-change hook (the host's input-changed event), also from inside value(v).
class WorkbenchValueInput : public WorkbenchCommandInput, public ValueCommandInput {
 public:
  WorkbenchValueInput(std::string id, double v) : WorkbenchCommandInput(std::move(id)), value_(v) {}
  double value() override;
  bool value(double v) override;
  std::string expression() override;
  double rawValue() const { return value_; }
  // The user's edit: no hook, no echo of an add-in write.
  void setRaw(double v, std::string expression = "");

 private:
  double value_;
  std::string expression_;
};

// A tab page or group: an input that holds further inputs.
class WorkbenchGroupInput : public WorkbenchCommandInput, public TabCommandInput {
 public:
  explicit WorkbenchGroupInput(std::string id);
  Ptr<CommandInputs> children() override;
  std::shared_ptr<WorkbenchCommandInputs> items() { return children_; }
  void adopt(std::shared_ptr<WorkbenchCommandInputs> children) { children_ = std::move(children); }

 private:
  std::shared_ptr<WorkbenchCommandInputs> children_;
};

class WorkbenchBoolInput : public WorkbenchCommandInput, public BoolValueCommandInput {
 public:
  WorkbenchBoolInput(std::string id, bool checkBox, bool v)
      : WorkbenchCommandInput(std::move(id)), checkBox_(checkBox), value_(v) {}
  bool value() override;
  bool value(bool v) override;
  bool isCheckBox() const { return checkBox_; }
  bool rawValue() const { return value_; }
  void setRaw(bool v) { value_ = v; }

 private:
  bool checkBox_;
  bool value_;
};

class WorkbenchSpinnerInput : public WorkbenchCommandInput, public IntegerSpinnerCommandInput {
 public:
  WorkbenchSpinnerInput(std::string id, int min, int max, int step, int v)
      : WorkbenchCommandInput(std::move(id)), min_(min), max_(max), step_(step), value_(v) {}
  int value() override;
  // Values outside the limits are refused.
  bool value(int v) override;
  int minimumValue() override;
  int maximumValue() override;
  int spinStep() override;
  int rawValue() const { return value_; }
  void setRaw(int v) { value_ = v; }

 private:
  int min_, max_, step_, value_;
};

class WorkbenchTextBoxInput : public WorkbenchCommandInput, public TextBoxCommandInput {
 public:
  WorkbenchTextBoxInput(std::string id, std::string text, int rows, bool readOnly)
      : WorkbenchCommandInput(std::move(id)), text_(std::move(text)), rows_(rows), readOnly_(readOnly) {}
  std::string text() override;
  bool text(const std::string& value) override;
  std::string formattedText() override;
  bool formattedText(const std::string& value) override;
  bool isReadOnly() override;
  int numRows() override;
  const std::string& rawText() const { return text_; }

 private:
  std::string text_;
  int rows_;
  bool readOnly_;
};

class WorkbenchListInput;

class WorkbenchListItem : public ListItem {
 public:
  WorkbenchListItem(WorkbenchListInput* owner, std::string name, std::string icon)
      : owner_(owner), name_(std::move(name)), icon_(std::move(icon)) {}
  std::string name() override;
  bool name(const std::string& value) override;
  int index() override;
  bool isSelected() override;
  bool isSelected(bool value) override;
  std::string icon() override;
  const std::string& rawName() const { return name_; }
  bool rawSelected() const { return selected_; }

 private:
  friend class WorkbenchListInput;
  friend class WorkbenchListItems;
  WorkbenchListInput* owner_;  // empty once the item was cleared away
  std::string name_, icon_;
  bool selected_ = false;
};

class WorkbenchListItems : public ListItems {
 public:
  explicit WorkbenchListItems(WorkbenchListInput* owner) : owner_(owner) {}
  std::size_t count() const override;
  Ptr<ListItem> item(std::size_t index) const override;
  // Fault switch "ListItems.add"; "ListItems.add.icon" refuses an item with an icon only.
  Ptr<ListItem> add(const std::string& name, bool isSelected, const std::string& icon = "") override;
  bool clear() override;
  const std::vector<std::shared_ptr<WorkbenchListItem>>& raw() const { return items_; }

 private:
  friend class WorkbenchListInput;
  friend class WorkbenchListItem;
  WorkbenchListInput* owner_;
  std::vector<std::shared_ptr<WorkbenchListItem>> items_;
};

// A single-choice list: a drop-down or a radio-button group.
class WorkbenchListInput : public WorkbenchCommandInput, public virtual ListCommandInput {
 public:
  WorkbenchListInput(std::string id, bool radio, DropDownStyles style);
  Ptr<ListItems> listItems() override;
  Ptr<ListItem> selectedItem() override;
  bool isRadioGroup() const { return radio_; }
  DropDownStyles rawStyle() const { return style_; }
  std::shared_ptr<WorkbenchListItems> items() { return items_; }
  // Selects item `index` (or none for -1) without raising anything.
  void selectRaw(int index);
  int rawSelectedIndex() const;

 private:
  friend class WorkbenchListItem;
  friend class WorkbenchListItems;
  bool radio_;
  DropDownStyles style_;
  std::shared_ptr<WorkbenchListItems> items_;
};

class WorkbenchSelection : public Selection {
 public:
  explicit WorkbenchSelection(Ptr<Base> e) : entity_(std::move(e)) {}
  Ptr<Base> entity() override;

 private:
  Ptr<Base> entity_;
};

class WorkbenchSelectionInput : public WorkbenchCommandInput, public SelectionCommandInput {
 public:
  WorkbenchSelectionInput(std::string id, std::string prompt)
      : WorkbenchCommandInput(std::move(id)), prompt_(std::move(prompt)) {}
  bool addSelectionFilter(const std::string& filter) override;
  bool setSelectionLimits(int minimum, int maximum = 0) override;
  int selectionCount() override;
  Ptr<Selection> selection(int index) override;
  bool clearSelection() override;
  bool addSelection(const Ptr<Base>& entity) override;
  const std::vector<std::string>& filters() const { return filters_; }
  int minimum() const { return min_; }
  int maximum() const { return max_; }
  const std::string& prompt() const { return prompt_; }
  const std::vector<Ptr<Base>>& raw() const { return entities_; }
  // True when the entity passes the filters ("Faces": a BRep face) and the upper limit.
  bool accepts(const Ptr<Base>& entity) const;
  void setRaw(std::vector<Ptr<Base>> entities) { entities_ = std::move(entities); }

 private:
  std::string prompt_;
  std::vector<std::string> filters_;
  int min_ = 1, max_ = 0;
  std::vector<Ptr<Base>> entities_;
};

class WorkbenchDropDownInput : public WorkbenchListInput, public DropDownCommandInput {
 public:
  WorkbenchDropDownInput(std::string id, DropDownStyles style) : WorkbenchListInput(std::move(id), false, style) {}
  DropDownStyles dropDownStyle() override;
};

class WorkbenchRadioGroupInput : public WorkbenchListInput, public RadioButtonGroupCommandInput {
 public:
  explicit WorkbenchRadioGroupInput(std::string id)
      : WorkbenchListInput(std::move(id), true, DropDownStyles::TextListDropDownStyle) {}
};

// Parses a length expression ("0.01 mm", "2.5 cm", "1 in", "0.3 m" or a bare number in
// centimetres) into centimetres; no value for an unreadable text.
std::optional<double> parseLengthExpression(const std::string& expression);

class WorkbenchCommandInputs : public CommandInputs {
 public:
  WorkbenchCommandInputs() = default;
  WorkbenchCommandInputs(std::shared_ptr<DialogLink> link, WorkbenchGroupInput* tab)
      : link_(std::move(link)), tab_(tab) {}
  std::size_t count() const override;
  Ptr<CommandInput> item(std::size_t index) const override;
  Ptr<CommandInput> itemById(const std::string& id) override;

  // Fault switches "CommandInputs.<add member>"; a refused tab or radio group is what a host
  // without them does.
  Ptr<TabCommandInput> addTabCommandInput(const std::string& id, const std::string& name) override;
  Ptr<SelectionCommandInput> addSelectionInput(const std::string& id, const std::string& name,
                                               const std::string& prompt) override;
  Ptr<BoolValueCommandInput> addBoolValueInput(const std::string& id, const std::string& name, bool isCheckBox,
                                               const std::string& resourceFolder = "",
                                               bool initialValue = false) override;
  Ptr<DropDownCommandInput> addDropDownCommandInput(const std::string& id, const std::string& name,
                                                    DropDownStyles style) override;
  Ptr<RadioButtonGroupCommandInput> addRadioButtonGroupCommandInput(const std::string& id,
                                                                    const std::string& name) override;
  Ptr<ValueCommandInput> addValueInput(const std::string& id, const std::string& name, const std::string& unitType,
                                       const Ptr<ValueInput>& initialValue) override;
  Ptr<IntegerSpinnerCommandInput> addIntegerSpinnerCommandInput(const std::string& id, const std::string& name,
                                                                int min, int max, int spinStep,
                                                                int initialValue) override;
  Ptr<TextBoxCommandInput> addTextBoxCommandInput(const std::string& id, const std::string& name,
                                                  const std::string& formattedText, int numRows,
                                                  bool isReadOnly) override;

  // Building a dialog directly (the workbench's own helpers).
  std::shared_ptr<WorkbenchValueInput> addValue(const std::string& id, double value);
  std::shared_ptr<WorkbenchGroupInput> addGroup(const std::string& id);
  std::shared_ptr<WorkbenchCommandInput> addPlain(const std::string& id);
  void add(Ptr<CommandInput> input);

  const std::shared_ptr<DialogLink>& link() const { return link_; }
  const std::vector<Ptr<CommandInput>>& raw() const { return inputs_; }

 private:
  void place(const std::shared_ptr<WorkbenchCommandInput>& input, const std::string& label);
  std::vector<Ptr<CommandInput>> inputs_;
  std::shared_ptr<DialogLink> link_;
  WorkbenchGroupInput* tab_ = nullptr;
};

class WorkbenchCommandEventArgs : public CommandEventArgs {
 public:
  explicit WorkbenchCommandEventArgs(Ptr<Command> c) : command_(std::move(c)) {}
  Ptr<Command> command() override { return command_; }
  bool executeFailed() override;
  // Fault switch "CommandEventArgs.executeFailed.set".
  bool executeFailed(bool value) override;
  // Fault switch "CommandEventArgs.isValidResult".
  bool isValidResult() override;
  bool rawFailed() const { return failed_; }
  void setValidResult(bool value) { validResult_ = value; }

 private:
  Ptr<Command> command_;
  bool failed_ = false;
  bool validResult_ = true;
};

// How the add-in's own value writes reach the input-changed event: at once (inside the write)
// or queued to the next pump of host events.
enum class AddinWriteEcho { Immediate, NextPump };

// What the scripted user's OK achieved.
enum class OkOutcome { Refused, Executed, ExecuteFailed };

class WorkbenchCommand : public Command, public std::enable_shared_from_this<WorkbenchCommand> {
 public:
  explicit WorkbenchCommand(std::string definitionId, std::shared_ptr<EventQueue> queue = nullptr);
  Ptr<CommandInputs> commandInputs() override;
  std::string parentCommandDefinitionId() override;
  bool isRepeatable() override;
  bool isRepeatable(bool value) override;
  std::string okButtonText() override;
  bool okButtonText(const std::string& value) override;
  bool isOKButtonVisible() override;
  bool isOKButtonVisible(bool value) override;
  Ptr<InputChangedEvent> inputChanged() override;
  Ptr<ValidateInputsEvent> validateInputs() override;
  Ptr<CommandEvent> execute() override;
  Ptr<CommandEvent> destroy() override;
  std::shared_ptr<WorkbenchCommandInputs> inputs() { return inputs_; }
  // The execute event as the host sees it, without the add-in's switch.
  const std::shared_ptr<WorkbenchEvent<CommandEventHandler>>& executeEvent() const { return execute_; }

  // Switches of the workbench.
  void setAddinWriteEcho(AddinWriteEcho mode) { echo_ = mode; }
  // The design whose transaction an execute runs in (none: no transaction).
  void setDesign(Ptr<WorkbenchDesign> design) { design_ = std::move(design); }
  // When set, the host destroys every custom graphics group of the design (setDesign) each time
  // an input-changed handler has returned, even though the drawing succeeded.
  void setDestroyGraphicsAfterInputChanged(bool on) { destroyGraphicsAfterChanged_ = on; }
  // Called once the command has ended (after destroy).
  void setOnTerminated(std::function<void()> fn) { onTerminated_ = std::move(fn); }
  // Lets go of the handlers connected to the command's events, as the host does once a command
  // has ended: a handler that holds its command would otherwise keep both alive for good.
  void releaseHandlers();

  // The scripted user. Each change raises input-changed (with the active tab's inputs) and
  // then validate; a change of an input on another tab shows that tab first. Each answers
  // false, changing nothing, when the input is missing, disabled, hidden or of another kind,
  // or the value is not one the input takes.
  bool userSelect(const std::string& id, const std::vector<Ptr<Base>>& entities);
  bool userEdit(const std::string& id, double valueCm);
  bool userEditExpression(const std::string& id, const std::string& expression);
  bool userSetSpinner(const std::string& id, int value);
  bool userCheck(const std::string& id, bool value);
  bool userPress(const std::string& id);
  bool userPick(const std::string& id, int itemIndex);
  bool userShowTab(const std::string& id);
  // OK: refused while the dialog is closed, the OK button hidden or the last validate said the
  // inputs are not valid; otherwise execute (in the design's transaction, rolled back when the
  // handler sets executeFailed), then destroy.
  OkOutcome userOK();
  // Cancel: destroy, without execute.
  bool userCancel();
  // The host carries out a native command's dialog: its execute event fires (outside any
  // transaction of the add-in), with the host's verdict on the result.
  void fireNativeExecute(bool validResult = true);

  // Fires validate now and answers areInputsValid.
  bool validateNow();
  bool okAllowed() const { return inputsValid_; }
  bool isOpen() const { return open_; }
  // The tab page the user sees: the one shown last, else the first tab (none without tabs).
  WorkbenchGroupInput* activeTab() const;
  std::shared_ptr<WorkbenchCommandInput> find(const std::string& id) const;
  int inputChangedCount() const { return inputChangedCount_; }
  int validateCount() const { return validateCount_; }
  const std::string& rawOkText() const { return okText_; }
  bool rawRepeatable() const { return repeatable_; }
  bool rawOkVisible() const { return okVisible_; }

 private:
  void raiseChanged(WorkbenchCommandInput& input);
  void addinWrote(WorkbenchCommandInput& input);
  template <class T>
  std::shared_ptr<T> userTarget(const std::string& id);
  std::string definitionId_;
  std::shared_ptr<EventQueue> queue_;
  std::shared_ptr<DialogLink> link_;
  std::shared_ptr<WorkbenchCommandInputs> inputs_;
  bool repeatable_ = true;
  std::string okText_ = "OK";
  bool okVisible_ = true;
  bool inputsValid_ = true;
  bool open_ = true;
  AddinWriteEcho echo_ = AddinWriteEcho::Immediate;
  Ptr<WorkbenchDesign> design_;
  bool destroyGraphicsAfterChanged_ = false;
  std::function<void()> onTerminated_;
  WorkbenchGroupInput* activeTab_ = nullptr;
  int inputChangedCount_ = 0;
  int validateCount_ = 0;
  std::shared_ptr<WorkbenchEvent<InputChangedEventHandler>> inputChanged_;
  std::shared_ptr<WorkbenchEvent<ValidateInputsEventHandler>> validate_;
  std::shared_ptr<WorkbenchEvent<CommandEventHandler>> execute_;
  std::shared_ptr<WorkbenchEvent<CommandEventHandler>> destroy_;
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
  // The user presses the command's button: as execute(), which is the add-in's call, without
  // its switch.
  bool userPress();
  // The commands the definition made go with it: their handlers are let go.
  ~WorkbenchCommandDefinition() override;
  // Lets go of the handlers of the definition's event and of its commands'.
  void releaseHandlers();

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
  // Lets go of the handlers of every definition and of its commands.
  void releaseHandlers();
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
  // Told the command's id when a command of these definitions ends (OK or Cancel); the user
  // interface fires its command-terminated event from here.
  std::function<void(const std::string&)> onTerminated;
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
