#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "tests/support/loop_outlines.hpp"
#include "zr_vantro_engine/errors.hpp"
#include "zr_vantro_engine/neck_split.hpp"
#include "zr_vantro_engine/polygon2d.hpp"
#include "zr_vantro_engine/waist_decompose.hpp"

using namespace zr_vantro_engine;
using zrv_test::flat_project;
using zrv_test::flat_to2d;
using zrv_test::flat_to3d;
using zrv_test::flat_points;
using zrv_test::sampled_polygon;

namespace {

// Everything one decomposition call reports.
struct Decomposition {
  std::vector<WaistPart> parts;
  std::vector<WaistCut> cuts;
  std::vector<WaistLineage> paths;
  std::vector<WaistDiagnostic> diagnostics;
};

Decomposition decompose(const std::vector<Vec2>& outline, WaistDecomposeOptions o = {}) {
  Decomposition r;
  o.cuts_out = &r.cuts;
  o.part_paths_out = &r.paths;
  o.diagnostics_out = &r.diagnostics;
  r.parts = decompose_by_waists(flat_points(outline), outline, flat_to3d, flat_to2d, flat_project, o);
  return r;
}

bool inside(const WaistPart& part, const Vec2& p) { return point_in_poly2(*part.points2, p); }

}  // namespace

TEST(WaistDecomposition, SharpDogBoneIsCutAcrossTheNeck) {
  // Pads 6 x 6 joined by a neck 6 long and 1 wide: outline 58 cm, area 78 cm2.
  const auto outline = sampled_polygon(zrv_test::dog_bone_corners(), 0.1);
  const Decomposition r = decompose(outline);
  ASSERT_GE(r.cuts.size(), 1u);
  ASSERT_EQ(r.parts.size(), r.cuts.size() + 1);
  EXPECT_EQ(r.paths.size(), r.parts.size());
  for (const WaistCut& cut : r.cuts) {
    const Vec3 a = cut.cut_points.front(), b = cut.cut_points.back();
    // Straight across the neck at one of its ends, about the neck's width long.
    EXPECT_TRUE(std::fabs(a[0] - 6.0) < 1e-9 || std::fabs(a[0] - 12.0) < 1e-9) << a[0];
    double length = 0.0;
    for (std::size_t i = 0; i + 1 < cut.cut_points.size(); ++i) {
      length += _dist(cut.cut_points[i], cut.cut_points[i + 1]);
      EXPECT_NEAR(cut.cut_points[i][0], a[0], 1e-9);
      EXPECT_NEAR(cut.cut_points[i][2], 0.0, 1e-12);
      EXPECT_GE(cut.cut_points[i][1], 2.5 - 1e-9);
      EXPECT_LE(cut.cut_points[i][1], 3.5 + 1e-9);
    }
    EXPECT_NEAR(length, 1.0, 1e-9);
    EXPECT_NEAR(b[0], a[0], 1e-9);
    EXPECT_NEAR(std::fabs(b[1] - a[1]), 1.0, 1e-9);
    // The ends and one chord point per 20 outline points of the cut piece (at least 7).
    EXPECT_EQ(static_cast<long long>(cut.cut_points.size()),
              neck_split_divisions(cut.parent3.size()) + 1);
  }
  double area = 0.0;
  for (const WaistPart& part : r.parts) {
    ASSERT_TRUE(part.points2);
    EXPECT_GT(polygon_signed_area2(*part.points2), 0.0);
    area += polygon_signed_area2(*part.points2);
  }
  EXPECT_NEAR(area, 78.0, 1e-9);
  // Each lobe lies in exactly one part, and not the same one.
  int left = -1, right = -1;
  for (std::size_t i = 0; i < r.parts.size(); ++i) {
    if (inside(r.parts[i], {3, 3})) { EXPECT_EQ(left, -1); left = static_cast<int>(i); }
    if (inside(r.parts[i], {15, 3})) { EXPECT_EQ(right, -1); right = static_cast<int>(i); }
  }
  EXPECT_NE(left, -1);
  EXPECT_NE(right, -1);
  EXPECT_NE(left, right);
}

