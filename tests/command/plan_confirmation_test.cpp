// The box that asks the user to accept a calculated neck plan.
#include <gtest/gtest.h>

#include "dialog_fixture.hpp"
#include "zr_vx_core/command/plan_confirmation.hpp"

using namespace command_test;
using namespace platform;

// The first row has four ambiguous references as well as two cuts, so it proves that a cut decides
// the text on its own. With zero cuts, one ambiguous reference gives the "No split satisfies" text
// and none gives "No clear waist split".
TEST_F(DialogTest, PlanConfirmationChoosesItsTextByCutsThenAmbiguousReferences) {
  struct Case {
    std::int64_t cuts, parts, ambiguous;
    const char* starts;
    const char* holds;
  };
  const Case cases[] = {
      {2, 3, 4, "Split-position calculation is complete.", "Split lines: 2 / candidate regions: 3\n\nAre these"},
      {0, 0, 1, "No split satisfies the clear automatic rules.", "Continue without a split?"},
      {0, 5, 0, "No clear waist split is required for the selected outline.", "Continue without a split?"},
  };
  for (const auto& c : cases) {
    // Emptied each round, so that the size check below proves exactly one box per call.
    app->ui()->clearBoxes();
    EXPECT_EQ(zr_vx_core::_confirm_neck_plan_counts_v1772(c.cuts, c.parts, c.ambiguous), "accepted");
    ASSERT_EQ(app->ui()->boxes().size(), 1u);
    const auto& box = app->ui()->boxes()[0];
    // rfind with position 0 matches only at the start, so this is a prefix test.
    EXPECT_EQ(box.text.rfind(c.starts, 0), 0u) << box.text;
    EXPECT_NE(box.text.find(c.holds), std::string::npos) << box.text;
    EXPECT_EQ(box.title, "ZR Vantro - Confirm Calculation [v2.0.1]");
    EXPECT_EQ(box.buttons, MessageBoxButtonTypes::OKCancelButtonType);
    EXPECT_EQ(box.icon, MessageBoxIconTypes::WarningIconType);
  }
}

TEST_F(DialogTest, PlanConfirmationAcceptsOnlyOK) {
  app->ui()->scriptAnswer(DialogResults::DialogCancel);
  EXPECT_EQ(zr_vx_core::_confirm_neck_plan_counts_v1772(1, 2, 0), "cancelled");
  app->ui()->scriptAnswer(DialogResults::DialogError);  // the box closed without a button
  EXPECT_EQ(zr_vx_core::_confirm_neck_plan_counts_v1772(1, 2, 0), "cancelled");
  zr_vx_core::state().LANG_SAVED = "ja";
  // Both scripted answers are used up by now, and an unscripted box counts as OK. The new language
  // applies from the next box on, without a reload.
  EXPECT_EQ(zr_vx_core::_confirm_neck_plan_counts_v1772(1, 2, 0), "accepted");
  EXPECT_EQ(app->ui()->boxes().back().title, "ZR Vantro - 計算結果の確認 [v2.0.1]");
  EXPECT_NE(app->ui()->boxes().back().text.find("分割線: 1本 / 候補領域: 2個\n"), std::string::npos);
}
