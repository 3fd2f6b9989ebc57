// The face and body queries answer from kept kernel objects (query_cache.hpp): the answers are
// the very ones the queries give when every call builds its objects afresh, on fixtures and on
// the real models; an edit that changes a body's faces is answered from fresh objects (never
// from those of the face it replaced), undoing it brings the first answers back, the fault
// switches still act on cached members, and threads may ask one face at once.
#include <BRepBuilderAPI_MakeFace.hxx>
#include <Geom_SphericalSurface.hxx>
#include <gp_Ax3.hxx>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "geometry_helpers.hpp"
#include "platform/api/sketches.hpp"
#include "platform/api/split_face.hpp"
#include "platform/api/surface_features.hpp"
#include "platform/workbench/app.hpp"
#include "platform/workbench/face_geometry.hpp"
#include "platform/workbench/faults.hpp"
#include "platform/workbench/fixtures.hpp"
#include "platform/workbench/query_cache.hpp"
#include "tests/support/design_faces.hpp"

using namespace wbtest;
using platform::BRepBody;
using platform::BRepFace;
using platform::Point2D;
using platform::Point3D;
using platform::PointContainment;
using platform::workbench::FaultKind;
using platform::workbench::Faults;
using platform::workbench::QueryCachingScope;
namespace fx = platform::workbench::fixtures;

