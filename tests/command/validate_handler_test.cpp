// The validate handler: OK only when the flow gate is ready and the numbers are valid, one log
// entry per change of state, failures reported once per distinct text.
#include <gtest/gtest.h>

#include "neck_dialog_fixture.hpp"
#include "platform/workbench/faults.hpp"
#include "zr_vx_core/command/validate_handler.hpp"

using namespace command_test;
using namespace platform;
using namespace platform::workbench;

namespace {

class Validate : public NeckDialogTest {
 protected:
  // The validate handler's verdict on the dialog as it stands, and the state it logged last.
  bool valid() { return cmd->validateNow(); }
  std::string last_state() const {
    const auto& last = zr_vx_core::state().NECK_VALIDATE_LAST_V1782;
    return last ? last->state : "";
  }
};

}  // namespace

TEST_F(Validate, OkWaitsForAPlanAcceptedForExactlyTheSelectedFaces) {
  open_on(fixtures::box());
  EXPECT_FALSE(valid());
  EXPECT_EQ(last_state(), "select_faces");
  auto faces = faces_of_body();
  ASSERT_TRUE(cmd->userSelect("faces", faces));
  EXPECT_FALSE(valid());
  EXPECT_EQ(last_state(), "calculate");
  app->ui()->scriptAnswer(DialogResults::DialogCancel);
  ASSERT_TRUE(cmd->userPress("calculateNeckPreview"));
  EXPECT_FALSE(plan()) << "a cancelled calculation is discarded";
  EXPECT_EQ(last_state(), "calculate");
  ASSERT_TRUE(cmd->userPress("calculateNeckPreview"));
  EXPECT_TRUE(valid());
  EXPECT_EQ(last_state(), "ready");
  // A plan the user has not accepted, and an accepted one for other faces, keep OK disabled.
  plan()->accepted = false;
  EXPECT_FALSE(valid());
  EXPECT_EQ(last_state(), "confirm_or_recalculate");
  plan()->accepted = true;
  std::swap(plan()->face_tokens.front(), plan()->face_tokens.back());
  EXPECT_FALSE(valid());
  EXPECT_EQ(last_state(), "recalculate_stale");
  std::swap(plan()->face_tokens.front(), plan()->face_tokens.back());
  EXPECT_TRUE(valid());
  EXPECT_TRUE(logged("validateInputs v1.7.84: state=recalculate_stale / gateWouldAllow=NO / applied=gate"));
}

TEST_F(Validate, TheElementLengthsMustBeInOrderUnlessOneIsOff) {
  open_on(fixtures::box());
  ASSERT_TRUE(cmd->userSelect("faces", faces_of_body()));
  ASSERT_TRUE(cmd->userPress("calculateNeckPreview"));
  struct Case {
    const char* min_len;
    const char* max_len;
    bool valid;
  };
  const Case cases[] = {{"1 mm", "0 mm", true}, {"0 mm", "1 mm", true}, {"1 mm", "1 mm", true}, {"2 mm", "1 mm", false}};
  for (const auto& c : cases) {
    // Written behind the dialog's handlers: the plan stays, only the numbers change.
    cast<WorkbenchValueInput>(cmd->find("minElementLen"))->setRaw(*parseLengthExpression(c.min_len));
    cast<WorkbenchValueInput>(cmd->find("maxElementLen"))->setRaw(*parseLengthExpression(c.max_len));
    EXPECT_EQ(valid(), c.valid) << c.min_len << " / " << c.max_len;
  }
}

TEST_F(Validate, AFailureDisablesOkAndIsReportedOncePerDistinctText) {
  open_on(fixtures::box());
  ASSERT_TRUE(cmd->userSelect("faces", faces_of_body()));
  ASSERT_TRUE(cmd->userPress("calculateNeckPreview"));
  ASSERT_TRUE(valid());
  auto count_failures = [&] {
    const auto lines = log_lines();
    return std::count(lines.begin(), lines.end(), "ValidateInputs failed (deduplicated):");
  };
  Faults::instance().arm("IntegerSpinnerCommandInput.value", FaultKind::Throw, 3);
  EXPECT_FALSE(valid());
  EXPECT_FALSE(valid());
  EXPECT_EQ(count_failures(), 1);
  EXPECT_EQ(status(), "OK was disabled because input validation raised an error. See ZRVantro.log in Temp for details.");
  EXPECT_TRUE(logged("validateInputs v1.7.84: state=exception / gateWouldAllow=NO / applied=gate / handler raised"));
  Faults::instance().clear();
  EXPECT_TRUE(valid());
  Faults::instance().arm("IntegerSpinnerCommandInput.value", FaultKind::Throw);
  EXPECT_FALSE(valid());
  EXPECT_EQ(count_failures(), 2) << "after a success the same failure is reported again";
}
