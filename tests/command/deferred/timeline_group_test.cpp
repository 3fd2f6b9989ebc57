// Grouping a run's timeline items as "ZR Vantro": the attempt, its outcomes, and the watcher
// that retries after commands end, outside edit sessions, over the range the first attempt fixed.
#include <gtest/gtest.h>

#include "tests/command/deferred/deferred_test_util.hpp"

using namespace deferred_test;
using namespace zr_vx_core;
using platform::workbench::Faults;
using platform::workbench::FaultKind;

namespace {

class TimelineGroup : public DeferredTest {
 protected:
  void add_items(int n) {
    for (int i = 0; i < n; ++i) import(native_test::grid_obj(1, 1), "item" + std::to_string(items_++) + ".obj");
  }
  void end_a_command() {
    app->executeTextCommand("Commands.Start MoveCommand");
    app->doEvents();
  }
  int items_ = 0;
};

}  // namespace

TEST_F(TimelineGroup, TwoItemsAfterAMarkOfFiveGroupAsTheRangeFiveToSix) {
  add_items(5);
  _mark_timeline_group_start();
  EXPECT_EQ(state().TIMELINE_GROUP_START, 5);
  add_items(2);
  EXPECT_EQ(_group_zr_timeline_features(), std::optional<bool>(true));
  ASSERT_EQ(groups().size(), 1u);
  EXPECT_EQ(groups()[0].name, "ZR Vantro");
  EXPECT_EQ(groups()[0].start, 5);
  EXPECT_EQ(groups()[0].end, 6);
  EXPECT_TRUE(logged("timeline group created: ZR Vantro (5..6)"));
  EXPECT_FALSE(state().TIMELINE_GROUP_START);
  // Nothing marked any more: no second group.
  EXPECT_EQ(_group_zr_timeline_features(), std::nullopt);
  _arm_timeline_group_watch();
  EXPECT_FALSE(state().TIMELINE_GROUP_HANDLER);
}

TEST_F(TimelineGroup, NoDesignAtTheMarkGivesNothingAndArmsNothing) {
  app->setActiveProduct(nullptr);
  _mark_timeline_group_start();
  EXPECT_FALSE(state().TIMELINE_GROUP_START);
  EXPECT_EQ(_group_zr_timeline_features(), std::nullopt);
  _arm_timeline_group_watch();
  EXPECT_FALSE(state().TIMELINE_GROUP_HANDLER);
  EXPECT_TRUE(log_lines().empty());
}

TEST_F(TimelineGroup, ARefusedRenameKeepsTheGroup) {
  _mark_timeline_group_start();
  add_items(2);
  Faults::instance().arm("TimelineGroup.name.set", FaultKind::Fail);
  EXPECT_EQ(_group_zr_timeline_features(), std::optional<bool>(true));
  ASSERT_EQ(groups().size(), 1u);
  EXPECT_EQ(groups()[0].name, "Group1");
  EXPECT_FALSE(state().TIMELINE_GROUP_START);
}

TEST_F(TimelineGroup, OneItemIsNeverGroupedAndTheWatcherLetsGoAtTheNextCommand) {
  _mark_timeline_group_start();
  add_items(1);
  EXPECT_EQ(_group_zr_timeline_features(), std::nullopt);
  EXPECT_EQ(state().TIMELINE_GROUP_START, 0);
  _arm_timeline_group_watch();
  ASSERT_TRUE(state().TIMELINE_GROUP_HANDLER);
  // The user's own later item does not join the run's one-item range.
  add_items(1);
  end_a_command();
  EXPECT_TRUE(groups().empty());
  EXPECT_FALSE(state().TIMELINE_GROUP_HANDLER);
  EXPECT_FALSE(state().TIMELINE_GROUP_START);
}

TEST_F(TimelineGroup, TheWatcherWaitsOutTheEditSessionAndGroupsOnlyTheRunsItems) {
  _mark_timeline_group_start();
  add_items(2);
  forms()->openSession();  // a Form feature in edit: a third item
  EXPECT_EQ(_group_zr_timeline_features(), std::optional<bool>(false));
  EXPECT_TRUE(logged("timeline grouping attempt failed (will retry after the Form session ends):"));
  EXPECT_EQ(state().TIMELINE_GROUP_END, 2);
  _arm_timeline_group_watch();
  _arm_timeline_group_watch();  // a second arming adds nothing
  EXPECT_EQ(log_count("timeline group watcher armed"), 1);
  EXPECT_EQ(app->ui()->terminatedEvent()->handlers().size(), 1u);
  end_a_command();
  end_a_command();
  EXPECT_TRUE(groups().empty());
  EXPECT_EQ(log_count("timeline grouping attempt failed"), 1);  // no attempt while editing
  forms()->editing()->finishEdit();
  add_items(1);  // the user's own feature after the run
  Faults::instance().arm("TimelineGroups.add", FaultKind::Throw);
  end_a_command();  // refused once more: stays armed
  EXPECT_TRUE(state().TIMELINE_GROUP_HANDLER);
  end_a_command();
  ASSERT_EQ(groups().size(), 1u);
  EXPECT_EQ(groups()[0].start, 0);
  EXPECT_EQ(groups()[0].end, 2);
  EXPECT_FALSE(state().TIMELINE_GROUP_HANDLER);
  EXPECT_TRUE(app->ui()->terminatedEvent()->handlers().empty());
}

TEST_F(TimelineGroup, AShorterTimelineDisarmsTheWatcherAndLogs) {
  _mark_timeline_group_start();
  auto a = import(native_test::grid_obj(1, 1), "a.obj");
  auto b = import(native_test::grid_obj(1, 1), "b.obj");
  forms()->openSession();
  EXPECT_EQ(_group_zr_timeline_features(), std::optional<bool>(false));
  _arm_timeline_group_watch();
  forms()->editing()->deleteMe();
  b[0]->deleteMe();
  ASSERT_LT(timeline_count(), 3);
  end_a_command();
  EXPECT_TRUE(groups().empty());
  EXPECT_FALSE(state().TIMELINE_GROUP_HANDLER);
  EXPECT_FALSE(state().TIMELINE_GROUP_START);
  EXPECT_TRUE(logged("timeline group range 0..2 is no longer on the timeline"));
}

TEST_F(TimelineGroup, StopRemovesAnArmedWatcherEvenWhenTheHostRefusesTheRemoval) {
  _mark_timeline_group_start();
  _arm_timeline_group_watch();
  ASSERT_TRUE(state().TIMELINE_GROUP_HANDLER);
  Faults::instance().arm("UserInterface.commandTerminated.remove", FaultKind::Fail);
  _disarm_timeline_group_watch();
  EXPECT_FALSE(state().TIMELINE_GROUP_HANDLER);
  EXPECT_EQ(state().TIMELINE_GROUP_START, 0);
  // The refused watcher is still connected and still safe to call: it finds the mark and waits.
  ASSERT_EQ(app->ui()->terminatedEvent()->handlers().size(), 1u);
  end_a_command();
  EXPECT_FALSE(logged("timeline group watcher error"));
}
