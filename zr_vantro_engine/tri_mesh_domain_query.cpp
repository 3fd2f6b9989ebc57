// TriMeshDomain: closest-point queries in model space and the lift from the disk.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "zr_vantro_engine/py_compat.hpp"
#include "zr_vantro_engine/tolerances.hpp"
#include "zr_vantro_engine/tri_mesh_domain.hpp"

namespace zr_vantro_engine {

namespace {

// The clipped offset range [-r, r] of one axis: the offsets d with home + d inside
// [lo, hi]. Cells outside the grid's key range hold nothing, so skipping them changes no hit.
// `home` is a floor taken in double precision (it may be far beyond any 64-bit index).
struct OffsetRange {
  long long first = 0, last = -1;
  bool contains(long long d) const { return d >= first && d <= last; }
};
OffsetRange clip_offsets(double home, std::int64_t lo, std::int64_t hi, long long r) {
  const double rr = static_cast<double>(r);
  const double first = std::max(-rr, static_cast<double>(lo) - home);
  const double last = std::min(rr, static_cast<double>(hi) - home);
  if (!(first <= last)) return {};
  return {static_cast<long long>(first), static_cast<long long>(last)};
}

// The triangles one closest-point search has looked at, kept per thread so that a search asks
// for no memory: a triangle is marked with the search's round, and a new round forgets every mark.
class SeenTriangles {
 public:
  void start(std::size_t triangles) {
    if (marks_.size() < triangles) marks_.resize(triangles, 0);
    if (++round_ == 0) {
      std::fill(marks_.begin(), marks_.end(), 0);
      round_ = 1;
    }
  }
  // True the first time `ti` is asked in this round.
  bool first_visit(long long ti) {
    std::uint32_t& mark = marks_[static_cast<std::size_t>(ti)];
    if (mark == round_) return false;
    mark = round_;
    return true;
  }

 private:
  std::vector<std::uint32_t> marks_;
  std::uint32_t round_ = 0;
};

thread_local SeenTriangles t_seen;

// A thread's recent closest-point answers, by the grids they were searched in and the query's
// exact coordinates: a relaxation asks again for the points that stayed where they were since
// its last sweep, and a look-up here costs far less than a search. A slot holds the last answer
// that fell into it.
class SearchMemo {
 public:
  struct Entry {
    std::uint64_t grids = 0;  // 0: empty (grids are numbered from 1)
    Vec3 query{};
    DomainHit hit{};
  };
  Entry& slot(std::uint64_t grids, const Vec3& query) {
    if (entries_.empty()) entries_.resize(kSlots);
    const DomainKeyHash hash;
    const CellKey3 bits{std::bit_cast<std::int64_t>(query[0]), std::bit_cast<std::int64_t>(query[1]),
                        std::bit_cast<std::int64_t>(query[2])};
    const EdgeKey key{static_cast<long long>(grids), static_cast<long long>(hash(bits))};
    return entries_[hash(key) & (kSlots - 1)];
  }
  static bool holds(const Entry& e, std::uint64_t grids, const Vec3& query) {
    return e.grids == grids && std::memcmp(e.query.data(), query.data(), sizeof(Vec3)) == 0;
  }

