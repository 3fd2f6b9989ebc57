// The workbench's dialog members: input kinds, refusable writes, input-changed with the active
// tab's inputs, validate gating OK, the transaction of execute and the scripted user.
#include <gtest/gtest.h>

#include "platform/api/custom_graphics.hpp"
#include "platform/workbench/app.hpp"
#include "platform/workbench/faults.hpp"
#include "platform/workbench/fixtures.hpp"
#include "platform/workbench/ui_commands.hpp"
#include "tests/support/clean_host.hpp"

using namespace platform;
using namespace platform::workbench;

namespace {

// Logs each input-changed event as two parallel entries, the changed input's id and the size of
// the collection the event carries. A missing input is logged as "?" and a missing collection as
// -1, so either shows up as a failed comparison, not a crash. Logging comes before the optional
// onChange hook, so the entry exists while the hook runs.
class Recorder : public InputChangedEventHandler {
 public:
  void notify(const Ptr<InputChangedEventArgs>& args) override {
    auto in = args->input();
    ids.push_back(in ? in->id() : "?");
    auto inputs = args->inputs();
    counts.push_back(inputs ? static_cast<int>(inputs->count()) : -1);
    if (onChange) onChange(args);
  }
  std::vector<std::string> ids;
  std::vector<int> counts;
  std::function<void(const Ptr<InputChangedEventArgs>&)> onChange;
};

// Answers validate with a fixed verdict and counts the calls. The verdict starts as false, so OK
// is refused in this fixture until a test sets allow to true.
class Gate : public ValidateInputsEventHandler {
 public:
  void notify(const Ptr<ValidateInputsEventArgs>& args) override {
    ++calls;
    args->areInputsValid(allow);
  }
  bool allow = false;
  int calls = 0;
};

// Counts the events it receives, then runs an optional action. The fixture uses one instance for
// execute and another for destroy, so their counts stay apart.
class Runner : public CommandEventHandler {
 public:
  void notify(const Ptr<CommandEventArgs>& args) override {
    ++calls;
    if (action) action(args);
  }
  int calls = 0;
  std::function<void(const Ptr<CommandEventArgs>&)> action;
};

// Builds a small dialog by hand instead of through the add-in's created handler. GoogleTest
// constructs a new fixture object for each test, so logs and counters start empty, but the faults
// behind Faults::instance() outlive that object. They are cleared before the dialog is built and
// again afterwards, so an armed fault cannot hit another test's writes.
class DialogMembers : public ::testing::Test {
 protected:
  void SetUp() override {
    Faults::instance().clear();
    queue = std::make_shared<EventQueue>();
    cmd = std::make_shared<WorkbenchCommand>("cmd", queue);
    auto root = cmd->commandInputs();
    auto a = root->addTabCommandInput("tabA", "A")->children();
    auto b = root->addTabCommandInput("tabB", "B")->children();
    a->addSelectionInput("faces", "Faces", "pick");
    a->addValueInput("tol", "Tolerance", "mm", ValueInput::createByString("0.01 mm"));
    a->addBoolValueInput("go", "Go", false);
    b->addBoolValueInput("flag", "Flag", true, "", true);
    // The numbers are minimum 8, maximum 1024, step 32 and starting value 512, as the first test
    // reads them back.
    b->addIntegerSpinnerCommandInput("count", "Count", 8, 1024, 32, 512);
    auto mode = b->addDropDownCommandInput("mode", "Mode", DropDownStyles::TextListDropDownStyle);
    mode->listItems()->add("zero", false);
    mode->listItems()->add("one", true);
    b->addTextBoxCommandInput("status", "Status", "hello", 3, true);
    cmd->inputChanged()->add(recorder);
    cmd->validateInputs()->add(gate);
    cmd->execute()->add(runner);
    cmd->destroy()->add(destroyed);
  }
  void TearDown() override { Faults::instance().clear(); }

