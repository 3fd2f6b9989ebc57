// Split Face of the workbench with its tools: fitted splines in sketches, transient wires and
// ruled surfaces. Kernel results (edges where the cut lies, areas), token lineage, deletion
// from the timeline and the fault switches.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>

#include "geometry_helpers.hpp"
#include "tests/support/design_faces.hpp"
#include "platform/api/sketches.hpp"
#include "platform/api/split_face.hpp"
#include "platform/workbench/app.hpp"
#include "platform/workbench/faults.hpp"
#include "platform/workbench/fixtures.hpp"
#include "platform/workbench/transaction.hpp"

using namespace wbtest;
using platform::Base;
using platform::BRepBody;
using platform::BRepEdge;
using platform::BRepFace;
using platform::Line3D;
using platform::ObjectCollection;
using platform::Point3D;
using platform::SplitFaceFeature;
using platform::TemporaryBRepManager;
namespace fx = platform::workbench::fixtures;
using platform::workbench::FaultKind;
using platform::workbench::Faults;

namespace {

// Splits faces of small solids with fitted splines and ruled surfaces and checks the result by
// face counts, areas and points sampled on the cut. spline() or strip() builds a tool,
// splitClosest() or a direct createInput() and add() pair applies it, and resolveFaces() turns a
// token into the pieces that came from that face. Tokens of a face have to be read before its
// split, because the face object becomes invalid. The Faults singleton and the installed
// Application are state shared by the whole process, so the fixture sets both up before a test and
// resets both after it.
class WorkbenchSplitFace : public ::testing::Test {
 protected:
  void SetUp() override {
    Faults::instance().clear();
    app_ = platform::workbench::WorkbenchApp::install();
  }
  void TearDown() override {
    // Cleared again here because a failed ASSERT leaves a test early, possibly with a fault still
    // armed that the next user of the singleton would otherwise meet.
    Faults::instance().clear();
    platform::Application::set(nullptr);
  }
  std::shared_ptr<platform::workbench::WorkbenchApp> app_;
};

Ptr<ObjectCollection> coll(const std::vector<Ptr<Base>>& items) {
  auto c = ObjectCollection::create();
  for (const auto& i : items) c->add(i);
  return c;
}

// The second argument of faceAt is the axis, 1 for y and 2 for z, and the third the height on it:
// faceAt(d, 2, 5.0) is the box top at z = 5. resolveFaces returns one face while the token's face
// is whole and two after a single cut.
const auto faceAt = zrv_test::flat_face;
const auto resolveFaces = zrv_test::faces_of_token;
const auto sharedEdges = zrv_test::shared_edges;

// A fitted spline through `pts` in a new sketch on the root XY plane.
Ptr<platform::SketchFittedSpline> spline(const Ptr<platform::Design>& d, const std::vector<V3>& pts) {
  auto root = d->rootComponent();
  auto sk = root->sketches()->add(root->xYConstructionPlane());
  auto c = ObjectCollection::create();
  // Fit points are given in sketch space, so model points are converted first. The conversion
  // keeps the height above the plane: a point at z = 5 stays off the XY sketch instead of being
  // flattened onto it.
  for (const auto& p : pts) c->add(sk->modelToSketchSpace(Point3D::create(p.x, p.y, p.z)));
  return sk->sketchCurves()->sketchFittedSplines()->add(c);
}

// Gives n evenly spaced points with both ends included, so n must be at least 2 for the divisor n
// - 1. For y from -0.5 to 8.5 and n = 6 the step is 9 / 5 = 1.8: -0.5, 1.3, 3.1 and so on up to
// 8.5.
std::vector<V3> line(V3 a, V3 b, int n) {
  std::vector<V3> out;
  for (int i = 0; i < n; ++i) out.push_back(a + (b - a) * (double(i) / (n - 1)));
  return out;
}

// Runs the whole sequence a curve tool needs: create the input, choose the closest-point type,
// then add. The type has to be set before add(), which throws for a curve without it. The true
// given to createInput is the extension flag that the surface tool test switches on and off.
Ptr<SplitFaceFeature> splitClosest(const Ptr<platform::Design>& d, const std::vector<Ptr<BRepFace>>& faces,
                                   const Ptr<Base>& tool) {
  auto coll_ = ObjectCollection::create();
  for (const auto& f : faces) coll_->add(f);
  auto sf = d->rootComponent()->features()->splitFaceFeatures();
  auto in = sf->createInput(coll_, tool, true);
  // The setter answers with an optional bool, so value_or(false) makes a missing answer fail the
  // check just as a false one does.
  EXPECT_TRUE(in->setClosestPointSplitType().value_or(false));
  return sf->add(in);
}

// Points along an edge.
std::vector<V3> edgePoints(const Ptr<BRepEdge>& e, int n = 25) {
  std::vector<V3> out;
  for (const auto& p : zrv_test::edge_points(e, n)) out.push_back({p[0], p[1], p[2]});
  return out;
}

// The transient strip ruled between the polyline shifted by +offset and by -offset.
Ptr<BRepBody> strip(const std::vector<V3>& pts, V3 offset) {
  auto mgr = TemporaryBRepManager::get();
  // Consecutive segments repeat their common point with identical coordinates, which lets them
  // join into one wire; curves that leave a gap make createWireFromCurves throw.
  auto wire = [&](V3 off) {
    std::vector<Ptr<platform::Curve3D>> lines;
    // n points give n - 1 segments. Comparing i + 1 with the size avoids size() - 1, which would
    // wrap round to a huge unsigned number for an empty list.
    for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
      const V3 a = pts[i] + off, b = pts[i + 1] + off;
      lines.push_back(Line3D::create(Point3D::create(a.x, a.y, a.z), Point3D::create(b.x, b.y, b.z)));
    }
    // The call can return a collection instead of a body, as the asSequence fault shows. The cast
    // would then give null, so this helper counts on the plain body form.
    auto body = std::dynamic_pointer_cast<BRepBody>(mgr->createWireFromCurves(lines));
    return body;
  };
  // The offset is applied both ways, so the strip is twice as wide as the offset is long: {0, 0,
  // 3} around points at z = 5 spans z = 2 to z = 8 and so passes right through the box top.
  auto a = wire(offset), b = wire(offset * -1.0);
  return mgr->createRuledSurface(a->wires()->item(0), b->wires()->item(0));
}

