#include "zr_vx_core/host/cage_contracts.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <map>
#include <memory>
#include <numbers>
#include <numeric>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "zr_vantro_engine/self_intersection.hpp"
#include "zr_vx_core/host/mesh_topology_stats.hpp"
#include "zr_vx_core/host/tolerances.hpp"
#include "zr_vx_core/host/vec.hpp"
#include "zr_vx_core/shell/bit_digest.hpp"
#include "zr_vx_core/shell/engine_loader.hpp"
#include "zr_vx_core/shell/language.hpp"

namespace zr_vx_core {

namespace {

// The last vertex binned in each cell, in one open-addressed table made for a known number of
// vertices: binning a cage of a hundred thousand vertices then asks for memory twice, not once
// per cell.
class CellTable {
 public:
  using Cell = std::array<long long, 3>;
  explicit CellTable(std::size_t vertices) {
    std::size_t capacity = 16;
    while (capacity < 2 * vertices) capacity *= 2;
    cells_.resize(capacity);
    values_.assign(capacity, kEmpty);
    mask_ = capacity - 1;
  }
  // The cell's last vertex, null when none was binned there.
  long long* find(const Cell& c) {
    for (std::size_t k = hash(c) & mask_;; k = (k + 1) & mask_) {
      if (values_[k] == kEmpty) return nullptr;
      if (cells_[k] == c) return &values_[k];
    }
  }
  // The cell's entry, holding `first` when the cell was empty.
  long long& slot(const Cell& c, long long first) {
    for (std::size_t k = hash(c) & mask_;; k = (k + 1) & mask_) {
      if (values_[k] == kEmpty) {
        cells_[k] = c;
        values_[k] = first;
        return values_[k];
      }
      if (cells_[k] == c) return values_[k];
    }
  }

 private:
  static constexpr long long kEmpty = -1;
  static std::size_t hash(const Cell& c) {
    // Mixed in unsigned arithmetic, which wraps: the cells of a far point overflow a signed product.
    auto mix = [](long long v, std::uint64_t k) { return static_cast<std::uint64_t>(v) * k; };
    std::uint64_t h = mix(c[0], 73856093u) ^ mix(c[1], 19349663u) ^ mix(c[2], 83492791u);
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ULL;
    return static_cast<std::size_t>(h ^ (h >> 32));
  }
  std::vector<Cell> cells_;
  std::vector<long long> values_;
  std::size_t mask_ = 0;
};

// Coincident vertices are binned in cells this many times the tolerance wide.
constexpr double kCellOfTolerance = 256.0;

// The cell of `p` among cells `cell` wide, and along each axis whether a point within `tol` of
// `p` may lie in the cell below (lo -1) or above (hi 1): `p` lies within `tol` of that side,
// read with room for the rounding of the division.
struct CellReach {
  std::array<long long, 3> at{}, lo{}, hi{};
};
CellReach cell_reach(const CagePoint& p, double cell, double tol) {
  CellReach r;
  for (std::size_t a = 0; a < 3; ++a) {
    const double x = p[a] / cell;
    r.at[a] = static_cast<long long>(std::floor(x));
    const double in = (x - static_cast<double>(r.at[a])) * cell;
    r.lo[a] = in <= 2.0 * tol ? -1 : 0;
    r.hi[a] = cell - in <= 2.0 * tol ? 1 : 0;
  }
  return r;
}

bool finite_point(const CagePoint& p) { return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]); }

// Calls `seen` with each entry binned (in `cells`, chained through `previous`) in the cells a
// point within `tol` of the point of `r` may lie in.
template <class Seen>
void for_each_binned_near(CellTable& cells, const std::vector<long long>& previous, const CellReach& r, Seen&& seen) {
  for (long long dx = r.lo[0]; dx <= r.hi[0]; ++dx)
    for (long long dy = r.lo[1]; dy <= r.hi[1]; ++dy)
      for (long long dz = r.lo[2]; dz <= r.hi[2]; ++dz) {
        const long long* in_cell = cells.find({r.at[0] + dx, r.at[1] + dy, r.at[2] + dz});
        if (!in_cell) continue;
        for (long long j = *in_cell; j >= 0; j = previous[static_cast<std::size_t>(j)]) seen(j);
      }
}

// Bins `entry` as the last of the cell of `r`, chaining the cell's earlier last to it.
void bin(CellTable& cells, std::vector<long long>& previous, const CellReach& r, long long entry) {
  long long& cell_last = cells.slot(r.at, entry);
  if (cell_last != entry) {
    previous[static_cast<std::size_t>(entry)] = cell_last;
    cell_last = entry;
  }
}

// The root of `v` among representatives that each point at a vertex of the same set, a root at
// itself; paths are halved on the way.
long long root_of(std::vector<long long>& rep, long long v) {
  while (rep[static_cast<std::size_t>(v)] != v)
    v = rep[static_cast<std::size_t>(v)] = rep[static_cast<std::size_t>(rep[static_cast<std::size_t>(v)])];
  return v;
}

// Joins the sets of `a` and `b` under the smaller root, so that a set's root is its smallest id.
void join(std::vector<long long>& rep, long long a, long long b) {
  a = root_of(rep, a);
  b = root_of(rep, b);
  if (a != b) rep[static_cast<std::size_t>(std::max(a, b))] = std::min(a, b);
}

// For each vertex, the smallest id among the vertices that lie within `tol` of it (chained): the
// pieces of an unwelded cage that meet along a seam then share their seam vertices in the
// self-intersection search as a welded cage's pieces do. A welded cage maps every vertex to
// itself. The vertices are binned in cells many times `tol` wide, so that a vertex looks into a
// neighbouring cell only when it lies within `tol` of that cell's side.
std::vector<long long> coincident_representatives(const std::vector<CagePoint>& verts, double tol) {
  std::vector<long long> rep(verts.size());
  std::iota(rep.begin(), rep.end(), 0LL);
  const double cell = kCellOfTolerance * tol;
  // Each cell's last vertex; each vertex's previous one in its cell (-1: none).
  CellTable last(verts.size());
  std::vector<long long> previous(verts.size(), -1);
  for (std::size_t i = 0; i < verts.size(); ++i) {
    const CagePoint& p = verts[i];
    if (!finite_point(p)) continue;
    const CellReach r = cell_reach(p, cell, tol);
    for_each_binned_near(last, previous, r, [&](long long j) {
      if (_dist(p, verts[static_cast<std::size_t>(j)]) <= tol) join(rep, static_cast<long long>(i), j);
    });
    bin(last, previous, r, static_cast<long long>(i));
  }
  for (std::size_t i = 0; i < rep.size(); ++i) rep[i] = root_of(rep, static_cast<long long>(i));
  return rep;
}

