// TriMeshDomain: triangle point primitives and construction (welding, T-junction stitching,
// winding and topology).
#include "zr_vantro_engine/tri_mesh_domain.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <unordered_set>

#include "zr_vantro_engine/errors.hpp"
#include "zr_vantro_engine/py_compat.hpp"
#include "zr_vantro_engine/tolerances.hpp"
#include "zr_vantro_engine/tri_mesh_domain_cells.hpp"
#include "zr_vantro_engine/triangle_nearest.hpp"

namespace zr_vantro_engine {

// ---- triangle point primitives ------------------------------------------------------------------

Vec3 _closest_on_tri(const Vec3& p, const Vec3& a, const Vec3& b, const Vec3& c) {
  const auto sub = [](const Vec3& x, const Vec3& y) { return _sub(x, y); };
  const auto dot = [](const Vec3& x, const Vec3& y) { return _dot(x, y); };
  const auto add = [](const Vec3& x, const Vec3& y) { return _add(x, y); };
  const auto scale = [](const Vec3& x, double t) { return _scale(x, t); };
  // Python's division: a zero denominator raises; the face weights share one reciprocal.
  const auto ratio = [](double num, double den) { return py_div(num, den); };
  const auto weights = [](double vb, double vc, double den) {
    const double inv = py_div(1.0, den);
    return std::pair<double, double>{vb * inv, vc * inv};
  };
  return point_on_triangle(nearest_on_triangle(p, a, b, c, sub, dot), add, scale, ratio, weights);
}

Vec3 _bary3(const Vec3& p, const Vec3& a, const Vec3& b, const Vec3& c) {
  const Vec3 e0 = _sub(b, a);
  const Vec3 e1 = _sub(c, a);
  const Vec3 e2 = _sub(p, a);
  const double d00 = _dot(e0, e0);
  const double d01 = _dot(e0, e1);
  const double d11 = _dot(e1, e1);
  const double d20 = _dot(e2, e0);
  const double d21 = _dot(e2, e1);
  const double den = d00 * d11 - d01 * d01;
  if (std::fabs(den) < NEGLIGIBLE_DIVISOR) return Vec3{1.0, 0.0, 0.0};
  const double v = (d11 * d20 - d01 * d21) / den;
  const double w = (d00 * d21 - d01 * d20) / den;
  return Vec3{(1.0 - v) - w, v, w};
}

std::pair<double, double> _pt_seg_dist3(const Vec3& p, const Vec3& a, const Vec3& b) {
  const Vec3 ab = _sub(b, a);
  double t = _dot(_sub(p, a), ab) / std::max(_dot(ab, ab), NEGLIGIBLE_DIVISOR);
  t = std::max(0.0, std::min(1.0, t));
  const Vec3 q = _add(a, _scale(ab, t));
  return {_dist(p, q), t};
}

// ---- keys -----------------------------------------------------------------------------------------

namespace {

inline std::size_t mix(std::size_t h, std::uint64_t v) {
  // splitmix64 finaliser over the combined value
  std::uint64_t x = static_cast<std::uint64_t>(h) ^ (v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebULL;
  x ^= x >> 31;
  return static_cast<std::size_t>(x);
}

inline EdgeKey edge_key(long long u, long long v) { return u < v ? EdgeKey{u, v} : EdgeKey{v, u}; }

// The weld's cell triple of p; a coordinate that is not finite, or a cell index that does not
// fit 64 bits, is an error.
CellKey3 weld_cell(const Vec3& p, double cell) {
  CellKey3 k{};
  for (std::size_t i = 0; i < 3; ++i) {
    if (!std::isfinite(p[i])) throw NonFiniteInputError("non-finite vertex coordinate");
    const std::optional<std::int64_t> f = domain_cells::floor_index(p[i] / cell);
    if (!f) throw std::overflow_error("vertex coordinate too large for the weld cell index");
    k[i] = *f;
  }
  return k;
}

void check_indices(const TriIndices& t, std::size_t n) {
  for (long long i : t)
    if (i < 0 || static_cast<std::size_t>(i) >= n)
      throw std::out_of_range("triangle index out of range");
}

}  // namespace

std::size_t DomainKeyHash::operator()(const CellKey3& k) const noexcept {
  std::size_t h = 0;
  for (std::int64_t v : k) h = mix(h, static_cast<std::uint64_t>(v));
  return h;
}
std::size_t DomainKeyHash::operator()(const CellKey2& k) const noexcept {
  std::size_t h = 0;
  for (std::int64_t v : k) h = mix(h, static_cast<std::uint64_t>(v));
  return h;
}
std::size_t DomainKeyHash::operator()(const EdgeKey& k) const noexcept {
  return mix(mix(0, static_cast<std::uint64_t>(k.first)), static_cast<std::uint64_t>(k.second));
}
std::size_t DomainKeyHash::operator()(const TriIndices& k) const noexcept {
  std::size_t h = 0;
  for (long long v : k) h = mix(h, static_cast<std::uint64_t>(v));
  return h;
}

std::vector<TriIndices> index_triples(const std::vector<long long>& flat) {
  if (flat.size() % 3 != 0) throw std::invalid_argument("a triangle needs exactly three indices");
  std::vector<TriIndices> out(flat.size() / 3);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = TriIndices{flat[3 * i], flat[3 * i + 1], flat[3 * i + 2]};
  return out;
}

long long TriMeshDomain::stat(const std::string& key) const {
  for (const auto& [k, v] : stats)
    if (k == key) return v;
  return 0;
}

// ---- welding ------------------------------------------------------------------------------------------

double TriMeshDomain::_auto_weld_tol(const std::vector<Vec3>& vs,
                                     const std::vector<TriIndices>& ts) {
  constexpr std::size_t kSample = 500;
  std::vector<std::size_t> sample;
  if (ts.size() <= kSample) {
    sample.resize(ts.size());
    for (std::size_t i = 0; i < ts.size(); ++i) sample[i] = i;
  } else {
    // A generator whose output the standard fixes, seeded with 1 in every call, and an index
    // mapping of our own (rejection of the biased top range, then a remainder), so the sample
    // is the same with every standard library.
    std::mt19937_64 gen(1);
    const std::uint64_t n = ts.size();
    const std::uint64_t limit = std::numeric_limits<std::uint64_t>::max() -
                                (std::numeric_limits<std::uint64_t>::max() % n + 1) % n;
    sample.reserve(kSample);
    while (sample.size() < kSample) {
      const std::uint64_t x = gen();
      if (x > limit) continue;
      sample.push_back(static_cast<std::size_t>(x % n));
    }
  }
  std::vector<double> lengths;
  lengths.reserve(sample.size() * 3);
  for (std::size_t ti : sample) {
    const TriIndices& t = ts[ti];
    check_indices(t, vs.size());
    const Vec3& a = vs[static_cast<std::size_t>(t[0])];
    const Vec3& b = vs[static_cast<std::size_t>(t[1])];
    const Vec3& c = vs[static_cast<std::size_t>(t[2])];
    lengths.push_back(_dist(a, b));
    lengths.push_back(_dist(b, c));
    lengths.push_back(_dist(c, a));
  }
  double median = 0.001;
  if (!lengths.empty()) {
    std::sort(lengths.begin(), lengths.end());
    median = lengths[lengths.size() / 2];
  }
  return std::max(0.05 * median, WELD_TOLERANCE);
}

std::pair<std::vector<Vec3>, std::vector<TriIndices>> TriMeshDomain::_weld(
    const std::vector<Vec3>& vs, const std::vector<TriIndices>& ts, double tol) {
  if (std::isnan(tol)) {
    // No cell size and no distance compares with it. A vertex that is not finite makes an
    // automatic tolerance NaN too, so it is named first.
    for (const Vec3& p : vs)
      for (double c : p)
        if (!std::isfinite(c)) throw NonFiniteInputError("non-finite vertex coordinate");
    throw NonFiniteInputError("weld tolerance is NaN");
  }
  const double cell = std::max(tol, LENGTH_FLOOR);
  std::unordered_map<CellKey3, std::vector<long long>, DomainKeyHash> buckets;
  std::vector<long long> remap(vs.size(), 0);
  std::vector<Vec3> out;
  for (std::size_t i = 0; i < vs.size(); ++i) {
    const Vec3& p = vs[i];
    const CellKey3 k = weld_cell(p, cell);
    long long hit = -1;
    for (std::int64_t dx = -1; dx <= 1 && hit < 0; ++dx)
      for (std::int64_t dy = -1; dy <= 1 && hit < 0; ++dy)
        for (std::int64_t dz = -1; dz <= 1 && hit < 0; ++dz) {
          auto it = buckets.find(CellKey3{k[0] + dx, k[1] + dy, k[2] + dz});
          if (it == buckets.end()) continue;
          for (long long q : it->second)
            if (_dist(p, out[static_cast<std::size_t>(q)]) <= tol) {
              hit = q;
              break;
            }
        }
    if (hit < 0) {
      hit = static_cast<long long>(out.size());
      out.push_back(p);
      buckets[k].push_back(hit);
    }
    remap[i] = hit;
  }

  std::vector<TriIndices> kept;
  kept.reserve(ts.size());
  std::unordered_set<TriIndices, DomainKeyHash> seen;
  seen.reserve(ts.size());
  for (const TriIndices& t : ts) {
    check_indices(t, vs.size());
    const TriIndices m{remap[static_cast<std::size_t>(t[0])], remap[static_cast<std::size_t>(t[1])],
                       remap[static_cast<std::size_t>(t[2])]};
    if (m[0] == m[1] || m[1] == m[2] || m[2] == m[0]) continue;
    TriIndices key = m;
    std::sort(key.begin(), key.end());
    if (!seen.insert(key).second) continue;
    kept.push_back(m);
  }
  return {std::move(out), std::move(kept)};
}

namespace {

// An edge that one triangle alone uses, with that triangle's index.
struct OwnedEdge {
  EdgeKey edge;
  long long owner;
};

// The edges that one triangle alone uses, in the order the triangles first name them.
std::vector<OwnedEdge> owned_boundary_edges(const std::vector<TriIndices>& tris) {
  std::unordered_map<EdgeKey, std::size_t, DomainKeyHash> pos;
  pos.reserve(tris.size() * 2);
  struct Use {
    EdgeKey edge;
    int count;
    long long tri;
  };
  std::vector<Use> uses;
  for (std::size_t ti = 0; ti < tris.size(); ++ti)
    for (int e = 0; e < 3; ++e) {
      const TriIndices& t = tris[ti];
      const EdgeKey k = edge_key(t[static_cast<std::size_t>(e)], t[static_cast<std::size_t>((e + 1) % 3)]);
      auto [it, fresh] = pos.try_emplace(k, uses.size());
      if (fresh)
        uses.push_back({k, 1, static_cast<long long>(ti)});
      else
        ++uses[it->second].count;
    }
  std::vector<OwnedEdge> out;
  for (const Use& u : uses)
    if (u.count == 1) out.push_back({u.edge, u.tri});
  return out;
}

}  // namespace

std::vector<EdgeKey> TriMeshDomain::_boundary_edges() const {
  std::vector<EdgeKey> out;
  for (const OwnedEdge& e : owned_boundary_edges(tris)) out.push_back(e.edge);
  return out;
}

// ---- T-junction stitching ---------------------------------------------------------------------------

namespace {

// The bucket grid of one stitching pass over the boundary vertices.
struct StitchBuckets {
  double cell = 1.0;
  std::unordered_map<CellKey3, std::vector<long long>, DomainKeyHash> buck;