TEST_F(WorkbenchSplitFace, ClosestPointSplineSplitsTheBoxTopAlongTheCutAndDeletionRestoresIt) {
  // With a lift of 0.5 the whole spline floats above the top and touches nothing. Closest-point
  // projection has to bring it down to z = 5, so both passes expect exactly the same cut.
  for (double lift : {0.0, 0.5}) {
    SCOPED_TRACE(lift);
    auto d = fx::box();  // 10 x 8 x 5
    auto body = bodies(d)[0];
    auto top = faceAt(d, 2, 5.0);
    const std::string topToken = top->entityToken(), bodyToken = body->entityToken();
    // From edge y = 0 to edge y = 8 across x = 3 .. 7, extended a little past both.
    auto sp = spline(d, line({2.9, -0.2, 5.0 + lift}, {7.1, 8.2, 5.0 + lift}, 12));
    ASSERT_TRUE(sp);
    auto feat = splitClosest(d, {top}, sp);
    ASSERT_TRUE(feat);
    EXPECT_EQ(body->faces()->count(), 7u);
    // The split replaces the face object but keeps the body object and its token, which is why the
    // body can still be asked for its faces while the top has to be found again through its token.
    EXPECT_FALSE(top->isValid());
    EXPECT_EQ(body->entityToken(), bodyToken);
    auto pieces = resolveFaces(d, topToken);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_NE(pieces[0]->entityToken(), pieces[1]->entityToken());
    // Each piece has a token of its own, yet the old token still leads to both of them.
    EXPECT_NE(pieces[0]->entityToken(), topToken);
    EXPECT_NEAR(pieces[0]->area() + pieces[1]->area(), 80.0, 1e-6);
    // The cut goes from x = 3 at y = 0 to x = 7 at y = 8, so each piece is a trapezoid of (3 + 7)
    // / 2 * 8 = 40. The bound of 30 is loose and only rules out a sliver beside a nearly whole
    // face.
    EXPECT_GT(std::min(pieces[0]->area(), pieces[1]->area()), 30.0);
    // The new edge lies in the top along the projected cut x = 3 + (y + 0.2) * 4.2 / 8.4 - 0.1.
    auto cut = sharedEdges(pieces[0], pieces[1]);
    ASSERT_EQ(cut.size(), 1u);
    for (const auto& p : edgePoints(cut[0])) {
      EXPECT_NEAR(p.z, 5.0, 1e-6);
      EXPECT_NEAR(p.x, 2.9 + (p.y + 0.2) * 0.5, 1e-4);
    }
    // Only the part inside the top becomes an edge: hypot(4, 8) is about 8.94, whereas the spline
    // with its overhang at both ends is hypot(4.2, 8.4), about 9.39.
    EXPECT_NEAR(cut[0]->length(), std::hypot(4.0, 8.0), 1e-4);
    // Face temporary ids are renumbered within the body.
    std::set<int> ids;
    // A set drops duplicates, so seven ids for seven faces means that no two faces share one.
    for (const auto& f : items<BRepFace>(body->faces())) ids.insert(f->tempId());
    EXPECT_EQ(ids.size(), 7u);
    // The feature lists the two pieces.
    EXPECT_EQ(feat->faces()->count(), 2u);
    EXPECT_EQ(d->rootComponent()->features()->splitFaceFeatures()->count(), 1u);

    ASSERT_TRUE(feat->deleteMe());
    EXPECT_FALSE(feat->isValid());
    EXPECT_EQ(body->faces()->count(), 6u);
    // Deleting the feature brings back the identity as well as the shape: the token resolves to
    // one face again, and that face carries the original token.
    auto back = resolveFaces(d, topToken);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_NEAR(back[0]->area(), 80.0, 1e-9);
    EXPECT_EQ(back[0]->entityToken(), topToken);
    EXPECT_EQ(d->rootComponent()->features()->splitFaceFeatures()->count(), 0u);
  }
}