// The answer of coincident_representatives for `verts`, from its answer `rep_before` for
// `before`, where `verts` holds at least as many vertices and differs from `before` in few of
// them (moved, or added past its end). Only the sets of the changed vertices are joined anew:
// each changed vertex's set before the change is taken apart, its vertices are binned alone, and
// every vertex of the cage looks for those within `tol` of it among them. A set without a changed
// vertex keeps every vertex within `tol` of one of its own, and so stays as it was, or joins a
// set made anew. No value where so many vertices changed that binning them all costs no more.
std::optional<std::vector<long long>> coincident_representatives_after(const std::vector<CagePoint>& before,
                                                                       const std::vector<long long>& rep_before,
                                                                       const std::vector<CagePoint>& verts, double tol) {
  if (rep_before.size() != before.size() || before.size() > verts.size()) return std::nullopt;
  // The sets of the vertices that moved, by their roots before.
  std::vector<char> set_changed(before.size(), 0);
  std::size_t changed = verts.size() - before.size();
  for (std::size_t i = 0; i < before.size() && 4 * changed <= verts.size(); ++i)
    if (std::memcmp(before[i].data(), verts[i].data(), sizeof(CagePoint)) != 0) {
      set_changed[static_cast<std::size_t>(rep_before[i])] = 1;
      ++changed;
    }
  if (4 * changed > verts.size()) return std::nullopt;
  std::vector<long long> rep(verts.size());
  std::vector<long long> anew;  // the vertices of the sets taken apart, and the added ones
  for (std::size_t i = 0; i < verts.size(); ++i) {
    const bool again = i >= before.size() || set_changed[static_cast<std::size_t>(rep_before[i])] != 0;
    rep[i] = again ? static_cast<long long>(i) : rep_before[i];
    if (again && finite_point(verts[i])) anew.push_back(static_cast<long long>(i));
  }
  if (anew.empty()) return rep;
  const double cell = kCellOfTolerance * tol;
  CellTable last(anew.size());
  std::vector<long long> previous(anew.size(), -1);  // by place in `anew`
  for (std::size_t k = 0; k < anew.size(); ++k)
    bin(last, previous, cell_reach(verts[static_cast<std::size_t>(anew[k])], cell, tol), static_cast<long long>(k));
  for (std::size_t i = 0; i < verts.size(); ++i) {
    const CagePoint& p = verts[i];
    if (!finite_point(p)) continue;
    for_each_binned_near(last, previous, cell_reach(p, cell, tol), [&](long long k) {
      const long long j = anew[static_cast<std::size_t>(k)];
      if (j != static_cast<long long>(i) && _dist(p, verts[static_cast<std::size_t>(j)]) <= tol)
        join(rep, static_cast<long long>(i), j);
    });
  }
  for (std::size_t i = 0; i < rep.size(); ++i) rep[i] = root_of(rep, static_cast<long long>(i));
  return rep;
}

struct PairHash {
  std::size_t operator()(const std::pair<std::int64_t, std::int64_t>& p) const noexcept {
    return std::hash<std::uint64_t>()(static_cast<std::uint64_t>(p.first) * 1000003u ^ static_cast<std::uint64_t>(p.second));
  }
};

std::pair<long long, long long> side_key(long long a, long long b) { return a < b ? std::make_pair(a, b) : std::make_pair(b, a); }

// Whether the first `count` quads of `a` and `b` have the same ids, in one comparison of their
// bytes: compared quad by quad, each quad's four ids cost a call of their own.
bool same_leading_quads(const std::vector<std::array<std::int64_t, 4>>& a, const std::vector<std::array<std::int64_t, 4>>& b,
                        std::size_t count) {
  return count <= a.size() && count <= b.size() &&
         (count == 0 || std::memcmp(a.data(), b.data(), count * sizeof(std::array<std::int64_t, 4>)) == 0);
}

// Whether two quads have the same four ids.
bool same_ids(const std::array<long long, 4>& a, const std::array<long long, 4>& b) {
  return a[0] == b[0] && a[1] == b[1] && a[2] == b[2] && a[3] == b[3];
}

// For side i of quad q (at 4 q + i), how many quads use that side, by its two ids; a quad that
// `counted` leaves out neither counts nor is counted (0). The sides are listed by their lower id
// (each id's sides together, as its higher ids), and a side's uses are the entries of its list
// with its higher id: the lists of a cage's vertices hold a few sides each, read in order, where
// a table keyed by both ids is read at random across many megabytes on a large cage.
std::vector<std::uint32_t> side_uses(const std::vector<zr_vantro_engine::QuadIndices>& quads,
                                     const std::vector<bool>* counted = nullptr) {
  auto taken = [&](std::size_t qi) { return !counted || (*counted)[qi]; };
  long long top = -1;
  for (std::size_t qi = 0; qi < quads.size(); ++qi)
    if (taken(qi))
      for (std::size_t i = 0; i < 4; ++i) top = std::max(top, quads[qi].idx[i]);
  // start[v] .. start[v + 1]: the higher ids of the sides whose lower id is v.
  std::vector<std::size_t> start(static_cast<std::size_t>(top + 2), 0);
  for (std::size_t qi = 0; qi < quads.size(); ++qi)
    if (taken(qi))
      for (std::size_t i = 0; i < 4; ++i)
        ++start[static_cast<std::size_t>(side_key(quads[qi].idx[i], quads[qi].idx[(i + 1) % 4]).first) + 1];
  for (std::size_t v = 1; v < start.size(); ++v) start[v] += start[v - 1];
  std::vector<long long> higher(start.back());
  std::vector<std::size_t> filled(start.begin(), start.end() - 1);
  for (std::size_t qi = 0; qi < quads.size(); ++qi)
    if (taken(qi))
      for (std::size_t i = 0; i < 4; ++i) {
        const auto [lo, hi] = side_key(quads[qi].idx[i], quads[qi].idx[(i + 1) % 4]);
        higher[filled[static_cast<std::size_t>(lo)]++] = hi;
      }
  std::vector<std::uint32_t> uses(quads.size() * 4, 0);
  for (std::size_t qi = 0; qi < quads.size(); ++qi) {
    if (!taken(qi)) continue;
    for (std::size_t i = 0; i < 4; ++i) {
      const auto [lo, hi] = side_key(quads[qi].idx[i], quads[qi].idx[(i + 1) % 4]);
      const auto first = higher.begin() + static_cast<std::ptrdiff_t>(start[static_cast<std::size_t>(lo)]);
      const auto last = higher.begin() + static_cast<std::ptrdiff_t>(start[static_cast<std::size_t>(lo) + 1]);
      uses[4 * qi + i] = static_cast<std::uint32_t>(std::count(first, last, hi));
    }
  }
  return uses;
}

// The open rim of every quad, by its ids with coincident vertices merged (so a line where several
// pieces meet is no rim): its sides that no other quad uses, and its corners on such a side of
// any quad. Ids lie below `vertex_count`; `uses` are the quads' side_uses.
std::vector<zr_vantro_engine::QuadRim> open_rims(const std::vector<zr_vantro_engine::QuadIndices>& quads,
                                                 std::size_t vertex_count, const std::vector<std::uint32_t>& uses) {
  std::vector<char> rim_vertex(vertex_count, 0);
  for (std::size_t qi = 0; qi < quads.size(); ++qi)
    for (std::size_t i = 0; i < 4; ++i)
      if (uses[4 * qi + i] == 1) {
        rim_vertex[static_cast<std::size_t>(quads[qi].idx[i])] = 1;
        rim_vertex[static_cast<std::size_t>(quads[qi].idx[(i + 1) % 4])] = 1;
      }
  std::vector<zr_vantro_engine::QuadRim> rims(quads.size());
  for (std::size_t qi = 0; qi < quads.size(); ++qi)
    for (std::size_t i = 0; i < 4; ++i) {
      if (uses[4 * qi + i] == 1) rims[qi].sides |= 1U << i;
      if (rim_vertex[static_cast<std::size_t>(quads[qi].idx[i])] != 0) rims[qi].corners |= 1U << i;
    }
  return rims;
}

}  // namespace

