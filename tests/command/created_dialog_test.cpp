// The conversion dialog as the command-created handler builds it, seen through the workbench.
#include <gtest/gtest.h>

#include <algorithm>

#include "dialog_fixture.hpp"
#include "platform/workbench/faults.hpp"
#include "zr_vx_core/shell/input_lookup.hpp"
#include "zr_vx_core/neck/neck_preview.hpp"

using namespace command_test;
using namespace platform;
using namespace platform::workbench;

namespace {

// Ids in creation order, compared whole and in sequence, so adding, dropping or moving an input in
// the dialog means editing this list too. The same list serves the tab check, the count of check
// boxes and buttons, and the layout without tabs.
const std::vector<std::string> kBasicIds = {"faces", "targetSelectionConfirmed", "calculateNeckPreview",
                                            "multiNeckScope", "neckRegionIndex", "confirmNeckSplit",
                                            "neckPreviewStatus", "boundaryDivTol", "useBlockLoop", "unifyTargetCell",
                                            "keepSourceSolid", "resetNeckPreview", "basicNote"};
// Same rule as the basic list. The two lists hold 13 and 34 ids. In the layout without tabs they
// are expected back to back on the root, basic first.
const std::vector<std::string> kAdvancedIds = {
    "boundaryDivMode", "uDiv", "vDiv", "minElementLen", "maxElementLen", "edgeSamples", "autoFormFinish",
    "outputMode", "legacyRemoval", "blockAnalysis", "separateSurfaceTolerance", "fitTol", "boundaryFitTol",
    "boundaryAutoMaxDiv", "autoTsplineQuadLimit", "maxFaceDiv", "weldTol", "stitchTol", "brepFaceLimit",
    "regionMode", "lockInternalSeams", "internalSeamLockTol", "relaxIters", "surfaceFollowComp", "openMergeDialog",
    "openInternalFreezeCommand", "objUnit", "useUnstitch", "fallbackExtractDelete", "stitchDetachedSurfaces",
    "showDetachedSurfaces", "allowMeshBBox", "abortOnQuadFailure", "note"};

// Reads one level: a group is listed by its own id and its children are left out. That is why the
// root gives just the two tab ids, while each tab's items() has to be passed in separately.
std::vector<std::string> ids_of(const std::shared_ptr<WorkbenchCommandInputs>& inputs) {
  std::vector<std::string> out;
  for (const auto& in : inputs->raw()) out.push_back(in->id());
  return out;
}

// Adds a typed look-up to the shared dialog fixture, so that a test can reach the workbench's raw
// getters or the plain platform interface of an input by its id.
class CreatedDialog : public DialogTest {
 protected:
  // T may be a workbench class or a platform interface. A missing id and an input of another kind
  // both come back as null and are reported with the id.
  template <class T>
  Ptr<T> input(const std::shared_ptr<WorkbenchCommand>& cmd, const std::string& id) {
    // The check is EXPECT rather than ASSERT because gtest's fatal assertions can be used only in
    // functions that return void.
    auto in = cast<T>(cmd->find(id));
    EXPECT_TRUE(in) << id;
    return in;
  }
};

// Covers the layout (which tab holds which input, and in what order) and the look-up through the
// tabs, then the log line written once the inputs are registered.
TEST_F(CreatedDialog, TwoTabsHoldTheInputsInOrder) {
  auto cmd = open_dialog();
  EXPECT_EQ(ids_of(cmd->inputs()), (std::vector<std::string>{"basicTab", "detailTab"}));
  auto basic = std::dynamic_pointer_cast<WorkbenchGroupInput>(cmd->find("basicTab"));
  auto detail = std::dynamic_pointer_cast<WorkbenchGroupInput>(cmd->find("detailTab"));
  // Fatal, since the labels and items below are read straight through both pointers.
  ASSERT_TRUE(basic && detail);
  EXPECT_EQ(basic->label(), "Basic");
  EXPECT_EQ(detail->label(), "Advanced settings");
  EXPECT_EQ(ids_of(basic->items()), kBasicIds);
  EXPECT_EQ(ids_of(detail->items()), kAdvancedIds);
  // The host's direct look-up sees only the tabs; the add-in's look-up finds every input.
  EXPECT_FALSE(cmd->commandInputs()->itemById("uDiv"));
  for (const auto& id : kAdvancedIds) EXPECT_TRUE(zr_vx_core::_input_by_id(cmd->commandInputs(), id)) << id;
  // The log line is matched in full, version text included, so a change to that wording in the
  // add-in has to be repeated here.
  const auto lines = log_lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "neck input registry v1.7.73: root commandInputs captured / Basic+Advanced planning inputs=OK"),
            lines.end());
}

