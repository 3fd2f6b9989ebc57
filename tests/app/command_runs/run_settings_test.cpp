// The run settings and the build call's arguments taken from the dialog, compared with the
// CLI's direct call for the same settings.
#include <gtest/gtest.h>

#include <stdexcept>

#include "apps/zrvantro/convert_command.hpp"
#include "tests/command/build_request_checks.hpp"
#include "tests/command/dialog_fixture.hpp"
#include "zr_vx_core/command/dialog_settings.hpp"
#include "zr_vx_core/neck/input_registry.hpp"
#include "zr_vx_core/command/run_settings.hpp"
#include "zr_vx_core/shell/state.hpp"

using namespace command_test;
using namespace platform;
using namespace platform::workbench;
using namespace zr_vx_core;

namespace {

// Ten of the run settings, copied so that they can still be compared after the shared state has
// been reset. The defaulted comparison goes member by member and compares the doubles exactly, so
// both routes must arrive at identical values, not merely close ones.
struct RunSettingsSnapshot {
  bool use_block_loop, unify, keep, unstitch, analysis;
  int mode;
  double shared, density, min_len, max_len;
  bool operator==(const RunSettingsSnapshot&) const = default;
};

// The values are matched to the members by position. Reordering either list could swap two
// settings of the same type without a compile error.
RunSettingsSnapshot snapshot() {
  const auto& s = state();
  return {s.run_settings.USE_BLOCK_LOOP, s.run_settings.UNIFY_TARGET_CELL, s.run_settings.KEEP_SOURCE_SOLID, s.run_settings.UNSTITCH_REMOVAL, s.run_settings.BLOCK_ANALYSIS,
          s.run_settings.BOUNDARY_DIV_MODE, s.run_settings.BOUNDARY_DIV_TOL_CM, s.run_settings.DENSITY_TOL_CM, s.run_settings.MIN_MESH_PITCH_CM, s.run_settings.MAX_ELEMENT_LEN_CM};
}

// std::to_string writes six decimals, so 0.002 becomes "0.002000 mm"; a length below half a
// millionth of a millimetre would be entered as zero.
std::string mm(double v) { return std::to_string(v) + " mm"; }

class RunSettingsRoute : public DialogTest {
 protected:
  // Puts the CLI's settings into the dialog as a user would.
  void enter(const std::shared_ptr<WorkbenchCommand>& cmd, const zrvantro::ConvertSettings& c) {
    // A failed ASSERT in here returns from this helper only; the calling test goes on with a
    // partly filled dialog.
    auto root = cmd->commandInputs();
    // The optional is tested for presence, not for its value: a tolerance of 0.0 is still typed
    // in, while an unset one leaves the dialog's default.
    if (c.tolerance_mm) {
      ASSERT_TRUE(cmd->userEditExpression("boundaryDivTol", mm(*c.tolerance_mm)));
    }
    if (c.surface_tolerance_mm) {
      ASSERT_TRUE(cmd->userCheck("separateSurfaceTolerance", true));
      // Enabled directly, so that the edit below does not depend on the tick's handler having done
      // it.
      cmd->find("fitTol")->isEnabled(true);
      ASSERT_TRUE(cmd->userEditExpression("fitTol", mm(*c.surface_tolerance_mm)));
    }
    if (c.min_element_mm) {
      ASSERT_TRUE(cmd->userEditExpression("minElementLen", mm(*c.min_element_mm)));
    }
    if (c.max_element_mm) {
      ASSERT_TRUE(cmd->userEditExpression("maxElementLen", mm(*c.max_element_mm)));
    }
    if (c.boundary_tolerance_mm) {
      ASSERT_TRUE(cmd->userEditExpression("boundaryFitTol", mm(*c.boundary_tolerance_mm)));
    }
    if (c.density == "uniform") {
      ASSERT_TRUE(cmd->userPick("boundaryDivMode", 0));
      // Called between the pick and the spinner edits below, so that those edits meet the inputs
      // as the uniform mode leaves them.
      _sync_density_inputs_enabled_v1778(root);
    }
    if (c.u_div) {
      ASSERT_TRUE(cmd->userSetSpinner("uDiv", *c.u_div));
    }
    if (c.v_div) {
      ASSERT_TRUE(cmd->userSetSpinner("vDiv", *c.v_div));
    }
    if (c.max_face_div) {
      ASSERT_TRUE(cmd->userSetSpinner("maxFaceDiv", *c.max_face_div));
    }
    if (c.quad_limit) {
      ASSERT_TRUE(cmd->userSetSpinner("autoTsplineQuadLimit", *c.quad_limit));
    }
    // The order must be that of the drop-down's items, because the position found is the index
    // picked: "obj" gives 3. A mode not listed gives 4, one past the last.
    const std::vector<std::string> modes = {"organic_form", "mesh", "mesh_convert_dialog", "obj"};
    const auto pos = std::find(modes.begin(), modes.end(), c.output_mode) - modes.begin();
    ASSERT_TRUE(cmd->userPick("outputMode", static_cast<int>(pos)));
    ASSERT_TRUE(cmd->userPick("objUnit", c.obj_unit == "cm" ? 1 : 0));
    ASSERT_TRUE(cmd->userCheck("keepSourceSolid", c.keep_source));
    ASSERT_TRUE(cmd->userCheck("legacyRemoval", c.legacy_removal));
  }
};

// Each row goes through the dialog and then through the direct call, each time from a reset state.
// Both the returned request and the run settings left in the shared state must agree.
TEST_F(RunSettingsRoute, DialogCarriesEveryValueAsTheDirectCallDoes) {
  auto design = fixtures::box();
  auto face_list = design->rootComponent()->bRepBodies()->item(0)->faces();
  std::vector<Ptr<BRepFace>> faces;
  for (std::size_t i = 0; i < face_list->count(); ++i) faces.push_back(face_list->item(i));

  // Row 0 stays as constructed and so compares the defaults of the two routes.
  std::vector<zrvantro::ConvertSettings> table(6);
  table[1].tolerance_mm = 0.05;
  table[1].min_element_mm = 0.0;
  table[1].max_element_mm = 3.0;
  table[1].output_mode = "mesh";
  table[2].surface_tolerance_mm = 0.002;
  table[2].obj_unit = "cm";
  table[2].keep_source = true;
  table[3].density = "uniform";
  table[3].boundary_tolerance_mm = 0.2;
  // The two divisions differ, so a mix-up of u and v would show.
  table[3].u_div = 12;
  table[3].v_div = 30;
  table[3].legacy_removal = true;
  table[4].tolerance_mm = 0.0;
  table[4].max_face_div = 96;
  table[4].quad_limit = 5000;
  table[4].output_mode = "obj";
  table[5].output_mode = "mesh_convert_dialog";
  // Equal lengths are the limit case of the order rule: the maximum must be at least the minimum,
  // so 2 and 2 pass.
  table[5].min_element_mm = 2.0;
  table[5].max_element_mm = 2.0;

  for (std::size_t i = 0; i < table.size(); ++i) {
    SCOPED_TRACE("settings row " + std::to_string(i));
    reset_addin_state_for_tests();
    state().LANG_SAVED = "en";
    state().LOG_PATH = log_path.string();
    auto cmd = open_dialog();
    enter(cmd, table[i]);
    ASSERT_TRUE(cmd->userSelect("faces", {faces.begin(), faces.end()}));
    const auto values = _run_settings_from_dialog(cmd->commandInputs());
    const auto from_dialog = _build_request_from_dialog(values, _selected_faces_from_inputs_v1772(cmd->commandInputs()));
    // Taken before the reset below, since the dialog's reading writes its results into the shared
    // state.
    const auto dialog_state = snapshot();
    // No row enters these three values, so they come from the dialog's own defaults in every
    // round.
    EXPECT_TRUE(values.confirm_neck_split) << "the dialog asks for the plan's confirmation";
    EXPECT_TRUE(values.auto_form_finish);
    EXPECT_EQ(values.brep_face_limit, 1000);

    // Without this second reset, settings left by the dialog route could make the final comparison
    // pass even if the direct call wrote none.
    reset_addin_state_for_tests();
    state().LANG_SAVED = "en";
    state().LOG_PATH = log_path.string();
    const auto direct = zrvantro::dialog_request(table[i], faces);
    expect_same_request(from_dialog, direct);
    EXPECT_TRUE(dialog_state == snapshot());
  }
}

TEST_F(RunSettingsRoute, TheLogLineAndTheElementLengthOrder) {
  auto cmd = open_dialog();
  _run_settings_from_dialog(cmd->commandInputs());
  auto lines = log_lines();
  EXPECT_EQ(lines.back(),
            "Tolerance input v1.7.73: surface=0.01mm / sharedEdge=0.01mm / minElementLen=1mm / maxElementLen=off / "
            "minimumPriority=ON / separateSurface=False");
  // Half the default minimum of 1 mm, which the log line above shows.
  ASSERT_TRUE(cmd->userEditExpression("maxElementLen", "0.5 mm"));
  try {
    _run_settings_from_dialog(cmd->commandInputs());
    ADD_FAILURE() << "the order error was not raised";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(),
                 "Maximum element length must be at least the minimum element length, or zero (off). Current: "
                 "minimum 1 mm / maximum 0.5 mm.");
  }
  EXPECT_EQ(log_lines().size(), lines.size()) << "no tolerance line for a refused run";
}