double _quad_contact_depth(const std::array<CagePoint, 4>& a, const std::array<CagePoint, 4>& b) {
  // The axes that can part two convex pieces: the directions across any two of their edges (the
  // six joins of each quad's corners and each quad's normal), and the two normals.
  std::vector<Vec3> directions;
  for (const auto* q : {&a, &b}) {
    for (std::size_t i = 0; i < 4; ++i)
      for (std::size_t j = i + 1; j < 4; ++j) directions.push_back(_sub((*q)[j], (*q)[i]));
    directions.push_back(_cross(_sub((*q)[2], (*q)[0]), _sub((*q)[3], (*q)[1])));
  }
  // Each axis with the product of the lengths it was crossed from, against which its own length
  // tells a direction from the rounding of two parallel ones.
  std::vector<std::pair<Vec3, double>> axes{{directions[6], _length(directions[6])}, {directions[13], _length(directions[13])}};
  for (std::size_t i = 0; i < directions.size(); ++i)
    for (std::size_t j = i + 1; j < directions.size(); ++j)
      axes.emplace_back(_cross(directions[i], directions[j]), _length(directions[i]) * _length(directions[j]));
  double depth = INFINITY;
  for (const auto& [axis, scale] : axes) {
    const double length = _length(axis);
    if (!(length > PARALLEL_AXIS_SINE * scale) || !std::isfinite(length)) continue;
    const Vec3 n = _scale(axis, 1.0 / length);
    double a_lo = INFINITY, a_hi = -INFINITY, b_lo = INFINITY, b_hi = -INFINITY;
    for (std::size_t c = 0; c < 4; ++c) {
      a_lo = std::min(a_lo, _dot(a[c], n));
      a_hi = std::max(a_hi, _dot(a[c], n));
      b_lo = std::min(b_lo, _dot(b[c], n));
      b_hi = std::max(b_hi, _dot(b[c], n));
    }
    const double overlap = std::min(a_hi - b_lo, b_hi - a_lo);
    if (overlap <= 0.0) return 0.0;
    depth = std::min(depth, overlap);
  }
  return depth;
}

double _mesh_min_edge_length_v1761(const zr_vantro_engine::QuadMesh& mesh) {
  std::optional<double> minimum;
  std::unordered_set<std::pair<std::int64_t, std::int64_t>, PairHash> seen;
  seen.reserve(mesh.quads.size() * 2);
  for (const auto& q : mesh.quads) {
    for (int i = 0; i < 4; ++i) {
      const std::int64_t a = q[static_cast<std::size_t>(i)];
      const std::int64_t b = q[static_cast<std::size_t>((i + 1) % 4)];
      const auto key = a < b ? std::make_pair(a, b) : std::make_pair(b, a);
      if (!seen.insert(key).second) continue;
      const double length = _dist(mesh.verts.at(static_cast<std::size_t>(a)), mesh.verts.at(static_cast<std::size_t>(b)));
      if (length <= ZERO_CAGE_EDGE) continue;
      if (!minimum || length < *minimum) minimum = length;
    }
  }
  return minimum.value_or(0.0);
}

namespace {

// A cage made ready for its crossing checks, by all that does not depend on a check's tolerance,
// limits or contact rule: the quads with coincident vertices merged as the search takes them,
// their open rims, the quads on each edge (with bodies), the boxes of the quads sorted and a tree
// over them. Several checks of one cage (a first search that stops at the first crossing, then
// one that lists them all; a cage asked again after a rebuild that was thrown away) share one,
// and the answers it gave, which a check with the same settings gets again.
struct CrossingIndex {
  std::vector<std::array<std::int64_t, 4>> quads;
  bool with_bodies = false;
  std::vector<int> quad_body;  // the bodies it was made with
  std::vector<zr_vantro_engine::QuadIndices> engine_quads;
  std::vector<bool> passed_through;
  std::vector<zr_vantro_engine::QuadRim> rims;
  std::vector<long long> rep;  // each vertex's smallest coincident one (coincident_representatives)
  std::map<std::pair<long long, long long>, std::vector<std::size_t>> quads_on_edge;
  std::optional<zr_vantro_engine::QuadBoxIndex> boxes;

  // What a check asks besides the cage. Tolerances are told apart by their bits.
  struct Asked {
    std::uint64_t epsilon = 0;
    long long hit_limit = 1;
    long long pair_cap = 0;
    bool rim_contact_crosses = false;
    std::uint64_t contact_depth = 0;
  };
  struct Answer {
    Asked asked;
    zr_vantro_engine::SelfIntersectionReport report;
  };
  static constexpr std::size_t kKeptAnswers = 8;
  std::vector<Answer> answers;
  // Whole answers, without bodies: searches that ended by themselves (neither the hit limit nor
  // the pair budget stopped them), by tolerance and contact rule. Such a search lists every
  // crossing and counts every candidate pair, so it answers any limit above its crossings and any
  // budget above its pairs, and a cage made from this one by a few changes gets its own from it
  // (derive_whole_answers).
  struct Whole {
    std::uint64_t epsilon = 0;
    bool rim_contact_crosses = false;
    zr_vantro_engine::SelfIntersectionReport report;
  };
  std::vector<Whole> wholes;
  // Searches round some of its quads (_cage_crossings_of), by what they asked: the quads, the
  // tolerance's bits, the bound on the whole search's pairs, the contact rule and, with bodies,
  // the contact depth's bits; no value where the whole search could stop short of the bound.
  struct AmongAnswer {
    std::vector<long long> among;
    std::uint64_t epsilon = 0;
    long long bound = 0;
    bool rim_contact_crosses = false;
    std::uint64_t contact_depth = 0;
    std::optional<CageCrossingsOf> found;
  };
  std::vector<AmongAnswer> among_answers;
  // A digest of the cage as same_cage compares it (cage_digest), for the kept small indexes.
  std::uint64_t digest = 0;