// Checks the dialog before any face is picked: the selection is empty but holds the focus, and the
// steps that depend on a calculation are still closed.
TEST_F(CreatedDialog, CommandSettingsAndStartingState) {
  auto cmd = open_dialog();
  EXPECT_FALSE(cmd->rawRepeatable());
  EXPECT_EQ(cmd->rawOkText(), "3. Convert and open Form");
  EXPECT_TRUE(cmd->rawOkVisible());

  auto faces = input<WorkbenchSelectionInput>(cmd, "faces");
  EXPECT_EQ(faces->raw().size(), 0u);
  EXPECT_TRUE(faces->rawFocus());
  EXPECT_EQ(faces->filters(), std::vector<std::string>{"Faces"});
  // A minimum of 1 requires at least one face before the dialog can be accepted; a maximum of 0
  // means no upper limit in Fusion's selection inputs.
  EXPECT_EQ(faces->minimum(), 1);
  EXPECT_EQ(faces->maximum(), 0);
  EXPECT_EQ(faces->prompt(), "Select the trimmed BRep faces to convert to editable T-spline geometry.");

  struct State {
    const char* id;
    bool enabled, visible;
  };
  // Enabled and visible are separate switches, and the rows cover all four combinations:
  // targetSelectionConfirmed is enabled but hidden, fitTol is shown but greyed out, useBlockLoop
  // is neither, boundaryDivTol is both. The hidden uDiv and vDiv go with boundaryDivMode starting
  // at index 1, the tolerance choice.
  const State states[] = {{"targetSelectionConfirmed", true, false}, {"calculateNeckPreview", false, true},
                          {"multiNeckScope", true, true},            {"neckRegionIndex", false, true},
                          {"confirmNeckSplit", true, false},         {"boundaryDivTol", true, true},
                          {"useBlockLoop", false, false},            {"unifyTargetCell", false, false},
                          {"keepSourceSolid", true, true},           {"resetNeckPreview", false, true},
                          {"uDiv", false, false},                    {"vDiv", false, false},
                          {"maxElementLen", true, true},             {"fitTol", false, true},
                          {"boundaryFitTol", true, true}};
  for (const auto& s : states) {
    auto in = cmd->find(s.id);
    // Stops the test at a missing input instead of reading its flags through a null pointer.
    ASSERT_TRUE(in) << s.id;
    EXPECT_EQ(in->rawEnabled(), s.enabled) << s.id;
    EXPECT_EQ(in->rawVisible(), s.visible) << s.id;
  }
  // The chooser was made a radio group with "Not selected", then emptied for the start.
  auto chooser = input<WorkbenchListInput>(cmd, "neckRegionIndex");
  EXPECT_TRUE(chooser->isRadioGroup());
  EXPECT_EQ(chooser->items()->raw().size(), 0u);
  // The stored region has to agree with the empty chooser: 0 goes with nothing being picked.
  EXPECT_EQ(zr_vx_core::state().NECK_SELECTED_REGION_V17106, 0);
  for (const char* id : {"neckPreviewStatus", "basicNote", "note"}) {
    auto box = input<WorkbenchTextBoxInput>(cmd, id);
    EXPECT_TRUE(box->rawFullWidth()) << id;
    EXPECT_TRUE(box->isReadOnly()) << id;
  }
  EXPECT_EQ(input<WorkbenchTextBoxInput>(cmd, "neckPreviewStatus")->rawText(),
            "Select one or more target faces, then press \"1. Calculate and show split positions\".\nRegion "
            "picking and OK remain disabled until calculation.");
  EXPECT_EQ(input<WorkbenchTextBoxInput>(cmd, "neckPreviewStatus")->numRows(), 3);
  EXPECT_EQ(input<WorkbenchTextBoxInput>(cmd, "basicNote")->numRows(), 5);
  EXPECT_EQ(input<WorkbenchTextBoxInput>(cmd, "note")->numRows(), 7);
  EXPECT_EQ(cmd->find("keepSourceSolid")->rawTooltip(), "Keeps a hidden copy of the solid before conversion.");
  EXPECT_FALSE(cmd->find("boundaryFitTol")->rawTooltip().empty());
}