TEST_F(RunSettingsRoute, HiddenSwitchesAndFallbacks) {
  auto cmd = open_dialog();
  auto root = cmd->commandInputs();
  cast<BoolValueCommandInput>(cmd->find("unifyTargetCell"))->value(true);
  _run_settings_from_dialog(root);
  EXPECT_FALSE(state().run_settings.UNIFY_TARGET_CELL) << "never used, whatever the hidden box holds";
  EXPECT_TRUE(state().run_settings.UNSTITCH_REMOVAL);
  // A missing drop-down falls back; a missing required input ends the run.
  Faults::instance().arm("ListCommandInput.selectedItem", FaultKind::Throw, 3);
  // The three armed throws are used up by the drop-down reads: density mode, output mode and OBJ
  // unit, each checked below for its fallback.
  const auto values = _run_settings_from_dialog(root);
  EXPECT_EQ(state().run_settings.BOUNDARY_DIV_MODE, 1);
  EXPECT_EQ(zr_vx_core::output_mode_code(values.output_mode), "organic_form");
  EXPECT_EQ(values.obj_unit, "mm");
  Faults::instance().clear();
  // One throw after seven reads that succeed, so the eighth spinner read fails. A spinner read
  // added before the face limit would move the fault to another input.
  Faults::instance().arm("IntegerSpinnerCommandInput.value", FaultKind::Throw, 1, 7);
  // An unreadable face limit ends the run, as a missing one does, naming the input.
  try {
    _run_settings_from_dialog(root);
    ADD_FAILURE() << "an unreadable face limit ends the run";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "the dialog input brepFaceLimit is missing or holds no value");
  }
}