TEST(WaistDecomposition, BreadthFirstOrderAndLineages) {
  // The dog-bone is cut at one end of its neck (cut 0); side a, the neck with the far pad, is cut
  // at the other end (cut 1); the pad of side b and both halves of a have no waist left.
  const auto outline = sampled_polygon(zrv_test::dog_bone_corners(), 0.1);
  const Decomposition r = decompose(outline);
  const std::vector<WaistLineage> want{{{0, 1}}, {{0, 0}, {1, 0}}, {{0, 0}, {1, 1}}};
  EXPECT_EQ(r.paths, want);
  ASSERT_EQ(r.parts.size(), 3u);
  ASSERT_EQ(r.cuts.size(), 2u);
  EXPECT_EQ(r.cuts[0].id, 0);
  EXPECT_EQ(r.cuts[1].id, 1);
  EXPECT_EQ(r.cuts[0].parent_path, WaistLineage{});
  EXPECT_EQ(r.cuts[1].parent_path, (WaistLineage{{0, 0}}));
  // Part b is cut 0's side b, parts aa and ab are cut 1's sides.
  EXPECT_EQ(r.parts[0].points3, r.cuts[0].side_b3);
  EXPECT_EQ(r.parts[1].points3, r.cuts[1].side_a3);
  EXPECT_EQ(r.parts[2].points3, r.cuts[1].side_b3);
  EXPECT_EQ(r.cuts[1].parent3, r.cuts[0].side_a3);
  // The neck itself (6 x 1) is one of the parts.
  double neck_area = 0.0;
  for (const WaistPart& p : r.parts) {
    const double a = polygon_signed_area2(*p.points2);
    if (std::fabs(a - 6.0) < 1e-9) neck_area = a;
  }
  EXPECT_NEAR(neck_area, 6.0, 1e-9);
  // Every examined piece left a diagnosis: the two cut ones fired, the three parts did not.
  ASSERT_EQ(r.diagnostics.size(), 5u);
  EXPECT_EQ(r.diagnostics[0].path, WaistLineage{});
  EXPECT_TRUE(r.diagnostics[0].preflight.fired);
  EXPECT_EQ(r.diagnostics[1].path, (WaistLineage{{0, 0}}));
  EXPECT_TRUE(r.diagnostics[1].preflight.fired);
  for (std::size_t i = 2; i < 5; ++i) {
    EXPECT_FALSE(r.diagnostics[i].preflight.fired);
    EXPECT_EQ(r.diagnostics[i].path, r.paths[i - 2]);
  }
}

TEST(WaistDecomposition, RegionBoundStopsBeforeExaminingMore) {
  const auto outline = sampled_polygon(zrv_test::dog_bone_corners(), 0.1);
  for (const double max_regions : {0.0, 1.0, 2.0, 2.9}) {
    WaistDecomposeOptions o;
    o.max_regions = max_regions;
    const Decomposition r = decompose(outline, o);
    // Three pieces exist after cut 1, more than 2: b, aa and ab come back unexamined.
    ASSERT_EQ(r.parts.size(), 3u) << max_regions;
    EXPECT_EQ(r.paths.size(), 3u);
    EXPECT_EQ(r.paths[0], (WaistLineage{{0, 1}}));
    EXPECT_EQ(r.paths[2], (WaistLineage{{0, 0}, {1, 1}}));
    EXPECT_EQ(r.diagnostics.size(), 2u);
  }
  // At least four passes are always allowed, so the dog-bone still gets both cuts.
  WaistDecomposeOptions o;
  o.max_iterations = 0;
  EXPECT_EQ(decompose(outline, o).cuts.size(), 2u);
}

