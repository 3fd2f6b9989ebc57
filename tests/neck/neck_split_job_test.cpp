// Neck split sides, source topology jobs of a neck and the verdicts on their splits, on the
// dog-bone prism (whole and divided top) and on planar polygon sheets of known tessellation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "neck_fixture.hpp"
#include "platform/api/sketches.hpp"
#include "platform/api/split_face.hpp"
#include "platform/workbench/faults.hpp"
#include "platform/workbench/fixtures.hpp"
#include "zr_vantro_engine/plane_mapping.hpp"
#include "tests/support/design_faces.hpp"
#include "tests/support/failure_text.hpp"
#include "zr_vx_core/host/face_classification.hpp"
#include "zr_vx_core/host/face_tessellation.hpp"
#include "zr_vx_core/neck/neck_split_sides.hpp"
#include "zr_vx_core/neck/neck_topology_job.hpp"
#include "zr_vx_core/neck/region_outline.hpp"

namespace neck_test {
namespace {

using platform::BRepFace;
using platform::Ptr;
using zr_vantro_engine::NeckPreflight;
using zr_vantro_engine::WaistPart;
using zr_vx_core::_classify_descendant_face_v152;
using zr_vx_core::_face_classification_samples_v152;
using zr_vx_core::_feature_face_tokens_v1754;
using zr_vx_core::_job_after_split_v1754;
using zr_vx_core::_neck_split_parts_v1754;
using zr_vx_core::_neck_topology_job_v1754;
using zr_vx_core::_polygon_area_2d_v1783;
using zr_vx_core::_selected_source_faces_v1754;
using zr_vx_core::_validate_source_split_v1754;
using zr_vx_core::RegionPrep;
using zr_vx_core::SourceTopologyJob;
namespace fx = platform::workbench::fixtures;
using platform::workbench::Faults;

using SplitSidesTest = NeckEngineTest;
using TopologyJobTest = NeckEngineTest;
using ClassificationTest = NeckEngineTest;

constexpr double kHeight = 2.0;
constexpr double kY0 = 2.5, kY1 = 3.5;  // the neck of width 1

// The dog-bone outline with the neck's middle (x = 9) as corners.
std::vector<Vec2> dog_bone_corners() {
  return {{0, 0},   {6, 0},   {6, kY0},  {9, kY0}, {12, kY0}, {12, 0}, {18, 0},
          {18, 6},  {12, 6},  {12, kY1}, {9, kY1}, {6, kY1},  {6, 6},  {0, 6}};
}

std::size_t index_of(const std::vector<Vec2>& pts, const Vec2& want) {
  for (std::size_t i = 0; i < pts.size(); ++i)
    if (std::hypot(pts[i][0] - want[0], pts[i][1] - want[1]) < 1e-9) return i;
  ADD_FAILURE() << "no outline point at " << want[0] << "," << want[1];
  return 0;
}

// The top of the dog-bone prism as a prepared region: the perimeter at z = height, the domain
// (x, y), the projection onto the top plane.
struct DogBoneRegion {
  RegionPrep prep;
  std::vector<Vec2> outline;
  NeckPreflight preflight;  // the neck's ends (9, y0) and (9, y1)
  std::vector<Vec3> cut;    // (9, y0) .. (9, y1) with interior points
};

DogBoneRegion dog_bone_region(double spacing = 0.25) {
  DogBoneRegion r;
  r.outline = zrv_test::sampled_polygon(dog_bone_corners(), spacing);
  for (const Vec2& p : r.outline) r.prep.loop_pts.push_back({p[0], p[1], kHeight});
  r.prep.mapping = zr_vx_core::RegionMapping{r.outline, [](const Vec2& p) { return Vec3{p[0], p[1], kHeight}; },
                                             [](const Vec3& p) { return Vec2{p[0], p[1]}; }};
  r.prep.project.fn = [](const Vec3& p) { return Vec3{p[0], p[1], kHeight}; };
  r.prep.normal_at = [](const Vec3&) { return Vec3{0, 0, 1}; };
  r.prep.mesh_tol = 0.004;
  r.prep.diag = std::hypot(18.0, 6.0);
  r.preflight.ia = static_cast<long long>(index_of(r.outline, {9, kY0}));
  r.preflight.ib = static_cast<long long>(index_of(r.outline, {9, kY1}));
  for (int i = 0; i <= 10; ++i) r.cut.push_back({9.0, kY0 + (kY1 - kY0) * i / 10.0, kHeight});
  return r;
}

std::vector<Vec2> xy(const std::vector<Vec3>& pts) {
  std::vector<Vec2> out;
  for (const Vec3& p : pts) out.push_back({p[0], p[1]});
  return out;
}

// The faces of `design` that lie in the plane z = `z`.
std::vector<Ptr<BRepFace>> faces_at_z(const Ptr<platform::Design>& design, double z) {
  return zrv_test::faces_where(zrv_test::faces_of(design), [z](const auto& lo, const auto& hi) {
    return std::abs(lo[2] - z) < 1e-6 && std::abs(hi[2] - z) < 1e-6;
  });
}

TEST_F(SplitSidesTest, TheDisplayedCutDividesTheRegionIntoTwoClosedSides) {
  const DogBoneRegion r = dog_bone_region();
  const auto sides = _neck_split_parts_v1754(r.prep, r.preflight, r.cut);
  ASSERT_EQ(sides.size(), 2u);
  const auto& a = sides[0];
  const auto& b = sides[1];
  // Side A runs from (9, y0) forward (through the right lobe) to (9, y1), then back down the cut.
  EXPECT_EQ(a.points3.front(), (Vec3{9, kY0, kHeight}));
  EXPECT_EQ(b.points3.front(), (Vec3{9, kY1, kHeight}));
  // Both are closed implicitly and share the cut's interior, in opposite orders.
  const std::vector<Vec3> interior(r.cut.begin() + 1, r.cut.end() - 1);
  EXPECT_TRUE(std::equal(interior.rbegin(), interior.rend(), a.points3.end() - 9));
  EXPECT_TRUE(std::equal(interior.begin(), interior.end(), b.points3.end() - 9));
  // Areas: right lobe 36 + 3, left lobe 36 + 3; together the whole region.
  EXPECT_NEAR(_polygon_area_2d_v1783(*a.points2), 39.0, 1e-9);
  EXPECT_NEAR(_polygon_area_2d_v1783(*b.points2), 39.0, 1e-9);
  EXPECT_NEAR(_polygon_area_2d_v1783(*a.points2) + _polygon_area_2d_v1783(*b.points2),
              _polygon_area_2d_v1783(r.outline), 1e-9);
  EXPECT_EQ(*a.points2, xy(a.points3));
  // Wrapped indices name the same neck.
  NeckPreflight wrapped = r.preflight;
  const long long n = static_cast<long long>(r.outline.size());
  wrapped.ia += n;
  wrapped.ib -= 2 * n;
  const auto again = _neck_split_parts_v1754(r.prep, wrapped, r.cut);
  EXPECT_EQ(again[0].points3, a.points3);
  EXPECT_EQ(again[1].points3, b.points3);
}

TEST_F(SplitSidesTest, WithoutACutTheEngineChordDividesTheRegion) {
  const DogBoneRegion r = dog_bone_region();
  for (const auto& cut : {std::optional<std::vector<Vec3>>{}, std::optional<std::vector<Vec3>>{std::vector<Vec3>{}},
                          std::optional<std::vector<Vec3>>{std::vector<Vec3>{r.cut.front()}}}) {
    const auto sides = _neck_split_parts_v1754(r.prep, r.preflight, cut);
    const double area_a = _polygon_area_2d_v1783(*sides[0].points2);
    const double area_b = _polygon_area_2d_v1783(*sides[1].points2);
    EXPECT_NEAR(area_a + area_b, _polygon_area_2d_v1783(r.outline), 1e-9);
    EXPECT_NEAR(area_a, 39.0, 1e-6);  // the faired chord on a plane is the straight neck line
    for (const auto& side : sides)
      for (const Vec3& p : side.points3) EXPECT_NEAR(p[2], kHeight, 1e-12);
  }
  // Exactly two cut points: the straight segment, no interior points.
  const auto two = _neck_split_parts_v1754(r.prep, r.preflight, std::vector<Vec3>{r.cut.front(), r.cut.back()});
  EXPECT_EQ(two[0].points3.back(), (Vec3{9, kY1, kHeight}));
  EXPECT_EQ(two[1].points3.back(), (Vec3{9, kY0, kHeight}));
}

TEST_F(SplitSidesTest, WithoutAMappingTheSidesLieInTheBestFitPlane) {
  DogBoneRegion r = dog_bone_region();
  r.prep.mapping.reset();
  const auto sides = _neck_split_parts_v1754(r.prep, r.preflight, r.cut);
  const auto plane = zr_vantro_engine::make_plane_mapping(r.prep.loop_pts);
  for (const auto& side : sides) {
    ASSERT_EQ(side.points2->size(), side.points3.size());
    for (std::size_t i = 0; i < side.points3.size(); ++i) {
      const Vec2 want = plane.to2d(side.points3[i]);
      EXPECT_NEAR((*side.points2)[i][0], want[0], 1e-12);
      EXPECT_NEAR((*side.points2)[i][1], want[1], 1e-12);
    }
  }
  EXPECT_NEAR(_polygon_area_2d_v1783(*sides[0].points2) + _polygon_area_2d_v1783(*sides[1].points2), 78.0, 1e-9);
  // A mapping with to2d but no perimeter points: the engine split gets them from to2d.
  DogBoneRegion m = dog_bone_region();
  m.prep.mapping->pts2.clear();
  const auto chord = _neck_split_parts_v1754(m.prep, m.preflight);
  EXPECT_NEAR(_polygon_area_2d_v1783(*chord[0].points2), 39.0, 1e-6);
}

TEST_F(SplitSidesTest, Failures) {
  const DogBoneRegion r = dog_bone_region();
  EXPECT_EQ(zrv_test::failure_text([&] { _neck_split_parts_v1754(r.prep, std::nullopt, r.cut); }), "neck preflight data is unavailable");
  RegionPrep three = flat_prep({{0, 0}, {1, 0}, {0, 1}});
  EXPECT_EQ(zrv_test::failure_text([&] { _neck_split_parts_v1754(three, NeckPreflight{}, std::nullopt); }),
            "neck source boundary is too short");
  // Four points are enough.
  RegionPrep four = flat_prep({{0, 0}, {2, 0}, {2, 2}, {0, 2}});
  NeckPreflight diagonal;
  diagonal.ia = 0;
  diagonal.ib = 2;
  EXPECT_EQ(zrv_test::failure_text([&] { _neck_split_parts_v1754(four, diagonal, std::nullopt); }), "");
  // Ends two steps apart with a straight cut: side A has three points.
  NeckPreflight close = r.preflight;
  close.ib = close.ia + 2;
  EXPECT_EQ(zrv_test::failure_text([&] {
              _neck_split_parts_v1754(r.prep, close,
                                      std::vector<Vec3>{r.prep.loop_pts[static_cast<std::size_t>(close.ia)],
                                                        r.prep.loop_pts[static_cast<std::size_t>(close.ib)]});
            }),
            "neck split did not produce two usable regions");
  NeckPreflight same = r.preflight;
  same.ib = same.ia;
  EXPECT_EQ(zrv_test::failure_text([&] { _neck_split_parts_v1754(r.prep, same, std::nullopt); }), "waist endpoints are identical");
}

// ---- source topology jobs ----

TEST_F(TopologyJobTest, JobFieldsFromThePrep) {
  const DogBoneRegion r = dog_bone_region();
  auto design = fx::dogBonePrism(true);
  const auto tops = faces_at_z(design, kHeight);
  ASSERT_EQ(tops.size(), 2u);
  const auto sides = _neck_split_parts_v1754(r.prep, r.preflight, r.cut);
  // A face given twice counts twice.
  const auto job = _neck_topology_job_v1754(&r.prep, {tops[0], tops[1], tops[0]}, sides, {1, 0});
  EXPECT_EQ(job.label, "Source neck");
  EXPECT_EQ(job.face_tokens,
            (std::vector<std::string>{tops[0]->entityToken(), tops[1]->entityToken(), tops[0]->entityToken()}));
  EXPECT_EQ(job.source_boundary3, r.prep.loop_pts);
  EXPECT_EQ(*job.source_boundary2, r.outline);
  ASSERT_EQ(job.selected_boundaries3.size(), 2u);
  EXPECT_EQ(job.selected_boundaries3[0], sides[1].points3);
  EXPECT_EQ(job.selected_boundaries2[1], xy(sides[0].points3));
  EXPECT_EQ(job.project(Vec3{1, 1, 7}), (Vec3{1, 1, kHeight}));
  EXPECT_EQ(job.normal_at(Vec3{1, 1, 1}), (Vec3{0, 0, 1}));
  EXPECT_DOUBLE_EQ(job.mesh_tol, 0.004);
  EXPECT_DOUBLE_EQ(job.diag, r.prep.diag);
  EXPECT_FALSE(job.strict_classification);
  EXPECT_EQ(_neck_topology_job_v1754(&r.prep, {}, sides, {}, "Neck 2").label, "Neck 2");
  EXPECT_THROW(_neck_topology_job_v1754(&r.prep, {}, sides, {2}), std::out_of_range);

  // Without a mapping the best-fit plane of the perimeter is the domain.
  RegionPrep plain = r.prep;
  plain.mapping.reset();
  const auto planar = _neck_topology_job_v1754(&plain, {}, sides, {0});
  const auto plane = zr_vantro_engine::make_plane_mapping(plain.loop_pts);
  EXPECT_EQ((*planar.source_boundary2)[5], plane.to2d(plain.loop_pts[5]));
  EXPECT_EQ(planar.selected_boundaries2[0][3], plane.to2d(sides[0].points3[3]));
  // No prep and no perimeter: the plane mapping cannot be made.
  EXPECT_ANY_THROW(_neck_topology_job_v1754(nullptr, {}, sides, {0}));
}

TEST_F(TopologyJobTest, DividedTopSideAJob) {
  const DogBoneRegion r = dog_bone_region();
  auto design = fx::dogBonePrism(true);
  const auto tops = faces_at_z(design, kHeight);
  ASSERT_EQ(tops.size(), 2u);
  const auto sides = _neck_split_parts_v1754(r.prep, r.preflight, r.cut);
  auto job = _neck_topology_job_v1754(&r.prep, tops, sides, {0});
  job.strict_classification = true;
  const auto [ok, diagnostic] = _validate_source_split_v1754(design, job);
  EXPECT_TRUE(ok) << diagnostic;
  EXPECT_EQ(diagnostic, "descendants=2 / sideA=1 / sideB=1 / ambiguous=0");
  const auto division = _selected_source_faces_v1754(design, job, true);
  ASSERT_EQ(division.selected.size(), 1u);
  ASSERT_EQ(division.unselected.size(), 1u);
  // Side A is the right lobe.
  EXPECT_GT(zrv_test::face_bounds(division.selected[0]).first[0], 8.9);
  EXPECT_LT(zrv_test::face_bounds(division.unselected[0]).second[0], 9.1);
  EXPECT_EQ(division.diagnostic, "descendants=2 / selected=1 / unselected=1 / ambiguous=0");

  // An outline that reaches into the other lobe (the cut moved to x = 3): the left top face
  // straddles it.
  auto reaching = job;
  std::vector<Vec2> outline = zrv_test::sampled_polygon(
      {{3, 0}, {6, 0}, {6, kY0}, {12, kY0}, {12, 0}, {18, 0}, {18, 6}, {12, 6}, {12, kY1}, {6, kY1}, {6, 6}, {3, 6}},
      0.25);
  reaching.selected_boundaries2 = {outline};
  const auto [crossing_ok, crossing] = _validate_source_split_v1754(design, reaching);
  EXPECT_FALSE(crossing_ok);
  EXPECT_NE(crossing.find("descendants=2 / sideA=1 / sideB=0 / ambiguous=1 / ambiguousCounts=[T"), std::string::npos)
      << crossing;
  try {
    _selected_source_faces_v1754(design, reaching);
    ADD_FAILURE() << "the division did not fail";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()),
              "the neck cut still crosses 1 face piece(s); descendants=2 / selected=1 / unselected=0 / ambiguous=1");
  }
}

