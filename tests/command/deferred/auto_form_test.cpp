// The default output mode "organic_form": Create Form, the readiness check with its retries, the
// in-session conversion (or the legacy converter in a Parametric design), the auto-finish ending
// without a box, the manual-finish box, and the Organic BRep fallback of a Parametric design.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/api/form.hpp"
#include "tests/command/deferred/deferred_test_util.hpp"
#include "zr_vx_core/shell/log.hpp"

using namespace deferred_test;
using namespace zr_vx_core;
using platform::workbench::Faults;
using platform::workbench::FaultKind;

namespace {

class AutoForm : public DeferredTest {
 protected:
  void SetUp() override {
    DeferredTest::SetUp();
    _mark_timeline_group_start();
    obj = native_test::grid_obj(4, 3, 0.5, 0.2);
    meshes = import(obj);
    ASSERT_EQ(meshes.size(), 1u);
  }
  // Create Form's text command is refused and its definitions do not execute.
  void create_form_cannot_start() {
    host->switches("TSplineBaseFeatureCreationCommand").refuseStart = true;
    Faults::instance().arm("CommandDefinition.execute", FaultKind::Fail, 3);
  }
  // Create Form's text command returns normally but opens nothing.
  void create_form_does_nothing() {
    auto forward = app->textCommands;
    app->textCommands = [forward](const std::string& text) -> std::string {
      if (text == "Commands.Start TSplineBaseFeatureCreationCommand") return "";
      return forward(text);
    };
  }
  // What a user sees of an Organic BRep fallback that converted: its step 2 line, the one box,
  // and its own Form the session now, holding one T-spline body of the converted faces.
  void expect_fallback_session_open() {
    EXPECT_FALSE(logged("stage2 failed:"));
    const auto block = result_block();
    ASSERT_GE(block.size(), 7u);
    EXPECT_EQ(block[6], "Step 2 BRep faces -> T-spline: OK (Form edit in progress; click \"Finish Form\" when done)");
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text, _status_message(std::string("Automatic T-spline conversion completed.")));
    ASSERT_TRUE(forms()->editing());
    EXPECT_EQ(forms()->editing()->name(), "ZR Organic BRep Faces -> T-Spline");
    EXPECT_EQ(forms()->editing()->tSplineBodies()->count(), 1u);
  }
  // An empty parametric design and an empty log, as at the start of a test.
  void fresh_design() {
    design = platform::workbench::WorkbenchDesign::create();
    app->setActiveProduct(design);
    comp = design->rootComponent();
    std::ofstream(state().LOG_PATH, std::ios::trunc);
    _mark_timeline_group_start();
  }
  int quads_of(const Ptr<platform::TSplineBody>& body) {
    auto wb = std::dynamic_pointer_cast<platform::workbench::WbTSplineBody>(body);
    return wb ? static_cast<int>(wb->cage().quads.size()) : -1;
  }
  std::string manual_box_text(const std::string& reason, bool direct) {
    const std::string steps =
        direct ? "Steps (history-free / direct mode):\n1. Switch to the Form ribbon tab\n2. Utilities -> Convert\n3. Convert "
                 "type = Quad Mesh to T-Spline\n4. Select the quad mesh, click OK"
               : "Steps (parametric mode):\n1. Solid tab Create -> Create Form\n2. Utilities -> Convert\n3. Convert type = "
                 "Quad Mesh to T-Spline\n4. Select the quad mesh, click OK\n5. Finish Form";
    return "The quad mesh is ready.\nThe automatic T-spline result could not be verified, so please finish the Form "
           "conversion manually.\nReason: " + reason + "\n\n" + steps;
  }
  std::string obj;
  std::vector<Ptr<platform::MeshBody>> meshes;
};

}  // namespace

