// Mesh bodies to BRep bodies through the workbench's Convert Mesh, driven as the deferred
// conversion drives it: the preset hooks, the method plan with undo, the user's first setup,
// and each failure ending.
#include <gtest/gtest.h>

#include "platform/api/brep.hpp"
#include "platform/workbench/clock.hpp"
#include "platform/workbench/fixtures.hpp"
#include "tests/host/native/native_test_util.hpp"
#include "zr_vx_core/host/mesh_convert.hpp"
#include "zr_vx_core/host/native_commands.hpp"
#include "zr_vx_core/shell/errors.hpp"

using namespace native_test;
using namespace zr_vx_core;
using platform::workbench::FaultKind;
using platform::workbench::Faults;

namespace {

class MeshConvert : public NativeHostTest {
 protected:
  MeshBrepConversion run(const std::vector<Ptr<platform::MeshBody>>& meshes, bool commit = true, double wait = 300.0) {
    return _convert_meshbody_to_brep(app, app->ui(), comp, meshes, commit, wait);
  }
  int created_handlers() const {
    return static_cast<int>(app->ui()->definitions()->find("ParaMeshConvertCommand")->createdEvent()->handlers().size());
  }
  std::string run_error(const std::vector<Ptr<platform::MeshBody>>& meshes, double wait = 300.0) {
    try {
      run(meshes, true, wait);
    } catch (const std::runtime_error& e) {
      return e.what();
    }
    return "no error";
  }
};

TEST_F(MeshConvert, LabelledDialogIsPresetOrganicAndTheFirstEntryIsAccepted) {
  auto meshes = import(grid_obj(3, 2));
  const auto result = run(meshes);
  ASSERT_EQ(result.brep_bodies.size(), 1u);
  auto body = result.brep_bodies[0];
  EXPECT_EQ(body->name(), "ZR_MeshBRep_001");
  EXPECT_EQ(body->faces()->count(), 1u);
  EXPECT_NEAR(body->area(), 6.0, 1e-9);
  EXPECT_TRUE(body->isVisible());
  EXPECT_EQ(result.method_label,
            "ParaMeshConvertCommand / text match / remembered setting / preset=operation=Parametric -> Parametric; "
            "method=Organic -> Organic; resolution=rightmost(highest) -> High; accuracy=rightmost(highest) -> High");
  EXPECT_EQ(state()._mesh_convert_probe.status, "organic");
  EXPECT_FALSE(state()._mesh_convert_forced_index.has_value());
  EXPECT_EQ(log_count("Convert Mesh accepted via ParaMeshConvertCommand (text match / remembered setting) / maxFacesPerBody=1 / probe=organic"), 1);
  EXPECT_EQ(log_count("Convert Mesh command input inventory:"), 1);
  // The hooks went with the conversion: a dialog the user opens later is left alone.
  EXPECT_EQ(created_handlers(), 0);
  EXPECT_TRUE(_preset_hook_ids(kMeshConvertHookKind).empty());
  EXPECT_EQ(host->undos(), 0);
}

TEST_F(MeshConvert, HooksNeverPileUpOnADefinition) {
  _attach_mesh_convert_preset_handlers(app, app->ui());
  _attach_mesh_convert_preset_handlers(app, app->ui());
  EXPECT_EQ(created_handlers(), 1);
  // Form Convert's id holds "mesh" and "convert" too, but is no look-alike of Convert Mesh.
  EXPECT_EQ(_preset_hook_ids(kMeshConvertHookKind), std::vector<std::string>{"ParaMeshConvertCommand"});
  EXPECT_EQ(log_count("Convert Mesh preset handlers attached: ['ParaMeshConvertCommand']"), 2);
  // The dialog opened for the user stays preset; its hook stays until the next conversion.
  auto meshes = import(grid_obj(1, 1));
  const auto opened = run(meshes, false);
  EXPECT_TRUE(opened.brep_bodies.empty());
  EXPECT_EQ(opened.method_label, "ParaMeshConvertCommand");
  ASSERT_TRUE(host->dialog());
  auto method = std::dynamic_pointer_cast<platform::ChoiceCommandInput>(host->dialog()->inputs()->itemById("conversionMethod"));
  EXPECT_EQ(method->selectedItem()->name(), "Organic");
  EXPECT_EQ(created_handlers(), 1);
  EXPECT_EQ(host->commits(), 0);
}

TEST_F(MeshConvert, IconRowFollowsThePlanUndoingFacetedResults) {
  convert_switches().unlabelledMethod = true;
  auto meshes = import(grid_obj(3, 2));
  const int timeline = design->timeline()->count();
  const auto result = run(meshes);
  ASSERT_EQ(result.brep_bodies.size(), 1u);
  EXPECT_EQ(result.brep_bodies[0]->faces()->count(), 1u);
  // Remembered Faceted, then forced item 0 (Faceted) rejected; forced item 2 (Organic) accepted.
  EXPECT_EQ(result.method_label.rfind("ParaMeshConvertCommand / forced method icon #3 / preset=", 0), 0u)
      << result.method_label;
  EXPECT_EQ(log_count("Convert Mesh rejected: 6 faces/body via ParaMeshConvertCommand (text match / remembered setting) -> undo and retry"), 1);
  EXPECT_EQ(log_count("Convert Mesh rejected: 6 faces/body via ParaMeshConvertCommand (forced method icon #1) -> undo and retry"), 1);
  EXPECT_EQ(log_count("Convert Mesh forced method index 2: row[row2 ButtonRowCommandInput ButtonRowComm] item#2 ()"), 1);
  EXPECT_EQ(host->undos(), 2);
  EXPECT_EQ(breps().size(), 1u);
  EXPECT_EQ(design->timeline()->count(), timeline + 1);
  EXPECT_EQ(state()._mesh_convert_probe.status, "unknown");  // an icon row cannot be read back
  // The host remembers the item that was forced last.
  EXPECT_EQ(host->settings()["ParaMeshConvertCommand"]["row2"], 2);
}

TEST_F(MeshConvert, InADirectDesignARejectedResultIsDeletedNotUndone) {
  design->designType(platform::DesignTypes::DirectDesignType);
  convert_switches().unlabelledMethod = true;
  auto meshes = import(grid_obj(3, 2));
  const auto result = run(meshes);
  ASSERT_EQ(result.brep_bodies.size(), 1u);
  EXPECT_EQ(host->undos(), 0);
  EXPECT_EQ(host->count("Commands.Start UndoCommand"), 0);
  EXPECT_EQ(log_count("Wrong-method result removed directly because Undo was unavailable."), 2);
  EXPECT_EQ(breps().size(), 1u);
}

TEST_F(MeshConvert, UserSetsTheDialogWhenTheMethodRowCannotBeForced) {
  convert_switches().unlabelledMethod = true;
  Faults::instance().arm("ListItem.isSelected.set", FaultKind::Fail, 1000);
  Faults::instance().arm("ChoiceCommandInput.selectedItem.set", FaultKind::Fail, 1000);
  auto meshes = import(grid_obj(3, 2));
  // The user waits a little, then chooses Organic and presses OK.
  int pumps = 0;
  host->userAtDialog = [&](platform::workbench::NativeHost& h) {
    if (++pumps < 20) return;
    Faults::instance().clear();
    h.userSelect("row2", 2);
    h.userCommit();
  };
  const auto result = run(meshes);
  ASSERT_EQ(result.brep_bodies.size(), 1u);
  EXPECT_EQ(result.method_label, "ParaMeshConvertCommand / manual first-time setup (remembered by Fusion)");
  EXPECT_EQ(result.brep_bodies[0]->name(), "ZR_MeshBRep_001");
  EXPECT_EQ(log_count("Convert Mesh method row unavailable (forced method icon #1): ParaMeshConvertCommand"), 1);
  EXPECT_EQ(log_count("Convert Mesh accepted via interactive setup / maxFacesPerBody=1"), 1);
  ASSERT_EQ(app->ui()->boxes().size(), 1u);
  EXPECT_EQ(app->ui()->boxes()[0].title, "ZR Vantro - First Convert Mesh setup");
  EXPECT_EQ(breps().size(), 1u);  // the faceted first try was taken back
}

TEST_F(MeshConvert, WithoutAMethodRowTheFirstThreeItemRowIsForcedAndAFacetedManualRunFails) {
  convert_switches().noMethodRow = true;
  auto meshes = import(grid_obj(3, 2));
  // The user presses OK once told to set the dialog by hand.
  host->userAtDialog = [this](platform::workbench::NativeHost& h) {
    if (!app->ui()->boxes().empty()) h.userCommit();
  };
  const std::string msg = run_error(meshes);
  EXPECT_EQ(msg, "A consolidated Organic conversion could not be reached (still max 6 faces/body after manual setup).\n"
                 "Confirm Method=Organic, Resolution=High and Accuracy=Highest.\nDetailed log: " +
                     state().LOG_PATH +
                     "\nPrevious error: Conversion was not consolidated Organic BRep (max 6 faces/body, attempt=forced method icon #2).");
  // Resolution and accuracy rows have three items each: the first of them stands in for the method row.
  EXPECT_EQ(log_count("Convert Mesh method row: 2 three-item candidates; using first"), 3);
  EXPECT_EQ(host->undos(), 4);
  EXPECT_TRUE(breps().empty());
}

TEST_F(MeshConvert, FailureEndings) {
  // No mesh at all: four attempts and the interactive run fail before any command starts.
  EXPECT_EQ(run_error({}), "No MeshBody is available for conversion.");
  EXPECT_EQ(log_count("Convert Mesh attempt ("), 4);
  EXPECT_EQ(host->textCommands().size(), 0u);

  // A mesh inside a base feature cannot be selected.
  auto feature = comp->features()->baseFeatures()->add();
  feature->startEdit();
  const auto path = root_dir() / "bf.obj";
  zrv_test::write_text(path, grid_obj(1, 1));
  auto inside = comp->meshBodies()->add(path.string(), platform::MeshUnits::CentimeterMeshUnit, feature);
  feature->finishEdit();
  EXPECT_EQ(run_error({inside->item(0)}), "The MeshBody could not be selected (a BaseFeature mesh cannot be converted).");

  // The command missing: the start error of every attempt, then of the interactive run.
  auto meshes = import(grid_obj(1, 1));
  convert_switches().missing = true;
  host->switches("TSplineConvertQuadMeshCommand").missing = true;
  EXPECT_EQ(run_error(meshes).rfind("Could not start the command (tried: ParaMeshConvertCommand): ", 0), 0u);
  convert_switches().missing = false;
}

TEST_F(MeshConvert, ACommitThatMakesNothingTimesOutOnTheClock) {
  auto meshes = import(grid_obj(1, 1));
  convert_switches().failCommit = true;
  const double t0 = steady->now();
  const std::string msg = run_error(meshes);
  // Every attempt waits its 300 s on the host's clock; the interactive dialog is never confirmed.
  EXPECT_EQ(msg, "Timed out after 300 seconds while waiting for Convert Mesh.");
  EXPECT_GE(steady->now() - t0, 4 * 300.0 + 300.0);
  EXPECT_EQ(log_count("Convert Mesh attempt (text match / remembered setting) raised: Convert Mesh did not create a BRep "
                      "(command=ParaMeshConvertCommand / wait=300.0s / method=organic / preset=['operation=Parametric -> "
                      "Parametric', 'method=Organic -> Organic', 'resolution=rightmost(highest) -> High', "
                      "'accuracy=rightmost(highest) -> High'])."),
            1);
  EXPECT_EQ(app->ui()->activeCommand(), "SelectCommand");
}

TEST_F(MeshConvert, LateBodiesOverSeveralPumpsAreAllTaken) {
  auto meshes = import(grid_obj(2, 1) + "v 10 0 0\nv 11 0 0\nv 11 1 0\nv 10 1 0\nf 7 8 9 10\n");
  ASSERT_EQ(meshes.size(), 2u);
  convert_switches().bodiesAfterPumps = 7;
  convert_switches().bodiesPerPump = 1;
  const auto result = run(meshes);
  ASSERT_EQ(result.brep_bodies.size(), 2u);
  EXPECT_EQ(result.brep_bodies[0]->name(), "ZR_MeshBRep_001");
  EXPECT_EQ(result.brep_bodies[1]->name(), "ZR_MeshBRep_002");
  EXPECT_EQ(result.brep_bodies[1]->faces()->count(), 1u);
}

TEST_F(MeshConvert, AnExtraBodyRejectsTheAttemptAndIsDeleted) {
  auto meshes = import(grid_obj(1, 1));
  convert_switches().extraBody = true;
  const std::string msg = run_error(meshes, 0.0);
  EXPECT_EQ(log_count("Convert Mesh attempt (text match / remembered setting) raised: Convert Mesh created more BRep "
                      "bodies than meshes (command=ParaMeshConvertCommand / 2 > 1)."),
            1);
  // The user never confirms the setup dialog: the interactive wait ends at its 10 s floor.
  EXPECT_EQ(msg, "Timed out after 0 seconds while waiting for Convert Mesh.");
  EXPECT_TRUE(breps().empty());
}

// The bodies there before the command are told from those it made by their tokens: a user's
// body that reads as invalid while they are taken still counts, and a reading that fails part
// way (an empty or refused answer of the collection, its count or an item) stops the attempt
// before Convert Mesh starts, so the clean-up of a rejected attempt never deletes the user's body.
TEST_F(MeshConvert, TheCleanUpKeepsAUserBodyTheInventoryCouldNotRead) {
  design = platform::workbench::fixtures::box();
  app->setActiveProduct(design);
  comp = design->rootComponent();
  const auto user = breps();
  ASSERT_EQ(user.size(), 1u);
  const std::string token = user[0]->entityToken();
  auto meshes = import(grid_obj(1, 1));
  convert_switches().extraBody = true;
  for (const char* member : {"BRepBody.isValid", "Component.bRepBodies", "BRepBodies.count", "BRepBodies.item"})
    for (const FaultKind kind : {FaultKind::Empty, FaultKind::Throw}) {
      Faults::instance().arm(member, kind, 1);
      run_error(meshes, 0.0);
      Faults::instance().clear();
      const auto left = breps();
      ASSERT_EQ(left.size(), 1u) << member << ": the user's box is deleted, or a made body is left";
      EXPECT_EQ(left[0]->entityToken(), token) << member;
      EXPECT_TRUE(left[0]->isSolid()) << member;
      EXPECT_EQ(left[0]->faces()->count(), 6u) << member;
    }
  // A reading that fails stops its own attempt only: the next one reads the bodies again.
  const std::string unread =
      "Convert Mesh attempt (text match / remembered setting) raised: The design's BRep bodies could not be read "
      "before "
      "Convert Mesh.";
  const std::string next_rejected =
      "Convert Mesh attempt (forced method icon #1) raised: Convert Mesh created more BRep bodies than meshes "
      "(command=ParaMeshConvertCommand / 2 > 1).";
  const int unread_before = log_count(unread), rejected_before = log_count(next_rejected);
  Faults::instance().arm("BRepBodies.count", FaultKind::Empty, 1);
  run_error(meshes, 0.0);
  Faults::instance().clear();
  EXPECT_EQ(log_count(unread), unread_before + 1);
  EXPECT_EQ(log_count(next_rejected), rejected_before + 1);
}

TEST_F(MeshConvert, EscAfterTheFirstBodiesDeletesThemAndTriesNoOtherRoute) {
  auto meshes = import(grid_obj(1, 1) + "v 10 0 0\nv 11 0 0\nv 11 1 0\nv 10 1 0\nf 5 6 7 8\n");
  convert_switches().bodiesPerPump = 1;
  host->keyboard()->holdAfterQueries(27, 1);
  EXPECT_THROW(run(meshes), UserAbort);
  EXPECT_TRUE(breps().empty());
  for (int i = 0; i < 5; ++i) app->doEvents();
  EXPECT_TRUE(breps().empty());
  EXPECT_EQ(host->undos(), 0);
}

TEST_F(MeshConvert, EscLeavesAfterTheAttemptsOwnCleanUp) {
  auto meshes = import(grid_obj(2, 2));
  convert_switches().bodiesAfterPumps = 3;
  host->keyboard()->holdAfterQueries(27, 1);  // held from the second wait round on
  EXPECT_THROW(run(meshes), UserAbort);
  EXPECT_FALSE(state()._mesh_convert_forced_index.has_value());
  EXPECT_EQ(app->ui()->activeCommand(), "SelectCommand");
  EXPECT_EQ(host->count("NuCommands.CancelCmd"), 1);
  EXPECT_TRUE(app->ui()->boxes().empty());  // no other route
  EXPECT_EQ(created_handlers(), 0);
  // The cancelled command makes nothing more.
  for (int i = 0; i < 5; ++i) app->doEvents();
  EXPECT_TRUE(breps().empty());
  EXPECT_EQ(host->keyboard()->queries(), 2);
}

}  // namespace
