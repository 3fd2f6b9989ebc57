// The run's timeline mark: the active design's timeline count, or no value when it cannot be read.
#include "tests/pipeline/pipeline_fixture.hpp"

#include "platform/api/features.hpp"
#include "platform/workbench/fixtures.hpp"
#include "zr_vx_core/shell/timeline_group.hpp"

namespace {

using namespace pipeline_test;
using platform::workbench::FaultKind;
using platform::workbench::Faults;

// The tests call _mark_timeline_group_start on a box design and read the outcome from
// TIMELINE_GROUP_START in the shared state. One checks the count before and after features are
// added; the other breaks the path to the timeline differently in each case and expects an empty
// mark and no exception.
class TimelineMark : public PipelineTest {};

TEST_F(TimelineMark, StoresTheCountOfTheActiveDesignsTimeline) {
  use(platform::workbench::fixtures::box());
  zr_vx_core::_mark_timeline_group_start();
  EXPECT_EQ(zr_vx_core::state().TIMELINE_GROUP_START, std::optional<int>(0));
  // Two base features later the mark moves to 2.
  auto bf = design->rootComponent()->features()->baseFeatures();
  ASSERT_TRUE(bf->add());
  ASSERT_TRUE(bf->add());
  // The mark is a stored snapshot, so it stays 0 after the two adds until this call takes it
  // again.
  zr_vx_core::_mark_timeline_group_start();
  EXPECT_EQ(zr_vx_core::state().TIMELINE_GROUP_START, std::optional<int>(2));
}

TEST_F(TimelineMark, AnythingUnreadableLeavesNoMark) {
  use(platform::workbench::fixtures::box());
  struct Case {
    const char* name;
    std::function<void()> arrange;
  };
  const std::vector<Case> cases = {
      {"no active product", [&] { app->setActiveProduct(nullptr); }},
      {"timeline refused", [&] { Faults::instance().arm("Design.timeline", FaultKind::Throw); }},
      {"no timeline", [&] { Faults::instance().arm("Design.timeline", FaultKind::Empty); }},
      {"no application", [&] { zr_vx_core::state()._app.reset(); }},
  };
  for (const auto& c : cases) {
    // A stale 7 is planted so that an early return which leaves the old mark in place fails the
    // check.
    zr_vx_core::state().TIMELINE_GROUP_START = 7;
    // Cases share one fixture, so the product, application and faults are restored before each
    // arrange; otherwise the null product of the first case would carry into the second.
    app->setActiveProduct(design);
    zr_vx_core::state()._app = app;
    Faults::instance().clear();
    c.arrange();
    EXPECT_NO_THROW(zr_vx_core::_mark_timeline_group_start()) << c.name;
    EXPECT_FALSE(zr_vx_core::state().TIMELINE_GROUP_START.has_value()) << c.name;
  }
}

}  // namespace
