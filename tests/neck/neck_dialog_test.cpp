// The batch, ambiguous-neck and cut-set confirmations, and the keep-region chooser with the
// region pick and the snapshot test.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "neck_fixture.hpp"
#include "platform/workbench/faults.hpp"
#include "platform/workbench/ui_commands.hpp"
#include "tests/support/failure_text.hpp"
#include "zr_vx_core/neck/dialog_controls.hpp"
#include "zr_vx_core/neck/neck_confirm.hpp"
#include "zr_vx_core/neck/neck_preview.hpp"
#include "zr_vx_core/shell/errors.hpp"

namespace neck_test {
namespace {

using zr_vantro_engine::NeckPreflight;
using zr_vantro_engine::WaistCut;
using zr_vantro_engine::WaistPart;
using zr_vx_core::_ask_split_batch_v1757;
using zr_vx_core::_confirm_multi_neck_coverage_v1767;
using zr_vx_core::_confirm_no_clear_neck_v1767;
using zr_vx_core::_neck_cut_cache_key_v1754;
using zr_vx_core::_neck_cut_width_text_v1757;
using zr_vx_core::NeckPlan;
using zr_vx_core::NeckRegionEntry;
using zr_vx_core::OperationCancelled;
using zr_vx_core::state;

// A straight cut of `n` points across the plane at x.
WaistCut cut_at(double x, int n = 5, double width = 0.3) {
  // The points climb from y = 2.0 in steps of 0.25, so the default five end at y = 3.0. Two calls
  // with the same `x` and `n` give the same points and therefore the same cache key; a test that
  // needs a new question has to use a new `x`. With `n` = 1 the cut has too few points to be
  // drawn, which the tests use as the unusable case.
  WaistCut c;
  for (int i = 0; i < n; ++i) c.cut_points.push_back({x, 2.0 + i * 0.25, 0.0});
  // Widths are in centimetres, while the boxes show millimetres: 0.3 appears as 3.00 mm.
  c.preflight.width = width;
  // These two values describe a clear automatic cut. The manual and the caution notes therefore
  // appear only where a test overrides one of them.
  c.preflight.automatic_confidence = true;
  c.preflight.selection_rule = "corner-break-nearest";
  return c;
}

// Fixture for the boxes that take a list of cuts. The three parts are left empty because the
// expectations use just their number, as in "3 candidate regions" and "parts=3".
class ConfirmBoxTest : public NeckTest {
 protected:
  // `drawn` still holds the lines after a preview is cleared, whereas `groups` holds what is left
  // on display. A filled `drawn` together with zero groups shows that the preview was made and
  // then removed.
  std::size_t preview_groups() const { return graphics()->groups.size(); }
  std::vector<WaistPart> parts = std::vector<WaistPart>(3);
};

// Values of zero or below are dropped before the range is formed. {0.4, 0.0, 0.25} gives 2.50 to
// 4.00 mm; with the zero kept, it would start at 0.00. The order of the input does not matter, one
// remaining width is shown alone, and none gives "-".
TEST_F(ConfirmBoxTest, WidthText) {
  EXPECT_EQ(_neck_cut_width_text_v1757({0.25, 0.4}), "2.50\u20134.00 mm");
  EXPECT_EQ(_neck_cut_width_text_v1757({0.4, 0.0, 0.25}), "2.50\u20134.00 mm");
  EXPECT_EQ(_neck_cut_width_text_v1757({0.3}), "3.00 mm");
  EXPECT_EQ(_neck_cut_width_text_v1757({0.0, -1.0}), "-");
  EXPECT_EQ(_neck_cut_width_text_v1757({}), "-");
}

TEST_F(ConfirmBoxTest, BatchDrawsAllCutsAsksOnceAndRemembersEveryKey) {
  // The middle cut has one point, so two of the three count in the box, the drawing, the stored
  // answers and the log. Its width of 0.3 lies between 0.25 and 0.4 and would not change the range
  // shown, so the counts are what prove that it was left out.
  const std::vector<WaistCut> cuts{cut_at(1.0, 5, 0.25), cut_at(2.0, 1), cut_at(3.0, 4, 0.4)};
  // No answer is scripted, and the workbench box then reports OK. The first argument is null, so
  // the lines have to come from the points stored in the cuts.
  EXPECT_TRUE(_ask_split_batch_v1757(nullptr, cuts, parts, "Faces 1,2"));
  ASSERT_EQ(ui->boxes().size(), 1u);
  const auto& box = ui->boxes()[0];
  EXPECT_EQ(box.title, "ZR Vantro - Batch Neck Split [v2.0.1]");
  EXPECT_EQ(box.buttons, platform::MessageBoxButtonTypes::OKCancelButtonType);
  EXPECT_EQ(box.icon, platform::MessageBoxIconTypes::WarningIconType);
  EXPECT_EQ(box.text,
            "Faces 1,2\nThe combined outline of only the selected faces contains 2 waist cuts (3 candidate regions).\n"
            "All orange lines are the cuts considered in this run.\n\n"
            "Neck width: 2.50\u20134.00 mm\nThese are all cuts detected by the clear automatic rules. If a cut is "
            "missing or misplaced, choose Cancel and recalculate with a different face selection or tolerance.\n\n"
            "Cancel = stop without changing the source geometry");
  // The two usable cuts were drawn in orange before the box, and nothing is left after it.
  ASSERT_EQ(graphics()->drawn.size(), 2u);
  for (const auto& g : graphics()->drawn) {
    EXPECT_EQ(g->color, (std::array<int, 4>{255, 96, 0, 255}));
    EXPECT_EQ(g->weight, 6.0);
  }
  EXPECT_EQ(preview_groups(), 0u);
  // One answer per usable cut: the one-point cut must not leave an entry under a label key, which
  // could answer for an unrelated cut later.
  EXPECT_EQ(state().NECK_SPLIT_ANSWER.size(), 2u);
  EXPECT_TRUE(state().NECK_SPLIT_ANSWER.count(_neck_cut_cache_key_v1754(cuts[0].cut_points).text()));
  EXPECT_TRUE(logged("batch neck-split decision: selectedFaces=Faces 1,2 / cuts=2 / parts=3 / answer=Yes"));
  // All keys answered alike: reused, no box (the label does not enter the keys).
  EXPECT_TRUE(_ask_split_batch_v1757(nullptr, cuts, {}, ""));
  // Still one box, although this call passed no parts and no label: neither takes part in the
  // decision to reuse.
  EXPECT_EQ(ui->boxes().size(), 1u);
  EXPECT_TRUE(logged("batch neck-split confirmation reused: cuts=2 / answer=Yes"));
}

TEST_F(ConfirmBoxTest, BatchAsksAgainUnlessEveryKeyIsAnsweredAlike) {
  const std::vector<WaistCut> cuts{cut_at(1.0), cut_at(2.0), cut_at(3.0)};
  // A reference to the live map, so the answers written by the calls below show up here, and edits
  // made here steer the next call.
  auto& answers = state().NECK_SPLIT_ANSWER;
  // Two of the three keys are answered beforehand, as if an earlier run had confirmed those cuts.
  answers[_neck_cut_cache_key_v1754(cuts[0].cut_points).text()] = true;
  answers[_neck_cut_cache_key_v1754(cuts[1].cut_points).text()] = true;
  // One key missing: asked with all three drawn; after OK all three are stored.
  EXPECT_TRUE(_ask_split_batch_v1757(nullptr, cuts, parts));
  EXPECT_EQ(ui->boxes().size(), 1u);
  EXPECT_EQ(graphics()->drawn.size(), 3u);
  EXPECT_EQ(answers.size(), 3u);
  EXPECT_EQ(ui->boxes()[0].text.rfind("The combined outline", 0), 0u);  // no label line
  EXPECT_TRUE(logged("batch neck-split decision: selectedFaces=- / cuts=3 / parts=3 / answer=Yes"));
  // Mixed stored answers: asked again.
  answers[_neck_cut_cache_key_v1754(cuts[2].cut_points).text()] = false;
  // The map now holds true, true, false. A mixture gives no common answer to reuse, so the box
  // count goes from 1 to 2.
  EXPECT_TRUE(_ask_split_batch_v1757(nullptr, cuts, parts));
  EXPECT_EQ(ui->boxes().size(), 2u);
  // All stored as No: reused as No.
  for (auto& [key, value] : answers) value = false;
  // A remembered No comes back as a plain false. That differs from pressing Cancel in the box,
  // which throws OperationCancelled.
  EXPECT_FALSE(_ask_split_batch_v1757(nullptr, cuts, parts));
  EXPECT_EQ(ui->boxes().size(), 2u);
  EXPECT_TRUE(logged("batch neck-split confirmation reused: cuts=3 / answer=No"));
  // No drawable cut: false at once, nothing drawn, shown or logged.
  const auto lines = log_lines().size();
  // One cut has a single point and the other has none; both are filtered out, and with an empty
  // list there is nothing to ask. This false is not a stored No, which is why the log must stay
  // unchanged too.
  EXPECT_FALSE(_ask_split_batch_v1757(nullptr, {cut_at(1.0, 1), WaistCut{}}, parts));
  EXPECT_EQ(ui->boxes().size(), 2u);
  EXPECT_EQ(log_lines().size(), lines);
}

TEST_F(ConfirmBoxTest, BatchNotesAndCancel) {
  auto manual = cut_at(1.0);
  manual.preflight.selection_rule = "manual-two-elements";
  auto unsure = cut_at(2.0);
  unsure.preflight.automatic_confidence = false;
  // The first cut was chosen by hand and the second lacks confidence. The manual note follows the
  // width line and is closed by a blank line, so it takes the place where the caution would
  // otherwise stand.
  EXPECT_TRUE(_ask_split_batch_v1757(nullptr, {manual, unsure}, parts));
  // Two widths, even equal ones, are shown as a range.
  EXPECT_NE(ui->boxes().back().text.find("Neck width: 3.00\u20133.00 mm\nThe closest points between the two manually "
                                         "selected elements are being used.\n\n"),
            std::string::npos);
  // The cut at x = 2.0 was answered by the call above, but the one at x = 5.0 is new, and a single
  // unanswered key is enough to bring up the box.
  EXPECT_TRUE(_ask_split_batch_v1757(nullptr, {unsure, cut_at(5.0)}, parts));
  EXPECT_NE(ui->boxes().back().text.find("\nCaution: at least one cut is not a clear"), std::string::npos);
  // Cancel: the answers stay as they were and no preview is left.
  const auto before = state().NECK_SPLIT_ANSWER;
  ui->scriptAnswer(platform::DialogResults::DialogCancel);
  // The positions 7.0 and 8.0 have not been used in this test. With stored keys the answer would
  // be reused, no box would open and the scripted Cancel would not be read.
  EXPECT_EQ(zrv_test::failure_text([&] { _ask_split_batch_v1757(nullptr, {cut_at(7.0), cut_at(8.0)}, parts); }),
            "Operation cancelled at the batch neck-split confirmation.");
  EXPECT_EQ(state().NECK_SPLIT_ANSWER, before);
  EXPECT_EQ(preview_groups(), 0u);
  state().LANG_SAVED = "ja";
  // New positions again, so that the box opens in the other language. The second width is 0.0 and
  // is dropped, which leaves the single value 3.00 mm instead of a range.
  EXPECT_TRUE(_ask_split_batch_v1757(nullptr, {cut_at(9.0), cut_at(10.0, 5, 0.0)}, parts));
  EXPECT_EQ(ui->boxes().back().title, "ZR Vantro - くびれ一括分割確認 [v2.0.1]");
  EXPECT_NE(ui->boxes().back().text.find("くびれ幅: 3.00 mm\n明確な条件で自動検出した分割はこれだけです。"), std::string::npos);
}

using AmbiguousNeckTest = NeckDogBoneTest;

TEST_F(AmbiguousNeckTest, DrawsTheReferenceLineInYellowAndLogsOnOk) {
  // A copy of the fired record keeps the ends of the cut, so the reference line can still be drawn
  // while the width and the counts are replaced.
  NeckPreflight diag = *pf;
  // The same width is read twice below in different units: 1.234 mm with three decimals in the
  // box, and 0.1234 in centimetres in the log.
  diag.width = 0.1234;
  // The three counts differ (3, 2, 0), so two fields swapped in the log line would be noticed.
  diag.metric_valid_coarse_candidate_count = 3;
  diag.stationary_metric_candidate_count = 2;
  diag.automatic_metric_candidate_count = 0;
  EXPECT_TRUE(_confirm_no_clear_neck_v1767(prep, diag, "Faces 1"));
  ASSERT_EQ(ui->boxes().size(), 1u);
  const auto& box = ui->boxes()[0];
  EXPECT_EQ(box.title, "ZR Vantro - Ambiguous Neck [v2.0.1]");
  EXPECT_EQ(box.text,
            "Faces 1\nNo waist cut satisfies the clear automatic rules.\nHowever, a narrow candidate 1.234 mm wide "
            "remains. The yellow line is a reference only and will not be used automatically.\n\nContinue without a "
            "split?\n\nOK = mesh the complete selected region without splitting\nCancel = stop without changing the "
            "source geometry");
  ASSERT_EQ(graphics()->drawn.size(), 1u);
  EXPECT_EQ(graphics()->drawn[0]->color, (std::array<int, 4>{255, 190, 0, 255}));
  EXPECT_EQ(graphics()->drawn[0]->weight, 5.0);
  EXPECT_EQ(graphics()->drawn[0]->indices.size(), 29u);  // the cut's 29 points
  EXPECT_TRUE(graphics()->groups.empty());
  EXPECT_TRUE(logged("ambiguous automatic waist declined for splitting: width=0.1234cm / metricValid=3 / "
                     "stationary=2 / automatic=0"));
  EXPECT_TRUE(state().NECK_SPLIT_ANSWER.empty());  // nothing is remembered
  // An identical call opens a second box. The batch question would have reused its answer here;
  // this one is put anew on each run.
  EXPECT_TRUE(_confirm_no_clear_neck_v1767(prep, diag, "Faces 1"));
  EXPECT_EQ(ui->boxes().size(), 2u);
}

TEST_F(AmbiguousNeckTest, NoWidthNoLineAndCancel) {
  NeckPreflight off;  // not fired, no search record: no ends, no line, width 0
  EXPECT_TRUE(_confirm_no_clear_neck_v1767(prep, off));
  EXPECT_TRUE(graphics()->drawn.empty());
  // The match at position 0 also shows that an empty label adds no line of its own before the
  // message.
  EXPECT_EQ(ui->boxes()[0].text.rfind("No waist cut satisfies the clear automatic rules.\nHowever, a narrow candidate "
                                      "0.000 mm wide",
                                      0),
            0u);
  EXPECT_TRUE(logged("ambiguous automatic waist declined for splitting: width=0cm / metricValid=0 / stationary=0 / "
                     "automatic=0"));
  const auto lines = log_lines().size();
  ui->scriptAnswer(platform::DialogResults::DialogCancel);
  // Cancel leaves by an exception before the "declined" line is written, so the log has to keep
  // its length, and the line drawn for the box has to be gone.
  EXPECT_EQ(zrv_test::failure_text([&] { _confirm_no_clear_neck_v1767(prep, pf); }),
            "Operation cancelled at the ambiguous-neck confirmation.");
  EXPECT_TRUE(graphics()->groups.empty());
  EXPECT_EQ(log_lines().size(), lines);
}

TEST_F(AmbiguousNeckTest, ANarrowSectionWithoutAFiredWaistKeepsItsEndsInTheSearchRecord) {
  // The search record of a diagnosis without a fired waist names the ends i and j: the same line
  // as a fired record with ia and ib.
  NeckPreflight search;
  search.shape = NeckPreflight::Shape::not_fired;
  // `corner` must hold a record before the fields below can be written through it.
  search.corner = zr_vantro_engine::CornerWaistDiagnostics{};
  // The ends are taken from the fired record `pf`, so both records describe the same line and the
  // two previews can be compared point by point.
  search.corner->i = pf->ia;
  search.corner->j = pf->ib;
  // The width is set only inside the search record. The 5.000 mm in the box and the 0.5cm in the
  // log can therefore only come from there.
  search.corner->width = 0.5;
  search.corner->metric_valid_coarse_candidate_count = 4;
  search.corner->stationary_metric_candidate_count = 1;
  EXPECT_EQ(zr_vx_core::_neck_cut_preview_points_v52(prep, search), zr_vx_core::_neck_cut_preview_points_v52(prep, pf));
  EXPECT_TRUE(_confirm_no_clear_neck_v1767(prep, search));
  ASSERT_EQ(graphics()->drawn.size(), 1u);
  EXPECT_EQ(graphics()->drawn[0]->indices.size(), 29u);
  EXPECT_NE(ui->boxes()[0].text.find("a narrow candidate 5.000 mm wide"), std::string::npos);
  EXPECT_TRUE(logged("ambiguous automatic waist declined for splitting: width=0.5cm / metricValid=4 / stationary=1 / "
                     "automatic=0"));
}

TEST_F(NeckTest, CutPreviewLiesOnACurvedRegion) {
  // A band of the cylinder r = 3, z 0..2, over 0 .. 3 rad (arc length 0 .. 9), domain (arc, z):
  // the preview across the band at arc 4.5 runs over the surface from one perimeter point to the
  // other.
  const double r = 3.0;
  // Arc 4.5 is 18 steps of 0.25, so both long edges have a sample there for the index search below
  // to find.
  const auto outline = zrv_test::sampled_polygon({{0, 0}, {9, 0}, {9, 2}, {0, 2}}, 0.25);
  // The arc length becomes an angle and z is kept: (4.5, 1) is the angle 1.5 rad and lands at
  // about (0.212, 2.992, 1).
  auto to3d = [r](const Vec2& q) { return Vec3{r * std::cos(q[0] / r), r * std::sin(q[0] / r), q[1]}; };
  zr_vx_core::RegionPrep band;
  // The 3-D loop is built in the order of `outline`, so one index names the same perimeter point
  // in both. The choice of `ia` and `ib` rests on this.
  for (const Vec2& q : outline) band.loop_pts.push_back(to3d(q));
  band.mapping = zr_vx_core::RegionMapping{outline, to3d, [r](const Vec3& p) { return Vec2{r * std::atan2(p[1], p[0]), p[2]}; }};
  // Projection onto the band: the point is moved radially to the distance r and its height is
  // clamped to 0..2. For example (0, 1.5, 3) has k = 2 and becomes (0, 3, 2). A point on the axis
  // would have no direction to be moved in; a line across the band at a fixed angle stays clear of
  // it.
  band.project.fn = [r](const Vec3& p) {
    const double k = r / std::hypot(p[0], p[1]);
    return Vec3{p[0] * k, p[1] * k, std::clamp(p[2], 0.0, 2.0)};
  };
  NeckPreflight across;
  across.shape = NeckPreflight::Shape::fired;
  for (std::size_t i = 0; i < outline.size(); ++i) {
    // The lower edge (z = 0) gives `ia` and the upper edge (z = 2) gives `ib`, so the preview has
    // to run upwards. The height check at the end relies on that direction.
    if (std::hypot(outline[i][0] - 4.5, outline[i][1]) < 1e-9) across.ia = static_cast<long long>(i);
    if (std::hypot(outline[i][0] - 4.5, outline[i][1] - 2.0) < 1e-9) across.ib = static_cast<long long>(i);
  }
  const auto line = zr_vx_core::_neck_cut_preview_points_v52(band, across);
  ASSERT_EQ(line.size(), 29u);
  // Compared exactly, without a tolerance: the line must begin and end on the stored perimeter
  // points themselves, not on values that went through the mapping and came back slightly changed.
  EXPECT_EQ(line.front(), band.loop_pts[static_cast<std::size_t>(across.ia)]);
  EXPECT_EQ(line.back(), band.loop_pts[static_cast<std::size_t>(across.ib)]);
  for (const Vec3& p : line) {
    EXPECT_NEAR(std::hypot(p[0], p[1]), r, 1e-9);                // on the cylinder
    EXPECT_NEAR(r * std::atan2(p[1], p[0]), 4.5, 1e-6);           // straight across the band
  }
  // Strictly rising heights exclude repeated points and any stretch that turns back.
  for (std::size_t i = 1; i < line.size(); ++i) EXPECT_GT(line[i][2], line[i - 1][2]);
}

TEST_F(ConfirmBoxTest, CutSetBoxCountsUsableCuts) {
  // One usable cut: nothing to ask.
  EXPECT_TRUE(_confirm_multi_neck_coverage_v1767(nullptr, {cut_at(1.0), cut_at(2.0, 1)}, parts));
  EXPECT_TRUE(ui->boxes().empty());
  EXPECT_TRUE(graphics()->drawn.empty());
  EXPECT_TRUE(log_lines().empty());
  // The empty cut stands between two good ones, so the filter has to skip it and carry on. The box
  // then speaks of 2 cuts although three were passed.
  EXPECT_TRUE(_confirm_multi_neck_coverage_v1767(nullptr, {cut_at(1.0), WaistCut{}, cut_at(3.0)}, parts, "Faces 2"));
  ASSERT_EQ(ui->boxes().size(), 1u);
  EXPECT_EQ(ui->boxes()[0].title, "ZR Vantro - Cut Set Confirmation [v2.0.1]");
  EXPECT_EQ(ui->boxes()[0].text,
            "Faces 2\nThere are 2 clear cuts detected from concave vertices and curve normals.\nThe orange lines are "
            "the complete cut set currently planned.\n\nAre these all the required cuts?\n\nOK = accept this cut set "
            "and use the conversion scope selected before execution\nCancel = stop without changing the source "
            "geometry");
  EXPECT_EQ(graphics()->drawn.size(), 2u);
  EXPECT_TRUE(graphics()->groups.empty());
  EXPECT_TRUE(logged("multi-neck cut-set coverage confirmed: cuts=2 / clear=2 / manual=0 / parts=3"));
  ui->scriptAnswer(platform::DialogResults::DialogCancel);
  const auto lines = log_lines().size();
  // Cuts at these two positions were accepted a moment ago, yet the box opens again and Cancel
  // takes effect: unlike the batch answers, this acceptance is not remembered.
  EXPECT_EQ(zrv_test::failure_text([&] { _confirm_multi_neck_coverage_v1767(nullptr, {cut_at(1.0), cut_at(3.0)}, {}); }),
            "Operation cancelled at the cut-set confirmation.");
  EXPECT_TRUE(graphics()->groups.empty());
  EXPECT_EQ(log_lines().size(), lines);
}

// ---- keep-region chooser ----

class ChooserTest : public NeckTest {
 protected:
  // The override hides the base version, so that one has to be called explicitly. The chooser
  // itself is not added here, because one test must arm a host fault before it is created.
  void SetUp() override {
    NeckTest::SetUp();
    inputs = std::make_shared<wb::WorkbenchCommandInputs>();
  }
  // The cast gives null if the input made is not a workbench list input, so tests check the result
  // before using it. Both the radio group and the drop-down fallback pass through here.
  std::shared_ptr<wb::WorkbenchListInput> make_chooser() {
    auto made = zr_vx_core::_add_region_choice_input_v1791(inputs, "2. Choose");
    return std::dynamic_pointer_cast<wb::WorkbenchListInput>(made);
  }
  std::vector<std::string> item_names(const std::shared_ptr<wb::WorkbenchListInput>& c) {
    std::vector<std::string> out;
    for (const auto& item : c->items()->raw()) out.push_back(item->rawName());
    return out;
  }
  std::shared_ptr<wb::WorkbenchCommandInputs> inputs;
};

// Builds one entry per flag, with values that reveal its index: entry 2 has the token "tok2", a
// point at x = 2 and the area 37.02 cm2. The palette is indexed directly, so there must not be
// more flags than palette colours.
std::vector<NeckRegionEntry> catalog_of(std::vector<bool> verified) {
  std::vector<NeckRegionEntry> out;
  for (std::size_t i = 0; i < verified.size(); ++i) {
    NeckRegionEntry e;
    e.component_index = 0;
    e.part_index = static_cast<std::int64_t>(i);
    e.face_token = "tok" + std::to_string(i);
    e.point = Vec3{1.0 * i, 2.0, 3.0};
    e.area_cm2 = 12.34 * (i + 1);
    e.colour = {std::string(zr_vx_core::NECK_PALETTE_V52[i].name_ja), std::string(zr_vx_core::NECK_PALETTE_V52[i].name_en)};
    e.verified = verified[i];
    // An unproven entry gets an empty detail, for which the error text of the pick puts in
    // "unverified".
    e.detail = verified[i] ? "ok" : "";
    out.push_back(e);
  }
  return out;
}

TEST_F(ChooserTest, PreselectionFollowsTheVerifiedEntries) {
  auto chooser = make_chooser();
  ASSERT_TRUE(chooser);
  EXPECT_TRUE(chooser->isRadioGroup());
  struct Row {
    std::vector<bool> verified;
    int wanted;
    int selected;  // 0: none
  };
  // A wanted number is kept if its entry is verified. Otherwise the choice moves on to a later
  // verified entry (2 becomes 3 in the first row), or back to the first one if none follows (2
  // becomes 1 in the fourth). The out-of-range numbers 0 and 9 also give the first, and a catalog
  // without a verified entry selects nothing.
  for (const Row& r : std::vector<Row>{{{true, false, true}, 2, 3},
                                       {{true, false, true}, 1, 1},
                                       {{true, false, true}, 0, 1},
                                       {{true, false, false}, 2, 1},
                                       {{true, true, true}, 9, 1},
                                       {{false, false}, 1, 0}}) {
    SCOPED_TRACE(r.wanted);
    const auto catalog = catalog_of(r.verified);
    // The result is the number of items listed, not the number selected. The same chooser serves
    // each row, so a reset has to replace the old items instead of adding to them.
    EXPECT_EQ(zr_vx_core::_reset_neck_region_index_v1783(inputs, catalog, r.wanted), static_cast<int>(catalog.size()));
    EXPECT_EQ(chooser->items()->count(), catalog.size());
    // The list counts from 0 while region numbers count from 1, so "none" is -1 here and 0 in the
    // remembered state.
    EXPECT_EQ(chooser->rawSelectedIndex(), r.selected - 1);
    EXPECT_EQ(state().NECK_SELECTED_REGION_V17106, r.selected);
    EXPECT_TRUE(chooser->isEnabled());
    EXPECT_EQ(zr_vx_core::_neck_region_index_value_v1783(inputs), r.selected);
  }
  // These are the items of the last row: unverified regions are still listed, they are just not
  // preselected. The areas are converted from 12.34 and 24.68 cm2.
  EXPECT_EQ(item_names(chooser), (std::vector<std::string>{"Region 1 (green, 1,234 mm2)", "Region 2 (light blue, 2,468 mm2)"}));
  // No catalog: empty, disabled, nothing remembered.
  EXPECT_EQ(zr_vx_core::_reset_neck_region_index_v1783(inputs), 0);
  EXPECT_EQ(chooser->items()->count(), 0u);
  EXPECT_FALSE(chooser->isEnabled());
  EXPECT_EQ(state().NECK_SELECTED_REGION_V17106, 0);
}

TEST_F(ChooserTest, ReadingRemembersTheLastChoice) {
  auto chooser = make_chooser();
  zr_vx_core::_reset_neck_region_index_v1783(inputs, catalog_of({true, true, true}), 1);
  // Index 1 is the second item, hence region 2. Reading the value also stores it, and the steps
  // below fall back on that.
  chooser->selectRaw(1);
  EXPECT_EQ(zr_vx_core::_neck_region_index_value_v1783(inputs), 2);
  chooser->selectRaw(-1);  // a moment without selection
  EXPECT_EQ(zr_vx_core::_neck_region_index_value_v1783(inputs), 2);
  wb::Faults::instance().arm("ListCommandInput.selectedItem", wb::FaultKind::Throw);
  // The list now stands on region 1, but reading it throws. The answer 2 shows that the remembered
  // number was used and that the failed read did not overwrite it.
  chooser->selectRaw(0);
  EXPECT_EQ(zr_vx_core::_neck_region_index_value_v1783(inputs), 2);
  // No chooser: 0, the remembered number untouched.
  auto other = std::make_shared<wb::WorkbenchCommandInputs>();
  EXPECT_EQ(zr_vx_core::_neck_region_index_value_v1783(other), 0);
  // The catalog has an entry, but this collection has no list to put it in, so 0 items are
  // reported.
  EXPECT_EQ(zr_vx_core::_reset_neck_region_index_v1783(other, catalog_of({true}), 1), 0);
  EXPECT_EQ(state().NECK_SELECTED_REGION_V17106, 2);
  EXPECT_FALSE(zr_vx_core::_region_choice_input_v1791(other));
}

TEST_F(ChooserTest, HostRefusalsFallBackOrAreLogged) {
  // No radio group: a text-list drop-down, found again by the lookup.
  wb::Faults::instance().arm("CommandInputs.addRadioButtonGroupCommandInput", wb::FaultKind::Empty);
  auto chooser = make_chooser();
  ASSERT_TRUE(chooser);
  EXPECT_FALSE(chooser->isRadioGroup());
  EXPECT_EQ(chooser->rawStyle(), platform::DropDownStyles::TextListDropDownStyle);
  // The lookup must return the same object whichever kind of control was created; otherwise
  // resetting and reading would miss the drop-down.
  EXPECT_EQ(zr_vx_core::_region_choice_input_v1791(inputs), chooser);
  // The item add refused once: added again without the icon argument.
  wb::Faults::instance().arm("ListItems.add", wb::FaultKind::Throw, 1);
  // The fault is limited to one refusal, so the second attempt succeeds. The count of 2 below also
  // shows that the retry leaves no duplicate item.
  EXPECT_EQ(zr_vx_core::_reset_neck_region_index_v1783(inputs, catalog_of({true, true}), 2), 2);
  EXPECT_EQ(chooser->items()->count(), 2u);
  EXPECT_EQ(state().NECK_SELECTED_REGION_V17106, 2);
  // A refused enable: logged, the items stay, the remembered number is 0.
  wb::Faults::instance().arm("CommandInput.setIsEnabled", wb::FaultKind::Fail, 1);
  // Region 3 is verified and would normally be preselected. The refusal comes after the items are
  // filled in, so 3 is still returned, while the 2 remembered from the previous reset is cleared
  // as well.
  EXPECT_EQ(zr_vx_core::_reset_neck_region_index_v1783(inputs, catalog_of({true, true, true}), 3), 3);
  EXPECT_EQ(chooser->items()->count(), 3u);
  EXPECT_EQ(state().NECK_SELECTED_REGION_V17106, 0);
  EXPECT_TRUE(logged("neck region chooser v1.7.97: rebuild failed:\n"));
}

TEST_F(ChooserTest, PickFromTheChosenNumber) {
  NeckPlan plan;
  EXPECT_FALSE(zr_vx_core::_neck_region_pick_from_index_v1783(&plan, 1));  // no catalog
  plan.region_catalog = catalog_of({true, false, true});
  // Valid numbers run from 1 to the size of the catalog, here 3. A number outside gives an empty
  // result, whereas a number inside whose entry is unproven throws, so callers have to handle both
  // outcomes.
  for (const std::int64_t n : {0, -1, 4}) EXPECT_FALSE(zr_vx_core::_neck_region_pick_from_index_v1783(&plan, n));
  EXPECT_FALSE(zr_vx_core::_neck_region_pick_from_index_v1783(nullptr, 1));
  // Number 3 is the entry at index 2, recognisable by "tok2" and x = 2.0.
  const auto pick = zr_vx_core::_neck_region_pick_from_index_v1783(&plan, 3);
  ASSERT_TRUE(pick);
  EXPECT_EQ(pick->face_token, "tok2");
  EXPECT_EQ(pick->point, (Vec3{2.0, 2.0, 3.0}));
  EXPECT_EQ(pick->source, "explicit-region-input");
  EXPECT_EQ(zrv_test::failure_text([&] { zr_vx_core::_neck_region_pick_from_index_v1783(&plan, 2); }),
            "Region 2 chosen in step 2 cannot be identified uniquely in this calculation (unverified). Choose a "
            "different number or run \"1. Calculate and show split positions\" again.");
  (*plan.region_catalog)[1].detail = "resolved to part [1]";
  state().LANG_SAVED = "ja";
  EXPECT_EQ(zrv_test::failure_text([&] { zr_vx_core::_neck_region_pick_from_index_v1783(&plan, 2); }),
            "「② 残す領域」で選んだ領域2は、この計算結果では一意に特定できません（resolved to part "
            "[1]）。別の番号を選ぶか、「① 分割位置を計算・表示」を再実行してください。");
  (*plan.region_catalog)[0].point.reset();
  // Entry 1 is still marked verified, but without a point there is nothing to pick, so it is
  // refused like an unproven one.
  EXPECT_THROW(zr_vx_core::_neck_region_pick_from_index_v1783(&plan, 1), std::runtime_error);
}

TEST_F(ChooserTest, SnapshotValueMatches) {
  using zr_vx_core::_neck_input_values_match;
  using V = zr_vx_core::NeckInputValue;
  struct Row {
    V current, recorded;
    bool match;
  };
  // The tolerance grows with the value: at 500 a relative 1e-9 allows 5e-7, so a difference of
  // 4e-7 matches and 1e-6 does not. Near zero an absolute limit applies, with 5e-10 passing and
  // 2e-9 failing. Booleans count as 0 and 1, text holding a number is compared by value after
  // trimming, and other text must be equal.
  for (const Row& r : std::vector<Row>{{500.0, 500.0000004, true},
                                       {500.0, 500.000001, false},
                                       {0.0, 2e-9, false},
                                       {1e-12, 5e-10, true},
                                       {true, 1.0, true},
                                       {false, 1.0, false},
                                       {std::string("2.5"), 2.5, true},
                                       {std::string(" 2.5 "), 2.5, true},
                                       {std::string("abc"), std::string("abc"), true},
                                       {std::string("abc"), std::string("abd"), false},
                                       {std::string("abc"), 1.0, false}}) {
    EXPECT_EQ(_neck_input_values_match(r.current, r.recorded), r.match);
  }
  inputs->addValue("fitTol", 500.0);
  // `uDiv` has an entry without a value and no input of that name. It serves below to show that
  // two missing values do not count as a match.
  zr_vx_core::GeometryInputSnapshot snapshot{{"fitTol", V{500.0000004}}, {"uDiv", std::nullopt}};
  EXPECT_TRUE(zr_vx_core::_neck_snapshot_value_matches_v1787(inputs, "fitTol", &snapshot));
  snapshot["fitTol"] = V{500.000001};
  EXPECT_FALSE(zr_vx_core::_neck_snapshot_value_matches_v1787(inputs, "fitTol", &snapshot));
  snapshot["fitTol"] = std::nullopt;
  EXPECT_FALSE(zr_vx_core::_neck_snapshot_value_matches_v1787(inputs, "fitTol", &snapshot));
  EXPECT_FALSE(zr_vx_core::_neck_snapshot_value_matches_v1787(inputs, "fitTol", nullptr));
  // The entry for `fitTol` matches again from here on, so the last check can only fail because of
  // the refused read.
  snapshot["fitTol"] = V{500.0};
  EXPECT_FALSE(zr_vx_core::_neck_snapshot_value_matches_v1787(inputs, "uDiv", &snapshot));      // no input
  EXPECT_FALSE(zr_vx_core::_neck_snapshot_value_matches_v1787(inputs, "vDiv", &snapshot));      // no entry
  wb::Faults::instance().arm("ValueCommandInput.value", wb::FaultKind::Throw);
  EXPECT_FALSE(zr_vx_core::_neck_snapshot_value_matches_v1787(inputs, "fitTol", &snapshot));  // unreadable
}

}  // namespace
}  // namespace neck_test
