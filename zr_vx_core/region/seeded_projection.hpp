#pragma once
// The projection of a region laid out in its face's (u, v) for points that each lie a small move
// from a foot answered before (a waist split's faired chord points from one sweep to the next, a
// part layout's patch points and relaxed vertices): the foot of a point is found by Newton in the
// region's 2-D domain from the 2-D point of the foot answered just before nearest it, rather than
// by the host's search over the whole surface. A foot is taken when it lies within
// a ten-thousandth of the region's diagonal and its offset is perpendicular to the surface: the
// surface would have to come back within that distance of itself for another point to lie
// nearer. Any other point (the first ones, one farther off, a Newton step that leaves the
// domain or does not settle) is answered by the domain's own projection.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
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

  // The foot of `p` and, unless the domain's own projection had to answer it, its 2-D point.
  struct Answer {
    Vec3 p3;
    std::optional<Vec2> p2;
  };
  Answer foot(const Vec3& p);
  Vec3 operator()(const Vec3& p) { return foot(p).p3; }
  // How many points Newton answered.
  std::size_t seeded() const { return seeded_; }

 private:
  struct Foot {
    Vec3 p3;
    Vec2 p2;
  };
  // Newton from the seed's 2-D point, whose lift is the seed's foot (each kept foot is to3d of
  // its 2-D point, and to3d depends on that point alone).
  bool newton(const Vec3& p, const Foot& seed, Foot& out) const;
  bool newton_once(const Vec3& p, const Foot& seed, Foot& out);
  void keep(const Foot& f);

  // Newton's answers by the bits of the point and its seed: a faired chord's points come back
  // to the same place sweep after sweep once the chord has settled, and find the same seed.
  struct Asked {
    std::array<std::uint64_t, 5> bits;
    bool operator==(const Asked&) const = default;
  };
  struct AskedHash {
    std::size_t operator()(const Asked& a) const noexcept;
  };
  struct Settled {
    bool found = false;
    Foot foot;
  };
  std::unordered_map<Asked, Settled, AskedHash> answered_;

  To3d to3d_;
  To2d to2d_;
  Project project_;
  double near_ = 0.0, step_ = 0.0, settled_ = 0.0;
  std::size_t seeded_ = 0;
  std::vector<Foot> feet_;
  std::size_t next_ = 0;
};

struct RegionPrep;

// The seeded projection of a region laid out in its face's (u, v) (an exact UV domain with both
// lifts and a projection), with `searched_only` on a face whose points the host finds by a
// search over the whole surface alone; null for any other domain, whose projection answers on
// its own.
std::shared_ptr<SeededProjection> _seeded_projection_of(const RegionPrep& prep, bool searched_only);

// The region's outward normal at a point (prep's normal_at), found at the parameters of the
// point's foot by `seeded` where the domain gives normals by parameters: the host's normal at a
// point is its normal at the parameters of the point's foot. prep's own normal_at elsewhere, and
// where `seeded` is null.
std::function<Vec3(const Vec3&)> _seeded_normal_at(const std::shared_ptr<SeededProjection>& seeded,
                                                   const RegionPrep& prep);

}  // namespace zr_vx_core
