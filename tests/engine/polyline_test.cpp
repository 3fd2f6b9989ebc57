#include <gtest/gtest.h>

#include <cmath>

#include "zr_vantro_engine/errors.hpp"
#include "zr_vantro_engine/polyline.hpp"

using namespace zr_vantro_engine;

namespace {
void expect_vec_near(const Vec3& a, const Vec3& b, double tol = 1e-12) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], tol) << "component " << i;
}
const std::vector<Vec3> kTent{{0, 0, 0}, {1, 1, 0}, {2, 0, 0}};
const std::vector<Vec3> kKinked{{0, 0, 0}, {0.3, 0.2, 0}, {0.6, 0, 0}, {10, 0, 0}};

// A closed square loop of side `side` with `per_side` samples per side, counter-clockwise
// from (0,0) in the plane z = 0.
std::vector<Vec3> square_loop(int per_side, double side = 1.0) {
  std::vector<Vec3> out;
  const Vec3 c[4] = {{0, 0, 0}, {side, 0, 0}, {side, side, 0}, {0, side, 0}};
  for (int s = 0; s < 4; ++s)
    for (int k = 0; k < per_side; ++k) {
      const double t = double(k) / per_side;
      const Vec3& a = c[s];
      const Vec3& b = c[(s + 1) % 4];
      out.push_back({a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, 0.0});
    }
  return out;
}

// Distance of p from the closed polygonal loop.
double dist_to_loop(const Vec3& p, const std::vector<Vec3>& loop) {
  double best = INFINITY;
  for (std::size_t i = 0; i < loop.size(); ++i)
    best = std::min(best, _point_segment_distance3(p, loop[i], loop[(i + 1) % loop.size()]));
  return best;
}
}  // namespace

// ---- measures and equal-arc resampling --------------------------------------------------------

