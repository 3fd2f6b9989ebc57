/*
 * Exercises the placing, finding, sweeping and listing of the add-in's toolbar button against a
 * simulated workbench. Each test builds the workspaces and panels it needs, calls one toolbar
 * function, then checks the panels, the controls recorded in the state and the log lines. The
 * toolbar code takes its user interface from state()._ui, so tests swap that pointer to change
 * hosts. Faults armed by name make single host calls throw, which shows how far each function
 * carries on after an error.
 */
#include <gtest/gtest.h>

#include "shell_fixture.hpp"
#include "zr_vx_core/shell/toolbar.hpp"

using namespace shell_test;
using namespace zr_vx_core;
using platform::workbench::FaultKind;
using platform::workbench::Faults;
using platform::workbench::WorkbenchToolbarPanel;

namespace {

// Adds to the shell fixture a command definition with the add-in's id and an empty DESIGN
// workspace, the two things that most placements start from.
class ToolbarTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    // A fresh load leaves _ui empty, and the toolbar functions do nothing without it. The base
    // SetUp must have run first, since it fills in ui.
    state()._ui = ui;
    def = ui->definitions()->addButtonDefinition(std::string(CMD_ID), "ZR Vantro", "tip");
    design = ui->addWorkspace("FusionSolidEnvironment", "DESIGN");
  }
  // Log messages without their time stamps.
  std::vector<std::string> messages() {
    std::vector<std::string> out;
    // The log is made at the first write, so a missing file means that nothing was logged.
    if (!fs::exists(state().LOG_PATH)) return out;
    // The stamp takes 22 characters: a bracket, 19 for the date and time, a bracket and a space.
    // Only first lines of entries carry it, so an entry of several lines has to be checked through
    // log_text() instead.
    for (auto& l : lines_of(log_text())) out.push_back(l.substr(22));
    return out;
  }
  bool has_message(const std::string& m) {
    auto ms = messages();
    return std::find(ms.begin(), ms.end(), m) != ms.end();
  }
  static bool holds_button(const std::shared_ptr<WorkbenchToolbarPanel>& p) {
    return p->items()->find(std::string(CMD_ID)) != nullptr;
  }
  platform::Ptr<platform::CommandDefinition> def;
  std::shared_ptr<platform::workbench::WorkbenchWorkspace> design;
};

}  // namespace

TEST_F(ToolbarTest, NothingHappensWithoutUserInterfaceOrDefinition) {
  ui->addPanel(design, "SolidCreatePanel", "CREATE");
  // A missing definition and a missing user interface are tested one at a time, so each is shown
  // to be enough to stop the call.
  EXPECT_FALSE(_add_button(nullptr));
  state()._ui = nullptr;
  EXPECT_FALSE(_add_button(def));
  EXPECT_TRUE(messages().empty());  // not even the manifest check
  EXPECT_TRUE(ui->controlsWithId(std::string(CMD_ID)).empty());
}

// CREATE is added first but MODIFY gets the button: the order of the candidate list decides, not
// the order in which the panels were made.
TEST_F(ToolbarTest, ButtonGoesToFirstCandidateAndIsPromoted) {
  auto create = ui->addPanel(design, "SolidCreatePanel", "CREATE");
  auto modify = ui->addPanel(design, "SolidModifyPanel", "MODIFY");
  auto control = _add_button(def);
  ASSERT_TRUE(control);
  EXPECT_TRUE(holds_button(modify));
  EXPECT_FALSE(holds_button(create));
  EXPECT_TRUE(control->isPromoted());
  EXPECT_TRUE(control->isPromotedByDefault());
  ASSERT_EQ(state()._ui_controls.size(), 1u);
  // The control handed back and the one recorded in the state are the same object, not two
  // wrappers of one button.
  EXPECT_EQ(state()._ui_controls[0], control);
  EXPECT_TRUE(has_message("UI: button placed in SolidModifyPanel / MODIFY"));
  // rfind with position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(messages().front().rfind("VERSION: ", 0), 0u);  // manifest checked first
}

TEST_F(ToolbarTest, AllPanelsAreTriedBeforeTheDesignWorkspace) {
  // SurfaceModifyPanel heads the candidate list but is kept out of allToolbarPanels.
  // SolidModifyPanel still wins, so the whole list is tried there before the design workspace is
  // asked for its own panels.
  auto surface = ui->addPanel(design, "SurfaceModifyPanel", "MODIFY", nullptr, /*inAllPanels=*/false);
  auto solid = ui->addPanel(design, "SolidModifyPanel", "MODIFY");
  EXPECT_EQ(_find_toolbar_panel(), solid);
  // With nothing reachable through allToolbarPanels, the design workspace's own panels.
  auto ui2 = std::make_shared<platform::workbench::WorkbenchUserInterface>(app->queue());
  auto ws = ui2->addWorkspace("FusionSolidEnvironment", "DESIGN");
  // Passing false leaves this panel reachable through its workspace only, which forces the second
  // stage of the search.
  auto only_ws = ui2->addPanel(ws, "SolidCreatePanel", "CREATE", nullptr, false);
  ui2->addPanel(ws, "UnrelatedPanel", "X");
  state()._ui = ui2;
  EXPECT_EQ(_find_toolbar_panel(), only_ws);
  // An error for one id is passed over.
  state()._ui = ui;
  Faults::instance().arm("ToolbarPanels.itemById", FaultKind::Throw, 2);
  EXPECT_EQ(_find_toolbar_panel(), solid);
  (void)surface;
}