  CellKey3 key(const Vec3& p) const { return weld_cell(p, cell); }

  // Boundary vertices filed in the 27 cells around samples at most half a cell apart along
  // the segment a-b, ascending and without repeats.
  std::vector<long long> segment_candidates(const Vec3& a, const Vec3& b) const {
    const double seg_len = _dist(a, b);
    // At most 4096 steps (the bound is applied before the conversion to an integer).
    const double steps = std::min(std::ceil(seg_len / std::max(0.5 * cell, LENGTH_FLOOR)), 4096.0);
    const long long nstep = std::max(1LL, static_cast<long long>(steps));
    // The cells as a sorted list without repeats: the samples' blocks of 27 overlap along the
    // segment, and the answer is sorted whatever order the cells are read in.
    std::vector<CellKey3> keys;
    CellKey3 last{};
    for (long long ss = 0; ss <= nstep; ++ss) {
      const double t = static_cast<double>(ss) / static_cast<double>(nstep);
      const Vec3 p{a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t};
      const CellKey3 k0 = key(p);
      if (ss > 0 && k0 == last) continue;
      last = k0;
      for (std::int64_t dx = -1; dx <= 1; ++dx)
        for (std::int64_t dy = -1; dy <= 1; ++dy)
          for (std::int64_t dz = -1; dz <= 1; ++dz) keys.push_back(CellKey3{k0[0] + dx, k0[1] + dy, k0[2] + dz});
    }
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    std::vector<long long> out;
    for (const CellKey3& k : keys) {
      auto it = buck.find(k);
      if (it != buck.end()) out.insert(out.end(), it->second.begin(), it->second.end());
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
  }
};

// The bucket grid of one pass over the ends of the boundary edges `bedges`: cells of at least
// 4 x `tol`, at most 2 sqrt(n) (and at least 16) of them across the boundary's box diagonal.
StitchBuckets boundary_buckets(const std::vector<Vec3>& verts, const std::vector<EdgeKey>& bedges, double tol) {
  std::vector<long long> bverts;
  bverts.reserve(bedges.size() * 2);
  for (const EdgeKey& e : bedges) {
    bverts.push_back(e.first);
    bverts.push_back(e.second);
  }
  std::sort(bverts.begin(), bverts.end());
  bverts.erase(std::unique(bverts.begin(), bverts.end()), bverts.end());

  Vec3 blo = verts[static_cast<std::size_t>(bverts[0])], bhi = blo;
  for (long long v : bverts) {
    const Vec3& p = verts[static_cast<std::size_t>(v)];
    for (std::size_t i = 0; i < 3; ++i) {
      blo[i] = std::min(blo[i], p[i]);
      bhi[i] = std::max(bhi[i], p[i]);
    }
  }
  double bdiag = _dist(blo, bhi);
  if (bdiag == 0.0) bdiag = 1.0;
  const double target_bins = std::max(16.0, 2.0 * std::sqrt(std::max(1.0, static_cast<double>(bverts.size()))));
  StitchBuckets grid;
  grid.cell = std::max({4.0 * tol, bdiag / target_bins, LENGTH_FLOOR});
  for (long long v : bverts) grid.buck[grid.key(verts[static_cast<std::size_t>(v)])].push_back(v);
  return grid;
}

// Closes pinholes that splitting cannot: a boundary vertex within `tol` of a boundary edge but
// beside one of its ends (outside the split window), and within `tol` of that end, is merged
// into the end. Two tessellations of one seam leave such pairs where their samples fall just
// farther apart than the weld tolerance: each sample is too near the other's end to split its
// edge, and the seam keeps a hole of four edges. Vertices already joined by an edge are never
// merged (that would collapse a triangle of one face). The merged vertex stays in `verts`,
// unused; triangles that become repeats are dropped, the first one kept. Returns whether
// anything was merged.
bool snap_pinholes(const std::vector<Vec3>& verts, std::vector<TriIndices>& tris, const std::vector<EdgeKey>& bedges,
                   double tol) {
  const StitchBuckets grid = boundary_buckets(verts, bedges, tol);
  std::unordered_set<EdgeKey, DomainKeyHash> edges;
  edges.reserve(tris.size() * 2);
  for (const TriIndices& t : tris)
    for (int e = 0; e < 3; ++e) edges.insert(edge_key(t[static_cast<std::size_t>(e)], t[static_cast<std::size_t>((e + 1) % 3)]));
  std::unordered_map<long long, long long> merge_into;
  std::unordered_set<long long> involved;
  for (const auto& [u, v] : bedges) {
    const Vec3& pu = verts[static_cast<std::size_t>(u)];
    const Vec3& pv = verts[static_cast<std::size_t>(v)];
    for (long long w : grid.segment_candidates(pu, pv)) {
      if (w == u || w == v) continue;
      const Vec3& pw = verts[static_cast<std::size_t>(w)];
      const auto [d, s] = _pt_seg_dist3(pw, pu, pv);
      if (!(d <= tol) || (0.02 < s && s < 0.98)) continue;
      const long long end = s <= 0.02 ? u : v;
      if (!(_dist(pw, verts[static_cast<std::size_t>(end)]) <= tol) || edges.count(edge_key(w, end))) continue;
      if (involved.count(w) || involved.count(end)) continue;
      merge_into.emplace(w, end);
      involved.insert(w);
      involved.insert(end);
    }
  }
  if (merge_into.empty()) return false;
  std::vector<TriIndices> kept;
  kept.reserve(tris.size());
  std::unordered_set<TriIndices, DomainKeyHash> seen;
  for (TriIndices t : tris) {
    for (long long& c : t) {
      auto it = merge_into.find(c);
      if (it != merge_into.end()) c = it->second;
    }
    if (t[0] == t[1] || t[1] == t[2] || t[2] == t[0]) continue;
    TriIndices key = t;
    std::sort(key.begin(), key.end());
    if (!seen.insert(key).second) continue;
    kept.push_back(t);
  }
  tris = std::move(kept);
  return true;
}

// Drops flat flaps: triangles whose apex lies within `tol` of the inside of an edge of their own
// that three or more triangles use. Such a flap arises where one face's tessellation ends in a
// sliver along the seam whose base coincides with an edge of the neighbouring face: the base
// is then shared three ways, so it is no boundary edge and the seam is never split, and the
// sliver's apex is left hanging with two neighbours, which the disk embedding lays flat on the
// base. Without the flap the base is an ordinary interior edge. A flap is dropped only while
// each of its crowded edges keeps at least two other triangles, so no seam opens.
void drop_flat_flaps(const std::vector<Vec3>& verts, std::vector<TriIndices>& tris, double tol) {
  std::unordered_map<EdgeKey, int, DomainKeyHash> users;
  users.reserve(tris.size() * 2);
  for (const TriIndices& t : tris)
    for (int e = 0; e < 3; ++e) ++users[edge_key(t[static_cast<std::size_t>(e)], t[static_cast<std::size_t>((e + 1) % 3)])];
  std::vector<char> dropped(tris.size(), 0);
  bool any = false;
  for (std::size_t ti = 0; ti < tris.size(); ++ti) {
    const TriIndices& t = tris[ti];
    bool flap = false, keeps_seam = true;
    for (int e = 0; e < 3; ++e) {
      const long long a = t[static_cast<std::size_t>(e)], b = t[static_cast<std::size_t>((e + 1) % 3)];
      const long long apex = t[static_cast<std::size_t>((e + 2) % 3)];
      const int n = users[edge_key(a, b)];
      if (n < 3) continue;
      const auto [d, s] = _pt_seg_dist3(verts[static_cast<std::size_t>(apex)], verts[static_cast<std::size_t>(a)],
                                        verts[static_cast<std::size_t>(b)]);
      if (d <= tol && 0.02 < s && s < 0.98) flap = true;
    }
    if (!flap) continue;
    for (int e = 0; e < 3; ++e) {
      const int n = users[edge_key(t[static_cast<std::size_t>(e)], t[static_cast<std::size_t>((e + 1) % 3)])];
      if (n >= 3 || n == 1) continue;  // crowded edges keep two others; its own boundary edges go
      keeps_seam = false;              // an edge shared with one other triangle would open
    }
    if (!keeps_seam) continue;
    dropped[ti] = 1;
    any = true;
    for (int e = 0; e < 3; ++e) --users[edge_key(t[static_cast<std::size_t>(e)], t[static_cast<std::size_t>((e + 1) % 3)])];
  }
  if (!any) return;
  std::vector<TriIndices> kept;
  kept.reserve(tris.size());
  for (std::size_t ti = 0; ti < tris.size(); ++ti)
    if (!dropped[ti]) kept.push_back(tris[ti]);
  tris = std::move(kept);
}

}  // namespace

void TriMeshDomain::_stitch_tjunctions(double tol) {
  for (int pass = 0; pass < 8; ++pass) {
    drop_flat_flaps(verts, tris, tol);
    const std::vector<OwnedEdge> owned = owned_boundary_edges(tris);
    if (owned.empty()) return;
    std::vector<EdgeKey> bedges;
    bedges.reserve(owned.size());
    for (const OwnedEdge& e : owned) bedges.push_back(e.edge);

    const StitchBuckets grid = boundary_buckets(verts, bedges, tol);

    long long splits = 0;
    std::vector<TriIndices> new_tris = tris;
    for (const auto& [edge, ti] : owned) {
      const long long u = edge.first, v = edge.second;
      // The owning triangle, turned so that its first two corners are the edge's ends.
      TriIndices t = new_tris[static_cast<std::size_t>(ti)];
      bool matched = false;
      for (int turn = 0; turn < 3; ++turn) {
        if ((t[0] == u && t[1] == v) || (t[0] == v && t[1] == u)) {
          matched = true;
          break;
        }
        t = TriIndices{t[1], t[2], t[0]};
      }
      // Not matched: the edge moved into a triangle appended in this pass; the next pass
      // sees it again.
      if (!matched) continue;

      const Vec3& pu = verts[static_cast<std::size_t>(u)];
      const Vec3& pv = verts[static_cast<std::size_t>(v)];
      long long best = -1;
      double best_d = 0.0;
      for (long long w : grid.segment_candidates(pu, pv)) {
        // The owner's third corner (a sliver's apex) is passed over like the edge's own ends:
        // splitting there would give triangles with a repeated corner.
        if (w == u || w == v || w == t[2]) continue;
        const auto [d, s] = _pt_seg_dist3(verts[static_cast<std::size_t>(w)], pu, pv);
        if (d <= tol && 0.02 < s && s < 0.98 && (best < 0 || d < best_d)) {
          best = w;
          best_d = d;
        }
      }
      if (best < 0) continue;
      new_tris[static_cast<std::size_t>(ti)] = TriIndices{t[0], best, t[2]};
      new_tris.push_back(TriIndices{best, t[1], t[2]});
      ++splits;
    }
    tris = std::move(new_tris);
    // Once splitting has nothing left to do, pinholes beside the seam's samples are closed and
    // the passes go on.
    if (splits == 0 && !snap_pinholes(verts, tris, _boundary_edges(), tol)) return;
  }
}

// ---- winding and topology ---------------------------------------------------------------------------

void TriMeshDomain::_orient_tris() {
  std::unordered_map<EdgeKey, std::vector<long long>, DomainKeyHash> edge_map;
  edge_map.reserve(tris.size() * 2);
  for (std::size_t ti = 0; ti < tris.size(); ++ti)
    for (int e = 0; e < 3; ++e)
      edge_map[edge_key(tris[ti][static_cast<std::size_t>(e)], tris[ti][static_cast<std::size_t>((e + 1) % 3)])]
          .push_back(static_cast<long long>(ti));

  std::vector<TriIndices> work = tris;
  std::vector<char> visited(tris.size(), 0);
  std::vector<long long> stack;
  for (std::size_t seed = 0; seed < work.size(); ++seed) {
    if (visited[seed]) continue;
    visited[seed] = 1;
    stack.assign(1, static_cast<long long>(seed));
    while (!stack.empty()) {
      const long long ti = stack.back();
      stack.pop_back();
      const TriIndices cur = work[static_cast<std::size_t>(ti)];
      for (int e = 0; e < 3; ++e) {
        const long long u = cur[static_cast<std::size_t>(e)], v = cur[static_cast<std::size_t>((e + 1) % 3)];
        for (long long tj : edge_map[edge_key(u, v)]) {
          if (tj == ti || visited[static_cast<std::size_t>(tj)]) continue;
          TriIndices& o = work[static_cast<std::size_t>(tj)];
          const bool same_dir = (o[0] == u && o[1] == v) || (o[1] == u && o[2] == v) || (o[2] == u && o[0] == v);
          if (same_dir) std::swap(o[1], o[2]);
          visited[static_cast<std::size_t>(tj)] = 1;
          stack.push_back(tj);
        }
      }
    }
  }
  tris = std::move(work);
}

void TriMeshDomain::_build_topology() {
  const std::size_t n = verts.size();
  // Neighbours.
  nbrs.assign(n, {});
  for (const TriIndices& t : tris) {
    for (int i = 0; i < 3; ++i) {
      auto& list = nbrs[static_cast<std::size_t>(t[static_cast<std::size_t>(i)])];
      list.push_back(t[static_cast<std::size_t>((i + 1) % 3)]);
      list.push_back(t[static_cast<std::size_t>((i + 2) % 3)]);
    }
  }
  for (auto& list : nbrs) {
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
  }

  // Components (vertices without neighbours are not counted).
  std::vector<long long> comp(n, -1);
  long long nc = 0;
  std::vector<long long> stack;
  for (std::size_t s = 0; s < n; ++s) {
    if (comp[s] >= 0 || nbrs[s].empty()) continue;
    comp[s] = nc;
    stack.assign(1, static_cast<long long>(s));
    while (!stack.empty()) {
      const long long i = stack.back();
      stack.pop_back();
      for (long long j : nbrs[static_cast<std::size_t>(i)])
        if (comp[static_cast<std::size_t>(j)] < 0) {
          comp[static_cast<std::size_t>(j)] = nc;
          stack.push_back(j);
        }
    }
    ++nc;
  }
  _n_components = nc;

  // Boundary loops: each walk starts on the first unused edge in boundary-edge order and runs
  // from its smaller to its larger index.
  const std::vector<EdgeKey> bedges = _boundary_edges();
  std::unordered_map<long long, std::vector<long long>> succ;
  std::unordered_map<EdgeKey, std::size_t, DomainKeyHash> edge_pos;
  edge_pos.reserve(bedges.size());
  for (std::size_t i = 0; i < bedges.size(); ++i) {
    const auto [u, v] = bedges[i];
    succ[u].push_back(v);
    succ[v].push_back(u);
    edge_pos.emplace(bedges[i], i);
  }
  std::vector<char> used(bedges.size(), 0);
  std::size_t remaining = bedges.size();
  std::size_t next_start = 0;
  auto take = [&](const EdgeKey& k) -> bool {
    auto it = edge_pos.find(k);
    if (it == edge_pos.end() || used[it->second]) return false;
    used[it->second] = 1;
    --remaining;
    return true;
  };
  std::vector<std::vector<long long>> loops;
  while (remaining > 0) {
    while (used[next_start]) ++next_start;
    const EdgeKey start = bedges[next_start];
    take(start);
    std::vector<long long> loop{start.first, start.second};
    long long cur = start.second, prev = start.first;
    bool closed = false;
    for (;;) {
      auto it = succ.find(cur);
      long long nxt = -1;
      if (it != succ.end())
        for (long long w : it->second) {
          if (w == prev) continue;
          auto pe = edge_pos.find(edge_key(cur, w));
          if (pe != edge_pos.end() && !used[pe->second]) {
            nxt = w;
            break;
          }
        }
      if (nxt < 0) break;
      take(edge_key(cur, nxt));
      if (nxt == loop.front()) {
        closed = true;
        break;
      }
      loop.push_back(nxt);
      prev = cur;
      cur = nxt;
    }
    if (closed && loop.size() >= 3) loops.push_back(std::move(loop));
  }

  std::vector<double> lengths(loops.size());
  for (std::size_t li = 0; li < loops.size(); ++li) {
    const auto& lp = loops[li];
    NeumaierSum s;
    for (std::size_t i = 0; i < lp.size(); ++i)
      s.add(_dist(verts[static_cast<std::size_t>(lp[i])], verts[static_cast<std::size_t>(lp[(i + 1) % lp.size()])]));
    lengths[li] = s.value();
  }
  std::vector<std::size_t> order(loops.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return lengths[a] > lengths[b]; });
  _loops.clear();
  _loops.reserve(loops.size());
  for (std::size_t i : order) _loops.push_back(std::move(loops[i]));
}

// ---- construction -----------------------------------------------------------------------------------

TriMeshDomain::TriMeshDomain(const std::vector<Vec3>& in_verts, const std::vector<TriIndices>& in_tris,
                             std::optional<double> in_weld_tol, bool stitch) {
  weld_tol = in_weld_tol ? *in_weld_tol : _auto_weld_tol(in_verts, in_tris);
  auto welded = _weld(in_verts, in_tris, weld_tol);
  verts = std::move(welded.first);
  tris = std::move(welded.second);
  if (stitch) _stitch_tjunctions(std::max(4.0 * weld_tol, WELD_TOLERANCE));
  _orient_tris();
  _build_topology();
  uv.reset();
  stats = {{"verts", static_cast<long long>(verts.size())},
           {"tris", static_cast<long long>(tris.size())},
           {"boundary_loops", static_cast<long long>(_loops.size())},
           {"components", _n_components}};
  std::vector<long long> flat;
  flat.reserve(tris.size() * 3);
  for (const TriIndices& t : tris) flat.insert(flat.end(), t.begin(), t.end());
  _native_proj = native_projection(verts, flat);
  if (_native_proj)
    project_fast = native_project_fn(_native_proj);
  else
    project_fast = ProjectFn{[this](const Vec3& p) { return project(p); }, nullptr};
}

}  // namespace zr_vantro_engine
