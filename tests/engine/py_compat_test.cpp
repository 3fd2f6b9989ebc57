/*
 * Checks that the helpers reproduce Python's arithmetic, indexing, rounding and number formatting
 * where plain C++ differs. The cases concentrate on negative operands, signed zeros, ties,
 * infinities and NaN. Failures are expected as exceptions, with separate types for division by
 * zero, bad indices, overflow and NaN.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "zr_vantro_engine/py_compat.hpp"

using namespace zr_vantro_engine;

TEST(PyCompat, FlooredIntegerModuloAndDivision) {
  struct Case {
    long long a, b, mod, div;
  } cases[] = {{7, 3, 1, 2},   {-7, 3, 2, -3}, {7, -3, -2, -3},
               {-7, -3, -1, 2}, {6, 3, 0, 2},   {-6, 3, 0, -2}, {0, 5, 0, 0}};
  // Division rounds down, not toward zero: -7 by 3 gives -3 with remainder 2, where C++ gives -2
  // and -1.
  for (const Case& c : cases) {
    EXPECT_EQ(py_mod(c.a, c.b), c.mod) << c.a << " % " << c.b;
    EXPECT_EQ(py_floordiv(c.a, c.b), c.div) << c.a << " // " << c.b;
    // Quotient and remainder must round the same way, or they no longer rebuild a: -3 * 3 + 2 =
    // -7.
    EXPECT_EQ(py_floordiv(c.a, c.b) * c.b + py_mod(c.a, c.b), c.a);
  }
  EXPECT_THROW(py_mod(5LL, 0LL), ZeroDivisionError);
  EXPECT_THROW(py_floordiv(5LL, 0LL), ZeroDivisionError);
  EXPECT_EQ(wrap_index(-1, 5), 4u);
  EXPECT_EQ(wrap_index(12, 5), 2u);
}

TEST(PyCompat, FlooredFloatModuloKeepsTheDivisorSign) {
  // The quotient -3.75 rounds down to -4, leaving 7.5 - 8 = -0.5, which has the divisor's sign.
  EXPECT_DOUBLE_EQ(py_mod(7.5, -2.0), -0.5);
  EXPECT_DOUBLE_EQ(py_mod(-7.5, 2.0), 0.5);
  EXPECT_DOUBLE_EQ(py_floordiv(-7.5, 2.0), -4.0);
  // A zero result carries the sign of the divisor.
  EXPECT_FALSE(std::signbit(py_mod(-0.0, 5.0)));
  // signbit is needed because -0.0 and 0.0 compare equal.
  EXPECT_TRUE(std::signbit(py_mod(5.0, -5.0)));
  EXPECT_TRUE(std::signbit(py_floordiv(0.0, -3.0)));
  // Angles wrapped into [0, 2 pi).
  const double two_pi = 2.0 * M_PI;
  EXPECT_NEAR(py_mod(-0.5, two_pi), two_pi - 0.5, 1e-15);
  EXPECT_THROW(py_mod(1.0, 0.0), ZeroDivisionError);
  EXPECT_THROW(py_mod(1.0, -0.0), ZeroDivisionError);
  EXPECT_THROW(py_floordiv(1.0, 0.0), ZeroDivisionError);
}

TEST(PyCompat, DivisionRaisesOnZero) {
  EXPECT_DOUBLE_EQ(py_div(1.0, 4.0), 0.25);
  // Plain floating division would return infinity here and NaN for the next line. Only a divisor
  // equal to zero throws; 1e-320 does not, and its quotient overflows to infinity.
  EXPECT_THROW(py_div(1.0, 0.0), ZeroDivisionError);
  EXPECT_THROW(py_div(0.0, -0.0), ZeroDivisionError);
  // Tiny but non-zero divisors are fine.
  EXPECT_TRUE(std::isinf(py_div(1.0, 1e-320)));
}

TEST(PyCompat, NegativeIndices) {
  std::vector<int> v{10, 20, 30};
  // A negative index has the size added once, so -1 becomes 2 and the valid range for three
  // elements is -3 to 2.
  EXPECT_EQ(py_at(v, -1), 30);
  EXPECT_EQ(py_at(v, -3), 10);
  EXPECT_EQ(py_at(v, 2), 30);
  EXPECT_THROW(py_at(v, 3), IndexError);
  EXPECT_THROW(py_at(v, -4), IndexError);
  std::vector<int> empty;
  EXPECT_THROW(py_at(empty, -1), IndexError);
  // The result is a reference into the vector, so assigning to it changes the element.
  py_at(v, -2) = 99;
  EXPECT_EQ(v[1], 99);
}

TEST(PyCompat, RoundHalfEven) {
  struct Case {
    double x;
    double r;
  } cases[] = {{0.5, 0.0},  {1.5, 2.0},  {2.5, 2.0},   {-2.5, -2.0}, {-0.5, -0.0},
               {2.4, 2.0},  {2.6, 3.0},  {-3.5, -4.0}, {1e300, 1e300},
               {4503599627370495.5, 4503599627370496.0}};
  // Ties go to the even neighbour, so 1.5 and 2.5 both give 2. Equality ignores the sign of zero,
  // so the -0.5 row checks only the value.
  for (const Case& c : cases) EXPECT_EQ(round_half_even(c.x), c.r) << c.x;
  EXPECT_EQ(py_round_int(-2.5), -2);
  EXPECT_EQ(py_round_int(3.5), 4);
  // Infinity and NaN raise unrelated exception types, so a handler for one does not catch the
  // other.
  EXPECT_THROW(py_round_int(std::numeric_limits<double>::infinity()), std::overflow_error);
  EXPECT_THROW(py_round_int(std::nan("")), std::domain_error);
}

TEST(PyCompat, RoundToDigitsUsesTheExactBinaryValue) {
  struct Case {
    double x;
    int n;
    double r;
  } cases[] = {{2.675, 2, 2.67},     {0.125, 2, 0.12},      {0.375, 2, 0.38},
               {1250.0, -2, 1200.0}, {1350.0, -2, 1400.0},  {1249.5, -2, 1200.0},
               {-1251.0, -1, -1250.0}, {1e300, -299, 1e300}, {0.1234567, 4, 0.1235},
               {5.0, -1, 0.0},       {15.0, -1, 20.0},      {1.0, 400, 1.0}};
  // The stored double for 2.675 is slightly below it, so it rounds to 2.67; multiplying by 100
  // first would round to 267.5 and create a false tie. 0.125 is exact, a real tie, and goes to the
  // even 0.12.
  for (const Case& c : cases) EXPECT_EQ(py_round(c.x, c.n), c.r) << c.x << " " << c.n;
  EXPECT_TRUE(std::signbit(py_round(-0.4, 0)));
  EXPECT_TRUE(std::isnan(py_round(std::nan(""), 2)));
}

TEST(PyCompat, ReprIsTheShortestRoundTripText) {
  struct Case {
    double x;
    const char* text;
  } cases[] = {{1.0, "1.0"},
               {1e-5, "1e-05"},
               {2.5e-5, "2.5e-05"},
               {0.0001, "0.0001"},
               {1e16, "1e+16"},
               {1e15, "1000000000000000.0"},
               {-0.0, "-0.0"},
               {0.0, "0.0"},
               {0.1 + 0.2, "0.30000000000000004"},
               {1.5e-7, "1.5e-07"},
               {123456789012345678.0, "1.2345678901234568e+17"},
               {5e-324, "5e-324"},
               {1.7976931348623157e308, "1.7976931348623157e+308"},
               {-12.5, "-12.5"},
               {100.0, "100.0"},
               {std::numeric_limits<double>::infinity(), "inf"},
               {-std::numeric_limits<double>::infinity(), "-inf"},
               {std::nan(""), "nan"},
               {-std::nan(""), "nan"}};
  // Exponent form starts below 1e-4 and from 1e16 upward, whole numbers keep a trailing ".0", and
  // NaN loses its sign.
  for (const Case& c : cases) EXPECT_EQ(py_repr(c.x), c.text);
  EXPECT_EQ(py_str(0.25), "0.25");
  EXPECT_EQ(py_bool_str(true), "True");
  EXPECT_EQ(py_bool_str(false), "False");
}

TEST(PyCompat, FixedGeneralAndExponentFormats) {
  EXPECT_EQ(py_format_fixed(3.14159265, 6), "3.141593");
  EXPECT_EQ(py_format_fixed(2.5, 0), "2");
  EXPECT_EQ(py_format_fixed(3.5, 0), "4");
  EXPECT_EQ(py_format_fixed(-std::nan(""), 4), "nan");
  EXPECT_EQ(py_format_fixed(-std::numeric_limits<double>::infinity(), 2), "-inf");
  EXPECT_EQ(py_format_g(1e-5, 4), "1e-05");
  // Four significant digits cannot hold the decimal exponent 5, so exponent form is used;
  // 0.0001234567 has exponent -4 and stays positional.
  EXPECT_EQ(py_format_g(123456.0, 4), "1.235e+05");
  EXPECT_EQ(py_format_g(0.0001234567, 4), "0.0001235");
  EXPECT_EQ(py_format_g(1.5, 4), "1.5");
  EXPECT_EQ(py_format_e(12345.678, 2), "1.23e+04");
  EXPECT_EQ(py_format_signed(3), "+3");
  EXPECT_EQ(py_format_signed(0), "+0");
  EXPECT_EQ(py_format_signed(-4), "-4");
}

TEST(PyCompat, TruncationAndDegrees) {
  EXPECT_EQ(py_int(2.9), 2);
  EXPECT_EQ(py_int(-2.9), -2);
  // Truncation goes toward zero, so -0.5 gives 0 where rounding down would give -1.
  EXPECT_EQ(py_int(-0.5), 0);
  EXPECT_THROW(py_int(std::nan("")), std::domain_error);
  EXPECT_THROW(py_int(-std::numeric_limits<double>::infinity()), std::overflow_error);
  // 1e19 is above the signed 64-bit maximum of about 9.2e18, and a bare cast of such a value is
  // undefined in C++.
  EXPECT_THROW(py_int(1e19), std::overflow_error);
  // Exact equality fixes the last bit, which can change if the scaling by 180 and pi is regrouped.
  EXPECT_EQ(py_degrees(std::atan2(0.6, -0.8)), 143.13010235415598);
  EXPECT_EQ(py_degrees(M_PI / 2), 90.0);
}
