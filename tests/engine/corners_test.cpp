#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "zr_vantro_engine/corners.hpp"
#include "zr_vantro_engine/errors.hpp"
#include "zr_vantro_engine/py_compat.hpp"

using namespace zr_vantro_engine;

namespace {

// A closed polygon through `corners` with `per_side` evenly spaced samples per side, the first
// sample at corners[0].
std::vector<Vec2> sampled_polygon(const std::vector<Vec2>& corners, int per_side) {
  std::vector<Vec2> out;
  for (std::size_t s = 0; s < corners.size(); ++s) {
    const Vec2& a = corners[s];
    const Vec2& b = corners[(s + 1) % corners.size()];
    for (int k = 0; k < per_side; ++k) {
      const double t = double(k) / per_side;
      out.push_back({a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t});
    }
  }
  return out;
}

const std::vector<Vec2> kUnitSquare{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
const double kSquareTurn = 143.13010235415598;

std::vector<Vec2> square400() { return sampled_polygon(kUnitSquare, 100); }

}  // namespace

// ---- turning profiles ---------------------------------------------------------------------------

TEST(TurningProfile, FourSampleSquare) {
  const TurningProfile p = _turning_profile(kUnitSquare);
  EXPECT_EQ(p.per, 4.0);
  EXPECT_EQ(p.lens, (std::vector<double>{0, 1, 2, 3, 4}));
  EXPECT_EQ(turning_window(p.per, 4, 0.006), 1.5);
  for (double t : p.turning) EXPECT_DOUBLE_EQ(t, kSquareTurn);
  // Listed clockwise: the same positive values.
  std::vector<Vec2> cw(kUnitSquare.rbegin(), kUnitSquare.rend());
  for (double t : _turning_profile(cw).turning) EXPECT_DOUBLE_EQ(t, kSquareTurn);
}

TEST(TurningProfile, DenseSquare) {
  const auto sq = square400();
  ASSERT_EQ(sq.size(), 400u);
  EXPECT_DOUBLE_EQ(turning_window(4.0, 400, 0.006), 0.024);
  const TurningProfile p = _turning_profile(sq);
  for (int c = 0; c < 4; ++c) {
    const std::size_t k = static_cast<std::size_t>(100 * c);
    EXPECT_NEAR(p.turning[k], 90.0, 1e-9) << k;
    EXPECT_NEAR(p.turning[(k + 1) % 400], 54.4623, 1e-4);
    EXPECT_NEAR(p.turning[(k + 399) % 400], 54.4623, 1e-4);
    EXPECT_NEAR(p.turning[(k + 2) % 400], 11.3099, 1e-4);
    EXPECT_NEAR(p.turning[(k + 398) % 400], 11.3099, 1e-4);
    for (int d = 3; d <= 97; ++d) EXPECT_NEAR(p.turning[(k + static_cast<std::size_t>(d)) % 400], 0.0, 1e-9);
  }
  // A clockwise walk of the same square gives the same convex turns.
  std::vector<Vec2> cw{sq[0]};
  for (std::size_t i = 399; i >= 1; --i) cw.push_back(sq[i]);
  EXPECT_NEAR(_turning_profile(cw).turning[0], 90.0, 1e-9);
  EXPECT_NEAR(_turning_profile(cw).turning[100], 90.0, 1e-9);
}

TEST(TurningProfile, ReflexCornersAreNegative) {
  // An L shape: five convex corners and one reflex corner at (1,1).
  const std::vector<Vec2> l{{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};
  const auto poly = sampled_polygon(l, 50);
  const TurningProfile p = _turning_profile(poly);
  EXPECT_NEAR(p.turning[150], -90.0, 1e-9);
  for (int c : {0, 50, 100, 200, 250}) EXPECT_NEAR(p.turning[static_cast<std::size_t>(c)], 90.0, 1e-9);
  double total = 0;
  for (double t : p.turning) total += t;
  EXPECT_GT(total, 0.0);
}

TEST(TurningProfile, WindowTermsAndWrap) {
  EXPECT_DOUBLE_EQ(turning_window(10.0, 249, 0.006), 1.5 * 10.0 / 249);
  EXPECT_DOUBLE_EQ(turning_window(10.0, 251, 0.006), 0.006 * 10.0);
  EXPECT_DOUBLE_EQ(turning_window(10.0, 250, 0.006), 0.06);
  EXPECT_THROW(turning_window(1.0, 0, 0.006), DegenerateInputError);
  // A duplicated closing sample: the closing segment has zero length, and corner 0 and its
  // copy both see the 90-degree turn.
  auto sq = square400();
  sq.push_back(sq[0]);
  const TurningProfile p = _turning_profile(sq);
  EXPECT_NEAR(p.turning[0], 90.0, 1e-9);
  EXPECT_NEAR(p.turning[400], 90.0, 1e-9);
  EXPECT_NEAR(p.turning[100], 90.0, 1e-9);
}

TEST(TurningProfile, FailsWithoutALoop) {
  EXPECT_THROW(_turning_profile({}), DegenerateInputError);
  EXPECT_THROW(_turning_profile({{1, 1}}), DegenerateInputError);
  EXPECT_THROW(_turning_profile({{1, 1}, {1, 1}, {1, 1}}), DegenerateInputError);
  auto up = [](const Vec3&) { return Vec3{0, 0, 1}; };
  EXPECT_THROW(_turning_profile3({}, up), DegenerateInputError);
  EXPECT_THROW(_turning_profile3({{1, 1, 1}, {1, 1, 1}}, up), DegenerateInputError);
}

TEST(TurningProfile, ThreeDimensionalProfile) {
  std::vector<Vec3> sq3;
  for (const Vec2& p : square400()) sq3.push_back({p[0], p[1], 2.0});
  int calls = 0;
  std::vector<Vec3> seen;
  auto up = [&](const Vec3& p) {
    ++calls;
    seen.push_back(p);
    return Vec3{0, 0, 5};
  };
  auto down = [](const Vec3&) { return Vec3{0, 0, -1}; };
  const auto t_up = _turning_profile3(sq3, up);
  EXPECT_EQ(calls, 400);
  EXPECT_EQ(seen, sq3);  // once per sample, in sample order
  const auto t_down = _turning_profile3(sq3, down);
  EXPECT_EQ(t_up, t_down);  // the total is made positive either way
  const TurningProfile p2 = _turning_profile(square400());
  for (std::size_t i = 0; i < 400; ++i) EXPECT_NEAR(t_up[i], p2.turning[i], 1e-9);
  // A zero normal falls back to (1, 0, 0): perpendicular to the plane's turns, all zero.
  const auto flat = _turning_profile3(sq3, [](const Vec3&) { return Vec3{0, 0, 0}; });
  for (double t : flat) EXPECT_NEAR(t, 0.0, 1e-9);
  auto err = [](const Vec3&) -> Vec3 { throw std::runtime_error("no normal here"); };
  EXPECT_THROW(_turning_profile3(sq3, err), std::runtime_error);
}

TEST(TurningProfile, ZeroSumIsReturnedUnchanged) {
  // On the four-sample unit square every turn has magnitude 143.13...; a normal that points
  // up at samples 0 and 1 and down at 2 and 3 makes the total exactly zero, and then flipping
  // the normal flips every value instead of being undone.
  std::vector<Vec3> sq3;
  for (const Vec2& p : kUnitSquare) sq3.push_back({p[0], p[1], 0});
  auto split = [](double sign) {
    return [sign](const Vec3& p) { return Vec3{0, 0, p[1] < 0.5 ? sign : -sign}; };
  };
  const auto a = _turning_profile3(sq3, split(1.0));
  const auto b = _turning_profile3(sq3, split(-1.0));
  EXPECT_EQ(a, (std::vector<double>{kSquareTurn, kSquareTurn, -kSquareTurn, -kSquareTurn}));
  EXPECT_EQ(b, (std::vector<double>{-kSquareTurn, -kSquareTurn, kSquareTurn, kSquareTurn}));
  // An arrow head (one reflex corner) has a positive total with either constant normal.
  const std::vector<Vec3> arrow{{0, 0, 0}, {2, 1, 0}, {4, 0, 0}, {2, 3, 0}};
  const auto c = _turning_profile3(arrow, [](const Vec3&) { return Vec3{0, 0, 1}; });
  const auto d = _turning_profile3(arrow, [](const Vec3&) { return Vec3{0, 0, -1}; });
  EXPECT_EQ(c, d);
  double sum = 0;
  for (double t : c) sum += t;
  EXPECT_GT(sum, 0.0);
}

// ---- corner detection ---------------------------------------------------------------------------

TEST(DetectCorners, FourSampleSquareKeepsOneCorner) {
  const auto r = detect_corners(kUnitSquare);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].index, 0);
  EXPECT_DOUBLE_EQ(r[0].turning_deg, kSquareTurn);
}