TEST_F(AutoForm, DefaultModeLeavesOneTSplineBodyInTheOpenFormAndShowsNoBox) {
  const double waited = run(record(meshes, "organic_form"));
  // Settle 1.5 s, Create Form, 3.0 s, then the Form is ready at the first check.
  EXPECT_DOUBLE_EQ(waited, 4.5);
  EXPECT_TRUE(logged("DEFERRED[0d-autoA] Create-Form fired (text command)"));
  EXPECT_TRUE(logged("DEFERRED[0d-autoA] convert scheduled in 3.0s (no polling)"));
  EXPECT_TRUE(logged("DEFERRED[0d] branch decision: auto_form=True / phase=(start) / designType=1 / meshNames=1"));
  EXPECT_TRUE(logged("DEFERRED[0d] branch decision: auto_form=True / phase=convert / designType=1 / meshNames=1"));
  EXPECT_TRUE(logged("DEFERRED[0d-autoB] Form readiness: activeEditObject / attempt=0"));
  EXPECT_FALSE(logged("DEFERRED[0d-autoB] Form not ready"));
  EXPECT_TRUE(logged("FORM HANDOFF CONTRACT OK / automaticRequested=True / conversionVerified=True / "
                     "targetResolutionVerified=True / formEditable=True"));
  EXPECT_EQ(result_block(), std::vector<std::string>{"mode=auto-finish / quad mesh converted to T-spline directly"});
  EXPECT_TRUE(boxes().empty());
  ASSERT_TRUE(forms()->editing());
  auto bodies = forms()->editing()->tSplineBodies();
  ASSERT_EQ(bodies->count(), 1u);
  EXPECT_EQ(quads_of(bodies->item(0)), 12);  // the OBJ's 4 x 3 quads
  EXPECT_FALSE(app->customEvent(std::string(TS_EVENT_ID)));
  EXPECT_FALSE(_deferred_conversion_in_progress());
  // The route never reaches the shared tail: no grouping attempt.
  EXPECT_TRUE(groups().empty());
  EXPECT_FALSE(logged("timeline group"));
}

TEST_F(AutoForm, NoAutomaticFormRequestedGivesTheManualFinishBox) {
  auto rec = record(meshes, "organic_form");
  rec.auto_form = false;
  run(rec);
  EXPECT_FALSE(forms()->sessionOpen());
  EXPECT_TRUE(logged("FORM HANDOFF CONTRACT NOT MET / automaticRequested=False / conversionVerified=False / "
                     "targetResolutionVerified=False / formEditable=False / reason=automatic Form conversion was not requested"));
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0].title, "ZR Vantro [" + std::string(BUILD_TAG) + "]");
  EXPECT_EQ(boxes()[0].text, manual_box_text("automatic Form conversion was not requested", false));
  EXPECT_EQ(result_block(), std::vector<std::string>{"mode=manual-finish / quad mesh ready / user finishes Form conversion "
                                                     "by hand / reason=automatic Form conversion was not requested"});
  EXPECT_FALSE(app->customEvent(std::string(TS_EVENT_ID)));
}

TEST_F(AutoForm, ANeverReadyFormRetriesFiveTimesThenTheLegacyConverterMakesItsOwnForm) {
  create_form_does_nothing();
  const double waited = run(record(meshes, "organic_form"));
  EXPECT_DOUBLE_EQ(waited, 1.5 + 3.0 + 5 * 0.75);
  for (int i = 1; i <= 5; ++i)
    EXPECT_EQ(log_count("DEFERRED[0d-autoB] Form not ready; retry " + std::to_string(i) + "/5 scheduled"), 1);
  EXPECT_TRUE(logged("DEFERRED[0d-autoB] Form readiness: not observable / attempt=5"));
  EXPECT_TRUE(logged("DEFERRED[0d-autoB] in-session conversion failed ("));
  EXPECT_TRUE(logged("FORM HANDOFF CONTRACT OK / automaticRequested=True / conversionVerified=True / "
                     "targetResolutionVerified=True / formEditable=True / reason=parametric legacy converter completed its "
                     "validated result checks"));
  EXPECT_EQ(result_block(), std::vector<std::string>{"mode=auto-finish / quad mesh converted to T-spline directly"});
  EXPECT_TRUE(boxes().empty());
  ASSERT_TRUE(forms()->editing());
  EXPECT_EQ(forms()->editing()->name(), "ZR Quad Mesh -> Single T-Spline");
  EXPECT_EQ(forms()->editing()->tSplineBodies()->count(), 1u);
}

