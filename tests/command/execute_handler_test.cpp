// The execute handler driven like a user: the gates it repeats, the build arguments it hands to
// the conversion, the summary or the deferred hand-off, and a failed run rolled back.
#include <gtest/gtest.h>

#include "neck_dialog_fixture.hpp"
#include "platform/api/features.hpp"
#include "platform/api/mesh_body.hpp"
#include "zr_vx_core/command/execute_handler.hpp"
#include "zr_vx_core/command/pending_conversion.hpp"
#include "zr_vx_core/host/entities.hpp"
#include "zr_vx_core/pipeline/execute_build.hpp"
#include "zr_vx_core/shell/errors.hpp"

using namespace command_test;
using namespace platform;
using namespace platform::workbench;

namespace {

class ExecuteHandler : public NeckDialogTest {
 public:
  // Every face of the box selected, the plan calculated and accepted.
  void accepted_box() {
    // The calculation needs the selection to be in place first. No answer is scripted for the
    // confirmation box, and the plan still ends up accepted. The helper returns void because the
    // ASSERT macros require it; a failure in one of them ends this helper, not the calling test.
    open_on(fixtures::box());
    ASSERT_TRUE(cmd->userSelect("faces", faces_of_body()));
    ASSERT_TRUE(cmd->userPress("calculateNeckPreview"));
    ASSERT_TRUE(plan());
    ASSERT_TRUE(zr_vx_core::neck_plan_accepted(plan().get()));
  }
  // The execute handler called as the host calls it on OK, without the validate gate in front.
  std::shared_ptr<WorkbenchCommandEventArgs> execute_now() {
    // With userOK() a dialog that does not validate is refused before the handler runs, so the
    // handler's own checks are reached only by calling it directly. The args are returned so that
    // a test can read the failed flag.
    auto args = std::make_shared<WorkbenchCommandEventArgs>(cmd);
    zr_vx_core::CommandExecuteHandler().notify(args);
    return args;
  }
  // The reason is given already trimmed, since the box shows it without the spaces and line breaks
  // around the exception's text.
  std::string failure_box(const std::string& reason) const {
    return "Operation failed.\n" + reason + "\nDetailed log: " + zr_vx_core::state().LOG_PATH;
  }
};

}  // namespace

