// Unstitch, Stitch, Surface Delete, Delete Face and Offset of the workbench: kernel results,
// entity tokens of every descendant, and deletion from the timeline.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "geometry_helpers.hpp"
#include "platform/api/surface_features.hpp"
#include "platform/workbench/faults.hpp"
#include "platform/workbench/fixtures.hpp"
#include "platform/workbench/transaction.hpp"

using namespace wbtest;
using platform::BRepBody;
using platform::BRepFace;
using platform::FeatureOperations;
using platform::ObjectCollection;
using platform::ValueInput;
namespace fx = platform::workbench::fixtures;
using platform::workbench::FaultKind;
using platform::workbench::Faults;

namespace {

// Fault switches live in one instance shared by the whole process, so they are cleared on both
// sides of a test. The clearing before covers what code outside this fixture may have armed. The
// clearing after runs even when a failed ASSERT ends a test between arming a fault and the call
// meant to use it up.
class WorkbenchSurfaceFeatures : public ::testing::Test {
 protected:
  void SetUp() override { Faults::instance().clear(); }
  void TearDown() override { Faults::instance().clear(); }
};

// Takes pointers to the common base, so one helper serves both the face lists and the body lists
// that the feature calls expect.
Ptr<ObjectCollection> coll(const std::vector<Ptr<platform::Base>>& items) {
  auto c = ObjectCollection::create();
  for (const auto& i : items) c->add(i);
  return c;
}

// An edge where two faces meet is closed, so an intact box gives 0 and a sheet holding one
// rectangular face gives 4. This tells how far a body has been opened, which isSolid() alone does
// not.
int openEdges(const Ptr<BRepBody>& b) {
  int n = 0;
  for (const auto& e : items<platform::BRepEdge>(b->edges()))
    if (e->faces()->count() < 2) ++n;
  return n;
}

// The box faces whose centre lies at the given coordinate.
Ptr<BRepFace> faceAt(const Ptr<platform::Design>& d, int axis, double value) {
  // The first match wins and the search covers the design, not one body. Once a copy or a detached
  // sheet lies in the same plane, the answer depends on the order of allFaces, so the tests mostly
  // look faces up early and keep the handle.
  for (const auto& f : allFaces(d)) {
    auto bb = f->boundingBox();
    const double lo[3] = {bb->minPoint()->x(), bb->minPoint()->y(), bb->minPoint()->z()};
    const double hi[3] = {bb->maxPoint()->x(), bb->maxPoint()->y(), bb->maxPoint()->z()};
    // Both ends of the bounding box must lie at the value, which only a flat face square to the
    // axis can satisfy. On the 10 x 8 x 5 box, axis 2 and value 5 pick the top, whose z runs from
    // 5 to 5. A side face also reaches z = 5 but starts at 0, so it is passed over.
    if (std::abs(lo[axis] - value) < 1e-6 && std::abs(hi[axis] - value) < 1e-6) return f;
  }
  return nullptr;
}

// Unstitching moves faces between bodies without changing them, so this sum must stay the same: 2
// * (80 + 40 + 50) = 340 for the box used here. An empty list gives 0.
double totalArea(const std::vector<Ptr<BRepBody>>& bs) {
  double a = 0.0;
  for (const auto& b : bs) a += b->area();
  return a;
}

}  // namespace