TEST_F(AutoForm, CreateFormThatCannotStartInAParametricDesignTakesTheOrganicFallback) {
  create_form_cannot_start();
  const double waited = run(record(meshes, "organic_form"));
  EXPECT_DOUBLE_EQ(waited, 1.5 + 1.0);
  EXPECT_TRUE(logged("DEFERRED[0d-autoA] text command failed:"));
  EXPECT_TRUE(logged("DEFERRED[0d-autoA] Create-Form could not be fired"));
  EXPECT_TRUE(logged("DEFERRED[0d-fallback] Organic BRep fallback scheduled: Create Form command could not be started"));
  // The rewritten record takes the T-spline route once, straight to the Organic fallback.
  EXPECT_TRUE(logged("DEFERRED[0] handler start / mode=tspline / meshNames=1"));
  EXPECT_EQ(log_count("DEFERRED[0a] settle bounce"), 1);
  const auto block = result_block();
  ASSERT_GE(block.size(), 7u);
  EXPECT_NE(block[4].find("(direct path already failed; continuing with Organic BRep fallback (Create Form command could "
                          "not be started))"),
            std::string::npos);
  EXPECT_EQ(block[6], "Step 2 BRep faces -> T-spline: OK (Form edit in progress; click \"Finish Form\" when done)");
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0].text, _status_message(std::string("Automatic T-spline conversion completed.")));
  ASSERT_TRUE(forms()->editing());
  EXPECT_EQ(forms()->editing()->tSplineBodies()->count(), 1u);
  // Grouped once the Form session has ended.
  EXPECT_TRUE(state().TIMELINE_GROUP_HANDLER);
  forms()->editing()->finishEdit();
  app->executeTextCommand("Commands.Start MoveCommand");
  app->doEvents();
  ASSERT_EQ(groups().size(), 1u);
  EXPECT_EQ(groups()[0].name, "ZR Vantro");
}

TEST_F(AutoForm, CreateFormThatCannotStartInADirectDesignEndsInTheManualFinish) {
  design->designType(platform::DesignTypes::DirectDesignType);
  create_form_cannot_start();
  run(record(meshes, "organic_form"));
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0].text, manual_box_text("Create Form command could not be started", true));
  EXPECT_FALSE(logged("DEFERRED[0d-fallback]"));
}

TEST_F(AutoForm, ADirectDesignIsReadyThroughTheFeaturelessRuleAndAFailedConversionShowsItsReason) {
  design->designType(platform::DesignTypes::DirectDesignType);
  host->switches("TSplineConvertQuadMeshCommand").failCommit = true;
  run(record(meshes, "organic_form"));
  EXPECT_TRUE(logged("DEFERRED[0d-autoB] Form readiness: featureless Direct/Form state 0->0 / attempt=0"));
  EXPECT_TRUE(logged("DEFERRED[0d-autoB] direct conversion failed:"));
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0].text.rfind(manual_box_text("auto-form in-session conversion failed: ", true).substr(0, 150), 0), 0u);
  EXPECT_NE(boxes()[0].text.find("Reason: auto-form in-session conversion failed: "), std::string::npos);
  EXPECT_FALSE(logged("DEFERRED[0d-fallback]"));
}

TEST_F(AutoForm, EscDuringTheConversionEndsInTheManualFinishWithTheAbortTextAndNoFallback) {
  host->keyboard()->hold(platform::workbench::ScriptedKeyboard::kEscape);
  run(record(meshes, "organic_form"));
  EXPECT_FALSE(logged("DEFERRED[0d-fallback]"));
  EXPECT_FALSE(logged("DEFERRED[0d-autoB] in-session conversion failed ("));  // no legacy converter either
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0].text, manual_box_text("Operation cancelled with the ESC key.", false));
  // The aborted attempt left no T-spline body.
  EXPECT_TRUE(forms()->allTSplines().empty());
}

TEST_F(AutoForm, TargetMeshesGoneInAParametricDesignScheduleTheFallbackWhichFailsToo) {
  auto rec = record(meshes, "organic_form");
  meshes[0]->name("renamed");
  run(rec);
  EXPECT_TRUE(logged("DEFERRED[0d-fallback] Organic BRep fallback scheduled: Direct Quad Mesh conversion failed: auto-form: "
                     "target MeshBody not found"));
  EXPECT_TRUE(logged("deferred tspline convert failed:"));
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0].text, _status_message(std::string("The automatic T-spline conversion needs your attention.")));
}

TEST_F(AutoForm, TimersThatCannotStartNeverLeaveARecordWaiting) {
  struct Case {
    const char* name;
    bool create_form_starts;
    std::string reason;  // of the manual finish
    const char* logged;
  };
  const Case cases[] = {
      // Create Form cannot start and the fallback's timer neither.
      {"fallback timer", false, "Create Form command could not be started", "DEFERRED[0d-fallback] schedule failed:"},
      // Create Form started but its timer cannot start; the fallback's timer neither.
      {"create form timer", true, "Create Form phase failed", "DEFERRED[0d-autoA] failed:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    app->ui()->clearBoxes();
    if (!c.create_form_starts) create_form_cannot_start();
    // The settle bounce's timer starts; every later one fails.
    Faults::instance().arm("Threads.startDaemon", FaultKind::Throw, 2, 1);
    const int started = threads->started();
    run(record(meshes, "organic_form"));
    EXPECT_EQ(threads->started(), started + 1);
    EXPECT_TRUE(logged(c.logged));
    EXPECT_FALSE(state()._ts_pending);
    EXPECT_FALSE(_deferred_conversion_in_progress());
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text, manual_box_text(c.reason, false));
    Faults::instance().clear();
    if (forms()->editing()) forms()->editing()->finishEdit();
  }
}

