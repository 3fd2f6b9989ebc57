// The general format agrees with the C library's %.*g for every finite value and precision.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

#include "zr_vantro_engine/py_compat.hpp"

namespace {
std::string printf_g(double x, int precision) {
  char buf[2048];
  std::snprintf(buf, sizeof buf, "%.*g", precision, x);
  return buf;
}
}  // namespace

TEST(PyFormatGConversion, MatchesPrintfAcrossMagnitudesAndPrecisions) {
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
  std::uniform_int_distribution<int> exponent(-320, 308);
  std::vector<double> values = {0.0, -0.0, 0.5, 1.0, 9.5, 99.5, 999999999999.5, 0.0001, 0.00001,
                                1e-300, 5e-324, std::numeric_limits<double>::max(), 0.1, 1.0 / 3.0};
  for (int k = 0; k < 20000; ++k) values.push_back(mantissa(rng) * std::pow(10.0, exponent(rng)));
  for (double x : values) {
    if (!std::isfinite(x)) continue;
    for (int p : {1, 3, 4, 6, 9, 12, 17, 25, 40}) {
      ASSERT_EQ(zr_vantro_engine::py_format_g(x, p), printf_g(x, p)) << x << " " << p;
    }
  }
  // Precision 0 behaves as 1; precisions beyond the fast buffer still give every digit.
  EXPECT_EQ(zr_vantro_engine::py_format_g(2.5, 0), printf_g(2.5, 1));
  EXPECT_EQ(zr_vantro_engine::py_format_g(1e-300, 400), printf_g(1e-300, 400));
}