TEST_F(TopologyJobTest, VerdictsAndDivisionFailures) {
  auto design = fx::dogBonePrism(true);
  const auto tops = faces_at_z(design, kHeight);
  const DogBoneRegion r = dog_bone_region();
  const auto sides = _neck_split_parts_v1754(r.prep, r.preflight, r.cut);
  // Tokens that resolve to nothing.
  SourceTopologyJob nothing = _neck_topology_job_v1754(&r.prep, {}, sides, {0});
  nothing.face_tokens = {"no-such-token"};
  EXPECT_EQ(_validate_source_split_v1754(design, nothing),
            (std::pair<bool, std::string>{false, "descendants=0 / sideA=0 / sideB=0 / ambiguous=0"}));
  EXPECT_EQ(zrv_test::failure_text([&] { _selected_source_faces_v1754(design, nothing); }),
            "no descendant source faces found; descendants=0 / selected=0 / unselected=0 / ambiguous=0");
  // Both faces inside (the whole outline selected): no opposite side.
  auto everything = _neck_topology_job_v1754(&r.prep, tops, {WaistPart{r.prep.loop_pts, std::nullopt}}, {0});
  EXPECT_FALSE(_validate_source_split_v1754(design, everything).first);
  EXPECT_EQ(_selected_source_faces_v1754(design, everything).unselected.size(), 0u);
  EXPECT_EQ(zrv_test::failure_text([&] { _selected_source_faces_v1754(design, everything, true); }),
            "partial neck selection did not retain an opposite side; descendants=2 / selected=2 / unselected=0 / "
            "ambiguous=0");
  // Selected outline away from both faces.
  auto away = everything;
  away.selected_boundaries2 = {zrv_test::sampled_polygon({{50, 50}, {60, 50}, {60, 60}, {50, 60}}, 1.0)};
  EXPECT_EQ(zrv_test::failure_text([&] { _selected_source_faces_v1754(design, away); }),
            "no source face lies in the selected neck part; descendants=2 / selected=0 / unselected=2 / ambiguous=0");
  // No selected outline at all: the classification fails once there is a face.
  auto none = _neck_topology_job_v1754(&r.prep, tops, sides, {});
  EXPECT_EQ(zrv_test::failure_text([&] { _validate_source_split_v1754(design, none); }), "selected conversion polygons are unavailable");
  none.face_tokens.clear();
  EXPECT_EQ(_validate_source_split_v1754(design, none).second, "descendants=0 / sideA=0 / sideB=0 / ambiguous=0");
}

