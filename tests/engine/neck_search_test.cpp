#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "tests/support/loop_outlines.hpp"
#include "zr_vantro_engine/neck_search.hpp"
#include "zr_vantro_engine/py_compat.hpp"

using namespace zr_vantro_engine;
using zrv_test::flat_loop;
using zrv_test::loop_points2;
using zrv_test::sampled_polygon;

namespace {

std::vector<Vec3> pts3_of(const ItemLoop& loop) {
  std::vector<Vec3> out;
  for (const auto& it : loop) out.push_back(it->p3);
  return out;
}

// A rectangle 40 x 2 sampled every 0.5: item 40 is (20, 0), item 124 is (20, 2).
std::vector<Vec3> strip_points() {
  return pts3_of(flat_loop(sampled_polygon({{0, 0}, {40, 0}, {40, 2}, {0, 2}}, 0.5)));
}

NeckCandidate candidate(long long i, long long j) {
  NeckCandidate c;
  c.i = i;
  c.j = j;
  return c;
}

}  // namespace

TEST(NeckContrast, ShiftSets) {
  const struct {
    long long max_shift;
    std::vector<long long> shifts;
    long long local_limit;
  } cases[] = {
      {20, {1, 4, 7, 10, 14, 17, 20}, 8},
      {5, {1, 2, 4, 5}, 2},
      {25, {1, 5, 9, 12, 18, 21, 25}, 10},
      {1, {1}, 1},
  };
  for (const auto& c : cases) {
    const ContrastShifts s = neck_contrast_shifts(c.max_shift, 1);
    EXPECT_EQ(s.shifts, c.shifts) << c.max_shift;
    EXPECT_EQ(s.local_limit, c.local_limit) << c.max_shift;
  }
  // The stride joins the set and raises the floor limit.
  const ContrastShifts s = neck_contrast_shifts(20, 9);
  EXPECT_EQ(s.shifts, (std::vector<long long>{4, 7, 9, 10, 14, 17, 20}));
  EXPECT_EQ(s.local_limit, 9);
}

TEST(NeckContrast, DegenerateAndIndexRules) {
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<Vec3> seven;
  for (int k = 0; k < 7; ++k) seven.push_back({std::cos(k * 0.9), std::sin(k * 0.9), 0});
  EXPECT_EQ(_neck_local_contrast3(seven, 0, 3), (LocalContrast{1, 1, 1, 1, 1, 0}));

  const std::vector<Vec3> strip = strip_points();
  const long long n = static_cast<long long>(strip.size());
  ASSERT_EQ(n, 168);
  EXPECT_EQ(_neck_local_contrast3(strip, 5, 5 + n), (LocalContrast{inf, inf, inf, 1, 1, 0}));
  std::vector<Vec3> twin = strip;
  twin[124] = twin[40];
  EXPECT_EQ(_neck_local_contrast3(twin, 40, 124), (LocalContrast{inf, inf, inf, 1, 1, 0}));
  // Index -1 is the last point, n + 2 is point 2, 3.9 is point 3.
  EXPECT_EQ(_neck_local_contrast3(strip, -1, 80), _neck_local_contrast3(strip, n - 1, 80));
  EXPECT_EQ(_neck_local_contrast3(strip, n + 2, 80), _neck_local_contrast3(strip, 2, 80));
  EXPECT_EQ(_neck_local_contrast3(strip, 3.9, 80), _neck_local_contrast3(strip, 3, 80));
  // Neighbours skip every shift.
  EXPECT_EQ(_neck_local_contrast3(strip, 10, 11), (LocalContrast{1, 1, 1, 1, 1, 1}));
  EXPECT_EQ(_neck_local_contrast3(strip, 10, 12), (LocalContrast{1, 1, 1, 1, 1, 1}));
  // A stride of 0 or below counts as 1.
  EXPECT_EQ(_neck_local_contrast3(strip, 40, 124, 0), _neck_local_contrast3(strip, 40, 124, 1));
  EXPECT_EQ(_neck_local_contrast3(strip, 40, 124, -4), _neck_local_contrast3(strip, 40, 124, 1));
}

