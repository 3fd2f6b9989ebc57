/*
 * Drives the add-in's run and stop against a workbench host and checks what they leave in state(),
 * the toolbar, the command definitions and the log. A start binds the host, opens the log,
 * replaces a leftover definition, attaches the created handler, places the button and executes the
 * command unless the host is itself starting up. Errors while the definition is being made end in
 * a log entry and one message box, whereas a missing panel, an unwritable log or a failing execute
 * do not stop the start. Stop takes back the registrations but keeps settings and the engine
 * outcome.
 */
#include <gtest/gtest.h>

#include "platform/api/ui.hpp"
#include "tests/shell/shell_fixture.hpp"
#include "zr_vx_core/command/created_handler.hpp"
#include "zr_vx_core/shell/timeline_group.hpp"
#include "zr_vx_core/command/startup.hpp"

using namespace shell_test;
using namespace zr_vx_core;
using platform::workbench::FaultKind;
using platform::workbench::Faults;

namespace {

class StartupTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    platform::workbench::addDesignLayout(*ui);
    state().LANG_SAVED = "en";  // no language question in these cases
  }
  // Looks the command up afresh on each call, so an empty result means that it is not registered
  // at that moment.
  std::shared_ptr<platform::workbench::WorkbenchCommandDefinition> definition() {
    return ui->definitions()->find(std::string(CMD_ID));
  }
  std::vector<std::string> log_messages() {
    std::vector<std::string> out;
    for (auto& l : lines_of(log_text())) out.push_back(l);
    return out;
  }
  // Compares the text after the 22-character prefix of a log line. The length is tested first
  // because compare throws when the position lies beyond the end of the string.
  bool logged(const std::string& prefix) {
    for (auto& l : lines_of(log_text()))
      if (l.size() >= 22 && l.compare(22, prefix.size(), prefix) == 0) return true;
    return false;
  }
};

// Takes the place of the timeline watcher in the stop test, where its registration must disappear.
class Recorder : public platform::ApplicationCommandEventHandler {
 public:
  void notify(const platform::Ptr<platform::ApplicationCommandEventArgs>&) override { ++calls; }
  int calls = 0;
};

}  // namespace

TEST_F(StartupTest, UserLoadBindsHostStartsLogPlacesButtonAndOpensCommand) {
  run(R"({"IsApplicationStartup": false})");
  auto& s = state();
  EXPECT_EQ(s._app, app);
  EXPECT_EQ(s._ui, ui);
  auto lines = lines_of(log_text());
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "ZR Vantro v2.0.1 / Geometry v5.41 log");
  EXPECT_EQ(s.VANTRO_ENGINE_AVAILABLE, EngineLoad::Loaded);  // loaded by the header
  auto def = definition();
  ASSERT_TRUE(def);
  EXPECT_EQ(def->rawId(), "ZR_Vantro_Command_v150");
  EXPECT_EQ(def->name(), "ZR Vantro");
  EXPECT_EQ(def->tooltip(), std::string(CMD_DESC));
  EXPECT_EQ(fs::path(def->resourceFolder()), fs::path(s.ADDIN_DIR) / "resources");
  ASSERT_EQ(s._handlers.size(), 1u);
  ASSERT_EQ(def->createdEvent()->handlers().size(), 1u);
  // The list in state() and the event must share one handler object. The addresses are compared as
  // void pointers because the list does not keep the handler's type.
  EXPECT_EQ(s._handlers[0].get(), static_cast<void*>(def->createdEvent()->handlers()[0].get()));
  EXPECT_TRUE(std::dynamic_pointer_cast<CommandCreatedHandler>(def->createdEvent()->handlers()[0]));
  EXPECT_EQ(s._ui_controls.size(), 1u);
  EXPECT_EQ(ui->controlsWithId(std::string(CMD_ID)).size(), 1u);
  EXPECT_EQ(def->executeCount(), 1);
  EXPECT_TRUE(ui->boxes().empty());
}

