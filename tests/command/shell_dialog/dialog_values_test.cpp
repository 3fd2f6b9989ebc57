/*
 * Checks the helpers that read and write the dialog's values, using a workbench dialog whose host
 * calls can be made to fail. Tests hand a helper the root inputs, then compare its result with the
 * raw input, with the marks and settings in the shared state() and with the log. A helper that
 * writes to an input marks the id first, so that the change event caused by its own write can be
 * told from a user's edit. Missing inputs and host errors are expected to give a fallback value,
 * not an exception.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/workbench/ui_commands.hpp"
#include "tests/shell/shell_fixture.hpp"
#include "zr_vx_core/command/created_handler.hpp"
#include "zr_vx_core/shell/input_lookup.hpp"
#include "zr_vx_core/shell/timeline_group.hpp"
#include "zr_vx_core/shell/dialog_values.hpp"

using namespace shell_test;
using namespace zr_vx_core;
using platform::workbench::FaultKind;
using platform::workbench::Faults;
using platform::workbench::WorkbenchCommandInputs;

namespace {

// A dialog shaped like the real one: inputs on two tab pages, one inside a group.
class DialogTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    state().LANG_SAVED = "en";
    root_inputs = std::make_shared<WorkbenchCommandInputs>();
    root_inputs->addPlain("faces");
    auto basic = root_inputs->addGroup("basicTab");
    basic->items()->addValue("boundaryDivTol", 0.0001);
    auto advanced = root_inputs->addGroup("advancedTab");
    auto limits = advanced->items()->addGroup("limitsGroup");
    // These three inputs lie two groups deep, so a helper that finds them from the root has walked
    // through both levels.
    fit = limits->items()->addValue("boundaryFitTol", 0.005);
    min_len = limits->items()->addValue("minElementLen", 0.1);
    max_len = limits->items()->addValue("maxElementLen", 0.0);
  }
  std::shared_ptr<WorkbenchCommandInputs> root_inputs;
  // Kept so that tests can set and read the raw inputs without the lookup that is itself under
  // test.
  std::shared_ptr<platform::workbench::WorkbenchValueInput> fit, min_len, max_len;
};

}  // namespace

TEST_F(DialogTest, InputByIdSearchesDepthFirstAndNeverFails) {
  EXPECT_EQ(_input_by_id(root_inputs, "maxElementLen"), max_len);
  EXPECT_EQ(_input_by_id(root_inputs, "faces"), root_inputs->itemById("faces"));
  EXPECT_FALSE(_input_by_id(root_inputs, "nothing"));
  EXPECT_FALSE(_input_by_id(nullptr, "faces"));
  // Ids compare exactly.
  EXPECT_FALSE(_input_by_id(root_inputs, "MAXELEMENTLEN"));
  // An item's own id comes before its children, children before the next sibling.
  auto twin_root = std::make_shared<WorkbenchCommandInputs>();
  auto g = twin_root->addGroup("g");
  auto inner = g->items()->addValue("twin", 1.0);
  twin_root->addGroup("h")->items()->addValue("twin", 2.0);
  EXPECT_EQ(_input_by_id(twin_root, "twin"), inner);
  // Host errors count as not found, and the walk goes on where it can.
  Faults::instance().arm("CommandInputs.itemById", FaultKind::Throw, 100);
  // itemById stays broken for the rest of this test, so a hit from here on comes from walking the
  // items one by one.
  EXPECT_EQ(_input_by_id(root_inputs, "maxElementLen"), max_len);
  Faults::instance().arm("CommandInputs.item", FaultKind::Throw, 1);  // "faces" cannot be fetched
  EXPECT_EQ(_input_by_id(root_inputs, "minElementLen"), min_len);
  // Without a count the root's items cannot be walked, and the direct lookup is still failing, so
  // nothing is found.
  Faults::instance().arm("CommandInputs.count", FaultKind::Throw, 1);
  EXPECT_FALSE(_input_by_id(root_inputs, "minElementLen"));
  // The groups themselves can be fetched but not entered, which hides minElementLen, as it exists
  // only inside one.
  Faults::instance().arm("CommandInput.children", FaultKind::Throw, 100);
  EXPECT_FALSE(_input_by_id(root_inputs, "minElementLen"));
}

TEST_F(DialogTest, FollowToleranceInToleranceModeMirrorsWithAMark) {
  // Mode 1 is the tolerance mode: the basic tolerance is the result and is also copied into
  // boundaryFitTol, replacing the 0.005 from the set-up.
  EXPECT_DOUBLE_EQ(_resolve_follow_tolerance_v1793(root_inputs, 0.0003, 1), 0.0003);
  EXPECT_DOUBLE_EQ(fit->rawValue(), 0.0003);
  EXPECT_EQ(state().NECK_SELF_WRITE_ECHO_V1782, std::set<std::string>{"boundaryFitTol"});
  // Floor of 1e-06 for zero, negative and missing tolerances.
  for (std::optional<double> basic : {std::optional<double>(0.0), std::optional<double>(-1.0), std::optional<double>()}) {
    EXPECT_DOUBLE_EQ(_resolve_follow_tolerance_v1793(root_inputs, basic, 1), 1e-06);
    EXPECT_DOUBLE_EQ(fit->rawValue(), 1e-06);
  }
  // Already within follow * 1e-09: neither write nor mark.
  state().NECK_SELF_WRITE_ECHO_V1782.clear();
  // The difference from 0.002 is 1e-12 and the limit is 0.002 * 1e-09 = 2e-12, so the input keeps
  // its slightly different value.
  fit->value(0.002 * (1 + 5e-10));
  _resolve_follow_tolerance_v1793(root_inputs, 0.002, 1);
  EXPECT_DOUBLE_EQ(fit->rawValue(), 0.002 * (1 + 5e-10));
  EXPECT_TRUE(state().NECK_SELF_WRITE_ECHO_V1782.empty());
  // Without the input: the follow tolerance, nothing marked.
  auto bare = std::make_shared<WorkbenchCommandInputs>();
  EXPECT_DOUBLE_EQ(_resolve_follow_tolerance_v1793(bare, 0.004, 1), 0.004);
  EXPECT_TRUE(state().NECK_SELF_WRITE_ECHO_V1782.empty());
}

TEST_F(DialogTest, MarkIsSetBeforeTheWriteAndRemovedWhenTheWriteFails) {
  // The host fires its input-changed event inside the write: the mark is already there.
  bool echo_seen = false;
  // Consuming the mark from inside the write shows the order. If the mark were set after the
  // write, echo_seen would stay false and the mark would be left behind.
  fit->onChange = [&](const std::string& id) { echo_seen = _consume_self_write_v1782(id); };
  _resolve_follow_tolerance_v1793(root_inputs, 0.0007, 1);
  EXPECT_TRUE(echo_seen);
  EXPECT_TRUE(state().NECK_SELF_WRITE_ECHO_V1782.empty());
  // With the callback still in place it could consume the mark itself, and the checks below would
  // no longer show that the helper removes it.
  fit->onChange = nullptr;
  // A refused or failing write leaves no stale mark that would swallow a real edit.
  for (auto kind : {FaultKind::Fail, FaultKind::Throw}) {
    Faults::instance().arm("ValueCommandInput.setValue", kind);
    // The result is the wanted tolerance even though the input still shows 0.0007, so a caller
    // must not assume that the two agree.
    EXPECT_DOUBLE_EQ(_resolve_follow_tolerance_v1793(root_inputs, 0.0009, 1), 0.0009);
    EXPECT_DOUBLE_EQ(fit->rawValue(), 0.0007);
    EXPECT_TRUE(state().NECK_SELF_WRITE_ECHO_V1782.empty());
    EXPECT_FALSE(_consume_self_write_v1782("boundaryFitTol"));
  }
}

TEST_F(DialogTest, FollowToleranceInUniformMode) {
  fit->value(0.003);
  // Mode 0 is the uniform mode: the input's own 0.003 counts, and the basic tolerance of 0.0001 is
  // ignored.
  EXPECT_DOUBLE_EQ(_resolve_follow_tolerance_v1793(root_inputs, 0.0001, 0), 0.003);
  fit->value(0.0);
  EXPECT_DOUBLE_EQ(_resolve_follow_tolerance_v1793(root_inputs, 0.0001, 0), 1e-06);
  EXPECT_DOUBLE_EQ(_resolve_follow_tolerance_v1793(std::make_shared<WorkbenchCommandInputs>(), 0.0001, 0), 0.005);
  Faults::instance().arm("ValueCommandInput.value", FaultKind::Throw);
  // The input holds 0.0 here, which would read as 1e-06, so 0.005 can only be the fallback for a
  // failed read.
  EXPECT_DOUBLE_EQ(_resolve_follow_tolerance_v1793(root_inputs, 0.0001, 0), 0.005);
  // An input that holds no number.
  auto odd = std::make_shared<WorkbenchCommandInputs>();
  odd->addPlain("boundaryFitTol");
  EXPECT_DOUBLE_EQ(_resolve_follow_tolerance_v1793(odd, 0.0001, 0), 0.005);
  // Uniform mode reads the input without writing to it, so there is no echo to expect and no mark.
  EXPECT_TRUE(state().NECK_SELF_WRITE_ECHO_V1782.empty());
}

TEST_F(DialogTest, ElementLengthLimitsAreNeverNegative) {
  EXPECT_DOUBLE_EQ(_read_min_element_len_cm_v17108(root_inputs), 0.1);
  min_len->value(-0.5);
  max_len->value(2.5);
  // A negative length is raised to 0.0, the same result as for a missing input.
  EXPECT_DOUBLE_EQ(_read_min_element_len_cm_v17108(root_inputs), 0.0);
  EXPECT_DOUBLE_EQ(_read_max_element_len_cm_v1779(root_inputs), 2.5);
  auto bare = std::make_shared<WorkbenchCommandInputs>();
  EXPECT_DOUBLE_EQ(_read_min_element_len_cm_v17108(bare), 0.0);
  EXPECT_DOUBLE_EQ(_read_max_element_len_cm_v1779(bare), 0.0);
  Faults::instance().arm("ValueCommandInput.value", FaultKind::Throw);
  // The input still holds 2.5, so the 0.0 comes from the failed read.
  EXPECT_DOUBLE_EQ(_read_max_element_len_cm_v1779(root_inputs), 0.0);
}

TEST_F(DialogTest, MarkIsConsumedOnceAndClearedWithTheDialog) {
  EXPECT_FALSE(_consume_self_write_v1782("boundaryFitTol"));
  _mark_self_write_v1782("boundaryFitTol");
  // Marks form a set, so marking an id twice before its event arrives still leaves one mark, and
  // the second consume finds nothing.
  _mark_self_write_v1782("boundaryFitTol");
  EXPECT_TRUE(_consume_self_write_v1782("boundaryFitTol"));
  EXPECT_FALSE(_consume_self_write_v1782("boundaryFitTol"));
  // A new dialog starts without marks and with its per-dialog values reset.
  _mark_self_write_v1782("neckRegionIndex");
  state().NECK_CALC_BUSY_V1772 = true;
  state().LAST_VALIDATE_ERROR_V1775 = "old";
  state().NECK_SPLIT_ANSWER["cut"] = true;
  // The null argument shows that the reset does not depend on the event's arguments.
  CommandCreatedHandler().notify(nullptr);
  EXPECT_TRUE(state().NECK_SELF_WRITE_ECHO_V1782.empty());
  EXPECT_FALSE(state().NECK_CALC_BUSY_V1772);
  EXPECT_EQ(state().LAST_VALIDATE_ERROR_V1775, "");
  EXPECT_EQ(state().NECK_SPLIT_ANSWER.size(), 1u);  // not a per-dialog value
}

TEST_F(DialogTest, ValidateStateIsLoggedOncePerChange) {
  _log_validate_state_v1782("READY", true);
  _log_validate_state_v1782("READY", true);
  // A state is compared with the one logged just before it, not with all earlier ones. The
  // repeated READY is dropped, but READY after STALE is logged again, so four calls give three
  // lines.
  _log_validate_state_v1782("STALE", false, "faces changed");
  _log_validate_state_v1782("READY", true);
  std::vector<std::string> ms;
  // Cuts off the 22 characters that precede the message on each log line. A shorter line would
  // make substr throw.
  for (auto& l : lines_of(log_text())) ms.push_back(l.substr(22));
  EXPECT_EQ(ms, (std::vector<std::string>{
                    "validateInputs v1.7.84: state=READY / gateWouldAllow=YES / applied=gate",
                    "validateInputs v1.7.84: state=STALE / gateWouldAllow=NO / applied=gate / faces changed",
                    "validateInputs v1.7.84: state=READY / gateWouldAllow=YES / applied=gate",
                }));
}

TEST_F(DialogTest, ModeLabelsClampTheIndex) {
  // The index is limited to 0..1: -3 and a missing value become 0, and 7 becomes 1.
  EXPECT_EQ(_boundary_div_mode_label_v1779(-3), "Current (uniform)");
  EXPECT_EQ(_boundary_div_mode_label_v1779(std::nullopt), "Current (uniform)");
  EXPECT_EQ(_boundary_div_mode_label_v1779(1), "Tolerance (divisions derived from boundary-fit deviation, equal spacing)");
  EXPECT_EQ(_boundary_div_mode_label_v1779(7), "Tolerance (divisions derived from boundary-fit deviation, equal spacing)");
  state().LANG_SAVED = "ja";
  EXPECT_EQ(_boundary_div_mode_label_v1779(0), "現在法（等分）");
  EXPECT_EQ(_boundary_div_mode_label_v1779(1), "トレランス法（外形追従許容差から分割数を自動導出・等間隔）");
}

TEST_F(DialogTest, MaxElementLengthStaysEnabled) {
  max_len->isEnabled(false);
  // The result tells whether a limit is set: false for 0.0 and for a missing input, true for 1.5.
  // The input is enabled again in either case.
  EXPECT_FALSE(_sync_max_element_len_v1779(root_inputs, std::string("auto")));
  EXPECT_TRUE(max_len->rawEnabled());
  EXPECT_DOUBLE_EQ(max_len->rawValue(), 0.0);  // never filled in
  max_len->value(1.5);
  EXPECT_TRUE(_sync_max_element_len_v1779(root_inputs));
  EXPECT_FALSE(_sync_max_element_len_v1779(std::make_shared<WorkbenchCommandInputs>()));
}

TEST_F(DialogTest, BoundaryDivisionSetsArcSpacingAndLeavesTheLoopAlone) {
  std::vector<std::array<double, 3>> loop{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
  RunSettings run;
  run.DENSITY_TOL_CM = 0.0;
  run.BOUNDARY_DIV_MODE = 0;
  // The run's settings, not the dialog's record of the last run's.
  state().run_settings.DENSITY_TOL_CM = 0.5;
  // Both values differ from the run's, so reading the wrong settings would show up as a tolerance
  // of 0.5 or as mode=1 in the first log line.
  state().run_settings.BOUNDARY_DIV_MODE = 1;
  // Set to something other than "arc", so that the check below proves a write.
  zr_vantro_engine::NODE_SPACING_MODE = "curvature";
  const auto& out = _apply_boundary_division_mode(loop, run, "region perimeter");
  // The result refers to the caller's own loop, not to a copy.
  EXPECT_EQ(&out, &loop);
  EXPECT_EQ(zr_vantro_engine::NODE_SPACING_MODE, "arc");
  // The run's tolerance of 0.0 is raised to the floor of 1e-06, while 0.02 below passes unchanged.
  EXPECT_DOUBLE_EQ(zr_vantro_engine::NODE_SPACING_TOL, 1e-06);
  run.DENSITY_TOL_CM = 0.02;
  run.BOUNDARY_DIV_MODE = 1;
  // Mode 1 uses arc spacing too. Without the third argument the log line ends after the mode.
  _apply_boundary_division_mode(loop, run);
  EXPECT_DOUBLE_EQ(zr_vantro_engine::NODE_SPACING_TOL, 0.02);
  std::vector<std::string> ms;
  for (auto& l : lines_of(log_text())) ms.push_back(l.substr(22));
  EXPECT_EQ(ms, (std::vector<std::string>{"Boundary division mode=0 (arc) region perimeter",
                                          "Boundary division mode=1 (arc)"}));
}

TEST_F(DialogTest, BoundaryDivisionWithoutEngineChangesNothing) {
  set_engine_load_failure_for_tests(true);
  reload();
  EXPECT_FALSE(_ensure_engine());
  zr_vantro_engine::NODE_SPACING_MODE = "curvature";
  // Plain integers serve as the loop here, since the function hands it back without looking at
  // points.
  std::vector<int> loop{1, 2, 3};
  EXPECT_EQ(&_apply_boundary_division_mode(loop, RunSettings{}, "x"), &loop);
  EXPECT_EQ(zr_vantro_engine::NODE_SPACING_MODE, "curvature");
  // The function returns before it logs, so not even the log file is created.
  EXPECT_FALSE(fs::exists(state().LOG_PATH));
}

namespace {
// Does nothing when notified, because these tests look only at whether it is registered and
// stored.
class Watcher : public platform::ApplicationCommandEventHandler {
 public:
  void notify(const platform::Ptr<platform::ApplicationCommandEventArgs>&) override {}
};
}  // namespace

TEST_F(DialogTest, DisarmRemovesTheWatcherEvenWhenRemovalFails) {
  _disarm_timeline_group_watch();  // nothing armed: no effect
  state()._ui = ui;
  auto w = std::make_shared<Watcher>();
  ui->commandTerminated()->add(w);
  state().TIMELINE_GROUP_HANDLER = w;
  state().TIMELINE_GROUP_START = 12;
  _disarm_timeline_group_watch();
  EXPECT_FALSE(state().TIMELINE_GROUP_HANDLER);
  EXPECT_TRUE(ui->terminatedEvent()->handlers().empty());
  // Disarming ends the watch but does not reset the recorded start position, so a later reader can
  // still use it.
  EXPECT_EQ(state().TIMELINE_GROUP_START, 12);  // the mark stays
  ui->commandTerminated()->add(w);
  state().TIMELINE_GROUP_HANDLER = w;
  Faults::instance().arm("UserInterface.commandTerminated.remove", FaultKind::Throw);
  EXPECT_NO_THROW(_disarm_timeline_group_watch());
  // The stored handler is dropped although the host refused to remove it, so state() never reports
  // a watch that was already given up.
  EXPECT_FALSE(state().TIMELINE_GROUP_HANDLER);
}