  std::shared_ptr<EventQueue> queue;
  std::shared_ptr<WorkbenchCommand> cmd;
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
  std::shared_ptr<Gate> gate = std::make_shared<Gate>();
  std::shared_ptr<Runner> runner = std::make_shared<Runner>();
  std::shared_ptr<Runner> destroyed = std::make_shared<Runner>();
};

// Inputs are reached by two routes: through a tab's children, and through cmd->find, which takes
// an id without a tab. A cast to a kind the input does not have gives null, which is how the test
// tells a drop-down from a radio group or a value input.
TEST_F(DialogMembers, InputsKeepTheirKindsValuesAndLimits) {
  auto root = cmd->commandInputs();
  auto tol = cast<ValueCommandInput>(root->item(0)->children()->itemById("tol"));
  ASSERT_TRUE(tol);
  EXPECT_DOUBLE_EQ(tol->value(), 0.001);  // "0.01 mm" in centimetres
  EXPECT_EQ(tol->expression(), "0.01 mm");
  auto count = cast<IntegerSpinnerCommandInput>(cmd->find("count"));
  ASSERT_TRUE(count);
  EXPECT_EQ(count->minimumValue(), 8);
  EXPECT_EQ(count->maximumValue(), 1024);
  EXPECT_EQ(count->spinStep(), 32);
  EXPECT_FALSE(count->value(4)) << "a value below the minimum is refused";
  EXPECT_EQ(count->value(), 512);
  auto mode = cast<DropDownCommandInput>(cmd->find("mode"));
  ASSERT_TRUE(mode);
  EXPECT_FALSE(cast<RadioButtonGroupCommandInput>(cmd->find("mode"))) << "a drop-down is no radio group";
  EXPECT_EQ(mode->selectedItem()->index(), 1);
  EXPECT_EQ(mode->selectedItem()->name(), "one");
  EXPECT_FALSE(cast<ValueCommandInput>(cmd->find("mode")));
  // The id tol already sits in tab A. Since cmd->find takes no tab, a second tol in tab B would
  // make the lookup ambiguous.
  EXPECT_THROW(root->item(1)->children()->addBoolValueInput("tol", "again", true), HostError)
      << "an id is used once per dialog, across tabs";
  EXPECT_THROW(root->item(0)->children()->addValueInput("bad", "Bad", "mm", ValueInput::createByString("lots")),
               HostError);
}

// An armed fault names one member and is used up by one call, so the second isFullWidth write
// succeeds where the first was refused. Fail makes the setter return false and Throw makes it
// raise HostError; the visibility and the tooltip keep their old values in either case.
TEST_F(DialogMembers, PropertyWritesAreRefusableOneByOne) {
  auto flag = cmd->find("flag");
  Faults::instance().arm("CommandInput.isVisible.set", FaultKind::Fail);
  EXPECT_FALSE(flag->isVisible(false));
  EXPECT_TRUE(flag->isVisible());
  EXPECT_TRUE(flag->tooltip("tip"));
  EXPECT_EQ(flag->tooltip(), "tip");
  Faults::instance().arm("CommandInput.tooltip.set", FaultKind::Throw);
  EXPECT_THROW(flag->tooltip("other"), HostError);
  EXPECT_EQ(flag->tooltip(), "tip");
  Faults::instance().arm("CommandInput.isFullWidth.set", FaultKind::Fail);
  EXPECT_FALSE(flag->isFullWidth(true));
  EXPECT_TRUE(flag->isFullWidth(true));
  EXPECT_TRUE(flag->hasFocus(true));
  auto mode = cast<ListCommandInput>(cmd->find("mode"));
  Faults::instance().arm("ListItems.add.icon", FaultKind::Fail);
  EXPECT_THROW(mode->listItems()->add("icon", false, "swatch.png"), HostError);
  EXPECT_TRUE(mode->listItems()->add("plain", false, "")) << "only the icon is refused";
  auto item = mode->listItems()->item(2);
  EXPECT_TRUE(item->name("renamed"));
  EXPECT_EQ(item->name(), "renamed");
  EXPECT_TRUE(item->isSelected(true));
  EXPECT_EQ(mode->selectedItem()->index(), 2);
  EXPECT_FALSE(mode->listItems()->item(1)->isSelected()) << "one choice at a time";
  // The test still holds item after the list is emptied. The object lives on, but an index means
  // nothing without a list, so reading it throws.
  EXPECT_TRUE(mode->listItems()->clear());
  EXPECT_EQ(mode->listItems()->count(), 0u);
  EXPECT_FALSE(mode->selectedItem());
  EXPECT_THROW(item->index(), HostError) << "a cleared item belongs to no list";
}

// Each accepted edit gives one input-changed event and one validate call, and the event carries
// the inputs of the tab that holds the edited input. Refused edits return false and add nothing to
// the log; 2000, for instance, is above the spinner's maximum of 1024 and is not clipped to it.
TEST_F(DialogMembers, UserEditsRaiseInputChangedWithTheActiveTabThenValidate) {
  EXPECT_TRUE(cmd->userEditExpression("tol", "0.5 mm"));
  EXPECT_DOUBLE_EQ(cast<ValueCommandInput>(cmd->find("tol"))->value(), 0.05);
  EXPECT_TRUE(cmd->userSetSpinner("count", 64));
  EXPECT_TRUE(cmd->userPick("mode", 0));
  EXPECT_TRUE(cmd->userCheck("flag", false));
  EXPECT_TRUE(cmd->userPress("go"));
  EXPECT_EQ(recorder->ids, (std::vector<std::string>{"tol", "count", "mode", "flag", "go"}));
  // Tab A holds three inputs, tab B four; the edit shows the tab of its input.
  EXPECT_EQ(recorder->counts, (std::vector<int>{3, 4, 4, 4, 3}));
  EXPECT_EQ(gate->calls, 5) << "validate follows every change";
  EXPECT_FALSE(cmd->userSetSpinner("count", 2000));
  EXPECT_FALSE(cmd->userCheck("go", true)) << "a button is pressed, not checked";
  cmd->find("flag")->isEnabled(false);
  EXPECT_FALSE(cmd->userCheck("flag", true)) << "a disabled input takes no edit";
  EXPECT_EQ(recorder->ids.size(), 5u);
}

// The press lasts as long as the handler runs: value() is true inside notify and false once
// userPress has returned. Code that reads the button later finds no press.
TEST_F(DialogMembers, ButtonReadsTrueOnlyWhileItsPressIsHandled) {
  bool seen = false;
  recorder->onChange = [&](const Ptr<InputChangedEventArgs>& args) {
    seen = cast<BoolValueCommandInput>(args->input())->value();
  };
  cmd->userPress("go");
  EXPECT_TRUE(seen);
  EXPECT_FALSE(cast<BoolValueCommandInput>(cmd->find("go"))->value());
}

// Writes made by code raise input-changed too. At first the event arrives before value() returns;
// after the switch to NextPump it waits in the queue the fixture gave to the command.
TEST_F(DialogMembers, AddinWritesEchoAtOnceOrAtTheNextPump) {
  auto tol = cast<ValueCommandInput>(cmd->find("tol"));
  tol->value(0.2);
  EXPECT_EQ(recorder->ids, std::vector<std::string>{"tol"});
  cmd->setAddinWriteEcho(AddinWriteEcho::NextPump);
  tol->value(0.3);
  cast<ListCommandInput>(cmd->find("mode"))->listItems()->item(0)->isSelected(true);
  EXPECT_EQ(recorder->ids.size(), 1u) << "nothing before the pump";
  // doEvents answers the number of events delivered, one for tol and one for mode. Moving the
  // choice from one to zero touches two list items but counts as a single change.
  EXPECT_EQ(queue->doEvents(), 2);
  EXPECT_EQ(recorder->ids, (std::vector<std::string>{"tol", "tol", "mode"}));
  // Text boxes only show text: writing one raises nothing.
  cast<TextBoxCommandInput>(cmd->find("status"))->text("busy");
  EXPECT_EQ(queue->doEvents(), 0);
}

// A pick is judged as a whole: three faces exceed the maximum of 2, and a face together with a
// body fails on the body. The accepted pick keeps the order it was given in, f1 before f0. The
// refused picks raise no event, so the log holds one entry.
TEST_F(DialogMembers, SelectionTakesFacesWithinItsLimits) {
  auto design = fixtures::box();
  auto body = design->rootComponent()->bRepBodies()->item(0);
  auto faces = cast<SelectionCommandInput>(cmd->find("faces"));
  ASSERT_TRUE(faces->addSelectionFilter("Faces"));
  ASSERT_TRUE(faces->setSelectionLimits(1, 2));
  auto f0 = body->faces()->item(0), f1 = body->faces()->item(1), f2 = body->faces()->item(2);
  EXPECT_FALSE(cmd->userSelect("faces", {f0, f1, f2})) << "above the upper limit";
  EXPECT_FALSE(cmd->userSelect("faces", {f0, body})) << "a body is no face";
  EXPECT_TRUE(cmd->userSelect("faces", {f1, f0}));
  ASSERT_EQ(faces->selectionCount(), 2);
  EXPECT_EQ(faces->selection(0)->entity(), f1);
  EXPECT_EQ(faces->selection(1)->entity(), f0);
  EXPECT_EQ(recorder->ids, std::vector<std::string>{"faces"});
}

// A refused OK leaves the dialog open and does not run execute, so the user can correct an input
// and try again. An accepted OK runs execute and destroy once each and closes the dialog.
TEST_F(DialogMembers, OkIsRefusedWhileValidateSaysNo) {
  gate->allow = false;
  EXPECT_EQ(cmd->userOK(), OkOutcome::Refused);
  EXPECT_EQ(runner->calls, 0);
  EXPECT_TRUE(cmd->isOpen());
  gate->allow = true;
  // The edit makes validate run again, so okAllowed() is read after the gate has given its new
  // answer.
  cmd->userEdit("tol", 0.01);
  EXPECT_TRUE(cmd->okAllowed());
  EXPECT_EQ(cmd->userOK(), OkOutcome::Executed);
  EXPECT_EQ(runner->calls, 1);
  EXPECT_EQ(destroyed->calls, 1);
  EXPECT_FALSE(cmd->isOpen());
  EXPECT_EQ(cmd->userOK(), OkOutcome::Refused) << "a closed dialog has no OK";
  EXPECT_FALSE(cmd->userEdit("tol", 0.02));
}

// Cancel raises destroy but not execute, so cleanup needed on both ways out belongs in a destroy
// handler. The second cancel returns false because the dialog is already closed.
TEST_F(DialogMembers, CancelDestroysWithoutExecute) {
  EXPECT_TRUE(cmd->userCancel());
  EXPECT_EQ(runner->calls, 0);
  EXPECT_EQ(destroyed->calls, 1);
  EXPECT_FALSE(cmd->userCancel());
}

// Execute runs as a transaction on the design given to setDesign: executeFailed(true) restores
// both the name and the visibility that the action changed. If the host refuses that write, the
// outcome is Executed and the changes stay, so a handler that ignores the false return leaves its
// partial work in the design.
TEST_F(DialogMembers, ExecuteFailedRollsTheDesignBackUnlessTheWriteIsRefused) {
  auto design = fixtures::box();
  cmd->setDesign(design);
  gate->allow = true;
  auto body = design->rootComponent()->bRepBodies()->item(0);
  const std::string before = body->name();
  runner->action = [&](const Ptr<CommandEventArgs>& args) {
    body->name("renamed by the run");
    body->isVisible(false);
    args->executeFailed(true);
  };
  EXPECT_EQ(cmd->userOK(), OkOutcome::ExecuteFailed);
  EXPECT_EQ(body->name(), before) << "the run's rename is undone";
  EXPECT_TRUE(body->isVisible());

  // This command has no validate handler and its OK still goes through, so a missing handler
  // counts as consent. It reuses runner, whose action renames the body again.
  auto refused = std::make_shared<WorkbenchCommand>("cmd", queue);
  refused->setDesign(design);
  refused->execute()->add(runner);
  Faults::instance().arm("CommandEventArgs.executeFailed.set", FaultKind::Fail);
  EXPECT_EQ(refused->userOK(), OkOutcome::Executed);
  EXPECT_EQ(body->name(), "renamed by the run") << "a refused executeFailed keeps the command's changes";
}

}  // namespace

