#include "zr_vantro_engine/loop_item.hpp"

#include <algorithm>
#include <stdexcept>

#include "zr_vantro_engine/item_slice.hpp"
#include "zr_vantro_engine/polyline.hpp"
#include "zr_vantro_engine/py_compat.hpp"
#include "zr_vantro_engine/tolerances.hpp"

namespace zr_vantro_engine {

namespace {

Vec2 lerp2(const Vec2& a, const Vec2& b, double t) {
  return {a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t};
}
Vec3 lerp3(const Vec3& a, const Vec3& b, double t) {
  return {a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t};
}

double chord_length(const Vec3& a3, const std::vector<Vec3>& chord, const Vec3& b3) {
  std::vector<Vec3> pts;
  pts.reserve(chord.size() + 2);
  pts.push_back(a3);
  pts.insert(pts.end(), chord.begin(), chord.end());
  pts.push_back(b3);
  return polyline_length3(pts);
}

constexpr int kFairingSweeps = 40;

// Whether the model-space chord, mapped back into the layout, is a path of the layout domain from
// a2 to b2: no step between consecutive points (ends included) is longer than the ends' own
// distance d. A longer step means the chord left the domain through a seam: on a face wrapped
// almost all the way round (a cylinder over 340 degrees, say) the straight model segment between
// two far-apart points projects onto the short way round, across the face's open side, and its
// layout points jump by about a period. Such a chord is no cut of the region.
bool chord_stays_in_layout(const Vec2& a2, const std::vector<Vec3>& chord, const Vec2& b2,
                           const To2dFn& to2d, double d) {
  Vec2 prev = a2;
  for (const Vec3& p : chord) {
    const Vec2 q = to2d(p);
    if (!(_dist2(prev, q) <= d)) return false;
    prev = q;
  }
  return _dist2(prev, b2) <= d;
}

}  // namespace

ItemLoop make_loop(const std::vector<Vec3>& pts3, const To2dFn& to2d) {
  ItemLoop loop;
  loop.reserve(pts3.size());
  for (const Vec3& p : pts3) {
    auto item = std::make_shared<LoopItem>();
    item->p3 = p;
    item->p2 = to2d(p);
    item->locked = true;
    item->forced = false;
    loop.push_back(std::move(item));
  }
  return loop;
}

Cut _make_cut_items(const LoopItemPtr& item_a, const LoopItemPtr& item_b, double avg_sp,
                    const SurfaceProjectFn& project, const To3dFn& to3d, const To2dFn& to2d) {
  const Vec2 a2p = item_a->p2, b2p = item_b->p2;
  const Vec3 a3p = item_a->p3, b3p = item_b->p3;
  const double d = _dist2(a2p, b2p);
  const long long m = std::max(2LL, py_round_int(d / std::max(avg_sp, SPACING_FLOOR)));

  std::vector<Vec3> ch_dom, ch_3d;
  ch_dom.reserve(static_cast<std::size_t>(m - 1));
  ch_3d.reserve(static_cast<std::size_t>(m - 1));
  for (long long s = 1; s < m; ++s) {
    const double t = static_cast<double>(s) / static_cast<double>(m);
    ch_dom.push_back(project(to3d(lerp2(a2p, b2p, t))));
    ch_3d.push_back(project(lerp3(a3p, b3p, t)));
  }
  // The shorter candidate wins (ties to the layout chord); with to2d given the model-space chord
  // must also map back onto a path of the layout domain (see chord_stays_in_layout).
  const bool take_3d = chord_length(a3p, ch_3d, b3p) < chord_length(a3p, ch_dom, b3p) &&
                       (!to2d || chord_stays_in_layout(a2p, ch_3d, b2p, to2d, d));
  const std::vector<Vec3>& chord = take_3d ? ch_3d : ch_dom;

  ItemLoop items;
  items.reserve(static_cast<std::size_t>(m + 1));
  items.push_back(item_a);
  for (long long s = 1; s < m; ++s) {
    auto it = std::make_shared<LoopItem>();
    it->p3 = chord[static_cast<std::size_t>(s - 1)];
    it->p2 = lerp2(a2p, b2p, static_cast<double>(s) / static_cast<double>(m));
    it->locked = true;
    it->forced = false;
    it->cut = true;
    items.push_back(std::move(it));
  }
  items.push_back(item_b);

  if (to2d && m > 2) {
    // Gauss-Seidel smoothing of the samples on the surface: each step pulls a sample halfway
    // towards the mean of its neighbours (the earlier one already moved in this sweep).
    for (int sweep = 0; sweep < kFairingSweeps; ++sweep) {
      for (long long s = 1; s < m; ++s) {
        const Vec3& p = items[static_cast<std::size_t>(s)]->p3;
        const Vec3& a = items[static_cast<std::size_t>(s - 1)]->p3;
        const Vec3& b = items[static_cast<std::size_t>(s + 1)]->p3;
        Vec3 q{};
        for (int c = 0; c < 3; ++c) q[c] = 0.5 * p[c] + 0.25 * (a[c] + b[c]);
        items[static_cast<std::size_t>(s)]->p3 = project(q);
      }
    }
    for (long long s = 1; s < m; ++s) {
      auto& it = items[static_cast<std::size_t>(s)];
      it->p2 = to2d(it->p3);
    }
  }
  return Cut(std::move(items));
}

std::pair<ItemLoop, ItemLoop> _split_loop(const ItemLoop& loop, long long ia, long long ib,
                                          const Cut& cut, const SurfaceProjectFn& /*project*/) {
  const long long n = static_cast<long long>(loop.size());
  if (n < 2 || ia < 0 || ia >= n || ib < 0 || ib >= n)
    throw std::runtime_error("invalid loop split indices");
  ItemLoop interior;
  if (cut.items.size() >= 3) interior.assign(cut.items.begin() + 1, cut.items.end() - 1);

  auto walk = [&](long long i0, long long i1) {
    return walk_loop_forward(loop, i0, i1, "loop split walk did not close");
  };

  ItemLoop first = walk(ia, ib);
  first.insert(first.end(), interior.rbegin(), interior.rend());
  ItemLoop second = walk(ib, ia);
  second.insert(second.end(), interior.begin(), interior.end());
  return {std::move(first), std::move(second)};
}

}  // namespace zr_vantro_engine
