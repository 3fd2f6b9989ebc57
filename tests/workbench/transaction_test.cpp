// A command transaction returns the design to what it held when it began.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "geometry_helpers.hpp"
#include "platform/api/features.hpp"
#include "platform/api/mesh_body.hpp"
#include "platform/workbench/fixtures.hpp"
#include "platform/workbench/mesh_bodies.hpp"
#include "platform/workbench/operations.hpp"
#include "platform/workbench/transaction.hpp"

using namespace wbtest;
using platform::Point3D;
using platform::Vector3D;
namespace fx = platform::workbench::fixtures;
namespace fs = std::filesystem;

namespace {

// Two separate unit quads in z = 0, written in centimetres.
std::string two_quad_obj() {
  // The process id keeps test programs running at the same time from writing each other's file.
  // Within one process the name repeats, so each test writes the file anew and removes it at its
  // end.
  const fs::path p = fs::temp_directory_path() / ("zrv_transaction_" + std::to_string(::getpid()) + ".obj");
  std::ofstream out(p);
  // The faces share no vertex, so the import yields two mesh bodies, one quad each. OBJ counts
  // vertices from 1.
  out << "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 5 0 0\nv 6 0 0\nv 6 1 0\nv 5 1 0\nf 1 2 3 4\nf 5 6 7 8\n";
  return p.string();
}

}  // namespace

TEST(WorkbenchTransaction, RollbackUndoesSplitsImportsFeaturesAndDeletions) {
  // The switches are shared through one instance, so settings left by an earlier test are cleared
  // before importing.
  platform::workbench::MeshImportSwitches::instance().reset();
  auto design = fx::box(10.0, 8.0, 5.0);
  auto root = design->rootComponent();
  auto body = bodies(design)[0];
  const std::string obj = two_quad_obj();
  auto meshes = root->meshBodies();
  auto before_list = meshes->add(obj, platform::MeshUnits::CentimeterMeshUnit);
  ASSERT_EQ(before_list->count(), 2u);
  auto kept = before_list->item(0);
  auto deleted_later = before_list->item(1);
  const auto faces_before = allFaces(design).size();
  // Taken before the split, because afterwards each crossed face answers its token with two
  // pieces.
  std::vector<std::string> tokens;
  double area_before = 0.0;
  for (const auto& f : allFaces(design)) {
    tokens.push_back(f->entityToken());
    area_before += f->area();
  }
  const int timeline_before = design->timeline()->count();

  // Begins after the first import, so those two bodies belong to the state that must come back.
  platform::workbench::DesignTransaction tx(design);
  // Changes made inside the transaction.
  ASSERT_GE(platform::workbench::splitBodyByPlane(body, Point3D::create(4, 0, 0), Vector3D::create(1, 0, 0)), 4);
  auto made = meshes->add(obj, platform::MeshUnits::CentimeterMeshUnit);
  ASSERT_EQ(made->count(), 2u);
  auto feature = root->features()->baseFeatures()->add();
  ASSERT_TRUE(feature);
  ASSERT_TRUE(deleted_later->deleteMe());
  ASSERT_TRUE(kept->name("renamed"));
  ASSERT_GT(allFaces(design).size(), faces_before);
  // Two bodies from before, two made inside, one deleted.
  ASSERT_EQ(meshes->count(), 3u);

  tx.rollback();

  EXPECT_EQ(allFaces(design).size(), faces_before);
  double area_after = 0.0;
  for (const auto& f : allFaces(design)) area_after += f->area();
  // A split preserves total area, so this alone would not show that it was undone. The face count
  // and the token lookups do that; the area shows that no material was lost on the way back.
  EXPECT_NEAR(area_after, area_before, 1e-9);
  for (const auto& t : tokens) {
    auto found = design->findEntityByToken(t);
    ASSERT_EQ(found.size(), 1u) << t;  // each face is whole again
  }
  EXPECT_TRUE(body->isValid());
  EXPECT_EQ(meshes->count(), 2u);
  EXPECT_TRUE(kept->isValid());
  EXPECT_EQ(kept->name(), before_list->item(0)->name());
  EXPECT_NE(kept->name(), "renamed");
  // The handle held since before the deletion is valid again, and its mesh is back with its single
  // quad.
  EXPECT_TRUE(deleted_later->isValid());
  EXPECT_EQ(deleted_later->polygonMesh()->quadCount(), 1);
  // Whatever was created inside the transaction is gone, and handles to it report that they are no
  // longer valid.
  EXPECT_FALSE(made->item(0)->isValid());
  EXPECT_FALSE(made->item(1)->isValid());
  EXPECT_FALSE(feature->isValid());
  EXPECT_EQ(root->features()->baseFeatures()->count(), 0u);
  EXPECT_EQ(design->timeline()->count(), timeline_before);
  fs::remove(obj);
}

TEST(WorkbenchTransaction, TimelineCountsBaseFeaturesAndPlainImportsOfAParametricDesign) {
  platform::workbench::MeshImportSwitches::instance().reset();
  auto design = fx::box();
  auto root = design->rootComponent();
  const std::string obj = two_quad_obj();
  // The fixture's own body leaves no item, so the counts below start from zero.
  EXPECT_EQ(design->timeline()->count(), 0);
  root->meshBodies()->add(obj, platform::MeshUnits::CentimeterMeshUnit);
  EXPECT_EQ(design->timeline()->count(), 1);  // one import, two bodies: one item
  auto f = root->features()->baseFeatures()->add();
  EXPECT_EQ(design->timeline()->count(), 2);
  // Deleting the base feature takes its timeline item away too, leaving only the import's.
  ASSERT_TRUE(f->deleteMe());
  EXPECT_EQ(design->timeline()->count(), 1);
  // The switch keeps the item already recorded, so the count stays at 1 after the next import
  // instead of rising to 2.
  design->designType(platform::DesignTypes::DirectDesignType);
  root->meshBodies()->add(obj, platform::MeshUnits::CentimeterMeshUnit);
  EXPECT_EQ(design->timeline()->count(), 1);  // a direct design records no history
  fs::remove(obj);
}
