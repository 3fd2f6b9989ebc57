#pragma once
// The inputs of the host's own (native) command dialogs as the add-in reads and fills them:
// rows of list items, check boxes, and the texts that describe an input. A native input
// offers only some of these; the add-in finds what an input offers by casting it, and an
// input that does not offer a member simply has none.
//
// Called only on the host's user-interface thread, as every host interface is (core.hpp).
#include <string>

#include "platform/api/commands.hpp"
#include "platform/api/core.hpp"

namespace platform {

// The texts that describe an input: its label, tooltip and the host's class names.
class DescribedCommandInput : public virtual CommandInput {
 public:
  virtual std::string name() = 0;
  virtual std::string tooltip() = 0;
  virtual std::string objectType() = 0;
  virtual std::string classType() = 0;
};

// A row of items of which one is chosen (a row of buttons), whose choice can also be set
// through the row.
class ChoiceCommandInput : public virtual ListCommandInput {
 public:
  using ListCommandInput::selectedItem;
  // Chooses `item` (one of this row's items); false when the host refused.
  virtual bool selectedItem(const Ptr<ListItem>& item) = 0;
};

// A check box.
class BoolCommandInput : public virtual CommandInput {
 public:
  virtual bool isChecked() = 0;
  virtual bool isChecked(bool value) = 0;
};

// An input whose current value the dialog judges (a selection, a number).
class CheckedCommandInput : public virtual CommandInput {
 public:
  // Whether the dialog accepts the input's current value.
  virtual bool isValidResult() = 0;
};

}  // namespace platform
