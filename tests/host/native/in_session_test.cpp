// The imported quad mesh into a T-spline body inside the Form session Create Form opened,
// driven as the automatic Form route drives it, and the evidence it reads back.
#include <gtest/gtest.h>

#include "platform/workbench/faults.hpp"
#include "tests/host/native/native_test_util.hpp"
#include "zr_vx_core/host/conversion_evidence.hpp"
#include "zr_vx_core/host/form_convert.hpp"
#include "zr_vx_core/host/form_handoff.hpp"
#include "zr_vx_core/host/form_session.hpp"
#include "zr_vx_core/host/in_session_tspline.hpp"
#include "zr_vx_core/host/native_commands.hpp"
#include "zr_vx_core/shell/errors.hpp"

using namespace native_test;
using namespace zr_vx_core;
using platform::workbench::FaultKind;
using platform::workbench::Faults;
using platform::workbench::FormStore;

namespace {

// The fixture for conversions run inside an open Form session. Tests call create_form() first and
// hand the count it returns to convert(), which runs the route with the preset on and, unless told
// otherwise, a 60 s budget. Tests that need the preset off call the conversion function directly.
// What happened is then read from the outcome's detail, the log, the selection, the Form and the
// host's command record.
class InSession : public NativeHostTest {
 protected:
  // Create Form as the automatic route fires it, with the Form count taken just before.
  int create_form() {
    // The count has to be read before the command starts, since the Form it adds would otherwise
    // be part of the baseline. In a new design this gives 0 while the session then holds one Form.
    const int baseline = static_cast<int>(form_features()->count());
    app->executeTextCommand("Commands.Start FormCreateCommand");
    return baseline;
  }
  // The literal true passed on is the preset flag. An empty baseline is allowed by the type, and
  // featureless is the permission to go on without an observable FormFeature.
  FormConversionOutcome convert(const std::vector<Ptr<platform::MeshBody>>& meshes, std::optional<int> baseline,
                                bool featureless = false, double timeout = 60.0) {
    return _convert_quadmesh_in_open_form_v1733(app, app->ui(), comp, meshes, true, timeout, baseline, featureless);
  }
  bool logged_prefix(const std::string& prefix) const { return log_count(prefix) > 0; }
};

// ---- the route end to end ---------------------------------------------------------------------

TEST_F(InSession, OneTSplineBodyHoldingTheCagesQuadsInTheFormCreateFormOpened) {
  // Four columns by three rows of 0.5 wide quads, bent so that the height is 0.2 times x squared.
  // The bend makes a flattened or reordered cage show up in the comparisons below.
  const std::string obj = grid_obj(4, 3, 0.5, 0.2);
  auto meshes = import(obj);
  ASSERT_EQ(meshes.size(), 1u);
  const int baseline = create_form();
  auto form = platform::FormFeature::cast(design->activeEditObject());
  ASSERT_TRUE(form);

  const auto outcome = convert(meshes, baseline);
  EXPECT_TRUE(outcome.ok) << outcome.detail;
  EXPECT_EQ(outcome.detail, "tSplineBodies=1 / added=1");
  // The session stays open on the Form Create Form made; no Form feature was added here.
  EXPECT_EQ(design->activeEditObject(), form);
  EXPECT_EQ(form_features()->count(), 1u);
  ASSERT_EQ(form->tSplineBodies()->count(), 1u);
  // A body count of one would also fit a wrong body, so the cage's corners are compared with the
  // quads of the OBJ text itself; 4 x 3 gives the 12 expected next.
  EXPECT_EQ(cage_of(form->tSplineBodies()->item(0)), obj_quads(obj));
  EXPECT_EQ(cage_of(form->tSplineBodies()->item(0)).size(), 12u);
  // The conversion kept its source mesh: it is hidden, still valid, still selected.
  EXPECT_TRUE(meshes[0]->isValid());
  EXPECT_FALSE(meshes[0]->isLightBulbOn());
  EXPECT_EQ(app->ui()->activeSelections()->count(), 1u);
  EXPECT_EQ(host->count("NuCommands.CancelCmd"), 0);
  // Hooks that the conversion attached itself are gone when it returns, unlike hooks connected
  // beforehand by a caller, which HooksTheCallerConnectedStayTheCallers covers.
  EXPECT_TRUE(_preset_hook_ids(kFormConvertHookKind).empty());
  // Each step must be logged exactly once, so a repeated attempt or a second success notice fails
  // here even when the final body count is right. The item number in the log counts from one:
  // item#3 is the entry that userSelect reaches with index 2.
  for (const char* line : {"AUTOB[1] before: formSource=activeEditObject / meshBodies=1 / tSplineBodies=0 / featurelessDirect=False",
                           "AUTOB[2] selection 1/1", "AUTOB[5] CommitCmd sent / type=explicit / applied=row[conversionType "
                           "Conversion Type ButtonRowCommandInput ButtonRowCommandInput] item#3 (Quad Mesh \xE2\x86\x92 T-Spline)",
                           "AUTOB[6] retained source MeshBody hidden after successful New Body conversion: 1",
                           "AUTOB[6] OK tSplineBodies 0 -> 1 / added=1 / oneBodyContract=True"}) {
    EXPECT_EQ(log_count(line), 1) << line;
  }
  EXPECT_TRUE(logged_prefix("Form Convert native execute event: target=quad_mesh / type=explicit"));

  // The route's verdict, and the Form finished by the user: one BRep body from the cage.
  const auto contract = _form_handoff_contract_v1771(true, outcome.ok, outcome.detail.find("added=1") != std::string::npos,
                                                     _is_valid(form), "validated in-session Quad Mesh conversion");
  EXPECT_TRUE(contract.met);
  // Finishing the edit closes the session, so every check that needs the Form as active edit
  // object has to come before it. The BRep bodies are read only afterwards.
  ASSERT_TRUE(form->finishEdit());
  ASSERT_EQ(form->bodies()->count(), 1u);
  // The bent sheet's area: per column of quads, its sloped width times the 1.5 depth.
  double area = 0.0;
  // Column i runs from x = 0.5i to 0.5(i + 1), and its slope length is the hypotenuse of 0.5 and
  // the rise in 0.2x². For i = 0 the rise is 0.05, giving about 0.5025 x 1.5 = 0.754; for i = 3
  // the height goes from 0.45 to 0.8, giving about 0.6103 x 1.5 = 0.915. The depth 1.5 is three
  // rows of 0.5.
  for (int i = 0; i < 4; ++i) area += std::hypot(0.5, 0.2 * (0.5 * (i + 1)) * (0.5 * (i + 1)) - 0.2 * (0.5 * i) * (0.5 * i)) * 1.5;
  EXPECT_NEAR(form->bodies()->item(0)->area(), area, 1e-9);
}

TEST_F(InSession, BodiesOverSeveralPumpsAreCountedOnceTheyAgree) {
  auto meshes = import(grid_obj(2, 2) + second_piece(2, 2));
  ASSERT_EQ(meshes.size(), 2u);
  // The bodies arrive late and one at a time, so the count passes through 1 on its way to 2. A
  // route that accepted the first growth it saw would report added=1 and miss the second piece.
  form_switches().bodiesAfterPumps = 3;
  form_switches().bodiesPerPump = 1;
  const auto outcome = convert(meshes, create_form());
  EXPECT_TRUE(outcome.ok) << outcome.detail;
  EXPECT_EQ(outcome.detail, "tSplineBodies=2 / added=2");
  // Two bodies from two meshes are a success, yet the one-body flag is False. The outcome's ok and
  // that flag are separate answers, and a caller that needs a single body must look at added as
  // well.
  EXPECT_EQ(log_count("AUTOB[6] OK tSplineBodies 0 -> 2 / added=2 / oneBodyContract=False"), 1);
}

TEST_F(InSession, FeaturelessDirectSessionAcceptsOnlyTheConsumedTargets) {
  design->designType(platform::DesignTypes::DirectDesignType);
  const std::string obj = grid_obj(3, 2);
  auto meshes = import(obj, "a.obj");
  const int baseline = create_form();
  // This pair is the state under test: the host has a Form session open, but nothing is in edit
  // that the design could show as a FormFeature.
  ASSERT_TRUE(forms()->sessionOpen());
  ASSERT_FALSE(forms()->editing());

  // Without the featureless route the session is not observable.
  EXPECT_EQ(convert(meshes, baseline).detail, "Form session is not ready (no observable FormFeature)");
  EXPECT_EQ(log_count("AUTOB[1] no observable open FormFeature / baseline=0"), 1);
  EXPECT_EQ(app->ui()->activeSelections()->count(), 0u);

  // With no Form to count bodies in, the disappearance of the source mesh is the only evidence the
  // route can get, so the host is told to consume it.
  host->consumeQuadMesh = true;
  const std::string token = meshes[0]->entityToken();
  auto outcome = convert(meshes, baseline, true);
  EXPECT_TRUE(outcome.ok) << outcome.detail;
  EXPECT_EQ(outcome.detail,
            "featureless Direct/Form target consumed; exactTargets=0/1 / directValid=0 / tokenMatches=0 / nameMatches=0");
  EXPECT_FALSE(meshes[0]->isValid());
  EXPECT_EQ(app->ui()->activeSelections()->count(), 0u);
  ASSERT_EQ(forms()->allTSplines().size(), 1u);
  // The workbench's own list is used here because the result cannot be reached through an
  // observable FormFeature. It confirms that the consumed mesh really became the expected cage.
  EXPECT_EQ(forms()->allTSplines()[0]->cage().corners(), obj_quads(obj));
  EXPECT_EQ(log_count("AUTOB[1] featureless Direct/Form session accepted for command attempt / designType=0 / "
                      "activeEdit=objectType=Component, name=" + comp->name() + ", valid=True"),
            1);
  EXPECT_EQ(log_count("AUTOB[1] before: formSource=not observable / meshBodies=1 / tSplineBodies=0 / featurelessDirect=True"), 1);

  // A New Body conversion that keeps its mesh and shows no Form feature stays unverified: one
  // notice, the whole budget, then the cancel.
  host->consumeQuadMesh = false;
  auto kept = import(obj, "b.obj");
  const double t0 = steady->now();
  outcome = convert(kept, baseline, true);
  EXPECT_FALSE(outcome.ok);
  // The command did execute, so the short quiet stop does not apply and the wait must last the
  // full budget. The upper bound of one second more keeps it from running on far past that.
  EXPECT_GE(steady->now() - t0, 60.0);
  EXPECT_LT(steady->now() - t0, 61.0);
  // Finding the text at position 0 is a prefix test. It stops after "60." because the decimals
  // depend on the wait round in which the budget ran out.
  EXPECT_EQ(outcome.detail.rfind("no verified T-spline result within 60.", 0), 0u) << outcome.detail;
  EXPECT_NE(outcome.detail.find("s / tSplineBodies=0 / meshBodies 1->1 / targetRemaining=1 (exactTargets=1/1 / directValid=1 / "
                                "tokenMatches=1 / nameMatches=1) / featurelessDirect=True / executed=True / type=explicit"),
            std::string::npos)
      << outcome.detail;
  EXPECT_EQ(log_count("AUTOB[6] UNVERIFIED featureless Direct/Form native execution: no observable T-spline result and "
                      "source MeshBody remains. Waiting for target consumption or public tSplineBodies growth / meshBodies 1->1 / "
                      "exactTargets=1/1 / directValid=1 / tokenMatches=1 / nameMatches=1 / type=explicit / "
                      "command=TSplineConvertQuadMeshCommand / applied=row[conversionType"),
            1);
  EXPECT_EQ(host->count("NuCommands.CancelCmd"), 1);
  EXPECT_TRUE(kept[0]->isValid());
  EXPECT_TRUE(kept[0]->isLightBulbOn());
}

TEST_F(InSession, FeaturelessRouteNeedsADirectDesignAndASafeType) {
  auto meshes = import(grid_obj(1, 1));
  // A Parametric design without an observable Form: rejected before anything is touched.
  EXPECT_EQ(convert(meshes, 0, true).detail, "featureless Form route rejected because active product is not DirectDesignType");
  EXPECT_TRUE(log_lines().empty());
  // With an observable Form the featureless permission changes nothing.
  const int baseline = create_form();
  const auto outcome = convert(meshes, baseline, true);
  EXPECT_TRUE(outcome.ok);
  EXPECT_EQ(log_count("AUTOB[1] before: formSource=activeEditObject / meshBodies=1 / tSplineBodies=0 / featurelessDirect=False"), 1);

  struct Case {
    const char* status;
    const char* id;
    bool safe;
  };
  // The first two rows pass on their status whatever the command id is: TSpline2BRepCommand is
  // accepted as "explicit" but refused as "unresolved". In the other rows the id decides, and the
  // one with an underscore and hyphens shows that separators in it do no harm.
  const Case cases[] = {
      {"explicit", "TSpline2BRepCommand", true},          {"structural-rightmost", "X", true},
      {"unknown", "TSplineConvertQuadMeshCommand", true}, {"unresolved", "ConvertQuadMeshToTSplineCommand", true},
      {"", "TSpline_Mesh-To-TSplineCommand", true},       {"unresolved", "TSpline2BRepCommand", false},
      {"unresolved", "TSplineConvertMeshCommand", false}, {"unavailable", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(_featureless_convert_type_is_safe(c.status, c.id), c.safe) << c.status << " " << c.id;
}

// ---- failures ---------------------------------------------------------------------------------

TEST_F(InSession, AnExtraBodyIsRejectedAndTakenBackKeepingTheSessionAndItsEarlierBodies) {
  auto earlier = import(grid_obj(1, 1), "earlier.obj");
  const int baseline = create_form();
  auto form = platform::FormFeature::cast(design->activeEditObject());
  ASSERT_TRUE(convert(earlier, baseline).ok);
  ASSERT_EQ(form->tSplineBodies()->count(), 1u);

  auto meshes = import(grid_obj(2, 1), "one.obj");
  form_switches().extraBody = true;
  // The Form already holds one body, so the two that appear now take the count from 1 to 3. The
  // check compares the growth, 2, with the single input mesh, not the total.
  const auto outcome = convert(meshes, baseline);
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.detail,
            "observable Form conversion created an unexpected T-spline body count: added=2 / input MeshBodies=1. The one-body "
            "contract is not verified.");
  EXPECT_EQ(log_count("AUTOB[6] REJECTED " + outcome.detail), 1);
  EXPECT_EQ(log_count("AUTOB[6] T-spline bodies of the failed attempt deleted: 2"), 1);
  EXPECT_EQ(design->activeEditObject(), form);
  ASSERT_EQ(form->tSplineBodies()->count(), 1u);
  // The size identifies the survivor: the earlier mesh has one quad, whereas a body left from the
  // rejected 2 x 1 mesh would have two.
  EXPECT_EQ(cage_of(form->tSplineBodies()->item(0)).size(), 1u);
  EXPECT_TRUE(meshes[0]->isLightBulbOn());  // nothing hidden
  EXPECT_EQ(host->count("NuCommands.CancelCmd"), 0);
}

TEST_F(InSession, AFormWhoseBodiesCannotBeReadAsTheAttemptStartsLosesNoneOfThem) {
  auto earlier = import(grid_obj(1, 1), "earlier.obj");
  const int baseline = create_form();
  auto form = platform::FormFeature::cast(design->activeEditObject());
  ASSERT_TRUE(convert(earlier, baseline).ok);
  // The token is kept from before the failures, so the checks in the loop can tell that the
  // remaining first body is the user's own and not a newly made one in its place.
  const std::string users_body = form->tSplineBodies()->item(0)->entityToken();

  // The count before the attempt reads; the bodies it is told apart from do not, once (they are
  // read again before the command starts) or twice (the attempt goes without them).
  const struct {
    int unreadable;
    std::size_t bodies_after;
    int deleted_lines;
  } cases[] = {{1, 1u, 1}, {2, 3u, 0}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.unreadable);
    auto meshes = import(grid_obj(2, 1), "one" + std::to_string(++n) + ".obj");
    form_switches().extraBody = true;
    // The log is not emptied between rounds, so only the difference to this count belongs to the
    // current attempt.
    const int deleted_before = log_count("AUTOB[6] T-spline bodies of the failed attempt deleted: 2");
    // The last argument lets one read through before the fault begins, which is the count at the
    // start of the attempt. The reads after it fail as many times as the row says.
    Faults::instance().arm("FormFeature.tSplineBodies", FaultKind::Throw, c.unreadable, 1);
    const auto outcome = convert(meshes, baseline);
    // The fault must be disarmed before the checks, which read the same tSplineBodies member, and
    // the switches are reset so that the next import and attempt start from the host's normal
    // behaviour.
    Faults::instance().clear();
    form_switches() = {};
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.detail.rfind("observable Form conversion created an unexpected T-spline body count: added=2", 0), 0u);
    // Without knowing what the Form held, the rejected attempt's bodies cannot be told from the
    // user's: then none is deleted.
    EXPECT_EQ(log_count("AUTOB[6] T-spline bodies of the failed attempt deleted: 2") - deleted_before, c.deleted_lines);
    ASSERT_EQ(form->tSplineBodies()->count(), c.bodies_after);
    EXPECT_EQ(form->tSplineBodies()->item(0)->entityToken(), users_body);
    EXPECT_EQ(design->activeEditObject(), form);
  }
}

