// Every member of the workbench host is called on the host's user-interface thread: a call from
// any other thread fails the test that made it, and the member refuses it with a HostError.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "geometry_helpers.hpp"
#include "platform/api/application.hpp"
#include "platform/api/mesh.hpp"
#include "platform/workbench/app.hpp"
#include "platform/workbench/faults.hpp"
#include "platform/workbench/fixtures.hpp"

namespace {

namespace fx = platform::workbench::fixtures;
using platform::Ptr;
using platform::workbench::Faults;
using wbtest::allFaces;

// Runs `call` on a thread of its own and answers the text of the HostError it threw ("" when
// it threw none).
std::string on_another_thread(const std::function<void()>& call) {
  std::string refused;
  std::thread([&] {
    try {
      call();
    } catch (const platform::HostError& e) {
      refused = e.what();
    }
  }).join();
  return refused;
}

struct MemberCall {
  std::string member;
  std::function<void()> call;
};

// Host calls of the kinds the add-in makes: a design's collections, a face's measures and
// evaluator, and the display mesh the planner measures its cells on, step by step.
std::vector<MemberCall> member_calls(const Ptr<platform::workbench::WorkbenchDesign>& design,
                                     const Ptr<platform::BRepFace>& face,
                                     const Ptr<platform::workbench::WorkbenchApp>& app) {
  auto manager = face->meshManager();
  auto calculator = manager->createMeshCalculator();
  calculator->surfaceTolerance(0.05);
  auto mesh = calculator->calculate();
  return {
      {"Design.rootComponent", [=] { design->rootComponent(); }},
      {"BRepFace.area", [=] { face->area(); }},
      {"BRepFace.evaluator", [=] { face->evaluator(); }},
      {"BRepFace.meshManager", [=] { face->meshManager(); }},
      {"MeshManager.createMeshCalculator", [=] { manager->createMeshCalculator(); }},
      {"MeshCalculator.surfaceTolerance.set", [=] { calculator->surfaceTolerance(0.02); }},
      {"MeshCalculator.calculate", [=] { calculator->calculate(); }},
      {"TriangleMesh.nodeCoordinates", [=] { mesh->nodeCoordinates(); }},
      {"TriangleMesh.nodeIndices", [=] { mesh->nodeIndices(); }},
      {"Application.userInterface", [=] { app->userInterface(); }},
  };
}

class WorkbenchUserInterfaceThread : public ::testing::Test {
 protected:
  void SetUp() override {
    Faults::instance().clear();
    app = std::make_shared<platform::workbench::WorkbenchApp>();
    design = fx::box();
    faces = allFaces(design);
    ASSERT_FALSE(faces.empty());
  }
  void TearDown() override {
    Faults::instance().bind_user_interface_thread();
    Faults::instance().clear();
  }
  Ptr<platform::workbench::WorkbenchApp> app;
  Ptr<platform::workbench::WorkbenchDesign> design;
  std::vector<Ptr<platform::BRepFace>> faces;
};

TEST_F(WorkbenchUserInterfaceThread, EveryMemberCalledOffTheUserInterfaceThreadFailsItsTest) {
  for (const MemberCall& c : member_calls(design, faces[0], app)) {
    SCOPED_TRACE(c.member);
    // On the user-interface thread the call passes without a failure.
    EXPECT_NO_THROW(c.call());
    Faults::instance().clear();
    std::string refused;
    EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS(refused = on_another_thread(c.call),
                                           c.member + " was called off the host's user-interface thread");
    EXPECT_EQ(refused, c.member + ": called off the host's user-interface thread");
    EXPECT_EQ(Faults::instance().off_thread_calls(), std::vector<std::string>{c.member});
    // A refused call is no call: the member's count does not move.
    EXPECT_EQ(Faults::instance().calls(c.member), 0);
  }
}

TEST_F(WorkbenchUserInterfaceThread, TheThreadTheHostRunsTheAddInOnIsTheOneOffTheUserInterfaceThreadIsJudgedBy) {
  // A host that runs the add-in on a thread of its own binds it: calls there pass, and calls from
  // the thread that was the user-interface thread before are refused.
  std::thread([&] {
    Faults::instance().bind_user_interface_thread();
    EXPECT_GT(faces[0]->area(), 0.0);
  }).join();
  EXPECT_FALSE(Faults::instance().on_user_interface_thread());
  EXPECT_NONFATAL_FAILURE(EXPECT_THROW(faces[0]->area(), platform::HostError), "BRepFace.area was called off");
  Faults::instance().bind_user_interface_thread();
  EXPECT_TRUE(Faults::instance().on_user_interface_thread());
  EXPECT_GT(faces[0]->area(), 0.0);
}

TEST_F(WorkbenchUserInterfaceThread, TimerThreadsFireCustomEventsOffTheUserInterfaceThread) {
  // The one member the host lets any thread call: the firing is queued and delivered on the
  // user-interface thread.
  auto event = app->registerCustomEvent("ev");
  ASSERT_TRUE(event);
  bool fired = false;
  EXPECT_EQ(on_another_thread([&] { fired = app->fireCustomEvent("ev", "x"); }), "");
  EXPECT_TRUE(fired);
  EXPECT_TRUE(Faults::instance().off_thread_calls().empty());
  EXPECT_EQ(Faults::instance().calls("Application.fireCustomEvent"), 1);
}

using WorkbenchUserInterfaceThreadDeathTest = WorkbenchUserInterfaceThread;

TEST_F(WorkbenchUserInterfaceThreadDeathTest, WithoutAReporterACallOffTheUserInterfaceThreadEndsTheProcess) {
  // The command-line host installs no reporter: the call ends the program, naming the member.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto face = faces[0];
  EXPECT_DEATH(
      {
        Faults::instance().report_off_thread_calls(nullptr);
        on_another_thread([&] { face->area(); });
      },
      "workbench: BRepFace.area was called off the host's user-interface thread");
}

}  // namespace
