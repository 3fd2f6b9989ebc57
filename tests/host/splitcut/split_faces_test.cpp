// The split-cut tools on real faces: a closest-point split by the cut spline sketch, a ruled
// strip and a normal ribbon driving the host's Split Face, judged by the split success test;
// the new edges checked against the cut, areas, token lineage and deletion.
#include <algorithm>

#include "split_cut_support.hpp"
#include "tests/support/step_models.hpp"
#include "zr_vx_core/host/cut_spline_sketch.hpp"
#include "zr_vx_core/host/cut_splitters.hpp"
#include "zr_vx_core/host/face_normal_sampler.hpp"
#include "zr_vx_core/host/split_directions.hpp"
#include "zr_vx_core/host/split_success.hpp"

namespace splitcut_test {
namespace {

using namespace zr_vx_core;
using platform::BRepFace;
namespace fx = platform::workbench::fixtures;

// Drives the host's Split Face directly with one tool at a time and compares the resulting
// geometry with a cut whose position is known. The split helper records tokens and body face
// counts, adds the feature and then asks the success test for its verdict. The tests find the
// pieces through the token the face had before the split, add up their areas and follow the edge
// they share. Expected numbers come from the fixture's dimensions, so changing a fixture or a cut
// means working them out again. The last test feeds the success test hand-made records instead of
// real splits.
class SplitFaces : public SplitCutTest {
 protected:
  // Splits `faces` with `tool` (closest point for a curve), pumps events, and answers the
  // feature with the success test's verdict.
  std::pair<Ptr<platform::SplitFaceFeature>, bool> split(const Ptr<platform::Design>& d,
                                                         const std::vector<Ptr<BRepFace>>& faces,
                                                         const Ptr<platform::Base>& tool, bool closest,
                                                         bool extended) {
    // Tokens and counts have to be read before the feature is added. The verdict compares the
    // design with this earlier state, and read later they would already include the new faces.
    std::vector<std::string> tokens;
    for (const auto& f : faces) tokens.push_back(f->entityToken());
    const auto counts = _body_face_counts_v161(faces);
    auto sf = d->rootComponent()->features()->splitFaceFeatures();
    auto coll = platform::ObjectCollection::create();
    for (const auto& f : faces) coll->add(f);
    auto in = sf->createInput(coll, tool, extended);
    // Only a curve needs this: it is carried onto the face by closest points, whereas a strip or
    // ribbon cuts where it meets the face.
    if (closest) in->setClosestPointSplitType();
    auto feat = sf->add(in);
    app->doEvents();
    // The last argument is the number of faces the tokens stood for before the split, one for each
    // token.
    return {feat, _split_succeeded_v161(d, counts, tokens, static_cast<long long>(faces.size()))};
  }
};

// Serves both as the job's tolerance and as the bound in the checks, so raising it loosens the
// tests as well.
double mesh_tol = 0.001;

// The spline tests need neither extra. The ruled strip test passes a diagonal and the ribbon test
// a normal sampler.
CutJobView job_of(double diag = 0.0, NormalAtFn normal_at = nullptr) {
  CutJobView job;
  job.mesh_tol = mesh_tol;
  job.diag = diag;
  job.normal_at = std::move(normal_at);
  return job;
}

TEST_F(SplitFaces, ClosestPointSplineSplitsTheBoxTopAlongTheCut) {
  // The spline lies on the face, then half a unit above it. Closest-point splitting projects it,
  // so both must give the same edge.
  for (double lift : {0.0, 0.5}) {
    SCOPED_TRACE(lift);
    auto d = fx::box();  // 10 x 8 x 5
    auto body = zrv_test::bodies_of(d)[0];
    auto top = flat_face(d, 2, 5.0);
    const std::string token = top->entityToken();
    // From the edge y = 0 to the edge y = 8, slanting from x = 3 to x = 7.
    auto sk = _create_cut_spline_sketch_v161(d->rootComponent(), job_of(), straight({3, 0, 5 + lift}, {7, 8, 5 + lift}, 30));
    auto [feat, ok] = split(d, {top}, sk.spline, true, true);
    ASSERT_TRUE(feat);
    EXPECT_TRUE(ok);
    EXPECT_EQ(body->faces()->count(), 7u);
    auto pieces = faces_of_token(d, token);
    ASSERT_EQ(pieces.size(), 2u);
    // The whole top is 10 x 8 = 80, so the pieces must cover it without gap or overlap.
    EXPECT_NEAR(pieces[0]->area() + pieces[1]->area(), 80.0, 1e-6);
    auto cut = shared_edges(pieces[0], pieces[1]);
    ASSERT_EQ(cut.size(), 1u);
    // x grows by 4 over 8 units of y: at y = 4 the edge must be at x = 5. z is 5 for the lifted
    // spline too.
    for (const auto& p : edge_points(cut[0])) {
      EXPECT_NEAR(p[2], 5.0, mesh_tol);
      EXPECT_NEAR(p[0], 3.0 + p[1] * 0.5, mesh_tol);  // on the projected cut
    }
    // The feature goes before the sketch that holds its tool curve.
    EXPECT_TRUE(feat->deleteMe());
    EXPECT_TRUE(sk.sketch->deleteMe());
    EXPECT_EQ(body->faces()->count(), 6u);
    auto back = faces_of_token(d, token);
    // With the split deleted, the token stands for one face again, with its full area.
    ASSERT_EQ(back.size(), 1u);
    EXPECT_NEAR(back[0]->area(), 80.0, 1e-9);
    EXPECT_EQ(d->rootComponent()->sketches()->count(), 0u);
  }
  // A spline ending inside the face adds no face.
  auto d = fx::box();
  auto top = flat_face(d, 2, 5.0);
  // Ends at y = 4, halfway across the face, so it cannot divide it. The host still returns a
  // feature, which is why a feature alone does not count as success.
  auto sk = _create_cut_spline_sketch_v161(d->rootComponent(), job_of(), straight({5, 0, 5}, {5, 4, 5}, 10));
  auto [feat, ok] = split(d, {top}, sk.spline, true, true);
  ASSERT_TRUE(feat);
  EXPECT_FALSE(ok);
  EXPECT_EQ(zrv_test::bodies_of(d)[0]->faces()->count(), 6u);
}

TEST_F(SplitFaces, RuledStripSplitsTheBoxTop) {
  for (bool extended : {false, true}) {
    SCOPED_TRACE(extended);
    auto d = fx::box();
    auto top = flat_face(d, 2, 5.0);
    const std::string token = top->entityToken();
    const auto cut = straight({3, 0, 5}, {7, 8, 5}, 30);
    // The diagonal of the 10 x 8 x 5 box, the square root of 189, about 13.75.
    CutJobView job = job_of(std::sqrt(100.0 + 64.0 + 25.0));
    job.source_boundary3 = {{0, 0, 5}, {10, 0, 5}, {10, 8, 5}, {0, 8, 5}};
    const auto dirs = _candidate_split_directions_v152(job, cut);
    ASSERT_EQ(dirs.size(), 3u);
    // The first direction is the normal of the flat boundary. Its sign is left open, since the
    // strip cuts either way.
    EXPECT_NEAR(std::abs(dirs[0][2]), 1.0, 1e-12);
    auto strip = _create_ruled_splitter_v152(job, cut, dirs[0]);
    auto [feat, ok] = split(d, {top}, strip, false, extended);
    EXPECT_TRUE(ok);
    auto pieces = faces_of_token(d, token);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_NEAR(pieces[0]->area() + pieces[1]->area(), 80.0, 1e-6);
    // The cut meets the long edges at x = 3 and x = 7, so one piece is a trapezoid of (3 + 7) / 2
    // * 8 = 40, half of the top.
    EXPECT_NEAR(std::min(pieces[0]->area(), pieces[1]->area()), 40.0, 1e-6);
    for (const auto& e : shared_edges(pieces[0], pieces[1]))
      for (const auto& p : edge_points(e)) {
        EXPECT_NEAR(p[2], 5.0, mesh_tol);
        EXPECT_NEAR(p[0], 3.0 + p[1] * 0.5, mesh_tol);
      }
    EXPECT_TRUE(feat->deleteMe());
    // The record is taken after the deletion, so nothing has grown since: the body has the same
    // faces and the token stands for one. The verdict must be false.
    EXPECT_FALSE(_split_succeeded_v161(d, _body_face_counts_v161({faces_of_token(d, token)[0]}), {token}, 1));
  }
}

TEST_F(SplitFaces, NormalRibbonCutsACylinderSideIntoTwoBands) {
  auto d = fx::cylinder(3.0, 8.0);
  Ptr<BRepFace> side;
  for (const auto& f : zrv_test::faces_of(d))
    if (f->geometry()->surfaceType() == platform::SurfaceTypes::CylinderSurfaceType) side = f;
  ASSERT_TRUE(side);
  const std::string token = side->entityToken();
  std::vector<Vec3> ring;
  // 121 points in steps of 3 degrees. The last repeats the first up to rounding, which closes the
  // ring.
  for (int i = 0; i <= 120; ++i) ring.push_back({3 * std::cos(2 * M_PI * i / 120), 3 * std::sin(2 * M_PI * i / 120), 3.0});
  // The side's normals point radially, so the ribbon built along them lies flat at z = 3.
  auto ribbon = _create_normal_ribbon_splitter_v161(job_of(0.0, _face_normal_sampler_v161({side})), ring);
  auto [feat, ok] = split(d, {side}, ribbon, false, false);
  ASSERT_TRUE(feat);
  EXPECT_TRUE(ok);
  auto bands = faces_of_token(d, token);
  ASSERT_EQ(bands.size(), 2u);
  // The unrolled side, 48 pi or about 150.8. The cut at z = 3 of 8 leaves bands of 3/8 and 5/8,
  // the smaller about 56.5.
  const double full = 2 * M_PI * 3.0 * 8.0;
  EXPECT_NEAR(bands[0]->area() + bands[1]->area(), full, 1e-3);
  // The ribbon is flat, its chords 1.5 mm inside and outside the circle: the cut is the circle.
  EXPECT_NEAR(std::min(bands[0]->area(), bands[1]->area()), full * 3.0 / 8.0, 1e-3);
  auto cut = shared_edges(bands[0], bands[1]);
  ASSERT_FALSE(cut.empty());
  for (const auto& e : cut)
    for (const auto& p : edge_points(e)) {
      EXPECT_NEAR(p[2], 3.0, mesh_tol);
      // The middle of a chord between two ring points lies about 0.00103 inside the circle, just
      // over the tolerance, so an edge that followed the chords could not hold this everywhere.
      EXPECT_NEAR(std::hypot(p[0], p[1]), 3.0, mesh_tol);
    }
}

// The distance from `p` to the face's surface.
double off_surface(const Ptr<BRepFace>& face, const Vec3& p) {
  auto ev = face->geometry()->evaluator();
  Ptr<platform::Point2D> uv;
  Ptr<platform::Point3D> q;
  // The second call needs the uv that the first one fills in. A failure answers a huge distance,
  // so a check against the tolerance fails instead of passing unnoticed.
  if (!ev->getParameterAtPoint(platform::Point3D::create(p[0], p[1], p[2]), uv) || !ev->getPointAtParameter(uv, q))
    return 1e9;
  return _dist(p, _p3(q));
}

TEST_F(SplitFaces, SplineAcrossAFilletOfTheSamplePart) {
  auto d = platform::workbench::WorkbenchDesign::fromStepFile(zrv_test::step_model_path("face_recognition_sample_part.stp"));
  auto [fillet, lines] = sample_part_fillet(d);
  // Also guards the indexing of lines below, which is empty when no fillet was found.
  ASSERT_TRUE(fillet);
  auto body = fillet->body();
  const auto before = body->faces()->count();
  const std::string token = fillet->entityToken();
  // From the middle of one straight edge to the middle of the other.
  const auto a = edge_points(lines[0], 3)[1], b = edge_points(lines[1], 3)[1];
  // The points lie on the straight chord between the two edges, off the curved face, and the
  // closest-point split brings them onto it.
  auto sk = _create_cut_spline_sketch_v161(d->rootComponent(), job_of(), straight(a, b, 12), 0.06);
  auto [feat, ok] = split(d, {fillet}, sk.spline, true, true);
  ASSERT_TRUE(feat);
  EXPECT_TRUE(ok);
  EXPECT_EQ(body->faces()->count(), before + 1);
  auto pieces = faces_of_token(d, token);
  ASSERT_EQ(pieces.size(), 2u);
  auto cut = shared_edges(pieces[0], pieces[1]);
  ASSERT_EQ(cut.size(), 1u);
  for (const auto& p : edge_points(cut[0])) EXPECT_LT(off_surface(pieces[0], p), mesh_tol);
  // From one straight edge to the other.
  const auto ends = edge_points(cut[0], 2);
  // The direction of the new edge is not known, so each target is compared with both ends.
  EXPECT_LT(std::min(_dist(ends[0], a), _dist(ends[1], a)), mesh_tol);
  EXPECT_LT(std::min(_dist(ends[0], b), _dist(ends[1], b)), mesh_tol);
  EXPECT_TRUE(feat->deleteMe());
  EXPECT_EQ(body->faces()->count(), before);
}

TEST_F(SplitFaces, OneSplineAcrossThreeFacesSplitsEach) {
  auto d = fx::boxFilletedVerticalEdges(1.5);  // 10 x 8 x 5
  auto body = zrv_test::bodies_of(d)[0];
  // Along the side y = 0, around the fillet at (10, 0), along the side x = 10, at z = 2.5.
  std::vector<Vec3> cut;
  // Starts at x = 1.5, where the neighbouring fillet ends, and runs to x = 8.5, where the next one
  // begins.
  for (int i = 0; i <= 14; ++i) cut.push_back({1.5 + 0.5 * i, 0.0, 2.5});
  // A quarter circle around (8.5, 1.5). Both this loop and the next start at 1, because index 0
  // would repeat the last point already added.
  for (int i = 1; i <= 12; ++i) {
    const double a = -M_PI / 2 + (M_PI / 2) * i / 12;
    cut.push_back({8.5 + 1.5 * std::cos(a), 1.5 + 1.5 * std::sin(a), 2.5});
  }
  for (int i = 1; i <= 10; ++i) cut.push_back({10.0, 1.5 + 0.5 * i, 2.5});
  Ptr<BRepFace> fillet;
  for (const auto& f : zrv_test::faces_of(d)) {
    auto bb = f->boundingBox();
    // Four fillets are cylinders. Only the one at (10, 0) lies wholly beyond x = 8 and below y =
    // 2, as it spans 8.5 to 10 and 0 to 1.5.
    if (f->geometry()->surfaceType() == platform::SurfaceTypes::CylinderSurfaceType && bb->minPoint()->x() > 8.0 &&
        bb->maxPoint()->y() < 2.0)
      fillet = f;
  }
  const std::vector<Ptr<BRepFace>> faces{flat_face(d, 1, 0.0), fillet, flat_face(d, 0, 10.0)};
  for (const auto& f : faces) ASSERT_TRUE(f);
  std::vector<std::string> tokens;
  for (const auto& f : faces) tokens.push_back(f->entityToken());
  auto sk = _create_cut_spline_sketch_v161(d->rootComponent(), job_of(), cut, 0.06);
  auto [feat, ok] = split(d, faces, sk.spline, true, true);
  EXPECT_TRUE(ok);
  // Six box faces and four fillets make ten, and each of the three crossed faces adds one.
  EXPECT_EQ(body->faces()->count(), 13u);
  for (const auto& t : tokens) {
    auto pieces = faces_of_token(d, t);
    ASSERT_EQ(pieces.size(), 2u);
    for (const auto& e : shared_edges(pieces[0], pieces[1]))
      for (const auto& p : edge_points(e)) EXPECT_NEAR(p[2], 2.5, mesh_tol);
  }
}

TEST_F(SplitFaces, SuccessTestCases) {
  auto d = fx::box();
  auto body = zrv_test::bodies_of(d)[0];
  auto faces = zrv_test::faces_of(body);
  const std::string bodyToken = body->entityToken(), topToken = flat_face(d, 2, 5.0)->entityToken();
  // Several faces of one body: one entry.
  const auto counts = _body_face_counts_v161(faces);
  ASSERT_EQ(counts.size(), 1u);
  EXPECT_EQ(counts[0], (std::pair<std::string, long long>(bodyToken, 6)));
  EXPECT_TRUE(_body_face_counts_v161({}).empty());
  struct Case {
    const char* name;
    BodyFaceCounts counts;
    std::vector<std::string> tokens;
    // The number of faces the tokens stood for earlier. With 100 the tokens can never show growth,
    // so a true verdict must come from the body counts.
    long long before;
    bool want;
  };
  // The body has 6 faces now. A record of 5 shows growth, and one grown body is enough even beside
  // a record of 9. With no body to compare, the tokens decide: the top token finds one face, which
  // is more than 0 but not more than 1. Tokens that find nothing do not spoil the count.
  const std::vector<Case> cases = {
      {"a body grew", {{bodyToken, 5}}, {}, 100, true},
      {"one grew, another lost", {{"gone", 1}, {bodyToken, 9}, {bodyToken, 5}}, {}, 100, true},
      {"equal counts", {{bodyToken, 6}}, {topToken}, 1, false},
      {"unresolved body, tokens grew", {{"gone", 1}}, {topToken, topToken + "x", bodyToken}, 0, true},
      {"unresolved body, tokens equal", {{"gone", 1}}, {topToken}, 1, false},
      {"no record", {}, {topToken}, 0, true},
  };
  for (const auto& c : cases) EXPECT_EQ(_split_succeeded_v161(d, c.counts, c.tokens, c.before), c.want) << c.name;
  // Bodies without a token give no record.
  Faults::instance().arm("BRepBody.entityToken", FaultKind::Empty, 6);
  // All six faces share one body, so its token has to come back empty for each of them. A single
  // good answer would produce a record.
  EXPECT_TRUE(_body_face_counts_v161(faces).empty());
  Faults::instance().clear();
  // A body that cannot be read is skipped.
  Faults::instance().arm("BRepFace.body", FaultKind::Throw);
  // Both faces belong to the same body, so the face that can still be read supplies the record.
  EXPECT_EQ(_body_face_counts_v161({faces[0], faces[1]}).size(), 1u);
}

}  // namespace
}  // namespace splitcut_test
