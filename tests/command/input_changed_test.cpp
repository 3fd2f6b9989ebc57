// The input-changed handler driven like a user: the calculate button follows the selection, a
// new selection or a real change of a split-relevant input drops the plan while the add-in's own
// writes and display echoes keep it, the reset button, the busy guard and the failure path.
#include <gtest/gtest.h>

#include "neck_dialog_fixture.hpp"
#include "platform/workbench/faults.hpp"
#include "zr_vx_core/shell/dialog_values.hpp"

using namespace command_test;
using namespace platform;
using namespace platform::workbench;

namespace {

class InputChanged : public NeckDialogTest {
 public:
  // Leaves the confirmation box in the list; a test that counts boxes after this has to clear them
  // first.
  void accepted_box() {
    open_on(fixtures::box());
    ASSERT_TRUE(cmd->userSelect("faces", faces_of_body()));
    ASSERT_TRUE(cmd->userPress("calculateNeckPreview"));
    ASSERT_TRUE(zr_vx_core::neck_plan_accepted(plan().get()));
  }
  // The id must belong to an existing input, because the result of find() is dereferenced
  // unchecked.
  bool enabled(const std::string& id) const { return cmd->find(id)->rawEnabled(); }
  bool confirmed() const { return cast<WorkbenchBoolInput>(cmd->find("targetSelectionConfirmed"))->rawValue(); }
};

}  // namespace

TEST_F(InputChanged, TheCalculateButtonFollowsTheSelection) {
  open_on(fixtures::box());
  EXPECT_FALSE(enabled("calculateNeckPreview"));
  // A single face is enough to enable the button, and emptying the selection disables it again.
  ASSERT_TRUE(cmd->userSelect("faces", {faces_of_body()[0]}));
  EXPECT_TRUE(enabled("calculateNeckPreview"));
  EXPECT_EQ(status(), "1 target face(s) selected. Press \"1. Calculate and show split positions\" when the selection "
                      "is complete.");
  ASSERT_TRUE(cmd->userSelect("faces", {}));
  EXPECT_FALSE(enabled("calculateNeckPreview"));
}

TEST_F(InputChanged, AcceptingAPlanWithoutCutsSetsTheAllRegionsScope) {
  accepted_box();
  EXPECT_TRUE(confirmed());
  EXPECT_TRUE(enabled("resetNeckPreview"));
  EXPECT_TRUE(plan()->zero_cut_auto_scope_v17109);
  EXPECT_EQ(cast<ListCommandInput>(cmd->find("multiNeckScope"))->selectedItem()->index(), 1);
  EXPECT_EQ(status(), "There are no split lines. The scope was set automatically to all originally selected faces; no "
                      "step 2 region choice is required. You may press OK.");
  // The size is pinned, so an input added to or removed from the snapshot has to be matched here.
  ASSERT_TRUE(plan()->geometry_input_snapshot);
  EXPECT_EQ(plan()->geometry_input_snapshot->size(), 11u);
  EXPECT_TRUE(logged("neck region catalog v1.7.83: regions=0 / verified=0"));
  EXPECT_TRUE(logged("neck scope v1.7.109: cuts=0 -> automatic all originally selected faces / stale region ignored"));
  EXPECT_TRUE(cmd->okAllowed());
}