  // The report kept for `asked`: one asked alike, or one with a lower hit limit that the search
  // did not stop at, which a higher limit does not change.
  const zr_vantro_engine::SelfIntersectionReport* answer(const Asked& asked) const {
    if (!with_bodies)
      for (const Whole& w : wholes)
        if (w.epsilon == asked.epsilon && w.rim_contact_crosses == asked.rim_contact_crosses &&
            w.report.candidate_pairs <= asked.pair_cap &&
            static_cast<long long>(w.report.intersections.size()) < asked.hit_limit)
          return &w.report;
    for (const Answer& a : answers) {
      const Asked& k = a.asked;
      if (k.epsilon != asked.epsilon || k.pair_cap != asked.pair_cap || k.rim_contact_crosses != asked.rim_contact_crosses ||
          k.contact_depth != asked.contact_depth)
        continue;
      if (k.hit_limit == asked.hit_limit ||
          (!a.report.early_exit && static_cast<long long>(a.report.intersections.size()) < asked.hit_limit))
        return &a.report;
    }
    return nullptr;
  }
  void keep(const Asked& asked, const zr_vantro_engine::SelfIntersectionReport& report) {
    if (!with_bodies && !report.early_exit && !report.truncated) {
      wholes.push_back({asked.epsilon, asked.rim_contact_crosses, report});
      return;
    }
    if (answers.size() >= kKeptAnswers) answers.erase(answers.begin());
    answers.push_back({asked, report});
  }
};

// Unwelded pieces meeting along a seam with different vertex spacing share no vertex there: their
// quads touch along the pieces' open rims only (within 100 x epsilon). Such contact is no
// crossing; a quad meeting another across its inside, or on a side that other quads use too,
// still is.
zr_vantro_engine::ContactFilter rim_contact_of(const CrossingIndex& ix, double epsilon) {
  return [&ix, epsilon](long long first, long long second) {
    const std::vector<CagePoint>& vertices = ix.boxes->verts();
    auto corners_of = [&](std::size_t qi) {
      std::array<zr_vantro_engine::Vec3, 4> p;
      for (std::size_t k = 0; k < 4; ++k) p[k] = vertices[static_cast<std::size_t>(ix.engine_quads[qi].idx[k])];
      return p;
    };
    const auto a = static_cast<std::size_t>(first), b = static_cast<std::size_t>(second);
    return zr_vantro_engine::_quads_touch_only_at_rims(corners_of(a), ix.rims[a], corners_of(b), ix.rims[b], epsilon,
                                                       100.0 * epsilon);
  };
}

// The quads of a cage (`quads` on `vertices`, searched as `engine_quads`) whose boxes can differ
// from those of the same quads in `was`, when the cage has the quads of `was` first and at least
// its vertices: its own quads, and those whose searched corners or their positions differ. No
// value when the cage is not so made from `was`.
std::optional<std::vector<long long>> changed_boxes(const CrossingIndex& was, const std::vector<CagePoint>& vertices,
                                                    const std::vector<std::array<std::int64_t, 4>>& quads,
                                                    const std::vector<zr_vantro_engine::QuadIndices>& engine_quads) {
  const std::vector<CagePoint>& before = was.boxes->verts();
  if (was.with_bodies || was.quads.size() > quads.size() || before.size() > vertices.size() ||
      !same_leading_quads(was.quads, quads, was.quads.size()))
    return std::nullopt;
  std::vector<long long> out;
  for (std::size_t q = 0; q < quads.size(); ++q) {
    bool changed = q >= was.quads.size();
    if (!changed) {
      const zr_vantro_engine::QuadIndices& a = was.engine_quads[q];
      const zr_vantro_engine::QuadIndices& b = engine_quads[q];
      changed = a.count != b.count || !same_ids(a.idx, b.idx);
      for (std::size_t k = 0; k < 4 && !changed; ++k) {
        const auto v = static_cast<std::size_t>(b.idx[k]);
        changed = v < before.size() && std::memcmp(before[v].data(), vertices[v].data(), sizeof(CagePoint)) != 0;
      }
    }
    if (changed) out.push_back(static_cast<long long>(q));
  }
  return out;
}

// The crossing index of the cage, its boxes made from those of `from` (the index of a cage it may
// be made from by a few changes) where it is so made.
std::unique_ptr<CrossingIndex> make_crossing_index(const std::vector<CagePoint>& vertices,
                                                   const std::vector<std::array<std::int64_t, 4>>& quads,
                                                   const CageBodies* bodies, const CrossingIndex* from = nullptr) {
  std::vector<zr_vantro_engine::QuadIndices> engine_quads;
  engine_quads.reserve(quads.size());
  // Quads whose only contact lies on vertices at one position (within 1e-9 cm) share them, as the
  // quads of a welded cage do; a quad whose corners would merge keeps its own ids. So does every
  // quad on an edge that more than two quads would share after the merge: pieces meeting along a
  // seam give two quads there, while sheets crossing each other along coinciding grid lines give
  // four, and that crossing must still count. With `bodies` the quads on an edge are counted by
  // body: two touching bodies' cages meeting along one seam position give two quads of each
  // there, in turn round the edge (the one body's two, then the other's); where the bodies'
  // quads alternate round it, the sheets pass through one another and cross. A quad of no known
  // body on an edge of more than two quads makes it crowded, as without bodies.
  std::optional<std::vector<long long>> rep_after =
      from ? coincident_representatives_after(from->boxes->verts(), from->rep, vertices, WELD_TOLERANCE) : std::nullopt;
  std::vector<long long> rep = rep_after ? std::move(*rep_after) : coincident_representatives(vertices, WELD_TOLERANCE);
  std::vector<zr_vantro_engine::QuadIndices> merged_quads;
  merged_quads.reserve(quads.size());
  std::vector<bool> takes_merged;  // the quads whose corners stay four after the merge
  takes_merged.reserve(quads.size());
  for (const auto& ids : quads) {
    zr_vantro_engine::QuadIndices q;
    q.count = 4;
    std::array<long long, 4> merged{};
    for (std::size_t i = 0; i < 4; ++i) merged[i] = rep[static_cast<std::size_t>(ids[i])];
    std::sort(merged.begin(), merged.end());
    const bool own_ids = std::adjacent_find(merged.begin(), merged.end()) != merged.end();
    for (std::size_t i = 0; i < 4; ++i) {
      const long long own = static_cast<long long>(ids[i]);
      q.idx[i] = own_ids ? own : rep[static_cast<std::size_t>(own)];
    }
    merged_quads.push_back(q);
    takes_merged.push_back(!own_ids);
  }
  const std::vector<std::uint32_t> merged_uses = side_uses(merged_quads, &takes_merged);
  // With bodies, each merged edge of more than two quads: the quads on it, whether they crowd it
  // (more than two of one body, or a quad of no known body among them) or pass through one
  // another round it, the edge then counting as crossing.
  auto body_of = [&](std::size_t qi) {
    return bodies && qi < bodies->quad_body.size() ? std::max(-1, bodies->quad_body[qi]) : -1;
  };
  std::map<std::pair<long long, long long>, std::vector<std::size_t>> quads_on_busy_edge;
  if (bodies)
    for (std::size_t qi = 0; qi < quads.size(); ++qi)
      for (std::size_t i = 0; i < 4; ++i)
        if (merged_uses[4 * qi + i] > 2) {
          const long long a = merged_quads[qi].idx[i], b = merged_quads[qi].idx[(i + 1) % 4];
          quads_on_busy_edge[{std::min(a, b), std::max(a, b)}].push_back(qi);
        }
  std::set<std::pair<long long, long long>> crossing_edges;
  for (const auto& [edge, on] : quads_on_busy_edge) {
    std::map<int, int> use;
    for (const std::size_t qi : on) ++use[body_of(qi)];
    const bool crowded = use.count(-1) > 0 || std::any_of(use.begin(), use.end(), [](const auto& u) { return u.second > 2; });
    if (crowded || use.size() < 2) {
      crossing_edges.insert(edge);
      continue;
    }
    const Vec3 p = vertices[static_cast<std::size_t>(edge.first)];
    const Vec3 axis = _normalize(_sub(vertices[static_cast<std::size_t>(edge.second)], p));
    std::vector<std::pair<double, int>> round;  // each quad's angle round the edge, with its body
    Vec3 e1{0.0, 0.0, 0.0}, e2{0.0, 0.0, 0.0};
    for (const std::size_t qi : on) {
      Vec3 c{0.0, 0.0, 0.0};
      for (std::size_t k = 0; k < 4; ++k) c = _add(c, _scale(vertices[static_cast<std::size_t>(merged_quads[qi].idx[k])], 0.25));
      const Vec3 d = _sub(c, p);
      const Vec3 off = _sub(d, _scale(axis, _dot(d, axis)));
      if (round.empty()) {
        e1 = _normalize(off);
        e2 = _cross(axis, e1);
      }
      round.emplace_back(std::atan2(_dot(off, e2), _dot(off, e1)), body_of(qi));
    }
    std::sort(round.begin(), round.end());
    std::size_t turns = 0;
    bool lying_on = false;  // two bodies' quads leave the edge the same way: faces lying on one another
    for (std::size_t k = 0; k < round.size(); ++k) {
      const auto& [angle, body] = round[k];
      const auto& [next_angle, next_body] = round[(k + 1) % round.size()];
      if (body == next_body) continue;
      ++turns;
      const double gap = std::remainder(next_angle - angle, 2.0 * std::numbers::pi);
      if (std::abs(gap) <= ON_ONE_ANOTHER_ANGLE) lying_on = true;
    }
    if (turns > use.size() && !lying_on) crossing_edges.insert(edge);
  }
  // Quads of one body's sheet that another body's sheet passes through along a shared edge.
  std::vector<bool> passed_through(quads.size(), false);
  for (std::size_t qi = 0; qi < quads.size(); ++qi) {
    zr_vantro_engine::QuadIndices q = merged_quads[qi];
    bool crossing_edge = false;
    for (std::size_t i = 0; i < 4; ++i) {
      if (merged_uses[4 * qi + i] <= 2) continue;
      const long long a = q.idx[i], b = q.idx[(i + 1) % 4];
      if (!bodies || crossing_edges.count({std::min(a, b), std::max(a, b)}) > 0) crossing_edge = true;
    }
    passed_through[qi] = bodies && crossing_edge;
    if (crossing_edge)
      for (std::size_t i = 0; i < 4; ++i) q.idx[i] = static_cast<long long>(quads[qi][i]);
    engine_quads.push_back(q);
  }
  // Unwelded pieces meeting along a seam with different vertex spacing share no vertex there:
  // their quads touch along the pieces' open rims only; the rims tell such contact.
  auto ix = std::make_unique<CrossingIndex>();
  // Where every quad takes the merged ids, their uses are those counted above.
  const bool all_merged = std::find(takes_merged.begin(), takes_merged.end(), false) == takes_merged.end();
  ix->rims = open_rims(merged_quads, vertices.size(), all_merged ? merged_uses : side_uses(merged_quads));
  // The quads on each edge, for the bodies' contact rule.
  if (bodies)
    for (std::size_t qi = 0; qi < engine_quads.size(); ++qi)
      for (std::size_t i = 0; i < 4; ++i) {
        const long long a = engine_quads[qi].idx[i], b = engine_quads[qi].idx[(i + 1) % 4];
        ix->quads_on_edge[{std::min(a, b), std::max(a, b)}].push_back(qi);
      }
  const std::optional<std::vector<long long>> changed =
      from && !bodies ? changed_boxes(*from, vertices, quads, engine_quads) : std::nullopt;
  if (changed)
    ix->boxes.emplace(*from->boxes, vertices, engine_quads, *changed);
  else
    ix->boxes.emplace(vertices, engine_quads);
  ix->quads = quads;
  ix->with_bodies = bodies != nullptr;
  if (bodies) ix->quad_body = bodies->quad_body;
  ix->engine_quads = std::move(engine_quads);
  ix->passed_through = std::move(passed_through);
  ix->rep = std::move(rep);
  return ix;
}

bool same_bits(const std::vector<CagePoint>& a, const std::vector<CagePoint>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(CagePoint)) == 0);
}

