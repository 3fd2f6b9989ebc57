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
