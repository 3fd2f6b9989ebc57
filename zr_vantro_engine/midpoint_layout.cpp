/*
 * Meshes a region of N corners as N patches of k by k quads that meet at one centre point. Each
 * side between consecutive corners is resampled to 2k + 1 items through a cache that can be shared
 * between builds, and a seam runs from item k of each side to the centre. Every patch is bounded
 * by two half sides and two seams, and its inside is filled from a 2-D grid lifted to the surface.
 * Patches join without gaps because they hold the same item records along common edges, and the
 * mesh makes one vertex per record.
 */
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
#include "zr_vantro_engine/side_fractions.hpp"
#include "zr_vantro_engine/tolerances.hpp"

namespace zr_vantro_engine {

// Returns the side as count items whose first and last are the side's own records, so adjacent
// sides keep sharing their corner. A cached side is returned whatever its length, without regard
// to count; the caller has to check the size.
ItemLoop _resample_side_items(const ItemLoop& side_items, long long count,
                              const SurfaceProjectFn& project, SideCache& cache,
                              const SideKey& side_key) {
  if (auto it = cache.find(side_key); it != cache.end()) return it->second;
  // A neighbouring region walks a common side the other way round. Handing back the same records
  // in reverse order makes both regions use the same vertices there.
  if (auto it = cache.find(SideKey{side_key.second, side_key.first}); it != cache.end())
    return ItemLoop(it->second.rbegin(), it->second.rend());

  const std::size_t m = side_items.size();
  if (m == 0) throw DegenerateInputError("cannot resample an empty side");
  // One item gives no segment to interpolate on, and the unsigned m - 2 in the search below would
  // wrap around.
  if (m == 1 && count >= 3)
    throw DegenerateInputError("cannot place inner nodes on a side of one item");
  const SideArc arc = side_arc_of(side_items);
  const std::vector<double>& L = arc.lens;

  ItemLoop out{side_items.front()};
  if (count > 2) {
    const bool weighted = _uses_weighted_spacing(arc.all_locked, m, count);
    const std::vector<double> positions =
        weighted ? _weighted_node_positions(arc, count, NODE_SPACING_MODE == "tolerance")
                 : std::vector<double>{};
    std::size_t j = 0;
    for (long long s = 1; s <= count - 2; ++s) {
      // Even spacing divides the arc length into count - 1 equal steps: a total of 10 with count 5
      // gives 2.5, 5 and 7.5.
      const double d = weighted ? positions[static_cast<std::size_t>(s - 1)]
                                : arc.total * static_cast<double>(s) / static_cast<double>(count - 1);
      // Even targets rise with s, so the search can go on from the last segment; weighted
      // positions are searched from the start each time, so it does not rely on their order.
      if (weighted) j = 0;
      while (j < m - 2 && L[j + 1] < d) ++j;
      const double seg = L[j + 1] - L[j];
      // With arc lengths 0, 4, 10 and d = 7, j is 1 and t is (7 - 4) / 6 = 0.5. A segment of
      // negligible length takes its start point, which avoids dividing by about zero.
      const double t = seg <= NEGLIGIBLE_ARC ? 0.0 : (d - L[j]) / seg;
      out.push_back(_side_item_at(arc, j, t, project));
    }
  }
  out.push_back(side_items.back());
  cache.emplace(side_key, out);
  return out;
}

// Appends to the mesh, which may already hold other sub-regions. For N = 4 and k = 3 it adds 4 * 3
// * 3 = 36 quads. Bad corner or division counts throw before anything is added, and so does a side
// that comes out too short.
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
  // The item keeps the layout point it was asked for, even when lifting projects its model point
  // elsewhere. It is unlocked, so later relaxation may move its vertex, unlike the locked
  // boundary.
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
    // Reports are thinned out: for 20 sides only sides 1, 8 and 16 are announced.
    if (s == 0 || (s + 1) % 8 == 0)
      send("side_resample", {{"region_tag", region_tag}, {"side", s + 1}, {"sides", N}});
    // The modulo closes the last side back to the first corner: corners 0, 5, 9 on a loop of 12
    // items give a third side of items 9, 10, 11, 0.
    const ItemLoop raw = _slice_items(loop, corner_idxs[static_cast<std::size_t>(s)],
                                      corner_idxs[static_cast<std::size_t>((s + 1) % N)]);
    // An odd count of 2k + 1 puts an item at index k, with k segments on either side, where the
    // seam can start.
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
      // The last item of each side is left out because it is the first item of the next one;
      // corners would otherwise weigh double in the centroid and appear twice in the polygon.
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
  // Reached without to2d or when the candidate fell outside the boundary. side[0] is the corner
  // each side starts from, so each corner counts once.
  if (!cen2) {
    double su = 0.0, sv = 0.0;
    for (const auto& side : sides) {
      su += side[0]->p2[0];
      sv += side[0]->p2[1];
    }
    cen2 = Vec2{su / static_cast<double>(N), sv / static_cast<double>(N)};
  }
  // A single record ends all the seams, so the patches share one centre vertex.
  const LoopItemPtr centre_item = new_item(*cen2);