TEST_F(StartupTest, CommandOpensUnlessTheHostIsStartingUp) {
  // The command stays closed only for a JSON object whose value counts as true, here true and 1.
  // An empty string, a missing key, an array, broken JSON and an empty context all let it open.
  struct Case {
    const char* context;
    int executed;
  } cases[] = {
      {R"({"IsApplicationStartup": true})", 0}, {R"({"IsApplicationStartup": 1})", 0},
      {R"({"IsApplicationStartup": false})", 1}, {R"({})", 1},
      {R"([true])", 1},                         {"not json", 1},
      {"", 1},                                  {R"({"IsApplicationStartup": ""})", 1},
  };
  for (const auto& c : cases) {
    run(c.context);
    ASSERT_TRUE(definition()) << c.context;
    EXPECT_EQ(definition()->executeCount(), c.executed) << c.context;
    // Removes the definition, so that the next round gets a new one whose execute count starts at
    // zero.
    stop("{}");
  }
}

TEST_F(StartupTest, UnwritableLogLeavesEngineForLaterAndStartupGoesOn) {
  fs::create_directories(state().LOG_PATH);  // a folder where the log should be
  run("{}");
  // The engine is loaded while the log header is written, so a log that cannot be opened leaves
  // the load untried rather than failed.
  EXPECT_EQ(state().VANTRO_ENGINE_AVAILABLE, EngineLoad::NotTried);
  EXPECT_TRUE(definition());
  EXPECT_EQ(state()._ui_controls.size(), 1u);
  EXPECT_TRUE(ui->boxes().empty());
}

TEST_F(StartupTest, StaleDefinitionIsReplaced) {
  auto stale = ui->definitions()->addButtonDefinition(std::string(CMD_ID), "old", "old");
  run("{}");
  // The old object must become invalid. Finding a definition under the id would not be enough, as
  // the leftover has the same id.
  EXPECT_FALSE(stale->isValid());
  ASSERT_TRUE(definition());
  EXPECT_EQ(definition()->name(), "ZR Vantro");
  EXPECT_EQ(state()._handlers.size(), 1u);
}

TEST_F(StartupTest, StaleDefinitionThatCannotBeDeletedEndsInTheFailurePath) {
  ui->definitions()->addButtonDefinition(std::string(CMD_ID), "old", "old");
  Faults::instance().arm("CommandDefinition.deleteMe", FaultKind::Throw);
  run("{}");
  EXPECT_TRUE(logged("Run failed:"));
  // The failure comes before the created handler is attached, so nothing is left in the list for
  // stop to release.
  EXPECT_TRUE(state()._handlers.empty());
  ASSERT_EQ(ui->boxes().size(), 1u);
  EXPECT_EQ(ui->boxes()[0].title, "ZR Vantro");
  EXPECT_EQ(ui->boxes()[0].text, "Add-in startup failed.\nDetailed log: " + state().LOG_PATH);
}

TEST_F(StartupTest, FailingDefinitionLookUpEndsInTheFailurePath) {
  Faults::instance().arm("CommandDefinitions.itemById", FaultKind::Throw);
  run("{}");
  EXPECT_TRUE(logged("Run failed:"));
  EXPECT_FALSE(definition());
  EXPECT_TRUE(state()._handlers.empty());
  EXPECT_EQ(ui->boxes().size(), 1u);
}

TEST_F(StartupTest, ArgumentShapeRejectionRetriesWithoutIcons) {
  ui->definitions()->rejectResourceFolderArgument(true);
  run("{}");
  ASSERT_TRUE(definition());
  // The host rejects the call that carries a resource folder. The second attempt leaves the folder
  // out, and the start then goes on as usual, at the cost of the icons.
  EXPECT_EQ(definition()->resourceFolder(), "");
  EXPECT_EQ(state()._handlers.size(), 1u);
  EXPECT_EQ(state()._ui_controls.size(), 1u);
  EXPECT_FALSE(logged("Run failed:"));
}

