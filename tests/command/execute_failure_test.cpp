// A failed execution of the command: the transaction abort, the deletion of the run's source
// split features, the log entries and the one message box of each failure kind.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "dialog_fixture.hpp"
#include "platform/api/features.hpp"
#include "platform/workbench/faults.hpp"
#include "platform/workbench/ui_commands.hpp"
#include "zr_vx_core/command/execute_failure.hpp"
#include "zr_vx_core/shell/errors.hpp"
#include "zr_vx_core/shell/state.hpp"

using namespace command_test;
using namespace platform;
using namespace platform::workbench;

namespace {

// A split feature that records the order in which features were deleted.
class RecordingFeature : public Feature {
 public:
  // A feature built with valid = false stands for one that is already gone when the rollback
  // starts. The deleted list is borrowed and shared between features, so it must outlive them.
  RecordingFeature(std::string name, std::vector<std::string>* deleted, bool valid = true)
      : name_(std::move(name)), deleted_(deleted), valid_(valid) {}
  bool isValid() const override { return valid_; }
  std::string name() override { return name_; }
  bool name(const std::string& v) override {
    name_ = v;
    return true;
  }
  // The name goes into the shared list at the moment of the call, which makes the deletion order
  // visible across features.
  bool deleteMe() override {
    deleted_->push_back(name_);
    valid_ = false;
    return true;
  }