// Pins the starting value of each value box, spinner, check box and drop-down, together with the
// spinner limits. A changed default alters what an untouched dialog builds, so it should show up
// here.
TEST_F(CreatedDialog, DefaultsOfEveryValueInput) {
  auto cmd = open_dialog();
  const std::pair<const char*, double> lengths[] = {
      {"boundaryDivTol", 0.001}, {"minElementLen", 0.1}, {"maxElementLen", 0.0}, {"fitTol", 0.0001},
      {"boundaryFitTol", 0.005}, {"weldTol", 0.0},       {"stitchTol", 0.005},   {"internalSeamLockTol", 0.0}};
  // Values are in centimetres, the host's internal length unit, whatever unit the dialog displays:
  // boundaryDivTol at 0.001 is 0.01 mm and stitchTol at 0.005 is 0.05 mm.
  for (const auto& [id, cm] : lengths) EXPECT_NEAR(input<ValueCommandInput>(cmd, id)->value(), cm, 1e-15) << id;

  struct Spin {
    const char* id;
    int min, max, step, value;
  };
  const Spin spins[] = {{"uDiv", 2, 300, 1, 24},          {"vDiv", 2, 300, 1, 24},
                        {"edgeSamples", 4, 240, 1, 48},   {"boundaryAutoMaxDiv", 8, 1024, 8, 1024},
                        {"autoTsplineQuadLimit", 0, 100000, 500, 0}, {"maxFaceDiv", 8, 1024, 32, 512},
                        {"brepFaceLimit", 0, 100000, 100, 1000},     {"relaxIters", 0, 500, 10, 30}};
  for (const auto& s : spins) {
    auto in = input<IntegerSpinnerCommandInput>(cmd, s.id);
    EXPECT_EQ(in->minimumValue(), s.min) << s.id;
    EXPECT_EQ(in->maximumValue(), s.max) << s.id;
    EXPECT_EQ(in->spinStep(), s.step) << s.id;
    EXPECT_EQ(in->value(), s.value) << s.id;
  }

  // Boxes that start ticked; a check box whose id is not listed is expected to start clear. With
  // 20 boxes and 9 ids here, 11 start clear. Being ticked does not mean being shown: useBlockLoop
  // is ticked yet hidden and disabled at the start.
  const std::vector<std::string> checked_true = {"confirmNeckSplit", "useBlockLoop", "autoFormFinish", "regionMode",
                                                 "surfaceFollowComp", "useUnstitch", "fallbackExtractDelete",
                                                 "stitchDetachedSurfaces", "abortOnQuadFailure"};
  int boxes = 0, buttons = 0;
  // The lambda returns the joined list by value, and the range-based for keeps that temporary
  // alive until the loop ends.
  for (const auto& id : [&] {
         auto all = kBasicIds;
         all.insert(all.end(), kAdvancedIds.begin(), kAdvancedIds.end());
         return all;
       }()) {
    // Inputs of other kinds give null and are skipped, and so would an id that is not found. The
    // two totals after the loop catch that case: of the 47 ids, 22 must turn out to be boolean
    // inputs.
    auto b = std::dynamic_pointer_cast<WorkbenchBoolInput>(cmd->find(id));
    if (!b) continue;
    // Buttons are boolean inputs too, told apart by not being check boxes. They must start as
    // false, that is, not pressed.
    if (!b->isCheckBox()) {
      ++buttons;
      EXPECT_FALSE(b->rawValue()) << id;
      continue;
    }
    ++boxes;
    const bool want = std::find(checked_true.begin(), checked_true.end(), id) != checked_true.end();
    EXPECT_EQ(b->rawValue(), want) << id;
  }
  EXPECT_EQ(buttons, 2);  // calculate and reset
  EXPECT_EQ(boxes, 20);

  // The selected entry is a zero-based position, so the names are compared in order as well:
  // swapping two entries would leave the index valid but change the choice it stands for.
  struct List {
    const char* id;
    int selected;
    std::vector<std::string> names;
  };
  const List lists[] = {
      {"multiNeckScope", 0, {"Chosen region only", "Convert all regions (one body per connected component)"}},
      {"boundaryDivMode",
       1,
       {"Current (uniform)", "Tolerance (divisions derived from boundary-fit deviation, equal spacing)"}},
      {"outputMode",
       0,
       {"Convert and open Form", "Output as a Quad MeshBody", "Open Fusion Convert Mesh", "Export an OBJ file"}},
      {"objUnit", 0, {"Millimeters (mm)", "Centimeters (cm)"}}};
  for (const auto& l : lists) {
    auto in = std::dynamic_pointer_cast<WorkbenchDropDownInput>(cmd->find(l.id));
    ASSERT_TRUE(in) << l.id;
    EXPECT_EQ(in->rawStyle(), DropDownStyles::TextListDropDownStyle);
    std::vector<std::string> names;
    for (const auto& it : in->items()->raw()) names.push_back(it->rawName());
    EXPECT_EQ(names, l.names) << l.id;
    EXPECT_EQ(in->rawSelectedIndex(), l.selected) << l.id;
  }
}