TEST_F(InSession, WhatTheHostRefusesEndsInItsOwnOutcome) {
  // An empty list and a list holding only a null end alike, since nulls do not count as meshes.
  // Neither gets as far as a log line.
  EXPECT_EQ(convert({}, 0).detail, "no valid MeshBody");
  EXPECT_EQ(convert({nullptr}, 0).detail, "no valid MeshBody");
  EXPECT_TRUE(log_lines().empty());

  auto meshes = import(grid_obj(1, 1), "a.obj");
  // A mesh inside a base feature cannot be selected: the other one stays selected.
  auto feature = comp->features()->baseFeatures()->add();
  // The mesh can be added to the base feature only as part of its edit, and that edit is finished
  // again before Create Form opens its own session.
  ASSERT_TRUE(feature->startEdit());
  zrv_test::write_text(root_dir() / "bf.obj", grid_obj(1, 1));
  auto inside = comp->meshBodies()->add((root_dir() / "bf.obj").string(), platform::MeshUnits::CentimeterMeshUnit, feature);
  ASSERT_TRUE(feature->finishEdit());
  const int baseline = create_form();
  EXPECT_EQ(convert({meshes[0], inside->item(0)}, baseline).detail, "selection 1/2 inside form session");
  EXPECT_TRUE(logged_prefix("AUTOB[2] MeshBody selection failed: "));
  EXPECT_EQ(app->ui()->activeSelections()->count(), 1u);

  // No convert command at all.
  form_switches().missing = true;
  // All five ids are tried in the order listed, and the reason at the end is the one given for the
  // last of them.
  EXPECT_EQ(convert(meshes, baseline).detail,
            "convert command not started: Could not start the command (tried: TSplineConvertQuadMeshCommand, "
            "TSplineConvertMeshCommand, ConvertQuadMeshToTSplineCommand, TSplineMeshToTSplineCommand, TSpline2BRepCommand): "
            "Commands.Start: there is no command TSpline2BRepCommand");
  form_switches().missing = false;

  // The commit refused: the command stays active, no cancel.
  Faults::instance().arm("Application.executeTextCommand", FaultKind::Throw, 1, 2);
  // The fault skips two calls so that the start of the command still goes through and the refusal
  // meets the commit. An earlier fault would end in the start error checked above.
  EXPECT_EQ(convert(meshes, baseline).detail, "commit failed: injected fault: Application.executeTextCommand");
  EXPECT_EQ(app->ui()->activeCommand(), "TSplineConvertQuadMeshCommand");
  EXPECT_EQ(host->count("NuCommands.CancelCmd"), 0);
  EXPECT_TRUE(_preset_hook_ids(kFormConvertHookKind).empty());
}

