// The hand-off of a finished run to the deferred T-spline step, and the destroy handler that
// returns a closed dialog to idle.
#include <gtest/gtest.h>

#include <algorithm>

#include "dialog_fixture.hpp"
#include "platform/workbench/app.hpp"
#include "platform/workbench/custom_graphics.hpp"
#include "platform/workbench/faults.hpp"
#include "platform/workbench/threads.hpp"
#include "zr_vx_core/command/deferred_handoff.hpp"
#include "zr_vx_core/neck/neck_preview.hpp"
#include "zr_vx_core/shell/dialog_values.hpp"
#include "zr_vx_core/shell/state.hpp"

using namespace command_test;
using namespace platform;
using namespace platform::workbench;

namespace {

class Handoff : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    zr_vx_core::state()._ui = app->ui();
    outcome.summary = "Quads: 120";
    outcome.obj_path = "/tmp/x.obj";
    outcome.mesh_body_names = {"ZR_Quad_001", "ZR_Quad_002"};
    outcome.do_deferred_tspline = true;
  }
  bool logged(const std::string& line) const {
    const auto lines = log_lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  zr_vx_core::BuildOutcome outcome;
  zr_vx_core::DialogRunSettings settings;
};

}  // namespace

TEST_F(Handoff, ThePendingRecordFollowsTheOutputModeAndTheSource) {
  struct Case {
    const char* mode;
    bool freeze_box, auto_form_box, solid, damaged;
    bool leave_open;
    const char* seam_action;
    bool auto_form;
  };
  const Case cases[] = {
      {"organic_form", true, true, true, false, true, "freeze", true},
      {"organic_form", false, true, false, false, true, "none", false},  // an open surface body
      {"organic_form", false, true, true, true, true, "none", false},    // the run damaged the source
      {"mesh_convert_dialog", true, true, true, false, false, "none", true},
      {"tspline", true, false, true, false, false, "none", false},
  };
  zr_vx_core::state()._last_open_body_tokens = {"body-a"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    settings.output_mode = zr_vx_core::output_mode_from_code(c.mode).value();
    settings.open_internal_freeze = c.freeze_box;
    settings.auto_form_finish = c.auto_form_box;
    settings.brep_face_limit = 800;
    settings.obj_unit = "cm";
    zr_vx_core::state().LAST_RUN_DAMAGED = c.damaged;
    const auto p = zr_vx_core::_pending_conversion_from_run(outcome, settings, c.solid);
    EXPECT_EQ(p.deferred_mode, zr_vx_core::output_mode_from_code(c.mode));
    EXPECT_EQ(p.leave_form_open, c.leave_open);
    EXPECT_EQ(p.internal_seam_action, c.seam_action);
    EXPECT_EQ(p.auto_form, c.auto_form);
    EXPECT_EQ(p.mesh_names, outcome.mesh_body_names);
    EXPECT_EQ(p.summary, "Quads: 120");
    EXPECT_EQ(p.obj_unit, "cm");
    EXPECT_EQ(p.brep_face_limit, 800);
    EXPECT_EQ(p.open_body_tokens, std::vector<std::string>{"body-a"});
  }
  // The tokens are copied: a later run's tokens do not reach an earlier record.
  auto p = zr_vx_core::_pending_conversion_from_run(outcome, settings, true);
  zr_vx_core::state()._last_open_body_tokens.clear();
  EXPECT_EQ(p.open_body_tokens, std::vector<std::string>{"body-a"});
}

TEST_F(Handoff, TheEventIsRegisteredAnewAndItsHandlerTakesTheRecord) {
  settings.output_mode = zr_vx_core::OutputMode::organic_form;
  // The deferred step's timers sleep until the test moves the clock on (it never does here).
  steady->sleepMode(platform::workbench::WorkbenchClock::SleepMode::BlockOthers);
  auto threads = platform::workbench::WorkbenchThreads::install();
  const auto handlers_before = zr_vx_core::state()._handlers.size();
  zr_vx_core::_handoff_deferred_conversion(zr_vx_core::_pending_conversion_from_run(outcome, settings, true));
  ASSERT_TRUE(zr_vx_core::state()._ts_pending);
  EXPECT_EQ(zr_vx_core::state()._handlers.size(), handlers_before + 1);
  // A second run before the event is delivered is refused: the first record stays.
  const auto first = zr_vx_core::state()._ts_pending;
  outcome.mesh_body_names = {"ZR_Quad_003"};
  zr_vx_core::_handoff_deferred_conversion(zr_vx_core::_pending_conversion_from_run(outcome, settings, true));
  EXPECT_EQ(zr_vx_core::state()._ts_pending, first);
  EXPECT_TRUE(logged("deferred conversion not started: the previous conversion is still in progress"));
  ASSERT_EQ(app->ui()->boxes().size(), 1u);
  app->ui()->clearBoxes();
  // The refusal's box let the host deliver the first firing: it settles the record, which waits
  // for its timer. Once that conversion has gone, the next run is handed over.
  EXPECT_EQ(zr_vx_core::state()._ts_pending->_settled, std::optional<bool>(true));
  zr_vx_core::state()._ts_pending.reset();
  zr_vx_core::_handoff_deferred_conversion(zr_vx_core::_pending_conversion_from_run(outcome, settings, true));
  app->doEvents();
  ASSERT_TRUE(zr_vx_core::state()._ts_pending);
  EXPECT_EQ(zr_vx_core::state()._ts_pending->_settled, std::optional<bool>(true));
  EXPECT_EQ(zr_vx_core::state()._ts_pending->mesh_names, std::vector<std::string>{"ZR_Quad_003"});
  EXPECT_TRUE(logged("DEFERRED[0] handler start / mode=organic_form / meshNames=1"));
  EXPECT_TRUE(app->ui()->boxes().empty());
  steady->release();
  EXPECT_TRUE(threads->join());
  EXPECT_EQ(threads->started(), 2);
  platform::Threads::set(nullptr);
}

