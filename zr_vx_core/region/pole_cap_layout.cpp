#include "zr_vx_core/region/pole_cap_layout.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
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

// One cap round a pole on the rim `rim3` (its disk image `rim2`, round the pole at the origin):
// a patch of n1 x n2 cells round the pole, its corners facing the rim's vertices at quarters of
// the rim, and rings of quads from the patch's edge out to the rim.
class PoleCap {
 public:
  PoleCap(const std::vector<zve::Vec3>& rim3, const std::vector<zve::Vec2>& rim2,
          const std::function<zve::Vec3(const zve::Vec2&)>& to3d, double cell_cm, std::int64_t quad_budget)
      : rim3_(rim3), rim2_(rim2), to3d_(to3d), cell_cm_(cell_cm), quad_budget_(quad_budget),
        count_(static_cast<std::int64_t>(rim3.size())), n1_(count_ / 4), n2_(count_ / 2 - n1_),
        at_{0, n1_, n1_ + n2_, 2 * n1_ + n2_, count_} {}

  std::int64_t n1() const { return n1_; }
  std::int64_t n2() const { return n2_; }

  // The patch round the pole: its corners on the rays through those rim vertices, at a radius
  // that gives its sides cells about as long on the surface as the rim's, never beyond 0.7 of
  // the rim's nearest approach. Lengths along the rays are surface lengths; round the pole the
  // surface is shorter than the disk by about the rim's ratio of surface to disk length. False
  // where the rim runs through the pole or has no length on the disk.
  bool measure_rim() {
    double rim = 0.0, rim_disk = 0.0, r_min = 1e300;
    for (std::int64_t i = 0; i < count_; ++i) {
      const std::size_t a = static_cast<std::size_t>(i), b = static_cast<std::size_t>((i + 1) % count_);
      rim += zve::_dist(rim3_[a], rim3_[b]);
      rim_disk += std::hypot(rim2_[b][0] - rim2_[a][0], rim2_[b][1] - rim2_[a][1]);
      r_min = std::min(r_min, std::hypot(rim2_[a][0], rim2_[a][1]));
    }
    if (!(r_min > 0.0) || !(rim_disk > 0.0)) return false;
    const double squeeze = std::clamp(rim / rim_disk, 0.05, 1.0);
    const double rim_cell = rim / static_cast<double>(count_);
    const double side_cells = 0.5 * static_cast<double>(n1_ + n2_);
    full_corner_r_ = std::min(rim_cell * side_cells / (std::sqrt(2.0) * squeeze), 0.7 * r_min);
    return true;
  }

