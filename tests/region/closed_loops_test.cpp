// Closed-loop length, densifying that keeps every sample, and the polygon self-crossing test.
#include <gtest/gtest.h>

#include "region_support.hpp"
#include "zr_vx_core/host/vx_calls.hpp"
#include "zr_vx_core/region/closed_loops.hpp"
#include "zr_vx_core/shell/engine_loader.hpp"

using namespace regiontest;
using namespace zr_vx_core;

namespace {

class ClosedLoops : public RegionTest {};

const Vec3 A{0, 0, 0}, B{3, 0, 0}, C{3, 3, 0}, D{0, 3, 0};

}  // namespace

TEST_F(ClosedLoops, ClosedLengthIncludesTheClosingSegment) {
  EXPECT_EQ(_closed_perimeter_length_v50({}), 0.0);
  EXPECT_EQ(_closed_perimeter_length_v50({A}), 0.0);
  EXPECT_DOUBLE_EQ(_closed_perimeter_length_v50({A, B}), 6.0);
  EXPECT_DOUBLE_EQ(_closed_perimeter_length_v50({A, B, C, D}), 12.0);
  EXPECT_DOUBLE_EQ(_closed_perimeter_length_v50({A, B, C, D, A}), 12.0);
}

TEST_F(ClosedLoops, DensifyingKeepsEverySampleAndCutsSegmentsEvenly) {
  // A, B, A: the closing duplicate goes and two points come back unchanged.
  EXPECT_EQ(_densify_closed_loop_v50({A, B, A}, 0.1), (std::vector<Vec3>{A, B}));
  // Segments no longer than the step: the cleaned points.
  EXPECT_EQ(_densify_closed_loop_v50({A, B, C, D, A}, 5.0), (std::vector<Vec3>{A, B, C, D}));
  // Points within 1e-12 collapse to the first.
  EXPECT_EQ(_densify_closed_loop_v50({A, Vec3{1e-13, 0, 0}, B, C}, 10.0), (std::vector<Vec3>{A, B, C}));
  // A segment exactly 3 steps long gains two points; one slightly longer gains three.
  const auto out = _densify_closed_loop_v50({A, B, C, D}, 1.0);
  ASSERT_EQ(out.size(), 12u);
  EXPECT_EQ(out[0], A);
  EXPECT_DOUBLE_EQ(out[1][0], 1.0);
  EXPECT_DOUBLE_EQ(out[2][0], 2.0);
  EXPECT_EQ(out[3], B);
  EXPECT_EQ(_densify_closed_loop_v50({A, Vec3{3.0000001, 0, 0}, Vec3{3.0000001, 0.5, 0}}, 1.0).size(), 4u + 1u + 4u);
}

TEST_F(ClosedLoops, TheCapResamplesOnlyWithTheEngine) {
  // A square of side 1250.5 cut at step 1: 1251 parts a side, 5004 points.
  const double side = 1250.5;
  const std::vector<Vec3> big{A, Vec3{side, 0, 0}, Vec3{side, side, 0}, Vec3{0, side, 0}};
  ASSERT_FALSE(state()._vx);
  EXPECT_EQ(_densify_closed_loop_v50(big, 1.0).size(), 5004u);
  ASSERT_TRUE(_ensure_engine());
  const auto capped = _densify_closed_loop_v50(big, 1.0);
  ASSERT_EQ(capped.size(), 5000u);
  EXPECT_EQ(capped.front(), A);
  // Equal arc-length spacing round the square: every point on the outline, at arc length
  // i * perimeter / 5000 from the first.
  const double step = 4 * side / 5000;
  for (std::size_t i = 0; i < capped.size(); ++i) {
    const Vec3& p = capped[i];
    double arc = 0;
    if (std::abs(p[1]) < 1e-9) arc = p[0];
    else if (std::abs(p[0] - side) < 1e-9) arc = side + p[1];
    else if (std::abs(p[1] - side) < 1e-9) arc = 3 * side - p[0];
    else if (std::abs(p[0]) < 1e-9) arc = 4 * side - p[1];
    else ADD_FAILURE() << "off the outline: " << p[0] << "," << p[1];
    EXPECT_NEAR(arc, i * step, 1e-7) << i;
  }
  // Exactly at the cap: unchanged (the densified points themselves).
  const std::vector<Vec3> sq{A, Vec3{1250, 0, 0}, Vec3{1250, 1250, 0}, Vec3{0, 1250, 0}};
  const auto full = _densify_closed_loop_v50(sq, 1.0);
  ASSERT_EQ(full.size(), 5000u);
  EXPECT_NEAR(full[1][0], 1.0, 1e-12);
  EXPECT_EQ(full[1250], sq[1]);
  // A tiny step costs nothing once the cap applies.
  EXPECT_EQ(_densify_closed_loop_v50(sq, 1e-12).size(), 5000u);
}

