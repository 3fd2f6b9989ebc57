// The deferred conversion on the T-spline route: the settle bounce, the direct route, the Organic
// BRep fallback, the failure notes and the shared tail, the Convert Mesh dialog mode, the
// refusal of a second conversion and the timer faults.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/api/form.hpp"
#include "tests/command/deferred/deferred_test_util.hpp"
#include "zr_vx_core/shell/log.hpp"
#include "zr_vx_core/command/startup.hpp"

using namespace deferred_test;
using namespace zr_vx_core;
using platform::workbench::Faults;
using platform::workbench::FaultKind;

namespace {

class TSplineRoute : public DeferredTest {
 protected:
  void SetUp() override {
    DeferredTest::SetUp();
    _mark_timeline_group_start();
    meshes = import(native_test::grid_obj(4, 3, 0.5, 0.2));
    ASSERT_EQ(meshes.size(), 1u);
  }
  std::vector<Ptr<platform::MeshBody>> meshes;
};

// A 3 x 3 cage bent in both directions: no two of its quads share a plane, so Organic conversion
// leaves one face per quad, too many to accept.
std::string bumpy_cage() {
  std::string obj;
  for (int j = 0; j <= 3; ++j)
    for (int i = 0; i <= 3; ++i) obj += fmt::format("v {} {} {}\n", i, j, 0.3 * i * i + 0.2 * j * j + 0.1 * i * j);
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) {
      const int a = j * 4 + i + 1;
      obj += fmt::format("f {} {} {} {}\n", a, a + 1, a + 5, a + 4);
    }
  return obj;
}

std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

std::string completed_box() { return _status_message(std::string("Automatic T-spline conversion completed.")); }
std::string attention_box() { return _status_message(std::string("The automatic T-spline conversion needs your attention.")); }

// `rec` as the automatic Form route rewrites it for the Organic fallback once the direct route
// has failed: settled already, the Form to be left open.
PendingConversion as_organic_fallback(PendingConversion rec) {
  rec._settled = true;
  rec.leave_form_open = true;
  rec.skip_direct = true;
  rec.auto_form_phase = "organic_fallback";
  rec.fallback_reason = "Direct Quad Mesh conversion failed: boom";
  return rec;
}

}  // namespace

TEST_F(TSplineRoute, DirectRouteFinishedSettlesOnceThenConvertsGroupsAndShowsOneBox) {
  auto rec = record(meshes, "tspline");
  const double waited = run(rec);
  // One settle bounce of 1.5 s, then the conversion in the second firing.
  EXPECT_DOUBLE_EQ(waited, 1.5);
  EXPECT_EQ(log_count("DEFERRED[0] handler start / mode=tspline / meshNames=1"), 2);
  EXPECT_EQ(log_count("DEFERRED[0a] settle bounce: delayed re-fire from worker thread (1.5s)"), 1);
  EXPECT_TRUE(logged("DEFERRED[1] direct quad->T-spline convert start / meshBodies=1 / leaveFormOpen=False / allowCreate=True"));
  EXPECT_TRUE(logged("DEFERRED[2] direct path complete / entering shared tail"));
  EXPECT_FALSE(logged("FORM HANDOFF CONTRACT"));  // the Form was not to stay open
  EXPECT_EQ(result_block(), (std::vector<std::string>{
                                "Run summary line 1", "Run summary line 2", "", "=== Automatic T-spline conversion (deferred) ===",
                                "1. Direct Quad Mesh -> T-spline: OK (TSplineConvertQuadMeshCommand / MeshBody=1 / T-spline "
                                "bodies=1). Each connected mesh remains one body.",
                                "2. The Form feature was finished. Result bodies=1"}));
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0].text, completed_box());
  EXPECT_EQ(boxes()[0].title, "ZR Vantro");
  // The mesh import and the Form feature, grouped at once (no edit session is open).
  EXPECT_EQ(timeline_count(), 2);
  ASSERT_EQ(groups().size(), 1u);
  EXPECT_EQ(groups()[0].name, "ZR Vantro");
  EXPECT_EQ(groups()[0].start, 0);
  EXPECT_EQ(groups()[0].end, 1);
  EXPECT_TRUE(logged("timeline group created: ZR Vantro (0..1)"));
  EXPECT_FALSE(app->customEvent(std::string(TS_EVENT_ID)));
  EXPECT_FALSE(state()._ts_pending);
  EXPECT_EQ(threads->started(), 1);
}

