#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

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

namespace {
// A member looked up through two callers, three rounds of one call from the first and two from
// the second: "h" for an answer of no fault, "x" for a thrown one, "e" for a failure value.
[[gnu::noinline]] char look() {
  try {
    return platform::workbench::enter("BRepFace.evaluator") ? 'e' : 'h';
  } catch (const platform::HostError&) {
    return 'x';
  }
}
// Two callers of their own (neither a tail call nor folded into the other), as the members of
// two classes are.
int calls_there = 0;
[[gnu::noinline]] char here() {
  volatile char c = look();
  return c;
}
[[gnu::noinline]] char there() {
  volatile char c = look();
  ++calls_there;
  return c;
}
[[gnu::noinline]] std::string three_places() {
  std::string out;
  for (int i = 0; i < 3; ++i) {
    out += here();
    out += there();
    out += there();
  }
  return out;
}
}  // namespace

TEST(WorkbenchFaults, CallsAreNotedBySiteAndAFaultCanWaitForOneSite) {
  auto& faults = Faults::instance();
  faults.clear();
  faults.record_sites(true);
  EXPECT_EQ(three_places(), "hhhhhhhhh");
  const auto sites = faults.sites();
  ASSERT_EQ(sites.count("BRepFace.evaluator"), 1u);
  const auto& seen = sites.at("BRepFace.evaluator");
  ASSERT_EQ(seen.size(), 2u);  // the member's two callers
  EXPECT_EQ(seen[0].first_call, 1);
  EXPECT_EQ(seen[0].calls, 3);
  EXPECT_EQ(seen[1].first_call, 2);
  EXPECT_EQ(seen[1].calls, 6);

  // Armed at one site: only its first call from there fails; the calls from the other site
  // pass, and so do later calls from there.
  faults.clear();
  EXPECT_TRUE(faults.sites().empty());
  faults.arm_at_site("BRepFace.evaluator", FaultKind::Throw, seen[1].site);
  EXPECT_EQ(three_places(), "hxhhhhhhh");
  faults.arm_at_site("BRepFace.evaluator", FaultKind::Empty, seen[0].site, 2);
  EXPECT_EQ(three_places(), "ehhehhhhh");
  EXPECT_EQ(faults.calls("BRepFace.evaluator"), 18);
  faults.clear();
}

TEST(WorkbenchFaults, AFaultCanBeFollowedByAnotherKindAtTheNextCall) {
  auto& faults = Faults::instance();
  faults.clear();
  faults.arm_then("OffsetFeatures.createInput", FaultKind::Raise, FaultKind::Empty, 1,
                  std::make_exception_ptr(platform::ArgumentError("four arguments refused")));
  EXPECT_FALSE(platform::workbench::enter("OffsetFeatures.createInput").has_value());
  EXPECT_THROW(platform::workbench::enter("OffsetFeatures.createInput"), platform::ArgumentError);
  EXPECT_EQ(platform::workbench::enter("OffsetFeatures.createInput"), FaultKind::Empty);
  EXPECT_FALSE(platform::workbench::enter("OffsetFeatures.createInput").has_value());
  faults.clear();
}

TEST(WorkbenchFaults, NamesBuiltAtRunTimeAreDeclared) {
  const auto names = platform::workbench::declared_switches();
  const auto has = [&](const std::string& n) { return std::find(names.begin(), names.end(), n) != names.end(); };
  for (const char* n : {"DeleteFaceFeatures.createInput", "StitchFeature.deleteMe", "BRepWires.item", "BRepEdges.count",
                        "SurfaceDeleteFaceFeatures.createInputFromFaces", "SplitFaceFeature.name.set",
                        "Command.execute.add", "UserInterface.commandTerminated.remove", "CustomEvent.add"})
    EXPECT_TRUE(has(n)) << n;
  EXPECT_FALSE(has("Collection.count"));  // named where it is looked up
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
}

namespace {
// One place that enters a member whose name it builds at run time, as a collection does for its
// class ("BRepFaces.count", "BRepEdges.count").
[[gnu::noinline]] void enter_built(const std::string& cls) { platform::workbench::enter(cls + ".count"); }
// The same, for a member the host lets any thread call (as it does Application.fireCustomEvent).
[[gnu::noinline]] void enter_built_from_any_thread(const std::string& cls) {
  platform::workbench::enter_from_any_thread(cls + ".count");
}
}  // namespace

TEST(WorkbenchFaults, CallsWithNothingArmedAreCountedByNameFromEveryThread) {
  auto& faults = Faults::instance();
  faults.clear();
  constexpr int kThreads = 4, kRounds = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < kRounds; ++i) {
        enter_built_from_any_thread(i % 3 == 0 ? "BRepFaces" : "BRepEdges");
        platform::workbench::enter_from_any_thread("BRepFace.evaluator");
      }
    });
  for (auto& t : threads) t.join();
  const int faces = (kRounds + 2) / 3;
  EXPECT_EQ(faults.calls("BRepFaces.count"), kThreads * faces);
  EXPECT_EQ(faults.calls("BRepEdges.count"), kThreads * (kRounds - faces));
  EXPECT_EQ(faults.calls("BRepFace.evaluator"), kThreads * kRounds);
  EXPECT_EQ(faults.entered(), (std::vector<std::string>{"BRepEdges.count", "BRepFace.evaluator", "BRepFaces.count"}));

  // After a clear the counts start again from zero, and a fault armed after quiet calls waits
  // for the calls it is told to, counted from the arming.
  faults.clear();
  EXPECT_TRUE(faults.entered().empty());
  enter_built("BRepEdges");
  EXPECT_EQ(faults.entered(), (std::vector<std::string>{"BRepEdges.count"}));
  faults.arm("BRepFaces.count", FaultKind::Throw, 1, 2);
  enter_built("BRepFaces");
  enter_built("BRepFaces");
  EXPECT_THROW(enter_built("BRepFaces"), platform::HostError);
  enter_built("BRepFaces");
  EXPECT_EQ(faults.calls("BRepFaces.count"), 4);
  EXPECT_EQ(faults.calls("BRepEdges.count"), 1);
  faults.clear();
  EXPECT_EQ(faults.calls("BRepFaces.count"), 0);
}