// The language has to be set before the dialog opens, because the labels and list entries are
// written while the inputs are created. One text of each sort is sampled: OK button, tabs, button
// label and list entries.
TEST_F(CreatedDialog, JapaneseDialogUsesTheJapaneseTexts) {
  zr_vx_core::state().LANG_SAVED = "ja";
  auto cmd = open_dialog();
  EXPECT_EQ(cmd->rawOkText(), "③ Form変換を実行");
  EXPECT_EQ(std::dynamic_pointer_cast<WorkbenchGroupInput>(cmd->find("basicTab"))->label(), "基本設定");
  EXPECT_EQ(std::dynamic_pointer_cast<WorkbenchGroupInput>(cmd->find("detailTab"))->label(), "詳細設定");
  EXPECT_EQ(cmd->find("calculateNeckPreview")->label(), "① 分割位置を計算・表示");
  EXPECT_EQ(std::dynamic_pointer_cast<WorkbenchListInput>(cmd->find("outputMode"))->items()->raw()[0]->rawName(),
            "Formへ変換して編集を開始");
  EXPECT_EQ(std::dynamic_pointer_cast<WorkbenchListInput>(cmd->find("objUnit"))->items()->raw()[0]->rawName(),
            "ミリメートル (mm)");
}

// When the host refuses to make a tab, creation falls back to the root and keeps the same order,
// basic inputs before advanced ones, with no tab ids left among them.
TEST_F(CreatedDialog, HostWithoutTabsGetsEveryInputOnTheRoot) {
  Faults::instance().arm("CommandInputs.addTabCommandInput", FaultKind::Throw);
  auto cmd = open_dialog();
  auto all = kBasicIds;
  all.insert(all.end(), kAdvancedIds.begin(), kAdvancedIds.end());
  EXPECT_EQ(ids_of(cmd->inputs()), all);
}

// The fallback chooser keeps its id and label and also starts disabled, so code that finds it by
// id and handles it as a list input works with either form.
TEST_F(CreatedDialog, HostWithoutRadioGroupsGetsADropDownChooser) {
  Faults::instance().arm("CommandInputs.addRadioButtonGroupCommandInput", FaultKind::Throw);
  auto cmd = open_dialog();
  auto chooser = std::dynamic_pointer_cast<WorkbenchListInput>(cmd->find("neckRegionIndex"));
  ASSERT_TRUE(chooser);
  EXPECT_FALSE(chooser->isRadioGroup());
  EXPECT_FALSE(chooser->rawEnabled());
  EXPECT_EQ(cmd->find("neckRegionIndex")->label(), "2. Choose the region to keep (multiple necks, partial conversion)");
}

// Refused visibility, tooltip, width and button text settings must be tolerated one by one,
// leaving a complete dialog and no creation failure in the log.
TEST_F(CreatedDialog, CosmeticRefusalsDoNotStopTheCreation) {
  Faults::instance().arm("CommandInput.isVisible.set", FaultKind::Throw, 1000);
  Faults::instance().arm("CommandInput.tooltip.set", FaultKind::Fail, 1000);
  Faults::instance().arm("CommandInput.isFullWidth.set", FaultKind::Throw, 1000);
  Faults::instance().arm("Command.okButtonText.set", FaultKind::Throw);
  auto cmd = open_dialog();
  EXPECT_TRUE(cmd->find("note")) << "the last input was made";
  // This input is normally hidden; it stays visible here because the call that hides it was
  // refused, which also shows that the fault really took effect.
  EXPECT_TRUE(cmd->find("useBlockLoop")->rawVisible());
  EXPECT_EQ(cmd->rawOkText(), "OK");
  const auto lines = log_lines();
  // rfind with position 0 is a starts-with test, so the text after the prefix does not matter.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.rfind("CommandCreated failed", 0) == 0; }),
            0);
}