TEST_F(ToolbarTest, NoCandidatePanelLogsTheNotFoundLine) {
  // An id outside the candidate list is never used as a makeshift home for the button.
  ui->addPanel(design, "SomeOtherPanel", "OTHER");
  EXPECT_FALSE(_add_button(def));
  EXPECT_TRUE(has_message("Toolbar panel not found; command remains available from Scripts and Add-Ins."));
  EXPECT_TRUE(state()._ui_controls.empty());
  EXPECT_TRUE(ui->controlsWithId(std::string(CMD_ID)).empty());
}

TEST_F(ToolbarTest, StaleButtonsAreRemovedOnceByEveryLookUp) {
  // "UtilityPanel" exists twice: one reachable through allToolbarPanels (in another
  // workspace), one only in the design workspace. Both hold an old button.
  auto tools = ui->addWorkspace("ToolsEnv", "TOOLS");
  // One id can stand for two panels, and a look-up by id returns a single one. Both ways of
  // looking have to run for both buttons to go.
  auto util_all = ui->addPanel(tools, "UtilityPanel", "UTILITY");
  auto util_design = ui->addPanel(design, "UtilityPanel", "UTILITY", nullptr, false);
  // Puts a button straight into the panel, as if left from an earlier run, without going through
  // _add_button.
  util_all->items()->place(std::string(CMD_ID));
  util_design->items()->place(std::string(CMD_ID));
  _remove_button_everywhere();
  EXPECT_FALSE(holds_button(util_all));
  EXPECT_FALSE(holds_button(util_design));
  auto ms = messages();
  EXPECT_EQ(std::count(ms.begin(), ms.end(), "UI: removed stale button from UtilityPanel"), 2);
  // The total matches the two removal lines, so candidates that are absent or hold no button are
  // passed over without a word.
  EXPECT_EQ(ms.size(), 2u);
}

// _add_button hands the id of the chosen panel to the sweep, which spares panels by that id and
// not by identity. That is why the RENDER panel of the same id keeps its button while the other
// two lose theirs.
TEST_F(ToolbarTest, SweepRemovesDuplicatesInOtherWorkspacesOnly) {
  auto chosen = ui->addPanel(design, "SolidModifyPanel", "MODIFY");
  auto render = ui->addWorkspace("FusionRenderEnvironment", "RENDER");
  auto same_id = ui->addPanel(render, "SolidModifyPanel", "MODIFY", nullptr, false);
  auto tools = ui->addPanel(render, "ToolsPanel", "TOOLS", nullptr, false);
  auto extra = ui->addPanel(render, "AddInsPanel", "ADD-INS", nullptr, false);
  same_id->items()->place(std::string(CMD_ID));
  tools->items()->place(std::string(CMD_ID));
  extra->items()->place(std::string(CMD_ID));
  auto control = _add_button(def);
  ASSERT_TRUE(control);
  EXPECT_TRUE(holds_button(chosen));
  EXPECT_TRUE(holds_button(same_id));  // same id as the chosen panel: left alone
  EXPECT_FALSE(holds_button(tools));
  EXPECT_FALSE(holds_button(extra));
  EXPECT_TRUE(has_message(
      "UI: swept duplicate buttons from ['FusionRenderEnvironment/ToolsPanel', 'FusionRenderEnvironment/AddInsPanel']"));
  // Nothing left to sweep: empty result, no line.
  auto before = messages().size();
  // The buttons still present sit in panels with the spared id, so a second sweep finds none to
  // remove.
  EXPECT_TRUE(_sweep_duplicate_buttons("SolidModifyPanel").empty());
  EXPECT_EQ(messages().size(), before);
}