TEST_F(TopologyJobTest, VerdictListsSixAmbiguousFacesAndUnreadableIds) {
  // Eight faces that straddle the outline: the top quarters and bottom quarters of a quartered
  // box are eight faces; the selected outline is a thin diagonal band across all of them.
  auto design = fx::boxQuarteredTop();
  std::vector<Ptr<BRepFace>> flat;
  for (const auto& f : zrv_test::faces_of(design)) {
    const auto [lo, hi] = zrv_test::face_bounds(f);
    if (std::abs(lo[2] - hi[2]) < 1e-9) flat.push_back(f);
  }
  ASSERT_EQ(flat.size(), 8u);
  SourceTopologyJob job;
  for (const auto& f : flat) job.face_tokens.push_back(f->entityToken());
  job.to2d = [](const Vec3& p) { return Vec2{p[0], p[1]}; };
  job.mesh_tol = 0.01;
  // Half of each quarter (x below its middle) selected.
  std::vector<Vec2> combs;
  job.selected_boundaries2 = {zrv_test::sampled_polygon({{0, 0}, {2.5, 0}, {2.5, 8}, {0, 8}}, 0.1),
                              zrv_test::sampled_polygon({{5, 0}, {7.5, 0}, {7.5, 8}, {5, 8}}, 0.1)};
  // The verdict reads the ids of the six listed faces last: make the first of them unreadable.
  Faults::instance().clear();
  _validate_source_split_v1754(design, job);
  const int reads = Faults::instance().calls("BRepFace.tempId");
  ASSERT_GE(reads, 6);
  Faults::instance().clear();
  Faults::instance().arm("BRepFace.tempId", platform::workbench::FaultKind::Throw, 1, reads - 6);
  const auto [ok, diagnostic] = _validate_source_split_v1754(design, job);
  EXPECT_FALSE(ok);
  EXPECT_EQ(diagnostic.rfind("descendants=8 / sideA=0 / sideB=0 / ambiguous=8 / ambiguousCounts=[T?:in", 0), 0u)
      << diagnostic;
  const std::string list = diagnostic.substr(diagnostic.find('[') + 1);
  EXPECT_EQ(std::count(list.begin(), list.end(), 'T'), 6);
  EXPECT_NE(diagnostic.find(",T"), std::string::npos);
}

