// The host members the deferred conversion relies on: custom events fired from worker threads
// and delivered on the pumping thread, worker threads sleeping on the workbench clock, timeline
// groups (refused during an edit session), command-terminated after every command, Create Form
// by its internal id, opening a folder.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/api/clock.hpp"
#include "platform/api/commands.hpp"
#include "tests/command/deferred/deferred_test_util.hpp"

using namespace deferred_test;
using platform::workbench::Faults;
using platform::workbench::FaultKind;

namespace {

// Keeps the payloads in delivery order. The vector has no lock: notify runs on the thread that
// pumps events, while worker threads merely queue firings.
class CountingHandler : public platform::CustomEventHandler {
 public:
  void notify(const Ptr<platform::CustomEventArgs>& args) override {
    infos.push_back(args->additionalInfo());
    // Overwritten on each delivery, so a check after the run sees the thread of the last one.
    thread = std::this_thread::get_id();
  }
  std::vector<std::string> infos;
  std::thread::id thread;
};

// Ids are appended as commands end, so back() is the latest ending and the size tells how many
// endings were delivered.
class TerminatedRecorder : public platform::ApplicationCommandEventHandler {
 public:
  void notify(const Ptr<platform::ApplicationCommandEventArgs>& args) override { ids.push_back(args->commandId()); }
  std::vector<std::string> ids;
};

using Platform = DeferredTest;

}  // namespace

TEST_F(Platform, WorkerTimersFireOnTheClockAndEventsArriveOnThePumpingThread) {
  auto event = app->registerCustomEvent("ev");
  auto handler = std::make_shared<CountingHandler>();
  event->add(handler);
  const double t0 = steady->now();
  // Three timers, started out of order; each sleeps on the clock and fires once.
  for (double delay : {3.0, 0.75, 1.5}) {
    // The delay is captured by value because the thread can outlive the loop pass that set it.
    platform::start_daemon_thread([delay] {
      platform::sleep_seconds(delay);
      platform::Application::get()->fireCustomEvent("ev", std::to_string(delay));
    });
  }
  // The workers have to be asleep on the clock before it is inspected; otherwise a late thread
  // would be missing from the sleeper count or the next wake time.
  ASSERT_TRUE(threads->settle(*steady));
  EXPECT_EQ(steady->blockedSleepers(), 3);
  EXPECT_DOUBLE_EQ(*steady->nextWake(), t0 + 0.75);
  // Nothing has fired while the clock stands.
  EXPECT_EQ(app->doEvents(), 0);
  const auto r = platform::workbench::pumpHostEvents(*app, *steady, *threads, [&] { return handler->infos.size() == 3; });
  EXPECT_TRUE(r.done);
  // The sleeps overlap, so the clock moves on by the longest delay, 3.0, and not by the sum of
  // 5.25.
  EXPECT_DOUBLE_EQ(r.advanced, 3.0);
  // Delivery follows wake time, not the starting order 3.0, 0.75, 1.5. std::to_string prints a
  // double with six decimals.
  EXPECT_EQ(handler->infos, (std::vector<std::string>{"0.750000", "1.500000", "3.000000"}));
  EXPECT_EQ(handler->thread, std::this_thread::get_id());
  EXPECT_TRUE(threads->join());
  EXPECT_EQ(threads->started(), 3);
}

TEST_F(Platform, AFiringQueuedBeforeTheEventWasUnregisteredReachesNobody) {
  auto event = app->registerCustomEvent("ev");
  auto handler = std::make_shared<CountingHandler>();
  event->add(handler);
  // Accepted while the event is registered, and still queued when the event is unregistered, since
  // nothing pumps in between.
  EXPECT_TRUE(app->fireCustomEvent("ev", "a"));
  app->unregisterCustomEvent("ev");
  EXPECT_FALSE(app->fireCustomEvent("ev", "b"));
  // Registered again under the same id: the old firing still reaches nobody.
  app->registerCustomEvent("ev")->add(handler);
  app->doEvents();
  EXPECT_TRUE(handler->infos.empty());
  EXPECT_EQ(app->customEventUnregistrations(), 1);
  // Many threads firing at once all arrive.
  std::vector<std::thread> firers;
  for (int i = 0; i < 8; ++i)
    firers.emplace_back([&] {
      for (int k = 0; k < 50; ++k) app->fireCustomEvent("ev", "x");
    });
  // Joined before pumping, so that the single doEvents call finds the whole 8 x 50 = 400 firings
  // queued.
  for (auto& t : firers) t.join();
  app->doEvents();
  EXPECT_EQ(handler->infos.size(), 400u);
}

