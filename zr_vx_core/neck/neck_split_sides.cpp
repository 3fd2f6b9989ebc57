/*
 * Cuts a closed perimeter into two closed outlines at a pair of perimeter points. It first settles
 * one 2-D mapping, then either joins perimeter walks with the supplied cut points or leaves the
 * split to the engine, and finally applies one size check to both results.
 */
#include "zr_vx_core/neck/neck_split_sides.hpp"

#include <stdexcept>

#include "zr_vantro_engine/neck_split.hpp"
#include "zr_vantro_engine/plane_mapping.hpp"
#include "zr_vantro_engine/py_compat.hpp"

namespace zr_vx_core {

std::vector<zr_vantro_engine::WaistPart> _neck_split_parts_v1754(
    const RegionPrep& prep, const std::optional<zr_vantro_engine::NeckPreflight>& preflight,
    const std::optional<std::vector<Vec3>>& cut_points) {
  if (!preflight) throw std::runtime_error("neck preflight data is unavailable");
  const std::vector<Vec3> loop = prep.loop_pts;
  if (loop.size() < 4) throw std::runtime_error("neck source boundary is too short");
  const long long n = static_cast<long long>(loop.size());

  std::optional<std::vector<Vec2>> pts2;
  zr_vantro_engine::To3dFn to3d;
  zr_vantro_engine::To2dFn to2d;
  if (prep.mapping) {
    if (!prep.mapping->pts2.empty()) pts2 = prep.mapping->pts2;
    to3d = prep.mapping->to3d;
    to2d = prep.mapping->to2d;
  }
  auto map_all = [&](const std::vector<Vec3>& pts) {
    std::vector<Vec2> out;
    out.reserve(pts.size());
    for (const Vec3& p : pts) out.push_back(to2d(p));
    return out;
  };
  // Without a to2d function the best-fit plane supplies one, and the perimeter is mapped afresh
  // even if 2-D points were given, so that perimeter and sides share one set of coordinates.
  if (!to2d) {
    const zr_vantro_engine::PlaneMapping plane = zr_vantro_engine::make_plane_mapping(loop);
    to2d = plane.to2d_fn();
    pts2 = map_all(loop);
    if (!to3d) to3d = plane.to3d_fn();
  } else if (!pts2) {
    pts2 = map_all(loop);
  }
  const long long ia = zr_vantro_engine::py_mod(preflight->ia, n);
  const long long ib = zr_vantro_engine::py_mod(preflight->ib, n);

  zr_vantro_engine::WaistPart side_a, side_b;
  if (cut_points && cut_points->size() >= 2) {
    // The first and last cut points stand for the neck ends, which the walks already contribute; a
    // cut of two points leaves nothing in between.
    const std::vector<Vec3> interior(cut_points->begin() + 1, cut_points->end() - 1);
    // Includes both ends and wraps past the last point. With n=6, ia=1 and ib=4, the walk from ia
    // gives 1, 2, 3, 4 and the walk from ib gives 4, 5, 0, 1. It ends because both indices were
    // reduced to 0..n-1.
    auto walk = [&](long long start, long long end) {
      std::vector<Vec3> out;
      for (long long i = start;; i = (i + 1) % n) {
        out.push_back(loop[static_cast<std::size_t>(i)]);
        if (i == end) break;
      }
      return out;
    };
    // This walk stops at ib, so the cut is added backwards to lead home to ia; the other side
    // stops at ia and takes it forwards. Swapping the two would make the outlines cross
    // themselves.
    side_a.points3 = walk(ia, ib);
    side_a.points3.insert(side_a.points3.end(), interior.rbegin(), interior.rend());
    side_b.points3 = walk(ib, ia);
    side_b.points3.insert(side_b.points3.end(), interior.begin(), interior.end());
    side_a.points2 = map_all(side_a.points3);
    side_b.points2 = map_all(side_b.points3);
  } else {
    const zr_vantro_engine::SurfaceProjectFn project = prep.project.fn;
    auto [a, b] = zr_vantro_engine::split_region_at_neck(loop, pts2, to3d, to2d, project, ia, ib);
    side_a.points3 = std::move(a.points3);
    side_a.points2 = a.points2 ? std::move(*a.points2) : map_all(side_a.points3);
    side_b.points3 = std::move(b.points3);
    side_b.points2 = b.points2 ? std::move(*b.points2) : map_all(side_b.points3);
  }
  // Catches neck ends that lie too close together: neighbouring indices with a two-point cut leave
  // one side with just 2 points.
  for (const auto* side : {&side_a, &side_b}) {
    if (side->points3.size() < 4 || side->points2->size() < 3)
      throw std::runtime_error("neck split did not produce two usable regions");
  }
  return {std::move(side_a), std::move(side_b)};
}

}  // namespace zr_vx_core