 private:
  static constexpr std::size_t kSlots = std::size_t{1} << 16;
  std::vector<Entry> entries_;
};

thread_local SearchMemo t_memo;

}  // namespace

void TriMeshDomain::require_solved() const {
  if (!solved_ || !uv) throw std::runtime_error("domain has no disk embedding: solve it first");
}

DomainHit TriMeshDomain::_closest(const Vec3& p) const {
  if (tris.empty()) throw std::runtime_error("domain mesh has no triangles");
  return closest_checked(p);
}

DomainHit TriMeshDomain::_closest(const std::vector<double>& p) const {
  if (tris.empty()) throw std::runtime_error("domain mesh has no triangles");
  if (p.size() < 3) throw std::runtime_error("invalid 3-D projection point");
  return closest_checked(Vec3{p[0], p[1], p[2]});
}

DomainHit TriMeshDomain::closest_checked(const Vec3& query) const {
  for (double c : query)
    if (!std::isfinite(c)) throw std::runtime_error("non-finite 3-D projection point");
  require_solved();
  SearchMemo::Entry& kept = t_memo.slot(search_id_, query);
  if (SearchMemo::holds(kept, search_id_, query)) return kept.hit;
  const DomainHit hit = closest_searched(query);
  kept = SearchMemo::Entry{search_id_, query, hit};
  return hit;
}

// The search proper: the same query always gives the same answer (or raises the same error).
DomainHit TriMeshDomain::closest_searched(const Vec3& query) const {
  std::optional<DomainHit> best;
  SeenTriangles& seen = t_seen;
  seen.start(tris.size());
  // A triangle whose box lies beyond the hit (by more than the rounding of both distances)
  // cannot hold a nearer point, so it is passed over.
  auto consider = [&](long long ti) {
    const Candidate& c = candidates_[static_cast<std::size_t>(ti)];
    if (best && c.skippable) {
      double gap2 = 0.0;
      for (std::size_t i = 0; i < 3; ++i) {
        const double below = c.lo[i] - query[i], above = query[i] - c.hi[i];
        const double gap = below > 0.0 ? below : above > 0.0 ? above : 0.0;
        gap2 += gap * gap;
      }
      const double reach = best->d * (1.0 + SKIP_RELATIVE_SLACK) + skip_slack_;
      if (gap2 > reach * reach) return;
    }
    const Vec3 q = _closest_on_tri(query, c.corners[0], c.corners[1], c.corners[2]);
    const double d = _dist(query, q);
    if (!best || d < best->d) best = DomainHit{d, q, ti};
  };
  // A cell lists each triangle once, so the first cell searched needs no marks; they are set
  // only when a second cell is searched (most searches end in their first cell).
  const long long* unmarked_first = nullptr;
  const long long* unmarked_last = nullptr;
  bool marking = false;
  auto evaluate = [&](const long long* first, const long long* last) {
    if (!marking) {
      if (!unmarked_first) {
        unmarked_first = first;
        unmarked_last = last;
        for (const long long* it = first; it != last; ++it) consider(*it);
        return;
      }
      for (const long long* it = unmarked_first; it != unmarked_last; ++it) seen.first_visit(*it);
      marking = true;
    }
    for (const long long* it = first; it != last; ++it)
      if (seen.first_visit(*it)) consider(*it);
  };
  // Ring search around the cell of `centre`: ring 0 is the home cell, ring r the surface of
  // the (2r + 1)-cube, in ascending (dx, dy, dz) order; stops once no unvisited triangle can
  // beat the hit (or, at ring 0, when the hit lies within 1.5 cells).
  auto search_shells = [&](const DomainGrid3& grid, const FlatGrid3& flat, const KeyRange3& range, double cell,
                           const Vec3& centre, long long max_r) {
    if (range.empty) return;
    double home[3];
    for (std::size_t i = 0; i < 3; ++i) home[i] = std::floor((centre[i] - _g3lo[i]) / cell);
    auto visit = [&](long long dx, long long dy, long long dz) {
      const CellKey3 key{static_cast<std::int64_t>(home[0]) + dx, static_cast<std::int64_t>(home[1]) + dy,
                         static_cast<std::int64_t>(home[2]) + dz};
      const long long* first = nullptr;
      const long long* last = nullptr;
      if (flat.find(grid, key, first, last)) evaluate(first, last);
    };
    for (long long r = 0; r <= std::max(0LL, max_r); ++r) {
      const OffsetRange ox = clip_offsets(home[0], range.lo[0], range.hi[0], r);
      const OffsetRange oy = clip_offsets(home[1], range.lo[1], range.hi[1], r);
      const OffsetRange oz = clip_offsets(home[2], range.lo[2], range.hi[2], r);
      for (long long dx = ox.first; dx <= ox.last; ++dx)
        for (long long dy = oy.first; dy <= oy.last; ++dy) {
          if (std::max(std::llabs(dx), std::llabs(dy)) == r) {
            for (long long dz = oz.first; dz <= oz.last; ++dz) visit(dx, dy, dz);
          } else {
            if (oz.contains(-r)) visit(dx, dy, -r);
            if (r != 0 && oz.contains(r)) visit(dx, dy, r);
          }
        }
      if (best) {
        if (r == 0 && best->d <= 1.5 * cell) return;
        if (r >= 2 && best->d <= static_cast<double>(r - 1) * cell) return;
      }
    }
  };

  search_shells(_g3, g3_flat_, g3_range_, _g3cell, query, 6);
  if (best && best->d <= 5.0 * _g3cell) return *best;
  Vec3 clamped{};
  for (std::size_t i = 0; i < 3; ++i) clamped[i] = std::max(_g3lo[i], std::min(_g3hi[i], query[i]));
  search_shells(_g3coarse, g3coarse_flat_, g3coarse_range_, _g3coarse_cell, clamped, 20);
  if (best) return *best;

  for (std::size_t ti = 0; ti < tris.size(); ++ti) {
    const TriIndices& t = tris[ti];
    const Vec3 q = _closest_on_tri(query, verts[static_cast<std::size_t>(t[0])], verts[static_cast<std::size_t>(t[1])],
                                   verts[static_cast<std::size_t>(t[2])]);
    const double d = _dist(query, q);
    if (!best || d < best->d) best = DomainHit{d, q, static_cast<long long>(ti)};
  }
  if (!best) throw std::runtime_error("closest-point lookup failed");
  return *best;
}

Vec3 TriMeshDomain::project(const Vec3& p) const { return _closest(p).q; }
Vec3 TriMeshDomain::project(const std::vector<double>& p) const { return _closest(p).q; }

namespace {
Vec3 tri_normal(const std::vector<Vec3>& verts, const TriIndices& t) {
  const Vec3& a = verts[static_cast<std::size_t>(t[0])];
  return _normalize(_cross(_sub(verts[static_cast<std::size_t>(t[1])], a), _sub(verts[static_cast<std::size_t>(t[2])], a)));
}
Vec2 disk_point(const std::vector<Vec3>& verts, const std::vector<Vec2>& uv, const TriIndices& t, const DomainHit& h) {
  const std::size_t a = static_cast<std::size_t>(t[0]), b = static_cast<std::size_t>(t[1]),
                    c = static_cast<std::size_t>(t[2]);
  const Vec3 w = _bary3(h.q, verts[a], verts[b], verts[c]);
  return Vec2{w[0] * uv[a][0] + w[1] * uv[b][0] + w[2] * uv[c][0], w[0] * uv[a][1] + w[1] * uv[b][1] + w[2] * uv[c][1]};
}
}  // namespace

Vec3 TriMeshDomain::normal_at(const Vec3& p) const {
  return tri_normal(verts, tris[static_cast<std::size_t>(_closest(p).ti)]);
}
Vec3 TriMeshDomain::normal_at(const std::vector<double>& p) const {
  return tri_normal(verts, tris[static_cast<std::size_t>(_closest(p).ti)]);
}
Vec2 TriMeshDomain::uv_of_point(const Vec3& p) const {
  const DomainHit h = _closest(p);
  return disk_point(verts, *uv, tris[static_cast<std::size_t>(h.ti)], h);
}
Vec2 TriMeshDomain::uv_of_point(const std::vector<double>& p) const {
  const DomainHit h = _closest(p);
  return disk_point(verts, *uv, tris[static_cast<std::size_t>(h.ti)], h);
}

// ---- lift from the disk -----------------------------------------------------------------------

Vec3 TriMeshDomain::to3d(const Vec2& p2) const {
  if (tris.empty()) throw std::runtime_error("domain mesh has no triangles");
  return lift_checked(p2);
}

Vec3 TriMeshDomain::to3d(const std::vector<double>& p2) const {
  if (tris.empty()) throw std::runtime_error("domain mesh has no triangles");
  if (p2.size() < 2) throw std::runtime_error("invalid 2-D domain point");
  return lift_checked(Vec2{p2[0], p2[1]});
}

Vec3 TriMeshDomain::lift_checked(const Vec2& q0) const {
  if (!std::isfinite(q0[0]) || !std::isfinite(q0[1])) throw std::runtime_error("non-finite 2-D domain point");
  require_solved();
  const std::vector<Vec2>& pos = *uv;

  // Weights of disk point q in triangle ti, or none when the triangle is degenerate in the disk.
  auto bary = [&](long long ti, const Vec2& q) -> std::optional<Vec3> {
    const TriIndices& t = tris[static_cast<std::size_t>(ti)];
    const Vec2& A = pos[static_cast<std::size_t>(t[0])];
    const Vec2& B = pos[static_cast<std::size_t>(t[1])];
    const Vec2& C = pos[static_cast<std::size_t>(t[2])];
    const double den = (B[1] - C[1]) * (A[0] - C[0]) + (C[0] - B[0]) * (A[1] - C[1]);
    if (std::fabs(den) < NEGLIGIBLE_DIVISOR) return std::nullopt;
    const double l1 = ((B[1] - C[1]) * (q[0] - C[0]) + (C[0] - B[0]) * (q[1] - C[1])) / den;
    const double l2 = ((C[1] - A[1]) * (q[0] - C[0]) + (A[0] - C[0]) * (q[1] - C[1])) / den;
    return Vec3{l1, l2, 1.0 - l1 - l2};
  };
  auto lift = [&](long long ti, const Vec3& w) {
    const TriIndices& t = tris[static_cast<std::size_t>(ti)];
    const Vec3& pa = verts[static_cast<std::size_t>(t[0])];
    const Vec3& pb = verts[static_cast<std::size_t>(t[1])];
    const Vec3& pc = verts[static_cast<std::size_t>(t[2])];
    Vec3 out{};
    for (std::size_t k = 0; k < 3; ++k) out[k] = (w[0] * pa[k] + w[1] * pb[k]) + w[2] * pc[k];
    return out;
  };
  // Weights clamped at 0 and renormalised, or none when they sum to 1e-30 or less.
  auto clamp_weights = [](const Vec3& w) -> std::optional<Vec3> {
    const Vec3 wc{std::max(0.0, w[0]), std::max(0.0, w[1]), std::max(0.0, w[2])};
    NeumaierSum s;
    for (double x : wc) s.add(x);
    const double sw = s.value();
    if (!(sw > NEGLIGIBLE_DIVISOR)) return std::nullopt;
    return Vec3{wc[0] / sw, wc[1] / sw, wc[2] / sw};
  };
  struct Near {
    double lo;
    long long ti;
    Vec3 w;
  };
  struct LocalResult {
    std::optional<Vec3> hit;
    std::optional<Near> nearest;
  };
  auto local_search = [&](const Vec2& q, long long max_r) -> LocalResult {
    LocalResult res;
    if (g2_range_.empty) return res;
    const double c = std::max(_g2cell, LENGTH_FLOOR);
    const double home[2] = {std::floor(q[0] / c), std::floor(q[1] / c)};
    SeenTriangles& seen = t_seen;
    seen.start(tris.size());
    for (long long r = 0; r <= std::max(0LL, max_r); ++r) {
      const OffsetRange ox = clip_offsets(home[0], g2_range_.lo[0], g2_range_.hi[0], r);
      const OffsetRange oy = clip_offsets(home[1], g2_range_.lo[1], g2_range_.hi[1], r);
      for (long long dx = ox.first; dx <= ox.last; ++dx)
        for (long long dy = oy.first; dy <= oy.last; ++dy) {
          if (std::max(std::llabs(dx), std::llabs(dy)) != r) continue;
          auto it = _g2.find(CellKey2{static_cast<std::int64_t>(home[0]) + dx, static_cast<std::int64_t>(home[1]) + dy});
          if (it == _g2.end()) continue;
          for (long long ti : it->second) {
            if (!seen.first_visit(ti)) continue;
            const std::optional<Vec3> w = bary(ti, q);
            if (!w) continue;
            const double lo = std::min({(*w)[0], (*w)[1], (*w)[2]});
            if (lo >= -BARYCENTRIC_INSIDE_MARGIN) {
              res.hit = lift(ti, *w);
              return res;
            }
            if (!res.nearest || lo > res.nearest->lo) res.nearest = Near{lo, ti, *w};
          }
        }
      if (res.nearest && r >= 2) break;
    }
    return res;
  };

  std::vector<Vec2> candidates{q0};
  const double rr = std::hypot(q0[0], q0[1]);
  if (rr > 0.999) candidates.push_back(Vec2{q0[0] * 0.999 / rr, q0[1] * 0.999 / rr});

  std::optional<Near> local_nearest;
  for (const Vec2& q : candidates) {
    LocalResult res = local_search(q, 10);
    if (res.hit) return *res.hit;
    if (res.nearest && (!local_nearest || res.nearest->lo > local_nearest->lo)) local_nearest = res.nearest;
  }
  if (local_nearest) {
    if (const std::optional<Vec3> wc = clamp_weights(local_nearest->w)) return lift(local_nearest->ti, *wc);
  }

  const Vec2& q = candidates.back();
  std::optional<std::pair<double, std::pair<long long, Vec3>>> best;
  for (std::size_t ti = 0; ti < tris.size(); ++ti) {
    const long long t = static_cast<long long>(ti);
    const std::optional<Vec3> w = bary(t, q);
    if (!w) continue;
    if (std::min({(*w)[0], (*w)[1], (*w)[2]}) >= -BARYCENTRIC_INSIDE_MARGIN) return lift(t, *w);
    const std::optional<Vec3> wc = clamp_weights(*w);
    if (!wc) continue;
    const TriIndices& tr = tris[ti];
    const Vec2& A = pos[static_cast<std::size_t>(tr[0])];
    const Vec2& B = pos[static_cast<std::size_t>(tr[1])];
    const Vec2& C = pos[static_cast<std::size_t>(tr[2])];
    const Vec2 qp{(*wc)[0] * A[0] + (*wc)[1] * B[0] + (*wc)[2] * C[0], (*wc)[0] * A[1] + (*wc)[1] * B[1] + (*wc)[2] * C[1]};
    const double d2 = (qp[0] - q[0]) * (qp[0] - q[0]) + (qp[1] - q[1]) * (qp[1] - q[1]);
    if (!best || d2 < best->first) best = {d2, {t, *wc}};
  }
  if (best) return lift(best->second.first, best->second.second);
  return verts[static_cast<std::size_t>(tris[0][0])];
}

}  // namespace zr_vantro_engine