TEST_F(WorkbenchSurfaceFeatures, UnstitchOpensTheBoxAtTheFacesAndTheirTokensNameTheNewBodies) {
  auto d = fx::box(10, 8, 5);
  auto box = bodies(d)[0];
  const std::string boxToken = box->entityToken();
  auto top = faceAt(d, 2, 5.0), side = faceAt(d, 0, 10.0);
  // Tokens are kept as strings taken before the feature runs, so the later lookups test that an
  // old token still resolves, not that a fresh one does.
  const std::string topToken = top->entityToken(), sideToken = side->entityToken();
  auto kept = faceAt(d, 2, 0.0);
  const std::string keptToken = kept->entityToken();
  const double areaBefore = box->area();

  auto uf = d->rootComponent()->features()->unstitchFeatures();
  ASSERT_TRUE(uf);
  auto feat = uf->add(coll({top, side}), false);
  ASSERT_TRUE(feat);
  auto now = bodies(d);
  // The four-face shell and one sheet for each removed face. The top and the side share an edge,
  // yet they come away as two bodies.
  ASSERT_EQ(now.size(), 3u);
  // The box stays one body, an open shell whose open edges bound the two faces: 7 of its edges.
  EXPECT_TRUE(box->isValid());
  EXPECT_FALSE(box->isSolid());
  EXPECT_EQ(box->faces()->count(), 4u);
  // The edge shared by the top and the side bounds neither remaining face, so it leaves the box
  // with them. Three edges of each stay behind: 3 + 3 = 6.
  EXPECT_EQ(openEdges(box), 6);  // top 4 + side 4, less the shared edge counted from both
  EXPECT_NEAR(totalArea(now), areaBefore, 1e-9);
  EXPECT_TRUE(kept->isValid());
  EXPECT_EQ(kept->entityToken(), keptToken);
  EXPECT_EQ(box->entityToken(), boxToken);
  // Each removed face lives on as a one-face surface body that its old token names.
  for (const auto& tok : {topToken, sideToken}) {
    auto found = d->findEntityByToken(tok);
    ASSERT_EQ(found.size(), 1u);
    auto f = std::dynamic_pointer_cast<BRepFace>(found[0]);
    ASSERT_TRUE(f);
    // The face keeps its own token but now belongs to another body, while the box's token stays
    // with the shell.
    EXPECT_NE(f->body()->entityToken(), boxToken);
    EXPECT_EQ(f->body()->faces()->count(), 1u);
    EXPECT_EQ(openEdges(f->body()), 4);
  }
  // The feature reports the opened box along with the two sheets.
  EXPECT_EQ(feat->bodies()->count(), 3u);
  EXPECT_EQ(d->timeline()->count(), 1);

  // Deleting the feature gives the solid back with its tokens.
  EXPECT_TRUE(feat->deleteMe());
  now = bodies(d);
  ASSERT_EQ(now.size(), 1u);
  EXPECT_TRUE(box->isSolid());
  EXPECT_EQ(box->faces()->count(), 6u);
  // The handle taken before the unstitch works again after the delete, so callers need not look
  // the face up anew.
  EXPECT_TRUE(top->isValid());
  auto back = d->findEntityByToken(topToken);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(std::dynamic_pointer_cast<BRepFace>(back[0])->body()->entityToken(), boxToken);
  EXPECT_FALSE(feat->isValid());
  EXPECT_EQ(d->timeline()->count(), 0);
}

TEST_F(WorkbenchSurfaceFeatures, StitchJoinsCoincidentSheetsAndClosesAShellIntoASolid) {
  auto d = fx::box(10, 8, 5);
  auto box = bodies(d)[0];
  auto top = faceAt(d, 2, 5.0), side = faceAt(d, 0, 10.0), far = faceAt(d, 0, 0.0);
  const std::string topToken = top->entityToken();
  auto features = d->rootComponent()->features();
  ASSERT_TRUE(features->unstitchFeatures()->add(coll({top, side, far})));
  std::vector<Ptr<BRepBody>> sheets;
  // The box keeps its token through the unstitch, so comparing tokens separates the remaining
  // shell from the sheets without relying on the order of bodies.
  for (const auto& b : bodies(d))
    if (b->entityToken() != box->entityToken()) sheets.push_back(b);
  ASSERT_EQ(sheets.size(), 3u);
  auto sf = features->stitchFeatures();
  auto tol = ValueInput::createByReal(0.001);
  // The top meets both ends; the three sheets become one body of three faces.
  auto st = sf->add(sf->createInput(coll({sheets[0], sheets[1], sheets[2]}), tol,
                                    FeatureOperations::NewBodyFeatureOperation));
  ASSERT_TRUE(st);
  ASSERT_EQ(st->bodies()->count(), 1u);
  auto joined = st->bodies()->item(0);
  EXPECT_EQ(joined->faces()->count(), 3u);
  EXPECT_FALSE(joined->isSolid());
  // Stitching consumes its sources: their handles go invalid and the faces live on in the joined
  // body, where the old face token still finds them.
  for (const auto& s : sheets) EXPECT_FALSE(s->isValid());
  auto found = d->findEntityByToken(topToken);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(std::dynamic_pointer_cast<BRepFace>(found[0])->body()->entityToken(), joined->entityToken());
  // Stitching the open box and the joined sheet closes it into a solid of the box's volume.
  auto closed = sf->add(coll({box, joined}), tol);
  ASSERT_TRUE(closed);
  ASSERT_EQ(closed->bodies()->count(), 1u);
  // The shell's three faces and the joined sheet's three cover the whole box, so no open edge is
  // left and the result can be a solid.
  EXPECT_TRUE(closed->bodies()->item(0)->isSolid());
  EXPECT_EQ(closed->bodies()->item(0)->faces()->count(), 6u);
  // Deleting the first stitch deletes the later one built on it and gives the sheets back.
  EXPECT_TRUE(st->deleteMe());
  EXPECT_FALSE(closed->isValid());
  // The unstitch came before both stitches and still stands, so the design returns to the opened
  // box plus three sheets, not to the solid.
  EXPECT_EQ(bodies(d).size(), 4u);
  for (const auto& s : sheets) EXPECT_TRUE(s->isValid());
  EXPECT_TRUE(box->isValid());
  EXPECT_FALSE(box->isSolid());
}