// A tool that cuts nothing still yields a feature that is not null, so success has to be judged by
// the face count or by feat->faces(). The box stays unchanged through all three attempts, which
// lets them share the same body and face objects.
TEST_F(WorkbenchSplitFace, ToolsThatCrossNoListedFaceGiveAFeatureAddingNoFace) {
  auto d = fx::box();
  auto body = bodies(d)[0];
  auto top = faceAt(d, 2, 5.0);
  auto side = faceAt(d, 1, 0.0);
  // Ending inside the top.
  auto feat = splitClosest(d, {top}, spline(d, line({5.0, -1.0, 5.0}, {5.0, 4.0, 5.0}, 6)));
  ASSERT_TRUE(feat);
  // The spline enters at y = 0 and stops at y = 4, halfway across a top that is 8 deep, so it does
  // not divide the face. The extension flag is on here, yet the curve is not carried on to the far
  // edge.
  EXPECT_EQ(body->faces()->count(), 6u);
  EXPECT_EQ(feat->faces()->count(), 0u);
  EXPECT_TRUE(top->isValid());
  // Far away from the top.
  feat = splitClosest(d, {top}, spline(d, line({20.0, -1.0, 5.0}, {20.0, 9.0, 5.0}, 6)));
  ASSERT_TRUE(feat);
  EXPECT_EQ(body->faces()->count(), 6u);
  // A cut across the top given with the side y = 0 only: the side is not crossed (the closest
  // points of the cut lie on its top edge), and the top is not listed.
  feat = splitClosest(d, {side}, spline(d, line({5.0, -0.5, 5.0}, {5.0, 8.5, 5.0}, 6)));
  ASSERT_TRUE(feat);
  EXPECT_EQ(body->faces()->count(), 6u);
  EXPECT_TRUE(top->isValid());
}