TEST_F(TSplineRoute, DirectRouteLeftOpenMeetsTheContractAndTheWatcherGroupsAfterTheFormEnds) {
  auto rec = record(meshes, "tspline");
  rec.leave_form_open = true;
  run(rec);
  EXPECT_TRUE(logged("FORM HANDOFF CONTRACT OK / automaticRequested=True / conversionVerified=True / "
                     "targetResolutionVerified=True / formEditable=True / reason=validated direct Quad Mesh conversion"));
  const auto block = result_block();
  ASSERT_EQ(block.size(), 6u);
  EXPECT_EQ(block[5], "2. Form is left open. The T-spline is editable as one connected body instead of separate bodies per face.");
  ASSERT_TRUE(forms()->editing());
  EXPECT_EQ(forms()->editing()->tSplineBodies()->count(), 1u);
  // The group is refused while the Form is in edit: the watcher waits.
  EXPECT_TRUE(groups().empty());
  EXPECT_TRUE(logged("timeline grouping attempt failed (will retry after the Form session ends):"));
  EXPECT_TRUE(logged("timeline group watcher armed (grouping retries after the Form session ends)"));
  ASSERT_TRUE(state().TIMELINE_GROUP_HANDLER);
  // Commands ending inside the session change nothing.
  app->executeTextCommand("Commands.Start MoveCommand");
  app->doEvents();
  EXPECT_TRUE(groups().empty());
  // The user finishes the Form, then adds a feature of their own; the next terminated command
  // groups the run's two items only.
  forms()->editing()->finishEdit();
  import(native_test::grid_obj(1, 1), "user.obj");
  ASSERT_EQ(timeline_count(), 3);
  app->executeTextCommand("Commands.Start MoveCommand");
  app->doEvents();
  ASSERT_EQ(groups().size(), 1u);
  EXPECT_EQ(groups()[0].name, "ZR Vantro");
  EXPECT_EQ(groups()[0].end, 1);
  EXPECT_FALSE(state().TIMELINE_GROUP_HANDLER);
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0].text, completed_box());
}

TEST_F(TSplineRoute, FallbackAfterASkippedDirectRouteEndsWithTheFormOpen) {
  // As the automatic Form route rewrites it for the fallback.
  auto rec = as_organic_fallback(record(meshes, "tspline"));
  rec.open_merge_dialog = true;
  EXPECT_DOUBLE_EQ(run(rec), 0.0);  // settled already: no bounce
  EXPECT_FALSE(logged("DEFERRED[1] direct"));
  EXPECT_FALSE(logged("DEFERRED[2]"));
  EXPECT_TRUE(logged("Direct Quad Mesh -> T-spline unavailable; using Organic BRep fallback:"));
  EXPECT_TRUE(logged("FORM HANDOFF CONTRACT OK / automaticRequested=True / conversionVerified=True / "
                     "targetResolutionVerified=True / formEditable=True / reason=validated Organic-BRep fallback conversion"));
  const auto block = result_block();
  ASSERT_EQ(block.size(), 10u);
  EXPECT_EQ(block[4],
            "1. Direct Quad Mesh conversion was unavailable in this Fusion environment; switching to another conversion "
            "method (direct path already failed; continuing with Organic BRep fallback (Direct Quad Mesh conversion failed: "
            "boom)).");
  EXPECT_EQ(block[5].rfind("1. Mesh -> Organic BRep: OK (", 0), 0u);
  EXPECT_NE(block[5].find("/ new bodies=1 /"), std::string::npos);
  EXPECT_EQ(block[6], "Step 2 BRep faces -> T-spline: OK (Form edit in progress; click \"Finish Form\" when done)");
  // The workbench has no Merge Edge dialog: the Form stays open with no tool ("manual_merge_failed").
  EXPECT_EQ(block[7], "Step 3: stopped with the Form environment open. Make any edits, then click \"Finish Form\".");
  EXPECT_EQ(block.back(), "   Afterwards, double-click the Form feature in the timeline to re-edit.");
  // The meshes and the intermediate BRep body are out of sight; the T-spline is in edit.
  EXPECT_FALSE(meshes[0]->isLightBulbOn());
  ASSERT_EQ(breps().size(), 1u);
  EXPECT_EQ(breps()[0]->name(), "ZR_MeshBRep_001");
  EXPECT_FALSE(breps()[0]->isLightBulbOn());
  ASSERT_TRUE(forms()->editing());
  EXPECT_EQ(forms()->editing()->tSplineBodies()->count(), 1u);
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0].text, completed_box());
  // Grouping waits for the Form session; finishing it and any command ending groups the run.
  EXPECT_TRUE(state().TIMELINE_GROUP_HANDLER);
  forms()->editing()->finishEdit();
  app->executeTextCommand("Commands.Start MoveCommand");
  app->doEvents();
  ASSERT_EQ(groups().size(), 1u);
  EXPECT_EQ(groups()[0].start, 0);
  EXPECT_EQ(groups()[0].end, timeline_count() - 1);
}

