// Command inputs, the command's dialog events and the scripted user of the workbench host.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "platform/workbench/custom_graphics.hpp"
#include "platform/workbench/faults.hpp"
#include "platform/workbench/transaction.hpp"
#include "platform/workbench/ui_commands.hpp"

namespace platform::workbench {

// The switches of the events made here (see WorkbenchEvent).
const SwitchNames kCommandEventSwitches{
    {"Command.inputChanged", "Command.validateInputs", "Command.execute", "Command.destroy"}, {"add", "remove"}};

namespace {

// A property write: refused when its fault switch is armed (any kind).
bool refused(const std::string& member) { return enter(member).has_value(); }

// Stored lengths are centimetres and the text is millimetres, so 2.54 gives "25.4 mm". Twelve
// significant digits keep the rounding noise of the multiplication out of the text.
std::string lengthText(double cm) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.12g mm", cm * 10.0);
  return buf;
}

}  // namespace

// --- the common input ---------------------------------------------------------------

void WorkbenchCommandInput::attach(std::shared_ptr<DialogLink> link, WorkbenchGroupInput* tab, std::string label) {
  // Called from place when the input joins a collection, and a second time by addTabCommandInput,
  // which replaces the label. A null tab means the input sits at the root of the dialog.
  link_ = std::move(link);
  tab_ = tab;
  label_ = std::move(label);
}

// Setters call this after the new value is stored, so whoever is told can read it back. The
// input's own onChange hook runs first, then the link carries the write to the command. An input
// without a link stops after the hook.
void WorkbenchCommandInput::changedByAddin() {
  if (onChange) onChange(id_);
  if (link_ && link_->addinWrite) link_->addinWrite(*this);
}

// Getters of plain values call enter but ignore its result, so the stored value is returned even
// when a fault is reported. Getters of pointers return null in that case instead.
std::string WorkbenchCommandInput::id() {
  enter("CommandInput.id");
  return id_;
}
bool WorkbenchCommandInput::isEnabled() {
  enter("CommandInput.isEnabled");
  return enabled_;
}
// Flag setters like this one store the state without raising input-changed. The scripted user sees
// the flag later, when userTarget refuses a disabled or hidden input.
bool WorkbenchCommandInput::isEnabled(bool value) {
  if (refused("CommandInput.setIsEnabled")) return false;
  enabled_ = value;
  return true;
}
bool WorkbenchCommandInput::isVisible() {
  enter("CommandInput.isVisible");
  return visible_;
}
bool WorkbenchCommandInput::isVisible(bool value) {
  if (refused("CommandInput.isVisible.set")) return false;
  visible_ = value;
  return true;
}
bool WorkbenchCommandInput::isFullWidth() {
  enter("CommandInput.isFullWidth");
  return fullWidth_;
}
bool WorkbenchCommandInput::isFullWidth(bool value) {
  if (refused("CommandInput.isFullWidth.set")) return false;
  fullWidth_ = value;
  return true;
}
bool WorkbenchCommandInput::hasFocus() {
  enter("CommandInput.hasFocus");
  return focus_;
}
bool WorkbenchCommandInput::hasFocus(bool value) {
  if (refused("CommandInput.hasFocus.set")) return false;
  focus_ = value;
  return true;
}
std::string WorkbenchCommandInput::tooltip() {
  enter("CommandInput.tooltip");
  return tooltip_;
}
bool WorkbenchCommandInput::tooltip(const std::string& value) {
  if (refused("CommandInput.tooltip.set")) return false;
  tooltip_ = value;
  return true;
}
// A plain input has no children, so null is the normal answer here and not a sign of a fault.
// Group inputs override this with their own collection.
Ptr<CommandInputs> WorkbenchCommandInput::children() {
  enter("CommandInput.children");
  return nullptr;
}

// --- value inputs -------------------------------------------------------------------

std::optional<double> parseLengthExpression(const std::string& expression) {
  const char* text = expression.c_str();
  char* end = nullptr;
  double number = std::strtod(text, &end);
  // strtod leaves end at the start when it finds no number, as with "abc" or an empty text. It
  // also accepts "inf" and "nan" and overflows to infinity, so the finite test is needed as well.
  if (end == text || !std::isfinite(number)) return std::nullopt;
  std::string unit(end);
  // All white space is dropped from what follows the number, so "5mm", "5 mm" and "5 mm " read
  // alike. The lambda takes an unsigned char because isspace is undefined for negative values.
  unit.erase(std::remove_if(unit.begin(), unit.end(), [](unsigned char c) { return std::isspace(c); }), unit.end());
  // The result is in centimetres and a bare number is taken as such: "3" gives 3, "25.4 mm" gives
  // 2.54 and "1 in" gives 2.54. Unit names are case-sensitive, and an unknown one yields no value.
  if (unit.empty() || unit == "cm") return number;
  if (unit == "mm") return number / 10.0;
  if (unit == "m") return number * 100.0;
  if (unit == "in") return number * 2.54;
  return std::nullopt;
}