TEST_F(WorkbenchSplitFace, OnlyListedFacesAreSplitByASurfaceTool) {
  for (bool extended : {false, true}) {
    SCOPED_TRACE(extended);
    auto d = fx::box();
    auto body = bodies(d)[0];
    auto top = faceAt(d, 2, 5.0);
    const std::string topToken = top->entityToken();
    // A vertical strip through x = 5 that crosses the top and every side face it meets; with
    // extension, a strip too short to reach the top's far edge is enlarged to cross it.
    const double yEnd = extended ? 6.0 : 8.5;
    // When extended is true the strip ends at y = 6, short of the edge at y = 8, so the two pieces
    // expected below can only come from the enlargement. When it is false the strip overhangs both
    // edges and needs none.
    auto tool = strip(line({5.0, -0.5, 5.0}, {5.0, yEnd, 5.0}, 8), {0.0, 0.0, 3.0});
    ASSERT_TRUE(tool);
    auto sf = d->rootComponent()->features()->splitFaceFeatures();
    // The strip also passes through the side y = 0, but only the top is listed, so the count rises
    // by one, from 6 to 7.
    auto feat = sf->add(sf->createInput(coll({top}), tool, extended));
    ASSERT_TRUE(feat);
    EXPECT_EQ(body->faces()->count(), 7u);
    auto pieces = resolveFaces(d, topToken);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_NEAR(pieces[0]->area(), 40.0, 1e-6);
    EXPECT_NEAR(pieces[1]->area(), 40.0, 1e-6);
    // The cut is made of the strip's pieces: together the line x = 5 across the top.
    auto cut = sharedEdges(pieces[0], pieces[1]);
    ASSERT_FALSE(cut.empty());
    // The strip is ruled from seven segments, so the cut may consist of several edges. Their
    // lengths are summed instead of expecting a single edge.
    double length = 0.0;
    for (const auto& e : cut) {
      length += e->length();
      for (const auto& p : edgePoints(e)) {
        EXPECT_NEAR(p.x, 5.0, 1e-6);
        EXPECT_NEAR(p.z, 5.0, 1e-6);
      }
    }
    EXPECT_NEAR(length, 8.0, 1e-6);
    // The sides the strip passes through keep one face each.
    EXPECT_EQ(resolveFaces(d, faceAt(d, 1, 0.0)->entityToken()).size(), 1u);
    EXPECT_TRUE(feat->deleteMe());
    EXPECT_EQ(body->faces()->count(), 6u);
  }
  // Without extension the short strip leaves the top whole.
  auto d = fx::box();
  auto body = bodies(d)[0];
  auto tool = strip(line({5.0, -0.5, 5.0}, {5.0, 6.0, 5.0}, 8), {0.0, 0.0, 3.0});
  auto sf = d->rootComponent()->features()->splitFaceFeatures();
  // With the flag off the same short strip is accepted and a feature comes back, but the body
  // keeps its six faces.
  ASSERT_TRUE(sf->add(sf->createInput(coll({faceAt(d, 2, 5.0)}), tool, false)));
  EXPECT_EQ(body->faces()->count(), 6u);
}