// A group can be valid while the handler runs and gone right after it. With the switch on, the
// second press destroys the group it drew and the one left from the first press, so the count
// drops to 0. The pointers remain, so code that keeps one has to ask isValid() before using it.
TEST_F(DialogMembers, TheHostMayDestroyCustomGraphicsOnceAnInputChangedHandlerReturns) {
  auto design = fixtures::box();
  cmd->setDesign(design);
  auto groups = design->rootComponent()->customGraphicsGroups();
  Ptr<CustomGraphicsGroup> drawn;
  recorder->onChange = [&](const Ptr<InputChangedEventArgs>&) {
    drawn = groups->add();
    EXPECT_TRUE(drawn->isValid()) << "the drawing itself succeeds";
  };
  cmd->userPress("go");
  EXPECT_EQ(groups->count(), 1) << "the switch is off by default";
  auto before = groups->item(0);
  cmd->setDestroyGraphicsAfterInputChanged(true);
  cmd->userPress("go");
  EXPECT_EQ(groups->count(), 0);
  EXPECT_FALSE(drawn->isValid());
  EXPECT_FALSE(before->isValid());
  // A group drawn outside an input-changed event (validate, say) stays.
  groups->add();
  EXPECT_EQ(groups->count(), 1);
}

// One queue serves both kinds of box, so the answers must stand in the order the boxes appear.
// Here "ok" goes to the first message box, "1,3" to the input box, "No" to the second message box
// and "Yes" to the third. The queue is then empty, so the fourth message box takes the scripted
// Cancel and the last input box its default.
TEST(WorkbenchUi, AnswersInOrderServeMessageAndInputBoxesAsTheyCome) {
  Faults::instance().clear();
  WorkbenchApp app;
  auto ui = app.ui();
  ui->answerInOrder("ok");
  ui->answerInOrder("1,3");
  ui->answerInOrder("No");
  ui->answerInOrder("Yes");
  ui->scriptAnswer(DialogResults::DialogCancel);  // the per-kind answers wait behind the ordered ones
  EXPECT_EQ(ui->messageBox("split?", "T", MessageBoxButtonTypes::OKCancelButtonType,
                           MessageBoxIconTypes::WarningIconType),
            DialogResults::DialogOK);
  EXPECT_EQ(ui->inputBox("parts?", "T", "all").text, "1,3");
  // "No" is no button of an OK/Cancel box: the box takes its first button and says why.
  EXPECT_EQ(ui->messageBox("again?", "T", MessageBoxButtonTypes::OKCancelButtonType,
                           MessageBoxIconTypes::WarningIconType),
            DialogResults::DialogOK);
  EXPECT_EQ(ui->messageBox("sure?", "T", MessageBoxButtonTypes::YesNoButtonType,
                           MessageBoxIconTypes::QuestionIconType),
            DialogResults::DialogYes);
  EXPECT_EQ(ui->messageBox("last", "T", MessageBoxButtonTypes::OKCancelButtonType,
                           MessageBoxIconTypes::WarningIconType),
            DialogResults::DialogCancel);
  EXPECT_EQ(ui->inputBox("default?", "T", "all").text, "all");
  ASSERT_EQ(ui->boxes().size(), 4u);
  EXPECT_EQ(ui->boxes()[0].answeredBy, "ok");
  // The unsuitable answer is used up and noted on its box, not thrown, so a test that wants to
  // catch a queue out of step has to look at refusedAnswer.
  EXPECT_EQ(ui->boxes()[1].refusedAnswer, "'No' is not a button of this box");
  EXPECT_EQ(ui->boxes()[2].answeredBy, "Yes");
  EXPECT_EQ(ui->boxes()[3].answeredBy, "");
  EXPECT_TRUE(ui->inputBoxes()[0].answeredInOrder);
  EXPECT_FALSE(ui->inputBoxes()[1].answeredInOrder);
  // The flag is true for a message box and false for an input box, and the number is the position
  // in that kind's own list. The final {false, 1} is the second input box, asked after the four
  // message boxes.
  const std::vector<std::pair<bool, std::size_t>> order = {{true, 0}, {false, 0}, {true, 1},
                                                           {true, 2}, {true, 3}, {false, 1}};
  EXPECT_EQ(ui->boxOrder(), order);
  EXPECT_TRUE(ui->unusedAnswers().empty());
}