TEST(DetectCorners, DenseSquareAndThreshold) {
  const auto sq = square400();
  const std::vector<DetectedCorner> want{{0, 90.0}, {100, 90.0}, {200, 90.0}, {300, 90.0}};
  auto near_eq = [](const std::vector<DetectedCorner>& a, const std::vector<DetectedCorner>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (a[i].index != b[i].index || std::fabs(a[i].turning_deg - b[i].turning_deg) > 1e-9)
        return false;
    return true;
  };
  EXPECT_TRUE(near_eq(detect_corners(sq), want));
  // The threshold is inclusive: take the exact corner value as the threshold.
  const double corner = _turning_profile(sq).turning[0];
  EXPECT_TRUE(near_eq(detect_corners(sq, corner), want));
  EXPECT_TRUE(detect_corners(sq, 91.0).empty());
  // Magnitudes decide: the negated profile gives the same indices with -90.
  std::vector<double> neg = _turning_profile(sq).turning;
  for (double& t : neg) t = -t;
  DetectCornersOptions o;
  o.turning = neg;
  const auto r = detect_corners(sq, o);
  ASSERT_EQ(r.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(r[i].index, static_cast<long long>(100 * i));
    EXPECT_NEAR(r[i].turning_deg, -90.0, 1e-9);
  }
  // A duplicated closing sample changes nothing: its copy lies next to corner 0.
  auto dup = sq;
  dup.push_back(sq[0]);
  EXPECT_TRUE(near_eq(detect_corners(dup), want));
}