TEST_F(RunSettingsRoute, AnUnreadableSurfaceToleranceLeavesTheSettingsReadBeforeItWritten) {
  auto cmd = open_dialog();
  ASSERT_TRUE(cmd->userCheck("keepSourceSolid", true));
  ASSERT_TRUE(cmd->userCheck("legacyRemoval", true));
  ASSERT_TRUE(cmd->userEditExpression("boundaryDivTol", "0.3 mm"));
  // Differs from the 0.1 cm that the default 1 mm would write, so an overwrite would be noticed.
  state().run_settings.MIN_MESH_PITCH_CM = 0.7;  // the record of an earlier run
  // The shared tolerance is the first value read, the surface tolerance the second.
  Faults::instance().arm("ValueCommandInput.value", FaultKind::Throw, 1, 1);
  EXPECT_THROW(_run_settings_from_dialog(cmd->commandInputs()), std::runtime_error);
  Faults::instance().clear();
  EXPECT_TRUE(state().run_settings.KEEP_SOURCE_SOLID);
  // The setting is the inverse of the box: ticking legacyRemoval turns it off, and the test above
  // finds it on with the box untouched.
  EXPECT_FALSE(state().run_settings.UNSTITCH_REMOVAL);
  // Typed as 0.3 mm, stored in centimetres.
  EXPECT_DOUBLE_EQ(state().run_settings.BOUNDARY_DIV_TOL_CM, 0.03);
  EXPECT_DOUBLE_EQ(state().run_settings.MIN_MESH_PITCH_CM, 0.7) << "read after the failure, so left as it was";
}

// Each text is turned into a mode and then into its code. An unknown text falls back to
// "organic_form", while the T-spline text has a code of its own.
TEST(OutputModeCodes, ItemTextsInEitherLanguage) {
  const std::pair<const char*, const char*> cases[] = {
      {"Convert and open Form", "organic_form"},    {"Formへ変換して編集を開始", "organic_form"},
      {"Output as a Quad MeshBody", "mesh"},        {"Quad Meshとして出力", "mesh"},
      {"Open Fusion Convert Mesh", "mesh_convert_dialog"}, {"Fusionのメッシュ変換画面を開く", "mesh_convert_dialog"},
      {"Export an OBJ file", "obj"},                {"OBJファイルを書き出す", "obj"},
      {"Convert to T-spline", "tspline"},           {"something else", "organic_form"}};
  for (const auto& [text, code] : cases) EXPECT_EQ(zr_vx_core::output_mode_code(_output_mode_from_item_text(text)), code) << text;
}

}  // namespace