TEST_F(WorkbenchSurfaceFeatures, StitchOfSheetsThatShareNoEdgeIsRefused) {
  auto d = fx::box(10, 8, 5);
  auto features = d->rootComponent()->features();
  // Top and bottom are parallel and 5 apart, far beyond the stitch tolerance of 0.001, so the two
  // sheets have nothing to join along.
  ASSERT_TRUE(features->unstitchFeatures()->add(coll({faceAt(d, 2, 5.0), faceAt(d, 2, 0.0)})));
  std::vector<Ptr<platform::Base>> sheets;
  for (const auto& b : bodies(d))
    if (b->faces()->count() == 1) sheets.push_back(b);
  ASSERT_EQ(sheets.size(), 2u);
  EXPECT_THROW(features->stitchFeatures()->add(coll(sheets), ValueInput::createByReal(0.001)), platform::HostError);
  // The refused stitch must leave its inputs in place: the four-face shell and both sheets.
  EXPECT_EQ(bodies(d).size(), 3u);
}

TEST_F(WorkbenchSurfaceFeatures, DeletesWithAndWithoutHealingAndTheZeroOffsetCopy) {
  auto d = fx::boxFilletedVerticalEdges(1.5);
  auto body = bodies(d)[0];
  // The list is taken once, while the body is whole. Its size is the baseline for the counts
  // below, so each step deletes its feature before the next one starts.
  const auto faces = allFaces(d);
  // A fillet face: healing extends its neighbours back to the sharp corner.
  Ptr<BRepFace> fillet;
  // The loop runs on after a match, so the last cylindrical face is used. Which of the fillets it
  // is does not matter to the checks.
  for (const auto& f : faces)
    if (f->geometry()->surfaceType() == platform::SurfaceTypes::CylinderSurfaceType) fillet = f;
  ASSERT_TRUE(fillet);
  auto features = d->rootComponent()->features();
  auto dff = features->deleteFaceFeatures();
  auto healed = dff->add(dff->createInput(coll({fillet}), true));
  ASSERT_TRUE(healed);
  EXPECT_TRUE(body->isSolid());
  EXPECT_EQ(body->faces()->count(), faces.size() - 1);
  EXPECT_TRUE(healed->deleteMe());
  EXPECT_EQ(body->faces()->count(), faces.size());

  // Without healing, the body opens at the face.
  auto open = dff->add(dff->createInput(coll({fillet}), false));
  ASSERT_TRUE(open);
  EXPECT_FALSE(body->isSolid());
  // The removed fillet was bounded by two straight edges and two arcs, and each now has a face on
  // one side only.
  EXPECT_EQ(openEdges(body), 4);
  EXPECT_TRUE(open->deleteMe());
  EXPECT_TRUE(body->isSolid());

  // Surface Delete of two faces of one body.
  auto sd = features->surfaceDeleteFaceFeatures();
  auto top = faceAt(d, 2, 5.0);
  auto del = sd->add(coll({top, fillet}));
  ASSERT_TRUE(del);
  // Both faces go in one feature, so a single deleteMe brings both back.
  EXPECT_EQ(body->faces()->count(), faces.size() - 2);
  EXPECT_FALSE(top->isValid());
  EXPECT_TRUE(del->deleteMe());
  EXPECT_TRUE(top->isValid());

  // Offset 0 as new bodies copies the faces and leaves the source alone.
  auto of = features->offsetFeatures();
  auto in = of->createInput(coll({top, fillet}), ValueInput::createByReal(0.0),
                            FeatureOperations::NewBodyFeatureOperation, false);
  auto off = of->add(in);
  ASSERT_TRUE(off);
  ASSERT_EQ(off->bodies()->count(), 1u);  // the two faces touch: one body
  // At distance 0 the copied faces keep their size, so the new body's area is exactly the sum of
  // the two sources.
  EXPECT_NEAR(off->bodies()->item(0)->area(), top->area() + fillet->area(), 1e-9);
  EXPECT_TRUE(body->isSolid());
  EXPECT_EQ(bodies(d).size(), 2u);
  // A host that takes only three arguments.
  Faults::instance().arm("OffsetFeatures.createInput.threeArgumentsOnly", FaultKind::Fail);
  EXPECT_THROW(of->createInput(coll({top}), ValueInput::createByReal(0.0), FeatureOperations::NewBodyFeatureOperation,
                               false),
               platform::ArgumentError);
  EXPECT_TRUE(of->createInput(coll({top}), ValueInput::createByReal(0.0), FeatureOperations::NewBodyFeatureOperation));
}

