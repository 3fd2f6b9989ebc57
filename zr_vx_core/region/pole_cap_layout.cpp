#include "zr_vx_core/region/pole_cap_layout.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <numbers>

#include <fmt/format.h>

#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/shell/log.hpp"

namespace zr_vx_core {

namespace zve = zr_vantro_engine;

namespace {

// The winding number of the closed polygon round the origin.
int winding_round_origin(const std::vector<zve::Vec2>& p2) {
  double turn = 0.0;
  for (std::size_t i = 0; i < p2.size(); ++i) {
    const zve::Vec2& a = p2[i];
    const zve::Vec2& b = p2[(i + 1) % p2.size()];
    turn += std::atan2(a[0] * b[1] - a[1] * b[0], a[0] * b[0] + a[1] * b[1]);
  }
  return static_cast<int>(std::lround(turn / (2.0 * std::numbers::pi)));
}

// A hat along [0, 1]: 1 at `peak`, 0 at both ends, linear between.
double hat(double x, double peak) {
  if (x <= peak) return peak > 0.0 ? x / peak : 1.0;
  return peak < 1.0 ? (1.0 - x) / (1.0 - peak) : 1.0;
}

// The place along [0, 1] of grid line i of n whose line i0 stands on the pole (at i0 / n), its
// lines drawn in towards the pole: with `inner` > 0 the distances of the first `inner` lines on
// each side of the pole grow as the squares of their counts, and those beyond as a straight
// continuation; with `inner` 0 the lines are evenly spaced.
double graded_place(std::int64_t i, std::int64_t i0, std::int64_t n, std::int64_t inner) {
  const double at = static_cast<double>(i0) / static_cast<double>(n);
  const auto reach = [inner](double j) {
    const double q = static_cast<double>(inner);
    if (inner <= 0) return j;
    return j <= q ? j * j : q * q + 2.0 * q * (j - q);
  };
  if (i == i0) return at;
  if (i < i0) return at - at * reach(static_cast<double>(i0 - i)) / reach(static_cast<double>(i0));
  return at + (1.0 - at) * reach(static_cast<double>(i - i0)) / reach(static_cast<double>(n - i0));
}

}  // namespace

std::optional<std::vector<int>> _cage_rim_loop(const zve::QuadMesh& mesh) {
  // Directed boundary edges: an edge of one quad that no other quad has.
  std::map<std::pair<int, int>, int> use;
  for (const auto& q : mesh.quads)
    for (int k = 0; k < 4; ++k) ++use[{std::min(q[k], q[(k + 1) % 4]), std::max(q[k], q[(k + 1) % 4])}];
  std::map<int, int> next;
  for (const auto& q : mesh.quads)
    for (int k = 0; k < 4; ++k) {
      const int a = q[k], b = q[(k + 1) % 4];
      if (use[{std::min(a, b), std::max(a, b)}] != 1) continue;
      if (!next.emplace(a, b).second) return std::nullopt;  // the boundary branches at a
    }
  if (next.empty()) return std::nullopt;
  std::vector<int> loop{next.begin()->first};
  while (loop.size() <= next.size()) {
    const auto it = next.find(loop.back());
    if (it == next.end()) return std::nullopt;
    if (it->second == loop.front()) break;
    loop.push_back(it->second);
  }
  if (loop.size() != next.size()) return std::nullopt;  // more than one loop
  return loop;
}

std::optional<std::pair<zve::QuadMesh, zve::LayoutInfo>> _pole_cap_layout(
    const std::vector<zve::Vec3>& rim3, const std::vector<zve::Vec2>& rim2,
    const std::function<zve::Vec3(const zve::Vec2&)>& to3d, double cell_cm, std::int64_t quad_budget,
    const std::function<double(const zve::Vec3&)>& surface_gap, double gap_tol_cm) {
  try {
    const std::int64_t count = static_cast<std::int64_t>(rim3.size());
    if (count < 8 || count % 2 != 0 || rim2.size() != rim3.size() || !to3d || !(cell_cm > 0.0)) return std::nullopt;
    if (std::abs(winding_round_origin(rim2)) != 1) return std::nullopt;
    const std::int64_t n1 = count / 4, n2 = count / 2 - n1;
    // The rim's vertices where the patch's corners face it, and the sides between them.
    const std::array<std::int64_t, 5> at = {0, n1, n1 + n2, 2 * n1 + n2, count};
    double rim = 0.0, rim_disk = 0.0, r_min = 1e300;
    for (std::int64_t i = 0; i < count; ++i) {
      const std::size_t a = static_cast<std::size_t>(i), b = static_cast<std::size_t>((i + 1) % count);
      rim += zve::_dist(rim3[a], rim3[b]);
      rim_disk += std::hypot(rim2[b][0] - rim2[a][0], rim2[b][1] - rim2[a][1]);
      r_min = std::min(r_min, std::hypot(rim2[a][0], rim2[a][1]));
    }
    if (!(r_min > 0.0) || !(rim_disk > 0.0)) return std::nullopt;
    // The patch round the pole: its corners on the rays through those rim vertices, at a radius
    // that gives its sides cells about as long on the surface as the rim's, never beyond 0.7 of
    // the rim's nearest approach. Lengths along the rays are surface lengths; round the pole the
    // surface is shorter than the disk by about the rim's ratio of surface to disk length.
    const double squeeze = std::clamp(rim / rim_disk, 0.05, 1.0);
    const double rim_cell = rim / static_cast<double>(count);
    const double side_cells = 0.5 * static_cast<double>(n1 + n2);
    const double full_corner_r = std::min(rim_cell * side_cells / (std::sqrt(2.0) * squeeze), 0.7 * r_min);
    const auto lay = [&](std::int64_t inner_lines,
                         double patch_scale) -> std::optional<std::pair<zve::QuadMesh, std::int64_t>> {
      const double corner_r = patch_scale * full_corner_r;
      std::array<zve::Vec2, 4> corner{};
      for (int k = 0; k < 4; ++k) {
        const zve::Vec2& b = rim2[static_cast<std::size_t>(at[k])];
        const double r = std::hypot(b[0], b[1]);
        corner[k] = zve::Vec2{b[0] / r * corner_r, b[1] / r * corner_r};
      }
      // The patch's edge, point by point against the rim's vertices.
      std::vector<zve::Vec2> inner(static_cast<std::size_t>(count));
      double longest = 0.0;
      const std::int64_t a0 = n1 / 2, b0 = n2 / 2;
      // The places of the patch's grid lines along its two directions, drawn in towards the
      // pole's lines a0 and b0; the patch's edge, where the rings begin, has the same places.
      const auto place_a = [&](std::int64_t a) { return graded_place(a, a0, n1, inner_lines); };
      const auto place_b = [&](std::int64_t b) { return graded_place(b, b0, n2, inner_lines); };
      const auto along_side = [&](int k, std::int64_t i) {
        if (k == 0) return place_a(i);
        if (k == 1) return place_b(i);
        if (k == 2) return 1.0 - place_a(n1 - i);
        return 1.0 - place_b(n2 - i);
      };
      for (int k = 0; k < 4; ++k)
        for (std::int64_t i = at[k]; i < at[k + 1]; ++i) {
          const double t = along_side(k, i - at[k]);
          const zve::Vec2 &a = corner[k], &b = corner[(k + 1) % 4];
          const std::size_t s = static_cast<std::size_t>(i);
          inner[s] = zve::Vec2{a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1])};
          longest = std::max(longest, std::hypot(rim2[s][0] - inner[s][0], rim2[s][1] - inner[s][1]));
        }
      const std::int64_t m = std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(longest / cell_cm)));
      const std::int64_t quads = n1 * n2 + count * m;
      if (quad_budget > 0 && quads > quad_budget) return std::nullopt;

      zve::QuadMesh mesh;
      // Ring vertices ring[j][i]: j = 0 on the patch's edge, j = m on the rim.
      std::vector<std::vector<int>> ring(static_cast<std::size_t>(m + 1),
                                         std::vector<int>(static_cast<std::size_t>(count)));
      for (std::int64_t j = 0; j <= m; ++j)
        for (std::int64_t i = 0; i < count; ++i) {
          const std::size_t s = static_cast<std::size_t>(i);
          if (j == m) {
            ring[j][s] = mesh.add_point(rim3[s], true);
            continue;
          }
          const double t = static_cast<double>(j) / static_cast<double>(m);
          ring[j][s] = mesh.add_point(to3d(
              zve::Vec2{inner[s][0] + t * (rim2[s][0] - inner[s][0]), inner[s][1] + t * (rim2[s][1] - inner[s][1])}));
        }
      // The patch: grid[a][b] over its corners 0, 1, 2, 3 (a along 0 -> 1, n1 cells; b along
      // 0 -> 3, n2 cells); its edge vertices are the ring's first row.
      const auto edge_index = [&](std::int64_t a, std::int64_t b) -> std::int64_t {
        if (b == 0) return a;                           // side 0 -> 1
        if (a == n1) return at[1] + b;                  // side 1 -> 2
        if (b == n2) return at[2] + (n1 - a);           // side 2 -> 3
        if (a == 0) return (at[3] + (n2 - b)) % count;  // side 3 -> 0
        return -1;
      };
      // Bilinear over the corners, drawn so that its vertex (n1 / 2, n2 / 2) lands on the pole
      // itself (the hats are 1 there and 0 on the patch's edge).
      const double s0 = static_cast<double>(a0) / static_cast<double>(n1),
                   t0 = static_cast<double>(b0) / static_cast<double>(n2);
      const auto bilinear = [&](double s, double t) {
        zve::Vec2 q;
        for (int c = 0; c < 2; ++c)
          q[c] = (1 - s) * (1 - t) * corner[0][c] + s * (1 - t) * corner[1][c] + s * t * corner[2][c] +
                 (1 - s) * t * corner[3][c];
        return q;
      };
      const zve::Vec2 off = bilinear(s0, t0);
      std::vector<std::vector<int>> grid(static_cast<std::size_t>(n1 + 1),
                                         std::vector<int>(static_cast<std::size_t>(n2 + 1)));
      for (std::int64_t a = 0; a <= n1; ++a)
        for (std::int64_t b = 0; b <= n2; ++b) {
          const std::int64_t e = edge_index(a, b);
          if (e >= 0) {
            grid[a][b] = ring[0][static_cast<std::size_t>(e)];
            continue;
          }
          const double s = place_a(a), t = place_b(b);
          const double w = hat(s, s0) * hat(t, t0);
          const zve::Vec2 q = bilinear(s, t);
          grid[a][b] = mesh.add_point(to3d(zve::Vec2{q[0] - w * off[0], q[1] - w * off[1]}));
        }
      for (std::int64_t a = 0; a < n1; ++a)
        for (std::int64_t b = 0; b < n2; ++b)
          mesh.add_quad(grid[a][b], grid[a + 1][b], grid[a + 1][b + 1], grid[a][b + 1]);
      for (std::int64_t j = 0; j < m; ++j)
        for (std::int64_t i = 0; i < count; ++i) {
          const std::size_t s = static_cast<std::size_t>(i), s1 = static_cast<std::size_t>((i + 1) % count);
          mesh.add_quad(ring[j][s], ring[j + 1][s], ring[j + 1][s1], ring[j][s1]);
        }
      return std::make_pair(std::move(mesh), quads);
    };

    // The evenly spaced patch; where its quads leave the surface by more than the tolerance
    // (on a cone the four round the apex span it far off the surface, whatever their size
    // against the rim's), its lines are drawn in towards the pole, more of them at a time, then
    // the patch is made smaller as well, until every quad centre keeps within the tolerance.
    // The first layout that does is kept, or else the one that keeps closest.
    const auto worst_gap = [&](const zve::QuadMesh& mesh) {
      double worst = 0.0;
      for (const auto& q : mesh.quads) {
        zve::Vec3 c{0.0, 0.0, 0.0};
        for (int v : q)
          for (int a = 0; a < 3; ++a) c[a] += 0.25 * mesh.verts[static_cast<std::size_t>(v)][a];
        worst = std::max(worst, surface_gap(c));
      }
      return worst;
    };
    const std::int64_t most_inner = std::max<std::int64_t>(1, std::min(n1, n2) / 2);
    // Smaller patches take more rings, so the tries go from the largest patch to the smallest,
    // and at each size from the least drawn in to the most.
    std::vector<std::pair<std::int64_t, double>> tries{{0, 1.0}};
    if (surface_gap && gap_tol_cm > 0.0) {
      for (const double scale : {1.0, 0.7, 0.5, 0.35}) {
        for (std::int64_t inner = 1; inner < most_inner; inner *= 2) tries.emplace_back(inner, scale);
        tries.emplace_back(most_inner, scale);
      }
    }
    std::optional<std::pair<zve::QuadMesh, std::int64_t>> best;
    double best_gap = 1e300;
    std::pair<std::int64_t, double> kept{0, 1.0};
    for (const auto& [inner, scale] : tries) {
      std::optional<std::pair<zve::QuadMesh, std::int64_t>> laid = lay(inner, scale);
      if (!laid) continue;
      if (tries.size() == 1) {
        best = std::move(laid);
        break;
      }
      const double gap = worst_gap(laid->first);
      if (gap < best_gap) {
        best_gap = gap;
        best = std::move(laid);
        kept = {inner, scale};
      }
      if (gap <= gap_tol_cm) break;
    }
    if (!best) return std::nullopt;
    if (tries.size() > 1)
      _log(fmt::format("VANTRO pole cap: quad centres within {:.4g} cm of the surface (tolerance {:.4g} cm) with {} "
                       "line(s) drawn in towards the pole and the patch at {:.3g} of its size",
                       best_gap, gap_tol_cm, kept.first, kept.second));
    zve::QuadMesh mesh = std::move(best->first);
    const std::int64_t quads = best->second;

    zve::LayoutInfo info;
    info.sub_regions.assign(5, zve::SubRegionInfo{4, false, 0});
    info.k = n1;
    info.requested_k = n1;
    info.patch_factor = 5;
    info.patch_count = 5;
    info.estimated_quads = quads;
    info.predicted_quads = quads;
    if (quad_budget > 0) info.quad_budget = quad_budget;
    info.layout = std::string("pole cap");
    info.vertices = static_cast<long long>(mesh.verts.size());
    info.quads = static_cast<long long>(mesh.quads.size());
    return std::make_pair(std::move(mesh), std::move(info));
  } catch (...) {
    rethrow_interrupt();
    return std::nullopt;
  }
}

}  // namespace zr_vx_core
