// The density-method inputs and the neck calculation settings, read from the dialog after the
// user's edits.
#include <gtest/gtest.h>

#include <stdexcept>

#include "dialog_fixture.hpp"
#include "zr_vx_core/command/dialog_settings.hpp"
#include "zr_vx_core/neck/input_registry.hpp"
#include "zr_vx_core/shell/state.hpp"

using namespace command_test;
using namespace platform;
using namespace platform::workbench;
using namespace zr_vx_core;

namespace {

// Opens the dialog through the add-in's created handler, so the inputs carry its defaults and its
// handlers react to the edits made here. The base SetUp has to come first, because open_dialog
// uses the host it prepares.
class DialogSettings : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    cmd = open_dialog();
    root = cmd->commandInputs();
  }
  // The id must name a value input, since the cast gives null for another kind.
  double value_of(const std::string& id) { return cast<ValueCommandInput>(cmd->find(id))->value(); }
  // Answers the text of a runtime_error, or an empty string when fn returns normally. Exceptions
  // of unrelated types pass through to the test.
  std::string error_of(const std::function<void()>& fn) {
    try {
      fn();
    } catch (const std::runtime_error& e) {
      return e.what();
    }
    return "";
  }
  std::shared_ptr<WorkbenchCommand> cmd;
  Ptr<CommandInputs> root;
};

// The sync function returns true for the tolerance method and false for uniform divisions, and
// switches the inputs that belong to each.
TEST_F(DialogSettings, DensityMethodSwitchesTheDivisionAndToleranceInputs) {
  auto u = cmd->find("uDiv"), v = cmd->find("vDiv"), fit = cmd->find("boundaryFitTol"), max = cmd->find("maxElementLen");
  ASSERT_TRUE(cmd->userPick("boundaryDivMode", 0));
  // Disabled by hand, so the check below shows that the sync turns the maximum length back on.
  max->isEnabled(false);
  EXPECT_FALSE(_sync_density_inputs_enabled_v1778(root));
  EXPECT_TRUE(u->rawEnabled() && u->rawVisible());
  EXPECT_TRUE(v->rawEnabled() && v->rawVisible());
  EXPECT_FALSE(fit->rawEnabled());
  EXPECT_TRUE(fit->rawVisible()) << "the boundary tolerance stays shown";
  EXPECT_TRUE(max->rawEnabled());
  ASSERT_TRUE(cmd->userPick("boundaryDivMode", 1));
  EXPECT_TRUE(_sync_density_inputs_enabled_v1778(root));
  EXPECT_FALSE(u->rawEnabled() || u->rawVisible());
  EXPECT_TRUE(fit->rawEnabled());
  // No selected method counts as the tolerance method; a refused write does not stop the next.
  cast<ListCommandInput>(cmd->find("boundaryDivMode"))->listItems()->item(1)->isSelected(false);
  // Picking the uniform method brings the division inputs back, so the last sync has something to
  // hide. Deselecting the item then leaves the list without a choice.
  ASSERT_TRUE(cmd->userPick("boundaryDivMode", 0));
  cast<ListCommandInput>(cmd->find("boundaryDivMode"))->listItems()->item(0)->isSelected(false);
  Faults::instance().arm("CommandInput.setIsEnabled", FaultKind::Throw);
  EXPECT_TRUE(_sync_density_inputs_enabled_v1778(root));
  EXPECT_FALSE(v->rawEnabled() || v->rawVisible());
  EXPECT_FALSE(u->rawVisible()) << "the refused enable was skipped, the hiding still made";
}

// Reading the settings also writes: it fills the run settings in the shared state() and, under the
// tolerance method, overwrites boundaryFitTol in the dialog.
TEST_F(DialogSettings, DefaultDialogGivesTheDefaultCalculation) {
  const auto s = _neck_calculation_settings_v1772(root);
  EXPECT_EQ(s.u_div, 24);
  EXPECT_EQ(s.v_div, 24);
  EXPECT_EQ(s.samples, 48);
  EXPECT_DOUBLE_EQ(s.shared_tol_cm, 0.001);
  EXPECT_DOUBLE_EQ(s.fit_tol_cm, 0.001);
  // The tolerance method mirrors the mesh tolerance into the boundary tolerance.
  EXPECT_DOUBLE_EQ(s.boundary_tol_cm, 0.001);
  EXPECT_DOUBLE_EQ(value_of("boundaryFitTol"), 0.001);
  EXPECT_EQ(s.boundary_auto_max_div, 1024);
  EXPECT_EQ(s.configured_max_face_div, 512);
  EXPECT_EQ(s.generation_quad_limit, 0);
  // With a quad limit of 0 the face limit is 1024, not the configured 512. The next test gets 512
  // for a limit of 500 and 1024 for 5000.
  EXPECT_EQ(s.max_face_div, 1024);
  EXPECT_DOUBLE_EQ(s.min_element_len_cm, 0.1);
  EXPECT_DOUBLE_EQ(s.max_element_len_cm, 0.0);
  const auto& st = state();
  EXPECT_EQ(st.run_settings.BOUNDARY_DIV_MODE, 1);
  EXPECT_DOUBLE_EQ(st.run_settings.BOUNDARY_DIV_TOL_CM, 0.001);
  EXPECT_DOUBLE_EQ(st.run_settings.DENSITY_TOL_CM, 0.001);
  EXPECT_DOUBLE_EQ(st.run_settings.MIN_MESH_PITCH_CM, 0.1);
  EXPECT_DOUBLE_EQ(st.run_settings.MAX_ELEMENT_LEN_CM, 0.0);
}

