// The foot of a point by Newton from a seed: on a sphere it settles on the radial foot, and it
// gives no foot where it cannot be sure of one (a point farther off than allowed, a step out of
// the allowed parameters, a lift that stops changing in one direction); a failing lift is
// passed on.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "zr_vx_core/host/newton_foot.hpp"

namespace {

using zr_vx_core::NewtonFootSettings;
using zr_vx_core::Vec2;
using zr_vx_core::Vec3;

// A sphere of radius 5 about the origin, by longitude and latitude.
Vec3 sphere(const Vec2& x) {
  return {5.0 * std::cos(x[1]) * std::cos(x[0]), 5.0 * std::cos(x[1]) * std::sin(x[0]), 5.0 * std::sin(x[1])};
}

double dist(const Vec3& a, const Vec3& b) { return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]); }

TEST(NewtonFoot, SettlesOnTheFootOrGivesNone) {
  // 1e-4 off the sphere, outward, above longitude 0.3 and latitude 0.2.
  const Vec3 on = sphere({0.3, 0.2});
  const Vec3 p{on[0] * (1.0 + 2e-5), on[1] * (1.0 + 2e-5), on[2] * (1.0 + 2e-5)};
  const auto below_latitude = [](const Vec2& x) { return x[1] < 0.25; };
  const auto above_latitude = [](const Vec2& x) { return x[1] > 0.25; };
  const auto flat_in_v = [](const Vec2& x) { return sphere({x[0], 0.2}); };
  struct Case {
    std::string what;
    std::function<Vec3(const Vec2&)> lift;
    Vec2 seed;
    double near;
    std::function<bool(const Vec2&)> inside;
    bool found;
  };
  const Case cases[] = {
      {"a seed close by", sphere, {0.31, 0.19}, 1e-3, {}, true},
      {"a seed a tenth of a radian off", sphere, {0.4, 0.1}, 1e-3, {}, true},
      {"allowed parameters that hold the foot", sphere, {0.31, 0.19}, 1e-3, below_latitude, true},
      {"a foot farther off than allowed", sphere, {0.31, 0.19}, 5e-5, {}, false},
      {"a foot outside the allowed parameters", sphere, {0.31, 0.26}, 1e-3, above_latitude, false},
      {"a lift that stops changing with latitude", flat_in_v, {0.31, 0.19}, 1e-3, {}, false},
  };
  for (const Case& c : cases) {
    const NewtonFootSettings settings{1e-7, 1e-10, c.near, c.inside};
    int asked = 0, asked_given = 0;
    auto counted = [&](int& n) {
      return std::function<Vec3(const Vec2&)>([&c, &n](const Vec2& x) {
        ++n;
        return c.lift(x);
      });
    };
    const std::optional<zr_vx_core::NewtonFoot> foot = zr_vx_core::_newton_foot(counted(asked), p, c.seed, settings);
    ASSERT_EQ(foot.has_value(), c.found) << c.what;
    // Given the seed's lift, the run is the same to the bit and asks the lift once fewer.
    const Vec3 at_seed = c.lift(c.seed);
    const std::optional<zr_vx_core::NewtonFoot> given =
        zr_vx_core::_newton_foot(counted(asked_given), p, c.seed, settings, &at_seed);
    ASSERT_EQ(given.has_value(), c.found) << c.what;
    EXPECT_EQ(asked_given, asked - 1) << c.what;
    if (foot) {
      EXPECT_EQ(given->x, foot->x) << c.what;
      EXPECT_EQ(given->p3, foot->p3) << c.what;
    }
    if (!foot) continue;
    EXPECT_NEAR(foot->x[0], 0.3, 1e-9) << c.what;
    EXPECT_NEAR(foot->x[1], 0.2, 1e-9) << c.what;
    EXPECT_LT(dist(foot->p3, on), 1e-9) << c.what;
    EXPECT_NEAR(dist(foot->p3, p), 1e-4, 1e-9) << c.what;
  }
  const auto failing = [](const Vec2&) -> Vec3 { throw std::runtime_error("no point"); };
  EXPECT_THROW(zr_vx_core::_newton_foot(failing, p, {0.3, 0.2}, NewtonFootSettings{1e-7, 1e-10, 1e-3, {}}),
               std::runtime_error);
}

}  // namespace