// A Split Face of the whole top of the dog-bone prism along x = 9 (a fitted spline in a sketch
// on the XY plane, split at its closest points on the face).
Ptr<platform::SplitFaceFeature> split_whole_top_at_neck(const Ptr<platform::Design>& design,
                                                         const Ptr<BRepFace>& top) {
  auto root = design->rootComponent();
  auto sketch = root->sketches()->add(root->xYConstructionPlane());
  auto pts = platform::ObjectCollection::create();
  for (int i = 0; i <= 8; ++i) pts->add(sketch->modelToSketchSpace(platform::Point3D::create(9.0, -1.0 + i, 0.0)));
  auto spline = sketch->sketchCurves()->sketchFittedSplines()->add(pts);
  auto faces = platform::ObjectCollection::create();
  faces->add(top);
  auto features = root->features()->splitFaceFeatures();
  auto input = features->createInput(faces, spline, true);
  EXPECT_TRUE(input->setClosestPointSplitType().value_or(false));
  return features->add(input);
}

TEST_F(TopologyJobTest, WholeTopSplitAtTheNeckIsJudgedThroughItsFeature) {
  auto design = fx::dogBonePrism(false);
  app->setActiveProduct(design);
  const auto tops = faces_at_z(design, kHeight);
  ASSERT_EQ(tops.size(), 1u);
  const DogBoneRegion r = dog_bone_region();
  const auto sides = _neck_split_parts_v1754(r.prep, r.preflight, r.cut);
  auto job = _neck_topology_job_v1754(&r.prep, tops, sides, {0});
  job.strict_classification = true;
  // Before the split the one top face straddles the cut.
  EXPECT_EQ(_validate_source_split_v1754(design, job).second.rfind("descendants=1 / sideA=0 / sideB=0 / ambiguous=1", 0),
            0u);
  const auto feature = split_whole_top_at_neck(design, tops[0]);
  ASSERT_TRUE(feature);
  const auto after = _job_after_split_v1754(job, feature);
  EXPECT_EQ(job.face_tokens.size(), 1u);  // the given job keeps its tokens
  EXPECT_EQ(after.selected_boundaries2, job.selected_boundaries2);
  EXPECT_TRUE(after.to2d);
  const auto [ok, diagnostic] = _validate_source_split_v1754(design, after);
  EXPECT_TRUE(ok) << diagnostic;
  EXPECT_EQ(diagnostic, "descendants=2 / sideA=1 / sideB=1 / ambiguous=0");
  // A host that answers no temporary ids judges the same split the same: the two halves stay
  // two faces, one on each side of the neck.
  Faults::instance().arm("BRepFace.tempId", platform::workbench::FaultKind::Empty, 1 << 30);
  const auto [ok_without_ids, without_ids] = _validate_source_split_v1754(design, after);
  Faults::instance().clear();
  EXPECT_TRUE(ok_without_ids) << without_ids;
  EXPECT_EQ(without_ids, "descendants=2 / sideA=1 / sideB=1 / ambiguous=0");

  // Tokens: the base list first (each once, empty ones left out), then the feature's faces.
  std::vector<std::string> made;
  for (std::size_t i = 0; i < feature->faces()->count(); ++i) made.push_back(feature->faces()->item(i)->entityToken());
  ASSERT_EQ(made.size(), 2u);
  EXPECT_EQ(_feature_face_tokens_v1754(feature, {"A", "", "A", made[0]}),
            (std::vector<std::string>{"A", made[0], made[1]}));
  // A face list that fails after its first item: the tokens gathered so far, one log entry.
  Faults::instance().force("SplitFaceFeature.faces.failAfter", 1);
  EXPECT_EQ(_feature_face_tokens_v1754(feature, {"A"}), (std::vector<std::string>{"A", made[0]}));
  Faults::instance().clear();
  const auto lines = log_lines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) {
                            return l.rfind("Split Face output tokens could not be enumerated:", 0) == 0;
                          }),
            1);
  EXPECT_EQ(_feature_face_tokens_v1754(nullptr, {"A", "B"}), (std::vector<std::string>{"A", "B"}));
}