TEST_F(InSession, ADialogThatMakesNothingWaitsTheBudgetOneThatNeverOpensStopsWhenQuiet) {
  // Face 1 2 3 4 is a quad and face 1 3 2 a triangle, so this is not a pure quad mesh. The dialog
  // opens and executes but makes no T-spline body.
  auto tri = import("v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\nf 1 3 2\n", "tri.obj");
  const int baseline = create_form();
  double t0 = steady->now();
  auto outcome = convert(tri, baseline);
  EXPECT_GE(steady->now() - t0, 60.0);
  EXPECT_EQ(outcome.detail.rfind("no verified T-spline result within 60.", 0), 0u) << outcome.detail;
  EXPECT_NE(outcome.detail.find("s / tSplineBodies=0 / meshBodies 1->1 / targetRemaining=1 (exactTargets=1/1 / directValid=1 / "
                                "tokenMatches=1 / nameMatches=1) / featurelessDirect=False / executed=True / type=explicit"),
            std::string::npos)
      << outcome.detail;
  EXPECT_EQ(host->count("NuCommands.CancelCmd"), 1);

  // A dialog that never comes up and a commit that makes nothing: the quiet timeout is
  // min(max(5, timeout), 8) seconds.
  auto meshes = import(grid_obj(1, 1));
  form_switches().createdAfterPumps = 1000000;
  form_switches().failCommit = true;
  // Timeout 2 is raised to the floor of 5, 6 lies between the limits and stays, and 60 and 100 are
  // both cut to 8.
  for (const auto& [timeout, quiet] : std::vector<std::pair<double, double>>{{2.0, 5.0}, {6.0, 6.0}, {60.0, 8.0}, {100.0, 8.0}}) {
    t0 = steady->now();
    outcome = convert(meshes, baseline, false, timeout);
    EXPECT_GE(steady->now() - t0, quiet) << timeout;
    EXPECT_LT(steady->now() - t0, quiet + 0.2) << timeout;
    EXPECT_EQ(outcome.detail.rfind("no verified T-spline result within ", 0), 0u) << outcome.detail;
    EXPECT_NE(outcome.detail.find("/ executed=False / type=unknown / applied="), std::string::npos) << outcome.detail;
  }
  EXPECT_TRUE(logged_prefix("AUTOB[6] evidence-free conversion wait stopped after 8."));
  // Two of the four runs stop at 8 seconds, and rounding may print either as 8.0 or 8.1. The two
  // counts are therefore added and only their sum is fixed.
  EXPECT_EQ(log_count("AUTOB[6] evidence-free conversion wait stopped after 8.0s / command=TSplineConvertQuadMeshCommand / "
                      "active=SelectCommand / created=False / executed=False") +
                log_count("AUTOB[6] evidence-free conversion wait stopped after 8.1s / command=TSplineConvertQuadMeshCommand / "
                          "active=SelectCommand / created=False / executed=False"),
            2);
}