double WorkbenchValueInput::value() {
  enter("ValueCommandInput.value");
  return value_;
}
bool WorkbenchValueInput::value(double v) {
  if (refused("ValueCommandInput.setValue")) return false;
  value_ = v;
  // The old text described the old value. Clearing it makes expression() build a new one from
  // value_.
  expression_.clear();
  changedByAddin();
  return true;
}
std::string WorkbenchValueInput::expression() {
  enter("ValueCommandInput.expression");
  // Text that was typed or supplied is returned as it was written. Without it the value is
  // formatted, so 1.5 reads as "15 mm".
  return expression_.empty() ? lengthText(value_) : expression_;
}
// Sets value and text together without a fault check or an event. A caller that acts for the user
// must call raiseChanged itself afterwards.
void WorkbenchValueInput::setRaw(double v, std::string expression) {
  value_ = v;
  expression_ = std::move(expression);
}

// Starts with an empty collection that has no dialog link, so children_ is not null from the
// outset. addGroup then passes in a linked collection through adopt.
WorkbenchGroupInput::WorkbenchGroupInput(std::string id)
    : WorkbenchCommandInput(std::move(id)), children_(std::make_shared<WorkbenchCommandInputs>()) {}

Ptr<CommandInputs> WorkbenchGroupInput::children() {
  if (enter("CommandInput.children")) return nullptr;
  return children_;
}

bool WorkbenchBoolInput::value() {
  enter("BoolValueCommandInput.value");
  return value_;
}
// Raises the change even when the new value equals the old one, unlike ListItem.isSelected, which
// returns early.
bool WorkbenchBoolInput::value(bool v) {
  if (refused("BoolValueCommandInput.value.set")) return false;
  value_ = v;
  changedByAddin();
  return true;
}

int WorkbenchSpinnerInput::value() {
  enter("IntegerSpinnerCommandInput.value");
  return value_;
}
bool WorkbenchSpinnerInput::value(int v) {
  if (refused("IntegerSpinnerCommandInput.value.set")) return false;
  // Both limits are allowed values. With limits 1 and 10, writing 11 is refused, not clamped: the
  // old value stays and no event is raised.
  if (v < min_ || v > max_) return false;
  value_ = v;
  changedByAddin();
  return true;
}
int WorkbenchSpinnerInput::minimumValue() {
  enter("IntegerSpinnerCommandInput.minimumValue");
  return min_;
}
int WorkbenchSpinnerInput::maximumValue() {
  enter("IntegerSpinnerCommandInput.maximumValue");
  return max_;
}
int WorkbenchSpinnerInput::spinStep() {
  enter("IntegerSpinnerCommandInput.spinStep");
  return step_;
}

// A text box's text is shown, not edited, so writing it raises nothing.
std::string WorkbenchTextBoxInput::text() {
  enter("TextBoxCommandInput.text");
  return text_;
}
bool WorkbenchTextBoxInput::text(const std::string& value) {
  if (refused("TextBoxCommandInput.text.set")) return false;
  text_ = value;
  return true;
}
std::string WorkbenchTextBoxInput::formattedText() {
  enter("TextBoxCommandInput.formattedText");
  return text_;
}
// Shares text_ with text(), so a write through either one is seen by both, and nothing is
// converted between them. The read-only flag does not block these writes.
bool WorkbenchTextBoxInput::formattedText(const std::string& value) {
  if (refused("TextBoxCommandInput.formattedText.set")) return false;
  text_ = value;
  return true;
}
bool WorkbenchTextBoxInput::isReadOnly() {
  enter("TextBoxCommandInput.isReadOnly");
  return readOnly_;
}
int WorkbenchTextBoxInput::numRows() {
  enter("TextBoxCommandInput.numRows");
  return rows_;
}

// --- lists --------------------------------------------------------------------------

std::string WorkbenchListItem::name() {
  enter("ListItem.name");
  return name_;
}
bool WorkbenchListItem::name(const std::string& value) {
  // clear() cuts the link to the owner, so an item that an add-in still holds can be read but no
  // longer changed.
  if (refused("ListItem.name.set") || !owner_) return false;
  name_ = value;
  return true;
}
int WorkbenchListItem::index() {
  enter("ListItem.index");
  // Position is not stored in the item but searched for in the owner's list on each call. A
  // removed item has no position, and that is reported by an exception, since any number could be
  // mistaken for a real index.
  if (!owner_) throw HostError("ListItem.index: the item was removed");
  const auto& items = owner_->items_->items_;
  for (std::size_t i = 0; i < items.size(); ++i)
    if (items[i].get() == this) return static_cast<int>(i);
  throw HostError("ListItem.index: the item was removed");
}
bool WorkbenchListItem::isSelected() {
  enter("ListItem.isSelected");
  return selected_;
}
bool WorkbenchListItem::isSelected(bool value) {
  if (refused("ListItem.isSelected.set") || !owner_) return false;
  // Writing the state the item already has succeeds without raising anything.
  if (selected_ == value) return true;
  if (value) {
    // Selecting goes through the owner so that the other items are deselected in the same pass.
    // Deselecting touches this item alone and can leave the list with nothing selected.
    owner_->selectRaw(index());
  } else {
    selected_ = false;
  }
  owner_->changedByAddin();
  return true;
}
std::string WorkbenchListItem::icon() {
  enter("ListItem.icon");
  return icon_;
}

