/*
 * Cuts a closed loop of items recursively into pieces ready for layout. Each call of
 * decompose_convex tries a neck cut first, then looks for corners, and then either returns the
 * loop as one piece or passes it to the fan step and recurses on the wedges. The 2-D outline is
 * copied from the items at the start of a call and matches the loop index for index only until the
 * fan step splices landing items in; from there on, items are found by identity. Items are shared
 * pointers, so a forced mark or fan count set at one depth is seen by deeper calls and by the
 * caller. One budget, passed by pointer, covers the whole recursion.
 */
#include "zr_vantro_engine/decompose.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "zr_vantro_engine/errors.hpp"
#include "zr_vantro_engine/neck_search.hpp"
#include "zr_vantro_engine/neck_search_memo.hpp"
#include "zr_vantro_engine/polygon2d.hpp"
#include "zr_vantro_engine/polyline.hpp"
#include "zr_vantro_engine/py_compat.hpp"
#include "zr_vantro_engine/tolerances.hpp"

namespace zr_vantro_engine {

namespace {

constexpr long long kMaxLoopItems = 12000;
// Ratio of polyline length to end-to-end distance: with ends 4 apart, a cut of length 10 is still
// taken and one of 10.1 is not.
constexpr double kCutDetourLimit = 2.5;

Vec2 neg2(const Vec2& v) { return {-v[0], -v[1]}; }

// Whether a cut's polyline strays too far from its straight end-to-end distance to be taken.
bool cut_detours(const Cut& cut) {
  std::vector<Vec3> cpts;
  cpts.reserve(cut.items.size());
  for (const auto& it : cut.items) cpts.push_back(it->p3);
  const double cut_len = polyline_length3(cpts);
  // front and back need a cut with at least one item.
  const double width = _dist(cpts.front(), cpts.back());
  // The floor keeps the limit above zero when both ends of the cut coincide.
  return cut_len > kCutDetourLimit * std::max(width, LENGTH_FLOOR);
}

// Compares pointers, not coordinates, so two items at the same place stay distinct. Indices go
// stale with each splice or split, which is why the fan step looks positions up again before every
// cut.
long long position_of(const ItemLoop& loop, const LoopItemPtr& item) {
  for (std::size_t k = 0; k < loop.size(); ++k)
    if (loop[k] == item) return static_cast<long long>(k);
  throw std::runtime_error("loop item not found in its loop");
}

}  // namespace

// ---- queries ------------------------------------------------------------------------------------

Vec2 _interior_bisector2(const std::vector<Vec2>& poly2, long long i, double w_frac) {
  const std::size_t n = poly2.size();
  if (n == 0) throw DegenerateInputError("interior bisector of a polygon without points");
  const std::vector<double> lens = cumulative_lengths2(poly2, true);
  const double per = lens[n];
  if (!(per > 0.0)) throw DegenerateInputError("interior bisector of a zero-perimeter polygon");
  const std::size_t ii = py_index(i, n);
  // Negative positions are refused outright, so counting from the end does not work here.
  if (i < 0) throw IndexError("interior bisector vertex index out of range");
  // At least one and a half mean spacings, so that a coarse outline is still measured past its
  // neighbouring vertices. With per 100 and w_frac 0.02, 200 points give 2 and 20 points give 7.5.
  const double w = std::max(per * w_frac, (per / static_cast<double>(n)) * 1.5);
  const Vec2& p = poly2[ii];
  const Vec2 din = _norm2(_sub2(p, point_at_arc2(poly2, lens, per, ii, -w)));
  const Vec2 dout = _norm2(_sub2(point_at_arc2(poly2, lens, per, ii, w), p));
  // The difference of the outgoing and incoming directions points to the inner side of the bend:
  // (1,0) followed by (0,1) gives (-1,1). That is the interior at a convex vertex but the exterior
  // at a reflex one, so the probe below decides the sign.
  Vec2 b{dout[0] - din[0], dout[1] - din[1]};
  // On a straight run the two directions cancel, and the normal of the incoming direction takes
  // their place.
  if (_len2(b) < VANISHING_BISECTOR) b = {-din[1], din[0]};
  b = _norm2(b);
  const double eps = per * 0.001;
  // Steps a thousandth of the perimeter along the bisector; if that point is not inside the
  // outline, the opposite direction is returned.
  const Vec2 probe{p[0] + b[0] * eps, p[1] + b[1] * eps};
  if (point_in_poly2(poly2, probe)) return b;
  return neg2(b);
}

// n is read from the member poly2, not from the emptied parameter. This works because poly2 is
// declared before n in the struct, an order that must be kept.
LoopQueries::LoopQueries(std::vector<Vec2> poly2_in, long long ir_in)
    : poly2(std::move(poly2_in)), n(static_cast<long long>(poly2.size())), ir(ir_in) {
  if (n < 3) throw DegenerateInputError("loop queries need at least 3 points");
  lens = cumulative_lengths2(poly2, true);
  per = lens[static_cast<std::size_t>(n)];
  if (!(per > 0.0)) throw DegenerateInputError("loop queries of a zero-perimeter outline");
  w = std::max(0.005 * per, 1.5 * per / static_cast<double>(n));
  orient = polygon_signed_area2(poly2) >= 0.0 ? 1.0 : -1.0;
  // ir itself is stored as given, and raycast and arc_from_ir compare and index with it directly,
  // so it has to be a plain non-negative index.
  pr = poly2[py_index(ir, poly2.size())];
  avg_sp = per / static_cast<double>(n);
}

// Both cases give a direction of travel along the loop; the fan step negates the one behind to
// look back from the apex.
Vec2 LoopQueries::dir_at(long long idx, bool ahead) const {
  const std::size_t k = py_index(idx, poly2.size());
  const Vec2& a = poly2[k];
  const Vec2 b = point_at_arc2(poly2, lens, per, k, ahead ? w : -w);
  return ahead ? _norm2(_sub2(b, a)) : _norm2(_sub2(a, b));
}

double LoopQueries::ang_ccw(const Vec2& a, const Vec2& b) const {
  // Multiplying by orient mirrors the sine for a clockwise outline, so interior angles read the
  // same for both orientations.
  const double y = orient * _cross2(a, b);
  const double x = _dot2(a, b);
  // atan2 yields negative angles for turns past 180 degrees; the modulo turns -90 into 270.
  return py_mod(py_degrees(std::atan2(y, x)), 360.0);
}

// Solves pr + t d = a + u e for each edge by cross products. With pr (0,0), d (1,0) and an edge
// from (2,-1) to (2,3), den is 4, t is 8 / 4 = 2 and u is 1 / 4, so the hit is at (2,0).
std::optional<RayHit> LoopQueries::raycast(const Vec2& d) const {
  std::optional<RayHit> best;
  for (long long i = 0; i < n; ++i) {
    // The two edges that meet the apex touch the ray at its origin and are left out.
    if (i == ir || (i + 1) % n == ir) continue;
    const Vec2& a = poly2[static_cast<std::size_t>(i)];
    const Vec2& b = poly2[static_cast<std::size_t>((i + 1) % n)];
    const Vec2 e = _sub2(b, a);
    const double den = _cross2(d, e);
    // A nearly parallel edge would mean dividing by almost zero.
    if (std::abs(den) < PARALLEL_CROSS_PRODUCT) continue;
    const Vec2 ap = _sub2(a, pr);
    const double t = _cross2(ap, e) / den;
    const double u = _cross2(ap, d) / den;
    // The small margin on u keeps a ray through a shared vertex from slipping between both edges
    // by rounding; the lower bound on t drops hits at the apex itself.
    if (t <= per * RAY_START_FRACTION || u < -SEGMENT_PARAMETER_MARGIN || u > 1.000000001) continue;
    // u is clamped because of that margin, so later interpolation stays on the edge. On equal t
    // the earlier edge wins.
    if (!best || t < best->t) best = RayHit{t, i, std::max(0.0, std::min(1.0, u))};
  }
  return best;
}

double LoopQueries::arc_from_ir(const RayHit& h) const {
  const Vec2& a = poly2[static_cast<std::size_t>(h.edge_i)];
  const Vec2& b = poly2[static_cast<std::size_t>((h.edge_i + 1) % n)];
  const double s = lens[static_cast<std::size_t>(h.edge_i)] + h.edge_u * _dist2(a, b);
  // A hit lying before the apex in index order wraps: with per 100, running length 10 and the apex
  // at 30 give 80.
  return py_mod(s - lens[static_cast<std::size_t>(ir)], per);
}

bool LoopQueries::in_end_zone(double arc) const { return arc < 0.03 * per || arc > 0.97 * per; }

std::vector<long long> forced_indices(const ItemLoop& loop) {
  std::vector<long long> out;
  for (std::size_t k = 0; k < loop.size(); ++k)
    if (loop[k]->forced) out.push_back(static_cast<long long>(k));
  return out;
}

void insert_landing_items(ItemLoop& loop, std::vector<PendingInsert> inserts) {
  std::stable_sort(inserts.begin(), inserts.end(),
                   [](const PendingInsert& a, const PendingInsert& b) {
                     // Descending order keeps pending indices valid, since an insertion shifts
                     // only what follows it. On one edge the items share a position, so each
                     // pushes the previous one on: parameter 0.8 goes in first, then 0.3 lands
                     // before it.
                     if (-a.edge_i != -b.edge_i) return -a.edge_i < -b.edge_i;
                     return -a.edge_u < -b.edge_u;
                   });
  for (const auto& ins : inserts)
    loop.insert(loop.begin() + static_cast<std::ptrdiff_t>(ins.edge_i + 1), ins.item);
}

void sort_by_forward_distance(std::vector<LoopItemPtr>& items, const ItemLoop& loop,
                              const LoopItemPtr& apex) {
  // Keyed by address, so one pass over the loop serves all look-ups.
  std::unordered_map<const LoopItem*, long long> loop_index;
  for (std::size_t k = 0; k < loop.size(); ++k)
    loop_index.emplace(loop[k].get(), static_cast<long long>(k));
  const long long n2 = static_cast<long long>(loop.size());
  auto index_of = [&](const LoopItemPtr& it) {
    auto f = loop_index.find(it.get());
    if (f == loop_index.end()) throw std::runtime_error("landing item not found in its loop");
    return f->second;
  };
  const long long ir2 = index_of(apex);
  std::vector<std::pair<long long, LoopItemPtr>> keyed;
  // Forward steps wrap past the loop's end: with 10 items and the apex at 7, an item at 2 is 5
  // steps away.
  for (const auto& it : items) keyed.emplace_back(py_mod(index_of(it) - ir2, n2), it);
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t k = 0; k < items.size(); ++k) items[k] = keyed[k].second;
}

