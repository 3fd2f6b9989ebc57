#include "zr_vantro_engine/midpoint_layout.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "zr_vantro_engine/errors.hpp"
#include "zr_vantro_engine/item_slice.hpp"
#include "zr_vantro_engine/patch_grid.hpp"
#include "zr_vantro_engine/polygon2d.hpp"
#include "zr_vantro_engine/py_compat.hpp"

namespace zr_vantro_engine {

namespace {

constexpr int kWeightSmoothingPasses = 6;

// Arc positions of the interior nodes 1 .. count - 2 by the turning-weighted spacing.
class WeightedSpacing {
 public:
  WeightedSpacing(const std::vector<Vec3>& P, const std::vector<double>& L, double total,
                  long long count, bool tolerance_mode)
      : L_(L), count_(count) {
    const std::size_t m = P.size();
    std::vector<double> rates(m, 0.0);
    for (std::size_t i = 1; i + 1 < m; ++i) {
      const Vec3 u = _sub(P[i], P[i - 1]);
      const Vec3 v = _sub(P[i + 1], P[i]);
      const double lu = std::sqrt(_dot(u, u));
      const double lv = std::sqrt(_dot(v, v));
      double theta = 0.0;
      if (!(lu <= 1e-14 || lv <= 1e-14))
        theta = std::acos(std::clamp(_dot(u, v) / (lu * lv), -1.0, 1.0));
      const double span = std::max(1e-09, (L[std::min(m - 1, i + 1)] - L[i - 1]) * 0.5);
      rates[i] = theta / span;
    }
    double rate_sum = 0.0;
    for (double r : rates) rate_sum += r;
    const double ref =
        std::max(1e-09, rate_sum / static_cast<double>(std::max<long long>(1, static_cast<long long>(m) - 2)));
    std::vector<double> w(m);
    if (tolerance_mode) {
      const double s_node =
          std::max(1e-09, total / static_cast<double>(std::max<long long>(1, count - 1)));
      const double k_thresh = 8.0 * std::max(1e-09, NODE_SPACING_TOL) / (s_node * s_node);
      for (std::size_t i = 0; i < m; ++i)
        w[i] = rates[i] < k_thresh ? NODE_SPACING_FLAT_W
                                   : 1.0 + NODE_SPACING_ALPHA * std::min(3.0, rates[i] / ref);
    } else {
      for (std::size_t i = 0; i < m; ++i)
        w[i] = 1.0 + NODE_SPACING_HYBRID_ALPHA * std::min(3.0, rates[i] / ref);
    }
    for (int pass = 0; pass < kWeightSmoothingPasses; ++pass) {
      std::vector<double> next = w;
      for (std::size_t i = 1; i + 1 < m; ++i) next[i] = (w[i - 1] + 2.0 * w[i] + w[i + 1]) / 4.0;
      w = std::move(next);
    }
    wl_.assign(1, 0.0);
    for (std::size_t i = 0; i + 1 < m; ++i)
      wl_.push_back(wl_.back() + (L[i + 1] - L[i]) * 0.5 * (w[i] + w[i + 1]));
    wtot_ = std::max(wl_.back(), 1e-14);
  }

  double d_of(long long s) const {
    const double dw = wtot_ * static_cast<double>(s) / static_cast<double>(count_ - 1);
    const std::size_t m = L_.size();
    std::size_t jj = 0;
    while (jj < m - 2 && wl_[jj + 1] < dw) ++jj;
    const double seg = wl_[jj + 1] - wl_[jj];
    const double tt = seg <= 1e-14 ? 0.0 : (dw - wl_[jj]) / seg;
    return L_[jj] + (L_[jj + 1] - L_[jj]) * tt;
  }