TEST_F(StartupTest, OtherDefinitionRefusalIsNotRetried) {
  // The fault lasts for one call, so a retry would succeed. One recorded call and no definition
  // therefore prove that none was made.
  Faults::instance().arm("CommandDefinitions.addButtonDefinition", FaultKind::Throw, 1);
  run("{}");
  EXPECT_FALSE(definition());
  EXPECT_EQ(Faults::instance().calls("CommandDefinitions.addButtonDefinition"), 1);
  EXPECT_TRUE(logged("Run failed:"));
  auto text = log_text();
  EXPECT_NE(text.find("Run failed:\nplatform::HostError: injected fault: CommandDefinitions.addButtonDefinition"),
            std::string::npos);
  EXPECT_TRUE(state()._handlers.empty());
  ASSERT_EQ(ui->boxes().size(), 1u);
  EXPECT_EQ(ui->boxes()[0].text, "Add-in startup failed.\nDetailed log: " + state().LOG_PATH);
}

TEST_F(StartupTest, FailingExecuteIsIgnored) {
  // Execute comes last, after the handler and the button are in place, so the user can still open
  // the command by hand.
  Faults::instance().arm("CommandDefinition.execute", FaultKind::Throw);
  run("{}");
  EXPECT_FALSE(logged("Run failed:"));
  EXPECT_TRUE(ui->boxes().empty());
  EXPECT_EQ(state()._handlers.size(), 1u);
}

TEST_F(StartupTest, MissingApplicationReachesTheHost) {
  platform::Application::set(nullptr);
  // Without an application there is no user interface to show a failure box, so the exception
  // leaves run and reaches the caller.
  EXPECT_THROW(run("{}"), std::exception);
}

TEST_F(StartupTest, OpenedCommandAsksForTheLanguage) {
  state().LANG_SAVED.reset();
  // Answering No selects English, which is then written to the settings file.
  ui->scriptAnswer(platform::DialogResults::DialogNo);
  run("{}");
  EXPECT_TRUE(ui->boxes().empty());  // the dialog opens through the event queue
  // Runs the queued opening of the command, which is when the language box appears.
  app->doEvents();
  ASSERT_EQ(ui->boxes().size(), 1u);
  EXPECT_EQ(ui->boxes()[0].title, "ZR Vantro - Language");
  EXPECT_EQ(read_text(settings_file()), "{\n  \"language\": \"en\"\n}");
}

TEST_F(StartupTest, StopTakesBackEverything) {
  run("{}");
  // Registered here so that stop has a custom event to take back; run alone does not leave one in
  // these tests.
  app->registerCustomEvent(std::string(TS_EVENT_ID));
  auto recorder = std::make_shared<Recorder>();
  ui->commandTerminated()->add(recorder);
  state().TIMELINE_GROUP_HANDLER = recorder;
  auto def = definition();
  // A weak reference does not keep the handler alive. As def still holds the deleted definition,
  // the expiry checked below shows that the definition's event has let go of the handler too, not
  // just the list.
  std::weak_ptr<void> handler = state()._handlers.at(0);

  stop("{}");
  EXPECT_FALSE(app->customEvent(std::string(TS_EVENT_ID)));
  EXPECT_TRUE(ui->controlsWithId(std::string(CMD_ID)).empty());
  EXPECT_FALSE(definition());
  EXPECT_FALSE(def->isValid());
  EXPECT_TRUE(state()._ui_controls.empty());
  EXPECT_TRUE(state()._handlers.empty());
  EXPECT_FALSE(state().TIMELINE_GROUP_HANDLER);
  EXPECT_TRUE(ui->terminatedEvent()->handlers().empty());
  // Nothing still refers to the created handler.
  EXPECT_TRUE(handler.expired());
  // Host handles and other values stay as they were.
  EXPECT_EQ(state()._app, app);
  EXPECT_EQ(state().VANTRO_ENGINE_AVAILABLE, EngineLoad::Loaded);
}

