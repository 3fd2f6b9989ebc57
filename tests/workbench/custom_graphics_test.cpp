#include <gtest/gtest.h>

#include "platform/api/application.hpp"
#include "platform/workbench/app.hpp"
#include "platform/workbench/custom_graphics.hpp"
#include "platform/workbench/design.hpp"
#include "platform/workbench/faults.hpp"

using namespace platform;
using namespace platform::workbench;

TEST(WorkbenchGraphics, GroupsRecordTheirLinesAndDeleteOnce) {
  Faults::instance().clear();
  const auto design = WorkbenchDesign::create();
  const auto groups = design->rootComponent()->customGraphicsGroups();
  ASSERT_TRUE(groups);
  const auto g = groups->add();
  EXPECT_TRUE(g->id("preview"));
  // Nine numbers are three points of x, y and z, so the valid indices are 0 to 2.
  const auto coords = CustomGraphicsCoordinates::create({0, 0, 0, 1, 0, 0, 1, 1, 0});
  // A strip joins each index to the next, so three indices make two segments.
  const auto strip = g->addLines(coords, {0, 1, 2}, true);
  ASSERT_TRUE(strip);
  EXPECT_TRUE(strip->weight(4.0));
  EXPECT_TRUE(strip->color(CustomGraphicsSolidColorEffect::create(Color::create(1, 2, 3, 255))));
  // Without the strip flag the indices are taken in twos, so four of them make two separate
  // segments.
  const auto pairs = g->addLines(coords, {0, 1, 1, 2}, false);
  const auto store = graphicsStoreOf(design);
  ASSERT_EQ(store->shown().size(), 2u);
  EXPECT_EQ(store->shown()[0]->segments(), 2u);
  EXPECT_EQ(store->shown()[1]->segments(), 2u);
  EXPECT_EQ(store->shown()[0]->weight, 4.0);
  EXPECT_EQ(store->shown()[0]->color, (std::array<int, 4>{1, 2, 3, 255}));
  EXPECT_EQ(store->shown()[0]->group_id, "preview");
  // Bad coordinates or indices are refused by the host.
  EXPECT_THROW(g->addLines(coords, {0, 3}, true), HostError);
  EXPECT_THROW(g->addLines(CustomGraphicsCoordinates::create({0, 0}), {0}, true), HostError);
  EXPECT_THROW(g->addLines(nullptr, {0}, true), HostError);
  EXPECT_EQ(groups->count(), 1);
  EXPECT_EQ(groups->item(0), g);
  EXPECT_FALSE(groups->item(1));
  // Deletion ends the group's life: it turns invalid, a second deletion throws, and its lines
  // leave the shown list.
  EXPECT_TRUE(g->deleteMe());
  EXPECT_FALSE(g->isValid());
  EXPECT_THROW(g->deleteMe(), HostError);
  EXPECT_EQ(groups->count(), 0);
  EXPECT_TRUE(store->shown().empty());
  EXPECT_EQ(store->drawn.size(), 2u);  // the record of what was drawn stays
  // Each design has its own graphics.
  EXPECT_EQ(graphicsStoreOf(WorkbenchDesign::create())->drawn.size(), 0u);
}

TEST(WorkbenchGraphics, FaultSwitches) {
  Faults::instance().clear();
  const auto design = WorkbenchDesign::create();
  auto& f = Faults::instance();
  f.arm("Component.customGraphicsGroups", FaultKind::Empty);
  // The empty result comes once, and the same call on the next line gives the groups the rest of
  // the test works with.
  EXPECT_FALSE(design->rootComponent()->customGraphicsGroups());
  const auto groups = design->rootComponent()->customGraphicsGroups();
  f.arm("CustomGraphicsGroups.add", FaultKind::Throw);
  EXPECT_THROW(groups->add(), HostError);
  const auto g = groups->add();
  f.arm("CustomGraphicsGroup.id.set", FaultKind::Fail);
  EXPECT_FALSE(g->id("x"));
  // A refused change leaves the old value, here still the empty id.
  EXPECT_EQ(g->id(), "");
  f.arm("CustomGraphicsGroups.count", FaultKind::Fail);
  // The fault makes one reading report 0 although a group exists, and the next reading gives the
  // true 1.
  EXPECT_EQ(groups->count(), 0);
  EXPECT_EQ(groups->count(), 1);
  f.arm("CustomGraphicsGroup.addLines", FaultKind::Empty);
  const auto coords = CustomGraphicsCoordinates::create({0, 0, 0, 1, 0, 0});
  EXPECT_FALSE(g->addLines(coords, {0, 1}, true));
  const auto lines = g->addLines(coords, {0, 1}, true);
  f.arm("CustomGraphicsLines.weight.set", FaultKind::Fail);
  EXPECT_FALSE(lines->weight(2.0));
  f.arm("CustomGraphicsLines.color.set", FaultKind::Throw);
  EXPECT_THROW(lines->color(nullptr), HostError);
  f.arm("CustomGraphicsGroup.deleteMe", FaultKind::Fail);
  // A failed deletion returns false and leaves the group alive, so callers must look at the result
  // and not assume the group is gone.
  EXPECT_FALSE(g->deleteMe());
  EXPECT_TRUE(g->isValid());
  f.arm("CustomGraphicsGroup.isValid", FaultKind::Fail);
  // The group has not been deleted here: only this one answer is false.
  EXPECT_FALSE(g->isValid());
  // Both calls are counted, the one that threw and the one that made the group.
  EXPECT_EQ(f.calls("CustomGraphicsGroups.add"), 2);
}

TEST(WorkbenchUi, InputBoxesAreScriptedAndRecorded) {
  Faults::instance().clear();
  WorkbenchApp app;
  auto ui = app.ui();
  // Scripted answers are used up in the order they were queued, so the first box gets the text and
  // the second is cancelled.
  ui->scriptInput("1,3");
  ui->scriptInputCancel();
  auto r = ui->inputBox("Which?", "T", "1");
  EXPECT_EQ(r.text, "1,3");
  EXPECT_FALSE(r.cancelled);
  r = ui->inputBox("Again?", "T", "1");
  EXPECT_TRUE(r.cancelled);
  // Without a script the default is confirmed.
  r = ui->inputBox("Default?", "T2", "all");
  EXPECT_EQ(r.text, "all");
  EXPECT_FALSE(r.cancelled);
  // Each box is recorded with its prompt, title and default, including the cancelled one and the
  // one without a script.
  ASSERT_EQ(ui->inputBoxes().size(), 3u);
  EXPECT_EQ(ui->inputBoxes()[0].prompt, "Which?");
  EXPECT_EQ(ui->inputBoxes()[2].title, "T2");
  EXPECT_EQ(ui->inputBoxes()[2].defaultValue, "all");
  Faults::instance().arm("UserInterface.inputBox", FaultKind::Fail);
  // A failing box looks to the caller just like one the user cancelled, while the throwing fault
  // below raises a host error.
  EXPECT_TRUE(ui->inputBox("x").cancelled);
  Faults::instance().arm("UserInterface.inputBox", FaultKind::Throw);
  EXPECT_THROW(ui->inputBox("x"), HostError);
  // The two boxes that met a fault left no record, so the count is still three.
  EXPECT_EQ(ui->inputBoxes().size(), 3u);
}
