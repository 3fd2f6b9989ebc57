// Descendant-face classification and the partial-source preparation on the box top and the L
// plate: the pieces to detach and keep, all-or-nothing rollback, cuts along existing edges and
// pieces that still cross the outline.
#include "split_cut_support.hpp"
#include "zr_vx_core/host/face_classification.hpp"
#include "zr_vx_core/host/partial_source_preparation.hpp"
#include "zr_vx_core/host/topology_snapshot.hpp"

namespace splitcut_test {
namespace {

using namespace zr_vx_core;
using platform::BRepFace;
namespace fx = platform::workbench::fixtures;

class PartialSource : public SplitCutTest {};

// A job on `faces` whose 2-D domain is the model's x, y.
SourceTopologyJob xy_job(const std::vector<Ptr<BRepFace>>& faces, std::vector<std::vector<Vec3>> cuts,
                         std::vector<std::vector<Vec2>> selected) {
  SourceTopologyJob job;
  for (const auto& f : faces) job.face_tokens.push_back(f->entityToken());
  job.cut_polylines3 = std::move(cuts);
  job.selected_boundaries2 = std::move(selected);
  job.to2d = [](const Vec3& p) { return Vec2{p[0], p[1]}; };
  job.mesh_tol = 0.01;
  job.diag = 14.0;
  return job;
}

// The rectangle's outline with a point every 0.1.
std::vector<Vec2> fine_rectangle(double x0, double y0, double x1, double y1) {
  std::vector<Vec2> out;
  const Vec2 corners[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  for (int k = 0; k < 4; ++k) {
    const Vec2 a = corners[k], b = corners[(k + 1) % 4];
    const int n = static_cast<int>(std::ceil(std::hypot(b[0] - a[0], b[1] - a[1]) / 0.1));
    for (int i = 0; i < n; ++i) out.push_back({a[0] + (b[0] - a[0]) * i / n, a[1] + (b[1] - a[1]) * i / n});
  }
  return out;
}

TEST_F(PartialSource, PolygonVerdicts) {
  EXPECT_DOUBLE_EQ(_distance_point_segment2_v152({3, 4}, {0, 0}, {0, 0}), 5.0);
  EXPECT_DOUBLE_EQ(_distance_point_segment2_v152({-3, 4}, {0, 0}, {10, 0}), 5.0);
  EXPECT_DOUBLE_EQ(_distance_point_segment2_v152({5, -2}, {0, 0}, {10, 0}), 2.0);
  const std::vector<Vec2> p{{0, 0}, {4, 0}, {4, 4}, {0, 4}}, q{{-10, -10}, {10, -10}, {10, 10}, {-10, 10}};
  struct Case {
    Vec2 point;
    std::vector<std::vector<Vec2>> polys;
    double tol;
    bool inside, near;
  };
  const std::vector<Case> cases = {
      {{2, 2}, {p}, 0.1, true, false},
      {{3.95, 2}, {p}, 0.1, false, true},
      {{4.1, 2}, {p}, 0.1, false, true},  // exactly at the tolerance counts as near
      {{5, 2}, {p}, 0.1, false, false},
      {{3.95, 2}, {p, q}, 0.1, true, false},  // well inside another polygon
      {{3.95, 2}, {q, p}, 0.1, true, false},
      {{2, 2}, {{{0, 0}, {4, 0}}}, 0.1, false, false},  // two points take no part
      {{4.0, 2}, {p}, 0.0, false, true},               // a tolerance of 0 acts as 1e-09
  };
  for (const auto& c : cases) {
    const auto v = _inside_selected_polygons_v152(c.point, c.polys, c.tol);
    EXPECT_EQ(v.inside, c.inside) << c.point[0] << "," << c.point[1];
    EXPECT_EQ(v.near_boundary, c.near) << c.point[0] << "," << c.point[1];
  }
}

TEST_F(PartialSource, BoxTopCutFromEdgeToEdge) {
  auto d = fx::box();  // 10 x 8 x 5
  auto top = flat_face(d, 2, 5.0);
  const std::string token = top->entityToken();
  // The selected part lies left of the slanted cut from (3, 0) to (5, 8): area (3 + 5) / 2 x 8.
  auto job = xy_job({top}, {straight({3, 0, 5}, {5, 8, 5}, 12)}, {{{0, 0}, {3, 0}, {5, 8}, {0, 8}}});
  const auto r = _prepare_partial_source_faces_v152(d->rootComponent(), d, {job});
  ASSERT_EQ(r.target_faces.size(), 1u);
  EXPECT_NEAR(r.target_faces[0]->area(), 32.0, 1e-3);
  ASSERT_EQ(r.split_features.size(), 1u);
  EXPECT_EQ(r.report, (std::vector<std::string>{
                          "Region cut 1/1 Split Face OK: curve-closest-point / +2%/side / face-count validation",
                          "Region outline classification OK: detach=1 / keep=1"}));
  const auto pieces = faces_of_token(d, token);
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_NEAR(pieces[0]->area() + pieces[1]->area(), 80.0, 1e-3);
  EXPECT_NEAR(std::max(pieces[0]->area(), pieces[1]->area()), 48.0, 1e-3);
  const auto c = _classify_job_faces_v152(d, job);
  ASSERT_EQ(c.outside.size(), 1u);
  EXPECT_NEAR(c.outside[0]->area(), 48.0, 1e-3);

  // Found again after a failed removal: the inside piece, then the faces converted whole.
  auto bottom = flat_face(d, 2, 0.0);
  const auto again = _resolve_source_target_faces_v153(d, {job}, {bottom->entityToken(), bottom->entityToken()});
  ASSERT_EQ(again.size(), 2u);
  EXPECT_NEAR(again[0]->area(), 32.0, 1e-3);
  EXPECT_EQ(again[1]->entityToken(), bottom->entityToken());
  // A job whose pieces do not separate cleanly names itself.
  auto loose = job;
  loose.label = "Loose";
  loose.selected_boundaries2 = {{{-1, -1}, {11, -1}, {11, 9}, {-1, 9}}};
  loose.face_tokens.push_back(bottom->entityToken());
  EXPECT_NO_THROW(_resolve_source_target_faces_v153(d, {loose}, {}));  // every piece inside
  loose.selected_boundaries2 = {{{20, 20}, {21, 20}, {21, 21}}};
  EXPECT_EQ(failure_text([&] { _resolve_source_target_faces_v153(d, {job, loose}, {}); }),
            "Loose: conversion-area faces could not be re-resolved after Unstitch rollback");
}

TEST_F(PartialSource, AFailingJobRestoresTheSource) {
  struct Case {
    const char* name;
    std::function<SourceTopologyJob(const Ptr<BRepFace>& top, const Ptr<BRepFace>& side)> second;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"second job without cuts",
       [](const Ptr<BRepFace>&, const Ptr<BRepFace>& side) { return xy_job({side}, {}, {}); },
       "Region: partial selection has no synthetic extraction cut"},
      {"a piece still crosses the outline",
       [](const Ptr<BRepFace>& top, const Ptr<BRepFace>&) {
         // Splits the first job's right piece at x = 7; the piece beyond it crosses x = 8.5 (an
         // outline of short edges, so that the outline's tolerance stays small).
         auto job = xy_job({top}, {straight({7, 0, 5}, {7, 8, 5}, 12)}, {fine_rectangle(-1, -1, 8.5, 9)});
         job.label = "Part B";
         return job;
       },
       "Part B: 1 face piece(s) still cross the selected outline; source topology was restored. diagnostics=[("},
      {"a cut beside every face",
       [](const Ptr<BRepFace>&, const Ptr<BRepFace>& side) {
         auto job = xy_job({side}, {straight({30, 30, 30}, {31, 31, 30}, 5)}, {{{0, 0}, {1, 0}, {1, 1}}});
         job.label = "Side";
         return job;
       },
       "Side cut 1/1 could not split the source face and does not resolve to an existing BRep seam: "
       "conversion-outline Split Face failed: curve-closest-point: no face-count increase"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    auto d = fx::box();
    auto top = flat_face(d, 2, 5.0), side = flat_face(d, 0, 10.0);
    std::vector<std::string> tokens;
    for (const auto& f : zrv_test::faces_of(d)) tokens.push_back(f->entityToken());
    auto first = xy_job({top}, {straight({3, 0, 5}, {5, 8, 5}, 12)}, {{{0, 0}, {3, 0}, {5, 8}, {0, 8}}});
    const auto second = k.second(top, side);
    const std::string error =
        failure_text([&] { _prepare_partial_source_faces_v152(d->rootComponent(), d, {first, second}); });
    EXPECT_EQ(error.rfind(k.error, 0), 0u) << error;
    EXPECT_EQ(zrv_test::faces_of(d).size(), 6u);
    for (const auto& t : tokens) EXPECT_EQ(faces_of_token(d, t).size(), 1u);
    EXPECT_EQ(d->rootComponent()->features()->splitFaceFeatures()->count(), 0u);
  }
  // No jobs: nothing made.
  auto d = fx::box();
  const auto r = _prepare_partial_source_faces_v152(d->rootComponent(), d, {});
  EXPECT_TRUE(r.target_faces.empty() && r.split_features.empty() && r.report.empty());
}

TEST_F(PartialSource, CutAlongAnExistingEdge) {
  auto d = fx::lPlateSplitTop();  // top at z = 1: corner [0,4]^2, arms [4,10]x[0,4] and [0,4]x[4,10]
  Ptr<BRepFace> corner, arm;
  for (const auto& f : zrv_test::faces_of(d)) {
    auto bb = f->boundingBox();
    if (bb->minPoint()->z() < 0.99 || bb->maxPoint()->z() > 1.01) continue;
    if (bb->maxPoint()->x() < 4.01 && bb->maxPoint()->y() < 4.01) corner = f;
    if (bb->minPoint()->x() > 3.99) arm = f;
  }
  ASSERT_TRUE(corner && arm);
  auto job = xy_job({corner, arm}, {straight({4, 0, 1}, {4, 4, 1}, 9)}, {{{0, 0}, {4, 0}, {4, 4}, {0, 4}}});
  job.label = "L";
  // The host refuses every Split Face here, as it does for a curve that runs along an edge.
  Faults::instance().arm("SplitFaceFeatures.add", FaultKind::Empty, 1000);
  const auto r = _prepare_partial_source_faces_v152(d->rootComponent(), d, {job});
  EXPECT_TRUE(r.split_features.empty());
  EXPECT_EQ(r.report, (std::vector<std::string>{
                          "L cut 1/1 already follows existing BRep edges; Split Face was unnecessary.",
                          "L outline classification OK: detach=1 / keep=1"}));
  ASSERT_EQ(r.target_faces.size(), 1u);
  EXPECT_EQ(r.target_faces[0]->entityToken(), corner->entityToken());
}

}  // namespace
}  // namespace splitcut_test