TEST_F(StartupTest, StopSkipsDeletedControlsAndGoesOnAfterAFailingOne) {
  run("{}");
  // A second start replaces the button; the first control is no longer valid.
  run("{}");
  // A second run adds to the lists without emptying them, so the dead control from the first run
  // stays in front of the live one.
  ASSERT_EQ(state()._ui_controls.size(), 2u);
  EXPECT_FALSE(state()._ui_controls[0]->isValid());
  EXPECT_EQ(state()._handlers.size(), 2u);
  // A third, valid control placed elsewhere; deleting the live one fails once.
  auto ws2 = ui->addWorkspace("OtherEnv", "OTHER");
  auto extra = ui->addPanel(ws2, "OtherPanel", "P")->items()->place(std::string(CMD_ID));
  state()._ui_controls.push_back(extra);
  // The dead control is skipped without a delete call, so the single fault hits the live one. That
  // extra is deleted afterwards shows that the loop carries on past the error.
  Faults::instance().arm("ToolbarControl.deleteMe", FaultKind::Throw, 1);
  stop("{}");  // never registered custom event: its error is ignored
  EXPECT_FALSE(extra->isValid());
  EXPECT_TRUE(state()._ui_controls.empty());
  EXPECT_TRUE(state()._handlers.empty());
  EXPECT_FALSE(definition());
}

TEST_F(StartupTest, StartWithoutCandidatePanelStillCreatesTheCommand) {
  auto ui2 = std::make_shared<platform::workbench::WorkbenchUserInterface>(app->queue());
  ui2->addWorkspace("FusionSolidEnvironment", "DESIGN");
  // Replaces just the user interface, so that run meets a workspace without a panel for the
  // button.
  struct App2 : platform::workbench::WorkbenchApp {
    std::shared_ptr<platform::workbench::WorkbenchUserInterface> other;
    platform::Ptr<platform::UserInterface> userInterface() override { return other; }
  };
  auto app2 = std::make_shared<App2>();
  app2->other = ui2;
  platform::Application::set(app2);
  run("{}");
  EXPECT_TRUE(logged("Toolbar panel not found; command remains available from Scripts and Add-Ins."));
  EXPECT_TRUE(state()._ui_controls.empty());
  EXPECT_TRUE(ui2->definitions()->find(std::string(CMD_ID)));
  // The command still opens by itself, although there is no button for it.
  EXPECT_EQ(ui2->definitions()->find(std::string(CMD_ID))->executeCount(), 1);
  stop("{}");
  EXPECT_FALSE(ui2->definitions()->find(std::string(CMD_ID)));
  EXPECT_TRUE(state()._handlers.empty());
}

TEST_F(StartupTest, StopWithoutApplicationStillEmptiesTheLists) {
  run("{}");
  platform::Application::set(nullptr);
  stop("{}");
  // Emptying the lists does not depend on reaching the host, so no handler is kept alive when the
  // application is gone.
  EXPECT_TRUE(state()._ui_controls.empty());
  EXPECT_TRUE(state()._handlers.empty());
  EXPECT_TRUE(definition());  // no user interface, so the definition stays
  EXPECT_FALSE(logged("Stop failed:"));
}

TEST_F(StartupTest, RunAfterStopKeepsSettingsAndEngineOutcome) {
  set_engine_load_failure_for_tests(true);
  run("{}");
  EXPECT_EQ(lines_of(log_text())[0], "ZR Vantro v2.0.1 / Geometry v? log");
  state().run_settings.DENSITY_TOL_CM = 0.02;
  stop("{}");
  set_engine_load_failure_for_tests(false);
  run("{}");
  // The load could succeed now, but the earlier failure is remembered across stop and run and no
  // second attempt is made. The header therefore still shows "v?".
  EXPECT_EQ(state().VANTRO_ENGINE_AVAILABLE, EngineLoad::Failed);
  EXPECT_EQ(lines_of(log_text())[0], "ZR Vantro v2.0.1 / Geometry v? log");
  EXPECT_DOUBLE_EQ(state().run_settings.DENSITY_TOL_CM, 0.02);
  EXPECT_EQ(state().LANG_SAVED, "en");
}
