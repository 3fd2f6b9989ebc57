// The Organic BRep route as the deferred conversion drives it: the quad mesh through Convert
// Mesh into BRep bodies, then their faces into a T-spline body of a new Form feature.
#include <gtest/gtest.h>

#include "platform/api/form.hpp"
#include "platform/workbench/forms.hpp"
#include "tests/host/native/native_test_util.hpp"
#include "zr_vx_core/host/brep_tspline.hpp"
#include "zr_vx_core/host/mesh_convert.hpp"
#include "zr_vx_core/host/native_commands.hpp"
#include "zr_vx_core/shell/errors.hpp"

using namespace native_test;
using namespace zr_vx_core;
using platform::workbench::FormStore;
using platform::workbench::WbTSplineBody;

namespace {

class BrepRoute : public NativeHostTest {
 protected:
  // Imports the OBJ text and converts its meshes straight away, so each test starts from the BRep
  // bodies that the T-spline step takes as input.
  std::vector<Ptr<platform::BRepBody>> organic_breps(const std::string& obj) {
    auto meshes = import(obj);
    return _convert_meshbody_to_brep(app, app->ui(), comp, meshes).brep_bodies;
  }
  Ptr<platform::FormFeatures> form_features() { return comp->features()->formFeatures(); }
};

TEST_F(BrepRoute, ConvertMeshThenBrepFacesGiveOneTSplineAndNamedResultBodies) {
  const auto organic = organic_breps(grid_obj(3, 2));
  ASSERT_EQ(organic.size(), 1u);
  ASSERT_EQ(organic[0]->name(), "ZR_MeshBRep_001");
  const auto result = _convert_brepfaces_to_tspline(app, app->ui(), comp, organic);
  ASSERT_TRUE(result.form_feature);
  EXPECT_FALSE(result.form_left_open);
  EXPECT_EQ(result.manual_step, "");
  EXPECT_EQ(result.form_feature->name(), "ZR Organic BRep Faces -> T-Spline");
  ASSERT_EQ(result.form_feature->tSplineBodies()->count(), 1u);
  // One control quad for the one organic face: the plate's corners.
  auto ts = std::dynamic_pointer_cast<WbTSplineBody>(result.form_feature->tSplineBodies()->item(0));
  ASSERT_EQ(ts->cage().quads.size(), 1u);
  // Starting the maxima at zero works because the plate's far corner is expected at (3, 2), on the
  // positive side of both axes.
  double xmax = 0.0, ymax = 0.0;
  for (const auto& p : ts->cage().nodes) {
    xmax = std::max(xmax, p[0]);
    ymax = std::max(ymax, p[1]);
  }
  EXPECT_NEAR(xmax, 3.0, 1e-9);
  EXPECT_NEAR(ymax, 2.0, 1e-9);
  ASSERT_EQ(result.result_bodies.size(), 1u);
  EXPECT_EQ(result.result_bodies[0]->name(), "ZR_TSpline_Result_001");
  // The 3 by 2 plate keeps its area through both conversions: 3 * 2 = 6.
  EXPECT_NEAR(result.result_bodies[0]->area(), 6.0, 1e-9);
  // This message stands for a start through the host's listing, which is searched once the known
  // ids have been refused.
  EXPECT_EQ(log_count("command started via discovered id: TSplineConvertQuadMeshCommand"), 1);
  EXPECT_EQ(log_count("BRepFaces->TSpline verified: tSplineBodies 0 -> 1"), 1);
  EXPECT_EQ(state()._form_convert_probe.type_status, "explicit");
  // No hook may stay registered once the conversion returns; a leftover would still be in place
  // for the next one.
  EXPECT_TRUE(_preset_hook_ids("form_convert").empty());
}

TEST_F(BrepRoute, LeftOpenForASeamToolTheHostLacks) {
  const auto organic = organic_breps(grid_obj(2, 2));
  const auto result = _convert_brepfaces_to_tspline(app, app->ui(), comp, organic, false, true, false, "freeze");
  EXPECT_TRUE(result.form_left_open);
  EXPECT_EQ(result.manual_step, "manual_internal_seam");
  EXPECT_TRUE(result.result_bodies.empty());
  // The Form is still the active edit object, so the remaining seam step can be done by hand; no
  // result bodies are reported before the edit is finished.
  EXPECT_EQ(design->activeEditObject(), result.form_feature);
  EXPECT_EQ(log_count("Internal seam tool failed: 固定 / Freeze / Could not start the command"), 1);
  // Neither the off setting nor an unknown tool name is an error: both give an empty pair.
  EXPECT_EQ(_start_tspline_internal_seam_tool(app, "off"), (std::pair<std::string, std::string>{"", ""}));
  EXPECT_EQ(_start_tspline_internal_seam_tool(app, "twist"), (std::pair<std::string, std::string>{"", ""}));
}

TEST_F(BrepRoute, AnUnreadableDirectionRowKeepsTheRememberedDirectionAndFailsCleanly) {
  host->switches("TSplineConvertQuadMeshCommand").unlabelledMethod = true;
  const auto organic = organic_breps(grid_obj(2, 2));
  try {
    _convert_brepfaces_to_tspline(app, app->ui(), comp, organic);
    FAIL();
  } catch (const std::runtime_error& e) {
    // With the method row unlabelled, the type stays unresolved and the applied part stays empty,
    // and the message shows both next to the command that was started.
    EXPECT_STREQ(e.what(), "Form conversion failed: BRep-face conversion created no T-spline body within 60 seconds "
                           "(command=TSplineConvertQuadMeshCommand / type=unresolved / applied=)");
  }
  // The failed run takes its own Form away again, while the one BRep body it started from stays.
  EXPECT_EQ(form_features()->count(), 0u);
  EXPECT_EQ(breps().size(), 1u);
}

TEST_F(BrepRoute, EscRemovesTheFormAndItsTSplineBodies) {
  const auto organic = organic_breps(grid_obj(2, 2));
  // The bodies are held back for ten pumps, but Esc reads as held after two key queries, so the
  // abort comes while the command is still working.
  host->switches("TSplineConvertQuadMeshCommand").bodiesAfterPumps = 10;
  host->keyboard()->holdAfterQueries(27, 2);
  EXPECT_THROW(_convert_brepfaces_to_tspline(app, app->ui(), comp, organic), UserAbort);
  EXPECT_EQ(form_features()->count(), 0u);
  // Twenty more pumps go past the ten-pump delay, so bodies delivered late, after the Form was
  // removed, would show up in the store here.
  for (int i = 0; i < 20; ++i) app->doEvents();
  EXPECT_TRUE(FormStore::of(design->state())->allTSplines().empty());
  EXPECT_EQ(breps().size(), 1u);
  EXPECT_THROW(_convert_brepfaces_to_tspline(app, app->ui(), comp, {}), std::runtime_error);
}

}  // namespace