std::size_t WorkbenchListItems::count() const {
  enter("ListItems.count");
  return items_.size();
}
Ptr<ListItem> WorkbenchListItems::item(std::size_t index) const {
  if (enter("ListItems.item")) return nullptr;
  // An index past the end gives null here, while WorkbenchSelectionInput::selection throws for
  // one.
  return index < items_.size() ? items_[index] : nullptr;
}
Ptr<ListItem> WorkbenchListItems::add(const std::string& name, bool isSelected, const std::string& icon) {
  if (enter("ListItems.add")) return nullptr;
  // The icon has a fault switch of its own, consulted just for items that bring an icon. It is
  // checked before the item is created, so a failure leaves the list unchanged.
  if (!icon.empty() && enter("ListItems.add.icon")) throw HostError("ListItems.add: the icon cannot be shown");
  auto item = std::make_shared<WorkbenchListItem>(owner_, name, icon);
  // The item must be in the list before it can be selected, because selectRaw finds it by
  // position: the third item added is selected as index 2.
  items_.push_back(item);
  // Adding an item selected is building the list, not a choice: no input-changed.
  if (isSelected) owner_->selectRaw(static_cast<int>(items_.size()) - 1);
  return item;
}
bool WorkbenchListItems::clear() {
  if (refused("ListItems.clear")) return false;
  // An add-in may still hold items after the list has dropped them. Clearing owner_ is what makes
  // their index() throw and their setters return false. The clearing itself raises no
  // input-changed.
  for (auto& it : items_) it->owner_ = nullptr;
  items_.clear();
  return true;
}

WorkbenchListInput::WorkbenchListInput(std::string id, bool radio, DropDownStyles style)
    : WorkbenchCommandInput(std::move(id)), radio_(radio), style_(style),
      items_(std::make_shared<WorkbenchListItems>(this)) {}

Ptr<ListItems> WorkbenchListInput::listItems() {
  if (enter("ListCommandInput.listItems")) return nullptr;
  return items_;
}
// Returns null both for a fault and for a list with no selection.
Ptr<ListItem> WorkbenchListInput::selectedItem() {
  if (enter("ListCommandInput.selectedItem")) return nullptr;
  for (auto& it : items_->items_)
    if (it->selected_) return it;
  return nullptr;
}
// One pass sets the matching item and clears the others, which keeps at most one item selected. An
// index that matches nothing, such as -1, clears the whole selection. No event is raised; callers
// do that where it is wanted.
void WorkbenchListInput::selectRaw(int index) {
  for (std::size_t i = 0; i < items_->items_.size(); ++i)
    items_->items_[i]->selected_ = static_cast<int>(i) == index;
}
// Gives -1 when nothing is selected, a value that selectRaw accepts and turns back into an empty
// selection.
int WorkbenchListInput::rawSelectedIndex() const {
  for (std::size_t i = 0; i < items_->items_.size(); ++i)
    if (items_->items_[i]->selected_) return static_cast<int>(i);
  return -1;
}
DropDownStyles WorkbenchDropDownInput::dropDownStyle() {
  enter("DropDownCommandInput.dropDownStyle");
  return rawStyle();
}

// --- selection ----------------------------------------------------------------------

Ptr<Base> WorkbenchSelection::entity() {
  if (enter("Selection.entity")) return nullptr;
  return entity_;
}

bool WorkbenchSelectionInput::addSelectionFilter(const std::string& filter) {
  if (refused("SelectionCommandInput.addSelectionFilter")) return false;
  // The name is stored without a check. Of the stored filters, accepts() acts on "Faces"; other
  // names do not narrow what can be picked.
  filters_.push_back(filter);
  return true;
}
bool WorkbenchSelectionInput::setSelectionLimits(int minimum, int maximum) {
  if (refused("SelectionCommandInput.setSelectionLimits")) return false;
  // A maximum of 0 means no upper limit, so (1, 0) is accepted while (3, 2) is refused. A refused
  // call keeps both old limits. Entities already held are not checked against the new ones.
  if (minimum < 0 || maximum < 0 || (maximum > 0 && maximum < minimum)) return false;
  min_ = minimum;
  max_ = maximum;
  return true;
}
int WorkbenchSelectionInput::selectionCount() {
  enter("SelectionCommandInput.selectionCount");
  return static_cast<int>(entities_.size());
}
Ptr<Selection> WorkbenchSelectionInput::selection(int index) {
  if (enter("SelectionCommandInput.selection")) return nullptr;
  if (index < 0 || index >= static_cast<int>(entities_.size())) throw HostError("SelectionCommandInput.selection: index out of range");
  // The wrapper is made anew on each call, so two calls with the same index return different
  // Selection objects for the same entity.
  return std::make_shared<WorkbenchSelection>(entities_[index]);
}
bool WorkbenchSelectionInput::clearSelection() {
  if (refused("SelectionCommandInput.clearSelection")) return false;
  entities_.clear();
  // Raised even when the selection was already empty.
  changedByAddin();
  return true;
}
// The test shared by add-in writes and the scripted user, so both are held to the same filters.
// Null is refused before the filters are looked at, since they ask the entity for its type.
bool WorkbenchSelectionInput::accepts(const Ptr<Base>& entity) const {
  if (!entity) return false;
  for (const auto& f : filters_)
    if (f == "Faces" && entity->objectType() != "BRepFace") return false;
  return true;
}
bool WorkbenchSelectionInput::addSelection(const Ptr<Base>& entity) {
  if (refused("SelectionCommandInput.addSelection")) return false;
  if (!accepts(entity)) return false;
  // Counts what is already held: with a maximum of 2, the third entity is refused and no change is
  // raised. A maximum of 0 skips the test.
  if (max_ > 0 && static_cast<int>(entities_.size()) >= max_) return false;
  entities_.push_back(entity);
  changedByAddin();
  return true;
}