TEST(NeckContrast, UniformStripHasNoContrastAndSidesSwap) {
  const std::vector<Vec3> strip = strip_points();
  const LocalContrast across = _neck_local_contrast3(strip, 40, 124);
  EXPECT_NEAR(across.contrast, 1.0, 1e-12);
  EXPECT_NEAR(across.floor_a, 1.0, 1e-12);
  EXPECT_NEAR(across.floor_b, 1.0, 1e-12);
  EXPECT_EQ(across.max_shift, 33);  // min(trunc(0.4 x 84), 168 // 5)
  // Swapping the ends swaps the sides.
  const LocalContrast ab = _neck_local_contrast3(strip, 30, 130);
  const LocalContrast ba = _neck_local_contrast3(strip, 130, 30);
  EXPECT_EQ(ab.contrast, ba.contrast);
  EXPECT_EQ(ab.side_a, ba.side_b);
  EXPECT_EQ(ab.side_b, ba.side_a);
  EXPECT_EQ(ab.floor_a, ba.floor_b);
  EXPECT_EQ(ab.floor_b, ba.floor_a);
  EXPECT_EQ(ab.max_shift, ba.max_shift);
  // A waist opens out: the dog-bone's neck has contrast far above 1.
  const ItemLoop bone = flat_loop(sampled_polygon(zrv_test::dog_bone_corners(), 0.25));
  const std::vector<Vec3> bp = pts3_of(bone);
  long long lo = -1, hi = -1;
  for (long long k = 0; k < static_cast<long long>(bp.size()); ++k) {
    if (bp[k][0] == 9.0 && bp[k][1] == 2.5) lo = k;
    if (bp[k][0] == 9.0 && bp[k][1] == 3.5) hi = k;
  }
  ASSERT_GE(lo, 0);
  ASSERT_GE(hi, 0);
  const LocalContrast waist = _neck_local_contrast3(bp, lo, hi);
  EXPECT_GT(waist.contrast, 2.0);
  EXPECT_NEAR(std::min(waist.floor_a, waist.floor_b), 1.0, 1e-12);
}

TEST(NeckCandidates, ValidityBoundaries) {
  const struct {
    const char* name;
    double score, disparity, contrast, floor_a, floor_b;
    bool valid;
  } cases[] = {
      {"contrast 1.17", 0.10, 1.0, 1.17, 0.9, 0.9, false},
      {"contrast 1.18", 0.10, 1.0, 1.18, 0.9, 0.9, true},
      {"floor a 0.81", 0.10, 1.0, 1.3, 0.81, 0.9, false},
      {"floor b 0.81", 0.10, 1.0, 1.3, 0.9, 0.81, false},
      {"floors 0.82", 0.10, 1.0, 1.3, 0.82, 0.82, true},
      {"score 0.12", 0.12, 1.0, 1.2, 0.9, 0.9, true},
      {"soft, lopsided", 0.28, 2.5, 1.2, 0.9, 0.9, true},
      {"soft, balanced", 0.28, 2.4, 1.2, 0.9, 0.9, false},
      {"prominent 1.5", 0.40, 1.2, 1.5, 0.9, 0.9, true},
      {"prominent 1.44", 0.40, 1.2, 1.44, 0.9, 0.9, false},
      {"prominent 1.45", 0.40, 1.2, 1.45, 0.9, 0.9, true},
      {"prominent score 0.433", 0.433, 1.2, 1.5, 0.9, 0.9, true},
      {"prominent score 0.436", 0.436, 1.2, 1.5, 0.9, 0.9, false},
  };
  for (const auto& c : cases) {
    const LocalContrast lc{c.contrast, c.contrast, 1.0, c.floor_a, c.floor_b, 3};
    EXPECT_EQ(neck_pair_valid(c.score, c.disparity, lc), c.valid) << c.name;
  }
  const double clear = neck_clear_contrast(1.18);
  EXPECT_EQ(clear, 1.25);
  NeckCandidate c = candidate(1, 9);
  c.valid = true;
  c.stationary_pair = true;
  c.contrast = 1.249;
  EXPECT_FALSE(neck_automatic_eligible(c, clear));
  c.contrast = 1.25;
  EXPECT_TRUE(neck_automatic_eligible(c, clear));
  c.stationary_pair = false;
  EXPECT_FALSE(neck_automatic_eligible(c, clear));
  EXPECT_FALSE(neck_automatic_eligible(std::nullopt, clear));
}