// The quad-mesh conversion fails in the session Create Form opened and in the legacy converter;
// the Organic BRep fallback then needs a Form of its own. The session the failed attempts left
// open is closed first and what they added goes, so the fallback converts and leaves its own
// Form open, the user's Form untouched.
TEST_F(AutoForm, AFailedInSessionConversionLeavesNoSessionInTheWayOfTheOrganicFallback) {
  struct Case {
    const char* name;
    std::string obj;           // the imported cage
    int deletes_refused;       // T-spline deletions the host refuses first
  };
  // A triangle among the quads: the host refuses the quad-mesh direction outright.
  const std::string with_triangle = native_test::grid_obj(4, 3, 0.5) + "v 0.25 -0.5 0\nf 2 1 21\n";
  // Two quad pieces that meet at one corner: each converter makes a body per piece and rejects
  // them; when the in-session attempt cannot delete its two, they are still in Create Form's Form
  // when the fallback is scheduled.
  const std::string bow_tie = native_test::grid_obj(2, 2, 0.5) +
                              "v 1.5 1 0\nv 1.5 1.5 0\nv 1 1.5 0\nf 9 10 11 12\n";
  const Case cases[] = {
      {"refused", with_triangle, 0}, {"rejected pieces", bow_tie, 0}, {"rejected pieces left behind", bow_tie, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_design();
    const auto mine = user_form(forms(), true);
    const int features_before = static_cast<int>(design->rootComponent()->features()->formFeatures()->count());
    auto targets = import(c.obj);
    ASSERT_EQ(targets.size(), 1u);
    if (c.deletes_refused > 0) Faults::instance().arm("TSplineBody.deleteMe", FaultKind::Fail, c.deletes_refused);
    run(record(targets, "organic_form"));
    EXPECT_TRUE(logged("DEFERRED[0d-autoB] in-session conversion failed ("));
    EXPECT_TRUE(logged("DEFERRED[0d-fallback] Organic BRep fallback scheduled: Direct Quad Mesh conversion failed: "));
    ASSERT_NO_FATAL_FAILURE(expect_fallback_session_open());
    const auto made = forms()->editing()->tSplineBodies()->count();
    // Create Form's Form and the bodies the failed attempts made are gone; the user's Form stays.
    EXPECT_EQ(static_cast<int>(design->rootComponent()->features()->formFeatures()->count()), features_before + 1);
    EXPECT_TRUE(mine.feature->isValid());
    EXPECT_TRUE(mine.body->isValid());
    EXPECT_EQ(mine.body->name(), "User T-spline");
    EXPECT_EQ(mine.feature->bodies()->count(), 1u);
    EXPECT_EQ(forms()->allTSplines().size(), made + 1);
    forms()->editing()->finishEdit();
    app->ui()->clearBoxes();
    Faults::instance().clear();
  }
}

// Create Form opened its Form, but the phase failed after it (its timer could not start): the
// Organic BRep fallback, scheduled instead, finds no session of the run in its way.
TEST_F(AutoForm, ACreateFormPhaseThatFailsAfterTheFormOpenedLeavesNoSessionForTheFallback) {
  const int features_before = static_cast<int>(form_features()->count());
  // The settle bounce's timer starts, Create Form's does not, the fallback's does.
  Faults::instance().arm("Threads.startDaemon", FaultKind::Throw, 1, 1);
  run(record(meshes, "organic_form"));
  EXPECT_TRUE(logged("DEFERRED[0d-autoA] Create-Form fired (text command)"));
  EXPECT_TRUE(logged("DEFERRED[0d-fallback] Organic BRep fallback scheduled: Create Form phase failed"));
  ASSERT_NO_FATAL_FAILURE(expect_fallback_session_open());
  // Create Form's empty Form is gone: the fallback's is the one Form the run added.
  EXPECT_EQ(static_cast<int>(form_features()->count()), features_before + 1);
  EXPECT_EQ(forms()->allTSplines().size(), 1u);
}