TEST_F(TSplineRoute, InADirectDesignBothHalvesOfTheRouteRunAndStageTwoFailsWithoutAForm) {
  design->designType(platform::DesignTypes::DirectDesignType);
  auto rec = record(meshes, "tspline");
  run(rec);
  // No Form may be created in a Direct design and none is open: the direct route fails; the
  // Organic BRep body is made, but its BRep-face conversion needs a Form feature too.
  EXPECT_TRUE(logged("DEFERRED[1] direct quad->T-spline convert start / meshBodies=1 / leaveFormOpen=False / allowCreate=False"));
  EXPECT_TRUE(logged("stage2 failed:"));
  const auto block = result_block();
  ASSERT_EQ(block.size(), 4u + 2u + 3u);
  EXPECT_EQ(block[4].rfind("1. Direct Quad Mesh conversion was unavailable", 0), 0u);
  EXPECT_EQ(block[5].rfind("1. Mesh -> Organic BRep: OK", 0), 0u);
  EXPECT_EQ(block[6], "Step 2 BRep faces -> T-spline: FAILED (details were written to the Temp log)");
  ASSERT_EQ(breps().size(), 1u);
  EXPECT_EQ(breps()[0]->name(), "ZR_MeshBRep_001");
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0].text, attention_box());
}

TEST_F(TSplineRoute, NoTargetMeshEndsInTheFailureNotesAndOpensTheObjFolder) {
  auto rec = record(meshes, "tspline");
  rec.mesh_names = std::vector<std::string>{"renamed since the run"};
  run(rec);
  EXPECT_TRUE(logged("deferred tspline convert failed:"));
  EXPECT_NE(log_text().find("No target MeshBody found."), std::string::npos);
  const auto block = result_block();
  ASSERT_EQ(block.size(), 4u + 6u);
  EXPECT_EQ(block[4], "Automatic conversion: FAILED (details were written to the Temp log)");
  EXPECT_EQ(block[7], "OBJ: " + rec.obj_path);
  EXPECT_EQ(block[9], "Details were written to the Temp log.");
  EXPECT_EQ(os->openedFolders, std::vector<std::string>{(root_dir() / "out").string()});
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0].text, attention_box());
  EXPECT_TRUE(logged("Deferred shell re-show: tokens=0 shown=0"));
  EXPECT_TRUE(logged("BODY INVENTORY [deferred end]:"));
  EXPECT_FALSE(app->customEvent(std::string(TS_EVENT_ID)));
}