TEST_F(ExecuteHandler, AnAcceptedPlanWithoutCutsRunsEverySelectedFaceAndShowsTheSummary) {
  zr_vx_core::BuildOutcome outcome;
  outcome.summary = "Selected faces: 6 / converted: 6";
  // The outcome is copied into the replacement run, so it must be filled in before this call;
  // later changes to the local variable have no effect.
  record_runs(outcome);
  open_on(fixtures::box());
  EXPECT_FALSE(cmd->validateNow()) << "no face selected";
  ASSERT_TRUE(cmd->userSelect("faces", faces_of_body()));
  EXPECT_FALSE(cmd->okAllowed()) << "nothing calculated";
  EXPECT_EQ(cmd->userOK(), OkOutcome::Refused);
  ASSERT_TRUE(cmd->userPress("calculateNeckPreview"));
  ASSERT_EQ(app->ui()->boxes().size(), 1u);
  EXPECT_EQ(app->ui()->boxes()[0].title, "ZR Vantro - Confirm Calculation [v2.0.1]");
  EXPECT_TRUE(cmd->okAllowed());
  // Holds the plan beyond the end of the dialog. The shared state lets go of it once the command
  // is destroyed, and the checks below still have to read its suppressed flag.
  auto accepted = plan();

  EXPECT_EQ(cmd->userOK(), OkOutcome::Executed);
  ASSERT_EQ(requests.size(), 1u);
  const auto& r = requests[0];
  EXPECT_EQ(r.faces.size(), 6u);
  EXPECT_EQ(r.multi_neck_scope, "merge_all") << "a plan without cuts converts every selected face";
  // Compares pointers: the run must receive the very plan the user accepted, not a recalculated or
  // copied one.
  EXPECT_EQ(r.precomputed_neck_plan, accepted);
  EXPECT_FALSE(r.neck_region_pick);
  EXPECT_TRUE(r.confirm_neck_split);
  EXPECT_EQ(r.u_div, 24);
  EXPECT_DOUBLE_EQ(*r.min_element_len_cm, 0.1);
  EXPECT_TRUE(accepted->_preview_suppressed_after_execute_v201);
  // The scope drop-down now shows what ran.
  EXPECT_EQ(cast<ListCommandInput>(cmd->find("multiNeckScope"))->selectedItem()->index(), 1);
  // The first box is the confirmation of the calculation, which was not cleared, so the summary is
  // the second.
  ASSERT_EQ(app->ui()->boxes().size(), 2u);
  EXPECT_EQ(app->ui()->boxes()[1].text, "Selected faces: 6 / converted: 6");
  EXPECT_EQ(app->ui()->boxes()[1].title, "ZR Vantro");
  // Destroy followed: the dialog's plan is gone.
  EXPECT_FALSE(plan());

  // Each search starts at the previous hit, so the three entries have to appear in this order:
  // dialog created, validation ready, then the gate of the execute handler. A missing entry gives
  // -1 and fails its comparison.
  const int created = log_index("neck input registry v1.7.73: root commandInputs captured");
  const int ready = log_index("validateInputs v1.7.84: state=ready / gateWouldAllow=YES / applied=gate", created);
  const int gate = log_index(
      "pre-execution neck-plan gate: signatureMatch=YES / accepted=YES / cuts=0 / regionRequired=False / "
      "regionPicked=False / topologyChanged=NO",
      ready);
  EXPECT_GE(created, 0);
  EXPECT_GT(ready, created);
  EXPECT_GT(gate, ready);
  EXPECT_TRUE(logged("target-face calculation gate confirmed: faces=6 / selectionLimit=1..unlimited / planAccepted=YES "
                     "/ secondaryInputsOwnNoTargets=ON"));
  EXPECT_TRUE(logged("multiple-neck pre-run scope captured: merge_all / explicitRegionPick=False"));
}

TEST_F(ExecuteHandler, EveryGateStopsBeforeTheRunWithItsText) {
  record_runs();
  struct Case {
    const char* name;
    std::function<void(ExecuteHandler&)> change;
    std::string reason;
  };
  // Shared by two cases: a plan that no longer fits the selection and a plan that is not accepted
  // get the same text.
  const std::string stale =
      "The split calculation/confirmation is incomplete, or the target faces/settings changed afterward. Run \"1. "
      "Calculate and show split positions\" again.";
  // Reversing the same six faces is enough to make the plan unusable, so selecting an equal set
  // again does not keep it. In the last case the plan stays accepted and only its signature
  // differs, which gets past the earlier checks and is caught by the final comparison with its own
  // text.
  const std::vector<Case> cases = {
      {"no face selected", [](ExecuteHandler& t) { t.cmd->userSelect("faces", {}); }, "No BRep faces are selected."},
      {"the same faces in another order",
       [](ExecuteHandler& t) {
         auto f = t.faces_of_body();
         std::reverse(f.begin(), f.end());
         t.cmd->userSelect("faces", f);
       },
       stale},
      {"a plan not accepted", [](ExecuteHandler& t) { t.plan()->accepted = false; }, stale},
      {"a setting that moves a cut changed behind the dialog's back",
       [](ExecuteHandler& t) { t.plan()->signature.u_div += 1; },
       "The final pre-execution check found that the displayed split plan does not match the selected "
       "faces/settings. The source is unchanged. Recalculate the split plan."},
  };
  // Every round opens the dialog anew and cancels it at the end, so a change made by one case
  // cannot reach the next. Clearing the boxes removes the confirmation, which leaves the failure
  // as the only one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    accepted_box();
    app->ui()->clearBoxes();
    c.change(*this);
    auto args = execute_now();
    EXPECT_TRUE(args->rawFailed());
    ASSERT_EQ(app->ui()->boxes().size(), 1u);
    EXPECT_EQ(app->ui()->boxes()[0].text, failure_box(c.reason));
    // The recorded requests are not cleared between rounds, so a run started by any case would
    // show up here.
    EXPECT_TRUE(requests.empty());
    cmd->userCancel();
  }
}

