#include <gtest/gtest.h>

#include "platform/workbench/faults.hpp"

using platform::workbench::FaultKind;
using platform::workbench::Faults;

TEST(WorkbenchFaults, ArmedFaultFiresExactlyNTimesThenClears) {
  Faults::instance().clear();
  Faults::instance().arm("BRepFace.evaluator", FaultKind::Throw, 2);
  EXPECT_THROW(platform::workbench::enter("BRepFace.evaluator"), platform::HostError);
  EXPECT_THROW(platform::workbench::enter("BRepFace.evaluator"), platform::HostError);
  EXPECT_FALSE(platform::workbench::enter("BRepFace.evaluator").has_value());
  Faults::instance().arm("Collection.item", FaultKind::Empty, 1);
  EXPECT_EQ(platform::workbench::enter("Collection.item"), FaultKind::Empty);
  EXPECT_FALSE(platform::workbench::enter("Collection.item").has_value());
  EXPECT_EQ(Faults::instance().calls("BRepFace.evaluator"), 3);
  EXPECT_EQ(Faults::instance().entered(), (std::vector<std::string>{"BRepFace.evaluator", "Collection.item"}));
  Faults::instance().clear();
  EXPECT_EQ(Faults::instance().calls("BRepFace.evaluator"), 0);
  EXPECT_TRUE(Faults::instance().entered().empty());
}

TEST(WorkbenchFaults, ArmedFaultCanWaitForLaterCalls) {
  Faults::instance().clear();
  Faults::instance().arm("BRepCoEdges.item", FaultKind::Empty, 2, 3);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(platform::workbench::enter("BRepCoEdges.item"));
  EXPECT_EQ(platform::workbench::enter("BRepCoEdges.item"), FaultKind::Empty);
  EXPECT_EQ(platform::workbench::enter("BRepCoEdges.item"), FaultKind::Empty);
  EXPECT_FALSE(platform::workbench::enter("BRepCoEdges.item"));
  Faults::instance().clear();
}
