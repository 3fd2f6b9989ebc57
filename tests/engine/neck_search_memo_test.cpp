// Neck searches answered from what was kept: the same pair and record as the search itself, and
// a loop that differs in any value the search reads searched anew.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/support/loop_outlines.hpp"
#include "zr_vantro_engine/neck_search.hpp"
#include "zr_vantro_engine/neck_search_memo.hpp"

using namespace zr_vantro_engine;
using zrv_test::flat_loop;
using zrv_test::loop_points2;
using zrv_test::sampled_polygon;

namespace {

// Every figure of the record that the search writes, for comparing two records whole.
void expect_same_record(const NeckSearchDiagnostics& a, const NeckSearchDiagnostics& b) {
  EXPECT_EQ(a.score, b.score);
  EXPECT_EQ(a.i, b.i);
  EXPECT_EQ(a.j, b.j);
  EXPECT_EQ(a.width, b.width);
  EXPECT_EQ(a.contrast, b.contrast);
  EXPECT_EQ(a.local_floor_a, b.local_floor_a);
  EXPECT_EQ(a.coarse_candidate_count, b.coarse_candidate_count);
  EXPECT_EQ(a.refinement_metric_count, b.refinement_metric_count);
  EXPECT_EQ(a.containment_trial_count, b.containment_trial_count);
  EXPECT_EQ(a.fired_i, b.fired_i);
  EXPECT_EQ(a.fired_j, b.fired_j);
  EXPECT_EQ(a.fired_width, b.fired_width);
  EXPECT_EQ(a.automatic_confidence, b.automatic_confidence);
  ASSERT_EQ(a.top.has_value(), b.top.has_value());
  if (!a.top) return;
  ASSERT_EQ(a.top->size(), b.top->size());
  for (std::size_t k = 0; k < a.top->size(); ++k) {
    EXPECT_EQ((*a.top)[k].i, (*b.top)[k].i);
    EXPECT_EQ((*a.top)[k].j, (*b.top)[k].j);
    EXPECT_EQ((*a.top)[k].width, (*b.top)[k].width);
  }
}

// The remembered search of `loop` with the thresholds `t`, checked against the search itself.
void expect_as_searched(const ItemLoop& loop, const NeckThresholds& t = {}) {
  NeckSearchDiagnostics searched, remembered;
  const auto direct = _find_neck(loop, loop_points2(loop), t.neck_ratio, t.min_arc_frac, t.soft_ratio,
                                 t.min_disparity, t.min_contrast, t.min_local_floor, t.prominent_score,
                                 t.prominent_contrast, &searched);
  EXPECT_EQ(find_neck_remembered(loop, loop_points2(loop), t, remembered), direct);
  expect_same_record(remembered, searched);
}

}  // namespace

TEST(NeckSearchMemo, AnswersAgainAsTheSearchAndSearchesAnewWhatDiffers) {
  forget_neck_searches();
  const ItemLoop bone = flat_loop(sampled_polygon(zrv_test::dog_bone_corners(6, 6, 1.0), 0.25));
  const ItemLoop strip = flat_loop(sampled_polygon({{0, 0}, {30, 0}, {30, 3}, {0, 3}}, 0.25));
  for (const ItemLoop* loop : {&bone, &strip, &bone, &strip}) expect_as_searched(*loop);
  EXPECT_EQ(neck_search_memo_counts().searched, 2u);
  EXPECT_EQ(neck_search_memo_counts().answered, 2u);

  // A point one step of its last bit away, a cut sample, other thresholds: searched anew, each
  // answered as the search answers it.
  ItemLoop moved = flat_loop(sampled_polygon(zrv_test::dog_bone_corners(6, 6, 1.0), 0.25));
  moved[40]->p3[1] = std::nextafter(moved[40]->p3[1], 100.0);
  expect_as_searched(moved);
  ItemLoop cut = flat_loop(sampled_polygon(zrv_test::dog_bone_corners(6, 6, 1.0), 0.25));
  cut[40]->cut = true;
  expect_as_searched(cut);
  NeckThresholds strict;
  strict.min_contrast = 50.0;
  expect_as_searched(bone, strict);
  EXPECT_EQ(neck_search_memo_counts().searched, 5u);
  EXPECT_EQ(neck_search_memo_counts().answered, 2u);

  forget_neck_searches();
  expect_as_searched(bone);
  EXPECT_EQ(neck_search_memo_counts().searched, 1u);
  EXPECT_EQ(neck_search_memo_counts().answered, 0u);
}