TEST_F(ExecuteHandler, ARunThatFailsAfterTheImportLeavesTheDesignAsItWas) {
  accepted_box();
  auto root = design->rootComponent();
  auto body = root->bRepBodies()->item(0);
  std::vector<std::string> tokens;
  // The tokens are taken before the run and compared by position afterwards, so a face that was
  // replaced or reordered is noticed even when the face count is unchanged.
  for (const auto& f : faces_of_body()) tokens.push_back(zr_vx_core::_entity_token(f));
  const auto bodies = root->bRepBodies()->count();
  const auto meshes = root->meshBodies()->count();
  const auto features = root->features()->baseFeatures()->count();
  const int timeline = design->timeline()->count();
  std::size_t meshes_during_run = 0;
  // Performs the real conversion and then throws, so there is real geometry to roll back. The
  // return type must be spelled out because the body has no return statement. The locals captured
  // by reference are alive for the whole of userOK().
  zr_vx_core::set_execute_build_for_tests([&](const zr_vx_core::BuildRequest& r) -> zr_vx_core::BuildOutcome {
    auto outcome = zr_vx_core::_execute_build(r);
    // Must be read before the throw, because the rollback removes the imported mesh again.
    meshes_during_run = root->meshBodies()->count();
    throw std::runtime_error("  the imported body failed its check \n");
  });
  app->ui()->clearBoxes();
  EXPECT_EQ(cmd->userOK(), OkOutcome::ExecuteFailed);
  // Without this check the comparisons below would also hold for a run that had never changed the
  // design.
  EXPECT_GT(meshes_during_run, meshes) << "the run imported its mesh before it failed";
  EXPECT_EQ(root->bRepBodies()->count(), bodies);
  EXPECT_EQ(root->meshBodies()->count(), meshes);
  EXPECT_EQ(root->features()->baseFeatures()->count(), features);
  EXPECT_EQ(design->timeline()->count(), timeline);
  EXPECT_EQ(body->faces()->count(), tokens.size());
  for (std::size_t i = 0; i < tokens.size(); ++i)
    EXPECT_EQ(zr_vx_core::_entity_token(body->faces()->item(i)), tokens[i]);
  ASSERT_EQ(app->ui()->boxes().size(), 1u);
  EXPECT_EQ(app->ui()->boxes()[0].text, failure_box("the imported body failed its check"));
  // The log keeps the two leading spaces of the message after the format's own one, whereas the
  // box shows it trimmed.
  EXPECT_TRUE(logged("Command transaction abort requested=True / explicitNeckSplitRollback=0 after failure:   the "
                     "imported body failed its check "));
}

TEST_F(ExecuteHandler, CancelledAndReachabilityStopsShowTheirOwnBoxes) {
  struct Case {
    std::exception_ptr error;
    std::string text, title;
  };
  const Case cases[] = {
      {std::make_exception_ptr(zr_vx_core::OperationCancelled("")), "Operation cancelled.", "ZR Vantro"},
      {std::make_exception_ptr(zr_vx_core::ReachabilityStop(" 0.001 mm is out of reach.\n")),
       "0.001 mm is out of reach.", "ZR Vantro - Tolerance Limit [v2.0.1]"},
  };
  for (const auto& c : cases) {
    accepted_box();
    app->ui()->clearBoxes();
    zr_vx_core::set_execute_build_for_tests(
        [&](const zr_vx_core::BuildRequest&) -> zr_vx_core::BuildOutcome { std::rethrow_exception(c.error); });
    // A cancel counts as a failed execution for the host too, so its transaction is aborted; only
    // the box differs from that of other failures.
    EXPECT_EQ(cmd->userOK(), OkOutcome::ExecuteFailed);
    ASSERT_EQ(app->ui()->boxes().size(), 1u);
    EXPECT_EQ(app->ui()->boxes()[0].text, c.text);
    EXPECT_EQ(app->ui()->boxes()[0].title, c.title);
  }
}