TEST_F(TSplineRoute, ConvertMeshFailureWithoutARawCageEndsInTheFailureNotesWithoutAnObjLine) {
  convert_switches().failCommit = true;
  app->ui()->scriptAnswer(platform::DialogResults::DialogOK);
  auto rec = record(meshes, "tspline");
  rec.skip_direct = true;
  rec.obj_path = "";
  run(rec);
  EXPECT_FALSE(logged("Compensated Organic conversion failed; retrying raw OBJ:"));
  const auto block = result_block();
  // H1, then the five failure notes (no OBJ line).
  ASSERT_EQ(block.size(), 4u + 1u + 5u);
  EXPECT_EQ(block[5], "Automatic conversion: FAILED (details were written to the Temp log)");
  EXPECT_TRUE(os->openedFolders.empty());
  EXPECT_EQ(boxes().back().text, attention_box());
  // The run's cage is still there.
  EXPECT_TRUE(meshes[0]->isValid());
}

TEST_F(TSplineRoute, AFaceCountAboveTheLimitStopsStageTwoWithItsFailureLines) {
  auto rec = record(meshes, "tspline");
  rec.skip_direct = true;
  rec.brep_face_limit = 1;
  run(rec);
  EXPECT_TRUE(logged("stage2 failed:"));
  EXPECT_NE(log_text().find("SKIP: BRep face count 4 exceeds the safety limit 1."), std::string::npos);
  const auto block = result_block();
  ASSERT_EQ(block.size(), 4u + 2u + 3u);
  EXPECT_EQ(block[6], "Step 2 BRep faces -> T-spline: FAILED (details were written to the Temp log)");
  EXPECT_EQ(block[8], "Details were written to the Temp log.");
  // The BRep body stays shown for the manual route; no Form was made.
  ASSERT_EQ(breps().size(), 1u);
  EXPECT_TRUE(breps()[0]->isLightBulbOn());
  EXPECT_FALSE(forms()->editing());
  EXPECT_EQ(boxes().back().text, attention_box());
}

TEST_F(TSplineRoute, SecondConversionIsRefusedWhileOneWaitsAndNothingChanges) {
  auto rec = record(meshes, "tspline");
  ASSERT_TRUE(start(rec));
  app->doEvents();  // the settle bounce: the record waits for its timer
  ASSERT_TRUE(state()._ts_pending);
  const auto waiting = state()._ts_pending;
  const int unregistered = app->customEventUnregistrations();
  EXPECT_TRUE(_deferred_conversion_in_progress());
  EXPECT_EQ(_deferred_conversion_busy_message(),
            "The previous conversion is still finishing its Form step. Run again when it has finished.");
  auto other = record(meshes, "mesh_convert_dialog");
  start(other);
  EXPECT_EQ(state()._ts_pending, waiting);
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0].text, _status_message(_deferred_conversion_busy_message()));
  app->ui()->clearBoxes();
  EXPECT_EQ(app->customEventUnregistrations(), unregistered);
  EXPECT_EQ(state()._ts_pending->deferred_mode, zr_vx_core::OutputMode::tspline);
  pump();
  EXPECT_FALSE(_deferred_conversion_in_progress());
  EXPECT_TRUE(logged("DEFERRED[2] direct path complete / entering shared tail"));
  EXPECT_EQ(boxes().size(), 1u);
  // Once it has ended a new conversion is taken.
  EXPECT_TRUE(start(other));
  EXPECT_EQ(state()._ts_pending->deferred_mode, zr_vx_core::OutputMode::mesh_convert_dialog);
}

TEST_F(TSplineRoute, ASettleTimerThatCannotStartContinuesInline) {
  Faults::instance().arm("Threads.startDaemon", FaultKind::Throw);
  auto rec = record(meshes, "tspline");
  EXPECT_DOUBLE_EQ(run(rec), 0.0);
  EXPECT_EQ(log_count("DEFERRED[0] handler start"), 1);
  EXPECT_TRUE(logged("DEFERRED[0a] delayed bounce failed; continuing inline"));
  EXPECT_TRUE(logged("DEFERRED[2] direct path complete / entering shared tail"));
  EXPECT_EQ(threads->started(), 0);
}

