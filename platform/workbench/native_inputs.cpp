/*
 * Implements the choice rows and check boxes of a dialog. A row owns its items through shared
 * pointers and keeps the selection as a single index. Each item holds only a weak pointer back, so
 * it works out its index and selected state by asking the row. The setters with a body here call
 * enter() first and answer false, changing nothing, when it returns true.
 */
#include "platform/workbench/native_inputs.hpp"

#include "platform/workbench/faults.hpp"

namespace platform::workbench {
namespace {

// Holds its own copy of the item pointers, so the items outlive the row if a caller keeps this
// list; their index() is then -1.
class NativeItems : public ListItems {
 public:
  explicit NativeItems(std::vector<std::shared_ptr<NativeListItem>> items) : items_(std::move(items)) {}
  std::size_t count() const override {
    enter("ListItems.count");
    return items_.size();
  }
  Ptr<ListItem> item(std::size_t i) const override {
    if (enter("ListItems.item")) return nullptr;
    return i < items_.size() ? items_[i] : nullptr;
  }
  Ptr<ListItem> add(const std::string&, bool, const std::string&) override {
    throw HostError("ListItems.add: a native row's items are the host's");
  }
  bool clear() override { return false; }

 private:
  std::vector<std::shared_ptr<NativeListItem>> items_;
};

}  // namespace

int NativeListItem::index() {
  auto row = row_.lock();
  return row ? row->indexOf(this) : -1;
}

bool NativeListItem::isSelected() {
  auto row = row_.lock();
  return row && row->selectedIndex() == row->indexOf(this);
}

bool NativeListItem::isSelected(bool value) {
  if (enter("ListItem.isSelected.set")) return false;
  auto row = row_.lock();
  if (!row) throw HostError("ListItem.isSelected: the dialog is closed");
  const int index = row->indexOf(this);
  if (value) {
    // The row has one index, so moving it here also deselects the item that was selected before.
    row->select(index);
  } else if (row->selectedIndex() == index) {
    // Only the selected item can clear the selection: with item 2 selected, writing false to item
    // 0 changes nothing, while writing it to item 2 leaves -1, which selectedItem() answers as
    // null.
    row->select(-1);
  }
  return true;
}

std::shared_ptr<NativeChoiceInput> NativeChoiceInput::create(const std::string& id, const std::string& name,
                                                             const std::vector<std::string>& items) {
  auto row = std::make_shared<NativeChoiceInput>(id, name);
  // Items need a weak pointer to the row, so the row must already be owned by a shared_ptr; its
  // constructor could not make them.
  for (const auto& text : items) row->items_.push_back(std::make_shared<NativeListItem>(row, text));
  row->selected_ = items.empty() ? -1 : 0;
  return row;
}

int NativeChoiceInput::indexOf(const NativeListItem* item) const {
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (items_[i].get() == item) return static_cast<int>(i);
  }
  return -1;
}

Ptr<ListItems> NativeChoiceInput::listItems() {
  if (enter("ChoiceCommandInput.listItems")) return nullptr;
  return std::make_shared<NativeItems>(items_);
}

Ptr<ListItem> NativeChoiceInput::selectedItem() {
  // select() stores an index without checking it, so the range is tested on reading.
  if (selected_ < 0 || selected_ >= static_cast<int>(items_.size())) return nullptr;
  return items_[static_cast<std::size_t>(selected_)];
}

bool NativeChoiceInput::selectedItem(const Ptr<ListItem>& item) {
  if (enter("ChoiceCommandInput.selectedItem.set")) return false;
  // A null item or one of another type casts to null, which matches no stored item and so ends in
  // the throw below.
  const int index = indexOf(dynamic_cast<const NativeListItem*>(item.get()));
  if (index < 0) throw ArgumentError("ChoiceCommandInput.selectedItem: not an item of this row");
  selected_ = index;
  return true;
}

bool NativeBoolInput::isChecked(bool value) {
  if (enter("BoolCommandInput.isChecked.set")) return false;
  checked_ = value;
  return true;
}

}  // namespace platform::workbench
