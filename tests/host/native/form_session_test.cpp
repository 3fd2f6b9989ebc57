// Observers of the Form session (design-type codes, the featureless session rule, the edit
// object's signature), the hand-off verdict, the Form Convert execute probe, the seam lock
// command, and Convert Mesh's look-alike ids.
#include <gtest/gtest.h>

#include "platform/api/form.hpp"
#include "platform/workbench/faults.hpp"
#include "platform/workbench/forms.hpp"
#include "tests/host/native/native_test_util.hpp"
#include "zr_vx_core/host/form_convert.hpp"
#include "zr_vx_core/host/form_handoff.hpp"
#include "zr_vx_core/host/form_session.hpp"
#include "zr_vx_core/host/mesh_convert.hpp"
#include "zr_vx_core/host/native_commands.hpp"
#include "zr_vx_core/host/seam_lock.hpp"

using namespace native_test;
using namespace zr_vx_core;
using platform::DesignTypes;
using platform::workbench::FaultKind;
using platform::workbench::Faults;

namespace {

// Adds nothing to the host fixture; it gives the tests that need a running host their own suite.
// The tests of pure functions use plain TEST and run without one.
class FormSession : public NativeHostTest {};

// Checks how a design type in any of its possible forms becomes an integer code, or no code when
// it cannot be read as one.
TEST(DesignTypeCode, NumbersTextsAndEnumerationValues) {
  struct Case {
    DesignTypeValue value;
    // An empty optional means that no code could be read, which differs from code 0, the direct
    // design.
    std::optional<int> code;
  };
  // Fractions are cut towards zero, so 1.9 gives 1 and -1.9 gives -1, and NaN gives no code. Texts
  // may be whole numbers with blanks around them, so " 12 " gives 12 but "1.5" gives nothing.
  // Names match in any letter case, with or without a dotted prefix. Numbers outside 0 and 1 pass
  // through unchanged.
  const Case cases[] = {
      {0LL, 0},
      {1LL, 1},
      {2LL, 2},
      {1.9, 1},
      {-1.9, -1},
      {true, 1},
      {false, 0},
      {std::string("7"), 7},
      {std::string(" 12 "), 12},
      {std::string("DirectDesignType"), 0},
      {std::string("DesignTypes.DirectDesignType"), 0},
      {std::string("adsk.fusion.DESIGNTYPES.directdesigntype"), 0},
      {std::string("ParametricDesignType"), 1},
      {std::string("1.5"), std::nullopt},
      {std::string("Hybrid"), std::nullopt},
      {std::string(""), std::nullopt},
      {std::monostate{}, std::nullopt},
      {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
      {DesignTypes::DirectDesignType, 0},
      {DesignTypes::ParametricDesignType, 1},
  };
  // The index printed on failure tells which alternative the value held, since the variant itself
  // has no output operator to rely on.
  for (const auto& c : cases) EXPECT_EQ(_design_type_code_v1760(c.value), c.code) << c.value.index();
  // A text literal is a text, not a truth value.
  EXPECT_EQ(_design_type_code_v1760("DirectDesignType"), 0);
}

// Readiness needs all three inputs to agree: the command fired, the current type reads as 0, and
// the earlier type is 0, 1 or unknown.
TEST(FeaturelessFormReady, OnlyAFiredCreateFormIntoADirectDesign) {
  struct Case {
    // The design type before the Form command and the type now, in any form the code reader
    // accepts.
    DesignTypeValue baseline, current;
    bool fired, ready;
  };
  // An unknown baseline is tolerated but an unknown current type is not: (none, 0, fired) is ready
  // while (1, none, fired) is not. A baseline of 2 is refused even when the current type is 0.
  // Without the fired event, a direct design proves nothing, as the last two rows show.
  const Case cases[] = {
      {std::monostate{}, 0LL, true, true},
      {1LL, 0LL, true, true},
      {0LL, 0LL, true, true},
      {DesignTypes::ParametricDesignType, std::string("DirectDesignType"), true, true},
      {1LL, 1LL, true, false},
      {2LL, 0LL, true, false},
      {1LL, std::monostate{}, true, false},
      {1LL, 0LL, false, false},
      {std::monostate{}, 0LL, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(_featureless_form_ready_v1760(c.baseline, c.current, c.fired), c.ready)
        << c.baseline.index() << " " << c.current.index() << " " << c.fired;
  }
}

// A design whose edit object a test chooses.
class EditDesign : public platform::Design {
 public:
  // A null edit object is allowed and selects the throwing path of activeEditObject.
  explicit EditDesign(platform::Ptr<platform::Base> edit) : edit_(std::move(edit)) {}
  std::string productType() const override { return "DesignProductType"; }
  platform::Ptr<platform::Component> rootComponent() override { return nullptr; }
  std::vector<platform::Ptr<platform::Base>> findEntityByToken(const std::string&) override { return {}; }
  platform::Ptr<platform::Base> activeEditObject() override {
    // Throws instead of returning null, so that a host that raises can be told apart from one that
    // answers with nothing; the latter is covered by the Empty fault in the test.
    if (!edit_) throw platform::HostError("no edit object");
    return edit_;
  }

 private:
  platform::Ptr<platform::Base> edit_;
};

// An edit object none of whose texts can be read.
class Unreadable : public platform::Base {
 public:
  // Both reads throw, which leaves the signature nothing but the name of the class to fall back
  // on.
  std::string objectType() const override { throw platform::HostError("objectType"); }
  bool isValid() const override { throw platform::HostError("isValid"); }
};

TEST_F(FormSession, ActiveEditSignature) {
  // The root component is the edit object outside a Form.
  EXPECT_EQ(_active_edit_signature_v1760(design), "objectType=Component, name=" + comp->name() + ", valid=True");
  auto form = comp->features()->formFeatures()->add();
  EXPECT_EQ(_active_edit_signature_v1760(design), "objectType=FormFeature, name=Form1, valid=True");
  // An empty name drops the whole name part instead of leaving "name=" with nothing behind it.
  ASSERT_TRUE(form->name(""));
  EXPECT_EQ(_active_edit_signature_v1760(design), "objectType=FormFeature, valid=True");
  // Four ways of having no edit object give the same text: an empty answer, no design, and a
  // design that throws all read "none", while an object that exists but cannot be read still gives
  // its class name.
  Faults::instance().arm("Design.activeEditObject", FaultKind::Empty);
  EXPECT_EQ(_active_edit_signature_v1760(design), "none");
  EXPECT_EQ(_active_edit_signature_v1760(nullptr), "none");
  EXPECT_EQ(_active_edit_signature_v1760(std::make_shared<EditDesign>(nullptr)), "none");
  EXPECT_EQ(_active_edit_signature_v1760(std::make_shared<EditDesign>(std::make_shared<Unreadable>())), "Unreadable");
}

TEST_F(FormSession, OpenFormLookupByEditObjectThenNewestAfterTheBaseline) {
  auto forms = comp->features()->formFeatures();
  // No Form exists yet, so even a baseline of -1 finds nothing.
  EXPECT_EQ(_resolve_open_form_feature(app, nullptr, -1).note, "not observable");
  auto first = forms->add();
  ASSERT_TRUE(first->finishEdit());
  // Left in edit on purpose, while the first Form is finished, so that the edit object points at
  // exactly one of the two.
  auto second = forms->add();
  // The edit object wins; the baseline is not consulted.
  auto found = _resolve_open_form_feature(app, nullptr, 5);
  EXPECT_EQ(found.feature, second);
  EXPECT_EQ(found.note, "activeEditObject");
  ASSERT_TRUE(second->finishEdit());
  auto third = forms->add();
  ASSERT_TRUE(third->finishEdit());
  // Three features, none in edit: the newest counts after a baseline of 2, not of 3 or none.
  found = _resolve_open_form_feature(app, nullptr, 2);
  EXPECT_EQ(found.feature, third);
  EXPECT_EQ(found.note, "newest after baseline 2 -> 3");
  // A count equal to the baseline means that nothing was added since, so an existing Form is not
  // mistaken for a new one.
  EXPECT_EQ(_resolve_open_form_feature(app, nullptr, 3).note, "not observable");
  // Leaving the baseline out switches the count rule off, whereas an explicit -1, as in the next
  // check, is a real baseline that any count exceeds.
  EXPECT_EQ(_resolve_open_form_feature(app).note, "not observable");
  EXPECT_EQ(_resolve_open_form_feature(app, comp, -1).note, "newest after baseline -1 -> 3");
  // The newest is deleted: older ones are not tried.
  ASSERT_TRUE(third->deleteMe());
  // Two Forms remain after the deletion, which is no more than the baseline of 2, so the lookup
  // returns null.
  EXPECT_EQ(_resolve_open_form_feature(app, nullptr, 2).feature, nullptr);
  // A deleted Form and a null one both count as holding no T-splines, so callers can compare
  // counts without testing the pointer first.
  EXPECT_EQ(_form_tspline_count(third), 0);
  EXPECT_EQ(_form_tspline_count(nullptr), 0);
  // An unreadable active product: the given root component still serves.
  Faults::instance().arm("Application.activeProduct", FaultKind::Throw);
  // The two remaining Forms exceed the baseline of 0, so the newest of them is found through the
  // component passed in, without the active product.
  EXPECT_EQ(_resolve_open_form_feature(app, comp, 0).feature, second);
}

// The contract is met when all four flags are true; they stand for automatic requested, conversion
// verified, target resolution verified and Form editable, in that order.
TEST(FormHandoffContract, VerdictAndItsLogEntry) {
  const auto ok = _form_handoff_contract_v1771(true, true, true, true);
  EXPECT_TRUE(ok.met);
  EXPECT_EQ(ok.reason, "");
  // Just the last flag is false. The verdict fails as a whole, but the record keeps the verified
  // conversion, so a reader can still tell which step was missing.
  const auto open = _form_handoff_contract_v1771(true, true, true, false, "validated direct Quad Mesh conversion");
  EXPECT_FALSE(open.met);
  EXPECT_TRUE(open.conversion_verified);
  // Verified results do not make up for a hand-off that was not requested automatically.
  EXPECT_FALSE(_form_handoff_contract_v1771(false, true, true, true).met);
}

TEST_F(FormSession, ContractLogEntries) {
  _log_form_handoff_contract_v1771(_form_handoff_contract_v1771(true, true, true, true));
  _log_form_handoff_contract_v1771(_form_handoff_contract_v1771(true, true, true, false, "automatic Form result could not be verified"));
  // An absent record is logged like one with every flag false, so the log gets a line even when no
  // verdict was built.
  _log_form_handoff_contract_v1771(std::nullopt);
  // A record not made by the builder: the verdict word is its own met entry.
  FormHandoffContract odd;
  // The flags stay at their default of false. The entry still reads OK, because the logger takes
  // the stored verdict and does not work it out again from the flags.
  odd.met = true;
  _log_form_handoff_contract_v1771(odd);
  // The complete log is compared in order, so an additional line would fail the test as well as a
  // wrong one.
  EXPECT_EQ(log_lines(), (std::vector<std::string>{
                             "FORM HANDOFF CONTRACT OK / automaticRequested=True / conversionVerified=True / "
                             "targetResolutionVerified=True / formEditable=True / reason=(none)",
                             "FORM HANDOFF CONTRACT NOT MET / automaticRequested=True / conversionVerified=True / "
                             "targetResolutionVerified=True / formEditable=False / reason=automatic Form result could not be verified",
                             "FORM HANDOFF CONTRACT NOT MET / automaticRequested=False / conversionVerified=False / "
                             "targetResolutionVerified=False / formEditable=False / reason=(none)",
                             "FORM HANDOFF CONTRACT OK / automaticRequested=False / conversionVerified=False / "
                             "targetResolutionVerified=False / formEditable=False / reason=(none)",
                         }));
}

// ---- the execute probe ------------------------------------------------------------------------

TEST_F(FormSession, ExecuteProbeRecordsTheHostsExecution) {
  auto meshes = import(grid_obj(2, 1));
  // The conversion needs a Form session; without one the commit raises an error.
  comp->features()->formFeatures()->add();
  app->ui()->activeSelections()->add(meshes[0]);
  // The hooks go on before the command starts, because the preset is applied as the dialog is
  // created.
  _attach_tspline_convert_preset_handlers(app, app->ui());
  app->executeTextCommand("Commands.Start TSplineConvertQuadMeshCommand");
  _wait_form_convert_command_ready(app, app->ui(), "TSplineConvertQuadMeshCommand");
  // A dialog that is ready has not run yet. The flag must turn true through the commit and not
  // through opening the dialog.
  EXPECT_FALSE(state()._form_convert_probe.executed);
  app->executeTextCommand("NuCommands.CommitCmd");
  EXPECT_TRUE(state()._form_convert_probe.executed);
  EXPECT_EQ(log_count("Form Convert native execute event: target=quad_mesh / type=explicit / applied=row[conversionType "
                      "Conversion Type ButtonRowCommandInput ButtonRowCommandInput] item#3 (Quad Mesh \xE2\x86\x92 T-Spline) / "
                      "isValidResult=True"),
            1);

  // A failing commit is still an execution, with the host's verdict false; an unreadable
  // verdict is logged as unavailable.
  host->switches("TSplineConvertQuadMeshCommand").failCommit = true;
  for (bool readable : {true, false}) {
    _attach_tspline_convert_preset_handlers(app, app->ui());
    app->executeTextCommand("Commands.Start TSplineConvertQuadMeshCommand");
    _wait_form_convert_command_ready(app, app->ui(), "TSplineConvertQuadMeshCommand");
    // Armed after the dialog is ready and right before the commit, so that the read made during
    // the execute event is the one that fails.
    if (!readable) Faults::instance().arm("CommandEventArgs.isValidResult", FaultKind::Throw);
    app->executeTextCommand("NuCommands.CommitCmd");
    EXPECT_TRUE(state()._form_convert_probe.executed);
  }
  // Each verdict has its own entry and each appears once, so the unreadable one was neither
  // dropped nor logged as False.
  EXPECT_EQ(log_count("Form Convert native execute event: target=quad_mesh / type=explicit / applied=row[conversionType "
                      "Conversion Type ButtonRowCommandInput ButtonRowCommandInput] item#3 (Quad Mesh \xE2\x86\x92 T-Spline) / "
                      "isValidResult=False"),
            1);
  EXPECT_EQ(log_count("Form Convert native execute event: target=quad_mesh / type=explicit / applied=row[conversionType "
                      "Conversion Type ButtonRowCommandInput ButtonRowCommandInput] item#3 (Quad Mesh \xE2\x86\x92 T-Spline) / "
                      "isValidResult=unavailable"),
            1);
  // A cancelled dialog never executes.
  _attach_tspline_convert_preset_handlers(app, app->ui());
  app->executeTextCommand("Commands.Start TSplineConvertQuadMeshCommand");
  _wait_form_convert_command_ready(app, app->ui(), "TSplineConvertQuadMeshCommand");
  app->executeTextCommand("NuCommands.CancelCmd");
  EXPECT_TRUE(state()._form_convert_probe.created);
  // The earlier rounds ended with this flag true. False here shows that the record starts afresh
  // for a new dialog instead of carrying over the last execution.
  EXPECT_FALSE(state()._form_convert_probe.executed);
}

// ---- Convert Mesh's look-alikes ---------------------------------------------------------------

TEST_F(FormSession, ConvertMeshNeverTakesFormConvertForALookAlike) {
  // Form Convert's ids hold "mesh" and "convert" too; they are neither hooked nor started.
  EXPECT_EQ(_attach_mesh_convert_preset_handlers(app, app->ui()), std::vector<std::string>{"ParaMeshConvertCommand"});
  EXPECT_EQ(_discover_command_ids(app, {"mesh"}, std::vector<std::string>{"convert"}, 40, kMeshConvertNotDiscovered),
            std::vector<std::string>{"ParaMeshConvertCommand"});
  _remove_preset_hooks(kMeshConvertHookKind);
  // Taking the real command away creates the situation in which a fallback to a similar id would
  // be most tempting.
  host->switches("ParaMeshConvertCommand").missing = true;
  auto meshes = import(grid_obj(1, 1));
  comp->features()->formFeatures()->add();  // a Form session in which Form Convert would run
  try {
    _open_mesh_convert_dialog(app, app->ui(), meshes);
    // Without this line a dialog that opened after all would let the test pass, since the checks
    // on the message sit in the catch block.
    ADD_FAILURE() << "the dialog opened without Convert Mesh";
  } catch (const std::runtime_error& e) {
    // The list of tried ids closes right after the one Convert Mesh id, so this prefix proves that
    // no other id was attempted.
    EXPECT_EQ(std::string(e.what()).rfind("Could not start the command (tried: ParaMeshConvertCommand): ", 0), 0u) << e.what();
  }
  EXPECT_EQ(host->count("Commands.Start TSplineConvertQuadMeshCommand"), 0);
  EXPECT_EQ(app->ui()->activeCommand(), "SelectCommand");
}

// ---- the seam lock command --------------------------------------------------------------------

// An application whose text commands start only the ids a test names.
class SeamApp : public platform::workbench::WorkbenchApp {
 public:
  // Ids whose start succeeds; all others are answered with an error.
  std::set<std::string> startable;
  // Text returned as the host's command listing, from which further ids can be discovered.
  std::string listing;
  int pumps = 0;
  // Number of coming pumps that throw; at zero they succeed again.
  int failing_pumps = 0;
  std::string executeTextCommand(const std::string& text) override {
    if (text == "DebugCommands.ListCommandDefinitions") return listing;
    // The prefix "Commands.Start " is 15 characters long, so the rest of the text is exactly the
    // id to look up.
    if (text.rfind("Commands.Start ", 0) == 0 && startable.count(text.substr(15))) return "";
    // The refused text becomes part of the message, which is why the expected errors below end
    // with the last id that was tried.
    throw platform::HostError("no " + text);
  }
  int doEvents() override {
    ++pumps;
    // The counter goes down only while it is positive, so a value of 1 makes the next pump throw
    // and the ones after it succeed.
    if (failing_pumps > 0 && failing_pumps-- > 0) throw platform::HostError("pump failed");
    return 0;
  }
};

TEST_F(FormSession, SeamLockCommandTriesItsGroupsInOrder) {
  auto seam = std::make_shared<SeamApp>();
  // The three ids ahead of this one are refused, so the group has to carry on through its list
  // after errors.
  seam->startable = {"TSplineFixCommand"};
  // The freeze group reaches its fourth id.
  EXPECT_EQ(_open_internal_seam_lock_command(seam, app->ui()), std::make_pair(true, std::string("TSplineFixCommand")));
  EXPECT_EQ(log_count("Internal seam lock/crease command opened via TSplineFixCommand / tried=['TSplineFreezeCommand', "
                      "'TSplineFreezeSelectionCommand', 'TSplineLockCommand', 'TSplineFixCommand']"),
            1);

  // Only a discovered crease tool: the three groups before it fail and are listed in order.
  seam->startable = {"FormCreaseEdgeTool"};
  // The id is in none of the fixed lists; it can be reached only through this listing, where the
  // id and its label are separated by a tab.
  seam->listing = "FormCreaseEdgeTool\tCrease\n";
  EXPECT_EQ(_open_internal_seam_lock_command(seam, app->ui()), std::make_pair(true, std::string("FormCreaseEdgeTool")));
  EXPECT_EQ(log_count("internal seam lock command group failed: Could not start the command (tried: TSplineLockCommand, "
                      "LockCommand, FixCommand): no Commands.Start FixCommand"),
            1);

  // A failing pump after a start fails that group; the next group starts its own command.
  seam->startable = {"TSplineFreezeCommand", "TSplineLockCommand"};
  seam->failing_pumps = 1;
  // The freeze command did start, but a start followed by a failed pump does not count as opened.
  // The single failure is used up by then, so the lock group succeeds.
  EXPECT_EQ(_open_internal_seam_lock_command(seam, app->ui()), std::make_pair(true, std::string("TSplineLockCommand")));
  EXPECT_EQ(log_count("internal seam lock command group failed: pump failed"), 1);

  // Nothing starts: four attempts, the fourth group's error returned.
  seam->startable = {};
  seam->listing = "";
  const auto r = _open_internal_seam_lock_command(seam, app->ui());
  EXPECT_FALSE(r.first);
  // The returned text is the last group's error alone; the errors of all four groups are kept
  // together in the log entry checked below.
  EXPECT_EQ(r.second, "Could not start the command (tried: TSplineCreaseCommand, TSplineCreaseEdgesCommand, CreaseCommand): "
                      "no Commands.Start CreaseCommand");
  // Each attempt is labelled with the first two ids of its group, however many the group tried,
  // followed by that group's own error. The fourth repeats the returned text, so it is built from
  // the result.
  const std::string attempts =
      "['TSplineFreezeCommand/TSplineFreezeSelectionCommand: Could not start the command (tried: TSplineFreezeCommand, "
      "TSplineFreezeSelectionCommand, TSplineLockCommand, TSplineFixCommand, TSplineFixedCommand, TSplinePinCommand): no "
      "Commands.Start TSplinePinCommand', 'TSplineLockCommand/LockCommand: Could not start the command (tried: "
      "TSplineLockCommand, LockCommand, FixCommand): no Commands.Start FixCommand', 'TSplineFixCommand/FixCommand: Could not "
      "start the command (tried: TSplineFixCommand, FixCommand): no Commands.Start FixCommand', "
      "'TSplineCreaseCommand/TSplineCreaseEdgesCommand: " + r.second + "']";
  EXPECT_EQ(log_count("Internal seam lock/crease command could not be opened: " + r.second + " / attempts=" + attempts), 1);
}

}  // namespace
