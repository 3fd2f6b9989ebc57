// A band on a cone between two rings of rim points with different counts: every vertex on the
// cone, the two rings' own points its only open rims, every inner edge shared by two quads, and
// every quad facing out of the cone. Counts that no band of quads joins get none.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>
#include <optional>
#include <utility>
#include <vector>

#include "zr_vx_core/region/transition_band.hpp"

namespace {

using zr_vantro_engine::Vec3;
using zr_vx_core::BandNode;

constexpr double kPi = std::numbers::pi;

// A cone round z, radius 2 at z = 0 and 1 at z = 3.
double radius(double z) { return 2.0 - z / 3.0; }
std::optional<Vec3> cone(double w, double a) { return Vec3{radius(a) * std::cos(w), radius(a) * std::sin(w), a}; }

// `n` points round the cone at height `a`, evenly spaced from parameter `phase`, the list
// starting at its `first` point.
std::vector<BandNode> ring(std::size_t n, double a, double phase, std::size_t first) {
  std::vector<BandNode> out;
  for (std::size_t i = 0; i < n; ++i) {
    const double w = std::fmod(phase + 2.0 * kPi * static_cast<double>((i + first) % n) / static_cast<double>(n), 2.0 * kPi);
    out.push_back(BandNode{w, *cone(w, a)});
  }
  return out;
}

Vec3 sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

TEST(TransitionBand, JoinsTwoRingsOfDifferentCountsOnTheirOwnPoints) {
  const struct {
    std::size_t low, high;
    std::int64_t along;
    double phase;
    std::size_t first;  // where the high ring's list starts round it
  } cases[] = {{8, 12, 2, 0.1, 0}, {12, 8, 3, 0.0, 5}, {10, 30, 4, 0.05, 7}, {44, 46, 1, 0.3, 20}, {96, 104, 6, 0.0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.low << " -> " << c.high << " along " << c.along);
    const std::vector<BandNode> low = ring(c.low, 0.0, 0.0, 0), high = ring(c.high, 3.0, c.phase, c.first);
    const auto band = zr_vx_core::transition_band(low, high, 2.0 * kPi, 0.0, 3.0, c.along, cone);
    ASSERT_TRUE(band.has_value());
    for (const Vec3& v : band->verts) {
      ASSERT_GE(v[2], -1e-12);
      ASSERT_LE(v[2], 3.0 + 1e-12);
      EXPECT_NEAR(std::hypot(v[0], v[1]), radius(v[2]), 1e-12);
    }
    // Each edge's uses; the open ones must be the rings' own edges, point for point.
    std::map<std::pair<int, int>, int> uses;
    for (const auto& q : band->quads)
      for (int k = 0; k < 4; ++k) ++uses[{std::min(q[k], q[(k + 1) % 4]), std::max(q[k], q[(k + 1) % 4])}];
    std::map<std::pair<int, int>, int> open;
    for (const auto& [e, n] : uses) {
      ASSERT_LE(n, 2);
      if (n == 1) open.emplace(e, 1);
    }
    auto index_of = [&](const Vec3& p) {
      for (std::size_t i = 0; i < band->verts.size(); ++i)
        if (band->verts[i] == p) return static_cast<int>(i);
      return -1;
    };
    std::size_t ring_edges = 0;
    for (const std::vector<BandNode>* r : {&low, &high})
      for (std::size_t i = 0; i < r->size(); ++i) {
        const int a = index_of((*r)[i].point), b = index_of((*r)[(i + 1) % r->size()].point);
        ASSERT_GE(a, 0);
        ASSERT_GE(b, 0);
        EXPECT_EQ(open.count({std::min(a, b), std::max(a, b)}), 1u);
        ++ring_edges;
      }
    EXPECT_EQ(open.size(), ring_edges);
    // Wound as a grid's rows from the low ring up: each quad faces out of the cone.
    for (const auto& q : band->quads) {
      const Vec3 n = cross(sub(band->verts[q[2]], band->verts[q[0]]), sub(band->verts[q[3]], band->verts[q[1]]));
      const Vec3& p = band->verts[q[0]];
      EXPECT_GT(n[0] * p[0] + n[1] * p[1], 0.0);
    }
  }
}

TEST(TransitionBand, RingsThatNoBandOfQuadsJoinsGetNone) {
  const struct {
    std::size_t low, high;
  } cases[] = {{8, 11}, {4, 14}, {10, 10}, {2, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.low << " -> " << c.high);
    EXPECT_FALSE(zr_vx_core::transition_band(ring(c.low, 0.0, 0.0, 0), ring(c.high, 3.0, 0.0, 0), 2.0 * kPi, 0.0, 3.0,
                                             3, cone)
                     .has_value());
  }
}

}  // namespace