TEST_F(InputChanged, ANewSelectionOrARealSettingChangeDropsThePlanTheAddinsWritesDoNot) {
  struct Case {
    const char* name;
    std::function<void(InputChanged&)> change;
    bool dropped;
    const char* log;
  };
  // A null log means that no particular entry is expected. For the removed face it also skips the
  // status check below, since that text speaks of a changed setting and of retained faces.
  const std::vector<Case> cases = {
      {"a face removed",
       [](InputChanged& t) {
         auto f = t.faces_of_body();
         f.pop_back();
         t.cmd->userSelect("faces", f);
       },
       true, nullptr},
      {"the user's density method", [](InputChanged& t) { t.cmd->userPick("boundaryDivMode", 0); }, true,
       "neck plan invalidated by boundaryDivMode (value changed)"},
      {"the user's boundary samples", [](InputChanged& t) { ASSERT_TRUE(t.cmd->userSetSpinner("edgeSamples", 60)); },
       true, "neck plan invalidated by edgeSamples (value changed)"},
      {"the add-in's own write of the follow tolerance",
       [](InputChanged& t) {
         // The mark must come before the write, so that the change event it causes is recognised
         // as the add-in's own. The plan is then kept even though 0.02 is written without the
         // user's doing.
         zr_vx_core::_mark_self_write_v1782("boundaryFitTol");
         cast<ValueCommandInput>(t.cmd->find("boundaryFitTol"))->value(0.02);
       },
       false, "neck plan v1.7.82: self-write echo for boundaryFitTol ignored / plan kept"},
      {"an echo that leaves the value as accepted",
       [](InputChanged& t) {
         // Writes the current value back without a mark. Here the plan survives because the value
         // equals the accepted one, which is a different path from the self-write above and has
         // its own log entry.
         auto tol = cast<ValueCommandInput>(t.cmd->find("boundaryDivTol"));
         tol->value(tol->value());
       },
       false, "neck plan v1.7.87: display-echo for boundaryDivTol ignored (value unchanged) / plan kept"},
      {"the element lengths", [](InputChanged& t) { t.cmd->userEditExpression("minElementLen", "2 mm"); }, false,
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    accepted_box();
    ASSERT_TRUE(plan());
    c.change(*this);
    // The plan, the confirmation flag and the OK gate must move together: a dropped plan with OK
    // still allowed would let an outdated calculation run.
    EXPECT_EQ(plan() == nullptr, c.dropped);
    EXPECT_EQ(confirmed(), !c.dropped);
    EXPECT_EQ(cmd->okAllowed(), !c.dropped);
    if (c.log) {
      EXPECT_TRUE(logged(c.log)) << c.log;
    }
    if (c.dropped && c.log) {
      EXPECT_EQ(status(), "A split-related setting changed, so the calculation was invalidated. The target faces are "
                          "retained. Recalculate before pressing OK.");
    }
    // Closes the dialog so that the next case starts from a newly opened one with default
    // settings.
    cmd->userCancel();
  }
}

TEST_F(InputChanged, ResetAndCancelReturnToTheFaceSelection) {
  accepted_box();
  // Reset drops the plan but not the selection: all six faces stay selected and the focus returns
  // to their input, so the user can calculate again at once.
  ASSERT_TRUE(cmd->userPress("resetNeckPreview"));
  EXPECT_FALSE(plan());
  EXPECT_FALSE(confirmed());
  EXPECT_FALSE(enabled("resetNeckPreview"));
  EXPECT_TRUE(cast<WorkbenchSelectionInput>(cmd->find("faces"))->rawFocus());
  EXPECT_EQ(cast<WorkbenchSelectionInput>(cmd->find("faces"))->raw().size(), 6u) << "the selection stays";
  EXPECT_TRUE(logged("neck calculation reset: target selection unlocked / topologyChanged=NO"));
  // The answer has to be queued before the press, because the confirmation box is shown and
  // answered while the press is handled.
  app->ui()->scriptAnswer(DialogResults::DialogCancel);
  ASSERT_TRUE(cmd->userPress("calculateNeckPreview"));
  EXPECT_FALSE(plan());
  // Giving up at the confirmation must release the busy flag as well; left set, it would make the
  // dialog ignore later input events.
  EXPECT_FALSE(zr_vx_core::state().NECK_CALC_BUSY_V1772);
  EXPECT_TRUE(enabled("calculateNeckPreview"));
  EXPECT_TRUE(logged("neck calculation discarded by user / topologyChanged=NO"));
  EXPECT_EQ(status(), "Select one or more target faces, then press \"1. Calculate and show split positions\".\nRegion "
                      "picking and OK remain disabled until calculation.");
}

TEST_F(InputChanged, EventsDuringACalculationChangeNothing) {
  open_on(fixtures::box());
  ASSERT_TRUE(cmd->userSelect("faces", faces_of_body()));
  // Enabled by hand to give the guard something to preserve: if the handler ran during the busy
  // phase, the refresh could disable this input.
  cmd->find("fitTol")->isEnabled(true);
  zr_vx_core::state().NECK_CALC_BUSY_V1772 = true;
  // Emptying the selection normally disables the calculate button. While busy the event is
  // dropped, so the button keeps its old state although no face is selected any more.
  ASSERT_TRUE(cmd->userSelect("faces", {}));
  EXPECT_TRUE(enabled("calculateNeckPreview")) << "the busy guard returns before the preamble";
  EXPECT_TRUE(enabled("fitTol"));
  zr_vx_core::state().NECK_CALC_BUSY_V1772 = false;
  // An event from an unrelated input is enough to catch up once the flag is cleared: the refresh
  // reads the current, empty selection and disables the button, and unticking this box disables
  // fitTol.
  ASSERT_TRUE(cmd->userCheck("separateSurfaceTolerance", false));
  EXPECT_FALSE(enabled("fitTol"));
  EXPECT_FALSE(enabled("calculateNeckPreview"));
}

TEST_F(InputChanged, AFailedCalculationShowsItsTextInTheStatusAndABox) {
  open_on(fixtures::box());
  ASSERT_TRUE(cmd->userSelect("faces", faces_of_body()));
  // The pair is contradictory, a minimum of 2 mm against a maximum of 1 mm. The edits themselves
  // are accepted, and the conflict is reported when the calculation is started.
  ASSERT_TRUE(cmd->userEditExpression("minElementLen", "2 mm"));
  ASSERT_TRUE(cmd->userEditExpression("maxElementLen", "1 mm"));
  ASSERT_TRUE(cmd->userPress("calculateNeckPreview"));
  const std::string reason = "Maximum element length must be at least the minimum element length, or zero (off).";
  EXPECT_EQ(status(), "The next-step condition is not satisfied: " + reason + "\nThe source geometry is unchanged.");
  // The only box is the error, so the confirmation was never reached. It carries the bare reason,
  // while the status line wraps the same reason in its own sentences.
  ASSERT_EQ(app->ui()->boxes().size(), 1u);
  EXPECT_EQ(app->ui()->boxes()[0].text, reason);
  EXPECT_EQ(app->ui()->boxes()[0].title, "ZR Vantro - Calculation [v2.0.1]");
  // The failure path must clear the busy flag and enable the button again, or the user could not
  // correct the lengths and retry.
  EXPECT_FALSE(zr_vx_core::state().NECK_CALC_BUSY_V1772);
  EXPECT_TRUE(enabled("calculateNeckPreview"));
  // Further text follows this line in the same entry, so it is matched as a substring of the whole
  // log.
  EXPECT_NE(log_text().find("neck calculation/input transition failed:\n"), std::string::npos);
}