  // The cap with `inner_lines` of the patch's grid lines drawn in towards the pole and the patch
  // at `patch_scale` of its full size, with its quad count; no value over the quad budget.
  std::optional<std::pair<zve::QuadMesh, std::int64_t>> lay(std::int64_t inner_lines, double patch_scale) const {
    const std::array<zve::Vec2, 4> corner = corners(patch_scale);
    double longest = 0.0;
    const std::vector<zve::Vec2> inner = patch_edge(corner, inner_lines, longest);
    const std::int64_t m = std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(longest / cell_cm_)));
    const std::int64_t quads = n1_ * n2_ + count_ * m;
    if (quad_budget_ > 0 && quads > quad_budget_) return std::nullopt;
    zve::QuadMesh mesh;
    const std::vector<std::vector<int>> ring = add_rings(mesh, inner, m);
    add_patch(mesh, ring.front(), corner, inner_lines);
    for (std::int64_t j = 0; j < m; ++j)
      for (std::int64_t i = 0; i < count_; ++i) {
        const std::size_t s = static_cast<std::size_t>(i), s1 = static_cast<std::size_t>((i + 1) % count_);
        mesh.add_quad(ring[j][s], ring[j + 1][s], ring[j + 1][s1], ring[j][s1]);
      }
    return std::make_pair(std::move(mesh), quads);
  }

 private:
  std::array<zve::Vec2, 4> corners(double patch_scale) const {
    const double corner_r = patch_scale * full_corner_r_;
    std::array<zve::Vec2, 4> corner{};
    for (int k = 0; k < 4; ++k) {
      const zve::Vec2& b = rim2_[static_cast<std::size_t>(at_[k])];
      const double r = std::hypot(b[0], b[1]);
      corner[k] = zve::Vec2{b[0] / r * corner_r, b[1] / r * corner_r};
    }
    return corner;
  }

  // The places of the patch's grid lines along its two directions, drawn in towards the
  // pole's lines a0 and b0; the patch's edge, where the rings begin, has the same places.
  double place_a(std::int64_t a, std::int64_t inner_lines) const { return graded_place(a, n1_ / 2, n1_, inner_lines); }
  double place_b(std::int64_t b, std::int64_t inner_lines) const { return graded_place(b, n2_ / 2, n2_, inner_lines); }
  double along_side(int k, std::int64_t i, std::int64_t inner_lines) const {
    if (k == 0) return place_a(i, inner_lines);
    if (k == 1) return place_b(i, inner_lines);
    if (k == 2) return 1.0 - place_a(n1_ - i, inner_lines);
    return 1.0 - place_b(n2_ - i, inner_lines);
  }

  // The patch's edge, point by point against the rim's vertices; `longest` the longest reach
  // from one to its rim vertex.
  std::vector<zve::Vec2> patch_edge(const std::array<zve::Vec2, 4>& corner, std::int64_t inner_lines,
                                    double& longest) const {
    std::vector<zve::Vec2> inner(static_cast<std::size_t>(count_));
    for (int k = 0; k < 4; ++k)
      for (std::int64_t i = at_[k]; i < at_[k + 1]; ++i) {
        const double t = along_side(k, i - at_[k], inner_lines);
        const zve::Vec2 &a = corner[k], &b = corner[(k + 1) % 4];
        const std::size_t s = static_cast<std::size_t>(i);
        inner[s] = zve::Vec2{a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1])};
        longest = std::max(longest, std::hypot(rim2_[s][0] - inner[s][0], rim2_[s][1] - inner[s][1]));
      }
    return inner;
  }

  // Ring vertices ring[j][i]: j = 0 on the patch's edge `inner`, j = m on the rim.
  std::vector<std::vector<int>> add_rings(zve::QuadMesh& mesh, const std::vector<zve::Vec2>& inner,
                                          std::int64_t m) const {
    std::vector<std::vector<int>> ring(static_cast<std::size_t>(m + 1), std::vector<int>(static_cast<std::size_t>(count_)));
    for (std::int64_t j = 0; j <= m; ++j)
      for (std::int64_t i = 0; i < count_; ++i) {
        const std::size_t s = static_cast<std::size_t>(i);
        if (j == m) {
          ring[j][s] = mesh.add_point(rim3_[s], true);
          continue;
        }
        const double t = static_cast<double>(j) / static_cast<double>(m);
        ring[j][s] = mesh.add_point(to3d_(
            zve::Vec2{inner[s][0] + t * (rim2_[s][0] - inner[s][0]), inner[s][1] + t * (rim2_[s][1] - inner[s][1])}));
      }
    return ring;
  }

  // The patch's edge vertex of grid node (a, b) as a position on the ring's first row, -1 inside.
  std::int64_t edge_index(std::int64_t a, std::int64_t b) const {
    if (b == 0) return a;                              // side 0 -> 1
    if (a == n1_) return at_[1] + b;                   // side 1 -> 2
    if (b == n2_) return at_[2] + (n1_ - a);           // side 2 -> 3
    if (a == 0) return (at_[3] + (n2_ - b)) % count_;  // side 3 -> 0
    return -1;
  }

  // The patch: grid[a][b] over its corners 0, 1, 2, 3 (a along 0 -> 1, n1 cells; b along
  // 0 -> 3, n2 cells); its edge vertices are the ring's first row `edge`. Bilinear over the
  // corners, drawn so that its vertex (n1 / 2, n2 / 2) lands on the pole itself (the hats are 1
  // there and 0 on the patch's edge).
  void add_patch(zve::QuadMesh& mesh, const std::vector<int>& edge, const std::array<zve::Vec2, 4>& corner,
                 std::int64_t inner_lines) const {
    const double s0 = static_cast<double>(n1_ / 2) / static_cast<double>(n1_),
                 t0 = static_cast<double>(n2_ / 2) / static_cast<double>(n2_);
    const auto bilinear = [&](double s, double t) {
      zve::Vec2 q;
      for (int c = 0; c < 2; ++c)
        q[c] = (1 - s) * (1 - t) * corner[0][c] + s * (1 - t) * corner[1][c] + s * t * corner[2][c] +
               (1 - s) * t * corner[3][c];
      return q;
    };
    const zve::Vec2 off = bilinear(s0, t0);
    std::vector<std::vector<int>> grid(static_cast<std::size_t>(n1_ + 1), std::vector<int>(static_cast<std::size_t>(n2_ + 1)));
    for (std::int64_t a = 0; a <= n1_; ++a)
      for (std::int64_t b = 0; b <= n2_; ++b) {
        const std::int64_t e = edge_index(a, b);
        if (e >= 0) {
          grid[a][b] = edge[static_cast<std::size_t>(e)];
          continue;
        }
        const double s = place_a(a, inner_lines), t = place_b(b, inner_lines);
        const double w = hat(s, s0) * hat(t, t0);
        const zve::Vec2 q = bilinear(s, t);
        grid[a][b] = mesh.add_point(to3d_(zve::Vec2{q[0] - w * off[0], q[1] - w * off[1]}));
      }
    for (std::int64_t a = 0; a < n1_; ++a)
      for (std::int64_t b = 0; b < n2_; ++b) mesh.add_quad(grid[a][b], grid[a + 1][b], grid[a + 1][b + 1], grid[a][b + 1]);
  }

  const std::vector<zve::Vec3>& rim3_;
  const std::vector<zve::Vec2>& rim2_;
  const std::function<zve::Vec3(const zve::Vec2&)>& to3d_;
  const double cell_cm_;
  const std::int64_t quad_budget_;
  const std::int64_t count_, n1_, n2_;
  // The rim's vertices where the patch's corners face it, and the sides between them.
  const std::array<std::int64_t, 5> at_;
  double full_corner_r_ = 0.0;
};

