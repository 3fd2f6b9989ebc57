// Pick-to-part resolution, the multiple-neck scope and the region catalog on hand-made plans.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "neck_fixture.hpp"
#include "tests/support/failure_text.hpp"
#include "zr_vantro_engine/py_compat.hpp"
#include "zr_vx_core/host/face_classification.hpp"
#include "zr_vx_core/neck/outline_surface_area.hpp"
#include "zr_vx_core/neck/pick_resolution.hpp"
#include "zr_vx_core/neck/region_catalog.hpp"
#include "zr_vx_core/neck/region_outline.hpp"
#include "zr_vx_core/shell/language.hpp"

namespace neck_test {
namespace {

using zr_vantro_engine::WaistCut;
using zr_vantro_engine::WaistPart;
using zr_vx_core::_neck_part_indices_from_pick_v1765;
using zr_vx_core::_neck_region_catalog_v1783;
using zr_vx_core::_neck_region_label_v1783;
using zr_vx_core::_region_boundary_tolerance_v1791;
using zr_vx_core::_region_representative_point_v1783;
using zr_vx_core::_select_multi_neck_parts_v1769;
using zr_vx_core::_signed_clearance_2d_v1791;
using zr_vx_core::NeckPlan;
using zr_vx_core::NeckPlanComponent;
using zr_vx_core::NeckRegionEntry;
using zr_vx_core::NeckRegionPick;

using PickTest = NeckEngineTest;
using CatalogTest = NeckEngineTest;

WaistPart flat_part(const std::vector<Vec2>& corners, double spacing = 0.25, bool with2d = true) {
  const auto outline = zrv_test::sampled_polygon(corners, spacing);
  WaistPart part{zrv_test::flat_points(outline), std::nullopt};
  if (with2d) part.points2 = outline;
  return part;
}

// Three lobes 6 x 6 at x 0..6, 12..18 and 24..30, joined by necks 1 wide (y 2.5..3.5), cut in
// the middle of each neck (x = 9 and x = 21).
std::vector<std::vector<Vec2>> lobe_corners() {
  return {
      {{0, 0}, {6, 0}, {6, 2.5}, {9, 2.5}, {9, 3.5}, {6, 3.5}, {6, 6}, {0, 6}},
      {{9, 2.5}, {12, 2.5}, {12, 0}, {18, 0}, {18, 2.5}, {21, 2.5}, {21, 3.5}, {18, 3.5}, {18, 6}, {12, 6},
       {12, 3.5}, {9, 3.5}},
      {{21, 2.5}, {24, 2.5}, {24, 0}, {30, 0}, {30, 6}, {24, 6}, {24, 3.5}, {21, 3.5}},
  };
}

std::vector<WaistPart> three_lobes(bool with2d = true) {
  std::vector<WaistPart> parts;
  for (const auto& c : lobe_corners()) parts.push_back(flat_part(c, 0.25, with2d));
  return parts;
}

NeckRegionPick pick_at(const Vec3& p) { return NeckRegionPick{"tok", p, "explicit-region-input"}; }

template <class Fn>
std::string error_of(Fn&& fn) {
  return zrv_test::failure_text(std::forward<Fn>(fn));
}

const std::string E1 =
    "For a partial multiple-neck conversion, choose the number of the region to keep in step 2. Clicks made in "
    "\"Faces\" are not reused as a conversion-region choice.";
const std::string E2 = "The clicked position cannot be mapped to a candidate region.";
const std::string E3 =
    "The click is too close to a neck cut or the outer boundary. Click nearer the centre of the region to keep.";
const std::string E4 =
    "The click is not inside a candidate region. Click the region to keep on one of the selected faces.";
const std::string E5 = "The click matched multiple candidate regions. Click farther from the proposed cut lines.";
const std::string E6_start = "The multiple-neck scope is \"chosen region only\".";

TEST_F(PickTest, ResolverCasesE1ToE5) {
  const auto parts = three_lobes();
  const auto to2d = zrv_test::flat_to2d;
  // Segments are 0.25 long: tolerance 0.00375 for every lobe.
  EXPECT_EQ(_neck_part_indices_from_pick_v1765(parts, pick_at({15, 3, 0}), to2d), (std::vector<std::int64_t>{1}));
  EXPECT_EQ(_neck_part_indices_from_pick_v1765(parts, pick_at({3, 3, 0}), to2d), (std::vector<std::int64_t>{0}));
  // Inside the first lobe, 0.002 from its cut: E3, not [0].
  EXPECT_EQ(error_of([&] { _neck_part_indices_from_pick_v1765(parts, pick_at({8.998, 3, 0}), to2d); }), E3);
  // Just outside the first lobe's cut within its tolerance and deep inside the second part
  // (made to reach over that cut): the single inside hit wins.
  auto shifted = parts;
  for (auto& p : shifted[1].points3)
    if (p[0] == 9.0) p[0] = 8.0;  // the second lobe reaches over the first one's cut
  for (auto& p : *shifted[1].points2)
    if (p[0] == 9.0) p[0] = 8.0;
  EXPECT_EQ(_neck_part_indices_from_pick_v1765(shifted, pick_at({9.002, 3, 0}), to2d), (std::vector<std::int64_t>{1}));
  // Outside every part within one tolerance, and beyond every tolerance.
  EXPECT_EQ(error_of([&] { _neck_part_indices_from_pick_v1765(parts, pick_at({3, 6.002, 0}), to2d); }), E3);
  EXPECT_EQ(error_of([&] { _neck_part_indices_from_pick_v1765(parts, pick_at({3, 8, 0}), to2d); }), E4);
  EXPECT_EQ(error_of([&] { _neck_part_indices_from_pick_v1765({}, pick_at({3, 3, 0}), to2d); }), E4);
  // Two overlapping outlines both hold the pick deep inside: E5; with a third passing close: E3.
  std::vector<WaistPart> overlap{parts[0], parts[0]};
  EXPECT_EQ(error_of([&] { _neck_part_indices_from_pick_v1765(overlap, pick_at({3, 3, 0}), to2d); }), E5);
  overlap.push_back(flat_part({{3.002, 0}, {5, 0}, {5, 5}, {3.002, 5}}));
  EXPECT_EQ(error_of([&] { _neck_part_indices_from_pick_v1765(overlap, pick_at({3, 3, 0}), to2d); }), E3);
  // No point, no mapping, no pick.
  NeckRegionPick no_point{"tok", std::nullopt, "explicit-region-input"};
  EXPECT_EQ(error_of([&] { _neck_part_indices_from_pick_v1765(parts, no_point, to2d); }), E2);
  EXPECT_EQ(error_of([&] { _neck_part_indices_from_pick_v1765(parts, pick_at({3, 3, 0}), nullptr); }), E2);
  EXPECT_EQ(error_of([&] { _neck_part_indices_from_pick_v1765(parts, std::nullopt, to2d); }), E1);
}

TEST_F(PickTest, ShortPartsNeverMatchButCountTowardTheScale) {
  // A lobe of four long segments, and two-point stubs of short ones.
  const WaistPart square{{{0, 0, 0}, {6, 0, 0}, {6, 6, 0}, {0, 6, 0}}, std::vector<Vec2>{{0, 0}, {6, 0}, {6, 6}, {0, 6}}};
  const WaistPart stub{{{3, 3, 0}, {3.001, 3, 0}}, std::vector<Vec2>{{3, 3}, {3.001, 3}}};
  // Alone, the square's median segment is 6: tolerance 0.09; 0.05 from its edge is a boundary hit.
  EXPECT_EQ(error_of([&] { _neck_part_indices_from_pick_v1765({square}, pick_at({0.05, 3, 0}), zrv_test::flat_to2d); }),
            E3);
  // With five stubs (ten segments of 0.001) the median drops to 0.001: 0.05 is then inside.
  std::vector<WaistPart> parts{square, stub, stub, stub, stub, stub};
  EXPECT_EQ(_neck_part_indices_from_pick_v1765(parts, pick_at({0.05, 3, 0}), zrv_test::flat_to2d),
            (std::vector<std::int64_t>{0}));
}

TEST_F(PickTest, ScopeSelection) {
  const auto parts = three_lobes();
  const auto to2d = zrv_test::flat_to2d;
  EXPECT_EQ(_select_multi_neck_parts_v1769(parts, std::nullopt, nullptr, "merge_all"),
            (std::vector<std::int64_t>{0, 1, 2}));
  EXPECT_TRUE(_select_multi_neck_parts_v1769({}, std::nullopt, nullptr, "merge_all").empty());
  EXPECT_EQ(_select_multi_neck_parts_v1769(parts, pick_at({27, 3, 0}), to2d, ""), (std::vector<std::int64_t>{2}));
  EXPECT_EQ(_select_multi_neck_parts_v1769(parts, pick_at({27, 3, 0}), to2d), (std::vector<std::int64_t>{2}));
  EXPECT_EQ(error_of([&] { _select_multi_neck_parts_v1769(parts, pick_at({27, 3, 0}), to2d, "all"); }),
            "unknown multiple-neck conversion scope: all");
  // Another source fails before the point is resolved (this one lies outside every part).
  NeckRegionPick clicked{"tok", Vec3{100, 100, 0}, "face-click"};
  EXPECT_EQ(error_of([&] { _select_multi_neck_parts_v1769(parts, clicked, to2d, "picked_region"); }).rfind(E6_start, 0),
            0u);
  EXPECT_EQ(error_of([&] { _select_multi_neck_parts_v1769(parts, std::nullopt, to2d, "picked_region"); }).rfind(E6_start, 0),
            0u);
  // The Japanese text in Japanese.
  zr_vx_core::state().LANG_SAVED = "ja";
  EXPECT_EQ(error_of([&] { _neck_part_indices_from_pick_v1765(parts, pick_at({3, 8, 0}), to2d); }),
            "クリック位置が候補領域の内部にありません。対象面上の残したい領域をクリックしてください。");
}

NeckPlanComponent flat_component(std::vector<WaistPart> parts, int cuts, std::vector<std::string> tokens) {
  NeckPlanComponent comp;
  std::vector<Vec2> all;
  comp.prep = std::make_shared<zr_vx_core::RegionPrep>(flat_prep(all));
  comp.parts = std::move(parts);
  comp.cuts.resize(static_cast<std::size_t>(cuts));
  comp.candidate_tokens = std::move(tokens);
  comp.to2d = zrv_test::flat_to2d;
  return comp;
}

// Every listed point lies inside its own outline with clearance above the outline's tolerance,
// and resolves to its own part.
void expect_proven(const NeckPlanComponent& comp, const NeckRegionEntry& e, const zr_vx_core::NeckTo2dFn& to2d) {
  SCOPED_TRACE(e.part_index);
  ASSERT_TRUE(e.point);
  const auto& part = comp.parts[static_cast<std::size_t>(e.part_index)];
  std::vector<Vec2> outline;
  for (const Vec3& p : part.points3) outline.push_back(to2d(p));
  const double scale = zr_vx_core::_global_segment_scale_v1791(comp.parts, to2d);
  EXPECT_GT(_signed_clearance_2d_v1791(to2d(*e.point), outline), _region_boundary_tolerance_v1791(outline, scale));
  EXPECT_EQ(_neck_part_indices_from_pick_v1765(comp.parts, pick_at(*e.point), to2d),
            (std::vector<std::int64_t>{e.part_index}));
  EXPECT_TRUE(e.verified);
  EXPECT_EQ(e.detail, "ok");
}

TEST_F(CatalogTest, ThreePlanarLobesWithTwoCuts) {
  NeckPlan plan;
  plan.components.push_back(flat_component({flat_part({{0, 0}, {4, 0}, {4, 4}, {0, 4}})}, 0, {"uncut"}));
  plan.components.push_back(flat_component(three_lobes(), 2, {"", "faceA", "faceB"}));
  plan.region_catalog_dropped.push_back({1.0, "stale"});
  const auto catalog = _neck_region_catalog_v1783(&plan);
  ASSERT_EQ(catalog.size(), 3u);
  const double areas[] = {39.0, 42.0, 39.0};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& e = catalog[i];
    EXPECT_EQ(e.component_index, 1);  // the uncut component keeps its position
    EXPECT_EQ(e.part_index, static_cast<std::int64_t>(i));
    EXPECT_EQ(e.face_token, "faceA");
    EXPECT_NEAR(e.area_cm2, areas[i], 1e-9);
    EXPECT_EQ(e.colour.second, std::string(zr_vx_core::NECK_PALETTE_V52[i].name_en));
    expect_proven(plan.components[1], e, zrv_test::flat_to2d);
    // On the plane: the lift keeps z = 0, and the point lies in the lobe, not in a neck.
    EXPECT_EQ((*e.point)[2], 0.0);
  }
  EXPECT_TRUE(plan.region_catalog_dropped.empty());  // the stale note is cleared
  EXPECT_EQ(_neck_region_label_v1783(2, catalog[1]), "Region 2 (light blue, 4,200 mm2)");
  zr_vx_core::state().LANG_SAVED = "ja";
  EXPECT_EQ(_neck_region_label_v1783(1, catalog[0]), "領域1（緑・3,900 mm2）");
}

TEST_F(CatalogTest, BandOnACylinder) {
  // A band of the cylinder r = 3 between z 0 and 2, over the angles 0 .. 3 rad, cut at 1.5 rad;
  // the domain is (arc length, z), the region's mapping its exact inverse.
  const double r = 3.0;
  auto to2d = [r](const Vec3& p) { return Vec2{r * std::atan2(p[1], p[0]), p[2]}; };
  auto to3d = [r](const Vec2& q) { return Vec3{r * std::cos(q[0] / r), r * std::sin(q[0] / r), q[1]}; };
  auto side = [&](double s0, double s1) {
    const auto outline = zrv_test::sampled_polygon({{s0, 0}, {s1, 0}, {s1, 2}, {s0, 2}}, 0.1);
    WaistPart part;
    for (const Vec2& q : outline) part.points3.push_back(to3d(q));
    return part;  // no 2-D outline of its own: the mapping gives it
  };
  NeckPlanComponent comp;
  comp.prep = std::make_shared<zr_vx_core::RegionPrep>();
  comp.prep->mapping = zr_vx_core::RegionMapping{{}, to3d, to2d};
  comp.parts = {side(0.0, 4.5), side(4.5, 9.0)};
  comp.cuts.resize(1);
  comp.candidate_tokens = {"band"};
  NeckPlan plan;
  plan.components.push_back(comp);
  const auto catalog = _neck_region_catalog_v1783(&plan);
  for (const auto& d : plan.region_catalog_dropped) ADD_FAILURE() << d.detail;
  ASSERT_EQ(catalog.size(), 2u);
  for (const auto& e : catalog) {
    expect_proven(plan.components[0], e, to2d);
    EXPECT_NEAR(std::hypot((*e.point)[0], (*e.point)[1]), r, 1e-12);  // on the surface
    EXPECT_NEAR(e.area_cm2, 9.0, 1e-9);
  }
  // Without the inverse mapping the point comes from the outline's triangles: an affine
  // combination of surface points, within the sag of a chord of 1.5 rad.
  plan.components[0].prep->mapping->to3d = nullptr;
  const auto lifted = _neck_region_catalog_v1783(&plan);
  ASSERT_EQ(lifted.size(), 2u);
  for (const auto& e : lifted) {
    const double radius = std::hypot((*e.point)[0], (*e.point)[1]);
    EXPECT_LE(radius, r + 1e-9);
    EXPECT_GT(radius, r * std::cos(0.75));
    expect_proven(plan.components[0], e, to2d);
  }
  // A failing inverse mapping falls back to the lift as well.
  plan.components[0].prep->mapping->to3d = [](const Vec2&) -> Vec3 { throw std::runtime_error("singular"); };
  EXPECT_EQ(_neck_region_catalog_v1783(&plan).size(), 2u);
}

TEST_F(CatalogTest, SurfaceAreaOfAnOutlineThroughItsInverseMapping) {
  using zr_vx_core::_outline_surface_area;
  const double r = 3.0;
  // The cylinder r = 3 in its raw parameters (angle, z): 1.5 rad x 2 bounds 3.0 in the domain
  // and 9.0 on the surface.
  const zr_vx_core::NeckTo3dFn cylinder = [r](const Vec2& q) {
    return Vec3{r * std::cos(q[0]), r * std::sin(q[0]), q[1]};
  };
  // A plane mapped non-linearly: the square [0, 1]^2 covers 1 - 0.08 / 4 = 0.98.
  const zr_vx_core::NeckTo3dFn bent = [](const Vec2& q) {
    return Vec3{q[0] + 0.2 * q[1] * q[1], q[1] + 0.1 * q[0] * q[0], 0.0};
  };
  const zr_vx_core::NeckTo3dFn identity = zrv_test::flat_to3d;
  struct Case {
    const char* name;
    std::vector<Vec2> outline;
    zr_vx_core::NeckTo3dFn to3d;
    double area;
    double tolerance;
  };
  const std::vector<Case> cases = {
      {"cylinder band", zrv_test::sampled_polygon({{0, 0}, {1.5, 0}, {1.5, 2}, {0, 2}}, 0.1), cylinder, 9.0, 1e-3},
      {"cylinder band, four corners only", {{0, 0}, {1.5, 0}, {1.5, 2}, {0, 2}}, cylinder, 9.0, 1e-3},
      {"clockwise L on the cylinder", {{0, 0}, {0, 2}, {0.5, 2}, {0.5, 1}, {1.5, 1}, {1.5, 0}}, cylinder, 6.0, 1e-3},
      {"bent plane", zrv_test::sampled_polygon({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 0.25), bent, 0.98, 1e-3},
      {"first lobe, plane", zrv_test::sampled_polygon(lobe_corners()[0], 0.25), identity, 39.0, 1e-12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto area = _outline_surface_area(c.outline, c.to3d);
    ASSERT_TRUE(area);
    EXPECT_NEAR(*area, c.area, c.tolerance * c.area);
  }
  // Coarser grids err more on the curved band, never on the plane.
  const auto band = zrv_test::sampled_polygon({{0, 0}, {1.5, 0}, {1.5, 2}, {0, 2}}, 0.1);
  EXPECT_GT(std::abs(*_outline_surface_area(band, cylinder, 2) - 9.0), std::abs(*_outline_surface_area(band, cylinder) - 9.0));
  EXPECT_NEAR(*_outline_surface_area(zrv_test::sampled_polygon(lobe_corners()[1], 0.25), identity, 1), 42.0, 1e-9);
  // No extent, too few points, no mapping, a failing or non-finite mapping.
  EXPECT_EQ(_outline_surface_area({{0, 0}, {1, 0}, {2, 0}}, identity), 0.0);
  EXPECT_FALSE(_outline_surface_area({{0, 0}, {1, 0}}, identity));
  EXPECT_FALSE(_outline_surface_area(band, nullptr));
  EXPECT_THROW(_outline_surface_area(band, [](const Vec2&) -> Vec3 { throw std::runtime_error("singular"); }),
               std::runtime_error);
  EXPECT_THROW(_outline_surface_area(band, [](const Vec2&) { return Vec3{NAN, 0.0, 0.0}; }), std::runtime_error);
}

TEST_F(CatalogTest, LabelShowsTheSurfaceAreaWhenTheDomainIsNotInCentimetres) {
  // The cylinder band of two 1.5 rad x 2 parts in the raw parameters (angle, z): each bounds 3.0
  // in the domain and 9.0 on the surface. The label and the dropped notes show the surface area;
  // the entry keeps the domain area.
  const double r = 3.0;
  auto to2d = [](const Vec3& p) { return Vec2{std::atan2(p[1], p[0]), p[2]}; };
  auto to3d = [r](const Vec2& q) { return Vec3{r * std::cos(q[0]), r * std::sin(q[0]), q[1]}; };
  auto side = [&](double a0, double a1) {
    WaistPart part;
    for (const Vec2& q : zrv_test::sampled_polygon({{a0, 0}, {a1, 0}, {a1, 2}, {a0, 2}}, 0.05))
      part.points3.push_back(to3d(q));
    return part;
  };
  NeckPlanComponent comp;
  comp.prep = std::make_shared<zr_vx_core::RegionPrep>();
  comp.prep->mapping = zr_vx_core::RegionMapping{{}, to3d, to2d};
  comp.parts = {side(0.0, 1.5), side(1.5, 3.0)};
  comp.cuts.resize(1);
  comp.candidate_tokens = {"band"};
  NeckPlan plan;
  plan.components.push_back(comp);
  auto catalog = _neck_region_catalog_v1783(&plan);
  ASSERT_EQ(catalog.size(), 2u);
  for (const auto& e : catalog) {
    EXPECT_NEAR(e.area_cm2, 3.0, 1e-9);
    ASSERT_TRUE(e.surface_area_cm2);
    EXPECT_NEAR(*e.surface_area_cm2, 9.0, 9e-3);
  }
  EXPECT_EQ(_neck_region_label_v1783(2, catalog[1]), "Region 2 (light blue, 900 mm2)");

  // Dropped regions (no candidate token) are noted and logged with the same area.
  plan.components[0].candidate_tokens.clear();
  EXPECT_TRUE(_neck_region_catalog_v1783(&plan).empty());
  ASSERT_EQ(plan.region_catalog_dropped.size(), 2u);
  EXPECT_NEAR(plan.region_catalog_dropped[0].area_mm2, 900.0, 0.9);
  EXPECT_TRUE(logged("dropped 2 unverifiable region(s): comp0part1:" +
                     zr_vantro_engine::py_format_fixed(plan.region_catalog_dropped[0].area_mm2, 1) +
                     "mm2:no candidate face token"));
  plan.components[0].candidate_tokens = {"band"};

  // Where the surface area cannot be measured the domain area is shown, as before.
  for (const auto& broken : std::vector<zr_vx_core::NeckTo3dFn>{
           nullptr, [](const Vec2&) -> Vec3 { throw std::runtime_error("singular"); }}) {
    plan.components[0].prep->mapping->to3d = broken;
    catalog = _neck_region_catalog_v1783(&plan);
    ASSERT_EQ(catalog.size(), 2u);
    EXPECT_FALSE(catalog[0].surface_area_cm2);
    EXPECT_EQ(_neck_region_label_v1783(1, catalog[0]), "Region 1 (green, 300 mm2)");
  }
}

TEST_F(CatalogTest, DroppedRegionsAreLoggedAndNoted) {
  NeckPlan plan;
  // No candidate token: every part dropped although points exist.
  plan.components.push_back(flat_component(three_lobes(), 2, {"", ""}));
  // A part too thin for any interior point, and one resolved to another part (it lies inside
  // the first part entirely).
  auto parts = three_lobes();
  parts.push_back(flat_part({{0, 0}, {1, 0}, {1, 1e-12}}, 1.0));
  parts.push_back(flat_part({{1, 1}, {5, 1}, {5, 5}, {1, 5}}));
  plan.components.push_back(flat_component(parts, 2, {"t"}));
  const auto catalog = _neck_region_catalog_v1783(&plan);
  ASSERT_EQ(catalog.size(), 2u);  // the second and third lobes of the second component
  EXPECT_EQ(catalog[0].part_index, 1);
  EXPECT_EQ(catalog[1].part_index, 2);
  ASSERT_EQ(plan.region_catalog_dropped.size(), 6u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ((plan.region_catalog_dropped)[i].detail, "no candidate face token");
  EXPECT_NEAR((plan.region_catalog_dropped)[0].area_mm2, 3900.0, 1e-6);
  // The first lobe now holds the last part inside it: the click in the first lobe is inside two
  // outlines (E5); the last part's deepest point is in both too.
  EXPECT_EQ((plan.region_catalog_dropped)[3].detail, E5);
  EXPECT_EQ((plan.region_catalog_dropped)[4].detail, "no interior point found");
  EXPECT_EQ((plan.region_catalog_dropped)[5].detail, E5);
  EXPECT_TRUE(logged("neck region catalog v1.7.97: dropped 6 unverifiable region(s): "
                     "comp0part1:3900.0mm2:no candidate face token / comp0part2:4200.0mm2:no candidate face token"));
  // No plan, and a plan without components.
  EXPECT_TRUE(_neck_region_catalog_v1783(nullptr).empty());
  NeckPlan empty;
  empty.region_catalog_dropped.push_back({});
  EXPECT_TRUE(_neck_region_catalog_v1783(&empty).empty());
  EXPECT_TRUE(empty.region_catalog_dropped.empty());
}

TEST_F(CatalogTest, NoMappingDropsPartsWithTheResolverText) {
  // Parts with their own 2-D outlines but no component mapping: points are found, the resolver
  // cannot map them.
  NeckPlan plan;
  auto comp = flat_component(three_lobes(), 2, {"t"});
  comp.to2d = nullptr;
  comp.prep->mapping.reset();
  plan.components.push_back(comp);
  EXPECT_TRUE(_neck_region_catalog_v1783(&plan).empty());
  ASSERT_EQ(plan.region_catalog_dropped.size(), 3u);
  for (const auto& d : plan.region_catalog_dropped) EXPECT_EQ(d.detail, E2);
  // Without their own outlines either: no interior point.
  plan.components[0].parts = three_lobes(false);
  EXPECT_TRUE(_neck_region_catalog_v1783(&plan).empty());
  for (const auto& d : plan.region_catalog_dropped) EXPECT_EQ(d.detail, "no interior point found");
}

TEST_F(CatalogTest, ColoursRestartPerComponentAndWrapAtEight) {
  std::vector<WaistPart> strip;
  for (int i = 0; i < 9; ++i)
    strip.push_back(flat_part({{4.0 * i, 0}, {4.0 * i + 4, 0}, {4.0 * i + 4, 4}, {4.0 * i, 4}}, 0.5));
  NeckPlan plan;
  plan.components.push_back(flat_component(strip, 8, {"a"}));
  plan.components.push_back(flat_component(three_lobes(), 2, {"b"}));
  const auto catalog = _neck_region_catalog_v1783(&plan);
  ASSERT_EQ(catalog.size(), 12u);
  EXPECT_EQ(catalog[0].colour.first, "緑");
  EXPECT_EQ(catalog[8].colour.first, "緑");  // the ninth part
  EXPECT_EQ(catalog[7].colour.second, "teal");
  EXPECT_EQ(catalog[9].colour.second, "green");  // the next component starts again
  EXPECT_EQ(catalog[9].component_index, 1);
}

TEST_F(CatalogTest, LabelsAndRepresentativePoint) {
  NeckRegionEntry e;
  e.area_cm2 = 12.34;
  e.colour = {"水色", "light blue"};
  EXPECT_EQ(_neck_region_label_v1783(2, e), "Region 2 (light blue, 1,234 mm2)");
  e.area_cm2 = 12345.678;
  EXPECT_EQ(_neck_region_label_v1783(10, e), "Region 10 (light blue, 1,234,568 mm2)");
  EXPECT_EQ(_neck_region_label_v1783(3, std::nullopt), "Region 3 (, 0 mm2)");
  zr_vx_core::state().LANG_SAVED = "ja";
  e.area_cm2 = 12.34;
  EXPECT_EQ(_neck_region_label_v1783(2, e), "領域2（水色・1,234 mm2）");

  // A narrow band 10 x 0.1 still has a point: its tolerance is a quarter of its mean width.
  const auto band = flat_part({{0, 0}, {10, 0}, {10, 0.1}, {0, 0.1}}, 0.5);
  const auto p = _region_representative_point_v1783(band, nullptr, 10.0, nullptr);
  ASSERT_TRUE(p);
  EXPECT_NEAR((*p)[1], 0.05, 0.02);
  EXPECT_FALSE(_region_representative_point_v1783(WaistPart{{{0, 0, 0}, {1, 0, 0}}, std::nullopt},
                                                  zrv_test::flat_to2d));
}

}  // namespace
}  // namespace neck_test