// --- collections --------------------------------------------------------------------

std::size_t WorkbenchCommandInputs::count() const {
  enter("CommandInputs.count");
  return inputs_.size();
}
Ptr<CommandInput> WorkbenchCommandInputs::item(std::size_t index) const {
  if (enter("CommandInputs.item")) return nullptr;
  return index < inputs_.size() ? inputs_[index] : nullptr;
}
Ptr<CommandInput> WorkbenchCommandInputs::itemById(const std::string& id) {
  if (enter("CommandInputs.itemById")) return nullptr;
  // The host's own look-up reaches the inputs of this collection only, not those of
  // its groups and tabs.
  for (auto& in : inputs_) {
    // The collection stores inputs by their interface, so the cast is needed to reach rawId(),
    // which compares ids without passing the CommandInput.id fault switch.
    auto* w = dynamic_cast<WorkbenchCommandInput*>(in.get());
    if (w && w->rawId() == id) return in;
  }
  return nullptr;
}

// The common path by which the add functions below put an input in the collection. The id is
// checked before anything is stored, so a duplicate throws and leaves the collection as it was.
void WorkbenchCommandInputs::place(const std::shared_ptr<WorkbenchCommandInput>& input, const std::string& label) {
  const auto& id = input->rawId();
  // With a link, ids are unique across the whole dialog, groups and tabs included, because all its
  // collections share one list. An id used on one tab is therefore refused on another. Without a
  // link, the check covers just this collection.
  if (link_) {
    if (std::find(link_->ids.begin(), link_->ids.end(), id) != link_->ids.end())
      throw HostError("CommandInputs: the id \"" + id + "\" is already in use");
    link_->ids.push_back(id);
  } else {
    for (auto& in : inputs_) {
      auto* w = dynamic_cast<WorkbenchCommandInput*>(in.get());
      if (w && w->rawId() == id) throw HostError("CommandInputs: the id \"" + id + "\" is already in use");
    }
  }
  // Attaching comes before the input is listed, so an input found through the collection already
  // knows its link, tab and label.
  input->attach(link_, tab_, label);
  inputs_.push_back(input);
}

// Skips place: the id is not checked and no link or tab is attached here. Writes to an input that
// has no link do not reach the command.
void WorkbenchCommandInputs::add(Ptr<CommandInput> input) { inputs_.push_back(std::move(input)); }

Ptr<TabCommandInput> WorkbenchCommandInputs::addTabCommandInput(const std::string& id, const std::string& name) {
  if (enter("CommandInputs.addTabCommandInput")) return nullptr;
  // tab_ is set on collections inside a tab or group, so this refuses a tab within a tab. It is
  // tested before addGroup, which would otherwise already have used up the id.
  if (tab_) throw HostError("CommandInputs.addTabCommandInput: tabs belong on the root collection");
  auto tab = addGroup(id);
  // addGroup used the id as the label; this second attach puts the display name in its place. The
  // tab stays null because a page belongs to the root, which is how userShowTab recognises it.
  tab->attach(link_, nullptr, name);
  return tab;
}

