// The region catalog of calculated plans on real prisms, and the road from a chosen number to
// the parts to convert and the topology job of a cut.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "neck_fixture.hpp"
#include "neck_shapes.hpp"
#include "platform/workbench/fixtures.hpp"
#include "platform/workbench/ui_commands.hpp"
#include "tests/support/design_faces.hpp"
#include "tests/support/step_models.hpp"
#include "zr_vx_core/host/entities.hpp"
#include "zr_vx_core/neck/dialog_controls.hpp"
#include "zr_vx_core/neck/neck_plan_calc.hpp"
#include "zr_vx_core/neck/neck_topology_job.hpp"
#include "zr_vx_core/neck/pick_resolution.hpp"
#include "zr_vx_core/neck/region_catalog.hpp"
#include "zr_vx_core/neck/region_outline.hpp"

namespace neck_test {
namespace {

namespace fx = platform::workbench::fixtures;
using platform::BRepFace;
using platform::Ptr;

using CatalogOnPlanTest = NeckEngineTest;

// The largest face of `d` in the plane z = `z`.
Ptr<BRepFace> top_face(const Ptr<platform::Design>& d, double z) {
  const auto flat = zrv_test::faces_where(zrv_test::faces_of(d), [z](const auto& lo, const auto& hi) {
    return std::abs(lo[2] - z) < 1e-9 && std::abs(hi[2] - z) < 1e-9;
  });
  Ptr<BRepFace> best;
  for (const auto& f : flat)
    if (!best || f->area() > best->area()) best = f;
  return best;
}

TEST_F(CatalogOnPlanTest, ThreeLobePrismRegionsAreProvenPickedAndJudged) {
  auto prism = fx::threeLobePrism();
  app->setActiveProduct(prism);
  const auto top = top_face(prism, 1.0);
  ASSERT_TRUE(top);
  auto plan = zr_vx_core::_calculate_neck_preview_plan_v1772({top}, 24, 24, 48, 0.001, 0.001, 1024, 512);
  ASSERT_EQ(plan->components.size(), 1u);
  const auto& comp = plan->components[0];
  ASSERT_EQ(comp.parts.size(), 3u);
  ASSERT_EQ(comp.cuts.size(), 2u);

  const auto catalog = zr_vx_core::_neck_region_catalog_v1783(plan.get());
  ASSERT_EQ(catalog.size(), 3u);
  EXPECT_TRUE(plan->region_catalog_dropped.empty());
  double total_area = 0.0;
  for (std::size_t i = 0; i < catalog.size(); ++i) {
    const auto& e = catalog[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(e.part_index, static_cast<std::int64_t>(i));
    EXPECT_EQ(e.face_token, zr_vx_core::_entity_token(top));
    ASSERT_TRUE(e.point);
    EXPECT_NEAR((*e.point)[2], 1.0, 1e-6);  // on the top face
    // The point lies in its own lobe, well inside its outline.
    const auto outline = zr_vx_core::_part_polygon_v1783(comp.parts[i], comp.to2d).points2;
    EXPECT_GT(zr_vx_core::_signed_clearance_2d_v1791(comp.to2d(*e.point), outline),
              zr_vx_core::_region_boundary_tolerance_v1791(outline, zr_vx_core::_global_segment_scale_v1791(comp.parts, comp.to2d)));
    total_area += e.area_cm2;
  }
  // The lobes tile the region (areas in the component's domain).
  std::vector<zr_vx_core::Vec2> whole;
  for (const auto& p : comp.prep->loop_pts) whole.push_back(comp.to2d(p));
  EXPECT_NEAR(total_area, zr_vx_core::_polygon_area_2d_v1783(whole), 1e-6 * total_area);
  plan->region_catalog = catalog;

  // The chosen number becomes a pick that the scope selection resolves to that part alone.
  for (int number = 1; number <= 3; ++number) {
    const auto pick = zr_vx_core::_neck_region_pick_from_index_v1783(plan.get(), number);
    ASSERT_TRUE(pick);
    EXPECT_EQ(zr_vx_core::_select_multi_neck_parts_v1769(comp.parts, *pick, comp.to2d, "picked_region"),
              (std::vector<std::int64_t>{number - 1}));
  }
  EXPECT_EQ(zr_vx_core::_select_multi_neck_parts_v1769(comp.parts, std::nullopt, nullptr, "merge_all").size(), 3u);

  // The chooser lists the three regions and pre-selects the first.
  auto inputs = std::make_shared<wb::WorkbenchCommandInputs>();
  zr_vx_core::_add_region_choice_input_v1791(inputs, "2. Choose");
  EXPECT_EQ(zr_vx_core::_reset_neck_region_index_v1783(inputs, plan->region_catalog, 1), 3);
  EXPECT_EQ(zr_vx_core::_neck_region_index_value_v1783(inputs), 1);

  // The job of the middle lobe on the undivided top: the one face straddles both cuts.
  auto job = zr_vx_core::_neck_topology_job_v1754(comp.prep.get(), {top}, comp.parts, {1});
  const auto [ok, diagnostic] = zr_vx_core::_validate_source_split_v1754(prism, job);
  EXPECT_FALSE(ok);
  EXPECT_EQ(diagnostic.rfind("descendants=1 / sideA=0 / sideB=0 / ambiguous=1", 0), 0u) << diagnostic;
  // Every part selected: the face lies inside.
  auto all = zr_vx_core::_neck_topology_job_v1754(comp.prep.get(), {top}, comp.parts, {0, 1, 2});
  const auto division = zr_vx_core::_selected_source_faces_v1754(prism, all);
  EXPECT_EQ(division.selected.size(), 1u);
  EXPECT_TRUE(division.unselected.empty());
}

TEST_F(CatalogOnPlanTest, DividedThreeLobePrismFirstLobeJobSplitsAtTheWaist) {
  // The divided prism's top is the first lobe and the other two lobes: the first lobe's job
  // finds one face on each side of the first waist.
  auto prism = fx::threeLobePrismDivided();
  app->setActiveProduct(prism);
  const auto tops = zrv_test::faces_where(zrv_test::faces_of(prism), [](const auto& lo, const auto& hi) {
    return std::abs(lo[2] - 1.0) < 1e-9 && std::abs(hi[2] - 1.0) < 1e-9;
  });
  ASSERT_EQ(tops.size(), 2u);
  auto plan = zr_vx_core::_calculate_neck_preview_plan_v1772(tops, 24, 24, 48, 0.001, 0.001, 1024, 512);
  ASSERT_EQ(plan->components.size(), 1u);
  const auto& comp = plan->components[0];
  ASSERT_EQ(comp.parts.size(), 3u);
  const auto catalog = zr_vx_core::_neck_region_catalog_v1783(plan.get());
  ASSERT_EQ(catalog.size(), 3u);
  // The part at x 0..6.
  std::int64_t first = -1;
  for (std::size_t i = 0; i < comp.parts.size(); ++i) {
    double hi = -1e9;
    for (const auto& p : comp.parts[i].points3) hi = std::max(hi, p[0]);
    if (hi < 6.0 + 1e-6) first = static_cast<std::int64_t>(i);
  }
  ASSERT_GE(first, 0);
  auto job = zr_vx_core::_neck_topology_job_v1754(comp.prep.get(), tops, comp.parts, {first});
  job.strict_classification = true;
  const auto [ok, diagnostic] = zr_vx_core::_validate_source_split_v1754(prism, job);
  EXPECT_TRUE(ok) << diagnostic;
  EXPECT_EQ(diagnostic, "descendants=2 / sideA=1 / sideB=1 / ambiguous=0");
}

TEST_F(CatalogOnPlanTest, DogBonePrismNeckBarIsARegionOfItsOwn) {
  // The calculation cuts the dog bone at both ends of its neck (x = 6 and x = 12): the two pads
  // and the neck bar 6 x 1 between them, each with a proven point (the bar's inside the bar).
  for (const bool divided : {false, true}) {
    SCOPED_TRACE(divided);
    auto prism = fx::dogBonePrism(divided);
    app->setActiveProduct(prism);
    const auto tops = zrv_test::faces_where(zrv_test::faces_of(prism), [](const auto& lo, const auto& hi) {
      return std::abs(lo[2] - 2.0) < 1e-9 && std::abs(hi[2] - 2.0) < 1e-9;
    });
    auto plan = zr_vx_core::_calculate_neck_preview_plan_v1772(tops, 24, 24, 48, 0.001, 0.001, 1024, 512);
    ASSERT_EQ(plan->components.size(), 1u);
    const auto& comp = plan->components[0];
    ASSERT_EQ(comp.cuts.size(), 2u);
    const auto catalog = zr_vx_core::_neck_region_catalog_v1783(plan.get());
    ASSERT_EQ(catalog.size(), 3u);
    // Parts by their model-space extent (the areas are measured in the component's domain).
    std::int64_t bar = -1, left = -1;
    for (const auto& e : catalog) {
      ASSERT_TRUE(e.point);
      EXPECT_NEAR((*e.point)[2], 2.0, 1e-6);
      double lo = 1e9, hi = -1e9;
      for (const auto& p : comp.parts[static_cast<std::size_t>(e.part_index)].points3)
        lo = std::min(lo, p[0]), hi = std::max(hi, p[0]);
      EXPECT_GT((*e.point)[0], lo);  // the point lies in its own part's x range
      EXPECT_LT((*e.point)[0], hi);
      if (std::abs(lo - 6.0) < 1e-6 && std::abs(hi - 12.0) < 1e-6) {
        bar = e.part_index;
        EXPECT_GT((*e.point)[1], 2.5);
        EXPECT_LT((*e.point)[1], 3.5);
      } else if (hi < 6.0 + 1e-6) {
        left = e.part_index;
      }
    }
    ASSERT_GE(bar, 0);
    ASSERT_GE(left, 0);
    if (!divided) continue;
    // The divided top's left face holds the left pad and half the bar: the left pad's job finds
    // it crossing the cut at x = 6.
    auto job = zr_vx_core::_neck_topology_job_v1754(comp.prep.get(), tops, comp.parts, {left});
    job.strict_classification = true;
    try {
      zr_vx_core::_selected_source_faces_v1754(prism, job, true);
      ADD_FAILURE() << "the division did not fail";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()).rfind("the neck cut still crosses 1 face piece(s); descendants=2 / selected=0 / "
                                            "unselected=1 / ambiguous=1",
                                            0),
                0u)
          << e.what();
    }
    // The left pad with the bar: the right face is outside, the left face still straddles x = 9.
    auto both = zr_vx_core::_neck_topology_job_v1754(comp.prep.get(), tops, comp.parts, {left, bar});
    EXPECT_FALSE(zr_vx_core::_validate_source_split_v1754(prism, both).first);
  }
}

TEST_F(CatalogOnPlanTest, RegionLaidOutInItsBestFitPlaneNumbersEveryPart) {
  // Face 0 of the moulded part (a B-spline face with two holes) has neither a parameter nor a
  // disk domain: its region is laid out in the best-fit plane of its perimeter and cut there into
  // several parts. Every part is numbered and proven in that plane, and each number picks its
  // own part; without the plane the catalog had no 2-D outline to measure and listed none.
  auto design = wb::WorkbenchDesign::fromStepFile(zrv_test::step_model_path("trj6_k1-ec-214.stp"));
  app->setActiveProduct(design);
  const auto face = design->rootComponent()->bRepBodies()->item(0)->faces()->item(0);
  auto plan = zr_vx_core::_calculate_neck_preview_plan_v1772({face}, 24, 24, 48, 0.001, 0.001, 1024, 512);
  ASSERT_EQ(plan->components.size(), 1u);
  const auto& comp = plan->components[0];
  EXPECT_EQ(comp.prep->domain.mode, "best-fit plane fallback");
  EXPECT_FALSE(comp.prep->mapping);
  ASSERT_GE(comp.cuts.size(), 1u);
  ASSERT_GE(comp.parts.size(), 2u);

  const auto catalog = zr_vx_core::_neck_region_catalog_v1783(plan.get());
  EXPECT_TRUE(plan->region_catalog_dropped.empty());
  ASSERT_EQ(catalog.size(), comp.parts.size());
  ASSERT_EQ(static_cast<std::int64_t>(catalog.size()), plan->total_parts);
  const double scale = zr_vx_core::_global_segment_scale_v1791(comp.parts, comp.to2d);
  double total_area = 0.0;
  std::vector<std::int64_t> parts_listed;
  for (const auto& e : catalog) {
    SCOPED_TRACE(e.part_index);
    EXPECT_TRUE(e.verified);
    ASSERT_TRUE(e.point);
    const auto outline = zr_vx_core::_part_polygon_v1783(comp.parts[static_cast<std::size_t>(e.part_index)], comp.to2d).points2;
    EXPECT_GT(zr_vx_core::_signed_clearance_2d_v1791(comp.to2d(*e.point), outline),
              zr_vx_core::_region_boundary_tolerance_v1791(outline, scale));
    total_area += e.area_cm2;
    parts_listed.push_back(e.part_index);
  }
  std::sort(parts_listed.begin(), parts_listed.end());
  for (std::size_t i = 0; i < parts_listed.size(); ++i) EXPECT_EQ(parts_listed[i], static_cast<std::int64_t>(i));
  // The parts tile the region in the plane.
  std::vector<zr_vx_core::Vec2> whole;
  for (const auto& p : comp.prep->loop_pts) whole.push_back(comp.to2d(p));
  EXPECT_NEAR(total_area, zr_vx_core::_polygon_area_2d_v1783(whole), 1e-3 * total_area);

  // The chooser lists every part, and each number's pick selects that part alone.
  plan->region_catalog = catalog;
  auto inputs = std::make_shared<wb::WorkbenchCommandInputs>();
  zr_vx_core::_add_region_choice_input_v1791(inputs, "2. Choose");
  EXPECT_EQ(zr_vx_core::_reset_neck_region_index_v1783(inputs, plan->region_catalog, 1),
            static_cast<int>(catalog.size()));
  EXPECT_EQ(zr_vx_core::_neck_region_index_value_v1783(inputs), 1);
  for (std::size_t number = 1; number <= catalog.size(); ++number) {
    const auto pick = zr_vx_core::_neck_region_pick_from_index_v1783(plan.get(), static_cast<std::int64_t>(number));
    ASSERT_TRUE(pick);
    EXPECT_EQ(pick->face_token, zr_vx_core::_entity_token(face));
    EXPECT_EQ(zr_vx_core::_select_multi_neck_parts_v1769(comp.parts, *pick, comp.to2d, "picked_region"),
              (std::vector<std::int64_t>{catalog[number - 1].part_index}));
  }
}

// The area in mm2 that a region label shows ("Region 2 (light blue, 1,234 mm2)").
double label_mm2(const std::string& label) {
  const std::size_t end = label.rfind(" mm2)");
  const std::size_t start = label.rfind(", ", end);
  std::string digits;
  for (const char c : label.substr(start + 2, end - start - 2))
    if (c != ',') digits += c;
  return std::stod(digits);
}

// The enclosed area of a closed outline after mapping its points to the plane by `flat`.
template <class Flat>
double unrolled_area(const std::vector<zr_vx_core::Vec3>& outline, Flat flat) {
  double twice = 0.0;
  for (std::size_t i = 0; i < outline.size(); ++i) {
    const auto a = flat(outline[i]), b = flat(outline[(i + 1) % outline.size()]);
    twice += a[0] * b[1] - b[0] * a[1];
  }
  return std::abs(twice) / 2.0;
}

TEST_F(CatalogOnPlanTest, LabelsShowTheRegionsSurfaceAreaWhateverTheDomain) {
  // One selected face gets its own parameters scaled to centimetres; two faces get the unit disk,
  // in which the pads measure about 0.9 and the 6 cm2 neck bar about 1.25. The labels show every
  // region's area on the surface either way: 3,600, 600 and 3,600 mm2.
  using Flat = std::function<zr_vx_core::Vec2(const zr_vx_core::Vec3&)>;
  const Flat plane = [](const zr_vx_core::Vec3& p) { return zr_vx_core::Vec2{p[0], p[1]}; };
  const Flat unroll = [](const zr_vx_core::Vec3& p) { return zr_vx_core::Vec2{6.0 * std::atan2(p[1], p[0]), p[2]}; };
  struct Case {
    const char* name;
    std::function<platform::Ptr<wb::WorkbenchDesign>()> make;
    bool top_only;  // the prism's top faces, else every face of the sheet
    Flat flat;      // a length-preserving development of the surface
    bool disk;
  };
  const std::vector<Case> cases = {
      {"prism, whole top", [] { return fx::dogBonePrism(false); }, true, plane, false},
      {"prism, divided top", [] { return fx::dogBonePrism(true); }, true, plane, true},
      {"cylinder band, one face", [] { return fx::dogBoneCylinderBand(false); }, false, unroll, false},
      {"cylinder band, two faces", [] { return fx::dogBoneCylinderBand(true); }, false, unroll, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto design = c.make();
    app->setActiveProduct(design);
    const auto faces = c.top_only ? flat_faces_at(design, 2.0) : zrv_test::faces_of(design);
    ASSERT_EQ(faces.size(), c.disk ? 2u : 1u);
    double face_area = 0.0;
    for (const auto& f : faces) face_area += f->area();
    EXPECT_NEAR(face_area, 78.0, 1e-6);
    auto plan = zr_vx_core::_calculate_neck_preview_plan_v1772(faces, 24, 24, 48, 0.001, 0.001, 1024, 512);
    ASSERT_EQ(plan->components.size(), 1u);
    const auto& comp = plan->components[0];
    EXPECT_EQ(comp.prep->domain.mode, c.disk ? "harmonic disk" : "exact UV");
    const auto catalog = zr_vx_core::_neck_region_catalog_v1783(plan.get());
    ASSERT_EQ(catalog.size(), 3u);
    double domain_total = 0.0, shown_total = 0.0;
    std::vector<double> shown;
    for (std::size_t i = 0; i < catalog.size(); ++i) {
      const auto& e = catalog[i];
      const double truth = unrolled_area(comp.parts[static_cast<std::size_t>(e.part_index)].points3, c.flat);
      const double mm2 = label_mm2(zr_vx_core::_neck_region_label_v1783(static_cast<std::int64_t>(i) + 1, e));
      EXPECT_NEAR(mm2, truth * 100.0, 0.01 * truth * 100.0) << i;
      // The domain area stays as measured in the domain.
      EXPECT_NEAR(e.area_cm2, zr_vx_core::_polygon_area_2d_v1783(
                                  zr_vx_core::_part_polygon_v1783(comp.parts[static_cast<std::size_t>(e.part_index)],
                                                                  comp.to2d).points2),
                  1e-12);
      domain_total += e.area_cm2;
      shown_total += mm2;
      shown.push_back(mm2);
    }
    std::sort(shown.begin(), shown.end());
    EXPECT_NEAR(shown[0], 600.0, 6.0);
    EXPECT_NEAR(shown[1], 3600.0, 36.0);
    EXPECT_NEAR(shown[2], 3600.0, 36.0);
    EXPECT_NEAR(shown_total, 7800.0, 78.0);
    if (c.disk)
      EXPECT_LT(domain_total, M_PI + 1e-6);  // the unit disk: the domain area is not in cm2
    else
      EXPECT_NEAR(domain_total, 78.0, 0.01);
  }
}

}  // namespace
}  // namespace neck_test