TEST(WaistDecomposition, SizeCheck) {
  // Whole outline 16 cm, fraction 0.25: the threshold is max(4.0, 2.2 widths) for the corner rule.
  struct Case {
    const char* rule;
    double width, arc_fwd, arc_back;
    bool passes;
  };
  const Case cases[] = {
      {"corner-break-nearest", 1.0, 3.0, 13.0, true},   // 4.0 is not below 4.0
      {"corner-break-nearest", 1.0, 2.5, 13.5, false},  // 3.5 is
      {"corner-break-nearest", 1.0, 13.0, 3.0, true},
      {"corner-break-nearest", 2.0, 3.0, 11.0, true},   // 2.2 x 2 = 4.4 <= 5
      {"corner-break-nearest", 2.0, 2.3, 11.7, false},  // 4.3 < 4.4
      {"shortest-valid-3d-width", 1.0, 3.0, 13.0, false},
      {"shortest-valid-3d-width", 1.0, 4.0, 12.0, true},
      {"manual-two-elements", 1.0, 4.0, 12.0, true},
      {"manual-two-elements", 1.0, 3.9, 12.1, false},
  };
  for (const Case& c : cases) {
    NeckPreflight pf;
    pf.fired = true;
    pf.selection_rule = c.rule;
    pf.width = c.width;
    pf.arc_fwd = c.arc_fwd;
    pf.arc_back = c.arc_back;
    EXPECT_EQ(waist_size_check_passes(pf, 16.0, 0.25), c.passes) << c.rule << " " << c.arc_fwd;
  }
  // A fraction that drops the dog-bone's waists leaves the outline whole, without a diagnostic.
  WaistDecomposeOptions o;
  o.min_region_fraction = 0.5;
  const Decomposition r = decompose(sampled_polygon(zrv_test::dog_bone_corners(), 0.1), o);
  EXPECT_EQ(r.parts.size(), 1u);
  EXPECT_EQ(r.paths, std::vector<WaistLineage>{WaistLineage{}});
  EXPECT_TRUE(r.cuts.empty());
  EXPECT_TRUE(r.diagnostics.empty());
}

TEST(WaistDecomposition, ShortOutlinesAreNotExamined) {
  // Fewer than 4 points: the inputs themselves, one empty lineage, the manual cut ignored.
  const std::vector<Vec2> tri{{0, 0}, {1, 0}, {0, 1}};
  WaistDecomposeOptions o;
  o.first_cut_indices = std::vector<double>{0, 0};
  Decomposition r = decompose(tri, o);
  ASSERT_EQ(r.parts.size(), 1u);
  EXPECT_EQ(r.parts[0].points3, flat_points(tri));
  EXPECT_EQ(r.paths, std::vector<WaistLineage>{WaistLineage{}});
  EXPECT_TRUE(r.cuts.empty());
  // 4 to 23 points: no preflight; at 24 the preflight runs and leaves a diagnosis.
  for (const double side : {5.0, 6.0}) {
    const auto sq = sampled_polygon(zrv_test::square_corners(side), 1.0);  // 20 or 24 points
    r = decompose(sq);
    EXPECT_EQ(r.parts.size(), 1u);
    EXPECT_EQ(r.parts[0].points3, flat_points(sq));
    EXPECT_EQ(r.diagnostics.size(), sq.size() >= 24 ? 1u : 0u) << sq.size();
  }
}

TEST(WaistDecomposition, FailuresOfThePreflightAreAbsorbedButInterruptsPass) {
  const auto outline = sampled_polygon(zrv_test::dog_bone_corners(), 0.1);
  const auto pts = flat_points(outline);
  std::vector<WaistLineage> paths;
  WaistDecomposeOptions o;
  o.part_paths_out = &paths;
  const auto failing = [](const Vec3&) -> Vec3 { throw std::runtime_error("surface lost"); };
  const auto parts = decompose_by_waists(pts, outline, flat_to3d, flat_to2d, failing, o);
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0].points3, pts);
  EXPECT_EQ(paths.size(), 1u);
  const auto interrupt = [](const Vec3&) -> Vec3 { throw EngineInterrupt("stop"); };
  EXPECT_THROW(decompose_by_waists(pts, outline, flat_to3d, flat_to2d, interrupt), EngineInterrupt);
}