// The crossing indexes kept on this thread: the latest small cages, the latest asked first, and
// the latest of a large one (the run's cage as it grows, checked again after each face among the
// checks of the small cages near that face), apart for checks with bodies and without: the run's
// cage is asked both ways after each face, and the answers carried from one cage to the next are
// those of the checks without bodies. Small cages come back: a region built again the same way
// gives the same cage beside the same built quads, and the run's cage between its faces is asked
// among the checks of the cages near them.
struct KeptIndexes {
  std::vector<std::unique_ptr<CrossingIndex>> small;
  std::unique_ptr<CrossingIndex> large, large_with_bodies;
};
KeptIndexes& kept_indexes() {
  thread_local KeptIndexes kept;
  return kept;
}

// A cage of this many quads or more is a large one.
constexpr std::size_t kLargeCageQuads = 16384;
// The small indexes kept: at most this many, of at most this many quads in all beside the latest.
constexpr std::size_t kKeptSmallIndexes = 64;
constexpr std::size_t kKeptSmallQuads = 65536;

bool same_cage(const CrossingIndex& ix, const std::vector<CagePoint>& vertices,
               const std::vector<std::array<std::int64_t, 4>>& quads, const CageBodies* bodies) {
  return ix.with_bodies == (bodies != nullptr) && (!bodies || ix.quad_body == bodies->quad_body) && ix.quads.size() == quads.size() &&
         same_leading_quads(ix.quads, quads, quads.size()) &&
         same_bits(ix.boxes->verts(), vertices);
}

// A digest of what same_cage compares: the vertices' bits, the quads and the bodies.
std::uint64_t cage_digest(const std::vector<CagePoint>& vertices, const std::vector<std::array<std::int64_t, 4>>& quads,
                          const CageBodies* bodies) {
  BitDigest d;
  d.h ^= (static_cast<std::uint64_t>(vertices.size()) << 1) ^ (static_cast<std::uint64_t>(quads.size()) << 33) ^
         (bodies ? 1U : 0U);
  for (const CagePoint& p : vertices)
    for (const double c : p) d.add(std::bit_cast<std::uint64_t>(c));
  for (const auto& q : quads)
    for (const std::int64_t id : q) d.add(static_cast<std::uint64_t>(id));
  if (bodies)
    for (const int b : bodies->quad_body) d.add(static_cast<std::uint64_t>(static_cast<std::int64_t>(b)));
  return d.h;
}

// The kept small index of the cage, made the latest; null when none is kept.
CrossingIndex* kept_small(KeptIndexes& kept, std::uint64_t digest, const std::vector<CagePoint>& vertices,
                          const std::vector<std::array<std::int64_t, 4>>& quads, const CageBodies* bodies) {
  for (auto it = kept.small.begin(); it != kept.small.end(); ++it)
    if ((*it)->digest == digest && same_cage(**it, vertices, quads, bodies)) {
      std::rotate(kept.small.begin(), it, it + 1);
      return kept.small.front().get();
    }
  return nullptr;
}

// `made` kept as the latest small index, the earliest let go past the bounds.
CrossingIndex& keep_small(KeptIndexes& kept, std::unique_ptr<CrossingIndex> made) {
  kept.small.insert(kept.small.begin(), std::move(made));
  std::size_t quads = 0, count = 1;
  for (; count < kept.small.size(); ++count) {
    quads += kept.small[count]->quads.size();
    if (count >= kKeptSmallIndexes || quads > kKeptSmallQuads) break;
  }
  kept.small.resize(count);
  return *kept.small.front();
}

// The quads of `now` whose search can differ from that of the same quad in `was`, when `now` has
// the quads of `was` first and at least its vertices: a quad of its own, or one whose searched
// corners, their positions or its open rim differ. No value when `now` is not so made from `was`.
std::optional<std::vector<long long>> changed_quads(const CrossingIndex& was, const CrossingIndex& now) {
  const std::vector<CagePoint>& before = was.boxes->verts();
  const std::vector<CagePoint>& after = now.boxes->verts();
  if (was.with_bodies || now.with_bodies || was.quads.size() > now.quads.size() || before.size() > after.size() ||
      !same_leading_quads(was.quads, now.quads, was.quads.size()))
    return std::nullopt;
  std::vector<long long> out;
  for (std::size_t q = 0; q < now.quads.size(); ++q) {
    bool changed = q >= was.quads.size();
    if (!changed) {
      const zr_vantro_engine::QuadIndices& a = was.engine_quads[q];
      const zr_vantro_engine::QuadIndices& b = now.engine_quads[q];
      changed = a.count != b.count || !same_ids(a.idx, b.idx) || was.rims[q].sides != now.rims[q].sides ||
                was.rims[q].corners != now.rims[q].corners;
      for (std::size_t k = 0; k < 4 && !changed; ++k) {
        const auto v = static_cast<std::size_t>(b.idx[k]);
        changed = v < before.size() && std::memcmp(before[v].data(), after[v].data(), sizeof(CagePoint)) != 0;
      }
    }
    if (changed) out.push_back(static_cast<long long>(q));
  }
  return out;
}

