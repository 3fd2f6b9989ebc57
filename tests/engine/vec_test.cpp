/*
 * Pins the vector helpers to exact results, including summation order, thresholds, NaN and
 * overflow, and then checks that they can be replaced at run time. The later tests write function
 * pointers into the table returned by vector_ops(), call engine functions, and read global call
 * counters or altered results to see which helpers went through the table. That table outlives a
 * single call, so an override has to be undone by a scope object or an explicit reset.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "zr_vantro_engine/frame.hpp"
#include "zr_vantro_engine/plane_mapping.hpp"
#include "zr_vantro_engine/polygon2d.hpp"
#include "zr_vantro_engine/predicates.hpp"
#include "zr_vantro_engine/vec.hpp"

using namespace zr_vantro_engine;

namespace {
// Resets on both sides of a test, so it neither inherits engine state nor leaves its own behind.
struct VecTest : ::testing::Test {
  void SetUp() override { reset_engine_state(); }
  void TearDown() override { reset_engine_state(); }
};
}  // namespace

TEST_F(VecTest, BasicOperations) {
  EXPECT_EQ(_sub({5, 7, 9}, {1, 2, 3}), (Vec3{4, 5, 6}));
  EXPECT_EQ(_add({1, 2, 3}, {1, 2, 3}), (Vec3{2, 4, 6}));
  EXPECT_EQ(_scale({1, -2, 3}, 0.5), (Vec3{0.5, -1, 1.5}));
  EXPECT_EQ(_dot({1, 2, 3}, {4, 5, 6}), 32.0);
  EXPECT_EQ(_cross({1, 0, 0}, {0, 1, 0}), (Vec3{0, 0, 1}));
  EXPECT_EQ(_cross({0, 1, 0}, {1, 0, 0}), (Vec3{0, 0, -1}));
  EXPECT_EQ(_length({2, 3, 6}), 7.0);
  EXPECT_EQ(_dist({1, 1, 1}, {3, 4, 7}), 7.0);
  EXPECT_EQ(_cross2(Vec2{1, 0}, Vec2{0, 1}), 1.0);  // counter-clockwise is positive
  EXPECT_EQ(_dot2(Vec2{1, 2}, Vec2{3, 4}), 11.0);
  EXPECT_EQ(_len2({3, 4}), 5.0);
  EXPECT_EQ(_dist2(Vec2{1, 1}, Vec2{4, 5}), 5.0);
  // 2-D operations on triples read x and y only.
  EXPECT_EQ(_sub2(Vec3{5, 6, 100}, Vec3{1, 1, -100}), (Vec2{4, 5}));
  EXPECT_EQ(_dist2(Vec3{1, 1, 9}, Vec3{4, 5, -9}), 5.0);
}

TEST_F(VecTest, DotSumsXAndYBeforeZ) {
  // (1e16 + 1) - 1e16 in one order gives 0, in the other 1: x and y go first.
  EXPECT_EQ(_dot({1e16, -1e16, 1}, {1, 1, 1}), 1.0);
  // Doubles near 1e16 are 2 apart, so 1e16 + 1 rounds back to 1e16 and z cancels it to 0. Adding x
  // and z first would give 1.
  EXPECT_EQ(_dot({1e16, 1, -1e16}, {1, 1, 1}), 0.0);
}

TEST_F(VecTest, NormalizeThresholdAndFallbacks) {
  EXPECT_EQ(_normalize({0, 0, 0}), (Vec3{1, 0, 0}));
  // The fallback comes back as given, without being scaled to unit length.
  EXPECT_EQ(_normalize({0, 0, 0}, {0, 0, 7}), (Vec3{0, 0, 7}));
  EXPECT_EQ(_normalize({1e-14, 0, 0}, {0, 1, 0}), (Vec3{0, 1, 0}));  // exactly at the threshold
  EXPECT_EQ(_normalize({2e-14, 0, 0}, {0, 1, 0}), (Vec3{1, 0, 0}));
  EXPECT_EQ(_normalize({0, 3, 4}), (Vec3{0, 0.6, 0.8}));
  // A NaN length must also end in the fallback instead of spreading NaN through the result.
  EXPECT_EQ(_normalize({std::nan(""), 1, 0}, {0, 0, 1}), (Vec3{0, 0, 1}));
  EXPECT_EQ(_norm2({0, 0}), (Vec2{1, 0}));
  EXPECT_EQ(_norm2({1e-14, 0}), (Vec2{1, 0}));
  EXPECT_EQ(_norm2({0, -2e-14}), (Vec2{0, -1}));
  EXPECT_EQ(_norm2({std::nan(""), 0}), (Vec2{1, 0}));
}

TEST_F(VecTest, TwoDimensionalLengthsDoNotOverflowButThreeDimensionalOnesDo) {
  EXPECT_EQ(_dist2(Vec2{0, 0}, Vec2{1e200, 0}), 1e200);
  // Squaring 1e200 gives 1e400, beyond the double range of about 1.8e308, so the root is taken of
  // infinity.
  EXPECT_TRUE(std::isinf(_dist({0, 0, 0}, {1e200, 0, 0})));
  // A squared 1e-200 would underflow to 0.
  EXPECT_EQ(_len2({1e-200, 0}), 1e-200);
}

namespace {
int g_dot_calls = 0;
double counting_dot(const Vec3& a, const Vec3& b) {
  ++g_dot_calls;
  // Calls the builtin directly, because going through the table would re-enter this function while
  // it is installed.
  return builtin::_dot(a, b);
}
double doubled_dot(const Vec3& a, const Vec3& b) { return 2.0 * builtin::_dot(a, b); }
Vec2 swapped_sub2(const Vec2& a, const Vec2& b) { return Vec2{b[0] - a[0], b[1] - a[1]}; }
// No real distance is negative, so any caller that used this would show it.
double fake_len_dist2(const Vec2&, const Vec2&) { return -1.0; }
}  // namespace

TEST_F(VecTest, TableRebindServesEveryCallerAndRestores) {
  {
    ScopedVectorOps scoped(vector_ops());
    vector_ops()._dot = &counting_dot;
    g_dot_calls = 0;
    // _length, _dist and _normalize of the engine measure through the current _dot.
    EXPECT_EQ(_length({3, 4, 0}), 5.0);
    EXPECT_EQ(_dist({0, 0, 0}, {0, 3, 4}), 5.0);
    _normalize({1, 1, 1});
    // One call each from _length, _dist and _normalize.
    EXPECT_EQ(g_dot_calls, 3);
    vector_ops()._dot = &doubled_dot;
    // The doubled dot product is 2, hence a length of sqrt(2).
    EXPECT_DOUBLE_EQ(_length({1, 0, 0}), std::sqrt(2.0));
    // _norm2 is never replaced and keeps measuring with hypot.
    vector_ops()._dist2 = &fake_len_dist2;
    EXPECT_EQ(_norm2({0, 5}), (Vec2{0, 1}));
    EXPECT_EQ(_len2({3, 4}), 5.0);
  }
  EXPECT_EQ(vector_ops()._dot, default_vector_ops()._dot);
  EXPECT_EQ(vector_ops()._dist2, default_vector_ops()._dist2);
  EXPECT_EQ(_length({1, 0, 0}), 1.0);
  // Set outside any scope object, so reset_vector_ops below has to undo it.
  vector_ops()._sub2 = &swapped_sub2;
  EXPECT_EQ(_sub2(Vec2{1, 1}, Vec2{3, 3}), (Vec2{2, 2}));
  reset_vector_ops();
  EXPECT_EQ(_sub2(Vec2{1, 1}, Vec2{3, 3}), (Vec2{-2, -2}));
}

namespace {
int g_cross_calls = 0, g_cross2_calls = 0;
Vec3 counting_cross(const Vec3& a, const Vec3& b) {
  ++g_cross_calls;
  return builtin::_cross(a, b);
}
double counting_cross2(const Vec2& a, const Vec2& b) {
  ++g_cross2_calls;
  return builtin::_cross2(a, b);
}
}  // namespace

TEST_F(VecTest, EngineGeometryGoesThroughTheCurrentBinding) {
  ScopedVectorOps scoped(vector_ops());
  vector_ops()._cross = &counting_cross;
  vector_ops()._cross2 = &counting_cross2;
  g_cross_calls = g_cross2_calls = 0;
  const Triangle3 a{Vec3{0, 0, 0}, Vec3{1, 0, 0}, Vec3{0, 1, 0}};
  // Its vertical edge crosses z = 0 at (0.2, 0.2), inside the first triangle because 0.2 + 0.2 <
  // 1.
  const Triangle3 b{Vec3{0.2, 0.2, -1}, Vec3{0.2, 0.2, 1}, Vec3{0.3, 0.9, 1}};
  EXPECT_TRUE(_triangles_intersect3d(a, b, 1e-6));
  EXPECT_GT(g_cross_calls, 0);
  // Taken so that the mapping has to add cross products of its own.
  const int before = g_cross_calls;
  make_plane_mapping({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
  EXPECT_GT(g_cross_calls, before);
  EXPECT_FALSE(_seg_intersect2(Vec2{0, 0}, Vec2{1, 0}, Vec2{2, 0}, Vec2{3, 0}));
  EXPECT_GT(g_cross2_calls, 0);
}
