#pragma once
// The inputs of the workbench's own command dialogs: rows of list items, check boxes and
// selection inputs, each with a label, tooltip and class names the add-in can read.
// Items may be bare icons (empty texts). Fault switches: "ListItem.isSelected.set" and
// "ChoiceCommandInput.selectedItem.set" (Throw; Fail: the write answers false),
// "ChoiceCommandInput.listItems" (Throw; Empty: no items).
#include <memory>
#include <string>
#include <vector>

#include "platform/api/native_inputs.hpp"
#include "platform/workbench/ui_commands.hpp"

namespace platform::workbench {

class NativeChoiceInput;

class NativeListItem : public ListItem {
 public:
  NativeListItem(std::weak_ptr<NativeChoiceInput> row, std::string name) : row_(std::move(row)), name_(std::move(name)) {}
  std::string name() override { return name_; }
  bool name(const std::string&) override { return false; }  // a native row's texts are the host's
  int index() override;
  std::string icon() override { return ""; }
  bool isSelected() override;
  bool isSelected(bool value) override;
  const std::string& rawName() const { return name_; }

 private:
  std::weak_ptr<NativeChoiceInput> row_;
  std::string name_;
};

// Shared texts of every native input.
class NativeDescribed : public WorkbenchCommandInput, public DescribedCommandInput {
 public:
  NativeDescribed(std::string id, std::string name, std::string classType)
      : WorkbenchCommandInput(std::move(id)), name_(std::move(name)), class_(std::move(classType)) {}
  std::string name() override { return name_; }
  std::string tooltip() override { return tooltip_; }
  std::string objectType() override { return class_; }
  std::string classType() override { return class_; }
  std::string tooltip_;

 private:
  std::string name_, class_;
};

class NativeChoiceInput : public NativeDescribed,
                          public ChoiceCommandInput,
                          public std::enable_shared_from_this<NativeChoiceInput> {
 public:
  NativeChoiceInput(std::string id, std::string name) : NativeDescribed(std::move(id), std::move(name), "ButtonRowCommandInput") {}
  // Makes the row's items; the first is selected.
  static std::shared_ptr<NativeChoiceInput> create(const std::string& id, const std::string& name,
                                                   const std::vector<std::string>& items);
  Ptr<ListItems> listItems() override;
  Ptr<ListItem> selectedItem() override;
  bool selectedItem(const Ptr<ListItem>& item) override;

  int selectedIndex() const { return selected_; }
  void select(int index) { selected_ = index; }
  const std::vector<std::shared_ptr<NativeListItem>>& items() const { return items_; }
  int indexOf(const NativeListItem* item) const;

 private:
  std::vector<std::shared_ptr<NativeListItem>> items_;
  int selected_ = -1;
};

class NativeBoolInput : public NativeDescribed, public BoolCommandInput {
 public:
  NativeBoolInput(std::string id, std::string name, bool checked)
      : NativeDescribed(std::move(id), std::move(name), "BoolValueCommandInput"), checked_(checked) {}
  bool isChecked() override { return checked_; }
  bool isChecked(bool value) override;

 private:
  bool checked_;
};

// A selection input: valid while it holds at least `minimum` entities of the active selection.
class NativeSelectionInput : public NativeDescribed, public CheckedCommandInput {
 public:
  NativeSelectionInput(std::string id, std::string name, std::function<std::size_t()> selected, std::size_t minimum = 1)
      : NativeDescribed(std::move(id), std::move(name), "SelectionCommandInput"),
        selected_(std::move(selected)),
        minimum_(minimum) {}
  bool isValidResult() override { return selected_() >= minimum_; }

 private:
  std::function<std::size_t()> selected_;
  std::size_t minimum_;
};

}  // namespace platform::workbench