// An input box looks for its text in the ordered queue, then in scriptInput, then asks the
// withholding rule, and last takes its default. The rule is not consulted while an answer remains,
// so asked holds two entries for four boxes.
TEST(WorkbenchUi, AnInputBoxTheRuleClaimsIsCancelledOnlyWhenNoAnswerIsLeft) {
  Faults::instance().clear();
  WorkbenchApp app;
  auto ui = app.ui();
  std::vector<std::string> asked;
  ui->withholdInputDefaultWhen([&](const std::string& title, const std::string& prompt, const std::string& def) {
    asked.push_back(title + "|" + prompt + "|" + def);
    return title == "Parts";
  });
  ui->answerInOrder("2");
  ui->scriptInput("3");
  // A queued answer text and then a scripted input answer the claimed box as before.
  EXPECT_EQ(ui->inputBox("which?", "Parts", "1").text, "2");
  EXPECT_EQ(ui->inputBox("which?", "Parts", "1").text, "3");
  // With neither left, the claimed box is cancelled; any other box takes its default.
  const auto claimed = ui->inputBox("which?", "Parts", "1");
  EXPECT_TRUE(claimed.cancelled);
  EXPECT_EQ(claimed.text, "");
  EXPECT_EQ(ui->inputBox("name?", "Other", "abc").text, "abc");
  EXPECT_EQ(asked, (std::vector<std::string>{"Parts|which?|1", "Other|name?|abc"}));
  ASSERT_EQ(ui->inputBoxes().size(), 4u);
  std::vector<bool> withheld;
  for (const auto& b : ui->inputBoxes()) withheld.push_back(b.withheld);
  EXPECT_EQ(withheld, (std::vector<bool>{false, false, true, false}));
  EXPECT_FALSE(ui->inputBoxes()[3].answer.cancelled);
}