TEST_F(WorkbenchSplitFace, RibbonAroundACylinderSplitsItsSideIntoTwoBands) {
  auto d = fx::cylinder(3.0, 8.0);
  auto body = bodies(d)[0];
  Ptr<BRepFace> side;
  for (const auto& f : allFaces(d))
    if (f->geometry()->surfaceType() == platform::SurfaceTypes::CylinderSurfaceType) side = f;
  ASSERT_TRUE(side);
  const std::string sideToken = side->entityToken();
  // A flat ring at z = 3 from radius 2.5 to 3.5 (a ruled surface between two 48-gons).
  auto mgr = TemporaryBRepManager::get();
  // The last segment ends at the angle 2 pi, which is the first point again up to rounding, so the
  // 48 lines close into a ring.
  auto ring = [&](double r) {
    std::vector<Ptr<platform::Curve3D>> lines;
    for (int i = 0; i < 48; ++i) {
      const double a = 2 * M_PI * i / 48, b = 2 * M_PI * (i + 1) / 48;
      lines.push_back(Line3D::create(Point3D::create(r * std::cos(a), r * std::sin(a), 3.0),
                                     Point3D::create(r * std::cos(b), r * std::sin(b), 3.0)));
    }
    return std::dynamic_pointer_cast<BRepBody>(mgr->createWireFromCurves(lines));
  };
  // The wall at radius 3 must lie between the two polygons. The outer one is closest to the axis
  // at the middle of its sides, 3.5 * cos(pi / 48) or about 3.49, and the inner one reaches 2.5 at
  // most, so the ring passes through the wall all the way round without extension.
  auto tool = mgr->createRuledSurface(ring(3.5)->wires()->item(0), ring(2.5)->wires()->item(0));
  ASSERT_TRUE(tool);
  auto sf = d->rootComponent()->features()->splitFaceFeatures();
  ASSERT_TRUE(sf->add(sf->createInput(coll({side}), tool, false)));
  auto bands = resolveFaces(d, sideToken);
  ASSERT_EQ(bands.size(), 2u);
  // Two bands and the two end caps.
  EXPECT_EQ(body->faces()->count(), 4u);
  const double full = 2 * M_PI * 3.0 * 8.0;
  EXPECT_NEAR(bands[0]->area() + bands[1]->area(), full, 1e-3);
  // The smaller band is the lower one, 3 of the 8 units of height: 2 * pi * 3 * 3, about 56.5 of
  // the full 150.8.
  EXPECT_NEAR(std::min(bands[0]->area(), bands[1]->area()), full * 3.0 / 8.0, 1e-3);
  auto cut = sharedEdges(bands[0], bands[1]);
  ASSERT_FALSE(cut.empty());
  for (const auto& e : cut)
    for (const auto& p : edgePoints(e)) {
      EXPECT_NEAR(p.z, 3.0, 1e-5);
      EXPECT_NEAR(std::hypot(p.x, p.y), 3.0, 1e-5);
    }
}

TEST_F(WorkbenchSplitFace, SplineAcrossAFilletSplitsItOnTheCylinder) {
  auto d = fx::boxFilletedVerticalEdges(1.5);
  auto body = bodies(d)[0];
  // The fillet at the corner (10, 8): axis (8.5, 6.5), radius 1.5, z 0..5.
  Ptr<BRepFace> fillet;
  for (const auto& f : allFaces(d)) {
    auto bb = f->boundingBox();
    // The wanted fillet spans x from 8.5 to 10 and y from 6.5 to 8, so its box starts at (8.5,
    // 6.5) and passes both limits. A fillet along x = 0 or y = 0 starts too low in one of them.
    if (f->geometry()->surfaceType() == platform::SurfaceTypes::CylinderSurfaceType && bb->minPoint()->x() > 8.0 &&
        bb->minPoint()->y() > 6.0)
      fillet = f;
  }
  ASSERT_TRUE(fillet);
  const int before = static_cast<int>(body->faces()->count());
  const std::string token = fillet->entityToken();
  // From the straight edge x = 8.5, y = 8 to the straight edge x = 10, y = 6.5, rising in z.
  auto sp = spline(d, line({8.3, 8.0, 1.0}, {10.0, 6.3, 4.0}, 10));
  auto feat = splitClosest(d, {fillet}, sp);
  ASSERT_TRUE(feat);
  EXPECT_EQ(static_cast<int>(body->faces()->count()), before + 1);
  auto pieces = resolveFaces(d, token);
  ASSERT_EQ(pieces.size(), 2u);
  // The pieces together still make up the quarter cylinder: a quarter turn of radius 1.5 over a
  // height of 5, about 11.78.
  EXPECT_NEAR(pieces[0]->area() + pieces[1]->area(), 0.5 * M_PI * 1.5 * 5.0, 1e-4);
  auto cut = sharedEdges(pieces[0], pieces[1]);
  ASSERT_EQ(cut.size(), 1u);
  // Each sampled point of the new edge is at radius 1.5 from the axis, so the edge follows the
  // cylinder and not the chord of the tool.
  for (const auto& p : edgePoints(cut[0])) EXPECT_NEAR(std::hypot(p.x - 8.5, p.y - 6.5), 1.5, 1e-5);
}