TEST_F(ClosedLoops, ATinyStepWithoutTheEngineFailsInsteadOfExhaustingMemory) {
  EXPECT_THROW(_densify_closed_loop_v50({A, B, C}, 1e-12), std::length_error);
}

TEST_F(ClosedLoops, SelfIntersectionCountsProperCrossingsOnly) {
  EXPECT_THROW(_poly_self_intersects_v50({{0, 0}, {1, 0}, {1, 1}, {0, 1}}), EngineUnavailable);
  ASSERT_TRUE(_ensure_engine());
  EXPECT_FALSE(_poly_self_intersects_v50({{0, 0}, {1, 0}, {0, 1}}));
  EXPECT_TRUE(_poly_self_intersects_v50({{0, 0}, {1, 1}, {1, 0}, {0, 1}}));  // bow-tie
  EXPECT_FALSE(_poly_self_intersects_v50({{0, 0}, {2, 0}, {3, 1}, {2, 2}, {0, 2}}));
  // Touching itself at a point without crossing.
  EXPECT_FALSE(_poly_self_intersects_v50({{0, 0}, {2, 0}, {1, 1}, {2, 2}, {0, 2}, {1, 1}}));
  // A crossing whose points fall out in thinning is not seen; one that survives is. 1801 points
  // thin with stride 2: a spike at an odd index disappears, at an even one stays.
  auto circle = [](std::size_t n, std::size_t spike) {
    std::vector<Vec2> p;
    for (std::size_t i = 0; i < n; ++i) {
      const double t = 2 * M_PI * i / n;
      const double r = i == spike ? -1.5 : 1.0;  // a point flipped through the centre and beyond
      p.push_back({r * std::cos(t), r * std::sin(t)});
    }
    return p;
  };
  EXPECT_TRUE(_poly_self_intersects_v50(circle(1800, 901)));
  EXPECT_FALSE(_poly_self_intersects_v50(circle(1801, 901)));
  EXPECT_TRUE(_poly_self_intersects_v50(circle(1801, 900)));
  EXPECT_FALSE(_poly_self_intersects_v50(circle(3601, 1000)));  // stride 3 drops index 1000
  EXPECT_TRUE(_poly_self_intersects_v50(circle(3601, 999)));
}

TEST_F(ClosedLoops, SelfIntersectionOfLongOutlinesWithManySidesSideBySide) {
  ASSERT_TRUE(_ensure_engine());
  // A comb: `teeth` upright teeth of width 1 and gap 1 on a base, its sides all upright or level,
  // many at one x. `lean` moves the tip of tooth `leaning` that far to the right: past its gap
  // of 1 it crosses the next tooth.
  auto comb = [](int teeth, int leaning, double lean) {
    std::vector<Vec2> p{{0.0, -1.0}};
    for (int t = 0; t < teeth; ++t) {
      const double x = 2.0 * t, shift = t == leaning ? lean : 0.0;
      p.push_back({x, 0.0});
      p.push_back({x + shift, 10.0});
      p.push_back({x + 1.0 + shift, 10.0});
      p.push_back({x + 1.0, 0.0});
    }
    p.push_back({2.0 * teeth, -1.0});
    return p;
  };
  // Two spirals wound side by side, joined at the centre: no side crosses another, however near.
  auto double_spiral = [](std::size_t n, bool crossed) {
    std::vector<Vec2> out, back;
    for (std::size_t i = 0; i < n; ++i) {
      const double t = 12.0 * M_PI * static_cast<double>(i) / static_cast<double>(n);
      const double r = 1.0 + t;
      out.push_back({r * std::cos(t), r * std::sin(t)});
      back.push_back({(r + 1.5) * std::cos(t), (r + 1.5) * std::sin(t)});
    }
    // Crossed: one point of the outer arm pulled in across the inner arm.
    if (crossed) back[n / 2] = {0.2 * back[n / 2][0], 0.2 * back[n / 2][1]};
    out.insert(out.end(), back.rbegin(), back.rend());
    return out;
  };
  const struct {
    const char* what;
    std::vector<Vec2> loop;
    bool crosses;
  } cases[] = {
      {"upright comb", comb(400, -1, 0.0), false},
      {"a tooth leaning within its gap", comb(400, 137, 0.9), false},
      {"a tooth leaning across the next", comb(400, 137, 1.5), true},
      {"the last tooth leaning back across the one before", comb(400, 399, -1.5), true},
      {"double spiral", double_spiral(800, false), false},
      {"double spiral pulled across", double_spiral(800, true), true},
  };
  for (const auto& c : cases) EXPECT_EQ(_poly_self_intersects_v50(c.loop), c.crosses) << c.what;
}
