// Quad meshes into T-spline bodies of a Form feature through the workbench's Form Convert,
// driven as the deferred conversion drives the direct route.
#include <gtest/gtest.h>

#include <functional>

#include "platform/api/form.hpp"
#include "platform/workbench/forms.hpp"
#include "tests/host/native/native_test_util.hpp"
#include "zr_vx_core/host/direct_tspline.hpp"
#include "zr_vx_core/host/form_convert.hpp"
#include "zr_vx_core/host/form_session.hpp"
#include "zr_vx_core/host/native_commands.hpp"
#include "zr_vx_core/shell/errors.hpp"

using namespace native_test;
using namespace zr_vx_core;
using platform::workbench::FormStore;
using platform::workbench::NativeChoiceInput;
using platform::workbench::WbTSplineBody;

namespace {

// Fixture for the Form Convert tests. Its two helpers run the same conversion call against the
// simulated host: one hands back the result, the other turns a failure into its message so that a
// test can compare texts.
class FormHandoff : public NativeHostTest {
 protected:
  // Leaving out expected does not lift the limit on bodies: the tests below see two bodies
  // accepted from two meshes, but two refused from a single mesh.
  DirectTSplineResult direct(const std::vector<Ptr<platform::MeshBody>>& meshes, bool leave_open = true,
                             std::optional<int> expected = std::nullopt, bool allow_create = true) {
    return _convert_quadmesh_to_single_tspline_v154(app, app->ui(), comp, meshes, leave_open, expected, allow_create);
  }
  // Returns the message of a failed conversion. A call that succeeds gives "no error", so a
  // missing failure shows up as a text mismatch. Exceptions not derived from std::runtime_error
  // are not caught and fail the test directly.
  std::string direct_error(const std::vector<Ptr<platform::MeshBody>>& meshes, std::optional<int> expected = std::nullopt,
                           bool allow_create = true) {
    try {
      direct(meshes, true, expected, allow_create);
    } catch (const std::runtime_error& e) {
      return e.what();
    }
    return "no error";
  }
};

// ---- the workbench's Form tools ---------------------------------------------------------------

TEST_F(FormHandoff, FormConvertMakesOneTSplinePerEdgeConnectedPieceHoldingItsQuads) {
  // Each piece is a 3 by 2 grid, so the OBJ holds 6 + 6 quads, and the import yields one mesh body
  // per piece.
  const std::string obj = grid_obj(3, 2) + second_piece(3, 2);
  auto meshes = import(obj);
  ASSERT_EQ(meshes.size(), 2u);
  auto form = form_features()->add();
  ASSERT_TRUE(form);
  auto sel = app->ui()->activeSelections();
  sel->add(meshes[0]);
  sel->add(meshes[1]);
  app->executeTextCommand("Commands.Start TSplineConvertQuadMeshCommand");
  // Choice 2 counts from zero; it is the entry the preset reports as item#3, Quad Mesh to
  // T-Spline.
  ASSERT_TRUE(host->userSelect("conversionType", 2));
  app->executeTextCommand("NuCommands.CommitCmd");
  ASSERT_EQ(form->tSplineBodies()->count(), 2u);
  const auto quads = obj_quads(obj);
  // The first six quads belong to the first piece and the rest to the second, so the split at 6
  // proves that no quad moved between bodies and that body order follows the meshes.
  EXPECT_EQ(cage_of(form->tSplineBodies()->item(0)), QuadCorners(quads.begin(), quads.begin() + 6));
  EXPECT_EQ(cage_of(form->tSplineBodies()->item(1)), QuadCorners(quads.begin() + 6, quads.end()));
  // Finishing the edit gives each T-spline body a BRep body of the component.
  EXPECT_EQ(design->activeEditObject(), form);
  // The active edit object must be checked before this call, because finishing the edit hands it
  // back from the Form to the component.
  ASSERT_TRUE(form->finishEdit());
  EXPECT_EQ(form->bodies()->count(), 2u);
  // Six quads of unit size give an area of 6, which ties the BRep body to the whole first piece.
  EXPECT_NEAR(form->bodies()->item(0)->area(), 6.0, 1e-9);
  EXPECT_EQ(design->activeEditObject(), comp);
}

TEST_F(FormHandoff, FormConvertRefusesTrianglesNonManifoldEdgesAndNoSession) {
  // A valid quad plus a triangle across its corners 1, 3 and 2: one face that is not a quad is
  // enough for the whole mesh to be refused.
  auto tri = import("v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\nf 1 3 2\n", "tri.obj");
  // Three quads on one edge: a fin.
  auto fin = import("v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nv 0 -1 0\nv 1 -1 0\nv 0 0 1\nv 1 0 1\n"
                    "f 1 2 4 3\nf 1 2 6 5\nf 1 2 8 7\n", "fin.obj");
  auto sel = app->ui()->activeSelections();
  sel->add(tri[0]);
  app->executeTextCommand("Commands.Start TSplineConvertQuadMeshCommand");
  host->userSelect("conversionType", 2);
  // This has to run before any Form is added. Without a session the commit throws, whereas with a
  // session open an unsuitable mesh commits quietly and makes no body, as the loop below checks.
  EXPECT_THROW(app->executeTextCommand("NuCommands.CommitCmd"), platform::HostError);  // no session
  auto form = form_features()->add();
  for (const auto& mesh : {tri[0], fin[0]}) {
    // Clearing first puts each mesh in the selection by itself, so neither refusal can be caused
    // by the other mesh.
    sel->clear();
    sel->add(mesh);
    app->executeTextCommand("Commands.Start TSplineConvertQuadMeshCommand");
    host->userSelect("conversionType", 2);
    app->executeTextCommand("NuCommands.CommitCmd");
    EXPECT_EQ(form->tSplineBodies()->count(), 0u);
  }
  // The remembered direction is the last one committed; T-Spline to BRep makes nothing here.
  EXPECT_EQ(host->settings()["TSplineConvertQuadMeshCommand"]["conversionType"], 2);
}

TEST_F(FormHandoff, ADirectDesignOpensAFeaturelessSessionAndRefusesFormFeatures) {
  // In a direct design the features collection refuses to add a Form, yet a session can still be
  // open. Such a session counts as open but not as editing, and the feature count stays 0, so code
  // that looks for a Form feature finds none.
  design->designType(platform::DesignTypes::DirectDesignType);
  EXPECT_THROW(form_features()->add(), platform::HostError);
  forms()->openSession();
  EXPECT_TRUE(forms()->sessionOpen());
  EXPECT_FALSE(forms()->editing());
  EXPECT_EQ(form_features()->count(), 0u);
}

// ---- presets ----------------------------------------------------------------------------------

TEST_F(FormHandoff, DirectionScoresAndPresets) {
  // One menu label with the score expected for each of the two directions.
  struct Case {
    const char* text;
    int quad, brep;
  };
  // The score depends on direction and not just on words: "T-Spline to BRep" names both BRep and
  // T-Spline but scores 0 for either target. The full quad label gets 300 and the source alone
  // 240. Hyphenated and Japanese spellings still reach 280. The space after each arrow also ends
  // the hex escape, which would otherwise take in a following hex digit.
  const Case cases[] = {
      {"Quad Mesh \xE2\x86\x92 T-Spline", 300, 0}, {"Quad Mesh", 240, 0},
      {"T-Spline \xE2\x86\x92 BRep", 0, 0},       {"BRep \xE2\x86\x92 T-Spline", 0, 280},
      {"B-Rep \xE2\x86\x92 Tスプライン", 0, 280}, {"ティースプライン brep", 0, 280},
      {"Faces", 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(_form_convert_item_score(c.text, "quad_mesh"), c.quad) << c.text;
    EXPECT_EQ(_form_convert_item_score(c.text, "brep_faces"), c.brep) << c.text;
    // A target that is neither of the two known ones scores 0 for every label.
    EXPECT_EQ(_form_convert_item_score(c.text, "other"), 0) << c.text;
  }

  // The preset acts on a dialog that is already open, so the command has to be started first.
  app->executeTextCommand("Commands.Start TSplineConvertQuadMeshCommand");
  auto type = _apply_form_convert_type_preset(host->dialog(), "quad_mesh");
  EXPECT_EQ(type.status, "explicit");
  EXPECT_EQ(type.applied, "row[conversionType Conversion Type ButtonRowCommandInput ButtonRowCommandInput] item#3 (Quad Mesh \xE2\x86\x92 T-Spline)");
  type = _apply_form_convert_type_preset(host->dialog(), "brep_faces");
  EXPECT_EQ(type.status, "explicit");
  // The tail is 19 bytes long and not 17, because the arrow takes three bytes in UTF-8.
  EXPECT_EQ(type.applied.substr(type.applied.size() - 19), "(BRep \xE2\x86\x92 T-Spline)");
  app->executeTextCommand("NuCommands.CancelCmd");

  // With no labels to score, the row is three blank items, as the inventory "[ |  | ]" shows. The
  // quad target then falls back to the rightmost item. The BRep target has no such fallback: it
  // stays unresolved and the host keeps its remembered choice.
  form_switches().unlabelledMethod = true;
  app->executeTextCommand("Commands.Start TSplineConvertQuadMeshCommand");
  type = _apply_form_convert_type_preset(host->dialog(), "quad_mesh");
  EXPECT_EQ(type.status, "structural-rightmost");
  EXPECT_EQ(type.applied, "row[typeRow ButtonRowCommandInput ButtonRowCommandInput] item#3 (icon-only)");
  EXPECT_EQ(type.inventory, std::vector<std::string>{"typeRow ButtonRowCommandInput ButtonRowCommandInput :: [ |  | ]"});
  type = _apply_form_convert_type_preset(host->dialog(), "brep_faces");
  EXPECT_EQ(type.status, "unresolved");
  EXPECT_EQ(log_count("Form Convert type preset unresolved: target=brep_faces / remembered native setting retained"), 1);
  // The row has one item, so 1 is just past the end and -1 just before the start. Both give an
  // empty text instead of an exception.
  EXPECT_EQ(_set_choice_index(NativeChoiceInput::create("r", "", {"a"}), 1), "");
  EXPECT_EQ(_set_choice_index(NativeChoiceInput::create("r", "", {"a"}), -1), "");
}

TEST_F(FormHandoff, HooksAreOnePerDefinitionAndTheReadinessWaitSeesTheDialog) {
  // Attaching twice must leave a single handler on the definition; a second one would run the
  // preset twice for each dialog.
  _attach_tspline_convert_preset_handlers(app, app->ui());
  const auto ids = _attach_tspline_convert_preset_handlers(app, app->ui(), false, "quad_mesh");
  EXPECT_EQ(ids, std::vector<std::string>{"TSplineConvertQuadMeshCommand"});
  EXPECT_EQ(app->ui()->definitions()->find("TSplineConvertQuadMeshCommand")->createdEvent()->handlers().size(), 1u);
  app->executeTextCommand("Commands.Start TSplineConvertQuadMeshCommand");
  // The whole report is compared, so a change to its wording or field order fails here. It shows
  // the dialog created and the preset applied, but nothing executed yet.
  const std::string ready = _wait_form_convert_command_ready(app, app->ui(), "TSplineConvertQuadMeshCommand");
  EXPECT_EQ(ready, "command=TSplineConvertQuadMeshCommand / active=TSplineConvertQuadMeshCommand / turns=2 / created=True / "
                   "executed=False / type=explicit / applied=row[conversionType Conversion Type ButtonRowCommandInput "
                   "ButtonRowCommandInput] item#3 (Quad Mesh \xE2\x86\x92 T-Spline)");
  _remove_preset_hooks(kFormConvertHookKind);
  EXPECT_EQ(app->ui()->definitions()->find("TSplineConvertQuadMeshCommand")->createdEvent()->handlers().size(), 0u);
  // A dialog that comes late: the wait gives up after its time, still reporting what it saw.
  _attach_tspline_convert_preset_handlers(app, app->ui());
  // A delay far beyond the number of turns the wait makes, so the dialog cannot appear in time.
  form_switches().createdAfterPumps = 1000;
  app->executeTextCommand("Commands.Start TSplineConvertQuadMeshCommand");
  const double t0 = steady->now();
  // Even a time limit of zero allows some turns: the report counts six before the wait gives up.
  const std::string late = _wait_form_convert_command_ready(app, app->ui(), "X", 0.0);
  EXPECT_NE(late.find("turns=6 / created=False"), std::string::npos) << late;
  EXPECT_LT(steady->now() - t0, 0.3);
}

// ---- the direct route -------------------------------------------------------------------------

TEST_F(FormHandoff, DirectRouteMakesOneConnectedTSplineInItsOwnFormLeftOpen) {
  // A 4 by 3 grid gives the 12 quads counted further down.
  const std::string obj = grid_obj(4, 3, 0.5, 0.2);
  auto meshes = import(obj);
  ASSERT_EQ(meshes.size(), 1u);
  const auto result = direct(meshes);
  ASSERT_TRUE(result.form_feature);
  EXPECT_TRUE(result.form_left_open);
  EXPECT_EQ(result.added_tspline_count, 1);
  EXPECT_EQ(result.used_command_id, "TSplineConvertQuadMeshCommand");
  EXPECT_EQ(result.form_feature->name(), "ZR Quad Mesh -> Single T-Spline");
  auto bodies = result.form_feature->tSplineBodies();
  ASSERT_EQ(bodies->count(), 1u);
  EXPECT_EQ(bodies->item(0)->name(), "ZR_TSpline_Connected_001");
  // The T-spline cage is the OBJ's quads, corner for corner.
  EXPECT_EQ(cage_of(bodies->item(0)), obj_quads(obj));
  EXPECT_EQ(cage_of(bodies->item(0)).size(), 12u);
  // After a successful conversion the source mesh is hidden, the selection is empty and the preset
  // hooks are gone. The Form alone stays in edit, because it was asked to be left open.
  EXPECT_FALSE(meshes[0]->isLightBulbOn());
  EXPECT_EQ(design->activeEditObject(), result.form_feature);
  EXPECT_EQ(app->ui()->activeSelections()->count(), 0u);
  EXPECT_TRUE(_preset_hook_ids(kFormConvertHookKind).empty());
  EXPECT_EQ(log_count("Direct Quad Mesh -> T-spline accepted: command=TSplineConvertQuadMeshCommand / meshBodies=1 / "
                      "tSplineBodies=1 / names=['ZR_TSpline_Connected_001']"),
            1);
}

TEST_F(FormHandoff, DirectRouteFinishedGivesNamedResultBodiesEvenFromAnIconRow) {
  // Icon-only rows make the preset use its rightmost fallback, so this run shows that the fallback
  // leads to a real conversion and not just to a status text.
  form_switches().unlabelledMethod = true;
  auto meshes = import(grid_obj(3, 2));
  // With leave_open false the Form is finished, so the result carries BRep bodies under their own
  // Result names and the component is the edit object again.
  const auto result = direct(meshes, false);
  EXPECT_FALSE(result.form_left_open);
  ASSERT_EQ(result.result_bodies.size(), 1u);
  EXPECT_EQ(result.result_bodies[0]->name(), "ZR_TSpline_Result_001");
  EXPECT_NEAR(result.result_bodies[0]->area(), 6.0, 1e-9);
  // The probe keeps its record after the call returns, which lets the type status be read here.
  EXPECT_EQ(state()._form_convert_probe.type_status, "structural-rightmost");
  EXPECT_EQ(design->activeEditObject(), comp);
}

TEST_F(FormHandoff, DirectRouteTakesBodiesArrivingOverSeveralPumps) {
  auto meshes = import(grid_obj(2, 2) + second_piece(2, 2));
  // The bodies come late and one at a time, so there is a moment when one of the two exists. A
  // wait that stopped at the first body would report 1 instead of 2.
  form_switches().bodiesAfterPumps = 5;
  form_switches().bodiesPerPump = 1;
  const auto result = direct(meshes);
  EXPECT_EQ(result.added_tspline_count, 2);
  ASSERT_EQ(result.form_feature->tSplineBodies()->count(), 2u);
  EXPECT_EQ(result.form_feature->tSplineBodies()->item(1)->name(), "ZR_TSpline_Connected_002");
}

TEST_F(FormHandoff, DirectRouteFailuresLeaveNothingOfTheAttempt) {
  // Two pieces in one mesh where one body is expected: refused, and its bodies and Form go.
  auto two = import(grid_obj(2, 2) + second_piece(2, 2), "two.obj");
  ASSERT_EQ(two.size(), 2u);
  // The OBJ imports as two mesh bodies, and two bodies from two meshes would pass by default. It
  // is the explicit limit of 1 that turns this into a refusal.
  EXPECT_EQ(direct_error(two, 1),
            "Direct Quad Mesh conversion created 2 T-spline bodies from 2 MeshBody input(s); expected at most 1. The source "
            "mesh is not one connected conformal component.");
  // The attempt created this Form itself, so the clean-up removes the feature along with its
  // bodies.
  EXPECT_EQ(form_features()->count(), 0u);
  EXPECT_TRUE(forms()->allTSplines().empty());

  // An extra body beyond the expected one is refused at once.
  auto one = import(grid_obj(2, 2), "one.obj");
  // One mesh and no explicit limit still means one body at most. The extra body arrives a pump
  // after the first, so the check has to hold for bodies that come later too.
  form_switches().extraBody = true;
  form_switches().bodiesPerPump = 1;
  // Searching backwards from position 0 can match only at the start, so this tests the beginning
  // of the message and leaves the rest open.
  EXPECT_EQ(direct_error(one).rfind("Direct Quad Mesh conversion created 2 T-spline bodies from 1 MeshBody input(s)", 0), 0u);
  EXPECT_TRUE(forms()->allTSplines().empty());
  // The switches outlast a call; without this reset the extra body would carry over into the
  // attempts below.
  form_switches() = {};

  // Triangles: the host makes nothing; the wait ends on the clock.
  auto tri = import("v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\nf 1 3 2\n", "tri.obj");
  // Taken before the call so that the elapsed time proves the wait ran its full 120 seconds and
  // was not cut short by an earlier refusal.
  const double t0 = steady->now();
  EXPECT_EQ(direct_error(tri), "Direct Quad Mesh conversion created no T-spline body within 120 seconds "
                               "(command=TSplineConvertQuadMeshCommand / tried=['TSplineConvertQuadMeshCommand'] / "
                               "type=explicit / applied=row[conversionType Conversion Type ButtonRowCommandInput "
                               "ButtonRowCommandInput] item#3 (Quad Mesh \xE2\x86\x92 T-Spline))");
  EXPECT_GE(steady->now() - t0, 120.0);
  EXPECT_EQ(form_features()->count(), 0u);

  // No Form may be added: the bilingual no-Form message, nothing selected.
  EXPECT_EQ(direct_error(one, std::nullopt, false).rfind("No Form session is open.", 0), 0u);
  EXPECT_EQ(direct_error({}), "Direct T-spline conversion has no valid MeshBody");
}

TEST_F(FormHandoff, AFormFoundInEditStaysOpenKeepingItsEarlierBodies) {
  // This Form is opened by the test and not by the conversion, which decides what a failed attempt
  // may remove: its own bodies, but not the Form.
  auto form = form_features()->add();
  auto earlier = import(grid_obj(1, 1), "earlier.obj");
  auto sel = app->ui()->activeSelections();
  sel->add(earlier[0]);
  app->executeTextCommand("Commands.Start TSplineConvertQuadMeshCommand");
  host->userSelect("conversionType", 2);
  app->executeTextCommand("NuCommands.CommitCmd");
  ASSERT_EQ(form->tSplineBodies()->count(), 1u);

  auto two = import(grid_obj(2, 2) + second_piece(2, 2), "two.obj");
  EXPECT_EQ(direct_error(two, 1).rfind("Direct Quad Mesh conversion created 2 T-spline bodies", 0), 0u);
  EXPECT_TRUE(form->isValid());
  EXPECT_EQ(design->activeEditObject(), form);
  ASSERT_EQ(form->tSplineBodies()->count(), 1u);
  // The earlier body has a single quad, while each piece of the failed attempt has four, so a cage
  // of size 1 identifies the body that was kept.
  EXPECT_EQ(cage_of(form->tSplineBodies()->item(0)).size(), 1u);
  // The Form takes the conversion's name even though the attempt failed; the clean-up does not
  // restore the old one.
  EXPECT_EQ(form->name(), "ZR Quad Mesh -> Single T-Spline");

  // Numbering starts at 1 in a Form that already holds a T-spline body.
  auto one = import(grid_obj(2, 1), "one.obj");
  const auto result = direct(one);
  EXPECT_EQ(result.form_feature, form);
  // The new body is item 1 after the earlier one at item 0, yet its name ends in 001, because the
  // number counts this conversion's bodies and not the Form's.
  EXPECT_EQ(form->tSplineBodies()->item(1)->name(), "ZR_TSpline_Connected_001");
}

TEST_F(FormHandoff, AFailedAttemptEndsWithNothingSelectedNoCommandAndTheEarlierBodiesKept) {
  using platform::workbench::FaultKind;
  using platform::workbench::Faults;
  // A Form in edit that already holds one T-spline body of the user's.
  auto form = form_features()->add();
  auto earlier = import(grid_obj(1, 1), "earlier.obj");
  app->ui()->activeSelections()->add(earlier[0]);
  app->executeTextCommand("Commands.Start TSplineConvertQuadMeshCommand");
  host->userSelect("conversionType", 2);
  app->executeTextCommand("NuCommands.CommitCmd");
  ASSERT_EQ(form->tSplineBodies()->count(), 1u);
  // The token identifies the body itself. A count of 1 would also hold if the user's body had been
  // removed and one of the attempt's left behind.
  const std::string users_body = form->tSplineBodies()->item(0)->entityToken();

  // Each case makes the same call fail at a different stage, and all must end in the same state.
  // The second case is the hardest for the clean-up: the Form's bodies cannot be read at the
  // start, yet the user's body must not be taken for one of the attempt's.
  struct Case {
    const char* what;
    bool two_pieces;                 // a mesh of two pieces where one body is expected
    std::function<void()> fault;     // armed just before the call
    std::string error_start;
  } cases[] = {
      {"more bodies than expected", true, [] {}, "Direct Quad Mesh conversion created 2 T-spline bodies"},
      {"the Form's bodies unreadable as the attempt starts", true,
       [] { Faults::instance().arm("FormFeature.tSplineBodies", FaultKind::Throw); },
       "Direct Quad Mesh conversion created 2 T-spline bodies"},
      // The five settle pumps pass; the pump after the Form check raises.
      {"a host error in the first pump of the edit", false,
       [] { Faults::instance().arm("Application.doEvents", FaultKind::Throw, 1, 5); },
       "injected fault: Application.doEvents"},
      {"no conversion command starts", false, [this] { form_switches().refuseStart = true; }, "Could not start the command"},
      // The preset hooks' listing of the host's commands and the start pass: the command's dialog
      // is open with the mesh selected when the commit raises.
      {"the commit raises", false,
       [] { Faults::instance().arm("Application.executeTextCommand", FaultKind::Throw, 1, 2); },
       "injected fault: Application.executeTextCommand"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "attempt" + std::to_string(++n) + ".obj";
    // With a limit of 1, two pieces fail by their number. The single grid would convert normally,
    // so its failures come from the armed fault or switch alone.
    auto meshes = import(c.two_pieces ? grid_obj(2, 2) + second_piece(2, 2) : grid_obj(2, 2), name);
    // The host's count runs on across cases, so each case compares against its own starting value.
    const int cancels = host->count("NuCommands.CancelCmd");
    // Armed after the import, so that the import's own host calls cannot use up the fault or shift
    // the number of calls let through.
    c.fault();
    std::string error = "no error";
    try {
      direct(meshes, true, 1);
    } catch (const std::exception& e) {
      error = e.what();
    }
    // Cleared before the checks, which read the Form's bodies and host state themselves and could
    // otherwise trip over a fault that is still armed.
    Faults::instance().clear();
    form_switches() = {};
    EXPECT_EQ(error.rfind(c.error_start, 0), 0u) << error;
    EXPECT_EQ(app->ui()->activeSelections()->count(), 0u);
    // One cancel is expected in every case, including the one where no conversion command ever
    // started.
    EXPECT_EQ(host->count("NuCommands.CancelCmd") - cancels, 1);
    EXPECT_EQ(app->ui()->activeCommand(), "SelectCommand");
    EXPECT_TRUE(form->isValid());
    EXPECT_EQ(design->activeEditObject(), form);
    EXPECT_EQ(form->tSplineBodies()->count(), 1u);
    // The count is tested first so that an empty Form gives null and a readable failure instead of
    // a request for an item that is not there.
    const auto first = form->tSplineBodies()->count() ? form->tSplineBodies()->item(0) : nullptr;
    EXPECT_TRUE(first && first->entityToken() == users_body) << "the user's body is gone";
  }
}

TEST_F(FormHandoff, EscDuringTheWaitCleansUpAndAborts) {
  auto meshes = import(grid_obj(2, 2));
  // Thirty pumps of delay keep the wait running long enough for the key to be noticed before any
  // body arrives.
  form_switches().bodiesAfterPumps = 30;
  // 27 is the key code of Esc. The key reads as held after a few queries, so the abort falls
  // inside the conversion and not before it.
  host->keyboard()->holdAfterQueries(27, 3);
  EXPECT_THROW(direct(meshes), UserAbort);
  EXPECT_EQ(form_features()->count(), 0u);
  // Forty pumps go past the delay of 30, so a conversion still pending in the host would have
  // delivered its bodies by now. None may turn up after the abort.
  for (int i = 0; i < 40; ++i) app->doEvents();
  EXPECT_TRUE(forms()->allTSplines().empty());
  // Once by the abort check, once by the clean-up of the failed attempt.
  EXPECT_EQ(host->count("NuCommands.CancelCmd"), 2);
}

}  // namespace
