#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <stdexcept>

#include "neck_fixture.hpp"
#include "platform/workbench/faults.hpp"
#include "zr_vantro_engine/neck_preflight.hpp"
#include "zr_vx_core/neck/neck_confirm.hpp"
#include "zr_vx_core/neck/neck_preview.hpp"
#include "zr_vx_core/shell/errors.hpp"

namespace neck_test {
namespace {

using zr_vantro_engine::NeckPreflight;
using zr_vantro_engine::WaistLineage;
using zr_vantro_engine::WaistPart;
using zr_vx_core::_ask_split_at_neck_v52;
using zr_vx_core::_neck_cut_cache_key_v1754;
using zr_vx_core::_parse_neck_region_numbers_v52;
using zr_vx_core::_select_neck_parts_v52;
using zr_vx_core::OperationCancelled;
using zr_vx_core::state;

std::vector<Vec3> reversed(std::vector<Vec3> v) {
  std::reverse(v.begin(), v.end());
  return v;
}

TEST(NeckCutKey, ACutAndItsReverseShareTheKey) {
  const std::vector<std::vector<Vec3>> cuts{
      {{0, 0, 0}, {1, 2, 3}, {5, 1, 0}},                          // odd: the centre point
      {{0, 0, 0}, {1, 2, 3}, {2, 1, 0}, {5, 1, 0}},               // even: mean of the two middles
      {{3, 0, 0}, {1, 0, 0}},                                     // two points
      {{9, 9, 9}, {1, 0, 0}, {0.5, 0.25, 0}, {2, 2, 2}, {-1, 0, 0}, {4, 4, 4}},
  };
  for (const auto& cut : cuts) {
    const auto key = _neck_cut_cache_key_v1754(cut, "A");
    EXPECT_TRUE(key.geometric);
    EXPECT_EQ(key, _neck_cut_cache_key_v1754(reversed(cut), "B"));  // the label does not enter
    EXPECT_EQ(key.text(), _neck_cut_cache_key_v1754(reversed(cut)).text());
    EXPECT_LE(key.points[0], key.points[2]);
  }
  // The even middle is the mean of points n/2 - 1 and n/2.
  EXPECT_EQ(_neck_cut_cache_key_v1754(cuts[1]).points[1], (Vec3{1.5, 1.5, 1.5}));
  // Rounding to 5 decimals: points in between do not matter.
  const auto a = _neck_cut_cache_key_v1754({{0.000001, 0, 0}, {7, 7, 7}, {1, 1, 1}});
  const auto b = _neck_cut_cache_key_v1754({{0.000004, 0, 0}, {7, 7, 7}, {1, 1, 1.000002}});
  EXPECT_EQ(a, b);
  EXPECT_NE(a, _neck_cut_cache_key_v1754({{0.00001, 0, 0}, {7, 7, 7}, {1, 1, 1}}));
  // Fewer than two points: the label key.
  EXPECT_EQ(_neck_cut_cache_key_v1754({}, "").text(), "label|unlabeled");
  EXPECT_EQ(_neck_cut_cache_key_v1754({{1, 2, 3}}, "Region 2").text(), "label|Region 2");
  EXPECT_NE(_neck_cut_cache_key_v1754({}, "unlabeled").text(), _neck_cut_cache_key_v1754(cuts[2]).text());
}

TEST(NeckCutKey, ACoordinateRoundedToZeroReadsTheSameFromEitherSide) {
  // One cut through the plane z = 0, sampled a hair below it and a hair above it.
  const std::vector<Vec3> below{{-0.000001, 0, -0.000004}, {1, -0.000002, 0}, {2, 0, -0.0000049}};
  const std::vector<Vec3> above{{0.000001, 0, 0.000004}, {1, 0.000002, 0}, {2, 0, 0.0000049}};
  const std::string key = _neck_cut_cache_key_v1754(below).text();
  EXPECT_EQ(key, _neck_cut_cache_key_v1754(above).text());
  EXPECT_EQ(key, _neck_cut_cache_key_v1754(reversed(above)).text());
  EXPECT_EQ(key.find('-'), std::string::npos) << key;
  // A value that rounds away from zero keeps its sign.
  EXPECT_NE(_neck_cut_cache_key_v1754({{-0.000006, 0, 0}, {2, 0, 0}}).text().find("-1e-05"), std::string::npos);
}

TEST(NeckRegionNumbers, AnswerTable) {
  struct Case {
    const char* text;
    std::vector<std::int64_t> want;  // empty: rejected
    const char* error;               // the error text, or nullptr for the integer reader's
  };
  const char* no_number = "No region number was entered.";
  const char* out_of_range = "Enter a region number from 1 to 3.";
  const Case cases[] = {
      {"1", {0}, nullptr},
      {"3,1", {0, 2}, nullptr},
      {"1,1,2", {0, 1}, nullptr},
      {"1-3", {0, 1, 2}, nullptr},
      {"3-1", {0, 1, 2}, nullptr},
      {"all", {0, 1, 2}, nullptr},
      {"ALL", {0, 1, 2}, nullptr},
      {" All ", {0, 1, 2}, nullptr},
      {"*", {0, 1, 2}, nullptr},
      {"全部", {0, 1, 2}, nullptr},
      {"すべて", {0, 1, 2}, nullptr},
      {"全て", {0, 1, 2}, nullptr},
      {"全領域", {0, 1, 2}, nullptr},
      {"2 3", {1, 2}, nullptr},
      {"1，3", {0, 2}, nullptr},
      {"1、3", {0, 2}, nullptr},
      {"1;3", {0, 2}, nullptr},
      {"１,３", {0, 2}, nullptr},
      {"+2", {1}, nullptr},
      {"2；3", {}, "invalid literal for int() with base 10: '2；3'"},
      {"1 - 3", {}, "invalid literal for int() with base 10: ''"},
      {"-1", {}, "invalid literal for int() with base 10: ''"},
      {"x", {}, "invalid literal for int() with base 10: 'x'"},
      {"2--1", {}, out_of_range},
      {"0", {}, out_of_range},
      {"4", {}, out_of_range},
      {",,,", {}, out_of_range},
      {"", {}, no_number},
      {"   ", {}, no_number},
      // A range reaching far outside is rejected at once, without being walked.
      {"1-99999999999", {}, out_of_range},
      {"1-9223372036854775807", {}, out_of_range},
      {"1-99999999999999999999999", {}, out_of_range},
      {"99999999999999999999999", {}, out_of_range},
      // The reader's error comes first, whatever the other tokens hold.
      {"9, y", {}, "invalid literal for int() with base 10: 'y'"},
  };
  for (const Case& c : cases) {
    if (!c.want.empty()) {
      EXPECT_EQ(_parse_neck_region_numbers_v52(std::string(c.text), 3), c.want) << c.text;
      continue;
    }
    try {
      _parse_neck_region_numbers_v52(std::string(c.text), 3);
      ADD_FAILURE() << c.text << " was accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), c.error) << c.text;
    }
  }
  EXPECT_THROW(_parse_neck_region_numbers_v52(std::nullopt, 3), std::invalid_argument);
}

using NeckConfirmTest = NeckDogBoneTest;

TEST_F(NeckConfirmTest, CancelStopsAndLeavesNoPreview) {
  ui->scriptAnswer(platform::DialogResults::DialogCancel);
  try {
    _ask_split_at_neck_v52(prep, pf, "Region 1");
    FAIL();
  } catch (const OperationCancelled& e) {
    EXPECT_STREQ(e.what(), "Operation cancelled at the neck-split confirmation.");
  }
  ASSERT_EQ(ui->boxes().size(), 1u);
  const auto& box = ui->boxes()[0];
  EXPECT_EQ(box.title, "ZR Vantro - Neck Split [v2.0.1]");
  EXPECT_EQ(box.buttons, platform::MessageBoxButtonTypes::OKCancelButtonType);
  EXPECT_EQ(box.icon, platform::MessageBoxIconTypes::WarningIconType);
  EXPECT_EQ(box.text,
            "Region 1\nA prominent neck unsuitable for a single T-spline region was detected.\n"
            "The orange line shows the proposed split location.\n\n"
            "Neck width: 10.00 mm / side perimeters: " +
                fmt::format("{:.1f} mm and {:.1f} mm", pf->arc_fwd * 10, pf->arc_back * 10) +
                "\n\nCancel = stop without changing the source geometry");
  // The orange cut was drawn before the box and is gone after it.
  ASSERT_EQ(graphics()->drawn.size(), 1u);
  EXPECT_EQ(graphics()->drawn[0]->color, (std::array<int, 4>{255, 96, 0, 255}));
  EXPECT_EQ(graphics()->drawn[0]->weight, 6.0);
  EXPECT_EQ(graphics()->drawn[0]->indices.size(), 29u);
  EXPECT_TRUE(graphics()->groups.empty());
  EXPECT_TRUE(state().NECK_SPLIT_ANSWER.empty());
}

TEST_F(NeckConfirmTest, OkIsRememberedUnderTheCutKey) {
  EXPECT_TRUE(_ask_split_at_neck_v52(prep, pf, "Region 1"));
  EXPECT_EQ(state().NECK_SPLIT_ANSWER.size(), 1u);
  EXPECT_TRUE(graphics()->groups.empty());
  // The same cut again, under another label: no box, the reuse is logged.
  EXPECT_TRUE(_ask_split_at_neck_v52(prep, pf, "Region 7"));
  EXPECT_EQ(ui->boxes().size(), 1u);
  EXPECT_TRUE(logged("neck-split confirmation reused (Region 7): Yes"));
  // A prominence above 0 shows its fragment.
  auto prominent = *pf;
  prominent.prominence = 1.734;
  prominent.ia = (pf->ia + 5) % static_cast<long long>(prep.loop_pts.size());
  _ask_split_at_neck_v52(prep, prominent);
  EXPECT_NE(ui->boxes().back().text.find(" / prominence 1.73x"), std::string::npos);
  EXPECT_EQ(ui->boxes().back().text.rfind("A prominent neck", 0), 0u);  // no label line
}

TEST_F(NeckConfirmTest, EmptyPreviewAsksUnderTheLabelKey) {
  NeckPreflight off = *pf;
  off.ib = static_cast<long long>(prep.loop_pts.size());  // outside: no preview line
  EXPECT_TRUE(_ask_split_at_neck_v52(prep, off, ""));
  EXPECT_TRUE(graphics()->drawn.empty());
  EXPECT_EQ(state().NECK_SPLIT_ANSWER.count("label|unlabeled"), 1u);
  EXPECT_TRUE(_ask_split_at_neck_v52(prep, off, ""));
  EXPECT_EQ(ui->boxes().size(), 1u);
  // A failing box clears the preview and passes its failure on.
  wb::Faults::instance().arm("UserInterface.messageBox", wb::FaultKind::Throw);
  EXPECT_THROW(_ask_split_at_neck_v52(prep, pf, "x"), platform::HostError);
  EXPECT_TRUE(graphics()->groups.empty());
}

std::vector<WaistPart> square_parts() {
  // Sizes 4, 16 and 9 (by area); the last has no 2-D outline: ranked by its perimeter 12.
  auto part = [](double side, bool with2) {
    const auto sq = zrv_test::square_corners(side);
    WaistPart p;
    p.points3 = zrv_test::flat_points(sq);
    if (with2) p.points2 = sq;
    return p;
  };
  return {part(2, true), part(4, true), part(3, false)};
}

TEST_F(NeckConfirmTest, PartSelectionOrdersDrawsAndAsks) {
  auto parts = square_parts();
  std::vector<WaistLineage> meta{{{0, 0}}, {{0, 1}}, {{1, 0}}};
  ui->scriptInput("1,3");
  const auto chosen = _select_neck_parts_v52(parts, pf, "Region 1", &meta);
  EXPECT_EQ(chosen, (std::vector<std::int64_t>{0, 2}));
  // Largest first: 16 (area), 12 (perimeter), 4 (area); the metadata moves with the parts.
  EXPECT_EQ(parts[0].points3[2], (Vec3{4, 4, 0}));
  EXPECT_EQ(parts[1].points3[2], (Vec3{3, 3, 0}));
  EXPECT_EQ(parts[2].points3[2], (Vec3{2, 2, 0}));
  EXPECT_EQ(meta, (std::vector<WaistLineage>{{{0, 1}}, {{1, 0}}, {{0, 0}}}));
  ASSERT_EQ(ui->inputBoxes().size(), 1u);
  const auto& box = ui->inputBoxes()[0];
  EXPECT_EQ(box.title, " [v2.0.1] ZR Vantro - Select Conversion Parts");
  EXPECT_EQ(box.defaultValue, "1");
  EXPECT_EQ(box.prompt.rfind("Region 1\nThe complete proposed neck-cut plan defines 3 candidate conversion parts.", 0), 0u);
  EXPECT_NE(box.prompt.find("\n\n1 = green / perimeter 160.0 mm\n2 = light blue / perimeter 120.0 mm\n"
                            "3 = orange / perimeter 80.0 mm\n\nExamples: 1 / 1,3 / 1-3 / all\n"),
            std::string::npos);
  // Each outline in its palette colour, closed, weight 6; all cleared afterwards.
  ASSERT_EQ(graphics()->drawn.size(), 3u);
  EXPECT_EQ(graphics()->drawn[1]->color, (std::array<int, 4>{0, 170, 255, 255}));
  EXPECT_EQ(graphics()->drawn[1]->segments(), 4u);
  EXPECT_EQ(graphics()->drawn[1]->weight, 6.0);
  EXPECT_TRUE(graphics()->groups.empty());
  // One part: no box.
  std::vector<WaistPart> one{square_parts()[0]};
  EXPECT_EQ(_select_neck_parts_v52(one, pf, ""), (std::vector<std::int64_t>{0}));
  EXPECT_EQ(ui->inputBoxes().size(), 1u);
  // Metadata of another length stops before anything is drawn.
  std::vector<WaistLineage> short_meta(2);
  EXPECT_THROW(_select_neck_parts_v52(parts, pf, "", &short_meta), std::runtime_error);
  EXPECT_EQ(graphics()->drawn.size(), 3u);
}

TEST_F(NeckConfirmTest, PartSelectionCancelAndFourBadAnswers) {
  auto parts = square_parts();
  ui->scriptInputCancel();
  try {
    _select_neck_parts_v52(parts, pf, "");
    FAIL();
  } catch (const OperationCancelled& e) {
    EXPECT_STREQ(e.what(), "Conversion-part selection was cancelled.");
  }
  EXPECT_TRUE(graphics()->groups.empty());
  // Four invalid answers: three error boxes, then the stop naming the last error.
  for (const char* answer : {"0", "x", "", "1-99999999999"}) ui->scriptInput(answer);
  try {
    _select_neck_parts_v52(parts, pf, "");
    FAIL();
  } catch (const OperationCancelled& e) {
    EXPECT_STREQ(e.what(), "The region number could not be validated after four attempts: "
                           "Enter a region number from 1 to 3.");
  }
  EXPECT_EQ(ui->inputBoxes().size(), 5u);
  ASSERT_EQ(ui->boxes().size(), 3u);
  EXPECT_EQ(ui->boxes()[0].text, "Enter a region number from 1 to 3.");
  EXPECT_EQ(ui->boxes()[1].text, "invalid literal for int() with base 10: 'x'");
  EXPECT_EQ(ui->boxes()[2].text, "No region number was entered.");
  EXPECT_EQ(ui->boxes()[2].title, " [v2.0.1] ZR Vantro - Select Conversion Parts");
  EXPECT_TRUE(graphics()->groups.empty());
  // A bad answer, then a good one.
  ui->scriptInput("7");
  ui->scriptInput("all");
  EXPECT_EQ(_select_neck_parts_v52(parts, pf, ""), (std::vector<std::int64_t>{0, 1, 2}));
  EXPECT_EQ(ui->boxes().size(), 4u);
}

}  // namespace
}  // namespace neck_test