// ---- descendant-face classification on faces of known tessellation ----

std::size_t triangle_count(const Ptr<BRepFace>& face) {
  return zr_vx_core::_triangle_mesh_nodes_and_indices(face, 0.01).indices.size() / 3;
}

TEST_F(ClassificationTest, SampleStrides) {
  struct Row {
    int corners;
    std::size_t triangles, samples;
  };
  for (const Row& row : std::vector<Row>{{122, 120, 120}, {242, 240, 120}, {243, 241, 81}, {5, 3, 3}}) {
    SCOPED_TRACE(row.corners);
    auto design = fx::regularPolygonSheet(row.corners, 5.0);
    const auto face = zrv_test::faces_of(design).at(0);
    ASSERT_EQ(triangle_count(face), row.triangles);
    const auto samples = _face_classification_samples_v152(face, 0.01);
    EXPECT_EQ(samples.size(), row.samples);
    // Centroids lie strictly inside the polygon (none on its outline).
    for (const Vec3& s : samples) EXPECT_LT(std::hypot(s[0], s[1]), 5.0 * std::cos(M_PI / row.corners));
  }
  auto design = fx::regularPolygonSheet(122, 5.0);
  const auto face = zrv_test::faces_of(design).at(0);
  // A cap of 0 or below acts as 1: the first triangle only.
  EXPECT_EQ(_face_classification_samples_v152(face, 0.01, 0).size(), 1u);
  EXPECT_EQ(_face_classification_samples_v152(face, 0.01, -4).size(), 1u);
  // No tessellation: the face's own point.
  Faults::instance().arm("MeshCalculator.calculate", platform::workbench::FaultKind::Throw, 1);
  const auto fallback = _face_classification_samples_v152(face, 0.01);
  ASSERT_EQ(fallback.size(), 1u);
  EXPECT_LT(std::hypot(fallback[0][0], fallback[0][1]), 5.0);
}