TEST_F(WorkbenchSplitFace, TransactionRollbackUndoesSketchesAndSplits) {
  auto d = fx::box();
  auto body = bodies(d)[0];
  auto top = faceAt(d, 2, 5.0);
  const std::string token = top->entityToken();
  // Opened before the sketch and the split are made, so that the rollback covers both.
  platform::workbench::DesignTransaction tx(d);
  ASSERT_TRUE(splitClosest(d, {top}, spline(d, line({5.0, -0.5, 5.0}, {5.0, 8.5, 5.0}, 6))));
  // Proves that the split really happened; without it the checks after the rollback would also
  // pass if nothing had changed.
  ASSERT_EQ(body->faces()->count(), 7u);
  tx.rollback();
  EXPECT_EQ(body->faces()->count(), 6u);
  EXPECT_EQ(d->rootComponent()->sketches()->count(), 0u);
  EXPECT_EQ(d->rootComponent()->features()->splitFaceFeatures()->count(), 0u);
  auto back = resolveFaces(d, token);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_NEAR(back[0]->area(), 80.0, 1e-9);
  // The face object taken before the transaction is usable again after the rollback, not just its
  // token.
  EXPECT_TRUE(top->isValid());
}

TEST_F(WorkbenchSplitFace, FittedSplinesAreSpaceCurvesThroughTheirPoints) {
  auto d = fx::box();
  auto root = d->rootComponent();
  auto sk = root->sketches()->add(root->xYConstructionPlane());
  ASSERT_TRUE(sk);
  EXPECT_EQ(root->sketches()->count(), 1u);
  EXPECT_TRUE(sk->name("ZR Cut"));
  EXPECT_EQ(sk->name(), "ZR Cut");
  EXPECT_TRUE(sk->isLightBulbOn());
  // With an argument this call is a setter that returns whether it succeeded, so true here means
  // that the lamp was switched off. The call without an argument reads the state. name() is
  // overloaded in the same way.
  EXPECT_TRUE(sk->isLightBulbOn(false));
  EXPECT_FALSE(sk->isLightBulbOn());
  auto q = sk->modelToSketchSpace(Point3D::create(1.0, 2.0, 5.0));
  EXPECT_EQ(v3(q).z, 5.0);
  // A helix-like set of points with repeated ends.
  std::vector<V3> pts;
  pts.push_back({3.0, 0.0, 0.0});
  // The point for i = 0 is (3, 0, 0) again, so the list begins with a repeated point and, after
  // the next line, ends with one: 11 entries but 9 distinct points. fitPoints() must still report
  // all 11.
  for (int i = 0; i < 9; ++i) pts.push_back({3 * std::cos(i * 0.5), 3 * std::sin(i * 0.5), 0.5 * i});
  pts.push_back(pts.back());
  auto c = ObjectCollection::create();
  for (const auto& p : pts) c->add(Point3D::create(p.x, p.y, p.z));
  auto sp = sk->sketchCurves()->sketchFittedSplines()->add(c);
  ASSERT_TRUE(sp);
  EXPECT_EQ(sp->fitPoints()->count(), pts.size());
  // The curve passes through every fit point, off the sketch plane.
  auto ev = sp->evaluator();
  double t0 = 0, t1 = 0;
  ev->getParameterExtents(t0, t1);
  for (const auto& p : pts) {
    // The distance is the best of 2001 samples and so slightly overestimates the true one. The
    // curve is about 12.6 long, which puts samples roughly 0.006 apart, and the limit of 0.01
    // leaves room for that.
    double best = 1e9;
    for (int i = 0; i <= 2000; ++i) {
      Ptr<Point3D> x;
      ev->getPointAtParameter(t0 + (t1 - t0) * i / 2000.0, x);
      best = std::min(best, norm(v3(x) - p));
    }
    EXPECT_LT(best, 0.01);
  }
  // Fewer than two distinct points make no spline.
  EXPECT_FALSE(sk->sketchCurves()->sketchFittedSplines()->add(coll({Point3D::create(1, 1, 1), Point3D::create(1, 1, 1)})));
  // Deleting the sketch also invalidates the spline inside it, so this has to follow every use of
  // sp.
  EXPECT_TRUE(sk->deleteMe());
  EXPECT_FALSE(sk->isValid());
  EXPECT_FALSE(sp->isValid());
  EXPECT_EQ(root->sketches()->count(), 0u);
}

