// Analytic surfaces with a layout mapping of their own and an exact closest point, for region
// mesher tests and benchmarks: a tilted plane, a cylinder and a sphere. Each maps a 2-D domain
// (u, v) onto the surface around one reference point; outlines drawn in the domain become
// perimeters on the surface.
#pragma once

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "zr_vantro_engine/frame.hpp"
#include "zr_vantro_engine/region_mesh.hpp"
#include "zr_vantro_engine/vec.hpp"

namespace zrv_test {

struct AnalyticSurface {
  std::string name;
  std::function<zr_vantro_engine::Vec3(const zr_vantro_engine::Vec2&)> to3d;
  std::function<zr_vantro_engine::Vec2(const zr_vantro_engine::Vec3&)> to2d;
  std::function<zr_vantro_engine::Vec3(const zr_vantro_engine::Vec3&)> closest;  // exact
  std::function<zr_vantro_engine::Vec3(const zr_vantro_engine::Vec3&)> normal;   // unit

  zr_vantro_engine::ProjectFn project() const { return zr_vantro_engine::ProjectFn{closest, nullptr}; }

  std::vector<zr_vantro_engine::Vec3> perimeter(const std::vector<zr_vantro_engine::Vec2>& outline) const {
    std::vector<zr_vantro_engine::Vec3> out;
    out.reserve(outline.size());
    for (const auto& q : outline) out.push_back(to3d(q));
    return out;
  }
  zr_vantro_engine::RegionMeshMapping mapping(const std::vector<zr_vantro_engine::Vec2>& outline,
                                              bool with_to2d = true) const {
    return {outline, to3d, with_to2d ? to2d : zr_vantro_engine::To2dFn{}};
  }
};

// The plane through (1, 2, 3) spanned by two orthonormal axes tilted out of every coordinate plane.
inline AnalyticSurface tilted_plane() {
  using zr_vantro_engine::Vec2;
  using zr_vantro_engine::Vec3;
  const Vec3 o{1, 2, 3};
  const double s = 1.0 / std::sqrt(2.0), t = 1.0 / std::sqrt(3.0), w = 1.0 / std::sqrt(6.0);
  const Vec3 e1{s, -s, 0}, e2{w, w, -2 * w}, n{t, t, t};
  AnalyticSurface a;
  a.name = "plane";
  a.to3d = [=](const Vec2& q) {
    return Vec3{o[0] + q[0] * e1[0] + q[1] * e2[0], o[1] + q[0] * e1[1] + q[1] * e2[1],
                o[2] + q[0] * e1[2] + q[1] * e2[2]};
  };
  a.to2d = [=](const Vec3& p) {
    const Vec3 d{p[0] - o[0], p[1] - o[1], p[2] - o[2]};
    return Vec2{d[0] * e1[0] + d[1] * e1[1] + d[2] * e1[2], d[0] * e2[0] + d[1] * e2[1] + d[2] * e2[2]};
  };
  a.closest = [=](const Vec3& p) {
    const double h = (p[0] - o[0]) * n[0] + (p[1] - o[1]) * n[1] + (p[2] - o[2]) * n[2];
    return Vec3{p[0] - h * n[0], p[1] - h * n[1], p[2] - h * n[2]};
  };
  a.normal = [=](const Vec3&) { return n; };
  return a;
}

// The cylinder of radius r about the z axis; u is the arc length around it from the x axis, v
// the height.
inline AnalyticSurface cylinder(double r = 10.0) {
  using zr_vantro_engine::Vec2;
  using zr_vantro_engine::Vec3;
  AnalyticSurface a;
  a.name = "cylinder";
  a.to3d = [=](const Vec2& q) { return Vec3{r * std::cos(q[0] / r), r * std::sin(q[0] / r), q[1]}; };
  a.to2d = [=](const Vec3& p) { return Vec2{r * std::atan2(p[1], p[0]), p[2]}; };
  a.closest = [=](const Vec3& p) {
    const double h = std::hypot(p[0], p[1]);
    return Vec3{p[0] * r / h, p[1] * r / h, p[2]};
  };
  a.normal = [=](const Vec3& p) {
    const double h = std::hypot(p[0], p[1]);
    return Vec3{p[0] / h, p[1] / h, 0.0};
  };
  return a;
}

// The sphere of radius r about the origin, mapped by central projection from the tangent plane
// z = r at the north pole: (u, v) -> r (u, v, r) / |(u, v, r)|.
inline AnalyticSurface sphere(double r = 10.0) {
  using zr_vantro_engine::Vec2;
  using zr_vantro_engine::Vec3;
  AnalyticSurface a;
  a.name = "sphere";
  a.closest = [=](const Vec3& p) {
    const double l = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    return Vec3{p[0] * r / l, p[1] * r / l, p[2] * r / l};
  };
  a.to3d = [=](const Vec2& q) { return a.closest(Vec3{q[0], q[1], r}); };
  a.to2d = [=](const Vec3& p) { return Vec2{r * p[0] / p[2], r * p[1] / p[2]}; };
  a.normal = [=](const Vec3& p) {
    const double l = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    return Vec3{p[0] / l, p[1] / l, p[2] / l};
  };
  return a;
}

}  // namespace zrv_test
