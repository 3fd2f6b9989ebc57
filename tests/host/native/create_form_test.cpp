// Finding Create Form among the host's panels and definitions, and starting it.
#include <gtest/gtest.h>

#include "platform/workbench/forms.hpp"
#include "tests/host/native/native_test_util.hpp"
#include "zr_vx_core/host/create_form.hpp"
#include "zr_vx_core/host/form_session.hpp"
#include "zr_vx_core/host/native_commands.hpp"

using namespace native_test;
using namespace zr_vx_core;

namespace {

class CreateForm : public NativeHostTest {};

TEST_F(CreateForm, WholeWordsOfIds) {
  struct Case {
    const char* id;
    bool form;
  };
  // Words begin at a capital or after an underscore. "Transform" and "Platform" merely end in the
  // letters "form", and "Formula" runs on past them, so none of these counts.
  const Case cases[] = {{"SolidCreateFormPanel", true}, {"SolidTransformPanel", false}, {"FORM_Panel", true},
                        {"TSplineFormPanel", true},     {"PlatformTools", false},       {"form", true},
                        {"Formula", false}};
  for (const auto& c : cases) EXPECT_EQ(_id_has_word(c.id, "form"), c.form) << c.id;
}

TEST_F(CreateForm, LeftmostControlOfAFormPanelFirstAndTransformIsNoFormPanel) {
  app->ui()->definitions()->addButtonDefinition("TSplineBaseCreate", "Base", "");
  app->ui()->definitions()->addButtonDefinition("FinishTSplineCreate", "Finish Form", "");
  app->ui()->definitions()->addButtonDefinition("SculptActivateX", "Sculpt", "");
  const auto found = _find_create_form_cmd_defs_v1713(app->ui());
  // Ordered by the leading rank, lowest first, not by when a definition was added: Sculpt came
  // last but stands before Base. The same command may appear twice, once through its panel and
  // once by name, and the Finish definition is left out.
  const std::vector<CreateFormCandidate> expected{
      {-1, "FormCreateCommand", "Create Form [panel:SolidCreateFormPanel leftmost]"},
      {0, "FormCreateCommand", "Create Form"},
      {1, "SculptActivateX", "Sculpt"},
      {2, "TSplineBaseCreate", "Base"},
  };
  EXPECT_EQ(found, expected);
  // The first candidate opens a Form session: a new Form feature in edit.
  app->executeTextCommand("Commands.Start " + found.front().id);
  const auto open = _resolve_open_form_feature(app, comp, 0);
  ASSERT_TRUE(open.feature);
  EXPECT_EQ(open.note, "activeEditObject");
  EXPECT_EQ(_find_create_form_cmd_defs_v1713(nullptr).size(), 0u);
}

TEST_F(CreateForm, OpenFormLookupAfterABaseline) {
  auto forms = comp->features()->formFeatures();
  auto first = forms->add();
  // Ending the edit means the active edit object no longer gives the Form away, so the lookups
  // below depend on the baseline count.
  first->finishEdit();
  EXPECT_EQ(_resolve_open_form_feature(app, comp).note, "not observable");
  // One Form now exists, and 1 is above the baseline of -1, so the newest is taken, even with a
  // null component. Without a baseline, or with a baseline of 1, nothing counts as new.
  const auto newest = _resolve_open_form_feature(app, nullptr, -1);
  EXPECT_EQ(newest.feature, first);
  EXPECT_EQ(newest.note, "newest after baseline -1 -> 1");
  EXPECT_EQ(_resolve_open_form_feature(app, comp, 1).note, "not observable");
  EXPECT_EQ(_form_tspline_count(first), 0);
  // The pointer stays non-null after deletion, so a null check would not notice it; the count has
  // to give 0 for such a dead feature.
  first->deleteMe();
  EXPECT_EQ(_form_tspline_count(first), 0);
  EXPECT_FALSE(_is_valid(first));
}

}  // namespace