TEST(DetectCorners, ForcedIndices) {
  const auto sq = square400();
  auto with_forced = [&](std::vector<long long> f) {
    DetectCornersOptions o;
    o.forced = f;
    return detect_corners(sq, o);
  };
  auto r = with_forced({50});
  ASSERT_EQ(r.size(), 5u);
  EXPECT_EQ(r[1].index, 50);
  EXPECT_NEAR(r[1].turning_deg, 0.0, 1e-9);
  r = with_forced({2});
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0].index, 2);
  EXPECT_NEAR(r[0].turning_deg, 11.3099, 1e-4);
  r = with_forced({2, 3});
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0].index, 3);
  EXPECT_NEAR(r[0].turning_deg, 0.0, 1e-9);
  r = with_forced({100});  // already a corner: nothing changes
  EXPECT_EQ(r.size(), 4u);
  EXPECT_EQ(with_forced({}).size(), 4u);
  EXPECT_THROW(with_forced({400}), IndexError);
  EXPECT_THROW(with_forced({-1}), IndexError);
}

// An equilateral triangle of side 1, counter-clockwise from (0, 0), whose vertices are rounded by
// arcs of radius r, sampled about every `step`; `arcs` receives each arc's first and last sample.
std::vector<Vec2> rounded_triangle(double r, double step, std::vector<std::pair<int, int>>& arcs) {
  const Vec2 v[3] = {{0, 0}, {1, 0}, {0.5, std::sqrt(3.0) / 2.0}};
  const double t = r * std::sqrt(3.0);  // from a vertex to the tangent points of its arc
  std::vector<Vec2> out;
  for (int s = 0; s < 3; ++s) {
    const Vec2& a = v[s];
    const Vec2& b = v[(s + 1) % 3];
    const Vec2 u{b[0] - a[0], b[1] - a[1]};
    const int m = static_cast<int>(std::lround((1 - 2 * t) / step));
    for (int k = 0; k < m; ++k) {
      const double f = t + (1 - 2 * t) * k / m;
      out.push_back({a[0] + u[0] * f, a[1] + u[1] * f});
    }
    const Vec2 tangent{b[0] - t * u[0], b[1] - t * u[1]};
    const Vec2 centre{tangent[0] - r * u[1], tangent[1] + r * u[0]};
    const double a0 = std::atan2(tangent[1] - centre[1], tangent[0] - centre[0]);
    const int am = static_cast<int>(std::lround(r * 2 * M_PI / 3 / step));
    const int first = static_cast<int>(out.size());
    for (int k = 0; k < am; ++k) {
      const double ang = a0 + (2 * M_PI / 3) * k / am;
      out.push_back({centre[0] + r * std::cos(ang), centre[1] + r * std::sin(ang)});
    }
    arcs.push_back({first, static_cast<int>(out.size()) - 1});
  }
  return out;
}