// The whole answers of `now` from those of `was`, a cage it was made from by changing the quads
// `changed` and adding quads: the pairs of the other quads keep their answer, and the pairs of the
// changed ones are searched in each cage.
void derive_whole_answers(const CrossingIndex& was, CrossingIndex& now, const std::vector<long long>& changed) {
  if (was.boxes->verts().empty() || was.quads.empty() || now.boxes->verts().empty()) return;
  std::vector<bool> is_changed(now.quads.size(), false);
  for (const long long q : changed) is_changed[static_cast<std::size_t>(q)] = true;
  std::vector<long long> changed_before;
  for (const long long q : changed)
    if (static_cast<std::size_t>(q) < was.quads.size()) changed_before.push_back(q);
  for (const CrossingIndex::Whole& w : was.wholes) {
    const double epsilon = std::bit_cast<double>(w.epsilon);
    const zr_vantro_engine::ContactFilter none;
    // Of the changed quads' pairs in `was`, only their count is asked: its crossings all go.
    const long long candidates_before = zr_vantro_engine::quad_candidate_pairs_among(*was.boxes, changed_before, epsilon);
    const zr_vantro_engine::QuadPairsAmong after = zr_vantro_engine::quad_pairs_among(
        *now.boxes, changed, epsilon, w.rim_contact_crosses ? none : rim_contact_of(now, epsilon));
    // The pairs and quads kept and those found again are each sorted, and none is in both: one
    // merge lists them in order.
    zr_vantro_engine::SelfIntersectionReport report;
    report.intersections.reserve(w.report.intersections.size() + after.intersections.size());
    for (const auto& pair : w.report.intersections)
      if (!is_changed[static_cast<std::size_t>(pair.first)] && !is_changed[static_cast<std::size_t>(pair.second)])
        report.intersections.push_back(pair);
    const auto kept_pairs = static_cast<std::ptrdiff_t>(report.intersections.size());
    report.intersections.insert(report.intersections.end(), after.intersections.begin(), after.intersections.end());
    std::inplace_merge(report.intersections.begin(), report.intersections.begin() + kept_pairs, report.intersections.end());
    for (const long long q : w.report.self_crossing_quads)
      if (!is_changed[static_cast<std::size_t>(q)]) report.self_crossing_quads.push_back(q);
    const auto kept_quads = static_cast<std::ptrdiff_t>(report.self_crossing_quads.size());
    report.self_crossing_quads.insert(report.self_crossing_quads.end(), after.self_crossing_quads.begin(),
                                      after.self_crossing_quads.end());
    std::inplace_merge(report.self_crossing_quads.begin(), report.self_crossing_quads.begin() + kept_quads,
                       report.self_crossing_quads.end());
    report.candidate_pairs = w.report.candidate_pairs - candidates_before + after.candidate_pairs;
    report.tested_pairs = report.candidate_pairs;
    report.epsilon = w.report.epsilon;
    now.wholes.push_back({w.epsilon, w.rim_contact_crosses, std::move(report)});
  }
}

// The crossing index of the cage, made when no index kept on this thread is of the same cage
// (the same vertices to the bit, quads and bodies). A small cage's index joins the small ones
// kept as the latest, and the earliest go past the bounds of their count and quads. A
// large cage's index takes the place of the large one kept for checks like its own, with bodies
// or without (unless that is more than twice its size: the run's cage, while a large cage near it
// is checked), after taking over its whole answers where it was made from it by a few changes.
// The reference holds until the next call on this thread.
CrossingIndex& crossing_index(const std::vector<CagePoint>& vertices, const std::vector<std::array<std::int64_t, 4>>& quads,
                              const CageBodies* bodies) {
  KeptIndexes& kept = kept_indexes();
  for (std::unique_ptr<CrossingIndex>* slot : {&kept.large, &kept.large_with_bodies})
    if (*slot && same_cage(**slot, vertices, quads, bodies)) return **slot;
  const std::uint64_t digest = cage_digest(vertices, quads, bodies);
  if (CrossingIndex* known = kept_small(kept, digest, vertices, quads, bodies)) return *known;
  std::unique_ptr<CrossingIndex>& large_slot = bodies ? kept.large_with_bodies : kept.large;
  const bool large = quads.size() >= kLargeCageQuads && (!large_slot || 2 * quads.size() >= large_slot->quads.size());
  if (!large) {
    std::unique_ptr<CrossingIndex> made = make_crossing_index(vertices, quads, bodies);
    made->digest = digest;
    // The run's cage between its faces is small on a model of few faces: it takes over the
    // answers of the latest kept cage it was made from by a few changes, as a large one does.
    for (const std::unique_ptr<CrossingIndex>& was : kept.small)
      if (!was->wholes.empty() && !was->with_bodies && !bodies && was->quads.size() <= quads.size())
        if (const std::optional<std::vector<long long>> changed = changed_quads(*was, *made);
            changed && changed->size() * 4 <= quads.size()) {
          derive_whole_answers(*was, *made, *changed);
          break;
        }
    return keep_small(kept, std::move(made));
  }
  std::unique_ptr<CrossingIndex> made = make_crossing_index(vertices, quads, bodies, large_slot.get());
  if (large_slot && !large_slot->wholes.empty())
    if (const std::optional<std::vector<long long>> changed = changed_quads(*large_slot, *made);
        changed && changed->size() * 4 <= quads.size())
      derive_whole_answers(*large_slot, *made, *changed);
  large_slot = std::move(made);
  return *large_slot;
}

// The pair budget of a search of a cage of `quad_count` quads.
long long crossing_pair_cap(long long quad_count) {
  return std::max<long long>(600000, std::min<long long>(2000000, 64 * quad_count));
}

}  // namespace

void _forget_crossing_indexes() {
  kept_indexes().small.clear();
  kept_indexes().large.reset();
  kept_indexes().large_with_bodies.reset();
}

namespace {

// The contact rule of a search of the cage of `ix`: which of its quads that meet only touch.
// Unless `rim_contact_crosses`, quads touching along their open rims only (rim_contact_of); with
// `bodies`, quads of two bodies' cages meeting no deeper than the bodies' contact depth, unless
// both sheets go on through the other there: quads meeting only along a line their grids share
// give no depth, and two plates crossing along one pass each other's plane with the quads beside
// it.
class ContactRule {
 public:
  ContactRule(const CrossingIndex& ix, const std::vector<CagePoint>& vertices,
              const std::vector<std::array<std::int64_t, 4>>& quads, double epsilon, bool rim_contact_crosses,
              const CageBodies* bodies)
      : ix_(ix), vertices_(vertices), quads_(quads), bodies_(bodies), rim_contact_crosses_(rim_contact_crosses),
        rim_contact_(rim_contact_of(ix, epsilon)) {}

  // The filter the engine's search takes; empty where every meeting crosses. It refers to the rule.
  zr_vantro_engine::ContactFilter filter() const {
    if (!rim_contact_crosses_ && bodies_)
      return [this](long long first, long long second) { return rim_contact_(first, second) || bodies_touch(first, second); };
    if (!rim_contact_crosses_) return rim_contact_;
    if (bodies_) return [this](long long first, long long second) { return bodies_touch(first, second); };
    return {};
  }