TEST_F(DialogSettings, UserEditsReachTheSettings) {
  ASSERT_TRUE(cmd->userEditExpression("boundaryDivTol", "0 mm"));
  ASSERT_TRUE(cmd->userSetSpinner("edgeSamples", 100));
  ASSERT_TRUE(cmd->userSetSpinner("autoTsplineQuadLimit", 500));
  ASSERT_TRUE(cmd->userEditExpression("maxElementLen", "2 mm"));
  auto s = _neck_calculation_settings_v1772(root);
  EXPECT_DOUBLE_EQ(s.shared_tol_cm, 1e-06) << "a zero mesh tolerance is floored";
  EXPECT_DOUBLE_EQ(state().run_settings.BOUNDARY_DIV_TOL_CM, 1e-06);
  EXPECT_EQ(s.samples, 100);
  EXPECT_EQ(s.generation_quad_limit, 500);
  EXPECT_EQ(s.max_face_div, 512);
  EXPECT_DOUBLE_EQ(s.max_element_len_cm, 0.2);
  ASSERT_TRUE(cmd->userSetSpinner("autoTsplineQuadLimit", 5000));
  EXPECT_EQ(_neck_calculation_settings_v1772(root).max_face_div, 1024);
}

TEST_F(DialogSettings, SeparateSurfaceToleranceOnlyWhenSwitchedOn) {
  // A disabled input takes no user edit, so fitTol is enabled first. Its value still has no effect
  // until the separate switch is on.
  cmd->find("fitTol")->isEnabled(true);
  ASSERT_TRUE(cmd->userEditExpression("fitTol", "0.2 mm"));
  EXPECT_DOUBLE_EQ(_neck_calculation_settings_v1772(root).fit_tol_cm, 0.001) << "switch off: the shared tolerance";
  ASSERT_TRUE(cmd->userCheck("separateSurfaceTolerance", true));
  EXPECT_DOUBLE_EQ(_neck_calculation_settings_v1772(root).fit_tol_cm, 0.02);
  // The surface tolerance has its own floor of 1e-08, lower than the 1e-06 of the mesh tolerance,
  // and flooring it leaves the shared 0.001 alone.
  ASSERT_TRUE(cmd->userEditExpression("fitTol", "0 mm"));
  auto s = _neck_calculation_settings_v1772(root);
  EXPECT_DOUBLE_EQ(s.fit_tol_cm, 1e-08);
  EXPECT_DOUBLE_EQ(s.shared_tol_cm, 0.001);
}

// The boundary tolerance is edited before the method changes, because the uniform method disables
// its input. The typed zero then gives two results: the density tolerance is floored to 1e-06,
// while the boundary tolerance stays 0.0.
TEST_F(DialogSettings, UniformMethodKeepsTheUsersBoundaryTolerance) {
  ASSERT_TRUE(cmd->userEditExpression("boundaryFitTol", "0 mm"));
  ASSERT_TRUE(cmd->userPick("boundaryDivMode", 0));
  // The dialog's input-changed handler shows the division counts of the uniform method at once.
  ASSERT_TRUE(cmd->userSetSpinner("uDiv", 7));
  auto s = _neck_calculation_settings_v1772(root);
  EXPECT_EQ(state().run_settings.BOUNDARY_DIV_MODE, 0);
  EXPECT_DOUBLE_EQ(state().run_settings.DENSITY_TOL_CM, 1e-06);
  EXPECT_DOUBLE_EQ(s.boundary_tol_cm, 0.0);
  EXPECT_EQ(s.u_div, 7);
}