TEST_F(ToolbarTest, SweepGoesOnAfterErrorsOfOnePanelOrWorkspace) {
  auto a = ui->addWorkspace("A", "A");
  auto pa = ui->addPanel(a, "PA", "PA", nullptr, false);
  auto b = ui->addWorkspace("B", "B");
  auto pb = ui->addPanel(b, "PB", "PB", nullptr, false);
  pa->items()->place(std::string(CMD_ID));
  pb->items()->place(std::string(CMD_ID));
  // The design workspace has no panels; the first panel id read (PA's) fails.
  Faults::instance().arm("ToolbarPanel.id", FaultKind::Throw, 1);
  // Without an argument no panel is spared. The walk meets PA first, fails to read its id and
  // leaves its button, then goes on to workspace B and clears PB.
  auto removed = _sweep_duplicate_buttons();
  EXPECT_EQ(removed, std::vector<std::string>{"B/PB"});
  EXPECT_TRUE(holds_button(pa));
  // The listing of the workspaces itself failing ends the walk with nothing removed.
  Faults::instance().arm("Workspaces.count", FaultKind::Throw, 1);
  EXPECT_TRUE(_sweep_duplicate_buttons().empty());
  // PA's button would have been swept by a working walk, so its presence shows that the walk ended
  // early.
  EXPECT_TRUE(holds_button(pa));
}

TEST_F(ToolbarTest, FailedPromotionSkipsTheSecondFlagButKeepsTheButton) {
  ui->addPanel(design, "SolidCreatePanel", "CREATE");
  // The two promotion flags are set one after the other in one attempt. An error in the first
  // skips the second, but the button is already placed and is still recorded and logged.
  Faults::instance().arm("ToolbarControl.setIsPromoted", FaultKind::Throw);
  auto control = _add_button(def);
  ASSERT_TRUE(control);
  EXPECT_FALSE(control->isPromoted());
  EXPECT_FALSE(control->isPromotedByDefault());
  EXPECT_TRUE(has_message("UI: button placed in SolidCreatePanel / CREATE"));
  EXPECT_EQ(state()._ui_controls.size(), 1u);
}

TEST_F(ToolbarTest, FailedAddCommandIsLoggedAndNothingIsRecorded) {
  ui->addPanel(design, "SolidCreatePanel", "CREATE");
  auto other = ui->addWorkspace("OtherEnv", "OTHER");
  auto dup = ui->addPanel(other, "OtherPanel", "O", nullptr, false);
  dup->items()->place(std::string(CMD_ID));
  Faults::instance().arm("ToolbarControls.addCommand", FaultKind::Throw);
  EXPECT_FALSE(_add_button(def));
  // Searched in the raw text because the entry spans two lines: a title, then the exception's type
  // and message. The leading bracket ties the title to the end of a stamp.
  EXPECT_NE(log_text().find("] Toolbar control add failed:\nplatform::HostError: injected fault: "
                            "ToolbarControls.addCommand\n"),
            std::string::npos);
  EXPECT_TRUE(state()._ui_controls.empty());
  // A sweep after a failed add could remove the last working button, so the duplicate has to
  // survive.
  EXPECT_TRUE(holds_button(dup));  // the sweep did not run
}

TEST_F(ToolbarTest, DumpListsTabsAndTheirPanels) {
  auto solid = design->addTab("SolidTab", "SOLID");
  ui->addPanel(design, "SolidCreatePanel", "CREATE", solid);
  ui->addPanel(design, "SolidModifyPanel", "MODIFY", solid);
  auto tools = design->addTab("ToolsTab", "TOOLS");
  ui->addPanel(design, "ToolsUtilityPanel", "UTILITY", tools);
  _dump_toolbar_layout();
  EXPECT_EQ(messages(), (std::vector<std::string>{"UI TAB   SolidTab / SOLID", "UI   PANEL SolidCreatePanel / CREATE",
                                                  "UI   PANEL SolidModifyPanel / MODIFY", "UI TAB   ToolsTab / TOOLS",
                                                  "UI   PANEL ToolsUtilityPanel / UTILITY"}));
  // An error while listing one tab's panels moves on to the next tab.
  fs::remove(state().LOG_PATH);
  // The old log was deleted so that only the second dump is read. A tab's own line is written
  // before its panels are fetched, so SolidTab is still listed, just without panels.
  Faults::instance().arm("ToolbarTab.toolbarPanels", FaultKind::Throw, 1);
  _dump_toolbar_layout();
  EXPECT_EQ(messages(), (std::vector<std::string>{"UI TAB   SolidTab / SOLID", "UI TAB   ToolsTab / TOOLS",
                                                  "UI   PANEL ToolsUtilityPanel / UTILITY"}));
}

TEST_F(ToolbarTest, DumpWritesNothingWithoutTheDesignWorkspace) {
  auto ui2 = std::make_shared<platform::workbench::WorkbenchUserInterface>(app->queue());
  // This workspace does have a tab, so an empty log shows that the dump is limited to the design
  // workspace and not that there was nothing to list.
  ui2->addWorkspace("OtherEnv", "OTHER")->addTab("T", "T");
  state()._ui = ui2;
  _dump_toolbar_layout();
  EXPECT_TRUE(messages().empty());
}
