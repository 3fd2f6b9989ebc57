#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

#include "platform/workbench/faults.hpp"
#include "platform/workbench/ui_commands.hpp"
#include "tests/shell/shell_fixture.hpp"
#include "zr_vx_core/shell/dialog_reader.hpp"

using namespace zr_vx_core;
using platform::workbench::FaultKind;
using platform::workbench::Faults;
using platform::workbench::WorkbenchCommandInputs;

namespace {

// One input of every kind the readers read, the value input and the list inside a group.
class DialogReaderTest : public shell_test::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    inputs = std::make_shared<WorkbenchCommandInputs>();
    auto group = inputs->addGroup("limits");
    length = group->items()->addValue("length", 0.25);
    inputs->addIntegerSpinnerCommandInput("count", "count", 2, 300, 1, 24);
    inputs->addBoolValueInput("check", "check", true, "", true);
    list = group->items()->addDropDownCommandInput("mode", "mode",
                                                   platform::DropDownStyles::TextListDropDownStyle);
    list->listItems()->add("uniform", false, "");
    list->listItems()->add("tolerance", true, "");
    inputs->addPlain("plain");
  }
  std::shared_ptr<WorkbenchCommandInputs> inputs;
  std::shared_ptr<platform::workbench::WorkbenchValueInput> length;
  platform::Ptr<platform::DropDownCommandInput> list;
};

}  // namespace

TEST_F(DialogReaderTest, EachReaderGivesTheValueOfItsOwnKind) {
  EXPECT_EQ(_dialog_number(inputs, "length"), 0.25);
  EXPECT_EQ(_dialog_integer(inputs, "count"), 24);
  EXPECT_EQ(_dialog_flag(inputs, "check"), true);
  EXPECT_EQ(_dialog_selected_index(inputs, "mode"), 1);
  EXPECT_EQ(_dialog_selected_name(inputs, "mode"), "tolerance");
  // The value of any kind as a number.
  EXPECT_EQ(_dialog_value(inputs, "length"), 0.25);
  EXPECT_EQ(_dialog_value(inputs, "count"), 24.0);
  EXPECT_EQ(_dialog_value(inputs, "check"), 1.0);
}

TEST_F(DialogReaderTest, MissingOtherKindAndUnreadableAllGiveNoValue) {
  // Every id of the dialog (and one it lacks) asked of every reader: only the reader of the
  // input's own kind answers.
  const std::string ids[] = {"length", "count", "check", "mode", "plain", "absent"};
  for (const std::string& id : ids) {
    SCOPED_TRACE(id);
    EXPECT_EQ(_dialog_number(inputs, id).has_value(), id == "length");
    EXPECT_EQ(_dialog_integer(inputs, id).has_value(), id == "count");
    EXPECT_EQ(_dialog_flag(inputs, id).has_value(), id == "check");
    EXPECT_EQ(_dialog_selected_index(inputs, id).has_value(), id == "mode");
    EXPECT_EQ(_dialog_selected_name(inputs, id).has_value(), id == "mode");
    EXPECT_EQ(_dialog_value(inputs, id).has_value(), id == "length" || id == "count" || id == "check");
  }
  EXPECT_FALSE(_dialog_number(nullptr, "length"));
  // A value the host cannot give is no value, as a missing input is.
  const struct {
    const char* fault;
    const char* id;
  } faults[] = {{"ValueCommandInput.value", "length"},
                {"IntegerSpinnerCommandInput.value", "count"},
                {"BoolValueCommandInput.value", "check"},
                {"ListCommandInput.selectedItem", "mode"},
                {"ListItem.index", "mode"}};
  for (const auto& f : faults) {
    SCOPED_TRACE(f.fault);
    Faults::instance().arm(f.fault, FaultKind::Throw, 100);
    EXPECT_FALSE(_dialog_value(inputs, f.id));
    EXPECT_FALSE(_dialog_selected_index(inputs, f.id));
    Faults::instance().clear();
  }
  // A number that is not finite cannot be used as a length.
  for (double v : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    length->value(v);
    EXPECT_FALSE(_dialog_number(inputs, "length"));
    EXPECT_FALSE(_dialog_value(inputs, "length"));
  }
  // A list without a selected item.
  list->listItems()->item(1)->isSelected(false);
  EXPECT_FALSE(_dialog_selected_index(inputs, "mode"));
  EXPECT_FALSE(_dialog_selected_name(inputs, "mode"));
}
