/*
 * Checks the workbench host's user interface in process: command definitions and their events,
 * custom events, message boxes and toolbar controls, plus a query to the real operating system.
 * The workbench tests clear the shared Faults singleton and then build their own WorkbenchApp, so
 * a fault armed by one test cannot reach the next. Executing a definition or firing a custom event
 * only queues work; handlers run once doEvents or a message box drains the queue. Weak pointers
 * kept outside a scope show whether the host has let go of handlers and commands.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/api/application.hpp"
#include "platform/api/os.hpp"
#include "platform/workbench/app.hpp"
#include "platform/workbench/faults.hpp"

using namespace platform;
using namespace platform::workbench;

namespace {

// Keeps a strong pointer to the last command, so a test can inspect it after delivery is over.
class CountingCreated : public CommandCreatedEventHandler {
 public:
  void notify(const Ptr<CommandCreatedEventArgs>& args) override {
    ++calls;
    last = args->command();
  }
  int calls = 0;
  Ptr<Command> last;
};

// An input-changed handler that holds its command, as the add-in's does.
class HoldingChanged : public InputChangedEventHandler {
 public:
  explicit HoldingChanged(Ptr<Command> held) : command(std::move(held)) {}
  void notify(const Ptr<InputChangedEventArgs>&) override {}
  Ptr<Command> command;
};

// Collects payloads in delivery order, so one vector shows both how many events arrived and what
// they carried.
class CountingCustom : public CustomEventHandler {
 public:
  void notify(const Ptr<CustomEventArgs>& args) override { infos.push_back(args->additionalInfo()); }
  std::vector<std::string> infos;
};

}  // namespace

TEST(WorkbenchUi, EventsOwnTheirHandlersAndDeliverThroughTheQueue) {
  Faults::instance().clear();
  WorkbenchApp app;
  auto defs = app.ui()->commandDefinitions();
  auto def = defs->addButtonDefinition("cmd", "Cmd", "tip", "/icons");
  // Only this weak pointer leaves the block below, so whatever keeps the handler alive afterwards
  // must be the event.
  std::weak_ptr<CountingCreated> weak;
  {
    auto h = std::make_shared<CountingCreated>();
    weak = h;
    EXPECT_TRUE(def->commandCreated()->add(h));
    EXPECT_FALSE(def->commandCreated()->add(h));  // already connected
  }
  ASSERT_FALSE(weak.expired());  // the event keeps it alive
  EXPECT_TRUE(def->execute());
  EXPECT_EQ(weak.lock()->calls, 0);  // queued, not re-entrant
  EXPECT_EQ(app.doEvents(), 1);
  EXPECT_EQ(weak.lock()->calls, 1);
  EXPECT_EQ(weak.lock()->last->parentCommandDefinitionId(), "cmd");
  EXPECT_THROW(defs->addButtonDefinition("cmd", "Cmd", "tip"), HostError);
  EXPECT_TRUE(def->deleteMe());
  EXPECT_TRUE(weak.expired());  // a deleted definition lets go of its handlers
  EXPECT_FALSE(defs->itemById("cmd"));
  // def still points at the object, but a deleted definition refuses to run instead of queueing a
  // command.
  EXPECT_THROW(def->execute(), HostError);
}

TEST(WorkbenchUi, ACommandThatEndsLetsGoOfHandlersThatHoldIt) {
  Faults::instance().clear();
  // Cancel, OK, and a dialog left open when its definition is deleted: once the application is
  // gone, the command and the handler that holds it are freed each time.
  for (const std::string ending : {"cancel", "ok", "definition deleted"}) {
    std::weak_ptr<WorkbenchCommand> command;
    std::weak_ptr<HoldingChanged> handler;
    {
      WorkbenchApp app;
      auto def = app.ui()->definitions()->addButtonDefinition("cmd", "Cmd", "tip");
      ASSERT_TRUE(def->execute());
      EXPECT_EQ(app.doEvents(), 1);
      auto cmd = app.ui()->definitions()->find("cmd")->commands().back();
      // Closes a cycle: the command's event owns the handler and the handler owns the command.
      // Reference counting alone would not free the pair, so the ending has to break it.
      auto held = std::make_shared<HoldingChanged>(cmd);
      ASSERT_TRUE(cmd->inputChanged()->add(held));
      // The strong locals go at the end of this scope, app last as it was declared first, so the
      // weak copies then show only what the host failed to release.
      command = cmd;
      handler = held;
      if (ending == "cancel") {
        EXPECT_TRUE(cmd->userCancel());
      } else if (ending == "ok") {
        EXPECT_EQ(cmd->userOK(), OkOutcome::Executed);
      } else {
        EXPECT_TRUE(def->deleteMe());
      }
      app.doEvents();
    }
    EXPECT_TRUE(handler.expired()) << ending;
    EXPECT_TRUE(command.expired()) << ending;
  }
}

TEST(WorkbenchUi, EventsStillQueuedGoWithTheApplication) {
  Faults::instance().clear();
  // The command-created event is queued and never delivered; it holds the new command, which
  // holds the queue.
  std::weak_ptr<WorkbenchCommand> command;
  {
    WorkbenchApp app;
    auto def = app.ui()->definitions()->addButtonDefinition("cmd", "Cmd", "tip");
    ASSERT_TRUE(def->execute());
    // Stored as a weak pointer so that the test does not become an owner of the command it
    // watches.
    command = app.ui()->definitions()->find("cmd")->commands().back();
    EXPECT_EQ(app.queue()->pending(), 1u);
  }
  EXPECT_TRUE(command.expired());
}

TEST(WorkbenchUi, ResourceFolderFormCanBeRejectedAsArgumentShape) {
  Faults::instance().clear();
  WorkbenchApp app;
  app.ui()->definitions()->rejectResourceFolderArgument(true);
  // With the switch on, only the form that passes a folder is refused. The refusal leaves the id
  // free, so the shorter form can take it straight after.
  EXPECT_THROW(app.ui()->commandDefinitions()->addButtonDefinition("a", "A", "t", "/icons"), ArgumentError);
  EXPECT_TRUE(app.ui()->commandDefinitions()->addButtonDefinition("a", "A", "t"));
}

TEST(WorkbenchUi, CustomEventsRegisterFireAndUnregister) {
  Faults::instance().clear();
  WorkbenchApp app;
  auto ev = app.registerCustomEvent("ev");
  // A second registration of a live name returns the same event, so handlers added through either
  // pointer share one list.
  EXPECT_EQ(app.registerCustomEvent("ev"), ev);
  auto h = std::make_shared<CountingCustom>();
  ev->add(h);
  EXPECT_TRUE(app.fireCustomEvent("ev", "one"));
  // Firing an unregistered name answers false, whereas unregistering one throws.
  EXPECT_FALSE(app.fireCustomEvent("other"));
  app.doEvents();
  EXPECT_EQ(h->infos, std::vector<std::string>{"one"});
  EXPECT_TRUE(app.unregisterCustomEvent("ev"));
  EXPECT_THROW(app.unregisterCustomEvent("ev"), HostError);
}

TEST(WorkbenchUi, MessageBoxesAreScriptedRecordedAndDrainTheQueue) {
  Faults::instance().clear();
  WorkbenchApp app;
  auto ui = app.ui();
  // One answer is scripted and the first box uses it up: the second Yes/No box falls back to Yes,
  // and the plain one to OK.
  ui->scriptAnswer(DialogResults::DialogNo);
  auto ev = app.registerCustomEvent("ev");
  auto h = std::make_shared<CountingCustom>();
  ev->add(h);
  app.fireCustomEvent("ev", "queued");
  EXPECT_EQ(ui->messageBox("Q?", "T", MessageBoxButtonTypes::YesNoButtonType, MessageBoxIconTypes::QuestionIconType),
            DialogResults::DialogNo);
  EXPECT_EQ(h->infos.size(), 1u);  // the modal box ran the queue
  EXPECT_EQ(ui->messageBox("Q2", "T", MessageBoxButtonTypes::YesNoButtonType, MessageBoxIconTypes::QuestionIconType),
            DialogResults::DialogYes);
  EXPECT_EQ(ui->messageBox("plain"), DialogResults::DialogOK);
  ASSERT_EQ(ui->boxes().size(), 3u);
  EXPECT_EQ(ui->boxes()[0].text, "Q?");
  EXPECT_EQ(ui->boxes()[0].title, "T");
  EXPECT_EQ(ui->boxes()[0].icon, MessageBoxIconTypes::QuestionIconType);
  EXPECT_EQ(ui->boxes()[2].buttons, MessageBoxButtonTypes::OKButtonType);
  Faults::instance().arm("UserInterface.messageBox", FaultKind::Throw);
  EXPECT_THROW(ui->messageBox("x"), HostError);
  EXPECT_EQ(ui->boxes().size(), 3u);
}

TEST(WorkbenchUi, ToolbarControlsDeleteOnceAndPanelsShareAcrossLookups) {
  Faults::instance().clear();
  WorkbenchApp app;
  auto ui = app.ui();
  addDesignLayout(*ui);
  auto def = ui->commandDefinitions()->addButtonDefinition("cmd", "Cmd", "tip");
  auto panel = ui->allToolbarPanels()->itemById("SolidCreatePanel");
  ASSERT_TRUE(panel);
  // Both routes lead to one panel object, so a control added through one is seen through the
  // other.
  EXPECT_EQ(ui->workspaces()->itemById("FusionSolidEnvironment")->toolbarPanels()->itemById("SolidCreatePanel"), panel);
  auto control = panel->controls()->addCommand(def);
  ASSERT_TRUE(control);
  EXPECT_EQ(control->id(), "cmd");
  EXPECT_THROW(panel->controls()->addCommand(def), HostError);  // one control per id and panel
  EXPECT_TRUE(control->deleteMe());
  // The local pointer keeps the object allocated after deletion, so its validity can still be
  // asked.
  EXPECT_FALSE(control->isValid());
  EXPECT_THROW(control->deleteMe(), HostError);
  EXPECT_FALSE(panel->controls()->itemById("cmd"));
}

TEST(RealOperatingSystem, LocaleLanguageComesFromTheEnvironmentInThePortableLocale) {
  auto os = OperatingSystem::real();
  const char* old_all = std::getenv("LC_ALL");
  const char* old_ctype = std::getenv("LC_CTYPE");
  // Copied before the first setenv, because changing the environment may invalidate the pointers
  // getenv returned.
  std::string saved = old_all ? old_all : "";
  std::string saved_ctype = old_ctype ? old_ctype : "";
  bool had_ctype = old_ctype != nullptr;
  setenv("LC_ALL", "ja_JP.UTF-8", 1);
  // The encoding suffix is cut off: ja_JP.UTF-8 gives ja_JP.
  EXPECT_EQ(os->localeLanguage(), "ja_JP");
  setenv("LC_ALL", "C", 1);
  unsetenv("LC_CTYPE");
  EXPECT_EQ(os->localeLanguage(), "");
  // An empty variable and an unset one both save as an empty string, so the null test decides
  // between setting and unsetting.
  if (old_all)
    setenv("LC_ALL", saved.c_str(), 1);
  else
    unsetenv("LC_ALL");
  if (had_ctype) setenv("LC_CTYPE", saved_ctype.c_str(), 1);
  EXPECT_FALSE(os->tempFolder().empty());
}