TEST_F(TSplineRoute, AnEmptySlotFiringLogsAndDoesNothingElse) {
  TSplineDeferredHandler().notify(nullptr);
  EXPECT_TRUE(logged("DEFERRED[0] handler start / mode=(none) / meshNames=0"));
  EXPECT_TRUE(boxes().empty());
  EXPECT_EQ(threads->started(), 0);
  EXPECT_EQ(state()._ts_firing_depth, 0);
}

TEST_F(TSplineRoute, ATimerFiringAfterStopDoesNothing) {
  auto rec = record(meshes, "tspline");
  ASSERT_TRUE(start(rec));
  app->doEvents();  // bounce
  stop("{}");
  EXPECT_FALSE(state()._ts_pending);
  pump();
  EXPECT_EQ(log_count("DEFERRED[0] handler start"), 1);
  EXPECT_TRUE(boxes().empty());
  EXPECT_FALSE(_deferred_conversion_in_progress());
}

TEST_F(TSplineRoute, ConvertMeshDialogModeLeavesTheDialogOpenAndShowsNothing) {
  auto rec = record(meshes, "mesh_convert_dialog");
  run(rec);
  ASSERT_TRUE(host->dialog());
  EXPECT_EQ(app->ui()->activeCommand(), "ParaMeshConvertCommand");
  EXPECT_TRUE(boxes().empty());
  EXPECT_TRUE(result_block().empty());
  EXPECT_FALSE(app->customEvent(std::string(TS_EVENT_ID)));
  EXPECT_TRUE(breps().empty());
  EXPECT_TRUE(groups().empty());
}

TEST_F(TSplineRoute, TheContextCommandRunsOneFiringInsideItsCreatedEvent) {
  auto rec = record(meshes, "tspline");
  rec._settled = true;
  state()._ts_pending = std::make_shared<PendingConversion>(rec);
  auto defs = app->ui()->commandDefinitions();
  defs->addButtonDefinition(std::string(ZRVX_CTX_CMD_ID), "old", "");
  EXPECT_TRUE(_launch_deferred_convert_command(app));
  EXPECT_EQ(defs->itemById(std::string(ZRVX_CTX_CMD_ID))->name(), "ZR Vantro deferred convert");
  app->doEvents();
  EXPECT_TRUE(logged("DEFERRED[0c] add-in command context entered"));
  EXPECT_TRUE(logged("DEFERRED[2] direct path complete / entering shared tail"));
  EXPECT_EQ(boxes().size(), 1u);
  EXPECT_EQ(state()._handlers.size(), 1u);
}

TEST_F(TSplineRoute, ARejectedCompensatedCageIsRetriedFromTheRawCageAndOnlyThenDeleted) {
  // The compensated cage is rejected by Organic conversion; the raw cage is flat.
  const std::string bumpy = bumpy_cage();
  auto compensated = import(bumpy, "bumpy.obj");
  ASSERT_EQ(compensated.size(), 1u);
  const auto raw = root_dir() / "out" / "cage_raw.obj";
  zrv_test::write_text(raw, native_test::grid_obj(3, 3));
  auto rec = record(compensated, "tspline");
  rec.skip_direct = true;
  rec.raw_obj_path = raw.string();
  run(rec);
  EXPECT_TRUE(logged("Compensated Organic conversion failed; retrying raw OBJ:"));
  const auto block = result_block();
  ASSERT_GE(block.size(), 7u) << log_text();
  EXPECT_EQ(block[5].rfind("1. The compensated cage was rejected by Organic conversion; automatic retry with the raw cage "
                           "succeeded (",
                           0),
            0u);
  EXPECT_EQ(block[6], "   T-spline shape-following compensation was not applied for this result. Review the detailed log.");
  // The compensated cage went once the raw one had converted; the raw mesh is hidden.
  EXPECT_FALSE(compensated[0]->isValid());
  auto meshes_now = comp->meshBodies();
  ASSERT_EQ(meshes_now->count(), 2u);  // the run's first cage and the raw retry's
  EXPECT_EQ(meshes_now->item(1)->name(), "cage_raw.obj");
  EXPECT_FALSE(meshes_now->item(1)->isLightBulbOn());
}