// A large rectangle whose edge is the line {p : p . dir = offset} (the kept side p . dir >=
// offset), its outline sampled every 0.001 so that its tolerance (0.08 x the median segment) is
// 0.00008.
std::vector<Vec2> half_plane(const Vec2& dir, double offset) {
  const Vec2 along{-dir[1], dir[0]};
  auto at = [&](double s, double t) {
    return Vec2{dir[0] * (offset + s) + along[0] * t, dir[1] * (offset + s) + along[1] * t};
  };
  return zrv_test::sampled_polygon({at(0, -6), at(12, -6), at(12, 6), at(0, 6)}, 0.001);
}

TEST_F(ClassificationTest, InsideAndStrictLimitsFollowTheCounts) {
  auto design = fx::regularPolygonSheet(102, 5.0);  // 100 triangles, 100 samples
  const auto face = zrv_test::faces_of(design).at(0);
  SourceTopologyJob job;
  job.to2d = [](const Vec3& p) { return Vec2{p[0], p[1]}; };
  job.mesh_tol = 0.01;
  const auto samples = _face_classification_samples_v152(face, 0.015);
  ASSERT_EQ(samples.size(), 100u);
  // Sort the samples along a direction with no ties and cut between two of them.
  const Vec2 dir{std::cos(0.3), std::sin(0.3)};
  std::vector<double> along;
  for (const Vec3& s : samples) along.push_back(s[0] * dir[0] + s[1] * dir[1]);
  std::sort(along.begin(), along.end());
  auto cut_after = [&](std::size_t k) {
    EXPECT_GT(along[k] - along[k - 1], 0.0004) << k;
    return 0.5 * (along[k - 1] + along[k]);
  };
  struct Row {
    std::size_t outside;  // samples below the cut
    bool strict;
    std::string label;
    zr_vx_core::ClassificationCounts counts;
  };
  for (const Row& row : std::vector<Row>{{3, false, "inside", {97, 3, 0, 0}},
                                         {3, true, "ambiguous", {97, 3, 0, 0}},
                                         {97, false, "outside", {3, 97, 0, 0}},
                                         {97, true, "ambiguous", {3, 97, 0, 0}},
                                         {1, true, "ambiguous", {99, 1, 0, 0}},
                                         {4, false, "ambiguous", {96, 4, 0, 0}}}) {
    SCOPED_TRACE(row.outside);
    job.selected_boundaries2 = {half_plane(dir, cut_after(row.outside))};
    job.strict_classification = row.strict;
    const auto c = _classify_descendant_face_v152(face, job);
    EXPECT_EQ(c.label, row.label);
    EXPECT_EQ(c.counts, row.counts);
  }
  // Every sample inside: inside also when strict.
  job.selected_boundaries2 = {half_plane(dir, along.front() - 1.0)};
  EXPECT_EQ(_classify_descendant_face_v152(face, job).label, "inside");
}