TEST(NeckCandidates, BasinsAndIndexDistance) {
  EXPECT_EQ(circular_index_distance(0, 199, 200), 1);
  EXPECT_EQ(circular_index_distance(5, 5, 200), 0);
  EXPECT_EQ(circular_index_distance(10, 150, 200), 60);
  EXPECT_TRUE(same_basin(candidate(10, 50), candidate(51, 12), 200, 2));
  EXPECT_FALSE(same_basin(candidate(10, 50), candidate(13, 50), 200, 2));
  EXPECT_TRUE(same_basin(candidate(10, 50), candidate(50, 10), 200, 2));
  EXPECT_TRUE(same_basin(candidate(199, 50), candidate(1, 48), 200, 2));
}

TEST(NeckCandidates, MetricsAreSymmetricAndContainmentIsCached) {
  const ItemLoop bone = flat_loop(sampled_polygon(zrv_test::dog_bone_corners(), 0.25));
  const std::vector<Vec2> poly2 = loop_points2(bone);
  NeckSearch ctx(bone, poly2, {});
  const long long n = ctx.n();
  int compared = 0;
  for (long long i = 0; i < n; i += 7) {
    for (long long j = i + 1; j < n; j += 11) {
      const auto ab = ctx.candidate_metrics(i, j);
      const auto ba = ctx.candidate_metrics(j, i);
      ASSERT_EQ(ab.has_value(), ba.has_value());
      if (!ab) continue;
      ++compared;
      EXPECT_EQ(ab->i, ba->j);
      EXPECT_EQ(ab->width, ba->width);
      EXPECT_NEAR(ab->arc_small, ba->arc_small, 1e-9);
      EXPECT_EQ(ab->contrast, ba->contrast);
      EXPECT_EQ(ab->contrast_side_a, ba->contrast_side_b);
      EXPECT_EQ(ab->local_floor_a, ba->local_floor_b);
      EXPECT_EQ(ab->stationary_pair, ba->stationary_pair);
      EXPECT_EQ(ab->valid, ba->valid);
    }
  }
  EXPECT_GT(compared, 20);
  EXPECT_FALSE(ctx.candidate_metrics(0, n).has_value());

  // (3, 7) and then (7, 3): one trial, one answer.
  const auto first = ctx.contained(candidate(3, 30));
  const auto again = ctx.contained(candidate(30, 3));
  EXPECT_EQ(ctx.containment_trials(), 1);
  EXPECT_EQ(first, again);
  // Cut items never end a neck.
  ItemLoop marked = bone;
  marked[5] = std::make_shared<LoopItem>(*bone[5]);
  marked[5]->cut = true;
  NeckSearch with_cut(marked, poly2, {});
  for (long long j = 0; j < n; ++j) EXPECT_FALSE(with_cut.candidate_metrics(5, j).has_value());
}

// A search measures each pair's contrast with shift sets it keeps per largest shift; they must
// give what the loop's own contrast gives, across the loop's start and with a stride above one.
TEST(NeckCandidates, KeptShiftSetsMeasureAsTheLoopsOwnContrast) {
  const ItemLoop bone = flat_loop(sampled_polygon(zrv_test::dog_bone_corners(6, 6, 1.5), 0.02));
  const std::vector<Vec2> poly2 = loop_points2(bone);
  NeckSearch ctx(bone, poly2, {});
  const long long n = ctx.n();
  ASSERT_GT(ctx.stride(), 1);
  const std::vector<Vec3> pts = pts3_of(bone);
  int measured = 0;
  for (long long i : {0LL, 1LL, n / 3, n - 2, n - 1}) {
    for (long long step = 1; step < n; step += 17) {
      const long long j = (i + step) % n;
      const auto c = ctx.candidate_metrics(static_cast<double>(i), static_cast<double>(j));
      if (!c) continue;
      ++measured;
      const LocalContrast lc =
          _neck_local_contrast3(pts, static_cast<double>(i), static_cast<double>(j), static_cast<double>(ctx.stride()));
      EXPECT_EQ(c->contrast, lc.contrast) << i << " " << j;
      EXPECT_EQ(c->contrast_side_a, lc.side_a);
      EXPECT_EQ(c->contrast_side_b, lc.side_b);
      EXPECT_EQ(c->local_floor_a, lc.floor_a);
      EXPECT_EQ(c->local_floor_b, lc.floor_b);
      EXPECT_EQ(c->contrast_shift, lc.max_shift);
    }
  }
  EXPECT_GT(measured, 50);
}