namespace {

// A 20 x 2 strip of 10 points: 0 (0,0), 2 (10,0), 4 (20,0), 5 (20,2), 7 (10,2), 9 (0,2).
std::vector<Vec2> strip10() {
  return {{0, 0}, {5, 0}, {10, 0}, {15, 0}, {20, 0}, {20, 2}, {15, 2}, {10, 2}, {5, 2}, {0, 2}};
}

std::string manual_error(const std::vector<Vec2>& outline, std::vector<double> idx, bool with2 = true) {
  WaistDecomposeOptions o;
  o.first_cut_indices = std::move(idx);
  try {
    decompose_by_waists(flat_points(outline), with2 ? std::optional(outline) : std::nullopt, flat_to3d,
                        flat_to2d, flat_project, o);
  } catch (const std::invalid_argument& e) {
    return e.what();
  }
  return "";
}

}  // namespace

TEST(WaistDecomposition, ManualFirstCut) {
  for (const std::vector<double>& idx : {std::vector<double>{2, 7}, std::vector<double>{12, -3}}) {
    WaistDecomposeOptions o;
    o.first_cut_indices = idx;
    const Decomposition r = decompose(strip10(), o);
    ASSERT_EQ(r.cuts.size(), 1u);
    ASSERT_EQ(r.parts.size(), 2u);
    EXPECT_EQ(r.paths.size(), 2u);
    const NeckPreflight& pf = r.diagnostics.at(0).preflight;
    EXPECT_EQ(pf.ia, 2);
    EXPECT_EQ(pf.ib, 7);
    EXPECT_EQ(pf.width, 2.0);
    EXPECT_EQ(pf.arc_fwd, 22.0);
    EXPECT_EQ(pf.arc_back, 22.0);
    EXPECT_EQ(pf.selection_rule, "manual-two-elements");
    EXPECT_EQ(pf.manual_override, true);
    EXPECT_EQ(r.cuts[0].cut_points.front(), (Vec3{10, 0, 0}));
    EXPECT_EQ(r.cuts[0].cut_points.back(), (Vec3{10, 2, 0}));
    for (const WaistPart& p : r.parts) EXPECT_NEAR(polygon_signed_area2(*p.points2), 20.0, 1e-9);
  }
  EXPECT_EQ(manual_error(strip10(), {2, 12}), "manual waist endpoints resolve to the same perimeter point");
  EXPECT_EQ(manual_error(strip10(), {2}), "manual waist selection requires two perimeter indices");
  EXPECT_EQ(manual_error(strip10(), {2, std::numeric_limits<double>::quiet_NaN()}),
            "manual waist selection requires two perimeter indices");
  // (3, -2): from (15, 0) to (5, 2), 10.2 long, needs sides of 5 widths.
  EXPECT_EQ(manual_error(strip10(), {3, -2}),
            "manual waist selection would create a region below the minimum safe size");
  // Across the notch of an L the straight chord leaves the outline; without a 2-D outline there
  // is no containment test and the (10.6 cm) chord fails the size check instead.
  const auto l = sampled_polygon(zrv_test::l_corners(), 1.0);
  EXPECT_EQ(manual_error(l, {12, 27}), "manual waist chord does not stay inside the selected region");
  // All points coincident: no arc to measure.
  const std::vector<Vec2> dot(10, Vec2{1, 1});
  WaistDecomposeOptions o;
  o.first_cut_indices = std::vector<double>{0, 5};
  EXPECT_THROW(decompose_by_waists(flat_points(dot), std::nullopt, flat_to3d, flat_to2d, flat_project, o),
               DegenerateInputError);
  EXPECT_EQ(manual_error(l, {12, 27}, false),
            "manual waist selection would create a region below the minimum safe size");
}