TEST_F(WorkbenchSplitFace, TransientWiresAndSurfaces) {
  auto mgr = TemporaryBRepManager::get();
  ASSERT_TRUE(mgr);
  std::vector<Ptr<platform::Curve3D>> lines{Line3D::create(Point3D::create(0, 0, 0), Point3D::create(1, 0, 0)),
                                            Line3D::create(Point3D::create(1, 0, 0), Point3D::create(1, 1, 0))};
  auto w = std::dynamic_pointer_cast<BRepBody>(mgr->createWireFromCurves(lines));
  ASSERT_TRUE(w);
  EXPECT_EQ(w->wires()->count(), 1u);
  EXPECT_EQ(w->edges()->count(), 2u);
  // Arming without a count affects one call only, so the later calls, among them those inside
  // strip(), get a plain body again.
  Faults::instance().arm("TemporaryBRepManager.createWireFromCurves.asSequence", FaultKind::Empty);
  auto seq = std::dynamic_pointer_cast<ObjectCollection>(mgr->createWireFromCurves(lines));
  ASSERT_TRUE(seq);
  EXPECT_TRUE(std::dynamic_pointer_cast<BRepBody>(seq->item(0)));
  // Lines that do not meet.
  std::vector<Ptr<platform::Curve3D>> apart{Line3D::create(Point3D::create(0, 0, 0), Point3D::create(1, 0, 0)),
                                            Line3D::create(Point3D::create(2, 0, 0), Point3D::create(3, 0, 0))};
  EXPECT_THROW(mgr->createWireFromCurves(apart), platform::HostError);
  auto s = strip(line({0, 0, 0}, {4, 0, 0}, 5), {0, 0, 1});
  ASSERT_TRUE(s);
  // The line is 4 long and the strip reaches 1 to either side of it: 4 * 2 = 8.
  EXPECT_NEAR(s->area(), 8.0, 1e-9);
  EXPECT_FALSE(s->isSolid());

  // Only the lookup fails here. The manager fetched at the start of the test keeps working, which
  // the remaining checks rely on.
  Faults::instance().arm("TemporaryBRepManager.get", FaultKind::Empty);
  EXPECT_FALSE(TemporaryBRepManager::get());
  Faults::instance().arm("TemporaryBRepManager.createWireFromCurves", FaultKind::Empty);
  EXPECT_FALSE(mgr->createWireFromCurves(lines));
  Faults::instance().arm("BRepBody.wires", FaultKind::Empty);
  EXPECT_FALSE(w->wires());
  Faults::instance().arm("TemporaryBRepManager.createRuledSurface", FaultKind::Empty);
  EXPECT_FALSE(mgr->createRuledSurface(w->wires()->item(0), w->wires()->item(0)));
}