// Each armed fault is used up by the call it hits, so the order of arming and calling matters: a
// fault left unspent would spoil a later step.
TEST_F(WorkbenchSurfaceFeatures, FaultSwitchesOfTheFeatureCollections) {
  auto d = fx::box(10, 8, 5);
  auto box = bodies(d)[0];
  auto top = faceAt(d, 2, 5.0);
  auto features = d->rootComponent()->features();
  auto uf = features->unstitchFeatures();
  Faults::instance().arm("UnstitchFeatures.add", FaultKind::Throw);
  EXPECT_THROW(uf->add(coll({top}), false), platform::HostError);
  Faults::instance().arm("UnstitchFeatures.add", FaultKind::Empty);
  EXPECT_FALSE(uf->add(coll({top}), false));
  EXPECT_TRUE(box->isSolid());
  Faults::instance().arm("UnstitchFeatures.add.leavesSolid", FaultKind::Fail);
  // Here add hands back a feature although the body was not opened, so a returned object alone
  // does not prove that the work was done.
  auto f = uf->add(coll({top}), false);
  EXPECT_TRUE(f);
  EXPECT_TRUE(box->isSolid());
  EXPECT_EQ(bodies(d).size(), 1u);
  Faults::instance().arm("UnstitchFeatures.add.noFeatureObject", FaultKind::Fail);
  // The opposite case: add returns null although the box has been opened and a sheet split off. A
  // caller has to look at the bodies to learn what happened.
  EXPECT_FALSE(uf->add(coll({top}), false));
  EXPECT_FALSE(box->isSolid());
  EXPECT_EQ(bodies(d).size(), 2u);
  Faults::instance().arm("Features.stitchFeatures", FaultKind::Empty);
  EXPECT_FALSE(features->stitchFeatures());

  // A stitch that also sews in the opened shell.
  auto sheet = bodies(d)[1];
  // The first design has been altered by the faults above, so the stitch cases start from a fresh
  // box.
  auto d2 = fx::box(10, 8, 5);
  auto features2 = d2->rootComponent()->features();
  auto t2 = faceAt(d2, 2, 5.0), s2 = faceAt(d2, 0, 10.0);
  ASSERT_TRUE(features2->unstitchFeatures()->add(coll({t2, s2})));
  auto shell = bodies(d2)[0];
  std::vector<Ptr<platform::Base>> sheets;
  for (const auto& b : bodies(d2))
    if (b->entityToken() != shell->entityToken()) sheets.push_back(b);
  Faults::instance().arm("StitchFeatures.add.absorbsShell", FaultKind::Fail);
  // Only the two sheets are passed in, yet the shell is sewn in as well. Its handle goes invalid
  // and the 4 + 2 faces close into one solid.
  auto st = features2->stitchFeatures()->add(coll(sheets), ValueInput::createByReal(0.001));
  ASSERT_TRUE(st);
  EXPECT_FALSE(shell->isValid());
  ASSERT_EQ(bodies(d2).size(), 1u);
  EXPECT_TRUE(bodies(d2)[0]->isSolid());
  Faults::instance().arm("StitchFeature.deleteMe", FaultKind::Fail);
  // The failed delete must leave the stitch valid, because the same object is deleted again below,
  // this time with success.
  EXPECT_FALSE(st->deleteMe());
  EXPECT_TRUE(st->isValid());
  EXPECT_TRUE(st->deleteMe());
  EXPECT_TRUE(shell->isValid());
  // Undoing the stitch restores the state just before it, in which the unstitch had already opened
  // the box.
  EXPECT_FALSE(shell->isSolid());
}