TEST_F(InSession, WithoutThePresetTheRememberedWrongDirectionMakesNothing) {
  auto meshes = import(grid_obj(2, 1));
  const int baseline = create_form();
  // The host remembers T-Spline to BRep and no preset changes it: nothing to observe.
  const double t0 = steady->now();
  // The false switches the preset off, so the remembered entry 0 is committed as it stands. The
  // run ends at the 8 second quiet stop instead of using the 60 second budget.
  const auto outcome = _convert_quadmesh_in_open_form_v1733(app, app->ui(), comp, meshes, false, 60.0, baseline);
  EXPECT_FALSE(outcome.ok);
  EXPECT_GE(steady->now() - t0, 8.0);
  EXPECT_LT(steady->now() - t0, 8.2);
  EXPECT_NE(outcome.detail.find("/ tSplineBodies=0 / meshBodies 1->1 / targetRemaining=1"), std::string::npos) << outcome.detail;
  EXPECT_EQ(forms()->allTSplines().size(), 0u);
  EXPECT_EQ(host->settings()["TSplineConvertQuadMeshCommand"]["conversionType"], 0);
  EXPECT_EQ(log_count("Form Convert preset handlers attached"), 0);
}

TEST_F(InSession, HooksTheCallerConnectedStayTheCallers) {
  auto meshes = import(grid_obj(2, 1));
  const int baseline = create_form();
  // The hooks are connected before the conversion, which is itself told not to preset. They alone
  // turn the dialog to the right direction, and they must still be attached afterwards.
  _attach_tspline_convert_preset_handlers(app, app->ui());
  const auto outcome = _convert_quadmesh_in_open_form_v1733(app, app->ui(), comp, meshes, false, 60.0, baseline);
  EXPECT_TRUE(outcome.ok) << outcome.detail;
  EXPECT_EQ(_preset_hook_ids(kFormConvertHookKind), std::vector<std::string>{"TSplineConvertQuadMeshCommand"});
}

