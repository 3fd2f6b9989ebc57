/*
 * Pins down how the small double-precision vector helpers behave at their edges as well as on
 * plain numbers. Lengths turn NaN into zero, so normalising a NaN vector ends at its fallback
 * instead of spreading the NaN. The finiteness predicates report NaN and infinity as false, and
 * the integer conversion throws on them. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "zr_vx_core/host/vec.hpp"

using namespace zr_vx_core;

namespace {
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
}  // namespace

TEST(HostVec, LengthTakesTheLargerOfZeroAndTheSquaredLength) {
  EXPECT_DOUBLE_EQ(_length({3.0, 4.0, 0.0}), 5.0);
  EXPECT_EQ(_length({0.0, -0.0, 0.0}), 0.0);
  // The squared sum is NaN here, and an ordering comparison with NaN is false, so the first
  // candidate, zero, is kept; with the candidates swapped the NaN could come through.
  EXPECT_EQ(_length({kNaN, 1.0, 2.0}), 0.0);
  EXPECT_EQ(_length({kInf, 0.0, 0.0}), kInf);
  EXPECT_EQ(_dist({1.0, kNaN, 0.0}, {1.0, 2.0, 0.0}), 0.0);
  // The differences 3, 4 and 12 give 9 + 16 + 144 = 169, whose root is 13.
  EXPECT_DOUBLE_EQ(_dist({1.0, 2.0, 3.0}, {4.0, 6.0, 15.0}), 13.0);
  // The square before the root, with the same first candidate.
  EXPECT_EQ(_length_squared({3.0, 4.0, 12.0}), 169.0);
  EXPECT_EQ(_length_squared({kNaN, 1.0, 2.0}), 0.0);
  EXPECT_EQ(_length_squared({kInf, 0.0, 0.0}), kInf);
  EXPECT_EQ(_length_squared({1e-200, 0.0, 0.0}), 0.0);  // underflows to +0.0, as _length's
}

TEST(HostVec, NormalizeFallsBackAtOrBelowTheThreshold) {
  EXPECT_EQ(_normalize({0.0, 0.0, 0.0}), (Vec3{0.0, 0.0, 1.0}));
  EXPECT_EQ(_normalize({0.0, 0.0, 0.0}, Vec3{1.0, 0.0, 0.0}), (Vec3{1.0, 0.0, 0.0}));
  // An empty optional comes back empty instead of turning into the default +Z, so the caller can
  // tell that there was no direction.
  EXPECT_EQ(_normalize({0.0, 0.0, 0.0}, std::optional<Vec3>{}), std::nullopt);
  // |(1e-30, 0, 0)| is exactly 1e-30: fallback; twice that normalises.
  EXPECT_EQ(_normalize({1e-30, 0.0, 0.0}), (Vec3{0.0, 0.0, 1.0}));
  EXPECT_EQ(_normalize({2e-30, 0.0, 0.0}), (Vec3{1.0, 0.0, 0.0}));
  EXPECT_EQ(_normalize({kNaN, 0.0, 0.0}, Vec3{7.0, 8.0, 9.0}), (Vec3{7.0, 8.0, 9.0}));
  const Vec3 n = _normalize({0.0, 3.0, 4.0});
  EXPECT_DOUBLE_EQ(n[1], 0.6);
  EXPECT_DOUBLE_EQ(n[2], 0.8);
  // A fallback is handed back unchecked, even one that is not a unit vector.
  EXPECT_EQ(_normalize({0.0, 0.0, 0.0}, std::optional<Vec3>(Vec3{5.0, 5.0, 5.0})),
            (Vec3{5.0, 5.0, 5.0}));
}

TEST(HostVec, ArithmeticOnTriples) {
  EXPECT_EQ(_cross({1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}), (Vec3{0.0, 0.0, 1.0}));
  EXPECT_EQ(_cross({0.0, 1.0, 0.0}, {1.0, 0.0, 0.0}), (Vec3{0.0, 0.0, -1.0}));
  EXPECT_EQ(_sub({5.0, 7.0, 9.0}, {1.0, 2.0, 3.0}), (Vec3{4.0, 5.0, 6.0}));
  EXPECT_EQ(_add({5.0, 7.0, 9.0}, {1.0, 2.0, 3.0}), (Vec3{6.0, 9.0, 12.0}));
  EXPECT_EQ(_scale({1.0, -2.0, 3.0}, 2.0), (Vec3{2.0, -4.0, 6.0}));
  // Summed from the left: (1e16 + 1) - 1e16 loses the 1 in doubles.
  EXPECT_EQ(_dot({1e16, 1.0, -1e16}, {1.0, 1.0, 1.0}), 0.0);
}

TEST(HostVec, Finiteness) {
  EXPECT_FALSE(_finite_num(std::nullopt));
  EXPECT_FALSE(_finite_num(kInf));
  EXPECT_FALSE(_finite_num(-kInf));
  EXPECT_FALSE(_finite_num(kNaN));
  EXPECT_TRUE(_finite_num(0.0));
  EXPECT_TRUE(_finite_num(-1e308));

  EXPECT_FALSE(_finite_pt3(std::optional<Vec3>{}));
  // A vector can hold any number of values, so its size must be exactly three before the values
  // themselves count.
  const std::vector<double> pair{1.0, 2.0}, quad{1.0, 2.0, 3.0, 4.0}, triple{1.0, 2.0, 3.0};
  EXPECT_FALSE(_finite_pt3(pair));
  EXPECT_FALSE(_finite_pt3(quad));
  EXPECT_TRUE(_finite_pt3(triple));
  EXPECT_FALSE(_finite_pt3(Vec3{1.0, kInf, 3.0}));
  EXPECT_FALSE(_finite_pt3(Vec3{1.0, 2.0, kNaN}));
  EXPECT_TRUE(_finite_pt3(Vec3{1.0, 2.0, 3.0}));
}

TEST(HostVec, CountsTruncateTowardZero) {
  EXPECT_EQ(_int_trunc(2.9), 2);
  // Rounding down would give -2 here.
  EXPECT_EQ(_int_trunc(-1.5), -1);
  EXPECT_EQ(_int_trunc(0.0), 0);
  // Casting NaN or infinity to an integer is undefined in C++, so both have to end in an
  // exception.
  EXPECT_THROW(_int_trunc(kNaN), std::invalid_argument);
  EXPECT_THROW(_int_trunc(kInf), std::invalid_argument);
}