TEST(DetectCorners, TightBendsEndWhereTheirTurningEnds) {
  // A sharp triangle: each vertex turns 120 degrees at one sample; the tight-bend run of each
  // vertex adds nothing on the straight side after it.
  const double h = std::sqrt(3.0) / 2.0;
  const auto tri = sampled_polygon({{0, 0}, {1, 0}, {0.5, h}}, 100);
  const auto r = detect_corners(tri);
  ASSERT_EQ(r.size(), 3u);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(r[k].index, 100 * k);
    EXPECT_NEAR(r[k].turning_deg, 120.0, 1e-6);
  }
  // Rounded vertices (radius 0.1, 21 samples an arc) turn less than the threshold within a
  // window: only the tight-bend pass finds them, both ends of each bend on its arc, each with
  // half the bend's turning.
  std::vector<std::pair<int, int>> arcs;
  const auto rounded = rounded_triangle(0.1, 0.01, arcs);
  auto on_arc = [&](long long i) {
    for (const auto& [first, last] : arcs)
      if (i >= first && i <= last) return true;
    return false;
  };
  const auto c = detect_corners(rounded);
  ASSERT_EQ(c.size(), 6u);
  for (const auto& corner : c) {
    EXPECT_TRUE(on_arc(corner.index)) << corner.index;
    EXPECT_GT(corner.turning_deg, 50.0);
    EXPECT_LT(corner.turning_deg, 60.0);
  }
  for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(c[2 * k + 1].index, arcs[k].second);  // each bend's last sample
  // A flagged sample inside the first bend: no run may cross it, and that bend has no corner.
  DetectCornersOptions o;
  o.skip_mask = std::vector<bool>(rounded.size(), false);
  (*o.skip_mask)[static_cast<std::size_t>(arcs[0].first + 10)] = true;
  const auto s = detect_corners(rounded, o);
  ASSERT_EQ(s.size(), 4u);
  for (const auto& corner : s) EXPECT_GT(corner.index, arcs[0].second);
}

TEST(DetectCorners, ThinRectangleUTurns) {
  // 1 x 0.02 sampled every 0.005: 200 + 4 + 200 + 4 samples. Each short side is a U-turn whose
  // run reaches 180 degrees; it ends at the short side's second corner, not on the long side.
  std::vector<Vec2> rect;
  for (int k = 0; k < 200; ++k) rect.push_back({k * 0.005, 0});
  for (int k = 0; k < 4; ++k) rect.push_back({1, k * 0.005});
  for (int k = 0; k < 200; ++k) rect.push_back({1 - k * 0.005, 0.02});
  for (int k = 0; k < 4; ++k) rect.push_back({0, 0.02 - k * 0.005});
  ASSERT_EQ(rect.size(), 408u);
  const auto r = detect_corners(rect);
  std::vector<long long> got;
  for (const auto& c : r) {
    got.push_back(c.index);
    EXPECT_NEAR(c.turning_deg, 90.0, 1e-6) << c.index;
  }
  EXPECT_EQ(got, (std::vector<long long>{0, 200, 204, 404}));
}