Ptr<SelectionCommandInput> WorkbenchCommandInputs::addSelectionInput(const std::string& id, const std::string& name,
                                                                     const std::string& prompt) {
  if (enter("CommandInputs.addSelectionInput")) return nullptr;
  auto in = std::make_shared<WorkbenchSelectionInput>(id, prompt);
  place(in, name);
  return in;
}
// The unnamed string argument is ignored. isCheckBox decides which scripted action works later:
// userCheck for a check box, userPress for a button.
Ptr<BoolValueCommandInput> WorkbenchCommandInputs::addBoolValueInput(const std::string& id, const std::string& name,
                                                                     bool isCheckBox, const std::string&,
                                                                     bool initialValue) {
  if (enter("CommandInputs.addBoolValueInput")) return nullptr;
  auto in = std::make_shared<WorkbenchBoolInput>(id, isCheckBox, initialValue);
  place(in, name);
  return in;
}
Ptr<DropDownCommandInput> WorkbenchCommandInputs::addDropDownCommandInput(const std::string& id,
                                                                          const std::string& name,
                                                                          DropDownStyles style) {
  if (enter("CommandInputs.addDropDownCommandInput")) return nullptr;
  auto in = std::make_shared<WorkbenchDropDownInput>(id, style);
  place(in, name);
  return in;
}
Ptr<RadioButtonGroupCommandInput> WorkbenchCommandInputs::addRadioButtonGroupCommandInput(const std::string& id,
                                                                                          const std::string& name) {
  if (enter("CommandInputs.addRadioButtonGroupCommandInput")) return nullptr;
  auto in = std::make_shared<WorkbenchRadioGroupInput>(id);
  place(in, name);
  return in;
}
Ptr<ValueCommandInput> WorkbenchCommandInputs::addValueInput(const std::string& id, const std::string& name,
                                                             const std::string& unitType,
                                                             const Ptr<ValueInput>& initialValue) {
  if (enter("CommandInputs.addValueInput")) return nullptr;
  // The unit type is checked but not stored. It does not affect how the initial value is read.
  if (unitType != "mm" && unitType != "cm" && unitType != "")
    throw HostError("CommandInputs.addValueInput: unknown unit type \"" + unitType + "\"");
  if (!initialValue) throw ArgumentError("CommandInputs.addValueInput: no initial value");
  // A string goes through the length parser and can fail; a real number is taken directly as
  // centimetres.
  std::optional<double> cm = initialValue->isString() ? parseLengthExpression(initialValue->stringValue())
                                                      : std::optional<double>(initialValue->realValue());
  if (!cm) throw HostError("CommandInputs.addValueInput: cannot read \"" + initialValue->stringValue() + "\"");
  auto in = std::make_shared<WorkbenchValueInput>(id, *cm);
  // Keeps the supplied text, so an initial "1 in" has the value 2.54 but its expression stays "1
  // in" and does not become "25.4 mm". An empty text for real numbers lets expression() format the
  // value.
  in->setRaw(*cm, initialValue->isString() ? initialValue->stringValue() : std::string());
  place(in, name);
  return in;
}
Ptr<IntegerSpinnerCommandInput> WorkbenchCommandInputs::addIntegerSpinnerCommandInput(
    const std::string& id, const std::string& name, int min, int max, int spinStep, int initialValue) {
  if (enter("CommandInputs.addIntegerSpinnerCommandInput")) return nullptr;
  // Equal limits are allowed and give a spinner with a single value. Bad limits throw here,
  // whereas a later write outside them just returns false.
  if (min > max || spinStep <= 0 || initialValue < min || initialValue > max)
    throw HostError("CommandInputs.addIntegerSpinnerCommandInput: inconsistent limits");
  auto in = std::make_shared<WorkbenchSpinnerInput>(id, min, max, spinStep, initialValue);
  place(in, name);
  return in;
}
Ptr<TextBoxCommandInput> WorkbenchCommandInputs::addTextBoxCommandInput(const std::string& id,
                                                                        const std::string& name,
                                                                        const std::string& formattedText,
                                                                        int numRows, bool isReadOnly) {
  if (enter("CommandInputs.addTextBoxCommandInput")) return nullptr;
  auto in = std::make_shared<WorkbenchTextBoxInput>(id, formattedText, numRows, isReadOnly);
  place(in, name);
  return in;
}

// Like addGroup and addPlain, this does not call enter, so it passes no fault switch, and it uses
// the id as the label. It returns the concrete type, giving the caller access to the raw methods.
std::shared_ptr<WorkbenchValueInput> WorkbenchCommandInputs::addValue(const std::string& id, double value) {
  auto in = std::make_shared<WorkbenchValueInput>(id, value);
  place(in, id);
  return in;
}
std::shared_ptr<WorkbenchGroupInput> WorkbenchCommandInputs::addGroup(const std::string& id) {
  auto in = std::make_shared<WorkbenchGroupInput>(id);
  place(in, id);
  // The group's own inputs share the dialog and sit on the tab the group belongs to (a
  // root-level group is a tab page of its own).
  auto* tab = tab_ ? tab_ : in.get();
  // For a group inside a tab page, the inner inputs record the page and not the group as their
  // tab. That lets userTarget bring the right page forward however deep the input is nested.
  in->adopt(std::make_shared<WorkbenchCommandInputs>(link_, tab));
  return in;
}
std::shared_ptr<WorkbenchCommandInput> WorkbenchCommandInputs::addPlain(const std::string& id) {
  auto in = std::make_shared<WorkbenchCommandInput>(id);
  place(in, id);
  return in;
}

// --- event arguments ----------------------------------------------------------------

