/*
 * Checks how a design's root bodies, their identity tokens and their face counts are gathered,
 * both when the host answers and when its reads fail. The tests take a reading without faults
 * first, then arm a fault on a named property and call again, so each fault must be armed just
 * before the call meant to meet it. Failures are expected to shorten or empty a result, or to
 * switch to a substitute key, not to throw.
 */
#include <gtest/gtest.h>

#include "tests/support/host_test_util.hpp"
#include "zr_vx_core/host/body_inventory.hpp"
#include "zr_vx_core/host/entities.hpp"

using namespace zr_vx_core;
using namespace hostaccess_test;
namespace fixtures = platform::workbench::fixtures;

class BodyInventory : public HostTest {};

TEST_F(BodyInventory, TokensOfPresentValidBodiesTellNewBodiesFromOld) {
  auto design = platform::workbench::WorkbenchDesign::fromStepFile(zrv_test::step_model_path("as1_pe_203.stp"));
  auto bodies = _all_root_brep_bodies(design->rootComponent());
  ASSERT_GE(bodies.size(), 3u);
  const auto tokens = _all_body_tokens(bodies);
  // A set drops repeats, so equal sizes show that no two bodies share a token.
  EXPECT_EQ(tokens.size(), bodies.size());
  for (const auto& b : bodies) EXPECT_EQ(tokens.count(b->entityToken()), 1u);

  // Absent bodies are skipped; a body whose validity reads false or fails still counts as there,
  // so that it never passes for a body a command made.
  std::vector<Ptr<platform::BRepBody>> mixed{nullptr, bodies[0], bodies[1]};
  for (const FaultKind kind : {FaultKind::Fail, FaultKind::Empty, FaultKind::Throw}) {
    arm("BRepBody.isValid", kind, 1);
    EXPECT_EQ(_all_body_tokens(mixed), (std::set<std::string>{bodies[0]->entityToken(), bodies[1]->entityToken()}));
  }
  EXPECT_TRUE(_all_body_tokens({}).empty());
  EXPECT_TRUE(_all_body_tokens({nullptr}).empty());

  // A body whose token cannot be read still counts, under its substitute key.
  arm("BRepBody.entityToken", FaultKind::Fail, 1);
  EXPECT_EQ(_all_body_tokens({bodies[0]}), (std::set<std::string>{_substitute_key(bodies[0])}));
}

TEST_F(BodyInventory, RootBodiesInIndexOrderAndWhatWasReadBeforeAFailure) {
  auto design = platform::workbench::WorkbenchDesign::fromStepFile(zrv_test::step_model_path("as1_pe_203.stp"));
  auto coll = design->rootComponent()->bRepBodies();
  const auto all = _all_root_brep_bodies(design->rootComponent());
  // A length mismatch ends the test here, before the loop reads the collection by the other list's
  // indices.
  ASSERT_EQ(all.size(), coll->count());
  for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i], coll->item(i));

  // The third read fails: the two bodies read before it are kept.
  arm("BRepBodies.item", FaultKind::Throw, 1, 2);
  const auto two = _all_root_brep_bodies(design->rootComponent());
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0], all[0]);
  EXPECT_EQ(two[1], all[1]);

  // With the count or the whole collection unreadable the list is empty, which a caller cannot
  // tell from a root that has no bodies.
  arm("BRepBodies.count", FaultKind::Throw, 1);
  EXPECT_TRUE(_all_root_brep_bodies(design->rootComponent()).empty());
  arm("Component.bRepBodies", FaultKind::Throw, 1);
  EXPECT_TRUE(_all_root_brep_bodies(design->rootComponent()).empty());
  EXPECT_TRUE(_all_root_brep_bodies(nullptr).empty());
}

TEST_F(BodyInventory, FaceCountIsZeroWhenUnreadable) {
  auto body = bodies_of(fixtures::box())[0];
  EXPECT_EQ(_face_count(body), 6);
  // One curved side and two flat caps make 3.
  EXPECT_EQ(_face_count(bodies_of(fixtures::cylinder())[0]), 3);
  // The faults hit successive steps: the face collection throws, then comes back as an empty
  // handle, then is read but its count throws. Zero can therefore mean unreadable as well as
  // faceless.
  arm("BRepBody.faces", FaultKind::Throw, 1);
  EXPECT_EQ(_face_count(body), 0);
  arm("BRepBody.faces", FaultKind::Empty, 1);
  EXPECT_EQ(_face_count(body), 0);
  arm("BRepFaces.count", FaultKind::Throw, 1);
  EXPECT_EQ(_face_count(body), 0);
  EXPECT_EQ(_face_count(nullptr), 0);
}