// The coarse pass leaves a pair unmeasured only when it is wider than the bar and cannot be
// valid; every other pair gets the very record the full measure gives. Over loops with and
// without a neck, every pair, and bars from below the narrowest pair to above the widest.
TEST(NeckCandidates, CoarseScreenDropsOnlyWideInvalidPairs) {
  const ItemLoop loops[] = {
      flat_loop(sampled_polygon(zrv_test::dog_bone_corners(6, 6, 1.0), 0.25)),
      flat_loop(sampled_polygon(zrv_test::dog_bone_corners(6, 6, 1.5), 0.1)),
      flat_loop(sampled_polygon({{0, 0}, {30, 0}, {30, 3}, {0, 3}}, 0.25)),
      flat_loop(zrv_test::ellipse_outline(15, 3, 300)),
  };
  for (const ItemLoop& loop : loops) {
    const std::vector<Vec2> poly2 = loop_points2(loop);
    NeckSearch ctx(loop, poly2, {});
    const long long n = ctx.n();
    int screened = 0;
    for (const std::optional<double> bar : {std::optional<double>{}, std::optional<double>{0.0},
                                            std::optional<double>{1.2}, std::optional<double>{4.0},
                                            std::optional<double>{1e9}}) {
      for (long long i = 0; i < n; ++i) {
        for (long long j = 0; j < n; ++j) {
          const auto full = ctx.metrics_at(i, j);
          const auto coarse = ctx.coarse_metrics_at(i, j, bar);
          ASSERT_EQ(full.has_value(), coarse.has_value()) << i << " " << j;
          if (!full) continue;
          if (coarse->screened) {
            ++screened;
            ASSERT_TRUE(bar.has_value());
            EXPECT_GT(full->width, *bar) << i << " " << j;
            EXPECT_FALSE(full->valid) << i << " " << j;
            continue;
          }
          const NeckCandidate& c = coarse->candidate;
          EXPECT_EQ(c.i, full->i);
          EXPECT_EQ(c.j, full->j);
          EXPECT_EQ(c.width, full->width);
          EXPECT_EQ(c.score, full->score);
          EXPECT_EQ(c.arc_small, full->arc_small);
          EXPECT_EQ(c.arc_big, full->arc_big);
          EXPECT_EQ(c.disparity, full->disparity);
          EXPECT_EQ(c.contrast, full->contrast);
          EXPECT_EQ(c.contrast_side_a, full->contrast_side_a);
          EXPECT_EQ(c.contrast_side_b, full->contrast_side_b);
          EXPECT_EQ(c.local_floor_a, full->local_floor_a);
          EXPECT_EQ(c.local_floor_b, full->local_floor_b);
          EXPECT_EQ(c.contrast_shift, full->contrast_shift);
          EXPECT_EQ(c.valid, full->valid);
          EXPECT_EQ(c.stationary_pair, full->stationary_pair);
        }
      }
    }
    // The screen does drop pairs here, so the comparison above is not empty on that side.
    EXPECT_GT(screened, 0);
  }
}
// The ranking decides part by part: a later part counts only where every earlier one ties, and a
// part that compares neither way (two infinite side contrasts) passes to the next.
TEST(NeckCandidates, RankingTakesItsPartsInOrder) {
  const double inf = std::numeric_limits<double>::infinity();
  auto c = [](double width, double score, double contrast, double side_a, double side_b, long long i, long long j) {
    return NeckCandidate{.i = i,
                         .j = j,
                         .width = width,
                         .score = score,
                         .contrast = contrast,
                         .contrast_side_a = side_a,
                         .contrast_side_b = side_b};
  };
  const struct {
    NeckCandidate a, b;
    bool less;
  } cases[] = {
      {c(1, 9, 1, 1, 1, 9, 9), c(2, 0, 9, 1, 1, 0, 0), true},    // narrower wins over all else
      {c(1, 1, 1, 1, 1, 9, 9), c(1, 2, 9, 1, 1, 0, 0), true},    // then the smaller score
      {c(1, 1, 3, 1, 1, 9, 9), c(1, 1, 2, 1, 1, 0, 0), true},    // then the larger contrast
      {c(1, 1, 2, 2, 2, 9, 9), c(1, 1, 2, 1, 3, 0, 0), true},    // then the more balanced sides
      {c(1, 1, 2, 1, 1, 3, 9), c(1, 1, 2, 1, 1, 4, 0), true},    // then the smaller i
      {c(1, 1, 2, 1, 1, 3, 4), c(1, 1, 2, 1, 1, 3, 5), true},    // then the smaller j
      {c(1, 1, 2, 1, 1, 3, 5), c(1, 1, 2, 1, 1, 3, 5), false},   // the same pair is not less
      {c(0, 0, inf, inf, inf, 3, 5), c(0, 0, inf, inf, inf, 4, 1), true},  // NaN balance passes to i
      {c(0, 0, inf, inf, inf, 4, 1), c(0, 0, inf, inf, inf, 3, 5), false},
  };
  for (const auto& t : cases) {
    EXPECT_EQ(neck_width_less(t.a, t.b), t.less) << t.a.width << " " << t.a.i << " " << t.a.j;
    if (t.less) {
      EXPECT_FALSE(neck_width_less(t.b, t.a));
    }
  }
}