TEST_F(InSession, EscLeavesAfterTheAttemptsOwnCleanUpWithTheSessionOpen) {
  auto meshes = import(grid_obj(2, 2) + second_piece(2, 2));
  const int baseline = create_form();
  auto form = platform::FormFeature::cast(design->activeEditObject());
  // The second body would come one pump after the first, so at the moment of the abort the command
  // still has work left.
  form_switches().bodiesAfterPumps = 2;
  form_switches().bodiesPerPump = 1;
  // Esc is held in the third round, whose pump brought the first body.
  host->keyboard()->holdAfterQueries(27, 2);
  EXPECT_THROW(convert(meshes, baseline), UserAbort);
  EXPECT_EQ(log_count("AUTOB[6] T-spline bodies of the failed attempt deleted: 1"), 1);
  // These extra pumps give a command that was not really cancelled the chance to deliver its
  // second body. The count of 0 after them shows that it was stopped, not merely cleaned up once.
  for (int i = 0; i < 10; ++i) app->doEvents();
  EXPECT_EQ(form->tSplineBodies()->count(), 0u);
  EXPECT_TRUE(form->isValid());
  EXPECT_EQ(design->activeEditObject(), form);
  EXPECT_EQ(host->count("NuCommands.CancelCmd"), 1);
  EXPECT_TRUE(_preset_hook_ids(kFormConvertHookKind).empty());
  EXPECT_TRUE(meshes[0]->isLightBulbOn());
}