// Arms one fault at a time and makes the matching call straight after it, since each is used up by
// that call. Fail turns a success flag into false, Empty gives null or an empty optional, and
// Throw raises HostError. The order matters: the same input is carried through the refusals, then
// split with, then found stale.
TEST_F(WorkbenchSplitFace, FaultSwitchesOfSplitFace) {
  auto d = fx::box();
  auto body = bodies(d)[0];
  auto top = faceAt(d, 2, 5.0);
  auto sp = spline(d, line({5.0, -0.5, 5.0}, {5.0, 8.5, 5.0}, 6));
  auto sf = d->rootComponent()->features()->splitFaceFeatures();
  Faults::instance().arm("SplitFaceFeatures.createInput", FaultKind::Empty);
  EXPECT_FALSE(sf->createInput(coll({top}), sp, true));
  Faults::instance().arm("SplitFaceFeatures.createInput", FaultKind::Throw);
  EXPECT_THROW(sf->createInput(coll({top}), sp, true), platform::HostError);
  // An empty face list is an ArgumentError raised without any fault, unlike the HostError of the
  // armed call before it.
  EXPECT_THROW(sf->createInput(coll({}), sp, true), platform::ArgumentError);
  auto in = sf->createInput(coll({top}), sp, true);
  Faults::instance().arm("SplitFaceFeatureInput.setClosestPointSplitType", FaultKind::Fail);
  EXPECT_EQ(in->setClosestPointSplitType(), std::optional<bool>(false));
  Faults::instance().arm("SplitFaceFeatureInput.setClosestPointSplitType", FaultKind::Empty);
  EXPECT_EQ(in->setClosestPointSplitType(), std::nullopt);
  Faults::instance().arm("SplitFaceFeatureInput.setClosestPointSplitType", FaultKind::Throw);
  // None of the three faulted calls has set the split type, so the input is still incomplete when
  // it reaches add() below.
  EXPECT_THROW(in->setClosestPointSplitType(), platform::HostError);
  // A curve without the closest-point type is refused.
  EXPECT_THROW(sf->add(in), platform::HostError);
  EXPECT_EQ(body->faces()->count(), 6u);
  ASSERT_TRUE(in->setClosestPointSplitType());
  Faults::instance().arm("SplitFaceFeatures.add", FaultKind::Empty);
  EXPECT_FALSE(sf->add(in));
  EXPECT_EQ(body->faces()->count(), 6u);
  // This fault returns a feature but leaves the body as it was. The listed face therefore stays
  // valid, and the same input can be added once more for the real split.
  Faults::instance().arm("SplitFaceFeatures.add.noFaceAdded", FaultKind::Empty);
  auto inert = sf->add(in);
  ASSERT_TRUE(inert);
  EXPECT_EQ(body->faces()->count(), 6u);
  auto feat = sf->add(in);
  ASSERT_TRUE(feat);
  EXPECT_EQ(body->faces()->count(), 7u);
  Faults::instance().arm("SplitFaceFeature.name.set", FaultKind::Throw);
  EXPECT_THROW(feat->name("x"), platform::HostError);
  Faults::instance().arm("SplitFaceFeature.deleteMe", FaultKind::Throw);
  EXPECT_THROW(feat->deleteMe(), platform::HostError);
  // The failed deletion must leave the split in place, so the count stays at 7.
  EXPECT_EQ(body->faces()->count(), 7u);
  // The input's face is gone now.
  EXPECT_THROW(sf->add(in), platform::HostError);
  Faults::instance().arm("Features.splitFaceFeatures", FaultKind::Empty);
  EXPECT_FALSE(d->rootComponent()->features()->splitFaceFeatures());
  auto root = d->rootComponent();
  Faults::instance().arm("Sketches.add", FaultKind::Empty);
  EXPECT_FALSE(root->sketches()->add(root->xYConstructionPlane()));
  // The fault was spent on the call before, so the same request now gives a sketch for the
  // remaining checks.
  auto sk = root->sketches()->add(root->xYConstructionPlane());
  Faults::instance().arm("SketchFittedSplines.add", FaultKind::Empty);
  EXPECT_FALSE(sk->sketchCurves()->sketchFittedSplines()->add(coll({Point3D::create(0, 0, 0), Point3D::create(1, 0, 0)})));
  Faults::instance().arm("Sketch.name.set", FaultKind::Throw);
  EXPECT_THROW(sk->name("x"), platform::HostError);
  // A failed deletion answers false and must leave the sketch valid.
  Faults::instance().arm("Sketch.deleteMe", FaultKind::Fail);
  EXPECT_FALSE(sk->deleteMe());
  EXPECT_TRUE(sk->isValid());
}

}  // namespace