TEST_F(TSplineRoute, AFailedRawRetryKeepsTheRunsCageAndRemovesWhatItImported) {
  const std::string bumpy = bumpy_cage();
  auto compensated = import(bumpy, "bumpy.obj");
  const auto raw = root_dir() / "out" / "bumpy_raw.obj";
  zrv_test::write_text(raw, bumpy);  // rejected just the same
  auto rec = record(compensated, "tspline");
  rec.skip_direct = true;
  rec.raw_obj_path = raw.string();
  run(rec);
  EXPECT_TRUE(logged("Compensated Organic conversion failed; retrying raw OBJ:"));
  EXPECT_TRUE(logged("deferred tspline convert failed:"));
  EXPECT_EQ(boxes().back().text, attention_box());
  // The run's compensated cage is still in the design; the raw import is gone again.
  EXPECT_TRUE(compensated[0]->isValid());
  EXPECT_EQ(comp->meshBodies()->count(), 2u);
  EXPECT_TRUE(breps().empty());
}

TEST_F(TSplineRoute, EscDuringTheOrganicConversionEndsInTheFailureNotesWithTheAbortText) {
  host->keyboard()->hold(platform::workbench::ScriptedKeyboard::kEscape);
  auto rec = record(meshes, "tspline");
  rec.skip_direct = true;
  run(rec);
  const auto block = result_block();
  ASSERT_GE(block.size(), 7u);
  EXPECT_EQ(block[4].rfind("1. Direct Quad Mesh conversion was unavailable", 0), 0u);
  EXPECT_EQ(block[5], "Operation cancelled with the ESC key.");
  EXPECT_EQ(block[6], "Automatic conversion: FAILED (details were written to the Temp log)");
  EXPECT_FALSE(logged("stage2 failed"));
  EXPECT_TRUE(meshes[0]->isValid());
  EXPECT_TRUE(breps().empty());
  EXPECT_EQ(boxes().back().text, attention_box());
}

TEST_F(TSplineRoute, TheBoxFollowsTheResultNotTheLanguageOfItsLines) {
  // A Freeze tool that cannot start leaves line I1, whose Japanese text holds 失敗: the result
  // is a success all the same, in both languages.
  for (const char* language : {"ja", "en"}) {
    SCOPED_TRACE(language);
    state().LANG_SAVED = language;
    auto fresh = import(native_test::grid_obj(2, 2), std::string("lang_") + language + ".obj");
    auto rec = record(fresh, "tspline");
    rec.skip_direct = true;
    rec.leave_form_open = true;
    rec.internal_seam_action = "freeze";
    app->ui()->clearBoxes();
    run(rec);
    const std::string i1 = std::string(language) == "ja" ? "③ 固定コマンドの自動起動に失敗したため、Form環境を開いた状態で停止しています。"
                                                           : "Step 3: automatic start of the Freeze command failed; stopped "
                                                             "with the Form environment open.";
    EXPECT_NE(log_text().find(i1), std::string::npos);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(first_line(boxes()[0].text), std::string(language) == "ja" ? "T-spline自動変換が完了しました。"
                                                                          : "Automatic T-spline conversion completed.");
    if (forms()->editing()) forms()->editing()->finishEdit();
  }
}

// The host gives the firing no user interface: the direct route's end of the active command is
// skipped as any refusal of it is, the routes that need the interface fail, and the firing ends
// in the failure notes, with no box to show them in.
TEST_F(TSplineRoute, WithoutAUserInterfaceTheFiringEndsInTheFailureNotes) {
  auto rec = record(meshes, "tspline");
  Faults::instance().arm("Application.userInterface", FaultKind::Empty, 1000);
  run(rec);
  EXPECT_TRUE(logged("DIRECT-TS[1] Form entry check"));
  EXPECT_TRUE(logged("deferred tspline convert failed:"));
  const auto block = result_block();
  EXPECT_NE(
      std::find(block.begin(), block.end(), "Automatic conversion: FAILED (details were written to the Temp log)"),
      block.end());
  EXPECT_TRUE(boxes().empty());
  EXPECT_FALSE(state()._ts_pending);
  EXPECT_FALSE(_deferred_conversion_in_progress());
}