// ---- fan step -----------------------------------------------------------------------------------

std::optional<std::vector<ItemLoop>> _fan_reflex_corner(
    ItemLoop& loop, const std::vector<Vec2>& poly2, std::vector<DetectedCorner> reflex,
    const std::optional<std::vector<double>>& override_turning, const SurfaceProjectFn& project,
    const To3dFn& to3d, const To2dFn& to2d) {
  if (reflex.empty()) throw std::invalid_argument("fan step without a reflex corner");
  // Reflex turning is negative, so the most reflex corner sorts to the front.
  std::stable_sort(reflex.begin(), reflex.end(),
                   [](const DetectedCorner& a, const DetectedCorner& b) {
                     return a.turning_deg < b.turning_deg;
                   });
  const long long ir = reflex.front().index;
  // Held as a shared pointer because the insertions below can shift the apex away from index ir.
  const LoopItemPtr ir_item = loop[py_index(ir, loop.size())];
  const LoopQueries q(poly2, ir);
  const long long n = q.n;

  const Vec2 e_next = q.dir_at(ir, true);
  const Vec2 e_prev = neg2(q.dir_at(ir, false));
  const double opening2 = q.ang_ccw(e_next, e_prev);
  // The apex is taken as reflex at first: an opening of 120 in the outline is read as 240, unless
  // the surface turning below restores the 120.
  double interior_ang = opening2 < 180.0 ? 360.0 - opening2 : opening2;
  double sector_ang = interior_ang;
  bool convex_in_domain = false;
  if (override_turning) {
    // Interior angle from the signed turning: -90 gives 270.
    const double s = 180.0 - py_at(*override_turning, ir);
    if (s >= 180.0) {
      sector_ang = s;
      // Reflex on the surface but convex in the layout domain (a disk embedding straightens the
      // outline): the rays divide the opening the domain has; its outside holds no boundary.
      if (opening2 < 180.0) {
        interior_ang = opening2;
        convex_in_domain = true;
      }
    }
  }
  // About one sector per 90 degrees, and at least two so that there is at least one ray: 270 gives
  // three sectors and two rays, 200 gives two sectors and one ray.
  const long long n_sectors = std::max(2LL, py_round_int(sector_ang / 90.0));

  std::vector<Vec2> cut_dirs;
  for (long long s = 1; s < n_sectors; ++s) {
    // The count comes from sector_ang but the spacing from interior_ang, so a surface angle of 270
    // squeezed to 150 in the outline still gets three sectors, of 50 degrees each.
    const double a = (interior_ang * static_cast<double>(s) / static_cast<double>(n_sectors)) *
                     (std::numbers::pi / 180.0);
    const double ex = e_next[0], ey = e_next[1];
    // Rotates e_next by a towards the interior; orient reverses the rotation for a clockwise
    // outline.
    cut_dirs.push_back(_norm2({ex * std::cos(a) - q.orient * ey * std::sin(a),
                               q.orient * ex * std::sin(a) + ey * std::cos(a)}));
  }

  std::vector<RayHit> hits;
  for (const Vec2& d : cut_dirs) {
    const auto h = q.raycast(d);
    // One ray without a hit gives up the whole fan.
    if (!h) return std::nullopt;
    hits.push_back(*h);
  }
  std::vector<double> arcs;
  std::vector<RayHit> kept_hits;
  for (const RayHit& h : hits) {
    const double arc = q.arc_from_ir(h);
    if (q.in_end_zone(arc)) {
      // Where the domain squeezes the apex's opening, a ray may land next to the apex: that
      // ray makes no cut, the others still do.
      if (convex_in_domain) continue;
      return std::nullopt;
    }
    arcs.push_back(arc);
    kept_hits.push_back(h);
  }
  if (kept_hits.empty()) return std::nullopt;
  hits = std::move(kept_hits);

  // Thinning: landings closer than 3 % of the perimeter to the last one taken are dropped.
  std::vector<RayHit> taken;
  std::optional<double> last_arc;
  for (std::size_t k = 0; k < hits.size(); ++k) {
    // Compared with the last landing taken, not the last one seen: with per 100, arcs 40, 42 and
    // 50 keep 40 and 50. A landing that falls behind the last one taken is dropped too.
    if (!last_arc || arcs[k] - *last_arc >= 0.03 * q.per) {
      taken.push_back(hits[k]);
      last_arc = arcs[k];
    }
  }

  const double avg_sp = q.per / static_cast<double>(n);
  // Marks are set only after the last return without a value, so a fan that fails leaves the loop
  // and its items unchanged.
  ir_item->forced = true;
  ir_item->fan_count = ir_item->fan_count.value_or(0) + 1;

  std::vector<LoopItemPtr> landing_items;
  std::vector<PendingInsert> inserts;
  for (const RayHit& h : taken) {
    const long long i = h.edge_i;
    const double u = h.edge_u;
    // These references and the edge indices hold only while the loop is unchanged, so new items
    // are collected in inserts and spliced in after this pass.
    const LoopItemPtr& a = loop[static_cast<std::size_t>(i)];
    const LoopItemPtr& b = loop[static_cast<std::size_t>((i + 1) % n)];
    const Vec2& pa = poly2[static_cast<std::size_t>(i)];
    const Vec2& pb = poly2[static_cast<std::size_t>((i + 1) % n)];
    const double len = _dist2(pa, pb);
    // A landing close to an existing item reuses it, which avoids very short edges. With edge
    // length and mean spacing both 1, u of 0.2 takes a, 0.8 takes b and 0.5 creates a new item.
    if (u * len < 0.35 * avg_sp) {
      a->forced = true;
      landing_items.push_back(a);
    } else if ((1.0 - u) * len < 0.35 * avg_sp) {
      b->forced = true;
      landing_items.push_back(b);
    } else {
      const Vec3& qa = a->p3;
      const Vec3& qb = b->p3;
      auto item = std::make_shared<LoopItem>();
      item->p2 = {pa[0] + u * (pb[0] - pa[0]), pa[1] + u * (pb[1] - pa[1])};
      // The point between the two 3-D neighbours lies on their chord, so it is passed through
      // project.
      item->p3 = project(
          {qa[0] + u * (qb[0] - qa[0]), qa[1] + u * (qb[1] - qa[1]), qa[2] + u * (qb[2] - qa[2])});
      item->locked = true;
      item->forced = true;
      landing_items.push_back(item);
      inserts.push_back({i, u, item});
    }
  }
  insert_landing_items(loop, std::move(inserts));
  // Must follow the insertion, because the sort looks up every landing in the loop.
  sort_by_forward_distance(landing_items, loop, ir_item);

  // A copy of the pointers: the cuts work on remaining, while the caller's loop keeps its full
  // outline with the new landings.
  ItemLoop remaining = loop;
  std::vector<ItemLoop> sub_loops;
  // Cuts run in forward order from the apex. Each one takes off the stretch up to its landing, and
  // the rest must still hold the apex and all later landings.
  for (const LoopItemPtr& landing : landing_items) {
    const long long ia = position_of(remaining, ir_item);
    const long long ib = position_of(remaining, landing);
    const Cut cut = _make_cut_items(ir_item, landing, avg_sp, project, to3d, to2d);
    // A skipped cut leaves its stretch in remaining, so it joins the next wedge. If every cut is
    // skipped, the result is a single wedge holding the whole loop.
    if (cut_detours(cut)) continue;
    auto parts = _split_loop(remaining, ia, ib, cut, project);
    sub_loops.push_back(std::move(parts.first));
    remaining = std::move(parts.second);
  }
  sub_loops.push_back(std::move(remaining));
  return sub_loops;
}

