// The workbench's own commands as a host runs them: text commands, the Convert Mesh dialog,
// real BRep results from the mesh's polygons, undo and the fault switches.
#include <gtest/gtest.h>

#include "platform/api/brep.hpp"
#include "platform/api/native_inputs.hpp"
#include "tests/host/native/native_test_util.hpp"

using namespace native_test;

namespace {

class WorkbenchCommands : public NativeHostTest {
 protected:
  // Selects the meshes, opens Convert Mesh, chooses the method item and commits.
  void convert(const std::vector<Ptr<platform::MeshBody>>& meshes, int method) {
    auto sel = app->ui()->activeSelections();
    sel->clear();
    for (auto& m : meshes) sel->add(m);
    app->executeTextCommand("Commands.Start ParaMeshConvertCommand");
    app->doEvents();
    ASSERT_TRUE(host->userSelect("conversionMethod", method));
    app->executeTextCommand("NuCommands.CommitCmd");
    app->doEvents();
  }
};

double box_extent(const Ptr<platform::BRepBody>& b, int axis) {
  auto box = b->boundingBox();
  const auto mn = box->minPoint(), mx = box->maxPoint();
  return axis == 0 ? mx->x() - mn->x() : axis == 1 ? mx->y() - mn->y() : mx->z() - mn->z();
}

TEST_F(WorkbenchCommands, FacetedGivesOnePlanarFacePerQuadSewnOrganicMergesAPlane) {
  auto meshes = import(grid_obj(3, 2));
  ASSERT_EQ(meshes.size(), 1u);
  const int timeline = design->timeline()->count();
  convert(meshes, 0);
  auto bodies = breps();
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(bodies[0]->faces()->count(), 6u);
  // Sewn: the 6 quads of a 3 x 2 grid share their inner edges (17 edges, 12 vertices).
  EXPECT_EQ(bodies[0]->edges()->count(), 17u);
  EXPECT_EQ(bodies[0]->vertices()->count(), 12u);
  EXPECT_NEAR(bodies[0]->area(), 6.0, 1e-9);
  EXPECT_NEAR(box_extent(bodies[0], 0), 3.0, 1e-6);
  EXPECT_FALSE(meshes[0]->isLightBulbOn());  // the source mesh is hidden
  EXPECT_EQ(design->timeline()->count(), timeline + 1);
  EXPECT_EQ(app->ui()->activeCommand(), "SelectCommand");

  // Undo takes the body back, shows the mesh again and shortens the timeline.
  app->executeTextCommand("Commands.Start UndoCommand");
  EXPECT_TRUE(breps().empty());
  EXPECT_TRUE(meshes[0]->isLightBulbOn());
  EXPECT_EQ(design->timeline()->count(), timeline);

  // Organic: the faces on one plane become one face of the same area; the choice is remembered.
  convert(meshes, 2);
  bodies = breps();
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(bodies[0]->faces()->count(), 1u);
  EXPECT_NEAR(bodies[0]->area(), 6.0, 1e-9);
  EXPECT_EQ(host->settings()["ParaMeshConvertCommand"]["conversionMethod"], 2);
}

TEST_F(WorkbenchCommands, CurvedQuadsStaySeparateFacesAndTheNewBodyVariantKeepsTheMesh) {
  host->keepMesh = true;
  auto meshes = import(grid_obj(4, 1, 1.0, 0.1));
  convert(meshes, 2);
  auto bodies = breps();
  ASSERT_EQ(bodies.size(), 1u);
  // No two quads of a bent strip lie on one plane: nothing merges.
  EXPECT_EQ(bodies[0]->faces()->count(), 4u);
  EXPECT_NEAR(box_extent(bodies[0], 2), 1.6, 1e-6);
  EXPECT_TRUE(meshes[0]->isLightBulbOn());
}

TEST_F(WorkbenchCommands, ListingSelectionAndSwitches) {
  const std::string listing = app->executeTextCommand("DebugCommands.ListCommandDefinitions");
  EXPECT_NE(listing.find("ParaMeshConvertCommand\tConvert Mesh\n"), std::string::npos);
  EXPECT_THROW(app->executeTextCommand("Commands.Start NoSuchCommand"), platform::HostError);
  EXPECT_THROW(app->executeTextCommand("NuCommands.CommitCmd"), platform::HostError);
  EXPECT_THROW(app->executeTextCommand("Bogus.Text"), platform::HostError);

  convert_switches().refuseStart = true;
  EXPECT_THROW(app->executeTextCommand("Commands.Start ParaMeshConvertCommand"), platform::HostError);
  convert_switches().refuseStart = false;
  convert_switches().missing = true;
  EXPECT_THROW(app->executeTextCommand("Commands.Start ParaMeshConvertCommand"), platform::HostError);
  EXPECT_EQ(app->executeTextCommand("DebugCommands.ListCommandDefinitions").find("ParaMeshConvertCommand"), std::string::npos);
  convert_switches().missing = false;

  // A mesh inside a base feature cannot be selected.
  auto feature = comp->features()->baseFeatures()->add();
  ASSERT_TRUE(feature->startEdit());
  const auto path = root_dir() / "in_feature.obj";
  zrv_test::write_text(path, grid_obj(1, 1));
  auto inside = comp->meshBodies()->add(path.string(), platform::MeshUnits::CentimeterMeshUnit, feature);
  feature->finishEdit();
  ASSERT_EQ(inside->count(), 1u);
  EXPECT_THROW(app->ui()->activeSelections()->add(inside->item(0)), platform::HostError);

  // Bodies over several pumps, after a delay, with an extra one; the command stays active
  // until the last has arrived.
  auto meshes = import(grid_obj(2, 1) + "v 10 0 0\nv 11 0 0\nv 11 1 0\nv 10 1 0\nf 7 8 9 10\n", "two.obj");
  ASSERT_EQ(meshes.size(), 2u);
  convert_switches().bodiesAfterPumps = 2;
  convert_switches().bodiesPerPump = 1;
  convert_switches().extraBody = true;
  convert(meshes, 2);  // one pump after the commit: still waiting
  EXPECT_TRUE(breps().empty());
  EXPECT_EQ(app->ui()->activeCommand(), "ParaMeshConvertCommand");
  app->doEvents();
  app->doEvents();
  EXPECT_EQ(breps().size(), 1u);
  app->doEvents();
  app->doEvents();
  EXPECT_EQ(breps().size(), 3u);
  EXPECT_EQ(app->ui()->activeCommand(), "SelectCommand");

  // A failing commit makes nothing and ends the command.
  convert_switches() = {};
  convert_switches().failCommit = true;
  convert(meshes, 2);
  EXPECT_EQ(breps().size(), 3u);
  EXPECT_EQ(app->ui()->activeCommand(), "SelectCommand");
}

TEST_F(WorkbenchCommands, TheDialogsRowsCarryTextsUnlessShownAsIcons) {
  app->executeTextCommand("Commands.Start ParaMeshConvertCommand");
  auto dialog = host->dialog();
  ASSERT_TRUE(dialog);
  auto method = std::dynamic_pointer_cast<platform::ChoiceCommandInput>(dialog->inputs()->itemById("conversionMethod"));
  ASSERT_TRUE(method);
  EXPECT_EQ(method->listItems()->count(), 3u);
  EXPECT_EQ(method->selectedItem()->name(), "Faceted");
  EXPECT_TRUE(method->listItems()->item(2)->isSelected(true));
  EXPECT_EQ(method->selectedItem()->name(), "Organic");
  EXPECT_FALSE(method->listItems()->item(0)->isSelected());
  app->executeTextCommand("NuCommands.CancelCmd");
  EXPECT_FALSE(host->dialog());
  EXPECT_EQ(app->ui()->activeCommand(), "SelectCommand");

  convert_switches().unlabelledMethod = true;
  app->executeTextCommand("Commands.Start ParaMeshConvertCommand");
  auto row = std::dynamic_pointer_cast<platform::DescribedCommandInput>(host->dialog()->inputs()->itemById("row2"));
  ASSERT_TRUE(row);
  EXPECT_EQ(row->name(), "");
  // Starting a command while another runs ends the first one.
  app->executeTextCommand("Commands.Start ParaMeshConvertCommand");
  EXPECT_EQ(app->ui()->activeCommand(), "ParaMeshConvertCommand");
  EXPECT_TRUE(app->ui()->terminateActiveCommand());
  EXPECT_FALSE(host->dialog());
}

}  // namespace