TEST(NeckSearchSizes, StridesAndContainmentLimits) {
  EXPECT_EQ(neck_search_stride(799), 1);
  EXPECT_EQ(neck_search_stride(800), 2);
  EXPECT_EQ(neck_search_stride(1200), 3);
  EXPECT_EQ(neck_containment_limit(200), 384);
  EXPECT_EQ(neck_containment_limit(13020), 384);
  EXPECT_EQ(neck_containment_limit(13021), 383);
  EXPECT_EQ(neck_containment_limit(76923), 65);
  EXPECT_EQ(neck_containment_limit(76924), 64);
}

TEST(NeckSearchRun, FindsTheDogBoneNeckAndNothingOnStripsOrEllipses) {
  for (double neck_w : {1.0, 1.5}) {
    for (double spacing : {0.25, 0.1}) {
      const ItemLoop bone =
          flat_loop(sampled_polygon(zrv_test::dog_bone_corners(6, 6, neck_w), spacing));
      NeckSearchDiagnostics d;
      const auto neck = _find_neck(bone, loop_points2(bone), 0.12, 0.01, 0.28, 2.5, 1.18, 0.82,
                                   0.42, 1.45, &d);
      ASSERT_TRUE(neck.has_value()) << neck_w << " " << spacing;
      const Vec3 a = bone[neck->first]->p3, b = bone[neck->second]->p3;
      // Across the neck: both ends inside the neck's length, on opposite sides.
      EXPECT_GE(std::min(a[0], b[0]), 6.0);
      EXPECT_LE(std::max(a[0], b[0]), 12.0);
      EXPECT_NEAR(_dist(a, b), neck_w, spacing);
      EXPECT_EQ(d.fired_width, _dist(a, b));
      EXPECT_EQ(d.fired_i, neck->first);
      EXPECT_EQ(d.selection_rule, "shortest-valid-3d-width");
      EXPECT_EQ(d.automatic_confidence, true);
      ASSERT_TRUE(d.top.has_value());
      EXPECT_LE(d.top->size(), 12u);
      EXPECT_EQ(d.top->front().width, py_round(_dist(a, b), 4));
      EXPECT_GE(*d.valid_coarse_candidate_count, 1);
      EXPECT_LE(*d.containment_trial_count, *d.containment_trial_limit);
    }
  }
  // No waist: a uniform strip and an elongated ellipse. The diagnostics still describe the
  // narrowest candidate, and keys of the second block keep what the record held.
  const ItemLoop strip = flat_loop(sampled_polygon({{0, 0}, {30, 0}, {30, 3}, {0, 3}}, 0.25));
  NeckSearchDiagnostics d;
  d.fired_score = 42.0;
  d.automatic_confidence = false;
  EXPECT_FALSE(_find_neck(strip, loop_points2(strip), 0.12, 0.01, 0.28, 2.5, 1.18, 0.82, 0.42,
                          1.45, &d)
                   .has_value());
  EXPECT_TRUE(d.coarse_candidate_count.has_value());
  EXPECT_EQ(d.fired_score, 42.0);
  EXPECT_EQ(d.automatic_confidence, false);
  EXPECT_FALSE(d.fired_i.has_value());
  const ItemLoop ellipse = flat_loop(zrv_test::ellipse_outline(15, 3, 400));
  EXPECT_FALSE(_find_neck(ellipse, loop_points2(ellipse)).has_value());
}

