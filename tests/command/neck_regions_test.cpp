// A plan with cuts in the dialog: the three-lobe prism's top face is split at its two waists; the
// chooser lists the catalog's regions, each number the user picks resolves to its own lobe, and
// the all-regions scope takes the place of a region.
#include <gtest/gtest.h>

#include "neck_dialog_fixture.hpp"
#include "platform/workbench/custom_graphics.hpp"
#include "zr_vx_core/host/entities.hpp"

using namespace command_test;
using namespace platform;
using namespace platform::workbench;

namespace {

class NeckRegions : public NeckDialogTest {
 public:
  // The top face (z = 1) of the three-lobe prism, selected and calculated; the plan accepted.
  void accepted_lobes() {
    open_on(fixtures::threeLobePrism());
    for (const auto& f : faces_of_body()) {
      auto face = cast<BRepFace>(f);
      const auto box = face->boundingBox();
      if (std::abs(box->minPoint()->z() - 1.0) < 1e-9 && std::abs(box->maxPoint()->z() - 1.0) < 1e-9) top = face;
    }
    ASSERT_TRUE(top);
    ASSERT_TRUE(cmd->userSelect("faces", {top}));
    ASSERT_TRUE(cmd->userPress("calculateNeckPreview"));
    ASSERT_TRUE(zr_vx_core::neck_plan_accepted(plan().get()));
  }
  int chosen() const {
    auto item = cast<ListCommandInput>(cmd->find("neckRegionIndex"))->selectedItem();
    return item ? item->index() + 1 : 0;
  }
  std::size_t listed() const { return cast<ListCommandInput>(cmd->find("neckRegionIndex"))->listItems()->count(); }
  Ptr<BRepFace> top;
};

}  // namespace

TEST_F(NeckRegions, EachRegionOfTheThreeLobeCatalogResolvesToItsNumber) {
  record_runs();
  accepted_lobes();
  ASSERT_EQ(app->ui()->boxes().size(), 1u);
  EXPECT_NE(app->ui()->boxes()[0].text.find("Split lines: 2 / candidate regions: 3\n"), std::string::npos);
  ASSERT_TRUE(plan()->region_catalog);
  ASSERT_EQ(plan()->region_catalog->size(), 3u);
  EXPECT_GE(log_index("neck region catalog v1.7.83: regions=3 / verified=3 / r1=comp0part1:"), 0);
  // The chooser lists the three regions with region 1 chosen: OK may run.
  EXPECT_EQ(listed(), 3u);
  EXPECT_EQ(chosen(), 1);
  EXPECT_TRUE(cmd->okAllowed());
  EXPECT_EQ(status().rfind("Calculation and split confirmation are complete. Step 2 lists 3 candidate region(s)", 0),
            0u)
      << status();

  // The catalog numbers the lobes in some order of its own: each number names one lobe, all
  // three are named, and the pick of a number lies in that number's lobe on the top face.
  std::vector<int> lobe_of(4, -1);
  for (int n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    ASSERT_TRUE(cmd->userPick("neckRegionIndex", n - 1));
    EXPECT_EQ(chosen(), n);
    EXPECT_EQ(status().rfind("Keep-region \"Region " + std::to_string(n) + "\" is selected", 0), 0u) << status();
    EXPECT_TRUE(cmd->okAllowed());
    const auto pick = zr_vx_core::_neck_region_pick_from_index_v1783(plan().get(), n);
    ASSERT_TRUE(pick && pick->point);
    EXPECT_EQ(pick->face_token, zr_vx_core::_entity_token(top));
    EXPECT_NEAR((*pick->point)[2], 1.0, 1e-6);
    lobe_of[static_cast<std::size_t>(n)] = static_cast<int>(std::floor((*pick->point)[0] / 6.0));
    EXPECT_GE(lobe_of[static_cast<std::size_t>(n)], 0);
    EXPECT_LE(lobe_of[static_cast<std::size_t>(n)], 2);
  }
  std::vector<int> lobes(lobe_of.begin() + 1, lobe_of.end());
  std::sort(lobes.begin(), lobes.end());
  EXPECT_EQ(lobes, (std::vector<int>{0, 1, 2}));

  // OK with region 2 hands its pick to the run.
  ASSERT_TRUE(cmd->userPick("neckRegionIndex", 1));
  EXPECT_EQ(cmd->userOK(), OkOutcome::Executed);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].multi_neck_scope, "picked_region");
  ASSERT_TRUE(requests[0].neck_region_pick && requests[0].neck_region_pick->point);
  EXPECT_EQ(static_cast<int>(std::floor((*requests[0].neck_region_pick->point)[0] / 6.0)), lobe_of[2]);
  EXPECT_EQ(log_index("multiple-neck region chosen by number v1.7.83: region=2 / faceToken=" +
                      zr_vx_core::_entity_token(top) + " / tokenMatchesTarget=True / point=("),
            log_index("multiple-neck region chosen by number v1.7.83: region=2"));
  EXPECT_GE(log_index("multiple-neck region chosen by number v1.7.83: region=2"), 0);
}

TEST_F(NeckRegions, TheAllRegionsScopeTakesThePlaceOfARegion) {
  record_runs();
  accepted_lobes();
  ASSERT_TRUE(cmd->userPick("multiNeckScope", 1));
  EXPECT_EQ(listed(), 0u) << "the chooser is emptied";
  EXPECT_EQ(status(), "\"Convert all regions\" is selected, so no region click is required. You may press OK.");
  EXPECT_TRUE(cmd->okAllowed());
  ASSERT_TRUE(cmd->userPick("multiNeckScope", 0));
  EXPECT_EQ(listed(), 3u) << "the regions are listed again";
  EXPECT_EQ(status(), "\"Chosen region only\" is selected. Pick a region number in step 2.");
  ASSERT_TRUE(cmd->userPick("multiNeckScope", 1));
  EXPECT_EQ(cmd->userOK(), OkOutcome::Executed);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].multi_neck_scope, "merge_all");
  EXPECT_FALSE(requests[0].neck_region_pick);
  EXPECT_TRUE(logged("multiple-neck pre-run scope captured: merge_all / explicitRegionPick=False"));
}

TEST_F(NeckRegions, APickWhileThePlanIsStaleEmptiesTheChooser) {
  accepted_lobes();
  // The host's selection changes behind the dialog's back (no input-changed): the plan is stale.
  plan()->face_tokens = {"another face"};
  ASSERT_TRUE(cmd->userPick("neckRegionIndex", 2));
  EXPECT_EQ(listed(), 0u);
  EXPECT_EQ(status(), "The split plan is not accepted or was invalidated. Run \"1. Calculate and show split "
                      "positions\", accept it with Yes, then choose the number of the region to keep.");
  EXPECT_FALSE(cmd->okAllowed());
}

TEST_F(NeckRegions, TheHighlightTheHostDropsAfterAnInputChangeIsRepaintedByValidation) {
  accepted_lobes();
  cmd->setDestroyGraphicsAfterInputChanged(true);
  auto store = graphicsStoreOf(design);
  ASSERT_TRUE(cmd->userPick("neckRegionIndex", 1));
  // The host destroyed what the input-changed handler drew; validation drew region 2 again.
  EXPECT_FALSE(store->groups.empty());
  EXPECT_GE(log_index("GFX v1.7.83: before-region-redraw choice=2"), 0);
  // A plan whose preview the execute handler suppressed is not repainted.
  plan()->_preview_suppressed_after_execute_v201 = true;
  ASSERT_TRUE(cmd->userPick("neckRegionIndex", 0));
  EXPECT_TRUE(store->groups.empty());
}