// Watches the command's execute event after the add-in's handler: the record it left waiting.
class PendingWatch : public CommandEventHandler {
 public:
  // Copies the record instead of keeping the pointer, so what the test reads is the state at this
  // moment, whatever the deferred step does with the original later. If no record is waiting, seen
  // stays null.
  void notify(const Ptr<CommandEventArgs>&) override {
    if (auto p = zr_vx_core::state()._ts_pending) seen = std::make_shared<zr_vx_core::PendingConversion>(*p);
  }
  std::shared_ptr<zr_vx_core::PendingConversion> seen;
};

TEST_F(ExecuteHandler, ADeferredRunHandsItsRecordToTheDeferredStepInsteadOfABox) {
  zr_vx_core::BuildOutcome outcome;
  outcome.summary = "done";
  outcome.obj_path = "/tmp/run.obj";
  outcome.mesh_body_names = {"ZR_Quad"};
  outcome.do_deferred_tspline = true;
  record_runs(outcome);
  accepted_box();
  app->ui()->clearBoxes();
  auto watch = std::make_shared<PendingWatch>();
  // Has to be added before OK and run after the add-in's handler, which is the one that leaves the
  // record; run earlier, it would find nothing.
  cmd->execute()->add(watch);
  EXPECT_EQ(cmd->userOK(), OkOutcome::Executed);
  ASSERT_TRUE(watch->seen);
  EXPECT_EQ(watch->seen->summary, "done") << "the deferred step reports the summary";
  EXPECT_EQ(watch->seen->obj_path, "/tmp/run.obj");
  EXPECT_EQ(watch->seen->mesh_names, std::vector<std::string>{"ZR_Quad"});
  EXPECT_EQ(watch->seen->deferred_mode, zr_vx_core::OutputMode::organic_form);
  EXPECT_TRUE(watch->seen->auto_form) << "the box is a solid";
  EXPECT_GE(log_index("DEFERRED[0] handler start / mode=organic_form"), 0) << "the event reached its handler";
  // Looks at the texts instead of requiring zero boxes, so a box shown by the deferred step itself
  // does not fail the test.
  for (const auto& box : app->ui()->boxes()) EXPECT_NE(box.text, "done") << "no summary box";
}

// A second OK while the previous conversion's deferred step is still in progress is refused with
// the busy message before anything runs: no build, the waiting record kept as it was.
TEST_F(ExecuteHandler, ASecondOkWhileTheDeferredStepIsInProgressIsRefusedAndChangesNothing) {
  zr_vx_core::BuildOutcome outcome;
  outcome.summary = "done";
  record_runs(outcome);
  accepted_box();
  app->ui()->clearBoxes();
  auto waiting = std::make_shared<zr_vx_core::PendingConversion>();
  waiting->summary = "the previous run";
  // Set only after the plan is accepted, so that the waiting record is the sole reason for the
  // refusal.
  zr_vx_core::state()._ts_pending = waiting;
  // Despite its name this counts the faces of the first body, the same quantity that is compared
  // after the call.
  const std::size_t bodies = faces_of_body().size();
  execute_now();
  EXPECT_TRUE(requests.empty()) << "no build ran";
  EXPECT_EQ(zr_vx_core::state()._ts_pending, waiting) << "the waiting record is not replaced";
  EXPECT_EQ(faces_of_body().size(), bodies);
  ASSERT_EQ(app->ui()->boxes().size(), 1u);
  EXPECT_EQ(app->ui()->boxes()[0].text,
            failure_box("The previous conversion is still finishing its Form step. Run again when it has finished."));
  // The refusal leaves the record in the shared state, so the test takes it out itself.
  zr_vx_core::state()._ts_pending.reset();
}