  std::vector<ItemLoop> seams;
  for (const auto& side : sides) {
    const LoopItemPtr& mid = side.at(ku);
    const Vec2 a = mid->p2;
    ItemLoop seam{mid};
    for (long long t = 1; t < k; ++t) {
      const double tt = static_cast<double>(t) / static_cast<double>(k);
      // Inner seam points divide the straight layout line evenly: k = 4 places them at 1/4, 1/2
      // and 3/4 of the way. With k = 1 the seam is just its two ends.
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
    // Patch s sits at corner s. Bottom runs from the corner along side s, right from there to the
    // centre, left from the corner back along the previous side, and top from that side's seam
    // start to the centre. Each edge has k + 1 items, and for s = 0 the previous side is the last
    // one.
    const ItemLoop bottom_items(side.begin(), side.begin() + static_cast<std::ptrdiff_t>(ku + 1));
    const ItemLoop& right_items = seams[static_cast<std::size_t>(s)];
    const ItemLoop& top_items = seams[static_cast<std::size_t>(py_mod(s - 1, N))];
    const ItemLoop left_items(prev_side.rbegin(),
                              prev_side.rbegin() + static_cast<std::ptrdiff_t>(ku + 1));
    const Grid2 grid2 = _interior_grid2_v1798(points2(bottom_items), points2(right_items),
                                              points2(top_items), points2(left_items));

    // Indexed as row j from the bottom, then column i from the left. The four patch corners are
    // set by both edge loops, which is harmless because the two edges hold the same record there.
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
      // Reports the first, the last and every fourth row: for k = 10, rows 1, 4, 8 and 9.
      if (j == 1 || j == k - 1 || j % 4 == 0)
        send("patch_row", {{"region_tag", region_tag},
                           {"patch", s + 1},
                           {"patches", N},
                           {"row", j},
                           {"rows", std::max(0LL, k - 1)},
                           {"k", k}});
      const std::size_t ju = static_cast<std::size_t>(j);
      // Inner points belong to this patch alone, so they are added as plain points with no item
      // record to share.
      for (std::size_t i = 1; i < ku; ++i)
        vidx[ju][i] = mesh.add_point(lift(grid2[ju][i]), false);
    }
    // The vertex order is the same in every patch and follows the direction of the loop: with k =
    // 1 the quad goes corner, middle of side s, centre, middle of the previous side.
    for (std::size_t j = 0; j < ku; ++j)
      for (std::size_t i = 0; i < ku; ++i)
        mesh.add_quad(vidx[j][i], vidx[j][i + 1], vidx[j + 1][i + 1], vidx[j + 1][i]);
  }

  // The vertex and quad numbers are totals of the whole mesh, including what it held before this
  // call.
  send("subregion_complete", {{"region_tag", region_tag},
                              {"patches", N},
                              {"k", k},
                              {"vertices", static_cast<long long>(mesh.verts.size())},
                              {"quads", static_cast<long long>(mesh.quads.size())}});
}

}  // namespace zr_vantro_engine
