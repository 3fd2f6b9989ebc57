#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "neck_fixture.hpp"
#include "platform/workbench/fixtures.hpp"
#include "zr_vantro_engine/polygon2d.hpp"
#include "zr_vx_core/neck/neck_confirm.hpp"
#include "zr_vx_core/neck/neck_preview.hpp"
#include "zr_vx_core/neck/neck_stages.hpp"
#include "zr_vx_core/shell/errors.hpp"

namespace neck_test {
namespace {

using zr_vx_core::_neck_split_and_select_v525;
using zr_vx_core::OperationCancelled;
using zr_vx_core::state;

// The sharp dog-bone plate of the workbench with its region prepared by hand: the outline
// sampled every 0.1 cm, the identity domain of the plane z = 0 and the projection onto it.
class NeckStagesTest : public NeckTest {
 protected:
  void SetUp() override {
    NeckTest::SetUp();
    plate = wb::fixtures::dogBonePlate();
    app->setActiveProduct(plate);
    design = plate;
    const auto faces = plate->rootComponent()->bRepBodies()->item(0)->faces();
    prep = flat_prep(zrv_test::sampled_polygon(zrv_test::dog_bone_corners(), 0.1));
    prep.comp_faces = {faces->item(0)};
    zr_vantro_engine::NeckPreflightOptions o;
    o.project = zrv_test::flat_project;
    pf = zr_vantro_engine::neck_preflight(prep.loop_pts, o);
    ASSERT_TRUE(pf && pf->fired);
  }
  platform::Ptr<wb::WorkbenchDesign> plate;
  zr_vx_core::RegionPrep prep;
  std::optional<zr_vantro_engine::NeckPreflight> pf;
};

TEST_F(NeckStagesTest, PartOneIsTheLargestLobe) {
  ui->scriptInput("1");
  const auto sel = _neck_split_and_select_v525(prep, pf, "Region 1");
  ASSERT_EQ(sel.parts.size(), 3u);  // two pads and the neck
  EXPECT_EQ(sel.selected_indices, (std::vector<std::int64_t>{0}));
  // Largest first: the two 36 cm2 pads, then the 6 cm2 neck; the areas sum to the plate's 78.
  double sum = 0.0;
  for (const auto& p : sel.parts) sum += zr_vantro_engine::polygon_signed_area2(*p.points2);
  EXPECT_NEAR(sum, 78.0, 1e-9);
  EXPECT_NEAR(zr_vantro_engine::polygon_signed_area2(*sel.parts[0].points2), 36.0, 1e-9);
  EXPECT_NEAR(zr_vantro_engine::polygon_signed_area2(*sel.parts[2].points2), 6.0, 1e-9);
  EXPECT_TRUE(logged("VANTRO v5.25 stage 3/6: accepted neck split; decomposition start"));
  EXPECT_TRUE(logged("VANTRO v5.25 stage 3/6 complete: candidate_parts=3 / boundary_counts=["));
  EXPECT_TRUE(logged("VANTRO v5.25 stage 4/6: selected neck parts=[1]"));
  EXPECT_TRUE(logged("perimeter provenance v1.7.99"));
  EXPECT_FALSE(logged("provenance tagging failed"));
  EXPECT_EQ(ui->inputBoxes().size(), 1u);
  EXPECT_TRUE(graphics()->groups.empty());
}

TEST_F(NeckStagesTest, RememberedAllSkipsTheBox) {
  const std::string key = zr_vx_core::_neck_cut_cache_key_v1754(
                              zr_vx_core::_neck_cut_preview_points_v52(prep, pf), "Region 1")
                              .text();
  state().NECK_PART_SELECTION[key] = "all";
  const auto sel = _neck_split_and_select_v525(prep, pf, "Region 1");
  EXPECT_EQ(sel.selected_indices, (std::vector<std::int64_t>{0, 1, 2}));
  EXPECT_TRUE(ui->inputBoxes().empty());
  EXPECT_TRUE(logged("VANTRO v5.25 stage 4/6: all-part selection reused from the validated source split"));
  EXPECT_TRUE(logged("VANTRO v5.25 stage 4/6: selected neck parts=[1, 2, 3]"));
  // The key is the cut's geometry, whatever the label; without the remembered choice the box
  // asks, and "all" gives the same parts, largest first.
  state().NECK_PART_SELECTION.clear();
  ui->scriptInput("all");
  const auto asked = _neck_split_and_select_v525(prep, pf, "Region 2");
  EXPECT_EQ(asked.selected_indices, (std::vector<std::int64_t>{0, 1, 2}));
  EXPECT_EQ(ui->inputBoxes().size(), 1u);
}

// A part box answered with every part holds for the later builds of the same cut in the run (a
// face built again with more cells): they take every part, numbered as the box numbered them,
// without a box. A box answered with some of the parts is asked again.
TEST_F(NeckStagesTest, AnAllAnswerHoldsForTheSameCutLaterInTheRun) {
  // A bone whose long neck outweighs each pad: the box numbers the parts largest first, which is
  // not the order the decomposition gives them in.
  zr_vx_core::RegionPrep bone = flat_prep(zrv_test::sampled_polygon(zrv_test::dog_bone_corners(6.0, 40.0), 0.1));
  bone.comp_faces = prep.comp_faces;
  zr_vantro_engine::NeckPreflightOptions po;
  po.project = zrv_test::flat_project;
  const auto bone_pf = zr_vantro_engine::neck_preflight(bone.loop_pts, po);
  ASSERT_TRUE(bone_pf && bone_pf->fired);
  state().NECK_PARTS_ALL_ANSWERED.clear();
  ui->scriptInput("1");
  (void)_neck_split_and_select_v525(bone, bone_pf, "Face 3");
  ui->scriptInput("all");
  const auto asked = _neck_split_and_select_v525(bone, bone_pf, "Face 3");
  EXPECT_EQ(ui->inputBoxes().size(), 2u);
  ASSERT_EQ(asked.parts.size(), 3u);
  for (std::size_t i = 1; i < asked.parts.size(); ++i)
    EXPECT_GE(zr_vantro_engine::polygon_signed_area2(*asked.parts[i - 1].points2),
              zr_vantro_engine::polygon_signed_area2(*asked.parts[i].points2));
  const auto again = _neck_split_and_select_v525(bone, bone_pf, "Face 3");
  EXPECT_EQ(ui->inputBoxes().size(), 2u);
  EXPECT_EQ(again.selected_indices, (std::vector<std::int64_t>{0, 1, 2}));
  ASSERT_EQ(again.parts.size(), asked.parts.size());
  for (std::size_t i = 0; i < again.parts.size(); ++i) {
    EXPECT_NEAR(zr_vantro_engine::polygon_signed_area2(*again.parts[i].points2),
                zr_vantro_engine::polygon_signed_area2(*asked.parts[i].points2), 1e-12)
        << "part " << i + 1;
  }
  EXPECT_TRUE(logged("VANTRO v5.25 stage 4/6: all-part selection reused from the part box answered before (Face 3)"));
  // Another cut (the plate's outline moved) asks its own box.
  std::vector<Vec2> corners = zrv_test::dog_bone_corners();
  for (Vec2& c : corners) c[0] += 5.0;
  zr_vx_core::RegionPrep moved = flat_prep(zrv_test::sampled_polygon(corners, 0.1));
  moved.comp_faces = prep.comp_faces;
  zr_vantro_engine::NeckPreflightOptions o;
  o.project = zrv_test::flat_project;
  const auto moved_pf = zr_vantro_engine::neck_preflight(moved.loop_pts, o);
  ASSERT_TRUE(moved_pf && moved_pf->fired);
  ui->scriptInput("2");
  const auto other = _neck_split_and_select_v525(moved, moved_pf, "Face 4");
  EXPECT_EQ(ui->inputBoxes().size(), 3u);
  EXPECT_EQ(other.selected_indices, (std::vector<std::int64_t>{1}));
  state().NECK_PARTS_ALL_ANSWERED.clear();
}

// A build of the selection again with other cells cuts a region's neck a little apart from the
// cut the run's boxes were answered for, so that the cut key misses it. Held to the run's
// answers, the build takes them by the region's label and shows no box; a neck, or a part box,
// that no answer of the run holds for stops it, and nothing is asked.
TEST_F(NeckStagesTest, ABuildHeldToTheRunsAnswersTakesThemByLabelAndAsksNothing) {
  const auto moved = [this](double dx) {
    std::vector<Vec2> corners = zrv_test::dog_bone_corners();
    for (Vec2& c : corners) c[0] += dx;
    zr_vx_core::RegionPrep out = flat_prep(zrv_test::sampled_polygon(corners, 0.1));
    out.comp_faces = prep.comp_faces;
    return out;
  };
  const auto preflight_of = [](const zr_vx_core::RegionPrep& p) {
    zr_vantro_engine::NeckPreflightOptions o;
    o.project = zrv_test::flat_project;
    return zr_vantro_engine::neck_preflight(p.loop_pts, o);
  };
  // The first build: Region 1 split and every part taken, Region 2 split and one part taken;
  // Region 3 had no neck.
  struct First {
    const char* label;
    double dx;
    const char* parts;
  };
  for (const First& f : {First{"Region 1", 0.0, "all"}, First{"Region 2", 0.2, "1"}}) {
    const zr_vx_core::RegionPrep p = moved(f.dx);
    const auto p_pf = preflight_of(p);
    ASSERT_TRUE(p_pf && p_pf->fired);
    ASSERT_TRUE(zr_vx_core::_ask_split_at_neck_v52(p, p_pf, f.label));
    ui->scriptInput(f.parts);
    (void)_neck_split_and_select_v525(p, p_pf, f.label);
  }
  const std::size_t boxes = ui->boxes().size(), input_boxes = ui->inputBoxes().size();
  ASSERT_EQ(boxes, 2u);
  ASSERT_EQ(input_boxes, 2u);

  struct Held {
    const char* label;
    double dx;  // each cut a little apart from the first build's
    bool splits;
    bool every_part;
  };
  const std::vector<Held> cases = {
      {"Region 1", 0.05, true, true}, {"Region 2", 0.25, true, false}, {"Region 3", 0.45, false, false}};
  state().NECK_ANSWERS_HELD = true;
  for (const Held& c : cases) {
    SCOPED_TRACE(c.label);
    const zr_vx_core::RegionPrep p = moved(c.dx);
    const auto p_pf = preflight_of(p);
    ASSERT_TRUE(p_pf && p_pf->fired);
    if (!c.splits) {
      EXPECT_THROW(zr_vx_core::_ask_split_at_neck_v52(p, p_pf, c.label), zr_vx_core::NeckAnswerNotHeld);
      continue;
    }
    EXPECT_TRUE(zr_vx_core::_ask_split_at_neck_v52(p, p_pf, c.label));
    if (!c.every_part) {
      EXPECT_THROW(_neck_split_and_select_v525(p, p_pf, c.label), zr_vx_core::NeckAnswerNotHeld);
      continue;
    }
    const auto sel = _neck_split_and_select_v525(p, p_pf, c.label);
    EXPECT_EQ(sel.selected_indices, (std::vector<std::int64_t>{0, 1, 2}));
    ASSERT_EQ(sel.parts.size(), 3u);
    // Numbered as the box numbered them: largest first.
    for (std::size_t i = 1; i < sel.parts.size(); ++i)
      EXPECT_GE(zr_vantro_engine::polygon_signed_area2(*sel.parts[i - 1].points2),
                zr_vantro_engine::polygon_signed_area2(*sel.parts[i].points2));
  }
  EXPECT_EQ(ui->boxes().size(), boxes);
  EXPECT_EQ(ui->inputBoxes().size(), input_boxes);
  EXPECT_TRUE(graphics()->groups.empty());
  // Not held, a cut the run was not asked of is asked.
  state().NECK_ANSWERS_HELD = false;
  const zr_vx_core::RegionPrep p = moved(0.45);
  EXPECT_TRUE(zr_vx_core::_ask_split_at_neck_v52(p, preflight_of(p), "Region 3"));
  EXPECT_EQ(ui->boxes().size(), boxes + 1);
}

TEST_F(NeckStagesTest, FourBadAnswersAndCancelStop) {
  for (const char* a : {"9", "0", "x", "4-1"}) ui->scriptInput(a);
  try {
    _neck_split_and_select_v525(prep, pf, "");
    FAIL();
  } catch (const OperationCancelled& e) {
    EXPECT_STREQ(e.what(), "The region number could not be validated after four attempts: "
                           "Enter a region number from 1 to 3.");
  }
  EXPECT_EQ(ui->boxes().size(), 3u);
  EXPECT_TRUE(graphics()->groups.empty());
}

TEST_F(NeckStagesTest, NoUsablePartsStopWithTheirText) {
  // Without faces every perimeter point is untagged; the decomposition then finds no cut it may
  // make and the accepted neck ends without independent parts. A square has no waist at all.
  auto untagged = prep;
  untagged.comp_faces.clear();
  auto square = flat_prep(zrv_test::sampled_polygon(zrv_test::square_corners(6.0), 0.1));
  for (const auto* p : {&untagged, &square}) {
    try {
      _neck_split_and_select_v525(*p, pf, "");
      FAIL();
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "A neck was detected, but no independent conversion regions could be generated. "
                             "The source shape was not changed.");
    }
  }
  EXPECT_TRUE(ui->inputBoxes().empty());
}

}  // namespace
}  // namespace neck_test
