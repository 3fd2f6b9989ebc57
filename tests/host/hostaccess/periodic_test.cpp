#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "zr_vx_core/host/periodic.hpp"

using namespace zr_vx_core;

TEST(PeriodicShift, WrapIntoClosedRange) {
  struct Case {
    double in, out;
  };
  // U range [0, 4], period 4.
  const Case cases[] = {{-1.0, 3.0}, {9.0, 1.0},   {8.0, 4.0},  {0.0, 0.0}, {4.0, 4.0},
                        {-4.0, 0.0}, {-8.0, 0.0},  {2.5, 2.5},  {12.5, 0.5}, {-0.0, -0.0},
                        {-1e-9, 4.0 - 1e-9}};
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(wrap_periodic(c.in, 0.0, 4.0, 4.0), c.out) << "u = " << c.in;
  }
  // Range [-1, 3]: below ends in [min, min + p), above in (max - p, max].
  EXPECT_DOUBLE_EQ(wrap_periodic(-5.0, -1.0, 3.0, 4.0), -1.0);
  EXPECT_DOUBLE_EQ(wrap_periodic(7.0, -1.0, 3.0, 4.0), 3.0);
}

TEST(PeriodicShift, HugeValuesAreShiftedInBoundedSteps) {
  // Far but representable: lands in the range in one computed jump plus a step or two.
  const double w = wrap_periodic(1e6 + 0.25, 0.0, 1.0, 1.0);
  EXPECT_GE(w, 0.0);
  EXPECT_LE(w, 1.0);
  EXPECT_NEAR(w, 0.25, 1e-9);
  const double tau = 2.0 * M_PI;
  const double a = wrap_periodic(-1000.0 * tau + 1.0, 0.0, tau, tau);
  EXPECT_NEAR(a, 1.0, 1e-9);
  // So large that one period no longer changes the value: refused instead of looping.
  EXPECT_THROW(wrap_periodic(1e300, 0.0, 4.0, 4.0), PeriodicShiftError);
  EXPECT_THROW(wrap_periodic(-1e20, 0.0, 4.0, 4.0), PeriodicShiftError);
  EXPECT_THROW(wrap_periodic(std::numeric_limits<double>::infinity(), 0.0, 4.0, 4.0),
               PeriodicShiftError);
  EXPECT_THROW(wrap_periodic(std::nan(""), 0.0, 4.0, 4.0), PeriodicShiftError);
}

TEST(PeriodicShift, UnwrapStaysWithinHalfAPeriod) {
  EXPECT_DOUBLE_EQ(unwrap_near(0.125, 0.875, 1.0), 1.125);
  EXPECT_DOUBLE_EQ(unwrap_near(0.25, 1.125, 1.0), 1.25);
  EXPECT_DOUBLE_EQ(unwrap_near(0.5, 0.0, 1.0), 0.5);    // exactly half a period stays
  EXPECT_DOUBLE_EQ(unwrap_near(-0.5, 0.0, 1.0), -0.5);  // on both sides
  EXPECT_DOUBLE_EQ(unwrap_near(0.75, 0.0, 1.0), -0.25);
  EXPECT_NEAR(unwrap_near(10.2, 0.0, 1.0), 0.2, 1e-12);
  EXPECT_NEAR(unwrap_near(-123456.3, 0.0, 1.0), -0.3, 1e-9);
  EXPECT_THROW(unwrap_near(1e300, 0.0, 1.0), PeriodicShiftError);
  EXPECT_THROW(unwrap_near(std::nan(""), 0.0, 1.0), PeriodicShiftError);
  EXPECT_THROW(unwrap_near(0.0, std::numeric_limits<double>::infinity(), 1.0),
               PeriodicShiftError);
}

TEST(MinimalCoverInterval, ShortestIntervalOnTheCircle) {
  using zr_vx_core::_minimal_cover_interval;
  using CI = zr_vx_core::CoverInterval;
  const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(_minimal_cover_interval({0.875, 0.125, 0.9375, 0.0625}, 1.0, 0.0), (CI{0.875, 1.125}));
  EXPECT_EQ(_minimal_cover_interval({0.0, 0.25, 0.5, 0.75}, 1.0, 0.0), (CI{0.25, 1.0}));
  // Two values, no period, a tiny period: plain (min, max).
  EXPECT_EQ(_minimal_cover_interval({0.9, 0.1}, 1.0, 0.0), (CI{0.1, 0.9}));
  EXPECT_EQ(_minimal_cover_interval({0.9, 0.1, 0.95}, 0.0, 0.0), (CI{0.1, 0.95}));
  EXPECT_EQ(_minimal_cover_interval({0.9, 0.1, 0.95}, 1e-12, 0.0), (CI{0.1, 0.95}));
  EXPECT_EQ(_minimal_cover_interval({0.9, 0.1, 0.95}, std::nullopt, 0.0), (CI{0.1, 0.95}));
  // Non-finite values are ignored; none left: no interval.
  EXPECT_EQ(_minimal_cover_interval({nan, 0.875, inf, 0.125, 0.9375}, 1.0, 0.0),
            (CI{0.875, 1.125}));
  EXPECT_EQ(_minimal_cover_interval({nan, inf}, 1.0, 0.0), std::nullopt);
  EXPECT_EQ(_minimal_cover_interval({}, 1.0, 0.0), std::nullopt);
  // Three equal values normalised into [base, base + period).
  EXPECT_EQ(_minimal_cover_interval({2.5, 2.5, 2.5}, 1.0, 0.0), (CI{0.5, 0.5}));
  // A base below zero: start lies in [base, base + period).
  const auto c = _minimal_cover_interval({-0.4, 0.45, 0.5}, 1.0, -0.5);
  ASSERT_TRUE(c);
  EXPECT_NEAR(c->start, 0.45, 1e-15);
  EXPECT_NEAR(c->end, 0.6, 1e-15);
  EXPECT_THROW(_minimal_cover_interval({0.1, 0.2, 0.3}, nan, 0.0), std::invalid_argument);
}