namespace {

// Everything a face's queries answer, asked at a lattice of parameters over (and a little past)
// its parameter box and at the surface points there, with the body's containment just off
// the face on both sides. Values are kept exactly, so that two records compare bit for bit.
struct FaceAnswers {
  std::optional<std::array<double, 3>> pointOnFace;
  std::array<double, 4> range{};
  bool closedU = false, closedV = false;
  double area = 0.0;
  std::array<double, 6> box{};
  std::vector<double> values;  // points, normals and parameters, in asking order
  std::vector<int> flags;      // success flags, trim tests and containment states
  std::vector<double> meshNodes, meshParameters;  // the triangulation within 0.05
  std::vector<int> meshTriangles;
  bool operator==(const FaceAnswers&) const = default;
};

void put(FaceAnswers& a, bool ok, const Ptr<Point3D>& p) {
  a.flags.push_back(ok);
  if (ok && p) a.values.insert(a.values.end(), {p->x(), p->y(), p->z()});
}
void put(FaceAnswers& a, bool ok, const Ptr<platform::Vector3D>& n) {
  a.flags.push_back(ok);
  if (ok && n) a.values.insert(a.values.end(), {n->x(), n->y(), n->z()});
}
void put(FaceAnswers& a, bool ok, const Ptr<Point2D>& uv) {
  a.flags.push_back(ok);
  if (ok && uv) a.values.insert(a.values.end(), {uv->x(), uv->y()});
}

// Asks as the conversion does: a fresh evaluator from the face for every question. `body` is the
// face's body (asked for containment), fetched by the caller.
FaceAnswers answersOf(const Ptr<BRepFace>& face, const Ptr<BRepBody>& body, int lattice = 4) {
  FaceAnswers a;
  if (auto p = face->pointOnFace()) a.pointOnFace = std::array<double, 3>{p->x(), p->y(), p->z()};
  auto r = face->evaluator()->parametricRange();
  a.range = {r->minPoint()->x(), r->minPoint()->y(), r->maxPoint()->x(), r->maxPoint()->y()};
  a.closedU = face->evaluator()->isClosedInU();
  a.closedV = face->evaluator()->isClosedInV();
  a.area = face->area();
  auto b = face->boundingBox();
  a.box = {b->minPoint()->x(), b->minPoint()->y(), b->minPoint()->z(),
           b->maxPoint()->x(), b->maxPoint()->y(), b->maxPoint()->z()};
  auto calculator = face->meshManager()->createMeshCalculator();
  calculator->surfaceTolerance(0.05);
  if (auto mesh = calculator->calculate()) {
    a.meshNodes = mesh->nodeCoordinatesAsDouble();
    a.meshParameters = mesh->textureCoordinatesAsDouble();
    a.meshTriangles = mesh->nodeIndices();
  }
  const double du = a.range[2] - a.range[0], dv = a.range[3] - a.range[1];
  for (int i = -1; i <= lattice + 1; ++i) {
    for (int j = -1; j <= lattice + 1; ++j) {
      auto uv = Point2D::create(a.range[0] + du * (i + 0.5) / (lattice + 1), a.range[1] + dv * (j + 0.5) / (lattice + 1));
      a.flags.push_back(face->evaluator()->isParameterOnFace(uv));
      Ptr<Point3D> p;
      const bool ok = face->evaluator()->getPointAtParameter(uv, p);
      put(a, ok, p);
      Ptr<platform::Vector3D> n;
      put(a, face->evaluator()->getNormalAtParameter(uv, n), n);
      if (!ok) continue;
      // A point a little off the surface: its foot point's parameters and normal, and the
      // body's containment on both sides of the surface.
      const double off = 1e-3 * std::max(1.0, norm(v3(b->maxPoint()) - v3(b->minPoint())));
      const V3 q = n ? v3(p) + v3(n) * off : v3(p);
      Ptr<Point2D> back;
      put(a, face->geometry()->evaluator()->getParameterAtPoint(Point3D::create(q.x, q.y, q.z), back), back);
      put(a, face->evaluator()->getParameterAtPoint(Point3D::create(q.x, q.y, q.z), back), back);
      Ptr<platform::Vector3D> m;
      put(a, face->evaluator()->getNormalAtPoint(Point3D::create(q.x, q.y, q.z), m), m);
      if (n && body->isSolid()) {
        const V3 behind = v3(p) - v3(n) * off;
        a.flags.push_back(static_cast<int>(body->pointContainment(Point3D::create(q.x, q.y, q.z))));
        a.flags.push_back(static_cast<int>(body->pointContainment(Point3D::create(behind.x, behind.y, behind.z))));
      }
    }
  }
  return a;
}

FaceAnswers answersOf(const Ptr<BRepFace>& face) { return answersOf(face, face->body()); }

FaceAnswers freshAnswersOf(const Ptr<BRepFace>& face) {
  QueryCachingScope fresh(false);
  return answersOf(face);
}

// Every face: the cached answers, asked twice (the second time wholly from the caches), are the
// fresh ones.
void expectCachedAnswersAreFresh(const Ptr<platform::Design>& d, const std::string& what) {
  const auto faces = allFaces(d);
  ASSERT_FALSE(faces.empty()) << what;
  for (std::size_t i = 0; i < faces.size(); ++i) {
    const FaceAnswers fresh = freshAnswersOf(faces[i]);
    const FaceAnswers first = answersOf(faces[i]);
    const FaceAnswers again = answersOf(faces[i]);
    EXPECT_TRUE(first == fresh) << what << " face " << i;
    EXPECT_TRUE(again == fresh) << what << " face " << i;
    EXPECT_GT(fresh.values.size(), 0u) << what << " face " << i;
    EXPECT_GT(fresh.meshTriangles.size(), 0u) << what << " face " << i;
  }
}

// The point on the face lies on the face: on its surface, inside its trim.
void expectPointOnFaceIsOnTheFace(const Ptr<BRepFace>& face, const std::string& what) {
  auto p = face->pointOnFace();
  ASSERT_TRUE(p) << what;
  auto ev = face->evaluator();
  Ptr<Point2D> uv;
  ASSERT_TRUE(ev->getParameterAtPoint(p, uv)) << what;
  EXPECT_TRUE(ev->isParameterOnFace(uv)) << what;
  EXPECT_LT(norm(pointAt(ev, uv->x(), uv->y()) - v3(p)), 1e-7) << what;
}

class WorkbenchQueryCache : public ::testing::Test {
 protected:
  void SetUp() override { Faults::instance().clear(); }
  void TearDown() override { Faults::instance().clear(); }
};

TEST_F(WorkbenchQueryCache, CachedAnswersAreTheFreshOnesOnFixtures) {
  ASSERT_TRUE(platform::workbench::queryCaching());
  for (const std::string name : {"plateWithHole", "boxWithHole", "cylinder", "sphere", "cone", "torus",
                                 "bsplinePatch", "saddlePatch", "boxFilletedVerticalEdges", "cylinderNotchedWrap"}) {
    SCOPED_TRACE(name);
    expectCachedAnswersAreFresh(fx::byName(name), name);
  }
}

TEST_F(WorkbenchQueryCache, CachedAnswersAreTheFreshOnesOnTheRealModels) {
  for (const std::string name : {"face_recognition_sample_part.stp", "splinecage.stp"}) {
    SCOPED_TRACE(name);
    auto d = platform::workbench::WorkbenchDesign::fromStepFile(stepPath(name));
    expectCachedAnswersAreFresh(d, name);
    for (const auto& f : allFaces(d)) expectPointOnFaceIsOnTheFace(f, name);
  }
}

// The probes of an outward-normal decision, asked on each side of every face along every edge
// of a perforated plate (points on a rim, just off it along the face normals at the distances
// the decision uses, on the faces next to it), and points just inside and just past every side
// of the body's box: the containment answers are those of a classifier built afresh on the
// body itself.
TEST_F(WorkbenchQueryCache, ContainmentAlongThePerforatedPlatesRimsIsTheFreshAnswer) {
  auto d = fx::plateWithManyHoles(3, 4);
  auto body = bodies(d)[0];
  ASSERT_TRUE(body->isSolid());
  std::vector<V3> probes;
  const double diag = 1e-5 * norm(v3(body->boundingBox()->maxPoint()) - v3(body->boundingBox()->minPoint()));
  for (const auto& face : allFaces(d)) {
    auto edges = face->edges();
    for (std::size_t e = 0; e < edges->count(); ++e) {
      auto ev = edges->item(e)->evaluator();
      double t0 = 0.0, t1 = 0.0;
      ASSERT_TRUE(ev->getParameterExtents(t0, t1));
      for (const double t : {0.15, 0.35, 0.5, 0.65, 0.85}) {
        Ptr<Point3D> p;
        ASSERT_TRUE(ev->getPointAtParameter(t0 + (t1 - t0) * t, p));
        Ptr<platform::Vector3D> n;
        ASSERT_TRUE(face->evaluator()->getNormalAtPoint(p, n));
        probes.push_back(v3(p));
        for (const double eps : {diag, 10.0 * diag, 100.0 * diag, 1e-7, 1e-6})
          for (const double side : {1.0, -1.0}) probes.push_back(v3(p) + v3(n) * (side * eps));
      }
    }
  }
  const auto lo = v3(body->boundingBox()->minPoint()), hi = v3(body->boundingBox()->maxPoint());
  const V3 mid = (lo + hi) * 0.5;
  for (const double off : {-1e-3, -1e-7, 0.0, 1e-7, 5e-7, 2e-6, 1e-3}) {
    probes.push_back(V3{lo.x - off, mid.y, mid.z});
    probes.push_back(V3{hi.x + off, 1.5, mid.z});
    probes.push_back(V3{0.7, lo.y - off, 0.25});
    probes.push_back(V3{mid.x, hi.y + off, mid.z});
    probes.push_back(V3{1.0, 1.0 + 0.3 + off, lo.z - off});
    probes.push_back(V3{0.5, 0.5, hi.z + off});
  }
  std::vector<int> cached, fresh;
  for (const V3& q : probes) cached.push_back(static_cast<int>(body->pointContainment(Point3D::create(q.x, q.y, q.z))));
  {
    QueryCachingScope uncached(false);
    for (const V3& q : probes) fresh.push_back(static_cast<int>(body->pointContainment(Point3D::create(q.x, q.y, q.z))));
  }
  EXPECT_EQ(cached, fresh);
  // Every state is met: the probes are inside, on and outside the plate.
  for (const auto state : {PointContainment::PointInsidePointContainment, PointContainment::PointOnPointContainment,
                           PointContainment::PointOutsidePointContainment})
    EXPECT_TRUE(std::count(fresh.begin(), fresh.end(), static_cast<int>(state))) << static_cast<int>(state);
}

TEST_F(WorkbenchQueryCache, PointOnAHoledFaceAvoidsTheHoleAndIsTheLatticeSampleNearestTheMiddle) {
  // The plate 10 x 8 with a hole of radius 2 at its middle (5, 4): the lattice's middle sample
  // lies in the hole, the answer is on the plate, as near the middle as the lattice allows.
  auto d = fx::plateWithHole();
  auto face = allFaces(d)[0];
  auto p = face->pointOnFace();
  ASSERT_TRUE(p);
  const double r = std::hypot(p->x() - 5.0, p->y() - 4.0);
  EXPECT_GT(r, 2.0);
  EXPECT_LT(r, 2.0 + std::hypot(10.0, 8.0) / 15.0);
  EXPECT_NEAR(p->z(), 0.0, 1e-12);
  expectPointOnFaceIsOnTheFace(face, "plate with hole");
  QueryCachingScope fresh(false);
  auto q = face->pointOnFace();
  ASSERT_TRUE(q);
  EXPECT_EQ(v3(q).x, v3(p).x);
  EXPECT_EQ(v3(q).y, v3(p).y);
  EXPECT_EQ(v3(q).z, v3(p).z);
}

// The box 10 x 8 x 5 with its vertical edges filleted (radius 1.5): a healed Delete Face of the
// fillet at the corner (0, 0) extends the two sides next to it to the sharp corner.
// Faces of the real models whose middle lies in a hole or off the face, so that the search
// classifies blocks of samples on several threads: the point is the full scan's, bit for bit,
// and lies on the face.
TEST_F(WorkbenchQueryCache, PointOnARealFaceWithItsMiddleOffTheFaceIsTheFullScansSample) {
  for (const auto& [model, index] : std::vector<std::pair<std::string, std::size_t>>{
           {"ec_soapbox-A.stp", 0}, {"face_recognition_sample_part.stp", 0}, {"face_recognition_sample_part.stp", 7}}) {
    SCOPED_TRACE(model + " face " + std::to_string(index));
    auto d = platform::workbench::WorkbenchDesign::fromStepFile(stepPath(model));
    const auto faces = allFaces(d);
    ASSERT_GT(faces.size(), index);
    auto p = faces[index]->pointOnFace();
    ASSERT_TRUE(p);
    expectPointOnFaceIsOnTheFace(faces[index], model);
    QueryCachingScope fresh(false);
    auto q = faces[index]->pointOnFace();
    ASSERT_TRUE(q);
    EXPECT_EQ(v3(q).x, v3(p).x);
    EXPECT_EQ(v3(q).y, v3(p).y);
    EXPECT_EQ(v3(q).z, v3(p).z);
  }
}

TEST_F(WorkbenchQueryCache, AHealedDeleteFaceIsAnsweredFromFreshObjectsAndUndoingItBringsTheFirstAnswersBack) {
  auto d = fx::boxFilletedVerticalEdges(1.5);
  auto body = bodies(d)[0];
  Ptr<BRepFace> fillet;
  for (const auto& f : allFaces(d)) {
    auto [lo, hi] = zrv_test::face_bounds(f);
    if (f->geometry()->surfaceType() == platform::SurfaceTypes::CylinderSurfaceType && hi[0] < 2.0 && hi[1] < 2.0)
      fillet = f;
  }
  ASSERT_TRUE(fillet);
  auto side = zrv_test::flat_face(d, 0, 0.0);  // the side x = 0
  ASSERT_TRUE(side);
  const std::string sideToken = side->entityToken();
  // The corner of the sharp box beside the fillet: outside the filleted body.
  const auto corner = Point3D::create(0.2, 0.2, 2.5);
  const FaceAnswers before = answersOf(side);
  EXPECT_NEAR(before.area, (8.0 - 2 * 1.5) * 5.0, 1e-9);  // between two fillets
  EXPECT_EQ(body->pointContainment(corner), PointContainment::PointOutsidePointContainment);
  auto oldEvaluator = side->evaluator();

  auto features = d->rootComponent()->features();
  auto picked = platform::ObjectCollection::create();
  picked->add(fillet);
  auto healed = features->deleteFaceFeatures()->add(features->deleteFaceFeatures()->createInput(picked, true));
  ASSERT_TRUE(healed);
  ASSERT_TRUE(body->isSolid());
  auto grown = zrv_test::faces_of_token(d, sideToken);
  ASSERT_EQ(grown.size(), 1u);
  const FaceAnswers after = answersOf(grown[0]);
  EXPECT_TRUE(after == freshAnswersOf(grown[0]));
  // The side now reaches the corner y = 0: larger, with a larger parameter box, and the corner is
  // inside the body.
  EXPECT_NEAR(after.area, (8.0 - 1.5) * 5.0, 1e-9);
  EXPECT_NEAR(after.box[1], 0.0, 1e-6);
  EXPECT_NEAR(before.box[1], 1.5, 1e-6);
  EXPECT_FALSE(after.range == before.range);
  EXPECT_EQ(body->pointContainment(corner), PointContainment::PointInsidePointContainment);
  {
    QueryCachingScope fresh(false);
    EXPECT_EQ(body->pointContainment(corner), PointContainment::PointInsidePointContainment);
  }
  // An evaluator taken before the edit still answers for the face it was taken from.
  auto oldRange = oldEvaluator->parametricRange();
  EXPECT_EQ(oldRange->minPoint()->x(), before.range[0]);
  EXPECT_EQ(oldRange->maxPoint()->y(), before.range[3]);

  ASSERT_TRUE(healed->deleteMe());
  auto restored = zrv_test::faces_of_token(d, sideToken);
  ASSERT_EQ(restored.size(), 1u);
  EXPECT_TRUE(answersOf(restored[0]) == before);
  EXPECT_EQ(body->pointContainment(corner), PointContainment::PointOutsidePointContainment);
}

TEST_F(WorkbenchQueryCache, DeletedRestoredAndUnstitchedFacesAreAnsweredFromFreshObjects) {
  // The holed top of the box with a hole: deleted (Surface Delete), the deletion undone, then
  // moved into a body of its own (Unstitch).
  auto d = fx::boxWithHole();
  auto body = bodies(d)[0];
  auto top = zrv_test::flat_face(d, 2, 4.0);
  ASSERT_TRUE(top);
  const std::string topToken = top->entityToken();
  const FaceAnswers before = answersOf(top);
  auto features = d->rootComponent()->features();
  auto removed = features->surfaceDeleteFaceFeatures()->add(top);
  ASSERT_TRUE(removed);
  EXPECT_FALSE(top->isValid());
  EXPECT_THROW(top->pointOnFace(), platform::HostError);
  EXPECT_THROW(top->evaluator(), platform::HostError);
  // Open now: containment is not known, whatever was asked before.
  EXPECT_EQ(body->pointContainment(Point3D::create(5.0, 1.0, 2.0)), PointContainment::UnknownPointContainment);
  ASSERT_TRUE(removed->deleteMe());
  ASSERT_TRUE(body->isSolid());
  auto back = zrv_test::faces_of_token(d, topToken);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_TRUE(answersOf(back[0]) == before);

  auto unstitched = features->unstitchFeatures()->add(back[0]);
  ASSERT_TRUE(unstitched);
  auto moved = zrv_test::faces_of_token(d, topToken);
  ASSERT_EQ(moved.size(), 1u);
  const FaceAnswers alone = answersOf(moved[0]);
  EXPECT_TRUE(alone == freshAnswersOf(moved[0]));
  EXPECT_EQ(alone.pointOnFace, before.pointOnFace);
  EXPECT_EQ(alone.range, before.range);
}

// A face moved into a body of its own takes the area and box its original found, as measures of
// an exact copy: they must be the numbers the kernel finds afresh on the copy, for the moved face
// and for both bodies, on a fixture's planar face and on large free-form and holed faces of the
// real models (whose measuring is what the copy is spared).
TEST_F(WorkbenchQueryCache, AnUnstitchedFaceAnswersTheAreaAndBoxTheKernelFindsOnItsCopy) {
  struct Case {
    std::string model;  // a STEP model, or "" for the box with a hole's top
    std::size_t face;
  };
  for (const Case& c : {Case{"", 0}, Case{"ec_soapbox-A.stp", 0}, Case{"ec_soapbox-A.stp", 10},
                        Case{"bug27693_cornetta-step.stp", 8}}) {
    SCOPED_TRACE(c.model + " face " + std::to_string(c.face));
    Ptr<platform::Design> d;
    Ptr<BRepFace> face;
    if (c.model.empty()) {
      d = fx::boxWithHole();
      face = zrv_test::flat_face(d, 2, 4.0);
    } else {
      d = platform::workbench::WorkbenchDesign::fromStepFile(stepPath(c.model));
      const auto faces = allFaces(d);
      ASSERT_GT(faces.size(), c.face);
      face = faces[c.face];
    }
    ASSERT_TRUE(face);
    auto source = face->body();
    const std::string token = face->entityToken();
    const double area = face->area();
    const auto box = face->boundingBox();
    auto designArea = [&] {
      double sum = 0.0;
      for (const auto& b : bodies(d)) sum += b->area();
      return sum;
    };
    const double areaBefore = designArea();
    ASSERT_TRUE(d->rootComponent()->features()->unstitchFeatures()->add(face));
    auto moved = zrv_test::faces_of_token(d, token);
    ASSERT_EQ(moved.size(), 1u);
    auto detached = moved[0]->body();
    ASSERT_NE(detached->entityToken(), source->entityToken());
    const double movedArea = moved[0]->area(), detachedArea = detached->area(), openArea = source->area();
    const auto movedBox = moved[0]->boundingBox();
    {
      QueryCachingScope fresh(false);
      EXPECT_EQ(movedArea, moved[0]->area());
      EXPECT_EQ(detachedArea, detached->area());
      EXPECT_EQ(openArea, source->area());
      const auto freshBox = moved[0]->boundingBox();
      for (const auto& [kept, made] : {std::pair{movedBox->minPoint(), freshBox->minPoint()},
                                       std::pair{movedBox->maxPoint(), freshBox->maxPoint()}}) {
        EXPECT_EQ(kept->x(), made->x());
        EXPECT_EQ(kept->y(), made->y());
        EXPECT_EQ(kept->z(), made->z());
      }
    }
    EXPECT_EQ(movedArea, area);
    EXPECT_EQ(movedBox->minPoint()->x(), box->minPoint()->x());
    EXPECT_EQ(movedBox->maxPoint()->z(), box->maxPoint()->z());
    // The design's faces are those it had: what the source lost is in the moved face (and in
    // the bodies the rest of the source falls into where the face held it together).
    EXPECT_NEAR(designArea(), areaBefore, 1e-9 * areaBefore);
    EXPECT_LT(openArea, areaBefore - movedArea + 1e-9 * areaBefore);
    EXPECT_FALSE(source->isSolid());
  }
}

TEST_F(WorkbenchQueryCache, TheTwoPiecesOfASplitFaceAnswerForThemselves) {
  auto app = platform::workbench::WorkbenchApp::install();
  auto d = fx::box();  // 10 x 8 x 5
  auto top = zrv_test::flat_face(d, 2, 5.0);
  ASSERT_TRUE(top);
  const std::string topToken = top->entityToken();
  const FaceAnswers whole = answersOf(top);
  // The middle of the top, (5, 4), is the top's point on the face; the cut passes through it.
  ASSERT_TRUE(whole.pointOnFace);
  EXPECT_NEAR((*whole.pointOnFace)[0], 5.0, 1e-12);
  EXPECT_NEAR((*whole.pointOnFace)[1], 4.0, 1e-12);
  // The cut x = 2.9 + (y + 0.2) / 2 from the edge y = 0 to the edge y = 8, as a closest-point
  // spline in a sketch.
  auto cutX = [](double y) { return 2.9 + (y + 0.2) * 0.5; };
  auto root = d->rootComponent();
  auto sketch = root->sketches()->add(root->xYConstructionPlane());
  auto through = platform::ObjectCollection::create();
  for (int i = 0; i < 12; ++i) {
    const double y = -0.2 + 8.4 * i / 11.0;
    through->add(sketch->modelToSketchSpace(Point3D::create(cutX(y), y, 5.0)));
  }
  auto spline = sketch->sketchCurves()->sketchFittedSplines()->add(through);
  auto listed = platform::ObjectCollection::create();
  listed->add(top);
  auto splits = root->features()->splitFaceFeatures();
  auto input = splits->createInput(listed, spline, true);
  ASSERT_TRUE(input->setClosestPointSplitType().value_or(false));
  auto split = splits->add(input);
  ASSERT_TRUE(split);
  auto pieces = zrv_test::faces_of_token(d, topToken);
  ASSERT_EQ(pieces.size(), 2u);
  for (const auto& piece : pieces) {
    const FaceAnswers a = answersOf(piece);
    EXPECT_TRUE(a == freshAnswersOf(piece));
    EXPECT_LT(a.area, whole.area - 20.0);
    // The piece's point lies inside the piece: on the side of the cut where its box is.
    ASSERT_TRUE(a.pointOnFace);
    const auto& p = *a.pointOnFace;
    const double middleX = 0.5 * (a.box[0] + a.box[3]), middleY = 0.5 * (a.box[1] + a.box[4]);
    EXPECT_GT((p[0] - cutX(p[1])) * (middleX - cutX(middleY)), 0.0);
    EXPECT_GT(std::abs(p[0] - cutX(p[1])), 0.1);
    expectPointOnFaceIsOnTheFace(piece, "piece");
  }
  ASSERT_TRUE(split->deleteMe());
  auto back = zrv_test::faces_of_token(d, topToken);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_TRUE(answersOf(back[0]) == whole);
  platform::Application::set(nullptr);
}

TEST_F(WorkbenchQueryCache, FaultSwitchesActOnMembersWhoseAnswersAreCached) {
  auto d = fx::boxWithHole();
  auto body = bodies(d)[0];
  auto top = zrv_test::flat_face(d, 2, 4.0);
  ASSERT_TRUE(top);
  const FaceAnswers cached = answersOf(top);  // fills every cache of the face and the body
  auto& faults = Faults::instance();
  const auto probe = Point3D::create(1.0, 1.0, 1.0);
  ASSERT_EQ(body->pointContainment(probe), PointContainment::PointInsidePointContainment);

  faults.arm("BRepFace.pointOnFace", FaultKind::Fail);
  EXPECT_FALSE(top->pointOnFace());
  faults.arm("BRepFace.pointOnFace", FaultKind::Throw);
  EXPECT_THROW(top->pointOnFace(), platform::HostError);
  faults.arm("BRepFace.area", FaultKind::Fail);
  EXPECT_EQ(top->area(), 0.0);
  faults.arm("BRepFace.boundingBox", FaultKind::Empty);
  EXPECT_FALSE(top->boundingBox());
  faults.arm("BRepFace.evaluator", FaultKind::Empty);
  EXPECT_FALSE(top->evaluator());
  auto ev = top->evaluator();
  faults.arm("SurfaceEvaluator.isParameterOnFace", FaultKind::Fail);
  EXPECT_FALSE(ev->isParameterOnFace(Point2D::create(1.0, 1.0)));
  EXPECT_TRUE(ev->isParameterOnFace(Point2D::create(1.0, 1.0)));
  faults.arm("SurfaceEvaluator.getParameterAtPoint", FaultKind::Fail);
  Ptr<Point2D> uv;
  EXPECT_FALSE(ev->getParameterAtPoint(probe, uv));
  faults.arm("SurfaceEvaluator.parametricRange", FaultKind::Empty);
  EXPECT_FALSE(ev->parametricRange());
  auto calculator = top->meshManager()->createMeshCalculator();
  calculator->surfaceTolerance(0.05);
  faults.arm("MeshCalculator.calculate", FaultKind::Empty);
  EXPECT_FALSE(calculator->calculate());
  faults.arm("MeshCalculator.calculate.nonFiniteNode", FaultKind::Fail);
  EXPECT_TRUE(std::isnan(calculator->calculate()->nodeCoordinatesAsDouble()[0]));
  EXPECT_EQ(calculator->calculate()->nodeCoordinatesAsDouble(), cached.meshNodes);
  faults.arm("BRepBody.pointContainment", FaultKind::Fail);
  EXPECT_EQ(body->pointContainment(probe), PointContainment::UnknownPointContainment);
  faults.force("BRepBody.pointContainment", static_cast<int>(PointContainment::PointOutsidePointContainment), 1);
  EXPECT_EQ(body->pointContainment(probe), PointContainment::PointOutsidePointContainment);
  // Spent faults leave the cached answers as they were.
  EXPECT_EQ(body->pointContainment(probe), PointContainment::PointInsidePointContainment);
  EXPECT_TRUE(answersOf(top) == cached);
}

}  // namespace