// The Organic fallback's Convert Mesh in a host that lists no workspaces: the design workspace is
// not made active (every failure of that step is ignored), and the conversion goes on as ever.
TEST_F(TSplineRoute, TheOrganicFallbackConvertsThoughTheHostListsNoWorkspaces) {
  auto rec = as_organic_fallback(record(meshes, "tspline"));
  Faults::instance().arm("UserInterface.workspaces", FaultKind::Empty, 1000);
  run(rec);
  EXPECT_GT(Faults::instance().calls("UserInterface.workspaces"), 0);
  const auto block = result_block();
  ASSERT_GE(block.size(), 7u);
  EXPECT_EQ(block[5].rfind("1. Mesh -> Organic BRep: OK (", 0), 0u) << block[5];
  EXPECT_EQ(block[6], "Step 2 BRep faces -> T-spline: OK (Form edit in progress; click \"Finish Form\" when done)");
  ASSERT_EQ(breps().size(), 1u);
  ASSERT_TRUE(forms()->editing());
  EXPECT_EQ(forms()->editing()->tSplineBodies()->count(), 1u);
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0].text, completed_box());
}

// The Organic fallback when the host lists no faces of the converted body: nothing can be
// selected for the T-spline conversion, and the step fails with its lines, no Form left in edit.
TEST_F(TSplineRoute, TheOrganicFallbackStopsWhenTheConvertedBodyListsNoFaces) {
  auto rec = as_organic_fallback(record(meshes, "tspline"));
  Faults::instance().arm("BRepBody.faces", FaultKind::Empty, 1000);
  run(rec);
  Faults::instance().clear();
  const auto block = result_block();
  EXPECT_NE(std::find(block.begin(), block.end(),
                      "Step 2 BRep faces -> T-spline: FAILED (details were written to the Temp log)"),
            block.end());
  EXPECT_FALSE(forms()->editing());
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0].text, attention_box());
}

// The user is editing a Form of their own when the deferred step starts: the direct converter
// works in it and, failing (the host refuses a cage with a triangle among its quads), leaves it
// open as it found it. The BRep faces step needs a Form of its own, so that session is finished
// first, its T-spline kept, and the fallback converts.
TEST_F(TSplineRoute, AFormLeftInEditByTheFailedDirectRouteIsFinishedBeforeTheBRepFacesStep) {
  auto store = forms();
  const auto mine = user_form(store, false);
  const auto& users = mine.feature;
  const auto& user_body = mine.body;
  meshes[0]->deleteMe();
  auto targets = import(native_test::grid_obj(4, 3, 0.5) + "v 0.25 -0.5 0\nf 2 1 21\n", "triangle.obj");
  ASSERT_EQ(targets.size(), 1u);
  run(record(targets, "tspline"));
  EXPECT_TRUE(logged("DIRECT-TS[1m] Form session found; using it"));
  EXPECT_TRUE(logged("Direct Quad Mesh -> T-spline unavailable; using Organic BRep fallback:"));
  EXPECT_FALSE(logged("stage2 failed:"));
  const auto block = result_block();
  ASSERT_GE(block.size(), 7u);
  EXPECT_EQ(block[5].rfind("1. Mesh -> Organic BRep: OK", 0), 0u);
  EXPECT_EQ(block[6], "Step 2 BRep faces -> T-spline: OK / Form feature created / result bodies=1");
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0].text, completed_box());
  // The fallback's Form is finished with its result; the user's Form is finished too, its
  // T-spline body in it as it was.
  EXPECT_FALSE(store->sessionOpen());
  EXPECT_TRUE(users->isValid());
  EXPECT_TRUE(user_body->isValid());
  EXPECT_EQ(user_body->name(), "User T-spline");
  ASSERT_EQ(users->tSplineBodies()->count(), 1u);
  EXPECT_EQ(users->bodies()->count(), 1u);
  ASSERT_EQ(form_features()->count(), 2u);
  EXPECT_EQ(form_features()->item(1)->name(), "ZR Organic BRep Faces -> T-Spline");
  EXPECT_EQ(store->allTSplines().size(), 2u);
}