// Both rules claim boxes titled "Parts", and the answering rule wins: it supplies "all" before the
// queue is touched, and nothing is withheld. So "OK" is still there for the message box and "name"
// for the third input box, while the fourth finds the queue empty and takes "abc".
TEST(WorkbenchUi, AnInputBoxTheAnswerRuleClaimsTakesItsTextAheadOfEveryQueuedAnswer) {
  Faults::instance().clear();
  WorkbenchApp app;
  auto ui = app.ui();
  ui->answerInputWhen([](const std::string& title, const std::string&, const std::string&) -> std::optional<std::string> {
    if (title == "Parts") return std::string("all");
    return std::nullopt;
  });
  ui->withholdInputDefaultWhen([](const std::string& title, const std::string&, const std::string&) { return title == "Parts"; });
  ui->answerInOrder("OK");
  ui->answerInOrder("name");
  // The claimed boxes take the rule's text and leave the queued answers for the other boxes.
  EXPECT_EQ(ui->inputBox("which?", "Parts", "1").text, "all");
  EXPECT_EQ(ui->messageBox("go on?", "T", MessageBoxButtonTypes::OKCancelButtonType, MessageBoxIconTypes::QuestionIconType),
            DialogResults::DialogOK);
  EXPECT_EQ(ui->inputBox("which?", "Parts", "1").text, "all");
  EXPECT_EQ(ui->inputBox("name?", "Other", "abc").text, "name");
  EXPECT_EQ(ui->inputBox("again?", "Other", "abc").text, "abc");
  EXPECT_TRUE(ui->unusedAnswers().empty());
  std::vector<bool> by_rule, in_order, withheld;
  for (const auto& b : ui->inputBoxes()) {
    by_rule.push_back(b.answeredByRule);
    in_order.push_back(b.answeredInOrder);
    withheld.push_back(b.withheld);
  }
  EXPECT_EQ(by_rule, (std::vector<bool>{true, true, false, false}));
  EXPECT_EQ(in_order, (std::vector<bool>{false, false, true, false}));
  EXPECT_EQ(withheld, (std::vector<bool>{false, false, false, false}));
  EXPECT_EQ(ui->boxes()[0].answeredBy, "OK");
}