// The counterpart of the cosmetic case: an input that cannot be disabled would offer a step too
// early, so creation stops there and the user is told.
TEST_F(CreatedDialog, RefusedDisablingIsACreationFailureReportedOnce) {
  // Gives the add-in's state the workbench's user interface, whose recorded message boxes are read
  // at the end.
  zr_vx_core::state()._ui = app->ui();
  // The fault strikes at calculateNeckPreview, the first input in creation order that starts
  // disabled. It already exists by then, while multiNeckScope, next in line, is never reached.
  Faults::instance().arm("CommandInput.setIsEnabled", FaultKind::Fail);
  auto cmd = open_dialog();
  EXPECT_TRUE(cmd->find("calculateNeckPreview")) << "inputs made before the failure stay";
  EXPECT_FALSE(cmd->find("multiNeckScope")) << "later inputs are never made";
  const auto lines = log_lines();
  EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                         [](const std::string& l) { return l.rfind("CommandCreated failed:", 0) == 0; }),
            lines.end());
  const auto& boxes = app->ui()->boxes();
  // Exactly one box is the "once" of the test's name, and the check being fatal guards the
  // boxes[0] reads that follow.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, "ZR Vantro");
  EXPECT_EQ(boxes[0].text.rfind("Failed to create the command.\nDetailed log: ", 0), 0u);
}

// State outlives a single dialog, so a busy flag, an error text or a pending echo entry left by
// one command would leak into the next unless creation clears them.
TEST_F(CreatedDialog, ReopeningStartsClean) {
  auto first = open_dialog();
  // Taken by reference, so the checks after the second opening see what the handler did to the
  // shared state rather than an old copy.
  auto& s = zr_vx_core::state();
  s.NECK_CALC_BUSY_V1772 = true;
  s.LAST_VALIDATE_ERROR_V1775 = "old";
  s.NECK_SELF_WRITE_ECHO_V1782.insert("boundaryFitTol");
  auto second = open_dialog();
  EXPECT_NE(first, second);
  EXPECT_FALSE(s.NECK_CALC_BUSY_V1772);
  EXPECT_TRUE(s.LAST_VALIDATE_ERROR_V1775.empty());
  EXPECT_TRUE(s.NECK_SELF_WRITE_ECHO_V1782.empty());
  EXPECT_TRUE(second->find("note"));
}

// Cleanup has to work from the group's id as well as from the tracked list, because a reload
// empties that list while the drawn groups stay in the design. Groups with other ids must survive.
TEST_F(CreatedDialog, OpeningRemovesPreviewLinesAnEarlierCommandLeft) {
  auto design = fixtures::box();
  app->setActiveProduct(design);
  auto groups = design->rootComponent()->customGraphicsGroups();
  // A cut line the add-in still tracks, one it no longer knows of (the add-in was reloaded since)
  // and a group of another origin.
  ASSERT_TRUE(zr_vx_core::_draw_neck_polyline_v52(design, {{0, 0, 0}, {1, 0, 0}}, {255, 96, 0}));
  // Added straight to the design with the preview id, so the add-in's tracked list knows nothing
  // of it.
  groups->add()->id(std::string(zr_vx_core::NECK_PREVIEW_ID_V52));
  groups->add()->id("someone else");
  ASSERT_EQ(groups->count(), 3);
  auto cmd = open_dialog();
  ASSERT_TRUE(cmd->find("faces"));
  // Of the three groups, the tracked one and the one with the preview id are gone. Fatal, so that
  // item(0) below is sure to exist.
  ASSERT_EQ(groups->count(), 1);
  EXPECT_EQ(groups->item(0)->id(), "someone else");
  // The tracked list must be emptied along with the drawings, or it would keep handles to deleted
  // groups.
  EXPECT_TRUE(zr_vx_core::state().NECK_PREVIEW_GROUPS_V52.empty());
}

}  // namespace
