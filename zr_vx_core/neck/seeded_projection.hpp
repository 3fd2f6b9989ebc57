#pragma once
// The projection a waist split fairs its chords with on a region laid out in its face's (u, v):
// each chord point moves a little per sweep, so the foot of its new position is found by Newton
// in the region's 2-D domain from the 2-D point of the foot answered just before nearest it,
// rather than by the host's search over the whole surface. A foot is taken when it lies within
// a ten-thousandth of the region's diagonal and its offset is perpendicular to the surface: the
// surface would have to come back within that distance of itself for another point to lie
// nearer. Any other point (the first ones, one farther off, a Newton step that leaves the
// domain or does not settle) is answered by the domain's own projection.
#include <cstddef>
#include <functional>
#include <vector>

#include "zr_vx_core/host/vec.hpp"

namespace zr_vx_core {

class SeededProjection {
 public:
  using To3d = std::function<Vec3(const Vec2&)>;
  using To2d = std::function<Vec2(const Vec3&)>;
  using Project = std::function<Vec3(const Vec3&)>;

  // `to3d` and `to2d` are the domain's lifts (either may throw std::runtime_error), `project`
  // its projection (to3d of to2d, with the domain's own fallbacks); `diag` the region's diagonal.
  SeededProjection(To3d to3d, To2d to2d, Project project, double diag);

  Vec3 operator()(const Vec3& p);
  // How many points Newton answered.
  std::size_t seeded() const { return seeded_; }

 private:
  struct Foot {
    Vec3 p3;
    Vec2 p2;
  };
  bool newton(const Vec3& p, Vec2 x, Foot& out) const;
  void keep(const Foot& f);

  To3d to3d_;
  To2d to2d_;
  Project project_;
  double near_ = 0.0, step_ = 0.0, settled_ = 0.0;
  std::size_t seeded_ = 0;
  std::vector<Foot> feet_;
  std::size_t next_ = 0;
};

}  // namespace zr_vx_core