// ---- the evidence -----------------------------------------------------------------------------

TEST_F(InSession, TargetStatusByValidityTokenAndName) {
  auto meshes = import(grid_obj(1, 1) + second_piece(1, 1));
  ASSERT_EQ(meshes.size(), 2u);
  // The same body twice: two records, one token.
  auto targets = _prepare_quad_mesh_targets({meshes[0], meshes[0], nullptr});
  ASSERT_EQ(targets.target_records.size(), 2u);
  EXPECT_EQ(targets.target_tokens.size(), 1u);
  QuadMeshConversionEvidence twice(app, comp, std::nullopt, targets, nullptr);
  auto status = twice._target_mesh_status();
  EXPECT_EQ(status.remaining, 2);
  // Validity is counted per record, giving 2, while tokens and names are counted once for the same
  // body, giving 1 each. The remaining number follows the 2.
  EXPECT_EQ(status.detail, "exactTargets=2/2 / directValid=2 / tokenMatches=1 / nameMatches=1");
  EXPECT_EQ(twice._mesh_count(), 2);
  EXPECT_EQ(twice._ts_bodies_now(), 0);

  // A consumed target whose name another body still carries counts as present by name.
  ASSERT_TRUE(meshes[1]->name(meshes[0]->name()));
  targets = _prepare_quad_mesh_targets({meshes[0]});
  // The targets were recorded while the mesh was still valid; its name could not be relied on
  // after the deletion. The renamed second body then matches that recorded name, so the target is
  // not taken as consumed.
  QuadMeshConversionEvidence named(app, comp, std::nullopt, targets, nullptr);
  ASSERT_TRUE(meshes[0]->deleteMe());
  status = named._target_mesh_status();
  EXPECT_EQ(status.remaining, 1);
  EXPECT_EQ(status.detail, "exactTargets=1/1 / directValid=0 / tokenMatches=0 / nameMatches=1");

  // Unreadable inventories: the collection's count, or one item.
  for (const char* member : {"MeshBodies.count", "MeshBodies.item"}) {
    Faults::instance().arm(member, FaultKind::Throw);
    status = named._target_mesh_status();
    EXPECT_FALSE(status.remaining) << member;
    EXPECT_EQ(status.detail, "root mesh inventory unreadable") << member;
  }
  Faults::instance().arm("MeshBodies.count", FaultKind::Throw);
  // An unreadable count is reported as -1, which keeps it apart from a design that really holds no
  // meshes.
  EXPECT_EQ(named._mesh_count(), -1);
  // A collection that reports bodies of which none is valid.
  Faults::instance().arm("MeshBodies.item", FaultKind::Empty);
  // Only the second mesh is left in the component, so one empty item leaves no valid body at all.
  // The counts equal those of a consumed target; the suffix about the inventory is what sets them
  // apart in the detail.
  status = named._target_mesh_status();
  EXPECT_FALSE(status.remaining);
  EXPECT_EQ(status.detail, "exactTargets=0/1 / directValid=0 / tokenMatches=0 / nameMatches=0 / inventory not readable");
}

