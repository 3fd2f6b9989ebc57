#include <gtest/gtest.h>

#include <set>

#include "tests/support/host_test_util.hpp"
#include "platform/api/features.hpp"
#include "zr_vx_core/host/entities.hpp"

using namespace zr_vx_core;
using namespace hostaccess_test;
namespace fixtures = platform::workbench::fixtures;

class Entities : public HostTest {};

TEST_F(Entities, CollectionsAreReadByIndexElseByIteration) {
  auto body = bodies_of(fixtures::box())[0];
  auto faces = body->faces();
  const auto direct = _iter_api_collection(faces);
  ASSERT_EQ(direct.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(direct[i], faces->item(i));

  // The second item fails: the indexed read is dropped and the collection iterated instead.
  arm("BRepFaces.item", FaultKind::Throw, 1, 1);
  const auto iterated = _iter_api_collection(faces);
  EXPECT_EQ(iterated, direct);

  // Neither the indexed read nor the iteration works: an empty list.
  arm("BRepFaces.count", FaultKind::Throw, 1);
  arm("BRepFaces.iterate", FaultKind::Throw, 1);
  EXPECT_TRUE(_iter_api_collection(faces).empty());

  // Empty handles answered by item are kept as they are.
  arm("BRepFaces.item", FaultKind::Empty, 1, 2);
  const auto with_gap = _iter_api_collection(faces);
  ASSERT_EQ(with_gap.size(), 6u);
  EXPECT_EQ(with_gap[2], nullptr);
  EXPECT_EQ(with_gap[3], direct[3]);

  EXPECT_TRUE(_iter_api_collection(Ptr<platform::BRepFaces>{}).empty());
}

TEST_F(Entities, NamesAndDisplayStateSwallowFailures) {
  auto body = bodies_of(fixtures::box())[0];
  _name_body(body, "ZR_MeshBRep_001");
  EXPECT_EQ(body->name(), "ZR_MeshBRep_001");
  EXPECT_EQ(_body_name(body), "ZR_MeshBRep_001");

  // An invalid body keeps its name; a refused write is swallowed.
  arm("BRepBody.isValid", FaultKind::Fail);
  _name_body(body, "renamed");
  EXPECT_EQ(body->name(), "ZR_MeshBRep_001");
  arm("BRepBody.name.set", FaultKind::Throw);
  EXPECT_NO_THROW(_name_body(body, "renamed"));
  EXPECT_EQ(body->name(), "ZR_MeshBRep_001");
  _name_body(Ptr<platform::BRepBody>{}, "x");

  _name_body(body, "");
  EXPECT_EQ(_body_name(body), "");
  arm("BRepBody.name", FaultKind::Throw);
  EXPECT_EQ(_body_name(body), "Body");
  EXPECT_EQ(_body_name(Ptr<platform::BRepBody>{}), "Body");

  // Hide with lock, then show: a refused light-bulb write does not stop the other two.
  _hide_body(body, true);
  EXPECT_FALSE(body->isLightBulbOn());
  EXPECT_FALSE(body->isVisible());
  EXPECT_FALSE(body->isSelectable());
  arm("BRepBody.isLightBulbOn.set", FaultKind::Throw);
  _show_body(body);
  EXPECT_FALSE(body->isLightBulbOn());
  EXPECT_TRUE(body->isSelectable());
  body->isLightBulbOn(true);
  EXPECT_TRUE(body->isVisible());  // the visibility write went through

  // Hiding without lock never touches selectability; showing with selectable false neither.
  _hide_body(body);
  EXPECT_FALSE(body->isVisible());
  EXPECT_TRUE(body->isSelectable());
  body->isSelectable(false);
  _show_body(body, false);
  EXPECT_TRUE(body->isLightBulbOn());
  EXPECT_FALSE(body->isSelectable());
  EXPECT_EQ(Faults::instance().calls("BRepBody.isSelectable.set"), 3);  // two here, one above

  EXPECT_NO_THROW(_show_body(Ptr<platform::BRepBody>{}));
  EXPECT_NO_THROW(_hide_body(Ptr<platform::BRepBody>{}, true));
}

TEST_F(Entities, TokensAndSubstituteKeys) {
  auto design = fixtures::box();
  auto body = bodies_of(design)[0];
  auto faces = faces_of(body);
  const std::string token = _body_token(body);
  EXPECT_FALSE(token.empty());
  EXPECT_EQ(token, body->entityToken());
  EXPECT_EQ(_entity_token(faces[0]), faces[0]->entityToken());
  EXPECT_EQ(_entity_token(Ptr<platform::Base>{}), "");
  arm("BRepFace.entityToken", FaultKind::Throw);
  EXPECT_EQ(_entity_token(faces[0]), "");

  // Unreadable: the serial number of the handle, stable for that handle, never reused.
  auto other = bodies_of(fixtures::box())[0];
  arm("BRepBody.entityToken", FaultKind::Throw, 3);
  const std::string k1 = _body_token(body);
  const std::string k2 = _body_token(body);
  const std::string k3 = _body_token(other);
  EXPECT_EQ(k1, std::to_string(body->serial()));
  EXPECT_EQ(k1, k2);
  EXPECT_NE(k1, k3);
  // An empty token is no identity either.
  arm("BRepBody.entityToken", FaultKind::Fail);
  EXPECT_EQ(_body_token(body), k1);
  EXPECT_EQ(_body_token(Ptr<platform::BRepBody>{}), "0");
  EXPECT_EQ(_body_token(Ptr<platform::BRepBody>{}), _body_token(Ptr<platform::BRepBody>{}));
}

TEST_F(Entities, BodiesOfFacesAndFacesOfBodies) {
  // Four open B-spline bodies of one face each.
  auto cage = platform::workbench::WorkbenchDesign::fromStepFile(
      zrv_test::step_model_path("splinecage.stp"));
  auto bodies = bodies_of(cage);
  ASSERT_EQ(bodies.size(), 4u);
  auto box = bodies_of(fixtures::box())[0];
  auto box_faces = faces_of(box);
  auto a = faces_of(bodies[0])[0], b = faces_of(bodies[1])[0];

  // A1, B1, A2 gives A, B; a face whose body cannot be read contributes nothing.
  auto uniq = _unique_bodies_from_faces({box_faces[0], a, box_faces[3], nullptr, b, a});
  ASSERT_EQ(uniq.size(), 3u);
  EXPECT_EQ(_body_token(uniq[0]), _body_token(box));
  EXPECT_EQ(_body_token(uniq[1]), _body_token(bodies[0]));
  EXPECT_EQ(_body_token(uniq[2]), _body_token(bodies[1]));
  arm("BRepFace.body", FaultKind::Throw);
  EXPECT_EQ(_unique_bodies_from_faces({a, b}).size(), 1u);
  EXPECT_EQ(_body_from_face(nullptr), nullptr);
  EXPECT_TRUE(_unique_bodies_from_faces({}).empty());

  // Faces body after body, in index order; the fourth face of the box fails to read.
  auto all = _faces_from_bodies({box, bodies[2]});
  ASSERT_EQ(all.size(), 7u);
  EXPECT_EQ(all[6], faces_of(bodies[2])[0]);
  arm("BRepFaces.item", FaultKind::Throw, 1, 3);
  auto partial = _faces_from_bodies({box, nullptr, bodies[2], bodies[3]});
  ASSERT_EQ(partial.size(), 5u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(partial[i], box_faces[i]);
  EXPECT_EQ(partial[3], faces_of(bodies[2])[0]);
  EXPECT_EQ(partial[4], faces_of(bodies[3])[0]);
  // An invalid body gives no faces.
  arm("BRepBody.isValid", FaultKind::Fail);
  EXPECT_EQ(_faces_from_bodies({box, bodies[3]}).size(), 1u);
}

TEST_F(Entities, ObjectCollectionsKeepPresentItemsInOrder) {
  auto faces = faces_of(fixtures::box());
  auto coll = _object_collection(std::vector<Ptr<platform::BRepFace>>{faces[2], nullptr, faces[0]});
  ASSERT_EQ(coll->count(), 2u);
  EXPECT_EQ(coll->item(0), faces[2]);
  EXPECT_EQ(coll->item(1), faces[0]);
  EXPECT_EQ(_object_collection()->count(), 0u);
}

TEST_F(Entities, BodyInventoryIsOneLogEntry) {
  auto app = platform::workbench::WorkbenchApp::install();
  auto cage = platform::workbench::WorkbenchDesign::fromStepFile(
      zrv_test::step_model_path("splinecage.stp"));
  app->setActiveProduct(cage);
  auto bodies = bodies_of(cage);
  bodies[1]->isLightBulbOn(false);
  std::vector<std::string> names;
  for (const auto& b : bodies) names.push_back(b->name());

  _log_body_inventory("execute end");
  // The second body's face count cannot be read: its row only is replaced.
  arm("BRepFaces.count", FaultKind::Throw, 1, 1);
  _log_body_inventory("deferred end");
  const auto lines = log_lines();
  ASSERT_EQ(lines.size(), 2u);
  std::string row0 = names[0] + " vis=True solid=False faces=1";
  std::string row1 = names[1] + " vis=False solid=False faces=1";
  std::string row2 = names[2] + " vis=True solid=False faces=1";
  std::string row3 = names[3] + " vis=True solid=False faces=1";
  EXPECT_EQ(lines[0], "BODY INVENTORY [execute end]: " + row0 + " | " + row1 + " | " + row2 +
                          " | " + row3);
  EXPECT_EQ(lines[1], "BODY INVENTORY [deferred end]: " + row0 + " | <unreadable body> | " +
                          row2 + " | " + row3);

  // A solid of six faces, and an empty design.
  app->setActiveProduct(fixtures::box());
  _log_body_inventory("solid");
  app->setActiveProduct(platform::workbench::WorkbenchDesign::create());
  _log_body_inventory("empty");
  const auto more = log_lines();
  ASSERT_EQ(more.size(), 4u);
  EXPECT_NE(more[2].find(" vis=True solid=True faces=6"), std::string::npos);
  EXPECT_EQ(more[3], "BODY INVENTORY [empty]: none");

  // No design, or a failing root component: nothing at all.
  arm("Design.rootComponent", FaultKind::Throw);
  _log_body_inventory("x");
  app->setActiveProduct(nullptr);
  _log_body_inventory("y");
  EXPECT_EQ(log_lines().size(), 4u);
  platform::Application::set(nullptr);
}

TEST_F(Entities, FeaturesAreRenamedBestEffort) {
  auto design = fixtures::box();
  auto features = design->rootComponent()->features();
  ASSERT_TRUE(features);
  auto feature = features->baseFeatures()->add();
  ASSERT_TRUE(feature);
  _name_feature(feature, "ZR Quad Mesh -> T-Spline");
  EXPECT_EQ(feature->name(), "ZR Quad Mesh -> T-Spline");
  arm("BaseFeature.name", FaultKind::Throw);
  EXPECT_NO_THROW(_name_feature(feature, "other"));
  EXPECT_EQ(feature->name(), "ZR Quad Mesh -> T-Spline");
  EXPECT_NO_THROW(_name_feature(Ptr<platform::BaseFeature>{}, "x"));
}