 private:
  const std::vector<double>& L_;
  long long count_;
  std::vector<double> wl_;
  double wtot_ = 1e-14;
};

}  // namespace

ItemLoop _resample_side_items(const ItemLoop& side_items, long long count,
                              const SurfaceProjectFn& project, SideCache& cache,
                              const SideKey& side_key) {
  if (auto it = cache.find(side_key); it != cache.end()) return it->second;
  if (auto it = cache.find(SideKey{side_key.second, side_key.first}); it != cache.end())
    return ItemLoop(it->second.rbegin(), it->second.rend());

  const std::size_t m = side_items.size();
  if (m == 0) throw DegenerateInputError("cannot resample an empty side");
  if (m == 1 && count >= 3)
    throw DegenerateInputError("cannot place inner nodes on a side of one item");
  std::vector<Vec3> P;
  std::vector<Vec2> Q;
  P.reserve(m);
  Q.reserve(m);
  for (const auto& it : side_items) {
    P.push_back(it->p3);
    Q.push_back(it->p2);
  }
  std::vector<double> L{0.0};
  for (std::size_t i = 0; i + 1 < m; ++i) L.push_back(L.back() + _dist(P[i], P[i + 1]));
  const double total = std::max(L.back(), 1e-14);
  const bool all_locked = std::all_of(side_items.begin(), side_items.end(),
                                      [](const LoopItemPtr& it) { return it->locked; });

  ItemLoop out{side_items.front()};
  if (count > 2) {
    const std::string mode = NODE_SPACING_MODE;
    const bool weighted = (mode == "tolerance" || mode == "curvature") && all_locked &&
                          static_cast<long long>(m) > std::max(8LL, py_floordiv(count, 2LL));
    std::optional<WeightedSpacing> spacing;
    if (weighted) spacing.emplace(P, L, total, count, mode == "tolerance");
    std::size_t j = 0;
    for (long long s = 1; s <= count - 2; ++s) {
      const double d = weighted ? spacing->d_of(s)
                                : total * static_cast<double>(s) / static_cast<double>(count - 1);
      if (weighted) j = 0;
      while (j < m - 2 && L[j + 1] < d) ++j;
      const double seg = L[j + 1] - L[j];
      const double t = seg <= 1e-14 ? 0.0 : (d - L[j]) / seg;
      Vec3 p3{P[j][0] + (P[j + 1][0] - P[j][0]) * t, P[j][1] + (P[j + 1][1] - P[j][1]) * t,
              P[j][2] + (P[j + 1][2] - P[j][2]) * t};
      if (!all_locked) p3 = project(p3);
      auto item = std::make_shared<LoopItem>();
      item->p3 = p3;
      item->p2 = {Q[j][0] + (Q[j + 1][0] - Q[j][0]) * t, Q[j][1] + (Q[j + 1][1] - Q[j][1]) * t};
      item->locked = all_locked;
      item->forced = false;
      out.push_back(std::move(item));
    }
  }
  out.push_back(side_items.back());
  cache.emplace(side_key, out);
  return out;
}

void build_midpoint_layout(QuadMesh& mesh, const ItemLoop& loop,
                           const std::vector<long long>& corner_idxs, long long k,
                           const SurfaceProjectFn& project, const To3dFn& to3d,
                           SideCache& side_cache, const std::string& region_tag,
                           const To2dFn& to2d, const ProgressFn& progress, bool lift_project) {
  const long long N = static_cast<long long>(corner_idxs.size());
  if (N < 3) throw std::invalid_argument("sub-region has fewer than 3 corners");
  if (k < 1) throw std::invalid_argument("midpoint layout needs a division count k of at least 1");
  const std::size_t ku = static_cast<std::size_t>(k);

  auto send = [&](const char* stage, ProgressData data) {
    if (progress) progress(stage, data);
  };
  auto lift = [&](const Vec2& p) {
    const Vec3 q = to3d(p);
    return lift_project ? project(q) : q;
  };
  auto new_item = [&](const Vec2& p2) {
    auto it = std::make_shared<LoopItem>();
    it->p3 = lift(p2);
    it->p2 = p2;
    it->locked = false;
    it->forced = false;
    return it;
  };

  send("subregion_start", {{"region_tag", region_tag},
                           {"patches", N},
                           {"k", k},
                           {"boundary_points", static_cast<long long>(loop.size())}});

  std::vector<ItemLoop> sides;
  for (long long s = 0; s < N; ++s) {
    if (s == 0 || (s + 1) % 8 == 0)
      send("side_resample", {{"region_tag", region_tag}, {"side", s + 1}, {"sides", N}});
    const ItemLoop raw = _slice_items(loop, corner_idxs[static_cast<std::size_t>(s)],
                                      corner_idxs[static_cast<std::size_t>((s + 1) % N)]);
    sides.push_back(_resample_side_items(raw, 2 * k + 1, project, side_cache, side_key_of(raw)));
    // A side cached by another build of other k can be shorter than this layout reads.
    if (static_cast<long long>(sides.back().size()) < 2 * k + 1)
      throw IndexError("resampled side " + std::to_string(s + 1) + " has " +
                       std::to_string(sides.back().size()) + " items, fewer than 2k + 1 = " +
                       std::to_string(2 * k + 1));
  }

  // Centre: the layout point of the projected centroid of the boundary when it lies inside the
  // boundary, else the mean of the corners' layout points.
  std::optional<Vec2> cen2;
  if (to2d) {
    double sx = 0.0, sy = 0.0, sz = 0.0;
    long long cnt = 0;
    std::vector<Vec2> poly2;
    for (const auto& side : sides) {
      for (std::size_t i = 0; i + 1 < side.size(); ++i) {
        sx += side[i]->p3[0];
        sy += side[i]->p3[1];
        sz += side[i]->p3[2];
        ++cnt;
        poly2.push_back(side[i]->p2);
      }
    }
    const double c = static_cast<double>(cnt);
    const Vec3 cen3 = project({sx / c, sy / c, sz / c});
    const Vec2 c2 = to2d(cen3);
    if (point_in_poly2(poly2, c2)) cen2 = c2;
  }
  if (!cen2) {
    double su = 0.0, sv = 0.0;
    for (const auto& side : sides) {
      su += side[0]->p2[0];
      sv += side[0]->p2[1];
    }
    cen2 = Vec2{su / static_cast<double>(N), sv / static_cast<double>(N)};
  }
  const LoopItemPtr centre_item = new_item(*cen2);

  std::vector<ItemLoop> seams;
  for (const auto& side : sides) {
    const LoopItemPtr& mid = side.at(ku);
    const Vec2 a = mid->p2;
    ItemLoop seam{mid};
    for (long long t = 1; t < k; ++t) {
      const double tt = static_cast<double>(t) / static_cast<double>(k);
      seam.push_back(new_item({a[0] + ((*cen2)[0] - a[0]) * tt, a[1] + ((*cen2)[1] - a[1]) * tt}));
    }
    seam.push_back(centre_item);
    seams.push_back(std::move(seam));
  }

  auto points2 = [](const ItemLoop& items) {
    std::vector<Vec2> out;
    out.reserve(items.size());
    for (const auto& it : items) out.push_back(it->p2);
    return out;
  };

  for (long long s = 0; s < N; ++s) {
    send("patch_start", {{"region_tag", region_tag}, {"patch", s + 1}, {"patches", N}, {"k", k}});
    const ItemLoop& side = sides[static_cast<std::size_t>(s)];
    const ItemLoop& prev_side = sides[static_cast<std::size_t>(py_mod(s - 1, N))];
    const ItemLoop bottom_items(side.begin(), side.begin() + static_cast<std::ptrdiff_t>(ku + 1));
    const ItemLoop& right_items = seams[static_cast<std::size_t>(s)];
    const ItemLoop& top_items = seams[static_cast<std::size_t>(py_mod(s - 1, N))];
    const ItemLoop left_items(prev_side.rbegin(),
                              prev_side.rbegin() + static_cast<std::ptrdiff_t>(ku + 1));
    const Grid2 grid2 = _interior_grid2_v1798(points2(bottom_items), points2(right_items),
                                              points2(top_items), points2(left_items));

    std::vector<std::vector<int>> vidx(ku + 1, std::vector<int>(ku + 1, -1));
    for (std::size_t i = 0; i <= ku; ++i) {
      vidx[0][i] = mesh.add_item(bottom_items[i]);
      vidx[ku][i] = mesh.add_item(top_items[i]);
    }
    for (std::size_t j = 0; j <= ku; ++j) {
      vidx[j][ku] = mesh.add_item(right_items[j]);
      vidx[j][0] = mesh.add_item(left_items[j]);
    }
    for (long long j = 1; j < k; ++j) {
      if (j == 1 || j == k - 1 || j % 4 == 0)
        send("patch_row", {{"region_tag", region_tag},
                           {"patch", s + 1},
                           {"patches", N},
                           {"row", j},
                           {"rows", std::max(0LL, k - 1)},
                           {"k", k}});
      const std::size_t ju = static_cast<std::size_t>(j);
      for (std::size_t i = 1; i < ku; ++i)
        vidx[ju][i] = mesh.add_point(lift(grid2[ju][i]), false);
    }
    for (std::size_t j = 0; j < ku; ++j)
      for (std::size_t i = 0; i < ku; ++i)
        mesh.add_quad(vidx[j][i], vidx[j][i + 1], vidx[j + 1][i + 1], vidx[j + 1][i]);
  }

  send("subregion_complete", {{"region_tag", region_tag},
                              {"patches", N},
                              {"k", k},
                              {"vertices", static_cast<long long>(mesh.verts.size())},
                              {"quads", static_cast<long long>(mesh.quads.size())}});
}

}  // namespace zr_vantro_engine