// ---- decomposition ------------------------------------------------------------------------------

std::vector<ConvexPiece> decompose_convex(ItemLoop& loop, const SurfaceProjectFn& project,
                                          const To3dFn& to3d, const DecomposeOptions& options,
                                          DecomposeBudget* _guard, int _depth) {
  // Used only when no budget is handed in, which makes that call the root of the count.
  DecomposeBudget fresh;
  DecomposeBudget& budget = _guard ? *_guard : fresh;
  budget.calls += 1;
  // The call is counted before the test, so with the default limit the 96th call runs and the 97th
  // throws.
  if (budget.calls > budget.max_calls)
    throw LayoutComplexityError("quad decomposition exceeded the finite call budget (" +
                                std::to_string(budget.max_calls) + ")");
  if (loop.size() < 3) throw LayoutComplexityError("quad decomposition received a short loop");
  if (static_cast<long long>(loop.size()) > kMaxLoopItems)
    throw LayoutComplexityError("quad decomposition boundary is too dense (" +
                                std::to_string(loop.size()) + ")");

  std::vector<Vec2> poly2;
  poly2.reserve(loop.size());
  for (const auto& it : loop) poly2.push_back(it->p2);
  const double n_items = static_cast<double>(loop.size());

  auto recurse = [&](ItemLoop& sub, std::vector<ConvexPiece>& out) {
    auto pieces = decompose_convex(sub, project, to3d, options, &budget, _depth + 1);
    for (auto& p : pieces) out.push_back(std::move(p));
  };

  // Neck stage.
  if (options.split_necks && _depth < options.max_depth) {
    NeckSearchDiagnostics unread;
    if (const auto neck = find_neck_remembered(loop, poly2, NeckThresholds{}, unread)) {
      const auto [ia, ib] = *neck;
      const double avg_sp = cumulative_lengths2(poly2, true).back() / n_items;
      const Cut cut = _make_cut_items(loop[static_cast<std::size_t>(ia)],
                                      loop[static_cast<std::size_t>(ib)], avg_sp, project, to3d,
                                      options.to2d);
      // A neck whose cut strays too far is not an error; the loop goes on to the corner stage
      // uncut.
      if (!cut_detours(cut)) {
        // Forced before the split, so both sub-loops pass the cut's ends to corner detection as
        // forced corners and the filter on cut items keeps them.
        loop[static_cast<std::size_t>(ia)]->forced = true;
        loop[static_cast<std::size_t>(ib)]->forced = true;
        auto [forward, other] = _split_loop(loop, ia, ib, cut, project);
        std::vector<ConvexPiece> out;
        recurse(forward, out);
        recurse(other, out);
        return out;
      }
    }
  }

  // Corners.
  const std::vector<long long> forced = forced_indices(loop);
  // Items made by earlier cuts may not count towards tight bends.
  std::vector<bool> skip_mask;
  skip_mask.reserve(loop.size());
  for (const auto& it : loop) skip_mask.push_back(it->cut);
  std::optional<std::vector<double>> override_turning, tloc3;
  std::optional<std::vector<Vec3>> arc_points3;
  if (options.normal_at) {
    std::vector<Vec3> pts3l;
    pts3l.reserve(loop.size());
    for (const auto& it : loop) pts3l.push_back(it->p3);
    override_turning = _turning_profile3(pts3l, options.normal_at);
    const std::size_t n = pts3l.size();
    // Turning at each single vertex, between its two adjacent segments, beside the windowed angles
    // above. Directions (1,0,0) then (0,1,0) with normal (0,0,1) give atan2(1, 0), which is 90
    // degrees.
    std::vector<double> local(n);
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      const Vec3& p = pts3l[i];
      // Adding n first keeps the unsigned index from wrapping below zero at i = 0.
      const Vec3 d1 = _normalize(_sub(p, pts3l[(i + n - 1) % n]));
      const Vec3 d2 = _normalize(_sub(pts3l[(i + 1) % n], p));
      const Vec3 nrm = _normalize(options.normal_at(p));
      const Vec3 cr = _cross(d1, d2);
      local[i] = py_degrees(std::atan2(_dot(cr, nrm), _dot(d1, d2)));
      sum += local[i];
    }
    // Same sign convention as the windowed profile: the total is non-negative, so negative angles
    // mean reflex in both lists.
    if (sum < 0.0)
      for (double& a : local) a = -a;
    tloc3 = std::move(local);
    arc_points3 = std::move(pts3l);
  }
  DetectCornersOptions copt;
  copt.angle_thresh_deg = options.corner_thresh_deg;
  copt.forced = forced;
  // Copied rather than moved, because the fan step reads the same turning later.
  copt.turning = override_turning;
  copt.turning_local = std::move(tloc3);
  copt.skip_mask = std::move(skip_mask);
  // The 3-D turning comes with the arcs it was windowed along.
  copt.arc_points3 = std::move(arc_points3);
  std::vector<DetectedCorner> corners = detect_corners(poly2, copt);
  // Bends along an earlier cut are dropped as corners, except where the item was forced.
  std::erase_if(corners, [&](const DetectedCorner& c) {
    const auto& it = loop[static_cast<std::size_t>(c.index)];
    return it->cut && !it->forced;
  });
  std::vector<DetectedCorner> reflex;
  for (const auto& c : corners) {
    const auto& it = loop[static_cast<std::size_t>(c.index)];
    // With the default threshold a turning of -30 is reflex and -20 is not. An apex fanned twice
    // no longer qualifies, which stops repeated fans at a corner that cutting does not resolve.
    if (c.turning_deg <= -options.reflex_thresh_deg && it->fan_count.value_or(0) < 2)
      reflex.push_back(c);
  }
  auto corner_positions = [&] {
    std::vector<long long> idx;
    for (const auto& c : corners) idx.push_back(c.index);
    return idx;
  };

  // Leaf.
  if (reflex.empty() || _depth >= options.max_depth) {
    budget.leaves += 1;
    if (budget.leaves > budget.max_leaves)
      throw LayoutComplexityError("quad decomposition exceeded the sub-region budget (" +
                                  std::to_string(budget.max_leaves) + ")");
    return {ConvexPiece{loop, corner_positions()}};
  }

  // Fan.
  auto wedges = _fan_reflex_corner(loop, poly2, reflex, override_turning, project, to3d,
                                   options.to2d);
  // Without wedges the fan has inserted nothing, so the corner positions found above still match
  // the loop.
  if (!wedges) return {ConvexPiece{loop, corner_positions()}};
  std::vector<ConvexPiece> out;
  for (ItemLoop& sub : *wedges) recurse(sub, out);
  return out;
}

}  // namespace zr_vantro_engine