bool WorkbenchCommandEventArgs::executeFailed() {
  enter("CommandEventArgs.executeFailed");
  return failed_;
}
bool WorkbenchCommandEventArgs::executeFailed(bool value) {
  if (refused("CommandEventArgs.executeFailed.set")) return false;
  failed_ = value;
  return true;
}
bool WorkbenchCommandEventArgs::isValidResult() {
  // A fault reads as false here, whatever was stored, unlike executeFailed, which returns its
  // stored flag.
  if (enter("CommandEventArgs.isValidResult")) return false;
  return validResult_;
}

namespace {

// Carries the changed input together with the inputs of the page in view. The two need not belong
// together: see raiseChanged.
class InputChangedArgs : public InputChangedEventArgs {
 public:
  InputChangedArgs(Ptr<CommandInput> input, Ptr<CommandInputs> inputs)
      : input_(std::move(input)), inputs_(std::move(inputs)) {}
  Ptr<CommandInput> input() override {
    if (enter("InputChangedEventArgs.input")) return nullptr;
    return input_;
  }
  Ptr<CommandInputs> inputs() override {
    if (enter("InputChangedEventArgs.inputs")) return nullptr;
    return inputs_;
  }

 private:
  Ptr<CommandInput> input_;
  Ptr<CommandInputs> inputs_;
};

// Starts out valid, so a dialog without a validating handler can be confirmed. The handlers of one
// firing share this object, so a later write replaces an earlier one.
class ValidateArgs : public ValidateInputsEventArgs {
 public:
  explicit ValidateArgs(Ptr<Command> c) : command_(std::move(c)) {}
  Ptr<Command> command() override { return command_; }
  bool areInputsValid() override {
    enter("ValidateInputsEventArgs.areInputsValid");
    return valid_;
  }
  bool areInputsValid(bool value) override {
    if (refused("ValidateInputsEventArgs.areInputsValid.set")) return false;
    valid_ = value;
    return true;
  }
  // Lets the command read the verdict without passing the fault switch of the public getter.
  bool rawValid() const { return valid_; }

 private:
  Ptr<Command> command_;
  bool valid_ = true;
};

// Searches depth first, testing a group's own id before its contents. Unlike itemById it descends
// into groups and tabs, so the command can reach an input by id at any level.
std::shared_ptr<WorkbenchCommandInput> findIn(const std::shared_ptr<WorkbenchCommandInputs>& inputs,
                                              const std::string& id) {
  for (const auto& item : inputs->raw()) {
    auto in = std::dynamic_pointer_cast<WorkbenchCommandInput>(item);
    if (!in) continue;
    if (in->rawId() == id) return in;
    if (auto g = std::dynamic_pointer_cast<WorkbenchGroupInput>(in))
      if (auto found = findIn(g->items(), id)) return found;
  }
  return nullptr;
}

}  // namespace

// --- the command --------------------------------------------------------------------

WorkbenchCommand::WorkbenchCommand(std::string definitionId, std::shared_ptr<EventQueue> queue)
    : definitionId_(std::move(definitionId)),
      queue_(std::move(queue)),
      link_(std::make_shared<DialogLink>()),
      inputs_(std::make_shared<WorkbenchCommandInputs>(link_, nullptr)),
      inputChanged_(std::make_shared<WorkbenchEvent<InputChangedEventHandler>>("Command.inputChanged")),
      validate_(std::make_shared<WorkbenchEvent<ValidateInputsEventHandler>>("Command.validateInputs")),
      execute_(std::make_shared<WorkbenchEvent<CommandEventHandler>>("Command.execute")),
      destroy_(std::make_shared<WorkbenchEvent<CommandEventHandler>>("Command.destroy")) {
  // Inputs added through place share this link, so an add-in write on any tab or nested group
  // arrives at addinWrote.
  link_->addinWrite = [this](WorkbenchCommandInput& input) { addinWrote(input); };
}

Ptr<CommandInputs> WorkbenchCommand::commandInputs() {
  if (enter("Command.commandInputs")) return nullptr;
  return inputs_;
}
std::string WorkbenchCommand::parentCommandDefinitionId() {
  enter("Command.parentCommandDefinitionId");
  return definitionId_;
}
bool WorkbenchCommand::isRepeatable() {
  enter("Command.isRepeatable");
  return repeatable_;
}
bool WorkbenchCommand::isRepeatable(bool value) {
  if (refused("Command.isRepeatable.set")) return false;
  repeatable_ = value;
  return true;
}
std::string WorkbenchCommand::okButtonText() {
  enter("Command.okButtonText");
  return okText_;
}
bool WorkbenchCommand::okButtonText(const std::string& value) {
  if (refused("Command.okButtonText.set")) return false;
  okText_ = value;
  return true;
}
bool WorkbenchCommand::isOKButtonVisible() {
  enter("Command.isOKButtonVisible");
  return okVisible_;
}
bool WorkbenchCommand::isOKButtonVisible(bool value) {
  if (refused("Command.isOKButtonVisible.set")) return false;
  okVisible_ = value;
  return true;
}
Ptr<InputChangedEvent> WorkbenchCommand::inputChanged() {
  if (enter("Command.inputChanged")) return nullptr;
  return inputChanged_;
}
Ptr<ValidateInputsEvent> WorkbenchCommand::validateInputs() {
  if (enter("Command.validateInputs")) return nullptr;
  return validate_;
}
Ptr<CommandEvent> WorkbenchCommand::execute() {
  if (enter("Command.execute")) return nullptr;
  return execute_;
}
Ptr<CommandEvent> WorkbenchCommand::destroy() {
  if (enter("Command.destroy")) return nullptr;
  return destroy_;
}