TEST_F(InSession, HidingTheSourcesAndFollowingTheFormFeature) {
  auto meshes = import(grid_obj(1, 1) + second_piece(1, 1) + "v 20 0 0\nv 21 0 0\nv 21 1 0\nv 20 1 0\nf 9 10 11 12\n");
  ASSERT_EQ(meshes.size(), 3u);
  auto targets = _prepare_quad_mesh_targets(meshes);
  ASSERT_TRUE(meshes[2]->deleteMe());
  // The fault applies to the first mesh only. One refusal must not keep the later sources from
  // being hidden.
  Faults::instance().arm("MeshBody.isLightBulbOn", FaultKind::Fail);
  QuadMeshConversionEvidence evidence(app, comp, std::nullopt, targets, nullptr);
  evidence._hide_source_meshes();
  // The first refused the change; the second went dark; the deleted one was skipped.
  EXPECT_TRUE(meshes[0]->isLightBulbOn());
  EXPECT_FALSE(meshes[1]->isLightBulbOn());
  EXPECT_EQ(log_count("AUTOB[6] retained source MeshBody hidden after successful New Body conversion: 1"), 1);
  QuadMeshConversionEvidence none_left(app, comp, std::nullopt, _prepare_quad_mesh_targets({}), nullptr);
  none_left._hide_source_meshes();
  // The single line is the one from the first call, so hiding nothing adds no notice.
  EXPECT_EQ(log_lines().size(), 1u);

  // The Form feature held becomes invalid: the one in edit is found and kept.
  auto old_form = form_features()->add();
  ASSERT_TRUE(old_form->finishEdit());
  QuadMeshConversionEvidence follow(app, comp, std::nullopt, targets, old_form);
  ASSERT_TRUE(old_form->deleteMe());
  auto form = form_features()->add();
  // The conversion is done by hand here, without the route. The mesh is selected before the
  // command starts, and the direction is chosen before the commit, because the remembered entry
  // would make no T-spline.
  app->ui()->activeSelections()->add(meshes[0]);
  app->executeTextCommand("Commands.Start TSplineConvertQuadMeshCommand");
  host->userSelect("conversionType", 2);
  app->executeTextCommand("NuCommands.CommitCmd");
  EXPECT_EQ(follow._ts_bodies_now(), 1);
  EXPECT_EQ(follow.form_feat(), form);
  ASSERT_TRUE(form->finishEdit());
  // With the edit finished, the active edit object no longer leads to this Form. The count can be
  // read only because the previous call replaced the deleted feature with this one.
  EXPECT_EQ(follow._ts_bodies_now(), 1);  // still the same feature, no longer in edit
}

}  // namespace