// 0.5 mm is 0.05 cm, below the minimum of 0.1 cm. The lengths are compared after state() has been
// filled, so a caller that catches the error finds the refused 0.05 still stored there.
TEST_F(DialogSettings, MaximumBelowMinimumIsRefusedAfterTheRunSettingsAreWritten) {
  ASSERT_TRUE(cmd->userEditExpression("maxElementLen", "0.5 mm"));
  EXPECT_EQ(error_of([&] { _neck_calculation_settings_v1772(root); }),
            "Maximum element length must be at least the minimum element length, or zero (off).");
  EXPECT_DOUBLE_EQ(state().run_settings.MIN_MESH_PITCH_CM, 0.1);
  EXPECT_DOUBLE_EQ(state().run_settings.MAX_ELEMENT_LEN_CM, 0.05);
  ASSERT_TRUE(cmd->userEditExpression("maxElementLen", "1 mm"));
  EXPECT_NO_THROW(_neck_calculation_settings_v1772(root)) << "equal lengths pass";
}

// Three failures are told apart by their messages: ids absent from the registry check, a single
// read of an unknown id, and a read of an input that exists but gives no number, such as the
// drop-down boundaryDivMode.
TEST_F(DialogSettings, MissingAndUnreadableInputsAreNamed) {
  auto bare = std::make_shared<WorkbenchCommandInputs>();
  // Searching with rfind from position 0 matches at the start or not at all, so a result of 0
  // means the message begins with this text. The rest of the list is left open.
  EXPECT_EQ(error_of([&] { _neck_calculation_settings_v1772(bare); }).rfind(
                "Required calculation inputs are unavailable: faces, calculateNeckPreview, uDiv,", 0),
            0u);
  bare->addPlain("maxElementLen");
  // With maxElementLen these ids satisfy the registry except for maxFaceDiv, the one id the
  // message names. Plain inputs are enough, because the check asks for presence and not for
  // values.
  for (const char* id : {"faces", "calculateNeckPreview", "uDiv", "vDiv", "edgeSamples", "boundaryDivMode",
                         "boundaryDivTol", "separateSurfaceTolerance", "fitTol", "boundaryFitTol", "minElementLen",
                         "boundaryAutoMaxDiv", "autoTsplineQuadLimit"})
    bare->addPlain(id);
  EXPECT_EQ(error_of([&] { _validate_neck_input_registry_v1773(bare); }),
            "Required calculation inputs are unavailable: maxFaceDiv. Close the command and restart the add-in.");
  EXPECT_EQ(error_of([&] { _required_input_value_v1773(root, "boundaryDivMode"); }),
            "The value of calculation input \"boundaryDivMode\" cannot be read. The source geometry is unchanged.");
  EXPECT_EQ(error_of([&] { _required_input_value_v1773(root, "nowhere"); }),
            "Calculation input \"nowhere\" is unavailable. The source geometry is unchanged.");
  EXPECT_DOUBLE_EQ(_required_input_value_v1773(root, "abortOnQuadFailure"), 1.0);
}

// The surface takes the separate value when use is true and the shared one otherwise, while the
// edge follows the shared value. Each is floored on its own: shared -1.0 with separate 0.002 gives
// a surface of 0.002 and an edge of 1e-08.
TEST(EffectiveMeshTolerances, SwitchChoosesTheSurfaceTolerance) {
  struct Case {
    double shared, separate;
    bool use;
    double surface, edge;
  };
  const Case cases[] = {{0.001, 0.5, false, 0.001, 0.001},
                        {0.001, 0.5, true, 0.5, 0.001},
                        {0.0, 0.0, true, 1e-08, 1e-08},
                        {-1.0, 0.002, true, 0.002, 1e-08}};
  for (const auto& c : cases) {
    const auto pair = _effective_mesh_tolerances_v1755(c.shared, c.separate, c.use);
    EXPECT_DOUBLE_EQ(pair.first, c.surface);
    EXPECT_DOUBLE_EQ(pair.second, c.edge);
  }
}

TEST_F(DialogSettings, StatusTextAndSelectedFaces) {
  _set_neck_preview_status_v1772(root, "working");
  EXPECT_EQ(cast<TextBoxCommandInput>(cmd->find("neckPreviewStatus"))->text(), "working");
  // With the plain text write refused, the function falls back to formattedText, so the status
  // still reaches the dialog.
  Faults::instance().arm("TextBoxCommandInput.text.set", FaultKind::Fail);
  _set_neck_preview_status_v1772(root, "second");
  EXPECT_EQ(cast<TextBoxCommandInput>(cmd->find("neckPreviewStatus"))->formattedText(), "second");
  auto design = fixtures::box();
  auto faces = design->rootComponent()->bRepBodies()->item(0)->faces();
  // Picked as 3 and then 1, so the checks below would fail if the result were sorted by index.
  ASSERT_TRUE(cmd->userSelect("faces", {faces->item(3), faces->item(1)}));
  auto picked = _selected_faces_from_inputs_v1772(root);
  ASSERT_EQ(picked.size(), 2u);
  EXPECT_EQ(picked[0], faces->item(3));
  EXPECT_EQ(picked[1], faces->item(1));
}

}  // namespace