TEST_F(Handoff, ARefusedRegistrationClearsTheSlotAndTellsTheUserToConvertByHand) {
  // Unregistering an event that is not registered fails: the hand-off goes on.
  auto threads = platform::workbench::WorkbenchThreads::install();
  zr_vx_core::_handoff_deferred_conversion(zr_vx_core::_pending_conversion_from_run(outcome, settings, true));
  EXPECT_TRUE(zr_vx_core::state()._ts_pending);
  app->doEvents();
  EXPECT_TRUE(threads->join());
  platform::Threads::set(nullptr);

  for (const char* member : {"Application.registerCustomEvent", "Application.fireCustomEvent"}) {
    SCOPED_TRACE(member);
    // The earlier conversion has ended.
    zr_vx_core::state()._ts_pending.reset();
    app->ui()->clearBoxes();
    Faults::instance().arm(member, FaultKind::Throw);
    zr_vx_core::_handoff_deferred_conversion(zr_vx_core::_pending_conversion_from_run(outcome, settings, true));
    EXPECT_FALSE(zr_vx_core::state()._ts_pending);
    ASSERT_EQ(app->ui()->boxes().size(), 1u);
    EXPECT_EQ(app->ui()->boxes()[0].text,
              "Failed to register the deferred conversion.\nConvert manually from the Quad MeshBody: Organic BRep -> "
              "Form.\nDetailed log: " +
                  zr_vx_core::state().LOG_PATH);
    EXPECT_EQ(app->ui()->boxes()[0].title, "ZR Vantro");
    EXPECT_NE(log_text().find("deferred event registration failed:\n"), std::string::npos);
  }
}

TEST_F(DialogTest, DestroyReturnsTheDialogToIdleAndKeepsThePendingConversion) {
  auto design = fixtures::box();
  app->setActiveProduct(design);
  auto cmd = open_dialog();
  auto& st = zr_vx_core::state();
  // A dialog in use: busy, split features recorded, a validate error, a pending self-write,
  // preview groups drawn (one tracked, one the add-in lost track of) and a pending conversion.
  st.NECK_CALC_BUSY_V1772 = true;
  st.SOURCE_NECK_SPLIT_FEATURES_V1775.resize(2);
  st.LAST_VALIDATE_ERROR_V1775 = "trace";
  zr_vx_core::_mark_self_write_v1782("boundaryFitTol");
  zr_vx_core::_draw_neck_polyline_v52(design, {{0, 0, 0}, {1, 0, 0}}, zr_vx_core::NECK_CUT_ORANGE);
  zr_vx_core::_draw_neck_polyline_v52(design, {{0, 1, 0}, {1, 1, 0}}, zr_vx_core::NECK_CUT_ORANGE);
  st.NECK_PREVIEW_GROUPS_V52.pop_back();
  st._ts_pending = std::make_shared<zr_vx_core::PendingConversion>();
  ASSERT_EQ(graphicsStoreOf(design)->groups.size(), 2u);

  ASSERT_TRUE(cmd->userCancel());
  EXPECT_FALSE(st.NECK_CALC_BUSY_V1772);
  EXPECT_FALSE(st.ACTIVE_NECK_PREVIEW_PLAN_V1772);
  EXPECT_TRUE(st.SOURCE_NECK_SPLIT_FEATURES_V1775.empty());
  EXPECT_TRUE(st.LAST_VALIDATE_ERROR_V1775.empty());
  EXPECT_FALSE(zr_vx_core::_consume_self_write_v1782("boundaryFitTol"));
  EXPECT_TRUE(graphicsStoreOf(design)->groups.empty());
  EXPECT_TRUE(st.NECK_PREVIEW_GROUPS_V52.empty());
  EXPECT_TRUE(st._ts_pending);
  EXPECT_TRUE(app->ui()->boxes().empty());
}

TEST_F(DialogTest, DestroyWithoutADesignStillResetsTheDialogState) {
  auto cmd = open_dialog();
  zr_vx_core::state().NECK_CALC_BUSY_V1772 = true;
  zr_vx_core::state().LAST_VALIDATE_ERROR_V1775 = "trace";
  Faults::instance().arm("Application.activeViewport", FaultKind::Throw, 5);
  ASSERT_TRUE(cmd->userCancel());
  EXPECT_FALSE(zr_vx_core::state().NECK_CALC_BUSY_V1772);
  EXPECT_TRUE(zr_vx_core::state().LAST_VALIDATE_ERROR_V1775.empty());
}