 private:
  // Whether the sheet of quad `q` goes on through the plane of quad `other`: a side of q lies on
  // that plane (within `band`) and q reaches beyond it on one side while a quad of q's body
  // across that side reaches beyond it on the other.
  bool goes_through(std::size_t q, std::size_t other, double band) const {
    const auto& engine_quads = ix_.engine_quads;
    const auto& o = engine_quads[other].idx;
    auto at = [&](long long v) { return vertices_[static_cast<std::size_t>(v)]; };
    const Vec3 n = _normalize(_cross(_sub(at(o[2]), at(o[0])), _sub(at(o[3]), at(o[1]))));
    const Vec3 c = _scale(_add(_add(at(o[0]), at(o[1])), _add(at(o[2]), at(o[3]))), 0.25);
    auto reach = [&](std::size_t quad) {
      double lo = 0.0, hi = 0.0;
      for (std::size_t k = 0; k < 4; ++k) {
        const double d = _dot(_sub(at(engine_quads[quad].idx[k]), c), n);
        lo = std::min(lo, d);
        hi = std::max(hi, d);
      }
      return std::pair{lo, hi};
    };
    const auto [q_lo, q_hi] = reach(q);
    if (q_lo >= -band && q_hi <= band) return false;
    const auto& ids = engine_quads[q].idx;
    for (std::size_t i = 0; i < 4; ++i) {
      const long long a = ids[i], b = ids[(i + 1) % 4];
      if (std::abs(_dot(_sub(at(a), c), n)) > band || std::abs(_dot(_sub(at(b), c), n)) > band) continue;
      const auto on_edge = ix_.quads_on_edge.find({std::min(a, b), std::max(a, b)});
      if (on_edge == ix_.quads_on_edge.end()) continue;
      for (const std::size_t across : on_edge->second) {
        if (across == q || bodies_->quad_body[across] != bodies_->quad_body[q]) continue;
        const auto [lo, hi] = reach(across);
        if ((q_hi > band && lo < -band) || (q_lo < -band && hi > band)) return true;
      }
    }
    return false;
  }

  bool bodies_touch(long long first, long long second) const {
    if (!bodies_) return false;
    const auto a = static_cast<std::size_t>(first), b = static_cast<std::size_t>(second);
    if (a >= bodies_->quad_body.size() || b >= bodies_->quad_body.size()) return false;
    const int body_a = bodies_->quad_body[a], body_b = bodies_->quad_body[b];
    if (body_a < 0 || body_b < 0 || body_a == body_b || ix_.passed_through[a] || ix_.passed_through[b]) return false;
    std::array<CagePoint, 4> pa, pb;
    for (std::size_t k = 0; k < 4; ++k) {
      pa[k] = vertices_[static_cast<std::size_t>(quads_[a][k])];
      pb[k] = vertices_[static_cast<std::size_t>(quads_[b][k])];
    }
    if (_quad_contact_depth(pa, pb) > bodies_->contact_depth) return false;
    return !(goes_through(a, b, bodies_->contact_depth) && goes_through(b, a, bodies_->contact_depth));
  }

  const CrossingIndex& ix_;
  const std::vector<CagePoint>& vertices_;
  const std::vector<std::array<std::int64_t, 4>>& quads_;
  const CageBodies* bodies_;
  bool rim_contact_crosses_;
  zr_vantro_engine::ContactFilter rim_contact_;
};

}  // namespace

zr_vantro_engine::SelfIntersectionReport _cage_self_intersections(const std::vector<CagePoint>& vertices,
                                                                  const std::vector<std::array<std::int64_t, 4>>& quads,
                                                                  double epsilon, long long max_hits,
                                                                  bool rim_contact_crosses,
                                                                  std::optional<long long> budget_quads,
                                                                  const CageBodies* bodies) {
  CrossingIndex& ix = crossing_index(vertices, quads, bodies);
  const long long pair_cap = crossing_pair_cap(budget_quads.value_or(static_cast<long long>(quads.size())));
  const CrossingIndex::Asked asked{std::bit_cast<std::uint64_t>(epsilon), std::max(1LL, max_hits), pair_cap,
                                   rim_contact_crosses,
                                   bodies ? std::bit_cast<std::uint64_t>(bodies->contact_depth) : std::uint64_t{0}};
  if (const zr_vantro_engine::SelfIntersectionReport* known = ix.answer(asked)) return *known;
  const ContactRule rule(ix, vertices, quads, epsilon, rim_contact_crosses, bodies);
  zr_vantro_engine::SelfIntersectionReport report =
      zr_vantro_engine::quad_mesh_self_intersections(*ix.boxes, epsilon, max_hits, pair_cap, rule.filter());
  ix.keep(asked, report);
  return report;
}

std::optional<CageCrossingsOf> _cage_crossings_of(const std::vector<CagePoint>& vertices,
                                                  const std::vector<std::array<std::int64_t, 4>>& quads,
                                                  const std::vector<long long>& among, double epsilon, long long max_hits,
                                                  bool rim_contact_crosses, std::optional<long long> budget_quads,
                                                  const CageBodies* bodies) {
  CrossingIndex& ix = crossing_index(vertices, quads, bodies);
  // The whole search lists every crossing and stops at no budget where it counts no more pairs
  // than its budget and fewer than its hit limit: each crossing is a pair it counts.
  const long long pair_cap = crossing_pair_cap(budget_quads.value_or(static_cast<long long>(quads.size())));
  const long long bound = std::min(pair_cap, std::max(1LL, max_hits) - 1);
  const std::uint64_t epsilon_bits = std::bit_cast<std::uint64_t>(epsilon);
  const std::uint64_t depth_bits = bodies ? std::bit_cast<std::uint64_t>(bodies->contact_depth) : std::uint64_t{0};
  for (const CrossingIndex::AmongAnswer& a : ix.among_answers)
    if (a.epsilon == epsilon_bits && a.bound == bound && a.rim_contact_crosses == rim_contact_crosses &&
        a.contact_depth == depth_bits && a.among == among)
      return a.found;
  auto kept = [&](std::optional<CageCrossingsOf> found) {
    if (ix.among_answers.size() >= CrossingIndex::kKeptAnswers) ix.among_answers.erase(ix.among_answers.begin());
    ix.among_answers.push_back({among, epsilon_bits, bound, rim_contact_crosses, depth_bits, found});
    return found;
  };
  const long long n = static_cast<long long>(quads.size());
  if (n * (n - 1) / 2 > bound && zr_vantro_engine::quad_candidate_pairs(*ix.boxes, epsilon, bound) > bound)
    return kept(std::nullopt);
  const ContactRule rule(ix, vertices, quads, epsilon, rim_contact_crosses, bodies);
  const zr_vantro_engine::QuadPairsAmong found = zr_vantro_engine::quad_pairs_among(*ix.boxes, among, epsilon, rule.filter());
  return kept(CageCrossingsOf{found.intersections, found.self_crossing_quads});
}