// A face keeps the projections asked of it, and drops them all once it keeps 65,536: points
// asked in their thousands, as a region's relaxation asks them, and asked again before and after
// the drop, are answered to the bit as a face that keeps none answers them.
TEST_F(WorkbenchQueryCache, KeptProjectionsAreTheFreshOnesPastTheirGrowthAndTheirDrop) {
  const TopoDS_Face sphere = BRepBuilderAPI_MakeFace(new Geom_SphericalSurface(gp_Ax3(), 2.0), 1e-7).Face();
  platform::workbench::FaceGeometry kept(sphere), fresh(sphere);
  constexpr int kPoints = 70000;
  std::vector<gp_Pnt> points;
  for (int k = 0; k < kPoints; ++k) {
    // A spiral from pole to pole, off the sphere by up to a fifth of its radius either way.
    const double t = (k + 0.5) / kPoints, polar = std::acos(1.0 - 2.0 * t), around = 0.61803398875 * k;
    const double r = 2.0 * (1.0 + 0.2 * std::sin(0.37 * k));
    points.emplace_back(r * std::sin(polar) * std::cos(around), r * std::sin(polar) * std::sin(around),
                        r * std::cos(polar));
  }
  std::vector<std::array<double, 2>> expected(kPoints);
  {
    QueryCachingScope none(false);
    for (int k = 0; k < kPoints; ++k) ASSERT_TRUE(fresh.project(points[k], expected[k][0], expected[k][1]));
  }
  QueryCachingScope caching(true);
  // The first 40,000 points, then all of them again, the drop falling between the two asks of
  // the points after 25,536; then the last points again, now kept.
  std::vector<int> order;
  for (int k = 0; k < 40000; ++k) order.push_back(k);
  for (int k = kPoints - 1; k >= 0; --k) order.push_back(k);
  for (int k = kPoints - 5000; k < kPoints; ++k) order.push_back(k);
  for (const int k : order) {
    double u = 0.0, v = 0.0;
    ASSERT_TRUE(kept.project(points[k], u, v)) << k;
    ASSERT_EQ(std::bit_cast<std::uint64_t>(u), std::bit_cast<std::uint64_t>(expected[k][0])) << k;
    ASSERT_EQ(std::bit_cast<std::uint64_t>(v), std::bit_cast<std::uint64_t>(expected[k][1])) << k;
  }
}