TEST(DetectCorners, ModelArcsKeepOneCornerPerTurnOfA3dProfile) {
  // A 1 x 0.1 rectangle in z = 0 (100 and 40 samples on its long and short sides) laid out on a
  // unit circle a quarter per side, as a disk embedding spreads a short side over its rim.
  std::vector<Vec3> p3;
  std::vector<Vec2> p2;
  const Vec2 c[4] = {{0, 0}, {1, 0}, {1, 0.1}, {0, 0.1}};
  const int per_side[4] = {100, 40, 100, 40};
  for (int s = 0; s < 4; ++s)
    for (int k = 0; k < per_side[s]; ++k) {
      const double t = double(k) / per_side[s];
      p3.push_back({c[s][0] + (c[(s + 1) % 4][0] - c[s][0]) * t, c[s][1] + (c[(s + 1) % 4][1] - c[s][1]) * t, 0.0});
      const double ang = 2 * M_PI * (s + t) / 4.0;
      p2.push_back({std::cos(ang), std::sin(ang)});
    }
  DetectCornersOptions o;
  o.turning = _turning_profile3(p3, [](const Vec3&) { return Vec3{0, 0, 1}; });
  std::vector<double> local(p3.size(), 0.0);
  for (std::size_t i : {0, 100, 140, 240}) local[i] = 90.0;
  o.turning_local = local;
  auto indices = [](const std::vector<DetectedCorner>& r) {
    std::vector<long long> out;
    for (const auto& x : r) out.push_back(x.index);
    return out;
  };
  // Kept apart along the circle, the profile's shoulders two samples into each short side
  // (half a window of the rectangle's own arcs) stand as corners of their own.
  EXPECT_EQ(indices(detect_corners(p2, o)), (std::vector<long long>{0, 100, 102, 138, 140, 240, 242, 278}));
  // Along the model points the profile was windowed on, each corner is one.
  o.arc_points3 = p3;
  const auto r = detect_corners(p2, o);
  EXPECT_EQ(indices(r), (std::vector<long long>{0, 100, 140, 240}));
  for (const auto& x : r) EXPECT_NEAR(x.turning_deg, 90.0, 1e-6);
  o.arc_points3->pop_back();
  EXPECT_THROW(detect_corners(p2, o), std::invalid_argument);
}

TEST(DetectCorners, ErrorsAndContracts) {
  EXPECT_THROW(detect_corners(std::vector<Vec2>{}), DegenerateInputError);
  EXPECT_THROW(detect_corners(std::vector<Vec2>(3, Vec2{1, 1})), DegenerateInputError);
  const auto sq = square400();
  DetectCornersOptions o;
  o.turning = std::vector<double>(399, 0.0);
  EXPECT_THROW(detect_corners(sq, o), std::invalid_argument);
  o.turning = std::vector<double>(400, 0.0);
  (*o.turning)[7] = std::nan("");
  EXPECT_THROW(detect_corners(sq, o), NonFiniteInputError);
  DetectCornersOptions m;
  m.skip_mask = std::vector<bool>(3, false);
  EXPECT_THROW(detect_corners(sq, m), std::invalid_argument);
  // A given profile on a zero-perimeter loop is answered, not refused.
  DetectCornersOptions z;
  z.turning = std::vector<double>{50.0, 10.0, 60.0};
  const auto r = detect_corners(std::vector<Vec2>(3, Vec2{2, 2}), z);
  EXPECT_FALSE(r.empty());
}