// The farthest any quad centre of `mesh` lies off the surface (`surface_gap`).
double worst_gap(const zve::QuadMesh& mesh, const std::function<double(const zve::Vec3&)>& surface_gap) {
  double worst = 0.0;
  for (const auto& q : mesh.quads) {
    zve::Vec3 c{0.0, 0.0, 0.0};
    for (int v : q)
      for (int a = 0; a < 3; ++a) c[a] += 0.25 * mesh.verts[static_cast<std::size_t>(v)][a];
    worst = std::max(worst, surface_gap(c));
  }
  return worst;
}

// The evenly spaced patch; where its quads leave the surface by more than the tolerance
// (on a cone the four round the apex span it far off the surface, whatever their size
// against the rim's), its lines are drawn in towards the pole, more of them at a time, then
// the patch is made smaller as well, until every quad centre keeps within the tolerance.
// The first layout that does is kept, or else the one that keeps closest.
std::optional<std::pair<zve::QuadMesh, std::int64_t>> closest_cap(const PoleCap& cap,
                                                                  const std::function<double(const zve::Vec3&)>& surface_gap,
                                                                  double gap_tol_cm) {
  const std::int64_t most_inner = std::max<std::int64_t>(1, std::min(cap.n1(), cap.n2()) / 2);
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
    std::optional<std::pair<zve::QuadMesh, std::int64_t>> laid = cap.lay(inner, scale);
    if (!laid) continue;
    if (tries.size() == 1) {
      best = std::move(laid);
      break;
    }
    const double gap = worst_gap(laid->first, surface_gap);
    if (gap < best_gap) {
      best_gap = gap;
      best = std::move(laid);
      kept = {inner, scale};
    }
    if (gap <= gap_tol_cm) break;
  }
  if (best && tries.size() > 1)
    _log(fmt::format("VANTRO pole cap: quad centres within {:.4g} cm of the surface (tolerance {:.4g} cm) with {} "
                     "line(s) drawn in towards the pole and the patch at {:.3g} of its size",
                     best_gap, gap_tol_cm, kept.first, kept.second));
  return best;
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
    PoleCap cap(rim3, rim2, to3d, cell_cm, quad_budget);
    if (!cap.measure_rim()) return std::nullopt;
    std::optional<std::pair<zve::QuadMesh, std::int64_t>> best = closest_cap(cap, surface_gap, gap_tol_cm);
    if (!best) return std::nullopt;
    zve::QuadMesh mesh = std::move(best->first);
    const std::int64_t quads = best->second;

    zve::LayoutInfo info;
    info.sub_regions.assign(5, zve::SubRegionInfo{4, false, 0});
    info.k = cap.n1();
    info.requested_k = cap.n1();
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
