// The pole cap: rings from a rim round a pole to a four-sided patch with a vertex on the pole,
// on a flat disk, and the cases it refuses; the rim loop of a cage it takes its rim from.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <map>
#include <utility>
#include <vector>

#include "zr_vx_core/region/pole_cap_layout.hpp"

namespace {

namespace zve = zr_vantro_engine;
using zr_vx_core::_pole_cap_layout;

// The circle of `radius` about `centre` in `count` points, counter-clockwise.
std::vector<zve::Vec2> circle(double radius, std::size_t count, zve::Vec2 centre = {0.0, 0.0}) {
  std::vector<zve::Vec2> out;
  for (std::size_t i = 0; i < count; ++i) {
    const double a = 2.0 * M_PI * static_cast<double>(i) / static_cast<double>(count);
    out.push_back({centre[0] + radius * std::cos(a), centre[1] + radius * std::sin(a)});
  }
  return out;
}

// The signed area of quad q projected on the plane z = 0.
double xy_area(const zve::QuadMesh& m, const zve::Quad& q) {
  double a = 0.0;
  for (int k = 0; k < 4; ++k) {
    const auto &p = m.verts[static_cast<std::size_t>(q[k])], &r = m.verts[static_cast<std::size_t>(q[(k + 1) % 4])];
    a += p[0] * r[1] - r[0] * p[1];
  }
  return 0.5 * a;
}

TEST(PoleCap, AFlatDiskIsRingedRoundAVertexOnItsCentre) {
  // A rim of 62 cells of about 0.5 cm: the patch round the centre has sides of 15 and 16 cells.
  const std::vector<zve::Vec2> p2 = circle(5.0, 62);
  std::vector<zve::Vec3> p3;
  for (const auto& p : p2) p3.push_back({p[0], p[1], 0.0});
  const auto lift = [](const zve::Vec2& p) { return zve::Vec3{p[0], p[1], 0.0}; };
  const auto cap = _pole_cap_layout(p3, p2, lift, 0.5, 0);
  ASSERT_TRUE(cap);
  const auto& [mesh, info] = *cap;
  EXPECT_EQ(info.k, 15);
  EXPECT_EQ(info.sub_regions.size(), 5u);
  EXPECT_EQ(info.layout, std::string("pole cap"));
  EXPECT_EQ(static_cast<long long>(mesh.quads.size()), info.quads);
  // One sheet of the disk's topology (V - E + F = 1), every quad turning one way, none collapsed.
  std::map<std::pair<int, int>, int> use;
  for (const auto& q : mesh.quads)
    for (int k = 0; k < 4; ++k) ++use[{std::min(q[k], q[(k + 1) % 4]), std::max(q[k], q[(k + 1) % 4])}];
  const long long edges = static_cast<long long>(use.size());
  long long rim = 0;
  for (const auto& [e, n] : use) {
    EXPECT_LE(n, 2);
    rim += n == 1;
  }
  EXPECT_EQ(rim, 62);
  EXPECT_EQ(static_cast<long long>(mesh.verts.size()) - edges + static_cast<long long>(mesh.quads.size()), 1);
  double area = 0.0, smallest = 1e300;
  int positive = 0, negative = 0;
  for (const auto& q : mesh.quads) {
    const double a = xy_area(mesh, q);
    smallest = std::min(smallest, std::abs(a));
    area += a;
    (a > 0.0 ? positive : negative) += 1;
  }
  EXPECT_EQ(std::min(positive, negative), 0);
  EXPECT_NEAR(std::abs(area), M_PI * 25.0, 0.01 * M_PI * 25.0);
  EXPECT_GT(smallest, 0.05 * 0.25);
  // A vertex on the centre, and the rim's vertices on the circle, locked.
  double to_centre = 1e300;
  int locked = 0;
  for (std::size_t v = 0; v < mesh.verts.size(); ++v) {
    to_centre = std::min(to_centre, std::hypot(mesh.verts[v][0], mesh.verts[v][1]));
    if (mesh.locked[v]) {
      ++locked;
      EXPECT_NEAR(std::hypot(mesh.verts[v][0], mesh.verts[v][1]), 5.0, 1e-12);
    }
  }
  EXPECT_LT(to_centre, 1e-12);
  EXPECT_EQ(locked, 62);
}

TEST(PoleCap, OnAConeTheQuadsRoundTheApexAreDrawnInUntilEveryCentreKeepsWithinTheTolerance) {
  // A cone of base radius 3 cm and height 6 cm, its side mapped to a disk of its slant length
  // round the apex (at z = 6); the rim of 136 cells on the base circle.
  const double slant = std::hypot(3.0, 6.0), sin_a = 3.0 / slant, cos_a = 6.0 / slant;
  const auto lift = [&](const zve::Vec2& p) {
    const double s = std::hypot(p[0], p[1]);
    const double th = std::atan2(p[1], p[0]);
    return zve::Vec3{s * sin_a * std::cos(th), s * sin_a * std::sin(th), 6.0 - s * cos_a};
  };
  // The distance of a point from the cone's surface, in the plane through the axis.
  const auto gap = [&](const zve::Vec3& p) { return std::abs(std::hypot(p[0], p[1]) * cos_a - (6.0 - p[2]) * sin_a); };
  const std::vector<zve::Vec2> p2 = circle(slant, 136);
  std::vector<zve::Vec3> p3;
  for (const auto& p : p2) p3.push_back(lift(p));
  const auto worst = [&](const zve::QuadMesh& m) {
    double w = 0.0;
    for (const auto& q : m.quads) {
      zve::Vec3 c{0.0, 0.0, 0.0};
      for (int v : q)
        for (int a = 0; a < 3; ++a) c[a] += m.verts[static_cast<std::size_t>(v)][a] / 4.0;
      w = std::max(w, gap(c));
    }
    return w;
  };
  // Evenly spaced, the four quads round the apex have their centres a tenth of a millimetre
  // and more off the cone.
  const auto even = _pole_cap_layout(p3, p2, lift, 0.2, 0);
  ASSERT_TRUE(even);
  EXPECT_GT(worst(even->first), 0.01);
  const auto drawn = _pole_cap_layout(p3, p2, lift, 0.2, 0, gap, 0.001);
  ASSERT_TRUE(drawn);
  const zve::QuadMesh& m = drawn->first;
  EXPECT_LE(worst(m), 0.001);
  EXPECT_EQ(static_cast<long long>(m.quads.size()), drawn->second.quads);
  // A vertex on the apex, every vertex on the cone, the rim as given, every quad turning one way.
  double to_apex = 1e300;
  for (const auto& v : m.verts) {
    to_apex = std::min(to_apex, zve::_dist(v, zve::Vec3{0.0, 0.0, 6.0}));
    EXPECT_LE(gap(v), 1e-9);
  }
  EXPECT_LT(to_apex, 1e-9);
  for (const auto& p : p3) EXPECT_NE(std::find(m.verts.begin(), m.verts.end(), p), m.verts.end());
  for (const auto& q : m.quads) EXPECT_GT(xy_area(m, q), 0.0);
}

TEST(PoleCap, ACapThatCannotBeMadeIsNone) {
  const auto lift = [](const zve::Vec2& p) { return zve::Vec3{p[0], p[1], 0.0}; };
  const auto flat = [](const std::vector<zve::Vec2>& p2) {
    std::vector<zve::Vec3> p3;
    for (const auto& p : p2) p3.push_back({p[0], p[1], 0.0});
    return p3;
  };
  // A rim that does not run round the pole.
  const auto off = circle(1.0, 64, {3.0, 0.0});
  EXPECT_FALSE(_pole_cap_layout(flat(off), off, lift, 0.2, 0));
  // A budget below the cap's quads; a rim of an odd count or too short; a failing lift.
  const auto disk = circle(5.0, 64);
  EXPECT_TRUE(_pole_cap_layout(flat(disk), disk, lift, 0.5, 0));
  EXPECT_FALSE(_pole_cap_layout(flat(disk), disk, lift, 0.5, 100));
  EXPECT_FALSE(_pole_cap_layout(flat(circle(5.0, 63)), circle(5.0, 63), lift, 0.5, 0));
  EXPECT_FALSE(_pole_cap_layout(flat(circle(5.0, 6)), circle(5.0, 6), lift, 0.5, 0));
  EXPECT_FALSE(_pole_cap_layout(flat(disk), disk,
                                [](const zve::Vec2&) -> zve::Vec3 { throw std::runtime_error("no lift"); }, 0.5, 0));
}

TEST(PoleCap, TheRimLoopRunsTheWayTheQuadsDo) {
  // A 2 x 1 strip: its six boundary vertices in the quads' order; a strip with a hole in the
  // middle (two loops) and a bow of two quads meeting at one vertex have none.
  zve::QuadMesh strip;
  for (int i = 0; i < 6; ++i) strip.add_point({static_cast<double>(i % 3), static_cast<double>(i / 3), 0.0});
  strip.add_quad(0, 1, 4, 3);
  strip.add_quad(1, 2, 5, 4);
  const auto loop = zr_vx_core::_cage_rim_loop(strip);
  ASSERT_TRUE(loop);
  ASSERT_EQ(loop->size(), 6u);
  const auto start = std::find(loop->begin(), loop->end(), 0) - loop->begin();
  std::vector<int> from0;
  for (std::size_t i = 0; i < 6; ++i) from0.push_back((*loop)[(static_cast<std::size_t>(start) + i) % 6]);
  EXPECT_EQ(from0, (std::vector<int>{0, 1, 2, 5, 4, 3}));
  zve::QuadMesh ring;
  for (int i = 0; i < 16; ++i) ring.add_point({static_cast<double>(i % 4), static_cast<double>(i / 4), 0.0});
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i)
      if (i != 1 || j != 1) ring.add_quad(4 * j + i, 4 * j + i + 1, 4 * j + i + 5, 4 * j + i + 4);
  EXPECT_FALSE(zr_vx_core::_cage_rim_loop(ring));
  zve::QuadMesh bow;
  for (int i = 0; i < 7; ++i) bow.add_point({static_cast<double>(i), 0.0, 0.0});
  bow.add_quad(0, 1, 2, 3);
  bow.add_quad(0, 4, 5, 6);
  EXPECT_FALSE(zr_vx_core::_cage_rim_loop(bow));
  EXPECT_FALSE(zr_vx_core::_cage_rim_loop(zve::QuadMesh{}));
}

}  // namespace