CageContract _builder_topology_contract_v1763(const QuadObjBuilder& builder, std::optional<double> requested_pitch_cm,
                                             bool strict_min_pitch, const CageBodies* bodies) {
  const std::int64_t vertex_count = static_cast<std::int64_t>(builder.vertices.size());
  const std::vector<GroupedQuad>& quads = builder.quads;

  // Each quad is valid, and the shortest control edge; the topology counts follow.
  std::vector<std::array<std::int64_t, 4>> zero_based;
  zero_based.reserve(quads.size());
  std::optional<double> minimum;
  for (std::size_t qi = 0; qi < quads.size(); ++qi) {
    const std::size_t number = qi + 1;
    const QuadIds& ids = quads[qi].second;
    const std::set<std::int64_t> distinct(ids.begin(), ids.end());
    if (distinct.size() != 4) throw std::runtime_error(fmt::format("OBJ contract failed: quad {} is collapsed/non-quad", number));
    for (std::int64_t id : ids) {
      if (id < 1 || id > vertex_count)
        throw std::runtime_error(fmt::format("OBJ contract failed: quad {} references a vertex outside 1..{}", number, vertex_count));
    }
    zero_based.push_back({ids[0] - 1, ids[1] - 1, ids[2] - 1, ids[3] - 1});
    for (int i = 0; i < 4; ++i) {
      const std::int64_t first = ids[static_cast<std::size_t>(i)];
      const std::int64_t second = ids[static_cast<std::size_t>((i + 1) % 4)];
      const auto key = first < second ? std::make_pair(first, second) : std::make_pair(second, first);
      const double length = _dist(builder.vertices[static_cast<std::size_t>(first - 1)],
                                  builder.vertices[static_cast<std::size_t>(second - 1)]);
      if (length <= ZERO_CAGE_EDGE)
        throw std::runtime_error(fmt::format("OBJ contract failed: zero-length control edge ({}, {})", key.first, key.second));
      if (!minimum || length < *minimum) minimum = length;
    }
  }

  const MeshTopologyStats topology = _mesh_topology_stats_v1751(vertex_count, zero_based);
  const std::int64_t components = topology.components;
  const std::int64_t nonmanifold = topology.nonmanifold_edges;
  const std::int64_t open_edges = topology.open_edges;
  if (nonmanifold > 0) throw std::runtime_error(fmt::format("OBJ contract failed: {} non-manifold edge(s)", nonmanifold));

  if (!_ensure_engine())
    throw std::runtime_error("OBJ contract failed: geometry engine is unavailable for the self-intersection check");

  const double weld_tolerance = builder._tol;
  if (std::isnan(weld_tolerance)) throw std::invalid_argument("OBJ contract failed: weld tolerance is not a number");
  const double epsilon = std::max(OBJ_EPSILON_FLOOR, weld_tolerance * OBJ_EPSILON_FRACTION);
  const long long quad_count = static_cast<long long>(quads.size());
  const zr_vantro_engine::SelfIntersectionReport report = _cage_self_intersections(builder.vertices, zero_based, epsilon, 8, false, std::nullopt, bodies);
  if (report.truncated)
    throw std::runtime_error("OBJ contract failed: global self-intersection check reached its bounded candidate-pair limit");
  if (!report.intersections.empty() || !report.self_crossing_quads.empty()) {
    throw std::runtime_error(fmt::format(
        fmt::runtime(_tr("最終OBJ制御メッシュに自己干渉があります。交差Quadペア: {} / 自己交差Quad: {}。出力せずコマンド変更をロールバックします。",
                         "The final OBJ control mesh self-intersects: intersecting Quad pairs: {} / self-crossing Quads: {}. "
                         "Output stops and command changes are rolled back.")),
        report.intersections.size(), report.self_crossing_quads.size()));
  }

  const double actual_pitch = minimum.value_or(0.0);
  const double requested_pitch = std::max(0.0, requested_pitch_cm.value_or(0.0));
  const double weld_scale = std::max(0.0, weld_tolerance);
  const double abort_pitch = std::max(10.0 * weld_scale, ABORT_PITCH_FLOOR);
  const bool pitch_met = requested_pitch == 0.0 || actual_pitch + pitch_shortfall_margin(requested_pitch) >= requested_pitch;
  if (actual_pitch > 0.0 && actual_pitch < abort_pitch) {
    throw std::runtime_error(fmt::format(
        fmt::runtime(_tr("制御メッシュのセルが退化しています。実測 {:.6g} mm（下限 {:.6g} mm）です。処理を中止してコマンド変更をロールバックします。",
                         "The control mesh contains degenerate cells: measured {:.6g} mm against a {:.6g} mm floor. "
                         "Processing stops and the command changes are rolled back.")),
        actual_pitch * 10.0, abort_pitch * 10.0));
  }
  if (strict_min_pitch && !pitch_met) {
    throw std::runtime_error(fmt::format(
        fmt::runtime(_tr("Form制御メッシュの最小要素長を満たせません。要求 {:.6g} mm / 実測 {:.6g} mmです。内部の厳密検査が有効なため、処理を中止し、モデル変更をロールバックします。",
                         "The Form control-mesh minimum element length cannot be met: requested {:.6g} mm / measured {:.6g} mm. "
                         "Strict minimum-pitch stop is enabled, so processing stops and model changes are rolled back.")),
        requested_pitch * 10.0, actual_pitch * 10.0));
  }

  CageContract out;
  out.vertices = vertex_count;
  out.quads = quad_count;
  out.components = components;
  out.open_edges = open_edges;
  out.nonmanifold_edges = nonmanifold;
  out.minimum_pitch = actual_pitch;
  out.requested_pitch = requested_pitch;
  out.minimum_pitch_met = pitch_met;
  out.strict_minimum_pitch = strict_min_pitch;
  out.self_intersection_checked = true;
  out.self_intersection_candidate_pairs = report.candidate_pairs;
  out.self_intersection_tested_pairs = report.tested_pairs;
  return out;
}

bool _import_body_contract_v1763(std::optional<std::int64_t> expected_components, std::optional<std::int64_t> imported_count) {
  const std::int64_t expected = std::max<std::int64_t>(0, expected_components.value_or(0));
  const std::int64_t imported = std::max<std::int64_t>(0, imported_count.value_or(0));
  if (expected == 0 || imported != expected) {
    throw std::runtime_error(fmt::format(
        fmt::runtime(_tr("OBJ接続成分は{}個ですが、Fusionは{}個のMeshBodyとして読み込みました。接続成分ごとに1 Bodyという出力契約を保証できないため処理を中止し、コマンド変更をロールバックします。",
                         "The OBJ has {} connected component(s), but Fusion imported {} MeshBody object(s). The "
                         "one-body-per-connected-component contract cannot be guaranteed, so processing stops and the "
                         "command changes are rolled back.")),
        expected, imported));
  }
  return true;
}

namespace {

// A cage's quads by their vertices' places (from 0), and the distance below which its crossing
// checks take two points as one.
std::vector<std::array<std::int64_t, 4>> zero_based_quads(const QuadObjBuilder& cage) {
  std::vector<std::array<std::int64_t, 4>> quads;
  quads.reserve(cage.quads.size());
  for (const auto& [group, ids] : cage.quads) quads.push_back({ids[0] - 1, ids[1] - 1, ids[2] - 1, ids[3] - 1});
  return quads;
}

double crossing_epsilon(const QuadObjBuilder& cage) {
  return std::max(OBJ_EPSILON_FLOOR, cage._tol * OBJ_EPSILON_FRACTION);
}

}  // namespace

zr_vantro_engine::SelfIntersectionReport cage_crossings(const QuadObjBuilder& cage, long long limit) {
  return _cage_self_intersections(cage.vertices, zero_based_quads(cage), crossing_epsilon(cage), limit);
}

bool cage_crosses(const QuadObjBuilder& cage) {
  const std::vector<std::array<std::int64_t, 4>> quads = zero_based_quads(cage);
  const double epsilon = crossing_epsilon(cage);
  // A whole answer kept for the cage (every crossing listed, within the budget) tells whether a
  // search stopping at the first crossing finds one: that search counts no more pairs than the
  // whole one, so the budget does not stop it either.
  const CrossingIndex& ix = crossing_index(cage.vertices, quads, nullptr);
  const long long pair_cap = crossing_pair_cap(static_cast<long long>(quads.size()));
  for (const CrossingIndex::Whole& w : ix.wholes)
    if (w.epsilon == std::bit_cast<std::uint64_t>(epsilon) && !w.rim_contact_crosses &&
        w.report.candidate_pairs <= pair_cap)
      return !w.report.intersections.empty() || !w.report.self_crossing_quads.empty();
  const zr_vantro_engine::SelfIntersectionReport report = _cage_self_intersections(cage.vertices, quads, epsilon, 1);
  return report.truncated || !report.intersections.empty() || !report.self_crossing_quads.empty();
}

}  // namespace zr_vx_core
