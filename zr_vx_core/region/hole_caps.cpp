/*
 * Closes the holes of a triangle mesh by adding triangles over their rims. Each rim is cleaned of
 * repeated points, flattened into a plane and clipped ear by ear; when that yields no full
 * triangulation, a fan round the centroid takes its place. Triangles are first numbered within the
 * rim and shifted when appended, so the clipping and the appended vertices must come from the same
 * cleaned rim.
 */
#include "zr_vx_core/region/hole_caps.hpp"

#include "zr_vantro_engine/errors.hpp"
#include "zr_vantro_engine/plane_mapping.hpp"
#include "zr_vantro_engine/polygon2d.hpp"
#include "zr_vantro_engine/vec.hpp"
#include "zr_vx_core/region/tolerances.hpp"
#include "zr_vx_core/shell/engine_loader.hpp"

namespace zr_vx_core {

namespace zv = zr_vantro_engine;

// For the triangle (0,0), (1,0), (0,1), the point (0.2,0.2) gives 0.2, 0.6, 0.2 and is inside;
// (1,1) gives 1, -1, 1 and is outside.
bool _point_in_tri2_v50(const Vec2& p, const Vec2& a, const Vec2& b, const Vec2& c, double eps) {
  const double c1 = zv::_cross2(zv::_sub2(b, a), zv::_sub2(p, a));
  const double c2 = zv::_cross2(zv::_sub2(c, b), zv::_sub2(p, b));
  const double c3 = zv::_cross2(zv::_sub2(a, c), zv::_sub2(p, c));
  const bool neg = c1 < -eps || c2 < -eps || c3 < -eps;
  const bool pos = c1 > eps || c2 > eps || c3 > eps;
  return !(neg && pos);
}

std::vector<TriIndex> _triangulate_cap_loop_v50(const std::vector<Vec3>& loop_pts) {
  const std::size_t n = loop_pts.size();
  if (!_ensure_engine() || n < 3) return {};
  try {
    const zv::PlaneMapping mapping = zv::make_plane_mapping(loop_pts);
    std::vector<Vec2> p2;
    p2.reserve(n);
    for (const Vec3& p : loop_pts) p2.push_back(mapping.to2d(p));
    // Makes convex corners turn positive whichever way the rim runs in the plane.
    const double sign = zv::polygon_signed_area2(p2) >= 0.0 ? 1.0 : -1.0;
    std::vector<std::size_t> work(n);
    for (std::size_t i = 0; i < n; ++i) work[i] = i;
    std::vector<TriIndex> tris;
    // Every pass either clips one ear or ends the loop, so a rim that works out needs just n - 3
    // passes.
    const std::size_t max_passes = n * n;
    std::size_t passes = 0;
    while (work.size() > 3 && passes < max_passes) {
      ++passes;
      const std::size_t w = work.size();
      bool clipped = false;
      for (std::size_t k = 0; k < w; ++k) {
        const std::size_t prev = work[(k + w - 1) % w];
        const std::size_t tip = work[k];
        const std::size_t next = work[(k + 1) % w];
        const double turn = sign * zv::_cross2(zv::_sub2(p2[tip], p2[prev]), zv::_sub2(p2[next], p2[tip]));
        // Skips reflex corners and nearly straight ones, whose triangles would have almost no
        // area.
        if (turn <= CAP_EAR_MIN_TURN) continue;
        bool contains = false;
        for (const std::size_t idx : work) {
          if (idx == prev || idx == tip || idx == next) continue;
          // Points on the boundary count as inside, so an ear that touches another rim point is
          // refused as well.
          if (_point_in_tri2_v50(p2[idx], p2[prev], p2[tip], p2[next])) {
            contains = true;
            break;
          }
        }
        if (contains) continue;
        tris.push_back(TriIndex{static_cast<long long>(prev), static_cast<long long>(tip),
                                static_cast<long long>(next)});
        // Erasing keeps the rim order, and the next pass searches from the front again. A convex
        // square clips (3, 0, 1) and leaves 1, 2, 3 as the last triangle.
        work.erase(work.begin() + static_cast<std::ptrdiff_t>(k));
        clipped = true;
        break;
      }
      if (!clipped) break;
    }
    if (work.size() == 3) {
      tris.push_back(TriIndex{static_cast<long long>(work[0]), static_cast<long long>(work[1]),
                              static_cast<long long>(work[2])});
    }
    // A stalled clipping has fewer triangles and would cover only part of the hole, so it is
    // discarded whole.
    if (tris.size() == n - 2) return tris;
    return {};
  } catch (const zv::EngineInterrupt&) {
    throw;
  } catch (...) {
    return {};
  }
}

// The rim must not be empty, since its size is a divisor; the caller below passes at least 3
// points. With 100 vertices present and a rim of 5, the centroid is 100, the rim 101 to 105, and
// the last triangle (100, 105, 101).
std::size_t _append_centroid_fan(std::vector<Vec3>& verts, std::vector<TriIndex>& tris, const std::vector<Vec3>& rim) {
  const std::size_t m = rim.size();
  Vec3 c{0.0, 0.0, 0.0};
  for (const Vec3& p : rim) c = _add(c, p);
  c = Vec3{c[0] / static_cast<double>(m), c[1] / static_cast<double>(m), c[2] / static_cast<double>(m)};
  const auto base = static_cast<long long>(verts.size());
  verts.push_back(c);
  verts.insert(verts.end(), rim.begin(), rim.end());
  for (std::size_t i = 0; i < m; ++i) {
    tris.push_back(TriIndex{base, base + 1 + static_cast<long long>(i),
                            base + 1 + static_cast<long long>((i + 1) % m)});
  }
  return m;
}

std::size_t _append_hole_caps_v50(std::vector<Vec3>& verts, std::vector<TriIndex>& tris,
                                  const std::optional<std::vector<std::vector<Vec3>>>& inner_loops) {
  std::size_t added = 0;
  if (!inner_loops) return added;
  for (const auto& loop : *inner_loops) {
    std::vector<Vec3> rim;
    rim.reserve(loop.size());
    for (const Vec3& p : loop) {
      if (!rim.empty() && _dist(p, rim.back()) <= RIM_POINT_REPEAT) continue;
      rim.push_back(p);
    }
    if (rim.size() > 2 && _dist(rim.back(), rim.front()) <= RIM_POINT_REPEAT) rim.pop_back();
    if (rim.size() < 3) continue;
    const std::vector<TriIndex> local = _triangulate_cap_loop_v50(rim);
    if (!local.empty()) {
      // Rim points become new vertices even where the mesh already has them; joining the two is
      // left to the domain's weld.
      const auto base = static_cast<long long>(verts.size());
      verts.insert(verts.end(), rim.begin(), rim.end());
      for (const TriIndex& t : local) tris.push_back(TriIndex{base + t[0], base + t[1], base + t[2]});
      added += local.size();
    } else {
      added += _append_centroid_fan(verts, tris, rim);
    }
  }
  return added;
}

}  // namespace zr_vx_core