// With no valid pair the search reports the coarse pass itself: the pair shown is the first of
// the ranked coarse pairs, and the top records are the ranked list's first twelve.
TEST(NeckSearchRun, WithNothingValidItReportsTheRankedCoarsePairs) {
  const ItemLoop strip = flat_loop(sampled_polygon({{0, 0}, {30, 0}, {30, 3}, {0, 3}}, 0.25));
  const std::vector<Vec2> poly2 = loop_points2(strip);
  NeckSearchDiagnostics d;
  ASSERT_FALSE(_find_neck(strip, poly2, 0.12, 0.01, 0.28, 2.5, 1.18, 0.82, 0.42, 1.45, &d).has_value());
  ASSERT_EQ(d.metric_valid_coarse_candidate_count, 0);

  NeckSearch ctx(strip, poly2, {});
  std::vector<NeckCandidate> ranked;
  for (long long a = 0; a < ctx.n(); a += ctx.stride())
    for (long long b = a + ctx.stride(); b < ctx.n(); b += ctx.stride())
      if (const auto c = ctx.candidate_metrics(static_cast<double>(a), static_cast<double>(b))) ranked.push_back(*c);
  std::stable_sort(ranked.begin(), ranked.end(), neck_width_less);
  ASSERT_EQ(d.coarse_candidate_count, static_cast<long long>(ranked.size()));
  ASSERT_GT(ranked.size(), 12u);
  EXPECT_EQ(d.i, ranked.front().i);
  EXPECT_EQ(d.j, ranked.front().j);
  EXPECT_EQ(d.width, ranked.front().width);
  ASSERT_TRUE(d.top.has_value());
  ASSERT_EQ(d.top->size(), 12u);
  for (std::size_t k = 0; k < 12; ++k) {
    EXPECT_EQ((*d.top)[k].i, ranked[k].i) << k;
    EXPECT_EQ((*d.top)[k].j, ranked[k].j) << k;
    EXPECT_EQ((*d.top)[k].width, py_round(ranked[k].width, 4)) << k;
  }
}