TEST(PolylineMeasures, CumulativeLengths) {
  const std::vector<Vec2> sq{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  EXPECT_EQ(cumulative_lengths2(sq), (std::vector<double>{0, 1, 2, 3, 4}));
  EXPECT_EQ(cumulative_lengths2(sq, false), (std::vector<double>{0, 1, 2, 3}));
  EXPECT_EQ(cumulative_lengths2(std::vector<Vec2>{{2, 2}}), (std::vector<double>{0, 0}));
  EXPECT_EQ(cumulative_lengths2(std::vector<Vec2>{}), (std::vector<double>{0}));
  EXPECT_EQ(cumulative_lengths2(std::vector<Vec2>{}, false), (std::vector<double>{0}));
  // A third coordinate is ignored.
  EXPECT_EQ(cumulative_lengths2(std::vector<Vec3>{{0, 0, 0}, {0, 0, 5}}, false),
            (std::vector<double>{0, 0}));
  EXPECT_EQ(polyline_length3({{0, 0, 0}, {3, 4, 0}, {3, 4, 12}}), 17.0);
  EXPECT_EQ(polyline_length3({{1, 2, 3}}), 0.0);
  EXPECT_EQ(polyline_length3({}), 0.0);
}

TEST(PolylineMeasures, EqualArcResampling) {
  const std::vector<Vec3> line{{0, 0, 0}, {10, 0, 0}};
  EXPECT_EQ(resample_polyline3(line, 3), (std::vector<Vec3>{{0, 0, 0}, {5, 0, 0}, {10, 0, 0}}));
  for (long long c : {0LL, 1LL, -4LL}) EXPECT_EQ(resample_polyline3(line, c), line);
  // A zero-length segment never produces a sample of its own; the sample at arc 1 lies on the
  // end of the first segment.
  const auto r = resample_polyline3({{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {3, 0, 0}}, 4);
  ASSERT_EQ(r.size(), 4u);
  for (int k = 0; k < 4; ++k) expect_vec_near(r[static_cast<std::size_t>(k)], {double(k), 0, 0});
  // Coincident points and a single point give copies of the first point.
  EXPECT_EQ(resample_polyline3({{1, 2, 3}, {1, 2, 3}}, 5), std::vector<Vec3>(5, Vec3{1, 2, 3}));
  EXPECT_EQ(resample_polyline3({{1, 2, 3}}, 0), std::vector<Vec3>(2, Vec3{1, 2, 3}));
  EXPECT_THROW(resample_polyline3({}, 4), DegenerateInputError);
}

TEST(PolylineMeasures, ResampledNodesAreEquallySpacedOnAnArc) {
  std::vector<Vec3> arc;
  for (int i = 0; i <= 200; ++i) {
    const double a = M_PI / 2 * i / 200.0;
    arc.push_back({5 * std::cos(a), 5 * std::sin(a), 0});
  }
  const auto r = resample_polyline3(arc, 11);
  ASSERT_EQ(r.size(), 11u);
  const double step = polyline_length3(arc) / 10.0;
  for (const Vec3& p : r) EXPECT_NEAR(std::hypot(p[0], p[1]), 5.0, 1e-3);  // on the arc
  // Arc lengths along the source between consecutive nodes are equal: the chord of each step
  // is the same.
  for (std::size_t k = 1; k < r.size(); ++k)
    EXPECT_NEAR(_dist(r[k - 1], r[k]), _dist(r[0], r[1]), 1e-6);
  EXPECT_NEAR(step, 5 * M_PI / 2 / 10.0, 1e-3);
  expect_vec_near(r.back(), arc.back());
}

// ---- division counts --------------------------------------------------------------------------

TEST(DivisionCounts, KnotSearch) {
  EXPECT_EQ(chordal_knots_open_polyline3(kTent, 1.0), (std::vector<long long>{0, 2}));
  EXPECT_EQ(chordal_knots_open_polyline3(kTent, 0.999), (std::vector<long long>{0, 1, 2}));
  const std::vector<Vec3> tie{{0, 0, 0}, {1, 1, 0}, {2, 1, 0}, {3, 0, 0}};
  EXPECT_EQ(chordal_knots_open_polyline3(tie, 0.5), (std::vector<long long>{0, 1, 3}));
  EXPECT_NEAR(_point_segment_distance3(tie[2], tie[1], tie[3]), 0.4472135955, 1e-9);
  EXPECT_EQ(chordal_knots_open_polyline3({}, 1.0), (std::vector<long long>{}));
  EXPECT_EQ(chordal_knots_open_polyline3({{1, 1, 1}}, 1.0), (std::vector<long long>{0}));
  const std::vector<Vec3> same(5, Vec3{2, 2, 2});
  EXPECT_EQ(chordal_knots_open_polyline3(same, 0.1), (std::vector<long long>{0, 4}));
  // A tolerance of 0 or below acts as 1e-12: a point 1e-11 off the chord splits, 1e-13 not.
  EXPECT_EQ(chordal_knots_open_polyline3({{0, 0, 0}, {1, 1e-11, 0}, {2, 0, 0}}, -1.0).size(), 3u);
  EXPECT_EQ(chordal_knots_open_polyline3({{0, 0, 0}, {1, 1e-13, 0}, {2, 0, 0}}, 0.0).size(), 2u);
  for (const auto& p : {std::vector<Vec3>{}, std::vector<Vec3>{{1, 1, 1}}, std::vector<Vec3>{{0, 0, 0}, {1, 0, 0}}})
    EXPECT_EQ(tolerance_divisions_open_polyline3(p, 0.1), 1);
  EXPECT_EQ(tolerance_divisions_open_polyline3(same, 0.1), 1);
  EXPECT_EQ(tolerance_divisions_open_polyline3(kKinked, 0.05), 3);
}

TEST(DivisionCounts, KnotSearchKeepsEveryPointWithinTheTolerance) {
  std::vector<Vec3> wave;
  for (int i = 0; i <= 400; ++i) wave.push_back({i * 0.05, std::sin(i * 0.05), 0.3 * std::cos(i * 0.11)});
  for (double tol : {0.1, 0.01, 0.001}) {
    const auto k = chordal_knots_open_polyline3(wave, tol);
    EXPECT_EQ(k.front(), 0);
    EXPECT_EQ(k.back(), 400);
    for (std::size_t s = 0; s + 1 < k.size(); ++s)
      for (long long i = k[s] + 1; i < k[s + 1]; ++i)
        EXPECT_LE(_point_segment_distance3(wave[i], wave[k[s]], wave[k[s + 1]]), tol);
  }
  EXPECT_LT(chordal_knots_open_polyline3(wave, 0.1).size(), chordal_knots_open_polyline3(wave, 0.001).size());
}

TEST(DivisionCounts, PointSegmentDistance) {
  EXPECT_EQ(_point_segment_distance3({5, 5, 0}, {0, 0, 0}, {10, 0, 0}), 5.0);
  EXPECT_EQ(_point_segment_distance3({-3, 4, 0}, {0, 0, 0}, {10, 0, 0}), 5.0);
  EXPECT_EQ(_point_segment_distance3({13, 4, 0}, {0, 0, 0}, {10, 0, 0}), 5.0);
  EXPECT_EQ(_point_segment_distance3({3, 4, 0}, {0, 0, 0}, {0, 0, 0}), 5.0);
}

TEST(DivisionCounts, UniformChordErrorIsNotMonotonic) {
  EXPECT_DOUBLE_EQ(uniform_chord_error_open_polyline3(kTent, 1), 1.0);
  EXPECT_NEAR(uniform_chord_error_open_polyline3(kTent, 2), 0.0, 1e-15);
  EXPECT_NEAR(uniform_chord_error_open_polyline3(kTent, 3), 1.0 / 3.0, 1e-12);
  EXPECT_DOUBLE_EQ(uniform_chord_error_open_polyline3(kTent, 0), 1.0);
  EXPECT_DOUBLE_EQ(uniform_chord_error_open_polyline3(kTent, -5), 1.0);
  EXPECT_DOUBLE_EQ(uniform_chord_error_open_polyline3(kTent, 1.9), 1.0);
  EXPECT_EQ(uniform_chord_error_open_polyline3({{1, 1, 1}}, 4), 0.0);
  EXPECT_EQ(uniform_chord_error_open_polyline3(std::vector<Vec3>(4, Vec3{1, 1, 1}), 4), 0.0);
}

TEST(DivisionCounts, EqualArcCountSearchSequence) {
  auto r = uniform_tolerance_divisions_search(kKinked, 0.05);
  EXPECT_EQ(r.tried, (std::vector<long long>{3, 5, 7, 10, 14, 19, 26, 20, 21, 22, 23, 24, 25}));
  EXPECT_EQ(r.divisions, 25);
  EXPECT_TRUE(r.met);
  EXPECT_EQ(uniform_tolerance_divisions_open_polyline3(kKinked, 0.05), 25);
  EXPECT_LE(uniform_chord_error_open_polyline3(kKinked, 25), 0.05);
  EXPECT_GT(uniform_chord_error_open_polyline3(kKinked, 24), 0.05);

  r = uniform_tolerance_divisions_search(kKinked, 0.001, 20);
  EXPECT_EQ(r.tried, (std::vector<long long>{3, 5, 7, 10, 14, 19, 20}));
  EXPECT_EQ(r.divisions, 20);
  EXPECT_FALSE(r.met);  // the limit, not a passing count
  r = uniform_tolerance_divisions_search(kKinked, 0.001, 0);
  EXPECT_EQ(r.divisions, 1);
  EXPECT_FALSE(r.met);
  EXPECT_EQ(uniform_tolerance_divisions_open_polyline3(kKinked, 0.001, 20.7), 20);

  EXPECT_EQ(uniform_tolerance_divisions_open_polyline3({}, 0.1), 1);
  EXPECT_EQ(uniform_tolerance_divisions_open_polyline3({{0, 0, 0}}, 0.1), 1);
  EXPECT_EQ(uniform_tolerance_divisions_open_polyline3(std::vector<Vec3>(6, Vec3{3, 3, 3}), 0.1), 1);
  // A straight line passes at once.
  EXPECT_EQ(uniform_tolerance_divisions_open_polyline3({{0, 0, 0}, {5, 0, 0}, {10, 0, 0}}, 0.0), 1);
}

TEST(DivisionCounts, EqualArcCountMeetsTheToleranceOnACircle) {
  // A quarter circle of radius 5: the chord sagitta of an equal division into D parts is
  // r (1 - cos(theta / 2D)); the search's count passes and its error is within the tolerance.
  std::vector<Vec3> arc;
  for (int i = 0; i <= 2000; ++i) {
    const double a = M_PI / 2 * i / 2000.0;
    arc.push_back({5 * std::cos(a), 5 * std::sin(a), 0});
  }
  for (double tol : {1e-2, 1e-3}) {
    const auto r = uniform_tolerance_divisions_search(arc, tol);
    EXPECT_TRUE(r.met);
    EXPECT_LE(uniform_chord_error_open_polyline3(arc, double(r.divisions)), tol);
    const double needed = (M_PI / 2) / (2 * std::acos(1 - tol / 5));  // continuous minimum
    EXPECT_GE(r.divisions, static_cast<long long>(std::floor(needed)));
    // The adaptive count is where the search starts and its lower bound.
    EXPECT_EQ(r.tried.front(), tolerance_divisions_open_polyline3(arc, tol));
    EXPECT_GE(r.divisions, r.tried.front());
  }
}

// ---- canonical edge resampling ----------------------------------------------------------------

TEST(CanonicalEdge, UniformRoute) {
  const std::vector<Vec3> line{{0, 0, 0}, {10, 0, 0}};
  for (const auto& [tol, adaptive] : {std::pair{0.5, false}, std::pair{0.0, true}, std::pair{-1.0, true}}) {
    const auto r = canonical_resample_open_polyline3(line, 4, tol, adaptive);
    ASSERT_EQ(r.size(), 5u);
    for (int k = 0; k <= 4; ++k) expect_vec_near(r[static_cast<std::size_t>(k)], {2.5 * k, 0, 0});
  }
  EXPECT_EQ(canonical_resample_open_polyline3(line, 0, 0, false), line);
  EXPECT_EQ(canonical_resample_open_polyline3(line, -3, 0, false), line);
  EXPECT_EQ(canonical_resample_open_polyline3(line, 2.9, 0, false).size(), 3u);
  EXPECT_TRUE(canonical_resample_open_polyline3({}, 5).empty());
  EXPECT_EQ(canonical_resample_open_polyline3({{1, 2, 3}}, 3), std::vector<Vec3>(4, Vec3{1, 2, 3}));
  EXPECT_EQ(canonical_resample_open_polyline3(std::vector<Vec3>(3, Vec3{1, 2, 3}), 2, 0.1, true),
            std::vector<Vec3>(3, Vec3{1, 2, 3}));
  // End nodes are bit-identical copies of the input ends, also where interpolation would
  // round them differently.
  std::vector<Vec3> arc;
  for (int i = 0; i <= 37; ++i) {
    const double a = 1.3 * i / 37.0;
    arc.push_back({7.1 * std::cos(a), 7.1 * std::sin(a), 0.1 * i});
  }
  for (bool adaptive : {false, true}) {
    const auto r = canonical_resample_open_polyline3(arc, 9, 0.01, adaptive);
    EXPECT_EQ(r.front(), arc.front());
    EXPECT_EQ(r.back(), arc.back());
  }
}

TEST(CanonicalEdge, AdaptiveRouteBisectsTheLongestInterval) {
  // Knots only at the ends (a straight line), L = 8.
  const std::vector<Vec3> line{{0, 0, 0}, {2, 0, 0}, {8, 0, 0}};
  auto xs = [](const std::vector<Vec3>& r) {
    std::vector<double> x;
    for (const Vec3& p : r) x.push_back(p[0]);
    return x;
  };
  EXPECT_EQ(xs(canonical_resample_open_polyline3(line, 3, 0.1, true)), (std::vector<double>{0, 2, 4, 8}));
  EXPECT_EQ(xs(canonical_resample_open_polyline3(line, 4, 0.1, true)), (std::vector<double>{0, 2, 4, 6, 8}));
  // Knots forming five intervals: six nodes at the knots, nothing bisected, count raised.
  const std::vector<Vec3> zig{{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, 1, 0}, {4, 0, 0}, {5, 1, 0}};
  const auto r = canonical_resample_open_polyline3(zig, 2, 0.1, true);
  ASSERT_EQ(r.size(), 6u);
  for (std::size_t k = 0; k < 6; ++k) expect_vec_near(r[k], zig[k]);
  // Repeated points do not divide by zero.
  const auto d = canonical_resample_open_polyline3({{0, 0, 0}, {0, 0, 0}, {4, 0, 0}, {4, 0, 0}}, 4, 0.1, true);
  ASSERT_EQ(d.size(), 5u);
  for (const Vec3& p : d) EXPECT_TRUE(std::isfinite(p[0]));
  expect_vec_near(d[2], {2, 0, 0});
}

// ---- closed-loop decimation ---------------------------------------------------------------------

TEST(Decimation, SmallLoopsComeBackWhole) {
  const auto sq = square_loop(6);  // 24 points
  EXPECT_EQ(decimate_closed_loop3_tol(sq, 0.1), sq);
  EXPECT_TRUE(decimate_closed_loop3_tol({}, 0.1).empty());
  const auto five = square_loop(2);  // 8 points
  EXPECT_EQ(decimate_closed_loop3_tol(five, 0.1, 8), five);
  EXPECT_EQ(decimate_closed_loop3_tol(five, 0.1, 2).size(), 4u);  // min_pts 2 acts as 4
}

TEST(Decimation, KeepsTheCornersOfASquare) {
  const auto sq = square_loop(10);  // 40 points, corners at 0, 10, 20, 30
  const auto r = decimate_closed_loop3_tol(sq, 1e-6, 4);
  EXPECT_EQ(r, (std::vector<Vec3>{sq[0], sq[10], sq[20], sq[30]}));
  // Every dropped point lies within the tolerance of the kept outline.
  const auto wobbly = [] {
    std::vector<Vec3> v;
    for (int i = 0; i < 300; ++i) {
      const double a = 2 * M_PI * i / 300;
      v.push_back({(3 + 0.2 * std::sin(5 * a)) * std::cos(a), (3 + 0.2 * std::sin(5 * a)) * std::sin(a), 0});
    }
    return v;
  }();
  const auto kept = decimate_closed_loop3_tol(wobbly, 0.01, 8);
  EXPECT_LT(kept.size(), wobbly.size());
  EXPECT_EQ(kept.front(), wobbly.front());
  for (const Vec3& p : wobbly) EXPECT_LE(dist_to_loop(p, kept), 0.01 + 1e-12);
}

TEST(Decimation, FillOfTheLargestIndexGap) {
  // A flat loop out and back along x: the tolerance keeps 0 and the far point 15 only.
  std::vector<Vec3> flat;
  for (int i = 0; i <= 15; ++i) flat.push_back({double(i), 0, 0});
  for (int i = 16; i < 30; ++i) flat.push_back({double(30 - i), 0, 0});
  const auto r = decimate_closed_loop3_tol(flat, 0.1, 4);
  EXPECT_EQ(r, (std::vector<Vec3>{flat[0], flat[7], flat[15], flat[22]}));
  // Coincident points: the split is at point 1, and the fill reaches the minimum.
  const std::vector<Vec3> same(30, Vec3{1, 1, 1});
  EXPECT_EQ(decimate_closed_loop3_tol(same, 0.1, 6).size(), 6u);
}

TEST(Decimation, MinimumSpacingFilter) {
  // A 40-point square whose corner neighbours sit 0.02 from their corners: with a tolerance
  // that keeps them, the spacing filter drops the close ones.
  std::vector<Vec3> loop;
  const Vec3 c[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  for (int s = 0; s < 4; ++s) {
    const Vec3& a = c[s];
    const Vec3& b = c[(s + 1) % 4];
    for (double t : {0.0, 0.02, 0.2, 0.4, 0.5, 0.6, 0.8, 0.98, 0.99, 0.995})
      loop.push_back({a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t + (t > 0 && t < 1 ? 1e-3 * std::sin(40 * t) : 0), 0});
  }
  const auto all = decimate_closed_loop3_tol(loop, 1e-9, 4);
  const auto thin = decimate_closed_loop3_tol(loop, 1e-9, 4, 0.1);
  EXPECT_LT(thin.size(), all.size());
  for (std::size_t k = 1; k < thin.size(); ++k) EXPECT_GE(_dist(thin[k - 1], thin[k]), 0.1);
  EXPECT_GE(_dist(thin.front(), thin.back()), 0.1);
  EXPECT_EQ(thin.front(), loop.front());
  // A spacing that leaves fewer than the minimum rebuilds from the tolerance-kept points.
  const auto big = decimate_closed_loop3_tol(loop, 1e-9, 30, 10.0);
  EXPECT_EQ(big.size(), 30u);
  // A negative spacing keeps every point.
  EXPECT_EQ(decimate_closed_loop3_tol(loop, 1e-9, 4, -1.0), all);
  // Exactly min_spacing apart stays.
  std::vector<Vec3> ring;
  for (int i = 0; i < 30; ++i) ring.push_back({double(i % 10), double(i / 10) * 7.0 * (i % 2), 0});
  const auto a = decimate_closed_loop3_tol(ring, 1e-9, 4);
  const auto b = decimate_closed_loop3_tol(ring, 1e-9, 4, _dist(a[0], a[1]));
  EXPECT_EQ(b[1], a[1]);
}

// ---- feature-spacing resampling -----------------------------------------------------------------

TEST(FeatureSpacing, CopiesAndCounts) {
  const auto seven = square_loop(2);  // 8 points
  std::vector<Vec3> six(seven.begin(), seven.begin() + 6);
  EXPECT_EQ(feature_spacing_resample_closed_loop3(six, 0.01, 50), six);
  // Count below 8 acts as 8, which is not above the 8 knots: a copy.
  EXPECT_EQ(feature_spacing_resample_closed_loop3(seven, 0.01, 3), seven);
  EXPECT_EQ(feature_spacing_resample_closed_loop3(seven, 0.01, 8), seven);
  const auto nine = feature_spacing_resample_closed_loop3(seven, 0.01, 9);
  ASSERT_EQ(nine.size(), 9u);
  EXPECT_EQ(nine.front(), seven.front());
  const auto sq = square_loop(25);
  for (const Vec3& p : nine) EXPECT_LT(dist_to_loop(p, sq), 1e-12);
  EXPECT_EQ(feature_spacing_resample_closed_loop3(square_loop(25), 1e-6, 12.9).size(), 12u);
}

TEST(FeatureSpacing, PointsFollowTheFeatures) {
  // A rounded rectangle 10 x 4 with fillets of radius 0.5: the fillets hold most knots, so they
  // get more samples per length than the straight runs.
  std::vector<Vec3> loop;
  const double w = 10, h = 4, r = 0.5;
  const Vec3 centres[4] = {{w - r, r, 0}, {w - r, h - r, 0}, {r, h - r, 0}, {r, r, 0}};
  for (int c = 0; c < 4; ++c) {
    const Vec3& a = centres[c];
    const Vec3& b = centres[(c + 1) % 4];
    const double a0 = -M_PI / 2 + c * M_PI / 2;
    for (int k = 0; k < 40; ++k) {  // straight run into corner c
      const double t = k / 40.0;
      const Vec3 from = centres[(c + 3) % 4];
      const double ox = r * std::cos(a0), oy = r * std::sin(a0);
      loop.push_back({from[0] + ox + (a[0] - from[0]) * t, from[1] + oy + (a[1] - from[1]) * t, 0});
    }
    for (int k = 0; k < 20; ++k) {
      const double ang = a0 + M_PI / 2 * k / 20.0;
      loop.push_back({a[0] + r * std::cos(ang), a[1] + r * std::sin(ang), 0});
    }
    (void)b;
  }
  const auto out = feature_spacing_resample_closed_loop3(loop, 0.002, 120);
  ASSERT_EQ(out.size(), 120u);
  EXPECT_EQ(out.front(), loop.front());
  for (const Vec3& p : out) EXPECT_LT(dist_to_loop(p, loop), 1e-9);
  // The knots crowd on the fillets (a straight run keeps only its ends), so the raw shares
  // jump from spacings of about 3 on the runs to about 0.02 on the fillets; the smoothing
  // evens the ratio of neighbouring spacings out.
  const auto knots = decimate_closed_loop3_tol(loop, 0.002, 8);
  int straight_knots = 0;
  for (const Vec3& k : knots)
    if ((k[0] > r + 1e-9 && k[0] < w - r - 1e-9) || (k[1] > r + 1e-9 && k[1] < h - r - 1e-9))
      ++straight_knots;
  EXPECT_EQ(straight_knots, 0);
  double worst_ratio = 1.0, widest = 0.0, narrowest = INFINITY;
  for (std::size_t k = 0; k < out.size(); ++k) {
    const double a = _dist(out[k], out[(k + 1) % out.size()]);
    const double b = _dist(out[(k + 1) % out.size()], out[(k + 2) % out.size()]);
    worst_ratio = std::max({worst_ratio, a / b, b / a});
    widest = std::max(widest, a);
    narrowest = std::min(narrowest, a);
  }
  EXPECT_LT(worst_ratio, 3.0);
  EXPECT_GT(widest / narrowest, 10.0);  // the density still varies strongly along the loop
}

TEST(FeatureSpacing, DegenerateLoopsGivePoints) {
  const std::vector<Vec3> same(20, Vec3{1, 2, 3});
  const auto out = feature_spacing_resample_closed_loop3(same, 0.1, 30);
  ASSERT_EQ(out.size(), 30u);
  for (const Vec3& p : out) EXPECT_EQ(p, (Vec3{1, 2, 3}));
  std::vector<Vec3> bad = square_loop(10);
  bad[3][1] = std::nan("");
  EXPECT_THROW(feature_spacing_resample_closed_loop3(bad, 0.1, 30), NonFiniteInputError);
}

// ---- curvature-weighted resampling --------------------------------------------------------------

TEST(CurvatureResample, DefaultPassesRoundHalfToEven) {
  EXPECT_EQ(curvature_default_smooth_passes(1000, 100), 15);
  EXPECT_EQ(curvature_default_smooth_passes(100, 100), 6);
  EXPECT_EQ(curvature_default_smooth_passes(52, 12), 6);
  EXPECT_EQ(curvature_default_smooth_passes(40, 8), 8);
}

TEST(CurvatureResample, CountsAndCopies) {
  const std::vector<Vec3> tri{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  EXPECT_EQ(curvature_resample_closed_loop3(tri, 20), tri);
  const std::vector<Vec3> quad{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  const auto r = curvature_resample_closed_loop3(quad, 3);
  ASSERT_EQ(r.size(), 8u);
  EXPECT_EQ(r.front(), quad.front());
  for (const Vec3& p : r) EXPECT_LT(dist_to_loop(p, quad), 1e-12);
  EXPECT_EQ(curvature_resample_closed_loop3(quad, 12.9).size(), 12u);
  // Coincident points take the flat case.
  const auto flat = curvature_resample_closed_loop3(std::vector<Vec3>(6, Vec3{2, 2, 2}), 10);
  EXPECT_EQ(flat, std::vector<Vec3>(10, Vec3{2, 2, 2}));
}

TEST(CurvatureResample, AlphaZeroIsTheEqualArcResample) {
  const auto sq = square_loop(7);
  std::vector<Vec3> closed = sq;
  closed.push_back(sq[0]);
  auto want = resample_polyline3(closed, 41);
  want.pop_back();
  const auto got = curvature_resample_closed_loop3(sq, 40, 0.0);
  ASSERT_EQ(got.size(), 40u);
  for (std::size_t k = 0; k < 40; ++k) expect_vec_near(got[k], want[k], 1e-9);
}

TEST(CurvatureResample, DensityGathersAtCorners) {
  const auto sq = square_loop(100, 4.0);
  for (std::optional<double> passes : {std::optional<double>(), std::optional<double>(2.9), std::optional<double>(-1)}) {
    const auto r = curvature_resample_closed_loop3(sq, 64, 1.5, passes);
    ASSERT_EQ(r.size(), 64u);
    EXPECT_EQ(r.front(), sq.front());
    double near_corner = INFINITY, mid_side = 0;
    for (std::size_t k = 0; k < r.size(); ++k) {
      const double gap = _dist(r[k], r[(k + 1) % r.size()]);
      const double x = r[k][0], y = r[k][1];
      const bool corner = (x < 0.3 || x > 3.7) && (y < 0.3 || y > 3.7);
      const bool middle = (std::fabs(x - 2) < 0.4 && (y < 1e-9 || y > 4 - 1e-9)) ||
                          (std::fabs(y - 2) < 0.4 && (x < 1e-9 || x > 4 - 1e-9));
      if (corner) near_corner = std::min(near_corner, gap);
      if (middle) mid_side = std::max(mid_side, gap);
    }
    EXPECT_LT(near_corner, mid_side);
  }
  // A point where the loop doubles back turns 180 degrees: a spike loop stays finite.
  const std::vector<Vec3> spike{{0, 0, 0}, {2, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  for (const Vec3& p : curvature_resample_closed_loop3(spike, 16))
    for (double c : p) EXPECT_TRUE(std::isfinite(c));
}
