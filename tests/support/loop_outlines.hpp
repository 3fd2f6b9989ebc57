// Closed 2-D outlines for loop decomposition and layout tests, sampled along their edges, and
// the flat loops made from them (z = 0, the identity layout mapping).
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "zr_vantro_engine/loop_item.hpp"
#include "zr_vantro_engine/vec.hpp"

namespace zrv_test {

using zr_vantro_engine::Vec2;
using zr_vantro_engine::Vec3;

// The polygon's edges divided into pieces of at most `spacing` (at least one per edge); the
// vertices come first on their edges, so vertex k of `corners` is a sample.
inline std::vector<Vec2> sampled_polygon(const std::vector<Vec2>& corners, double spacing) {
  std::vector<Vec2> out;
  const std::size_t n = corners.size();
  for (std::size_t k = 0; k < n; ++k) {
    const Vec2& a = corners[k];
    const Vec2& b = corners[(k + 1) % n];
    const double len = std::hypot(b[0] - a[0], b[1] - a[1]);
    const int pieces = std::max(1, static_cast<int>(std::ceil(len / spacing - 1e-9)));
    for (int s = 0; s < pieces; ++s) {
      const double t = static_cast<double>(s) / pieces;
      out.push_back({a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t});
    }
  }
  return out;
}

// `count` points at equal arc-length steps around the closed polygon, starting at its first
// vertex.
inline std::vector<Vec2> resampled_outline(const std::vector<Vec2>& corners, long long count) {
  std::vector<double> lens{0.0};
  const std::size_t n = corners.size();
  for (std::size_t k = 0; k < n; ++k) {
    const Vec2& a = corners[k];
    const Vec2& b = corners[(k + 1) % n];
    lens.push_back(lens.back() + std::hypot(b[0] - a[0], b[1] - a[1]));
  }
  std::vector<Vec2> out;
  std::size_t e = 0;
  for (long long s = 0; s < count; ++s) {
    const double d = lens.back() * static_cast<double>(s) / static_cast<double>(count);
    while (e + 1 < n && lens[e + 1] <= d) ++e;
    const Vec2& a = corners[e];
    const Vec2& b = corners[(e + 1) % n];
    const double seg = lens[e + 1] - lens[e];
    const double t = seg > 0 ? (d - lens[e]) / seg : 0.0;
    out.push_back({a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t});
  }
  return out;
}

inline std::vector<Vec2> square_corners(double side = 10.0) {
  return {{0, 0}, {side, 0}, {side, side}, {0, side}};
}

// An L of two arms `arm` long and `width` wide, reflex corner at (width, width).
inline std::vector<Vec2> l_corners(double arm = 10.0, double width = 4.0) {
  return {{0, 0}, {arm, 0}, {arm, width}, {width, width}, {width, arm}, {0, arm}};
}

// A comb: a base strip `base` high and `teeth` teeth `tooth_w` wide and `tooth_h` high, gaps
// as wide as the teeth.
inline std::vector<Vec2> comb_corners(int teeth = 3, double tooth_w = 2.0, double tooth_h = 5.0,
                                      double base = 3.0) {
  const double len = (2 * teeth - 1) * tooth_w;
  std::vector<Vec2> c{{0, 0}, {len, 0}};
  for (int t = teeth - 1; t >= 0; --t) {
    const double x0 = 2 * t * tooth_w, x1 = x0 + tooth_w;
    c.push_back({x1, base + tooth_h});
    c.push_back({x0, base + tooth_h});
    if (t > 0) {
      c.push_back({x0, base});
      c.push_back({x0 - tooth_w, base});
    }
  }
  return c;
}

// A star of `points` tips at radius r_out with valleys at r_in.
inline std::vector<Vec2> star_corners(int points = 5, double r_out = 6.0, double r_in = 3.0) {
  std::vector<Vec2> c;
  const double pi = std::acos(-1.0);
  for (int k = 0; k < 2 * points; ++k) {
    const double a = pi / 2 + pi * k / points;
    const double r = k % 2 == 0 ? r_out : r_in;
    c.push_back({r * std::cos(a), r * std::sin(a)});
  }
  return c;
}

// An outline whose two reflex corners are fanned one after the other (necks off): the first fan
// at the upper notch cuts the outline from top to bottom, and the second fan, at the lower step,
// lands on that cut, which the left strip already holds. `step` sets where on the cut it lands
// (3.3: between two cut samples, 3.2: on one). The outline starts at the upper notch's inner
// corner so that the notch is fanned first.
inline std::vector<Vec2> stepped_corners(double step = 3.3) {
  return {{7.4, 11.0}, {1.8, 11.0}, {1.8, 12.6}, {0.0, 12.6}, {0.0, 0.0}, {9.0, 0.0}, {9.0, step}, {7.4, step}};
}

// Two square pads `pad` wide joined by a neck `neck_len` long and `neck_w` wide, centred on y.
inline std::vector<Vec2> dog_bone_corners(double pad = 6.0, double neck_len = 6.0,
                                          double neck_w = 1.0) {
  const double y0 = (pad - neck_w) / 2, y1 = y0 + neck_w;
  const double x1 = pad, x2 = pad + neck_len, x3 = 2 * pad + neck_len;
  return {{0, 0},  {x1, 0},   {x1, y0}, {x2, y0}, {x2, 0},  {x3, 0},
          {x3, pad}, {x2, pad}, {x2, y1}, {x1, y1}, {x1, pad}, {0, pad}};
}

// An ellipse of half axes a, b sampled at n equal angles.
inline std::vector<Vec2> ellipse_outline(double a, double b, int n) {
  std::vector<Vec2> out;
  const double pi = std::acos(-1.0);
  for (int k = 0; k < n; ++k) {
    const double t = 2 * pi * k / n;
    out.push_back({a * std::cos(t), b * std::sin(t)});
  }
  return out;
}

// A loop in the plane z = 0 with the identity layout mapping.
inline zr_vantro_engine::ItemLoop flat_loop(const std::vector<Vec2>& outline) {
  std::vector<Vec3> pts;
  for (const Vec2& p : outline) pts.push_back({p[0], p[1], 0.0});
  return zr_vantro_engine::make_loop(pts, [](const Vec3& p) { return Vec2{p[0], p[1]}; });
}

// The outline's points in the plane z = 0.
inline std::vector<Vec3> flat_points(const std::vector<Vec2>& outline) {
  std::vector<Vec3> out;
  for (const Vec2& p : outline) out.push_back({p[0], p[1], 0.0});
  return out;
}

inline Vec3 flat_project(const Vec3& p) { return {p[0], p[1], 0.0}; }
inline Vec3 flat_to3d(const Vec2& p) { return {p[0], p[1], 0.0}; }
inline Vec2 flat_to2d(const Vec3& p) { return {p[0], p[1]}; }

inline std::vector<Vec2> loop_points2(const zr_vantro_engine::ItemLoop& loop) {
  std::vector<Vec2> out;
  for (const auto& it : loop) out.push_back(it->p2);
  return out;
}

}  // namespace zrv_test