TEST_F(Platform, AThreadThatCannotStartIsAHostError) {
  // Armed without a count, the fault hits one start; the second start below succeeds.
  Faults::instance().arm("Threads.startDaemon", FaultKind::Throw);
  // Atomic because a worker writes it. It is captured by reference, so the thread must be joined
  // before the test reads it or returns.
  std::atomic<bool> ran{false};
  EXPECT_THROW(platform::start_daemon_thread([&] { ran = true; }), platform::HostError);
  EXPECT_EQ(threads->started(), 0);
  platform::start_daemon_thread([&] { ran = true; });
  EXPECT_TRUE(threads->join());
  EXPECT_TRUE(ran);
}

TEST_F(Platform, TimelineGroupsAreRefusedDuringAnEditSessionAndMayNotOverlap) {
  import(native_test::grid_obj(2, 2), "a.obj");
  import(native_test::grid_obj(2, 2), "b.obj");
  import(native_test::grid_obj(2, 2), "c.obj");
  ASSERT_EQ(timeline_count(), 3);
  auto groups = design->timeline()->timelineGroups();
  forms()->openSession();
  EXPECT_THROW(groups->add(0, 1), platform::HostError);
  forms()->editing()->finishEdit();
  // The finished Form stays on the timeline as a fourth item, so the valid indexes are now 0 to 3.
  ASSERT_EQ(timeline_count(), 4);
  // Both ends are inclusive: 1 to 3 takes the last three items and leaves item 0 outside.
  auto g = groups->add(1, 3);
  ASSERT_TRUE(g);
  EXPECT_TRUE(g->name("ZR Vantro"));
  EXPECT_EQ(groups->item(0)->name(), "ZR Vantro");
  EXPECT_THROW(groups->add(0, 1), platform::HostError);  // item 1 is grouped already
  EXPECT_THROW(groups->add(2, 4), platform::HostError);  // beyond the timeline
  // The refused calls left no group behind.
  ASSERT_EQ(groups->count(), 1);
  EXPECT_EQ(design->timelineGroupRecords()[0].start, 1);
  EXPECT_EQ(design->timelineGroupRecords()[0].end, 3);
}

TEST_F(Platform, EveryCommandEndsWithCommandTerminated) {
  auto recorder = std::make_shared<TerminatedRecorder>();
  app->ui()->commandTerminated()->add(recorder);
  // The add-in's own command: OK and Cancel.
  auto def = app->ui()->commandDefinitions()->addButtonDefinition("MyCmd", "Mine", "");
  for (bool ok : {true, false}) {
    // Fresh in each pass, so a non-null value proves that this pass's handler ran.
    std::shared_ptr<platform::workbench::WorkbenchCommand> cmd;
    // A local class cannot use the enclosing function's local variables, so the address of cmd is
    // handed in.
    class Created : public platform::CommandCreatedEventHandler {
     public:
      explicit Created(std::shared_ptr<platform::workbench::WorkbenchCommand>* out) : out_(out) {}
      void notify(const Ptr<platform::CommandCreatedEventArgs>& args) override {
        *out_ = std::dynamic_pointer_cast<platform::workbench::WorkbenchCommand>(args->command());
      }
      std::shared_ptr<platform::workbench::WorkbenchCommand>* out_;
    };
    auto created = std::make_shared<Created>(&cmd);
    def->commandCreated()->add(created);
    ASSERT_TRUE(def->execute());
    app->doEvents();
    ASSERT_TRUE(cmd);
    // Empty in the OK pass; in the Cancel pass it holds the one ending from before. Executing the
    // command adds none by itself.
    EXPECT_TRUE(recorder->ids.empty() || recorder->ids.size() == 1u);
    const auto before = recorder->ids.size();
    if (ok)
      cmd->userOK();
    else
      cmd->userCancel();
    app->doEvents();
    ASSERT_EQ(recorder->ids.size(), before + 1);
    EXPECT_EQ(recorder->ids.back(), "MyCmd");
    // The handler points at this pass's cmd. Left connected, it would write through a dangling
    // pointer when the next pass executes the command.
    def->commandCreated()->remove(created);
  }
  // The host's own commands: Create Form started by its internal id (no definition of its own).
  app->executeTextCommand("Commands.Start TSplineBaseFeatureCreationCommand");
  app->doEvents();
  EXPECT_TRUE(forms()->editing());
  // The ending is reported under a different id from the one that started the command.
  EXPECT_EQ(recorder->ids.back(), "FormCreateCommand");
  EXPECT_FALSE(app->ui()->commandDefinitions()->itemById("TSplineBaseFeatureCreationCommand"));
  host->switches("TSplineBaseFeatureCreationCommand").refuseStart = true;
  EXPECT_THROW(app->executeTextCommand("Commands.Start TSplineBaseFeatureCreationCommand"), platform::HostError);
}

TEST_F(Platform, OpeningAFolderIsRecorded) {
  platform::OperatingSystem::get()->openFolder("/some/folder");
  EXPECT_EQ(os->openedFolders, std::vector<std::string>{"/some/folder"});
  Faults::instance().arm("OperatingSystem.openFolder", FaultKind::Throw);
  EXPECT_THROW(platform::OperatingSystem::get()->openFolder("/x"), platform::HostError);
}