TEST_F(WorkbenchSurfaceFeatures, BodyCopiesShellsAndTemporaryIds) {
  auto d = fx::box(10, 8, 5);
  auto box = bodies(d)[0];
  auto c1 = box->copyToComponent(d->rootComponent());
  auto c2 = box->copy();
  ASSERT_TRUE(c1 && c2);
  EXPECT_NE(c1->entityToken(), box->entityToken());
  EXPECT_TRUE(c1->isSolid());
  EXPECT_NEAR(c2->area(), box->area(), 1e-9);
  EXPECT_EQ(bodies(d).size(), 3u);
  // A set drops duplicates, so three entries show that the original and both copies have different
  // ids.
  std::set<int> ids{box->tempId(), c1->tempId(), c2->tempId()};
  EXPECT_EQ(ids.size(), 3u);
  ASSERT_EQ(box->shells()->count(), 1u);
  EXPECT_TRUE(box->shells()->item(0)->isClosed());
  Faults::instance().arm("BRepBody.copyToComponent", FaultKind::Throw);
  EXPECT_THROW(box->copyToComponent(d->rootComponent()), platform::HostError);
  Faults::instance().arm("BRepBody.copy", FaultKind::Empty);
  // The two copy calls fail in different ways, one by throwing and the other by returning null,
  // and callers must handle both.
  EXPECT_FALSE(box->copy());
}

TEST_F(WorkbenchSurfaceFeatures, ATransactionRollbackUndoesTheFeaturesMadeSinceItBegan) {
  auto d = fx::box(10, 8, 5);
  auto box = bodies(d)[0];
  auto top = faceAt(d, 2, 5.0);
  auto features = d->rootComponent()->features();
  auto early = features->offsetFeatures()->add(features->offsetFeatures()->createInput(
      coll({top}), ValueInput::createByReal(0.0), FeatureOperations::NewBodyFeatureOperation, false));
  ASSERT_TRUE(early);
  // The transaction starts after the offset is made, so that feature lies before its mark and must
  // survive the rollback.
  platform::workbench::DesignTransaction tx(d);
  // The top is passed by its earlier handle because the zero offset copy now lies in the same
  // plane, and a new faceAt lookup would have two candidates.
  auto un = features->unstitchFeatures()->add(coll({top, faceAt(d, 0, 10.0)}));
  ASSERT_TRUE(un);
  EXPECT_EQ(d->timeline()->count(), 2);
  tx.rollback();
  // Rolling back removes the unstitch from the timeline, which drops from 2 entries to 1, and
  // closes the box again. Handles to older objects stay usable, while the one to the undone
  // feature does not.
  EXPECT_FALSE(un->isValid());
  EXPECT_TRUE(early->isValid());
  EXPECT_EQ(d->timeline()->count(), 1);
  EXPECT_TRUE(box->isSolid());
  EXPECT_EQ(bodies(d).size(), 2u);  // the box and the offset copy
  EXPECT_TRUE(top->isValid());
}