TEST(NeckSearchRun, EarlyReturnsLeaveTheRecordUntouched) {
  NeckSearchDiagnostics d;
  EXPECT_FALSE(_find_neck({}, {}, 0.12, 0.01, 0.28, 2.5, 1.18, 0.82, 0.42, 1.45, &d));
  const ItemLoop one = flat_loop({{1, 1}});
  EXPECT_FALSE(_find_neck(one, loop_points2(one), 0.12, 0.01, 0.28, 2.5, 1.18, 0.82, 0.42, 1.45, &d));
  const ItemLoop same = flat_loop({{1, 1}, {1, 1}, {1, 1}});
  EXPECT_FALSE(_find_neck(same, loop_points2(same), 0.12, 0.01, 0.28, 2.5, 1.18, 0.82, 0.42, 1.45, &d));
  // Fewer than 12 items: min_arc exceeds half the perimeter, no candidate at all.
  const ItemLoop eleven = flat_loop(zrv_test::ellipse_outline(5, 1, 11));
  EXPECT_FALSE(
      _find_neck(eleven, loop_points2(eleven), 0.12, 0.01, 0.28, 2.5, 1.18, 0.82, 0.42, 1.45, &d));
  EXPECT_FALSE(d.coarse_candidate_count.has_value());
  EXPECT_FALSE(d.top.has_value());
}

// A C-shaped outline: two arms 1 wide from x = 13 to 21 on a spine 1.5 wide, as the lever's face 5
// has. The long sides carry nodes at x = 13 + k d on both sides of the arms, so node pairs across
// an arm are exactly 1 wide, and the one nearest the spine, a little beside the arm's inner
// corner, wins. A cut there leaves a sliver of the arm's side to the spine's piece, whose layout
// rounds the corner off; the cut ends at the corner instead and stays across the arm.
namespace {

ItemLoop c_shaped_arms(double d) {
  std::vector<Vec2> p;
  auto along_x = [&](double y, double from, double to) {
    std::vector<double> xs;
    for (int k = 0; 13 + k * d < 22.5; ++k)
      if (const double x = 13 + k * d; x > std::min(from, to) + 1e-9 && x < std::max(from, to) - 1e-9) xs.push_back(x);
    if (from > to) std::reverse(xs.begin(), xs.end());
    for (double x : xs) p.push_back({x, y});
  };
  auto along_y = [&](double x, double from, double to) {
    const int m = static_cast<int>(std::ceil(std::abs(to - from) / d));
    for (int k = 1; k < m; ++k) p.push_back({x, from + (to - from) * k / m});
  };
  p.push_back({13, 0});
  along_x(0, 13, 22.5);
  p.push_back({22.5, 0});
  along_y(22.5, 0, 8);
  p.push_back({22.5, 8});
  along_x(8, 22.5, 13);
  p.push_back({13, 8});
  along_y(13, 8, 7);
  p.push_back({13, 7});
  along_x(7, 13, 21);
  p.push_back({21, 7});
  along_y(21, 7, 1);
  p.push_back({21, 1});
  along_x(1, 21, 13);
  p.push_back({13, 1});
  along_y(13, 1, 0);
  return flat_loop(p);
}

}  // namespace

TEST(NeckSearchRun, ACutBesideAnInnerCornerEndsAtTheCorner) {
  const std::vector<Vec2> inner_corners = {{21, 1}, {21, 7}};
  for (double d : {0.31667, 0.29, 0.23, 0.19}) {
    SCOPED_TRACE(d);
    const ItemLoop loop = c_shaped_arms(d);
    NeckSearchDiagnostics diag;
    const auto neck = _find_neck(loop, loop_points2(loop), 0.12, 0.01, 0.28, 2.5, 1.18, 0.82, 0.42, 1.45, &diag);
    ASSERT_TRUE(neck.has_value());
    const Vec3 a = loop[neck->first]->p3, b = loop[neck->second]->p3;
    auto at_inner_corner = [&](const Vec3& q) {
      return std::any_of(inner_corners.begin(), inner_corners.end(),
                         [&](const Vec2& c) { return std::hypot(q[0] - c[0], q[1] - c[1]) < 1e-9; });
    };
    EXPECT_TRUE(at_inner_corner(a) || at_inner_corner(b)) << a[0] << "," << a[1] << " " << b[0] << "," << b[1];
    // Across an arm: one end on each of its sides, no wider than the arm by more than a node step.
    EXPECT_NEAR(std::abs(a[1] - b[1]), 1.0, 1e-9);
    EXPECT_LE(_dist(a, b), std::hypot(1.0, d));
    EXPECT_EQ(diag.fired_i, neck->first);
    EXPECT_EQ(diag.fired_width, _dist(a, b));
  }
}