TEST_F(ClassificationTest, NearOutlineSamplesDoNotVote) {
  auto design = fx::regularPolygonSheet(102, 5.0);
  const auto face = zrv_test::faces_of(design).at(0);
  SourceTopologyJob job;
  job.to2d = [](const Vec3& p) { return Vec2{p[0], p[1]}; };
  job.mesh_tol = 0.01;
  const auto samples = _face_classification_samples_v152(face, 0.015);
  // A square of four 40 long edges from x = -1.8: tolerance 0.08 x 40 = 3.2, so every sample
  // left of x = 1.4 is near the outline, every other one inside, none outside.
  job.selected_boundaries2 = {{{-1.8, -20}, {38.2, -20}, {38.2, 20}, {-1.8, 20}}};
  int near = 0, inside = 0;
  for (const Vec3& p : samples) (p[0] + 1.8 <= 3.2 ? near : inside) += 1;
  ASSERT_GT(near, 10);
  ASSERT_GT(inside, 0);
  job.strict_classification = true;
  const auto c = _classify_descendant_face_v152(face, job);
  EXPECT_EQ(c.label, "inside");
  EXPECT_EQ(c.counts, (zr_vx_core::ClassificationCounts{inside, 0, near, 0}));
  // Every sample near (70 long edges from x = 0: tolerance 5.6): the face's own point decides,
  // and one near the outline counts as inside.
  job.selected_boundaries2 = {{{0, -35}, {70, -35}, {70, 35}, {0, 35}}};
  const auto all_near = _classify_descendant_face_v152(face, job);
  EXPECT_EQ(all_near.label, "inside");
  EXPECT_EQ(all_near.counts, (zr_vx_core::ClassificationCounts{0, 0, static_cast<int>(samples.size()), 0}));
  // ... and when that point cannot be read either, the face is ambiguous.
  Faults::instance().arm("BRepFace.pointOnFace", platform::workbench::FaultKind::Empty, 1);
  EXPECT_EQ(_classify_descendant_face_v152(face, job).label, "ambiguous");
  // A face that gives neither a mesh nor a point: no samples, ambiguous with zero counts.
  Faults::instance().arm("MeshCalculator.calculate", platform::workbench::FaultKind::Throw, 1);
  Faults::instance().arm("BRepFace.pointOnFace", platform::workbench::FaultKind::Empty, 2);
  const auto unreadable = _classify_descendant_face_v152(face, job);
  EXPECT_EQ(unreadable.label, "ambiguous");
  EXPECT_EQ(unreadable.counts, (zr_vx_core::ClassificationCounts{0, 0, 0, 0}));
  // A failing mapping counts its samples as failed; they do not vote either.
  job.to2d = [](const Vec3& p) -> Vec2 {
    if (p[1] > 0) throw std::runtime_error("outside the domain");
    return {p[0], p[1]};
  };
  job.selected_boundaries2 = {half_plane({1.0, 0.0}, -6.0)};
  const auto half = _classify_descendant_face_v152(face, job);
  EXPECT_EQ(half.label, "inside");
  EXPECT_GT(half.counts[3], 0);
  EXPECT_EQ(half.counts[0] + half.counts[3], static_cast<int>(samples.size()));
}

}  // namespace
}  // namespace neck_test