std::shared_ptr<WorkbenchCommandInput> WorkbenchCommand::find(const std::string& id) const {
  return findIn(inputs_, id);
}

// Fires the validation event and takes the verdict from the arguments afterwards. A closed dialog
// is reported as not valid without firing or counting anything.
bool WorkbenchCommand::validateNow() {
  if (!open_) return false;
  auto args = std::make_shared<ValidateArgs>(shared_from_this());
  ++validateCount_;
  validate_->fire(args);
  inputsValid_ = args->rawValid();
  return inputsValid_;
}

// Common end of add-in writes and scripted user actions. It looks the input up again by id, both
// to obtain a shared handle for the event and to ignore an input that is not part of this dialog.
void WorkbenchCommand::raiseChanged(WorkbenchCommandInput& input) {
  if (!open_) return;
  auto handle = find(input.rawId());
  if (!handle) return;
  // The host hands over the inputs of the page the user sees.
  auto* tab = activeTab();
  // When an add-in writes an input on tab B while tab A is in view, the handler gets A's inputs.
  // Since itemById does not cross into other tabs, looking up the changed input there gives null.
  // Without any tab the root collection is passed.
  Ptr<CommandInputs> visible = tab ? Ptr<CommandInputs>(tab->items()) : Ptr<CommandInputs>(inputs_);
  ++inputChangedCount_;
  inputChanged_->fire(std::make_shared<InputChangedArgs>(handle, visible));
  // The graphics go after the handlers have run and before validation, so a validating handler
  // already finds them gone.
  if (destroyGraphicsAfterChanged_ && design_)
    if (auto store = graphicsStoreOf(design_)) store->destroyAll();
  validateNow();
}

// Depending on echo_, the event either waits for the queue or is raised inside the add-in's own
// write, before the setter returns. Without a queue it is raised at once in both cases.
void WorkbenchCommand::addinWrote(WorkbenchCommandInput& input) {
  if (!open_) return;
  if (echo_ == AddinWriteEcho::NextPump && queue_) {
    // The queued call holds a weak reference and an id, not the input itself, because the command
    // may be gone by the time it runs. raiseChanged tests open_ again at that point. Two writes
    // before the pump give two events, and both show the later value.
    std::weak_ptr<WorkbenchCommand> self = shared_from_this();
    std::string id = input.rawId();
    queue_->post([self, id] {
      if (auto cmd = self.lock())
        if (auto in = cmd->find(id)) cmd->raiseChanged(*in);
    });
    return;
  }
  raiseChanged(input);
}

// Gatekeeper for the scripted user: the dialog must be open and the input present, enabled,
// visible, on a visible tab and of the requested type. Null means the action is refused.
template <class T>
std::shared_ptr<T> WorkbenchCommand::userTarget(const std::string& id) {
  if (!open_) return nullptr;
  auto in = find(id);
  if (!in || !in->rawEnabled() || !in->rawVisible()) return nullptr;
  if (in->tab() && in->tab()->rawVisible() == false) return nullptr;
  auto typed = std::dynamic_pointer_cast<T>(in);
  if (!typed) return nullptr;
  // A user has to open a page to touch an input on it, so a successful look-up switches to that
  // tab. This happens before the caller checks the value, so the page stays switched even if the
  // value is then refused.
  if (in->tab()) activeTab_ = in->tab();
  return typed;
}

// Until a tab has been chosen, the first group in the root collection counts as the page in view.
// Null means the dialog has no groups.
WorkbenchGroupInput* WorkbenchCommand::activeTab() const {
  if (activeTab_) return activeTab_;
  for (const auto& item : inputs_->raw())
    if (auto g = std::dynamic_pointer_cast<WorkbenchGroupInput>(item)) return g.get();
  return nullptr;
}

bool WorkbenchCommand::userShowTab(const std::string& id) {
  auto in = std::dynamic_pointer_cast<WorkbenchGroupInput>(find(id));
  // A group whose own tab is null sits at the root and is therefore a page; a group nested in a
  // page is refused. Switching raises no event.
  if (!open_ || !in || in->tab() != nullptr || !in->rawVisible()) return false;
  activeTab_ = in.get();
  return true;
}

// Replaces the whole selection, where addSelection appends. Count and filters are checked for the
// full list first, so one unsuitable entity leaves the old selection in place. An empty list
// clears it and still raises the change.
bool WorkbenchCommand::userSelect(const std::string& id, const std::vector<Ptr<Base>>& entities) {
  auto in = userTarget<WorkbenchSelectionInput>(id);
  if (!in) return false;
  if (in->maximum() > 0 && static_cast<int>(entities.size()) > in->maximum()) return false;
  for (const auto& e : entities)
    if (!in->accepts(e)) return false;
  in->setRaw(entities);
  raiseChanged(*in);
  return true;
}