 private:
  std::string name_;
  std::vector<std::string>* deleted_;
  bool valid_;
};

class ExecuteFailure : public DialogTest {
 protected:
  // The handler finds the user interface through the shared state and not through app, so it is
  // bound here, after the base setup.
  void SetUp() override {
    DialogTest::SetUp();
    zr_vx_core::state()._ui = app->ui();
    command = std::make_shared<WorkbenchCommand>("zrvTestCommand");
    args = std::make_shared<WorkbenchCommandEventArgs>(command);
  }
  // Matches a whole log line exactly, spaces included; where only part of an entry is known,
  // search log_text() instead.
  bool logged(const std::string& line) const {
    const auto lines = log_lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  std::shared_ptr<WorkbenchCommand> command;
  std::shared_ptr<WorkbenchCommandEventArgs> args;
};

// The exception_ptr keeps the concrete type E, which is what separates the failure kinds; the text
// alone would not tell a cancel from a runtime_error.
template <class E>
std::exception_ptr make_error(const std::string& text) {
  return std::make_exception_ptr(E(text));
}

}  // namespace

TEST_F(ExecuteFailure, EachKindLogsAndShowsItsBox) {
  struct Case {
    const char* name;
    std::exception_ptr error;
    std::string box_text, title;
    MessageBoxButtonTypes buttons;
    MessageBoxIconTypes icon;
    std::vector<std::string> log;
  };
  const std::string detailed = "Detailed log: " + zr_vx_core::state().LOG_PATH;
  // Cancel text is shown as given, reachability text is trimmed in box and log, and any other
  // failure is trimmed in the box only: "  No BRep faces are selected. " leaves three spaces after
  // the colon in the log, one from the format and two from the message. With empty text a cancel
  // falls back to a fixed sentence, while the general failure drops its reason line instead of
  // leaving a blank one.
  const std::vector<Case> cases = {
      {"cancelled without text", make_error<zr_vx_core::OperationCancelled>(""), "Operation cancelled.", "ZR Vantro",
       MessageBoxButtonTypes::OKButtonType, MessageBoxIconTypes::NoIconIconType,
       {"Operation cancelled; command transaction abort requested=True / explicitNeckSplitRollback=0 (source "
        "topology is restored): "}},
      {"cancelled with text, shown untrimmed", make_error<zr_vx_core::OperationCancelled>(" Part choice cancelled.\n"),
       " Part choice cancelled.\n", "ZR Vantro", MessageBoxButtonTypes::OKButtonType,
       MessageBoxIconTypes::NoIconIconType, {}},
      {"reachability stop, trimmed", make_error<zr_vx_core::ReachabilityStop>("\n  Tolerance 0.001 mm cannot be met. \n"),
       "Tolerance 0.001 mm cannot be met.", "ZR Vantro - Tolerance Limit [v2.0.1]",
       MessageBoxButtonTypes::OKButtonType, MessageBoxIconTypes::WarningIconType,
       {"Tolerance reachability stop; command transaction abort requested=True / explicitNeckSplitRollback=0: "
        "Tolerance 0.001 mm cannot be met."}},
      {"any other failure", make_error<std::runtime_error>("  No BRep faces are selected. "),
       "Operation failed.\nNo BRep faces are selected.\n" + detailed, "ZR Vantro",
       MessageBoxButtonTypes::OKButtonType, MessageBoxIconTypes::NoIconIconType,
       {"Execute failed:", "std::runtime_error:   No BRep faces are selected. ",
        "Command transaction abort requested=True / explicitNeckSplitRollback=0 after failure:   No BRep faces are "
        "selected. "}},
      {"any other failure without text", make_error<std::runtime_error>(""), "Operation failed.\n" + detailed,
       "ZR Vantro", MessageBoxButtonTypes::OKButtonType, MessageBoxIconTypes::NoIconIconType, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    app->ui()->clearBoxes();
    // Each case needs its own args, because a failed flag left by one case would satisfy the check
    // of the next.
    auto a = std::make_shared<WorkbenchCommandEventArgs>(command);
    zr_vx_core::_handle_execute_failure_v1754(a, c.error);
    EXPECT_TRUE(a->rawFailed());
    ASSERT_EQ(app->ui()->boxes().size(), 1u);
    const auto& box = app->ui()->boxes()[0];
    EXPECT_EQ(box.text, c.box_text);
    EXPECT_EQ(box.title, c.title);
    EXPECT_EQ(box.buttons, c.buttons);
    EXPECT_EQ(box.icon, c.icon);
    // The loop does not clear the log, so expected lines are looked up anywhere in it. Rows with
    // an empty list check only the box and the failed flag.
    const auto lines = log_lines();
    for (const auto& l : c.log) EXPECT_NE(std::find(lines.begin(), lines.end(), l), lines.end()) << l;
  }
  // None of the cases recorded a split feature, and an empty record must not produce a rollback
  // line.
  EXPECT_FALSE(logged("command-level Source Split rollback requested: features=0"));
}

TEST_F(ExecuteFailure, TheRecordedSplitFeaturesAreDeletedLastFirstBeforeTheBox) {
  std::vector<std::string> deleted;
  // A reference into the shared state, so the emptiness check after the call sees what happened to
  // the record itself.
  auto& rec = zr_vx_core::state().SOURCE_NECK_SPLIT_FEATURES_V1775;
  rec.push_back(std::make_shared<RecordingFeature>("split 1", &deleted));
  rec.push_back(std::make_shared<RecordingFeature>("gone", &deleted, false));
  rec.push_back(std::make_shared<RecordingFeature>("split 3", &deleted));
  zr_vx_core::_handle_execute_failure_v1754(args, make_error<std::runtime_error>("Region build failed."));
  // The record is walked from the back: "split 3" is deleted, "gone" is passed over as invalid,
  // then "split 1" follows.
  EXPECT_EQ(deleted, (std::vector<std::string>{"split 3", "split 1"}));
  EXPECT_TRUE(rec.empty());
  // The invalid feature is counted although it could not be deleted.
  EXPECT_TRUE(logged("command-level Source Split rollback requested: features=3"));
  EXPECT_TRUE(logged(
      "Command transaction abort requested=True / explicitNeckSplitRollback=3 after failure: Region build failed."));
  // A second failure finds nothing left to delete.
  EXPECT_EQ(zr_vx_core::_rollback_failed_neck_splits_v1775(), 0);
}

TEST_F(ExecuteFailure, ARefusedAbortIsLoggedAndTheSplitsAreStillDeleted) {
  std::vector<std::string> deleted;
  zr_vx_core::state().SOURCE_NECK_SPLIT_FEATURES_V1775.push_back(std::make_shared<RecordingFeature>("split", &deleted));
  // The fault makes setting executeFailed fail, as if the host refused the abort. The handler must
  // carry on from there: the split is still deleted, and the log reports requested=False with a
  // rollback of 1.
  Faults::instance().arm("CommandEventArgs.executeFailed.set", FaultKind::Fail);
  zr_vx_core::_handle_execute_failure_v1754(args, make_error<zr_vx_core::OperationCancelled>("stop"));
  EXPECT_FALSE(args->rawFailed());
  EXPECT_EQ(deleted, std::vector<std::string>{"split"});
  const std::string text = log_text();
  // The entry continues after this line break, so it is searched as a substring and not with
  // logged().
  EXPECT_NE(text.find("executeFailed could not be set; Fusion may not roll back the command transaction:\n"),
            std::string::npos);
  EXPECT_TRUE(logged(
      "Operation cancelled; command transaction abort requested=False / explicitNeckSplitRollback=1 (source topology "
      "is restored): stop"));
}

TEST_F(ExecuteFailure, WithoutAUserInterfaceOnlyTheLogIsWritten) {
  // Only the pointer in the shared state is dropped; app still has its user interface, so the
  // absence of boxes can be checked through it.
  zr_vx_core::state()._ui.reset();
  zr_vx_core::_handle_execute_failure_v1754(args, make_error<zr_vx_core::ReachabilityStop>("far"));
  EXPECT_TRUE(app->ui()->boxes().empty());
  EXPECT_TRUE(logged(
      "Tolerance reachability stop; command transaction abort requested=True / explicitNeckSplitRollback=0: far"));
}