bool WorkbenchCommand::userEdit(const std::string& id, double valueCm) {
  auto in = userTarget<WorkbenchValueInput>(id);
  if (!in || !std::isfinite(valueCm)) return false;
  in->setRaw(valueCm);
  raiseChanged(*in);
  return true;
}

bool WorkbenchCommand::userEditExpression(const std::string& id, const std::string& expression) {
  auto cm = parseLengthExpression(expression);
  auto in = userTarget<WorkbenchValueInput>(id);
  if (!in || !cm) return false;
  // The typed text is stored beside the parsed value: "2 in" sets 5.08 and expression() returns "2
  // in". Text that cannot be parsed changes nothing.
  in->setRaw(*cm, expression);
  raiseChanged(*in);
  return true;
}

bool WorkbenchCommand::userSetSpinner(const std::string& id, int value) {
  auto in = userTarget<WorkbenchSpinnerInput>(id);
  // Out-of-range values are refused here because setRaw is called without going through the
  // checked setter.
  if (!in || value < in->minimumValue() || value > in->maximumValue()) return false;
  in->setRaw(value);
  raiseChanged(*in);
  return true;
}

bool WorkbenchCommand::userCheck(const std::string& id, bool value) {
  auto in = userTarget<WorkbenchBoolInput>(id);
  // Check boxes and buttons share one class, so the wrong kind is turned away here, as userPress
  // does in reverse.
  if (!in || !in->isCheckBox()) return false;
  in->setRaw(value);
  raiseChanged(*in);
  return true;
}

bool WorkbenchCommand::userPress(const std::string& id) {
  auto in = userTarget<WorkbenchBoolInput>(id);
  if (!in || in->isCheckBox()) return false;
  // A button reads true while its press is handled.
  in->setRaw(true);
  raiseChanged(*in);
  // The release raises no second event, so handlers see one change per press, with the value true.
  in->setRaw(false);
  return true;
}

bool WorkbenchCommand::userPick(const std::string& id, int itemIndex) {
  auto in = userTarget<WorkbenchListInput>(id);
  // On an empty list this refuses whatever index is given. Picking the item that is already
  // selected goes through and raises the change again.
  if (!in || itemIndex < 0 || itemIndex >= static_cast<int>(in->items()->raw().size())) return false;
  in->selectRaw(itemIndex);
  raiseChanged(*in);
  return true;
}

OkOutcome WorkbenchCommand::userOK() {
  if (!open_ || !okVisible_) return OkOutcome::Refused;
  // Validation runs afresh instead of relying on inputsValid_. A refusal leaves the dialog open,
  // so the user can correct the inputs and try again.
  if (!validateNow()) return OkOutcome::Refused;
  // Holds the command until the end of this function, even if a handler or onTerminated_ drops the
  // last outside reference.
  auto self = shared_from_this();
  auto args = std::make_shared<WorkbenchCommandEventArgs>(self);
  std::unique_ptr<DesignTransaction> transaction;
  // Opened before the execute handlers run so that their changes to the design can be rolled back.
  // Without a design there is nothing to roll back, and a failure just shows in the result.
  if (design_) transaction = std::make_unique<DesignTransaction>(design_);
  execute_->fire(args);
  const bool failed = args->rawFailed();
  if (failed && transaction) transaction->rollback();
  // The transaction ends before the destroy event, so destroy handlers run outside it.
  transaction.reset();
  // Closed before destroy fires: inputs written by a destroy handler then raise neither
  // input-changed nor validation. A failed execute closes the dialog too.
  open_ = false;
  destroy_->fire(std::make_shared<WorkbenchCommandEventArgs>(self));
  releaseHandlers();
  if (onTerminated_) onTerminated_();
  return failed ? OkOutcome::ExecuteFailed : OkOutcome::Executed;
}

// Fires execute alone: no validation, no transaction, and the dialog stays as it is. The handlers'
// failure flag is not read.
void WorkbenchCommand::fireNativeExecute(bool validResult) {
  auto args = std::make_shared<WorkbenchCommandEventArgs>(shared_from_this());
  args->setValidResult(validResult);
  execute_->fire(args);
}

bool WorkbenchCommand::userCancel() {
  if (!open_) return false;
  // Same closing order as userOK, without validation or execute. Clearing open_ first also makes a
  // second cancel, even one from a destroy handler, return false.
  open_ = false;
  destroy_->fire(std::make_shared<WorkbenchCommandEventArgs>(shared_from_this()));
  releaseHandlers();
  if (onTerminated_) onTerminated_();
  return true;
}

// Must come after destroy has fired, since it drops the destroy handlers as well. From then on,
// none of the four events reaches a handler that was connected before.
void WorkbenchCommand::releaseHandlers() {
  inputChanged_->disconnectAll();
  validate_->disconnectAll();
  execute_->disconnectAll();
  destroy_->disconnectAll();
}

}  // namespace platform::workbench
