#include "zr_vx_core/region/rim_matched_grid.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <numbers>
#include <optional>
#include <set>

#include <fmt/format.h>

#include "zr_vantro_engine/cage_boundary.hpp"
#include "zr_vx_core/host/boundary_polylines.hpp"
#include "zr_vx_core/host/cage_contracts.hpp"
#include "zr_vx_core/host/grid_checks.hpp"
#include "zr_vx_core/host/grid_output.hpp"
#include "zr_vx_core/host/outer_loop.hpp"
#include "zr_vx_core/host/polyline_distances.hpp"
#include "zr_vx_core/host/polyline_primitives.hpp"
#include "zr_vx_core/host/surface_eval.hpp"
#include "zr_vx_core/host/vec.hpp"
#include "zr_vx_core/region/edge_line.hpp"
#include "zr_vx_core/region/perimeter_grid.hpp"
#include "zr_vx_core/region/three_edge_grid.hpp"
#include "zr_vx_core/region/tolerances.hpp"
#include "zr_vx_core/region/transition_band.hpp"
#include "zr_vx_core/region/tube_strip.hpp"
#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/shell/log.hpp"

namespace zr_vx_core {

namespace {

constexpr double kSamePlace = WELD_TOLERANCE;  // cm: vertices closer than this are one point
constexpr double kInf = std::numeric_limits<double>::infinity();
// Samples per edge: a half circle's chords then stay within 2e-5 of its radius, far inside any
// tolerance a rim vertex is taken by.
constexpr double kEdgeSamples = 1024.0;
// The crossings a pinned rim's check reads at most, and how many times it puts vertices back.
constexpr long long PIN_CROSSING_HITS = 4096;
constexpr int PIN_UNDO_ROUNDS = 4;

std::array<long long, 3> place_key(const Vec3& p) {
  return {std::llround(p[0] / kSamePlace), std::llround(p[1] / kSamePlace), std::llround(p[2] / kSamePlace)};
}

// The angle (degrees) by which the polyline a -> b -> c turns at b; 0 beside a segment of no length.
double turn_at(const Vec3& a, const Vec3& b, const Vec3& c) {
  const Vec3 u = _sub(b, a), w = _sub(c, b);
  const double lu = _length(u), lw = _length(w);
  if (lu <= kSamePlace || lw <= kSamePlace) return 0.0;
  return std::acos(std::clamp(_dot(u, w) / (lu * lw), -1.0, 1.0)) * 180.0 / std::numbers::pi;
}

// One vertex of a side: its place, its arc length along the edge and, for a rim point, its
// position in the rim's points.
struct SideNode {
  Vec3 p;
  double a = 0.0;
  std::optional<std::size_t> rim;
  // A corner of the face that a cage's rim runs past without a vertex of its own: the rim edge
  // (lower, higher positions in the rim's points) whose chord the corner was laid on.
  std::optional<std::pair<std::size_t, std::size_t>> on_chord;
};

// Whether a rim edge of `rim` joins the nodes x and y: both rim points with an edge between them,
// or one a corner laid on the chord of an edge that ends at the other.
bool joined(const CageRim& rim, const SideNode& x, const SideNode& y) {
  if (x.rim && y.rim) return rim.edges.count({std::min(*x.rim, *y.rim), std::max(*x.rim, *y.rim)}) > 0;
  const SideNode* laid = x.on_chord ? &x : y.on_chord ? &y : nullptr;
  const SideNode* end = laid == &x ? &y : &x;
  return laid && end->rim && (laid->on_chord->first == *end->rim || laid->on_chord->second == *end->rim);
}

// The vertices of one side from its first corner to the next; covered[i] tells whether a rim
// edge (a cage built before) lies between node i and node i + 1.
struct Side {
  std::vector<SideNode> nodes;
  std::vector<bool> covered;
  bool takes_rim = false;  // some stretch of the side lies on a cage's rim
  std::size_t steps() const { return nodes.size() - 1; }
};

// Every step of the side split evenly into `n` own steps along the edge (its corners kept).
void spread_evenly(Side& side, const EdgeLine& line, const std::vector<double>& fractions) {
  const SideNode first = side.nodes.front(), last = side.nodes.back();
  side.nodes.clear();
  side.nodes.push_back(first);
  for (std::size_t i = 1; i + 1 < fractions.size(); ++i) {
    const double a = fractions[i] * line.length();
    side.nodes.push_back(SideNode{line.at(a), a, std::nullopt, std::nullopt});
  }
  side.nodes.push_back(last);
  side.covered.assign(side.nodes.size() - 1, false);
}

std::vector<double> even_fractions(std::size_t n) {
  std::vector<double> f(n + 1);
  for (std::size_t i = 0; i <= n; ++i) f[i] = static_cast<double>(i) / static_cast<double>(n);
  return f;
}

// Splits the longest step of the side in two: on the edge where the step is the side's own, at
// the chord's middle where a cage's rim lies along it (so the two cages still meet there).
void split_longest(Side& side, const EdgeLine& line) {
  std::size_t pick = 0;
  double longest = -1.0;
  for (std::size_t i = 0; i < side.steps(); ++i) {
    const double d = _dist(side.nodes[i].p, side.nodes[i + 1].p);
    if (d > longest) {
      longest = d;
      pick = i;
    }
  }
  const SideNode& a = side.nodes[pick];
  const SideNode& b = side.nodes[pick + 1];
  const double mid = 0.5 * (a.a + b.a);
  const bool covered = side.covered[pick];
  const SideNode node{covered ? _lerp3(a.p, b.p, 0.5) : line.at(mid), mid, std::nullopt, std::nullopt};
  side.nodes.insert(side.nodes.begin() + static_cast<std::ptrdiff_t>(pick) + 1, node);
  side.covered.insert(side.covered.begin() + static_cast<std::ptrdiff_t>(pick) + 1, covered);
}

// Cumulative chord length fractions of a point list (0 .. 1).
std::vector<double> chord_fractions(const std::vector<Vec3>& pts) {
  std::vector<double> f = _polyline_cumulative_lengths(pts);
  const double total = f.back();
  for (double& x : f) x = total > 0.0 ? x / total : 0.0;
  return f;
}

std::vector<Vec3> positions(const Side& side, bool reversed) {
  std::vector<Vec3> out;
  for (const SideNode& n : side.nodes) out.push_back(n.p);
  if (reversed) std::reverse(out.begin(), out.end());
  return out;
}

// The edges that one quad alone uses, by vertex positions from 0, in the order of their lower
// id, then their higher one.
template <class Quads>
std::vector<std::pair<std::int64_t, std::int64_t>> rim_edges(const Quads& quads, std::int64_t first_id) {
  auto side = [&](const auto& q, std::size_t k) {
    const std::int64_t a = static_cast<std::int64_t>(q[k]) - first_id, b = static_cast<std::int64_t>(q[(k + 1) % 4]) - first_id;
    return std::pair{std::min(a, b), std::max(a, b)};
  };
  const std::size_t count = 4 * std::size(quads);
  std::int64_t lowest = std::numeric_limits<std::int64_t>::max(), top = -1;
  for (const auto& q : quads)
    for (std::size_t k = 0; k < 4; ++k) {
      const std::int64_t lo = side(q, k).first;
      lowest = std::min(lowest, lo);
      top = std::max(top, lo);
    }
  std::vector<std::pair<std::int64_t, std::int64_t>> out;
  if (count == 0) return out;
  if (lowest < 0 || top > static_cast<std::int64_t>(4 * count + 1024)) {
    // Ids far apart: every quad side once, sorted; a side alone in its run is one quad's.
    std::vector<std::pair<std::int64_t, std::int64_t>> sides;
    sides.reserve(count);
    for (const auto& q : quads)
      for (std::size_t k = 0; k < 4; ++k) sides.push_back(side(q, k));
    std::sort(sides.begin(), sides.end());
    for (std::size_t i = 0; i < sides.size();) {
      std::size_t j = i + 1;
      while (j < sides.size() && sides[j] == sides[i]) ++j;
      if (j - i == 1) out.push_back(sides[i]);
      i = j;
    }
    return out;
  }
  // The sides listed by their lower id (a vertex holds a few), each list sorted: a cage of a
  // hundred thousand quads, which a closed region's faces measure again after each face they
  // add, is then read in order rather than sorted as a whole.
  std::vector<std::size_t> start(static_cast<std::size_t>(top) + 2, 0);
  for (const auto& q : quads)
    for (std::size_t k = 0; k < 4; ++k) ++start[static_cast<std::size_t>(side(q, k).first) + 1];
  for (std::size_t v = 1; v < start.size(); ++v) start[v] += start[v - 1];
  std::vector<std::int64_t> higher(count);
  std::vector<std::size_t> filled(start.begin(), start.end() - 1);
  for (const auto& q : quads)
    for (std::size_t k = 0; k < 4; ++k) {
      const auto [lo, hi] = side(q, k);
      higher[filled[static_cast<std::size_t>(lo)]++] = hi;
    }
  for (std::size_t v = 0; v + 1 < start.size(); ++v) {
    const auto first = higher.begin() + static_cast<std::ptrdiff_t>(start[v]);
    const auto last = higher.begin() + static_cast<std::ptrdiff_t>(start[v + 1]);
    std::sort(first, last);
    for (auto i = first; i != last;) {
      auto j = i + 1;
      while (j != last && *j == *i) ++j;
      if (j - i == 1) out.emplace_back(static_cast<std::int64_t>(v), *i);
      i = j;
    }
  }
  return out;
}

std::vector<QuadIds> quads_of(const QuadObjBuilder& cage) {
  std::vector<QuadIds> out;
  out.reserve(cage.quads.size());
  for (const auto& q : cage.quads) out.push_back(q.second);
  return out;
}

// The box of a mesh's vertices.
std::pair<Vec3, Vec3> mesh_box(const zr_vantro_engine::QuadMesh& mesh) {
  Vec3 lo{kInf, kInf, kInf}, hi{-kInf, -kInf, -kInf};
  for (const auto& v : mesh.verts)
    for (int a = 0; a < 3; ++a) {
      lo[a] = std::min(lo[a], v[a]);
      hi[a] = std::max(hi[a], v[a]);
    }
  return {lo, hi};
}

// Puts the vertices of `moves` at their new places in `mesh`, and in `raw` with them, unless a
// quad of `mesh` then faces against its normal in `before` (taken before the moves): then the
// mesh stays as it was. Returns how many vertices moved.
std::size_t move_unless_turned(zr_vantro_engine::QuadMesh& mesh, zr_vantro_engine::QuadMesh* raw,
                               const std::map<int, Vec3>& moves, const std::vector<Vec3>& before) {
  const std::vector<zr_vantro_engine::Vec3> kept = mesh.verts;
  for (const auto& [v, p] : moves) mesh.verts[static_cast<std::size_t>(v)] = p;
  for (std::size_t q = 0; q < mesh.quads.size(); ++q)
    if (!(_dot(mesh.quad_normal(mesh.quads[q]), before[q]) > 0.0)) {
      mesh.verts = kept;
      return 0;
    }
  if (raw)
    for (const auto& [v, p] : moves) raw->verts[static_cast<std::size_t>(v)] = p;
  return moves.size();
}

// The rims of the last two cages measured on this thread, the latest first, with what they were
// measured from and the place of each rim point: a face built beside the run's cage asks for
// that cage's rim several times over, alone or with the meshes beside it, between which the
// cage stays as it is.
struct KeptCageRim {
  std::vector<CagePoint> vertices;
  std::vector<QuadIds> quads;
  std::optional<CageRim> rim;
  std::map<std::array<long long, 3>, std::size_t> place;  // each rim point's position in the rim
};
std::array<KeptCageRim, 2>& kept_cage_rims() {
  thread_local std::array<KeptCageRim, 2> kept;
  return kept;
}

bool rim_kept_for(const KeptCageRim& kept, const QuadObjBuilder& cage) {
  if (!kept.rim || kept.vertices.size() != cage.vertices.size() || kept.quads.size() != cage.quads.size()) return false;
  if (!kept.vertices.empty() &&
      std::memcmp(kept.vertices.data(), cage.vertices.data(), kept.vertices.size() * sizeof(CagePoint)) != 0)
    return false;
  // Id by id: compared as arrays, each quad's ids would cost a call of their own.
  for (std::size_t q = 0; q < kept.quads.size(); ++q) {
    const QuadIds& a = kept.quads[q];
    const QuadIds& b = cage.quads[q].second;
    if (a[0] != b[0] || a[1] != b[1] || a[2] != b[2] || a[3] != b[3]) return false;
  }
  return true;
}

// Adds the rim edges of `quads` (on `verts`, ids from `first_id`) to `rim`, a rim point for each
// place they reach that `place` or `added` do not hold yet (then in `added`).
template <class Verts, class Quads>
void add_rim_of(CageRim& rim, const std::map<std::array<long long, 3>, std::size_t>& place,
                std::map<std::array<long long, 3>, std::size_t>& added, const Verts& verts, const Quads& quads,
                std::int64_t first_id) {
  auto point_of = [&](std::int64_t v) {
    const auto& c = verts.at(static_cast<std::size_t>(v));
    const Vec3 p{c[0], c[1], c[2]};
    const std::array<long long, 3> key = place_key(p);
    if (const auto known = place.find(key); known != place.end()) return known->second;
    const auto [it, fresh] = added.emplace(key, rim.points.size());
    if (fresh) {
      rim.points.push_back(p);
      rim.spacing.push_back(kInf);
    }
    return it->second;
  };
  for (const auto& [ea, eb] : rim_edges(quads, first_id)) {
    const std::size_t a = point_of(ea), b = point_of(eb);
    if (a == b) continue;
    rim.edges.emplace(std::min(a, b), std::max(a, b));
    const double length = _dist(rim.points[a], rim.points[b]);
    rim.spacing[a] = std::min(rim.spacing[a], length);
    rim.spacing[b] = std::min(rim.spacing[b], length);
  }
}

// The kept rim of `cage` alone, measured and kept as the latest where neither kept one is of it.
const KeptCageRim& cage_rim_kept(const QuadObjBuilder& cage) {
  std::array<KeptCageRim, 2>& kept = kept_cage_rims();
  if (rim_kept_for(kept[0], cage)) return kept[0];
  if (rim_kept_for(kept[1], cage)) {
    std::swap(kept[0], kept[1]);
    return kept[0];
  }
  KeptCageRim made{cage.vertices, quads_of(cage), CageRim{}, {}};
  add_rim_of(*made.rim, {}, made.place, cage.vertices, made.quads, 1);
  std::swap(kept[0], kept[1]);
  kept[0] = std::move(made);
  return kept[0];
}

}  // namespace

double _on_edge_tol(double on_rim_tol, double spacing) {
  return std::max(on_rim_tol, RIM_STEP_ON_EDGE_FRACTION * spacing);
}

CageRim _cage_rim(const QuadObjBuilder& cage, const std::vector<const zr_vantro_engine::QuadMesh*>& more) {
  const KeptCageRim& own = cage_rim_kept(cage);
  CageRim rim = *own.rim;
  std::map<std::array<long long, 3>, std::size_t> added;
  for (const zr_vantro_engine::QuadMesh* m : more)
    if (m) add_rim_of(rim, own.place, added, m->verts, m->quads, 0);
  return rim;
}

namespace {

// The segments of an edge's samples searched together: a run of them lying off a point by more
// than the nearest found so far is passed over whole.
constexpr std::size_t kSegmentsPerRun = 32;

struct SampleBox {
  Vec3 lo{kInf, kInf, kInf}, hi{-kInf, -kInf, -kInf};
  void take(const Vec3& p) {
    for (int a = 0; a < 3; ++a) {
      lo[a] = std::min(lo[a], p[a]);
      hi[a] = std::max(hi[a], p[a]);
    }
  }
  // Whether every point of the box lies further than `bound` from p by more than the welding
  // tolerance (and that share of `bound`), which no rounding of a segment's nearest point takes
  // it outside the segment's box.
  bool beyond(const Vec3& p, double bound) const {
    double gap2 = 0.0;
    for (int a = 0; a < 3; ++a) {
      const double g = std::max({lo[a] - p[a], 0.0, p[a] - hi[a]});
      gap2 += g * g;
    }
    const double reach = bound * (1.0 + WELD_TOLERANCE) + WELD_TOLERANCE;
    return gap2 > reach * reach;
  }
};

// One edge of a face sampled finely, with its box and the boxes of its runs of segments (run r
// holds the samples r * kSegmentsPerRun to (r + 1) * kSegmentsPerRun).
struct EdgeSamples {
  std::vector<Vec3> pts;
  Vec3 lo, hi;
  std::vector<SampleBox> runs;
};

// _closest_point_on_polyline3(p, line.pts) where that lies within `bound` of p; otherwise that or
// nothing (not found). The runs of segments that lie further than `bound`, or than the nearest
// found before them, hold no segment the full search would take.
PolylineClosestPoint closest_within(const EdgeSamples& line, const Vec3& p, double bound) {
  PolylineClosestPoint best{line.pts.front(), false, 0.0};
  for (std::size_t r = 0; r < line.runs.size(); ++r) {
    if (line.runs[r].beyond(p, best.found ? std::min(bound, best.dist) : bound)) continue;
    const std::size_t end = std::min(line.pts.size(), (r + 1) * kSegmentsPerRun + 1);
    for (std::size_t k = r * kSegmentsPerRun + 1; k < end; ++k) {
      const Vec3 q = _closest_point_on_segment3(p, line.pts[k - 1], line.pts[k]);
      const double d = _dist(p, q);
      if (!best.found || d < best.dist) best = {q, true, d};
    }
  }
  return best;
}

// Every edge of `face`, sampled finely, appended to `out`.
void add_edge_samples(const platform::Ptr<platform::BRepFace>& face, std::vector<EdgeSamples>& out) {
  const platform::Ptr<platform::SurfaceEvaluator> ev = absorb_failure([&] { return face->evaluator(); },
                                                                      platform::Ptr<platform::SurfaceEvaluator>());
  const auto loops = absorb_failure([&] { return face->loops(); }, platform::Ptr<platform::BRepLoops>());
  if (!ev || !loops) return;
  for (std::size_t l = 0; l < loops->count(); ++l)
    for (const auto& coedge : _ordered_coedges(loops->item(l))) {
      EdgeSamples line{_sample_coedge_uv(coedge, ev, kEdgeSamples).pts, {kInf, kInf, kInf}, {-kInf, -kInf, -kInf}, {}};
      if (line.pts.size() < 2) continue;
      for (const Vec3& p : line.pts)
        for (int a = 0; a < 3; ++a) {
          line.lo[a] = std::min(line.lo[a], p[a]);
          line.hi[a] = std::max(line.hi[a], p[a]);
        }
      for (std::size_t first = 0; first + 1 < line.pts.size(); first += kSegmentsPerRun) {
        SampleBox box;
        for (std::size_t k = first; k < std::min(line.pts.size(), first + kSegmentsPerRun + 1); ++k) box.take(line.pts[k]);
        line.runs.push_back(box);
      }
      out.push_back(std::move(line));
    }
}

// The samples of each face's edges kept on this thread while an EdgeSamplesKept lives there, by
// the face's object, which the entry holds so that no other face takes its place.
struct KeptEdgeSamples {
  int scopes = 0;
  std::map<const platform::BRepFace*, std::pair<platform::Ptr<platform::BRepFace>, std::vector<EdgeSamples>>> by_face;
};
KeptEdgeSamples& kept_edge_samples() {
  thread_local KeptEdgeSamples kept;
  return kept;
}

// Every edge of the faces `of`, sampled finely.
std::vector<EdgeSamples> edge_samples_of(const std::vector<platform::Ptr<platform::BRepFace>>& of) {
  std::vector<EdgeSamples> out;
  KeptEdgeSamples& kept = kept_edge_samples();
  for (const auto& face : of) {
    if (kept.scopes == 0 || !face) {
      add_edge_samples(face, out);
      continue;
    }
    auto it = kept.by_face.find(face.get());
    if (it == kept.by_face.end()) {
      std::vector<EdgeSamples> lines;
      add_edge_samples(face, lines);
      it = kept.by_face.emplace(face.get(), std::make_pair(face, std::move(lines))).first;
    }
    out.insert(out.end(), it->second.second.begin(), it->second.second.end());
  }
  return out;
}

// The nearest point of the edges `of` to p within `reach`, and its distance (`reach` when none).
std::pair<std::optional<Vec3>, double> nearest_on(const std::vector<EdgeSamples>& of, const Vec3& p, double reach) {
  std::optional<Vec3> at;
  double best = reach;
  for (const EdgeSamples& line : of) {
    bool inside = true;
    for (int a = 0; a < 3; ++a) inside = inside && p[a] >= line.lo[a] - best && p[a] <= line.hi[a] + best;
    if (!inside) continue;
    const PolylineClosestPoint q = closest_within(line, p, best);
    if (q.found && q.dist <= best) {
      best = q.dist;
      at = q.point;
    }
  }
  return std::pair{at, best};
}

// A vertex of a cage moved onto an edge, with where it and its twin before follow compensation
// stood before.
struct PinnedVertex {
  std::size_t at = 0;  // position in the cage's vertices
  CagePoint was{};
  std::optional<CagePoint> raw_was;
};

// The quad pairs of `cage` that cross one another as the output contract counts crossings.
std::set<std::pair<long long, long long>> crossing_pairs(const QuadObjBuilder& cage) {
  const zr_vantro_engine::SelfIntersectionReport report = cage_crossings(cage, PIN_CROSSING_HITS);
  std::set<std::pair<long long, long long>> out(report.intersections.begin(), report.intersections.end());
  for (const long long q : report.self_crossing_quads) out.emplace(q, q);
  return out;
}

// Puts back the vertices of `moves` (moved onto an edge in `cage`, and their twins in `raw`) that
// stand on quads the moves left crossing other quads of the cage: a rim pinned onto an edge by a
// few thousandths of a centimetre turns the small cells of a narrow neck beside it through their
// neighbours, and a cage that crosses itself is refused whatever the faces built beside it take.
// Returns how many went back.
std::size_t unpin_where_crossing(QuadObjBuilder& cage, QuadObjBuilder* raw, const std::vector<PinnedVertex>& moves) {
  if (moves.empty()) return 0;
  std::set<std::pair<long long, long long>> after = crossing_pairs(cage);
  if (after.empty()) return 0;
  // A crossing the moves made has a quad on a moved vertex: where every crossing found lies
  // elsewhere (and the search read them all), the moves made none, and the search without them
  // is spared.
  if (after.size() < static_cast<std::size_t>(PIN_CROSSING_HITS)) {
    std::set<std::int64_t> moved_ids;
    for (const PinnedVertex& m : moves) moved_ids.insert(static_cast<std::int64_t>(m.at) + 1);
    const auto on_moved = [&](long long q) {
      for (const std::int64_t id : cage.quads[static_cast<std::size_t>(q)].second)
        if (moved_ids.count(id)) return true;
      return false;
    };
    if (std::none_of(after.begin(), after.end(),
                     [&](const auto& pair) { return on_moved(pair.first) || on_moved(pair.second); }))
      return 0;
  }
  const auto restore = [&](const PinnedVertex& m) {
    cage.vertices[m.at] = m.was;
    if (raw && m.raw_was) raw->vertices[m.at] = *m.raw_was;
  };
  // The crossings there were before the moves stay as they were.
  std::vector<CagePoint> pinned_at;
  for (const PinnedVertex& m : moves) pinned_at.push_back(cage.vertices[m.at]);
  for (const PinnedVertex& m : moves) cage.vertices[m.at] = m.was;
  const std::set<std::pair<long long, long long>> before = crossing_pairs(cage);
  for (std::size_t k = 0; k < moves.size(); ++k) cage.vertices[moves[k].at] = pinned_at[k];
  std::vector<bool> back(moves.size(), false);
  std::size_t count = 0;
  for (int round = 0; round < PIN_UNDO_ROUNDS; ++round) {
    std::set<long long> crossing_quads;
    for (const auto& pair : after)
      if (!before.count(pair)) crossing_quads.insert({pair.first, pair.second});
    if (crossing_quads.empty()) break;
    std::set<std::int64_t> on_them;
    for (const long long q : crossing_quads)
      for (const std::int64_t id : cage.quads[static_cast<std::size_t>(q)].second) on_them.insert(id - 1);
    std::size_t undone = 0;
    for (std::size_t k = 0; k < moves.size(); ++k)
      if (!back[k] && on_them.count(static_cast<std::int64_t>(moves[k].at))) {
        restore(moves[k]);
        back[k] = true;
        ++undone;
      }
    if (undone == 0) break;
    count += undone;
    after = crossing_pairs(cage);
  }
  return count;
}

}  // namespace

std::size_t _pin_rims_to_face_edges(QuadObjBuilder& cage, QuadObjBuilder* raw,
                                   const std::vector<std::pair<zr_vantro_engine::QuadMesh*, zr_vantro_engine::QuadMesh*>>& more,
                                   const std::vector<platform::Ptr<platform::BRepFace>>& faces, double on_rim_tol,
                                   const std::vector<platform::Ptr<platform::BRepFace>>& beside) {
  if (raw && raw->vertices.size() != cage.vertices.size()) raw = nullptr;
  const std::vector<EdgeSamples> lines = edge_samples_of(faces);
  const std::vector<EdgeSamples> other_lines = edge_samples_of(beside);
  // A vertex moves to the nearest point of the nearest edge it lies on; vertices of several
  // cages at one place move alike, so they stay at one place.
  std::size_t moved = 0;
  // The cage's vertices that moved, with where they and their twins stood.
  std::vector<PinnedVertex> cage_moves;
  auto pin = [&](auto& verts, auto* raw_verts, const auto& quads, std::int64_t first_id,
                 std::vector<PinnedVertex>* moves = nullptr) {
  // Each rim vertex with the shortest rim edge at it.
  std::map<std::int64_t, double> spacing;
  for (const auto& [a, b] : rim_edges(quads, first_id)) {
    const auto& pa = verts[static_cast<std::size_t>(a)];
    const auto& pb = verts[static_cast<std::size_t>(b)];
    const double length = _dist(Vec3{pa[0], pa[1], pa[2]}, Vec3{pb[0], pb[1], pb[2]});
    for (const std::int64_t id : {a, b}) {
      const auto [it, fresh] = spacing.emplace(id, length);
      if (!fresh) it->second = std::min(it->second, length);
    }
  }
  for (const auto& [id, step] : spacing) {
    auto& c = verts[static_cast<std::size_t>(id)];
    // Measured where the rim was built, before follow compensation moved it off the edge: the
    // compensated vertex goes back onto the edge with its twin.
    const auto& built = raw_verts ? (*raw_verts)[static_cast<std::size_t>(id)] : c;
    const Vec3 p{built[0], built[1], built[2]};
    // Never further than a fraction of the rim's own step: on a face narrower than the
    // tolerance, the vertices of its other sides lie that close to the shared edge too, and
    // pinned onto it they fold the cage.
    const double tol = std::min(_on_edge_tol(on_rim_tol, step), PIN_RIM_STEP_FRACTION * step);
    const auto [target, best] = nearest_on(lines, p, tol);
    if (!target || (*target == p && c[0] == p[0] && c[1] == p[1] && c[2] == p[2])) continue;
    // A vertex between this edge and a nearer edge of a face beside them that runs apart from
    // it (the other side of a strip narrower than the step, a wall's cage standing on it), off
    // both and facing them on either side, lies on that edge's side: it stays for that face.
    if (const auto [other, d] = nearest_on(other_lines, p, best); other && d < best && d > 0.1 * best) {
      const bool between = _dot(_sub(*target, p), _sub(*other, p)) < -0.5 * best * d;
      const auto [back, apart] = nearest_on(lines, *other, kInf);
      if (between && back && apart > best) continue;
    }
    if (moves)
      moves->push_back(PinnedVertex{static_cast<std::size_t>(id), CagePoint{c[0], c[1], c[2]},
                                    raw_verts ? std::optional<CagePoint>((*raw_verts)[static_cast<std::size_t>(id)])
                                              : std::nullopt});
    for (int a = 0; a < 3; ++a) c[static_cast<std::size_t>(a)] = (*target)[static_cast<std::size_t>(a)];
    if (raw_verts) (*raw_verts)[static_cast<std::size_t>(id)] = c;
    ++moved;
  }
  };
  pin(cage.vertices, raw ? &raw->vertices : nullptr, quads_of(cage), 1, &cage_moves);
  if (const std::size_t back = unpin_where_crossing(cage, raw, cage_moves); back > 0) {
    moved -= back;
    _log(fmt::format("VANTRO shared rims: {} rim vertices stay where they were built: moved onto the edges, they "
                     "turn the cells beside them through other cells of their cage",
                     back));
  }
  for (const auto& [mesh, raw_mesh] : more)
    if (mesh) pin(mesh->verts, raw_mesh && raw_mesh->verts.size() == mesh->verts.size() ? &raw_mesh->verts : nullptr, mesh->quads, 0);
  return moved;
}

namespace {

// The edges of a face's outer loop, `coedges` in their order round it, each sampled on the face
// (`ev`); no value where one gives fewer than two samples, or where they do not follow on from one
// another round the loop within `on_rim_tol` (EDGE_TOLERANCE_FLOOR at least).
std::optional<std::vector<std::vector<Vec3>>> loop_edges(const std::vector<platform::Ptr<platform::BRepCoEdge>>& coedges,
                                                         const platform::Ptr<platform::SurfaceEvaluator>& ev,
                                                         double on_rim_tol) {
  std::vector<std::vector<Vec3>> edges;
  for (const auto& coedge : coedges) {
    const CoedgeSamples s = _sample_coedge_uv(coedge, ev, kEdgeSamples);
    if (s.pts.size() < 2) return std::nullopt;
    edges.push_back(s.pts);
  }
  for (std::size_t k = 0; k < edges.size(); ++k)
    if (_dist(edges[k].back(), edges[(k + 1) % edges.size()].front()) > std::max(on_rim_tol, EDGE_TOLERANCE_FLOOR))
      return std::nullopt;
  return edges;
}

// The point of the face (its surface `ev`) at the parameter nearest `p`, where that parameter
// lies on the face; no value elsewhere.
std::optional<Vec3> on_face_near(const platform::Ptr<platform::SurfaceEvaluator>& ev, const Vec3& p) {
  return absorb_failure(
      [&]() -> std::optional<Vec3> {
        platform::Ptr<platform::Point2D> uv;
        platform::Ptr<platform::Point3D> q;
        if (!ev->getParameterAtPoint(platform::Point3D::create(p[0], p[1], p[2]), uv) || !uv ||
            !ev->isParameterOnFace(uv))
          return std::nullopt;
        if (!ev->getPointAtParameter(uv, q) || !q) return std::nullopt;
        return _p3(q);
      },
      std::optional<Vec3>());
}

// Each of `passes` moves every inner node of `grid` to the middle of its neighbours across the
// rows, onto the face; a node whose middle lies off the face stays where it was.
void even_out_rows(PointGrid& grid, const platform::Ptr<platform::SurfaceEvaluator>& ev, std::size_t passes) {
  const std::size_t nv = grid.size() - 1, nu = grid.front().size() - 1;
  for (std::size_t pass = 0; pass < passes && nu > 1 && nv > 1; ++pass) {
    PointGrid next = grid;
    for (std::size_t j = 1; j < nv; ++j)
      for (std::size_t i = 1; i < nu; ++i)
        if (const std::optional<Vec3> on_face = on_face_near(ev, _scale(_add(grid[j - 1][i], grid[j + 1][i]), 0.5)))
          next[j][i] = *on_face;
    grid = std::move(next);
  }
}

// Where the inner node (j, i) of `grid` goes in one pass of the inverse-harmonic (Winslow)
// smoothing: the blend of its neighbours weighted by how the grid stretches across and along its
// rows there. Unlike the mean of its neighbours, whose fixed point leans past a concave stretch
// of a side, it keeps each row's cells on the face's side of their neighbours.
Vec3 winslow_point(const PointGrid& grid, std::size_t j, std::size_t i) {
  const Vec3 d_i = _scale(_sub(grid[j][i + 1], grid[j][i - 1]), 0.5);
  const Vec3 d_j = _scale(_sub(grid[j + 1][i], grid[j - 1][i]), 0.5);
  const double alpha = _dot(d_j, d_j), gamma = _dot(d_i, d_i), beta = _dot(d_i, d_j);
  if (!(alpha + gamma > 0.0)) return grid[j][i];
  const Vec3 along = _scale(_add(grid[j][i + 1], grid[j][i - 1]), alpha);
  const Vec3 across = _scale(_add(grid[j + 1][i], grid[j - 1][i]), gamma);
  const Vec3 cross = _scale(_sub(_add(grid[j + 1][i + 1], grid[j - 1][i - 1]), _add(grid[j - 1][i + 1], grid[j + 1][i - 1])),
                            -0.5 * beta);
  return _scale(_add(_add(along, across), cross), 0.5 / (alpha + gamma));
}

// The passes that relax a folded grid, how often its folds are counted meanwhile, and after how
// many counts in a row that find no fewer folds than the fewest before it the relaxing stops.
constexpr std::size_t FOLD_RELAX_PASSES = 240;
constexpr std::size_t FOLD_RELAX_CHECK_EVERY = 8;
constexpr std::size_t FOLD_RELAX_COUNTS_WITHOUT_GAIN = 3;

// A Coons blend folds where a side runs back across the way its rows go (the step of a stepped
// outline taken into one side, its wall across the rows beside it): the columns from the
// opposite side's nodes lean past the step and the cells next to the wall turn over. Where
// `grid` folds, its inner nodes are relaxed by Winslow passes on the face until no cell pair
// folds, the passes run out, or the folds stop going down (a grid whose sides cannot bound an
// unfolded one); the sides stay as they are. A node whose new place the face does not hold stays.
void relax_where_folded(PointGrid& grid, const platform::Ptr<platform::SurfaceEvaluator>& ev, double fit_tol_cm) {
  const std::size_t nv = grid.size() - 1, nu = grid.front().size() - 1;
  const long long folds = nu < 2 || nv < 2 ? 0 : _grid_fold_count(grid, fit_tol_cm).first;
  if (folds == 0) return;
  long long fewest = folds, left = folds;
  std::size_t pass = 0, without_gain = 0;
  while (left > 0 && pass < FOLD_RELAX_PASSES && without_gain < FOLD_RELAX_COUNTS_WITHOUT_GAIN) {
    PointGrid next = grid;
    for (std::size_t j = 1; j < nv; ++j)
      for (std::size_t i = 1; i < nu; ++i)
        if (const std::optional<Vec3> on_face = on_face_near(ev, winslow_point(grid, j, i))) next[j][i] = *on_face;
    grid = std::move(next);
    if (++pass % FOLD_RELAX_CHECK_EVERY != 0) continue;
    left = _grid_fold_count(grid, fit_tol_cm).first;
    without_gain = left < fewest ? 0 : without_gain + 1;
    fewest = std::min(fewest, left);
  }
  _log(fmt::format("VANTRO shared rims: a {}x{} grid on the rim vertices folded {} cell pair(s); relaxed over {} "
                   "passes: {} left",
                   nu, nv, folds, pass, left));
}

// The most edges of a loop whose sides may start where its edges meet smoothly: every four of its
// junctions are weighed.
constexpr std::size_t MOST_EDGES_ROUND_SMOOTH_CORNERS = 24;

// Of the four-corner sets `sets` (positions in `edges`, a loop's edges in order, each where a
// side starts), the one whose opposite sides come nearest one length, each pair measured by its
// difference over its sum; no value where there is none.
std::optional<std::array<std::size_t, 4>> nearest_opposite_lengths(
    const std::vector<std::vector<Vec3>>& edges, const std::vector<std::array<std::size_t, 4>>& sets) {
  // The length of the loop from the start of edge a to the start of edge b, round past its end
  // where b comes before a.
  const std::size_t count = edges.size();
  std::vector<double> length(count);
  for (std::size_t k = 0; k < count; ++k) length[k] = _polyline_length3(edges[k]);
  const auto run = [&](std::size_t a, std::size_t b) {
    double sum = 0.0;
    for (std::size_t e = a; e != b; e = (e + 1) % count) sum += length[e];
    return sum;
  };
  const auto mismatch = [](double x, double y) { return x + y > 0.0 ? std::fabs(x - y) / (x + y) : 0.0; };
  std::optional<std::array<std::size_t, 4>> best;
  double best_mismatch = kInf;
  for (const std::array<std::size_t, 4>& at : sets) {
    const double m = mismatch(run(at[0], at[1]), run(at[2], at[3])) + mismatch(run(at[1], at[2]), run(at[3], at[0]));
    if (m < best_mismatch) {
      best_mismatch = m;
      best = at;
    }
  }
  return best;
}

// The four of the sharp corners `sharp` (positions in `edges`, a loop's edges in order, where
// an edge starts at a sharp turn) that start the grid's sides: all four of a loop of four such
// corners; of more, the four whose opposite sides come nearest one length. An L-shaped face
// then runs as a bent band from end to end, its outer corner inside one side and its inner turn
// inside the other, rather than as a square whose one side doubles back round the whole arm.
// A loop of more than four edges with fewer sharp corners (a rectangle with a corner rounded
// off by a fillet: three sharp corners, the fillet's arc meeting the edges beside it smoothly)
// keeps every sharp corner and starts its other sides where its edges meet smoothly, again the
// four whose opposite sides come nearest one length. No value for a loop of fewer than four
// edges, of four or of more than MOST_EDGES_ROUND_SMOOTH_CORNERS edges where its corners are
// too few, or more than `most` corners.
std::optional<std::array<std::size_t, 4>> four_corners(const std::vector<std::vector<Vec3>>& edges,
                                                       const std::vector<std::size_t>& sharp, std::size_t most) {
  const std::size_t n = sharp.size();
  if (n > std::max<std::size_t>(4, most)) return std::nullopt;
  if (n == 4) return std::array<std::size_t, 4>{sharp[0], sharp[1], sharp[2], sharp[3]};
  // The places a side may start at: the sharp corners, or every junction where they are too few.
  std::vector<std::size_t> starts = sharp;
  if (n < 4) {
    if (edges.size() <= 4 || edges.size() > MOST_EDGES_ROUND_SMOOTH_CORNERS) return std::nullopt;
    starts.resize(edges.size());
    for (std::size_t k = 0; k < edges.size(); ++k) starts[k] = k;
  }
  const auto has_sharp = [&](const std::array<std::size_t, 4>& at) {
    return std::all_of(sharp.begin(), sharp.end(),
                       [&](std::size_t k) { return std::find(at.begin(), at.end(), k) != at.end(); });
  };
  std::vector<std::array<std::size_t, 4>> sets;
  const std::size_t m = starts.size();
  for (std::size_t a = 0; a < m; ++a)
    for (std::size_t b = a + 1; b < m; ++b)
      for (std::size_t c = b + 1; c < m; ++c)
        for (std::size_t d = c + 1; d < m; ++d) {
          const std::array<std::size_t, 4> at{starts[a], starts[b], starts[c], starts[d]};
          if (n >= 4 || has_sharp(at)) sets.push_back(at);
        }
  return nearest_opposite_lengths(edges, sets);
}

// A side that starts where two edges meet smoothly (`k`, a position in `edges`, the loop's edges
// in order) starts at the rim point of `rim` nearest that junction instead, where it lies within
// half its longest rim edge and on the loop: the grid's corner is then that cage's vertex, which
// follow compensation moves with the cage's rim, not a vertex of the grid's own at the junction,
// which would stay on the edge while the rim beside it moves off. The junction moves to the point
// of the loop nearest that rim point, the edge before it or after it the longer for it.
void start_side_at_rim_point(std::vector<std::vector<Vec3>>& edges, std::size_t k, const CageRim& rim,
                             double on_rim_tol) {
  const std::size_t prev = (k + edges.size() - 1) % edges.size();
  const Vec3 at = edges[k].front();
  std::optional<std::size_t> nearest;
  double best = kInf;
  for (std::size_t r = 0; r < rim.points.size(); ++r) {
    const double d = _dist(rim.points[r], at);
    if (rim.spacing[r] > 0.0 && d < best) {
      best = d;
      nearest = r;
    }
  }
  if (!nearest || best <= kSamePlace) return;
  // Its step there: the longest rim edge at it (the cells of a cage grow away from a rim point
  // whose shortest edge runs into a fillet's finer cells).
  double step = 0.0;
  for (const auto& [a, b] : rim.edges)
    if (a == *nearest || b == *nearest) step = std::max(step, _dist(rim.points[a], rim.points[b]));
  if (best > 0.5 * step) return;
  const Vec3& p = rim.points[*nearest];
  const auto line_of = [](const std::vector<Vec3>& pts) {
    EdgeLine l;
    l.pts = pts;
    l.arc = _polyline_cumulative_lengths(pts);
    return l;
  };
  const EdgeLine before = line_of(edges[prev]), after = line_of(edges[k]);
  const auto [d_before, a_before] = before.project(p);
  const auto [d_after, a_after] = after.project(p);
  if (std::min(d_before, d_after) > _on_edge_tol(on_rim_tol, rim.spacing[*nearest])) return;
  // The points of `line` before arc length `a`, and those after it, each run ending or starting
  // at its point there.
  const auto split = [](const EdgeLine& line, double a) {
    const Vec3 q = line.at(a);
    std::pair<std::vector<Vec3>, std::vector<Vec3>> parts;
    for (std::size_t i = 0; i < line.pts.size(); ++i)
      if (line.arc[i] < a - kSamePlace) parts.first.push_back(line.pts[i]);
    parts.first.push_back(q);
    parts.second.push_back(q);
    for (std::size_t i = 0; i < line.pts.size(); ++i)
      if (line.arc[i] > a + kSamePlace) parts.second.push_back(line.pts[i]);
    return parts;
  };
  if (d_after <= d_before) {
    if (a_after <= kSamePlace || a_after >= after.length() - kSamePlace) return;
    auto [head, tail] = split(after, a_after);
    edges[prev].insert(edges[prev].end(), head.begin() + 1, head.end());
    edges[k] = std::move(tail);
  } else {
    if (a_before <= kSamePlace || a_before >= before.length() - kSamePlace) return;
    auto [head, tail] = split(before, a_before);
    tail.insert(tail.end(), edges[k].begin() + 1, edges[k].end());
    edges[prev] = std::move(head);
    edges[k] = std::move(tail);
  }
}

// Takes out of `side` each corner of the faces that no cage marks (a node on a rim point of no
// step) between two nodes that a rim edge of `rim` joins: that cage's rim runs past it without a
// vertex (a fillet's arc meeting a straight edge smoothly beside the fillet's cage), and a vertex
// of the side's own there would stand on the chord of that cage's rim edge.
void drop_corners_on_rim_edges(Side& side, const CageRim& rim) {
  for (std::size_t i = 1; i + 1 < side.nodes.size();) {
    const SideNode& n = side.nodes[i];
    if (n.rim && !(rim.spacing[*n.rim] > 0.0) && joined(rim, side.nodes[i - 1], side.nodes[i + 1]))
      side.nodes.erase(side.nodes.begin() + static_cast<std::ptrdiff_t>(i));
    else
      ++i;
  }
}

// What a grid laid on four sides is asked for (as _grid_on_cage_rims takes it).
struct SideGridAsked {
  std::int64_t u_div, v_div;
  double on_rim_tol, fit_tol_cm;
  bool without_rims, chained_sides;
  std::size_t smoothing_passes;
  double own_step;
  bool transition_rows = false;
};

// Where a side keeps more vertices than the side opposite it can take, both on cages' rims: the
// side (0 bottom, 1 right, 2 top, 3 left) and, for each cell of the opposite side's count in the
// grid's order along it, whether the row next to that side splits it into three.
struct SideTransition {
  std::size_t fine = 0;
  std::vector<bool> split;
};

// Whether the longest step of the side lies on a cage's rim: splitting it would give the side a
// vertex that the cage there lacks.
bool longest_step_covered(const Side& side) {
  std::size_t pick = 0;
  double longest = -1.0;
  for (std::size_t i = 0; i < side.steps(); ++i)
    if (const double d = _dist(side.nodes[i].p, side.nodes[i + 1].p); d > longest) {
      longest = d;
      pick = i;
    }
  return side.covered[pick];
}

// Gives opposite sides (0 and 2, 1 and 3, running against each other) one count: a side that no
// rim divides follows the other's spacing (both: `own_div` cells), and a side with fewer vertices
// splits its longest steps. With `transitions`, where both lie on cages' rims and the side with
// fewer would have to split a step that a cage's rim covers, it keeps its vertices and the side
// with more keeps its own: the grid goes over to its count in the row next to it (the first pair
// that needs one; the count with fewer splits once more where the two differ by an odd number,
// and the other count may be no more than three times it).
std::optional<SideTransition> equal_opposite_counts(std::array<Side, 4>& sides, const std::array<EdgeLine, 4>& lines,
                                                    const std::array<std::int64_t, 2>& own_div, bool transitions) {
  std::optional<SideTransition> out;
  for (std::size_t a = 0; a < 2; ++a) {
    Side& x = sides[a];
    Side& y = sides[a + 2];
    if (!x.takes_rim && !y.takes_rim) {
      spread_evenly(x, lines[a], even_fractions(static_cast<std::size_t>(own_div[a])));
      spread_evenly(y, lines[a + 2], even_fractions(static_cast<std::size_t>(own_div[a])));
      continue;
    }
    auto mirrored = [](const Side& s, const EdgeLine& line) {
      std::vector<double> f;
      for (auto it = s.nodes.rbegin(); it != s.nodes.rend(); ++it) f.push_back(1.0 - it->a / line.length());
      return f;
    };
    if (!y.takes_rim) {
      spread_evenly(y, lines[a + 2], mirrored(x, lines[a]));
      continue;
    }
    if (!x.takes_rim) {
      spread_evenly(x, lines[a], mirrored(y, lines[a + 2]));
      continue;
    }
    const bool x_fewer = x.steps() < y.steps();
    Side& coarse = x_fewer ? x : y;
    const Side& fine = x_fewer ? y : x;
    const EdgeLine& coarse_line = x_fewer ? lines[a] : lines[a + 2];
    while (coarse.steps() < fine.steps() && !longest_step_covered(coarse)) split_longest(coarse, coarse_line);
    if (transitions && !out && coarse.steps() < fine.steps()) {
      if ((fine.steps() - coarse.steps()) % 2 != 0) split_longest(coarse, coarse_line);
      if (fine.steps() <= 3 * coarse.steps()) {
        // The side's own order against the grid's: sides 2 and 3 run against it.
        const std::size_t fine_side = x_fewer ? a + 2 : a;
        std::vector<bool> split = _split_cells(coarse.steps(), (fine.steps() - coarse.steps()) / 2);
        if (!x_fewer) std::reverse(split.begin(), split.end());
        out = SideTransition{fine_side, std::move(split)};
        continue;
      }
    }
    while (x.steps() < y.steps()) split_longest(x, lines[a]);
    while (y.steps() < x.steps()) split_longest(y, lines[a + 2]);
  }
  return out;
}

// The Coons blend of the four sides (bottom c0 -> c1, right c1 -> c2, top c3 -> c2, left
// c0 -> c3), its inner nodes on the face; no value where one has no point of the face.
std::optional<PointGrid> coons_on_face(const std::vector<Vec3>& bottom, const std::vector<Vec3>& right,
                                       const std::vector<Vec3>& top, const std::vector<Vec3>& left,
                                       const platform::Ptr<platform::SurfaceEvaluator>& ev) {
  const std::size_t nu = bottom.size() - 1, nv = right.size() - 1;
  const std::vector<double> fb = chord_fractions(bottom), ft = chord_fractions(top), fl = chord_fractions(left),
                            fr = chord_fractions(right);
  PointGrid grid(nv + 1, std::vector<Vec3>(nu + 1));
  for (std::size_t i = 0; i <= nu; ++i) {
    grid[0][i] = bottom[i];
    grid[nv][i] = top[i];
  }
  for (std::size_t j = 0; j <= nv; ++j) {
    grid[j][0] = left[j];
    grid[j][nu] = right[j];
  }
  for (std::size_t j = 1; j < nv; ++j)
    for (std::size_t i = 1; i < nu; ++i) {
      const double s = 0.5 * (fb[i] + ft[i]), t = 0.5 * (fl[j] + fr[j]);
      const Vec3 p = _coons_point_at(bottom, top, left, right, static_cast<long long>(i), static_cast<long long>(j),
                                     s, t);
      // Onto the face: the nearest point of its surface.
      const std::optional<Vec3> on_face =
          absorb_failure([&] { return _surface_point_nearest(ev, p); }, std::optional<Vec3>());
      if (!on_face) return std::nullopt;
      grid[j][i] = *on_face;
    }
  return grid;
}

// The vertices of the side `fine` (in the grid's order along it) that stand at the ends of the
// cells of the count opposite it: each cell that splits spans three of its steps.
std::vector<Vec3> coarse_ends(const std::vector<Vec3>& fine, const std::vector<bool>& split) {
  std::vector<Vec3> out{fine.front()};
  std::size_t at = 0;
  for (const bool s : split) {
    at += s ? 3 : 1;
    out.push_back(fine.at(at));
  }
  return out;
}

// Whether the quad `q` turns the same way as `normal` at each corner, and is no sliver.
bool sound_beside(const std::array<Vec3, 4>& q, const Vec3& normal, double fit_tol_cm) {
  for (std::size_t k = 0; k < 4; ++k) {
    const Vec3& v = q[k];
    if (_dot(_cross(_sub(q[(k + 1) % 4], v), _sub(q[(k + 3) % 4], v)), normal) <= 0.0) return false;
  }
  return _quad_geom_ok(std::vector<Vec3>(q.begin(), q.end()), fit_tol_cm);
}

// Ends `grid` (laid with the coarse ends of the side `t.fine` as that side) one row short of that
// side and lays the row from its new border to the side's own vertices `fine` (in the grid's
// order): a cell that does not split is one quad, one that does is four, round two nodes half way
// across the row under the side's two extra vertices, on the face. False where the grid has
// fewer than two rows across, a node is none of the face's, or a quad of the row would turn
// against the cell it replaces or be a sliver; the grid is then as it was.
bool lay_transition(FallbackGrid& g, const SideTransition& t, const std::vector<Vec3>& fine,
                    const platform::Ptr<platform::SurfaceEvaluator>& ev, double fit_tol_cm) {
  PointGrid& grid = g.grid;
  const std::size_t nv = grid.size() - 1, nu = grid.front().size() - 1;
  const bool rows = t.fine % 2 == 0;
  if ((rows ? nv : nu) < 2 || t.split.size() != (rows ? nu : nv)) return false;
  // The node `depth` rows in from the side at `k` along it.
  const auto node = [&](std::size_t k, std::size_t depth) -> const Vec3& {
    switch (t.fine) {
      case 0: return grid[depth][k];
      case 2: return grid[nv - depth][k];
      case 3: return grid[k][depth];
      default: return grid[k][nu - depth];
    }
  };
  // The normal of the grid's cell at `k` next to the side, as its cells wind.
  const auto cell_normal = [&](std::size_t k) {
    const std::size_t j = t.fine == 0 ? 0 : t.fine == 2 ? nv - 1 : k;
    const std::size_t i = rows ? k : t.fine == 3 ? 0 : nu - 1;
    return _cross(_sub(grid[j + 1][i + 1], grid[j][i]), _sub(grid[j + 1][i], grid[j][i + 1]));
  };
  std::vector<std::array<Vec3, 4>> band;
  const auto add = [&](std::array<Vec3, 4> q, const Vec3& normal) {
    const Vec3 n = _cross(_sub(q[2], q[0]), _sub(q[3], q[1]));
    if (_dot(n, normal) < 0.0) q = {q[0], q[3], q[2], q[1]};
    if (!sound_beside(q, normal, fit_tol_cm)) return false;
    band.push_back(q);
    return true;
  };
  std::size_t f = 0;
  for (std::size_t k = 0; k < t.split.size(); ++k) {
    const Vec3& l0 = node(k, 1);
    const Vec3& l1 = node(k + 1, 1);
    const Vec3 normal = cell_normal(k);
    if (!t.split[k]) {
      if (!add({l0, l1, fine[f + 1], fine[f]}, normal)) return false;
      ++f;
      continue;
    }
    std::array<Vec3, 2> mid;
    for (std::size_t m = 0; m < 2; ++m) {
      const Vec3 under = _lerp3(l0, l1, static_cast<double>(m + 1) / 3.0);
      const std::optional<Vec3> p = absorb_failure(
          [&] { return _surface_point_nearest(ev, _scale(_add(under, fine[f + m + 1]), 0.5)); }, std::optional<Vec3>());
      if (!p) return false;
      mid[m] = *p;
    }
    if (!add({l0, mid[0], fine[f + 1], fine[f]}, normal) || !add({mid[0], mid[1], fine[f + 2], fine[f + 1]}, normal) ||
        !add({mid[1], l1, fine[f + 3], fine[f + 2]}, normal) || !add({l0, l1, mid[1], mid[0]}, normal))
      return false;
    f += 3;
  }
  switch (t.fine) {
    case 0: grid.erase(grid.begin()); break;
    case 2: grid.pop_back(); break;
    case 3: for (auto& row : grid) row.erase(row.begin()); break;
    default: for (auto& row : grid) row.pop_back(); break;
  }
  g.band = std::move(band);
  return true;
}

// The grid of `face` (its surface `ev`) whose four sides run along `lines`, corner to corner
// round its outline, on the rim vertices of `rim` there: _grid_on_cage_rims once the sides are
// found.
std::optional<FallbackGrid> grid_on_sides(const platform::Ptr<platform::BRepFace>& face,
                                          const platform::Ptr<platform::SurfaceEvaluator>& ev,
                                          const std::array<EdgeLine, 4>& lines, const CageRim& rim,
                                          const SideGridAsked& asked) {
  // Plain names, not a structured binding: lambdas below capture them.
  const std::int64_t u_div = asked.u_div, v_div = asked.v_div;
  const double on_rim_tol = asked.on_rim_tol, fit_tol_cm = asked.fit_tol_cm, own_step = asked.own_step;
  const bool without_rims = asked.without_rims, chained_sides = asked.chained_sides;
  const std::size_t smoothing_passes = asked.smoothing_passes;
  Vec3 lo{kInf, kInf, kInf}, hi{-kInf, -kInf, -kInf};
  for (const EdgeLine& line : lines) {
    if (line.pts.size() < 2 || !(line.length() > 0.0)) return std::nullopt;
    for (const Vec3& p : line.pts)
      for (int a = 0; a < 3; ++a) {
        lo[a] = std::min(lo[a], p[a]);
        hi[a] = std::max(hi[a], p[a]);
      }
  }
  // A face with an edge no longer than a few times the tolerance (a sliver between two larger
  // faces) would have rim points within the tolerance of both ends of that edge: on such a face
  // a rim point is taken within an eighth of its shortest edge at most, which still finds the
  // rims the closed regions' neighbours were pinned onto its edges with.
  double shortest = kInf;
  for (const EdgeLine& l : lines) shortest = std::min(shortest, l.length());
  const double cap = shortest > 4.0 * on_rim_tol ? kInf : shortest / 8.0;
  const auto taken_within = [&](double spacing) { return std::min(_on_edge_tol(on_rim_tol, spacing), cap); };

  // The rim points on each edge, and the rim point at each corner.
  std::array<std::vector<std::pair<double, std::size_t>>, 4> on;
  std::array<std::optional<std::size_t>, 4> corner;
  std::array<double, 4> corner_dist{kInf, kInf, kInf, kInf};
  for (std::size_t r = 0; r < rim.points.size(); ++r) {
    const Vec3& p = rim.points[r];
    const double tol = taken_within(rim.spacing[r]);
    bool inside = true;
    for (int a = 0; a < 3; ++a) inside = inside && p[a] >= lo[a] - tol && p[a] <= hi[a] + tol;
    if (!inside) continue;
    for (std::size_t k = 0; k < 4; ++k) {
      const double dc = _dist(p, lines[k].pts.front());
      if (dc <= tol && dc < corner_dist[k]) {
        corner_dist[k] = dc;
        corner[k] = r;
      }
      const auto [d, a] = lines[k].project(p);
      if (d <= tol && a > tol && a < lines[k].length() - tol) on[k].emplace_back(a, r);
    }
  }
  if (!without_rims && std::all_of(on.begin(), on.end(), [](const auto& v) { return v.empty(); })) return std::nullopt;

  for (std::size_t k = 0; k < 4; ++k) std::sort(on[k].begin(), on[k].end());
  // Where a cage's rim runs past a corner of a face of more than four edges with no vertex there
  // (a plate whose outline runs on smoothly where the face's side turns, or where the face ends
  // beside another face of its region), the corner goes onto that rim's chord from the nearest
  // rim point on either side of it: at its own place, off the chord, the face's quads there
  // would cross the cage's. The chord must pass the corner (its nearest point inside it) within
  // half its length.
  std::array<std::optional<std::pair<Vec3, std::pair<std::size_t, std::size_t>>>, 4> laid_corner;
  if (chained_sides) {
    std::vector<std::vector<std::size_t>> around(rim.points.size());
    for (const auto& [a, b] : rim.edges) {
      around[a].push_back(b);
      around[b].push_back(a);
    }
    for (std::size_t c = 0; c < 4; ++c) {
      const std::size_t prev = (c + 3) % 4;
      if (corner[c]) continue;
      const Vec3& at = lines[c].pts.front();
      double best = kInf;
      std::vector<std::size_t> ends;
      if (!on[prev].empty()) ends.push_back(on[prev].back().second);
      if (!on[c].empty()) ends.push_back(on[c].front().second);
      for (const std::size_t x : ends)
        for (const std::size_t y : around[x]) {
          const Vec3& a = rim.points[x];
          const Vec3& b = rim.points[y];
          const Vec3 q = _closest_point_on_segment3(at, a, b);
          const double d = _dist(at, q);
          if (_dist(q, a) <= kSamePlace || _dist(q, b) <= kSamePlace || d > 0.5 * _dist(a, b) || d >= best) continue;
          best = d;
          laid_corner[c].emplace(q, std::pair{std::min(x, y), std::max(x, y)});
        }
    }
  }

  // The cells along a side that no rim divides, `div` at least, and about `own_step` long.
  const auto own_cells = [own_step](std::int64_t div, double length) {
    const std::int64_t by_step = own_step > 0.0 ? std::llround(length / own_step) : 0;
    return std::max<std::int64_t>({2, div, by_step});
  };
  std::array<Side, 4> sides;
  for (std::size_t k = 0; k < 4; ++k) {
    Side& side = sides[k];
    const std::size_t next = (k + 1) % 4;
    auto corner_node = [&](std::size_t c, double a) {
      if (corner[c]) return SideNode{rim.points[*corner[c]], a, corner[c], std::nullopt};
      if (laid_corner[c]) return SideNode{laid_corner[c]->first, a, std::nullopt, laid_corner[c]->second};
      return SideNode{lines[c].pts.front(), a, std::nullopt, std::nullopt};
    };
    side.nodes.push_back(corner_node(k, 0.0));
    for (const auto& [a, r] : on[k]) side.nodes.push_back(SideNode{rim.points[r], a, r, std::nullopt});
    side.nodes.push_back(corner_node(next, lines[k].length()));
    drop_corners_on_rim_edges(side, rim);
    for (std::size_t i = 0; i < side.steps(); ++i) side.covered.push_back(joined(rim, side.nodes[i], side.nodes[i + 1]));
    side.takes_rim = !on[k].empty() || std::find(side.covered.begin(), side.covered.end(), true) != side.covered.end();
    if (!side.takes_rim) continue;
    // The stretches no cage lies on get vertices of the side's own at its neighbours' spacing.
    double covered_length = 0.0;
    std::size_t covered_steps = 0;
    for (std::size_t i = 0; i < side.steps(); ++i)
      if (side.covered[i]) {
        covered_length += side.nodes[i + 1].a - side.nodes[i].a;
        ++covered_steps;
      }
    const std::int64_t own_div = own_cells(k % 2 == 0 ? u_div : v_div, lines[k].length());
    const double h = covered_steps > 0 ? covered_length / static_cast<double>(covered_steps)
                                       : lines[k].length() / static_cast<double>(own_div);
    Side filled;
    filled.takes_rim = true;
    filled.nodes.push_back(side.nodes.front());
    for (std::size_t i = 0; i < side.steps(); ++i) {
      const double a0 = side.nodes[i].a, a1 = side.nodes[i + 1].a;
      const long long m = side.covered[i] ? 1 : std::max(1LL, std::llround((a1 - a0) / h));
      for (long long j = 1; j < m; ++j) {
        const double a = a0 + (a1 - a0) * static_cast<double>(j) / static_cast<double>(m);
        filled.nodes.push_back(SideNode{lines[k].at(a), a, std::nullopt, std::nullopt});
        filled.covered.push_back(false);
      }
      filled.nodes.push_back(side.nodes[i + 1]);
      filled.covered.push_back(side.covered[i]);
    }
    side = std::move(filled);
  }

  const std::array<std::int64_t, 2> own_div{own_cells(u_div, std::max(lines[0].length(), lines[2].length())),
                                            own_cells(v_div, std::max(lines[1].length(), lines[3].length()))};
  const std::optional<SideTransition> transition = equal_opposite_counts(sides, lines, own_div, asked.transition_rows);

  // bottom c0 -> c1, right c1 -> c2, top c3 -> c2, left c0 -> c3.
  std::array<std::vector<Vec3>, 4> along{positions(sides[0], false), positions(sides[1], false),
                                         positions(sides[2], true), positions(sides[3], true)};
  const std::vector<Vec3> fine = transition ? along[transition->fine] : std::vector<Vec3>{};
  if (transition) along[transition->fine] = coarse_ends(fine, transition->split);
  std::optional<PointGrid> blended = coons_on_face(along[0], along[1], along[2], along[3], ev);
  if (!blended) return std::nullopt;
  FallbackGrid g;
  g.grid = std::move(*blended);
  even_out_rows(g.grid, ev, smoothing_passes);
  relax_where_folded(g.grid, ev, fit_tol_cm);
  std::vector<Vec3> outer;
  for (const EdgeLine& l : lines) outer.insert(outer.end(), l.pts.begin(), l.pts.end() - 1);
  g.reverse = _perimeter_grid_reverse(face, g.grid, outer, fit_tol_cm);
  const std::size_t nu = g.grid.front().size() - 1, nv = g.grid.size() - 1;
  g.info.grid_u = static_cast<std::int64_t>(nu);
  g.info.grid_v = static_cast<std::int64_t>(nv);
  g.info.boundary_pts = static_cast<std::int64_t>(2 * (nu + nv));
  g.info.method = "four-edge grid on the rim vertices of the cages beside it";
  if (transition && !lay_transition(g, *transition, fine, ev, fit_tol_cm)) {
    // Its sides as found, opposite sides then given one count by splitting steps.
    SideGridAsked plain = asked;
    plain.transition_rows = false;
    return grid_on_sides(face, ev, lines, rim, plain);
  }
  if (transition) g.info.method = "four-edge grid on the rim vertices of the cages beside it, one row going over to a side's count";
  return g;
}

}  // namespace

std::optional<FallbackGrid> _grid_on_cage_rims(const platform::Ptr<platform::BRepFace>& face, const CageRim& rim,
                                               std::int64_t u_div, std::int64_t v_div, double on_rim_tol,
                                               double fit_tol_cm, bool without_rims, bool chained_sides,
                                               std::size_t smoothing_passes, double own_step,
                                               std::size_t most_corners, bool transition_rows) {
  if (!face || (rim.points.empty() && !without_rims)) return std::nullopt;
  const auto loops = face->loops();
  if (!loops || loops->count() != 1) return std::nullopt;
  const auto coedges = _ordered_coedges(_outer_loop(face));
  if (coedges.size() < 4 || (coedges.size() > 4 && !chained_sides)) return std::nullopt;
  const platform::Ptr<platform::SurfaceEvaluator> ev = face->evaluator();
  // A face wrapped all the way round (its seam twice among its four edges) keeps its lattice.
  if (!ev || ev->isClosedInU() || ev->isClosedInV()) return std::nullopt;

  const std::optional<std::vector<std::vector<Vec3>>> sampled = loop_edges(coedges, ev, on_rim_tol);
  if (!sampled) return std::nullopt;
  std::vector<std::vector<Vec3>> edges = *sampled;
  // The four sides: each edge of a loop of four, else the runs of edges between four of the places
  // where the loop turns sharply.
  std::vector<std::size_t> sharp;
  for (std::size_t k = 0; k < edges.size(); ++k) {
    const std::vector<Vec3>& before = edges[(k + edges.size() - 1) % edges.size()];
    if (edges.size() == 4 || turn_at(before[before.size() - 2], edges[k].front(), edges[k][1]) >= RIM_CORNER_TURN_DEG)
      sharp.push_back(k);
  }
  const std::optional<std::array<std::size_t, 4>> chosen = four_corners(edges, sharp, most_corners);
  if (!chosen) return std::nullopt;
  const std::array<std::size_t, 4>& first_edges = *chosen;
  for (const std::size_t k : first_edges)
    if (std::find(sharp.begin(), sharp.end(), k) == sharp.end()) start_side_at_rim_point(edges, k, rim, on_rim_tol);
  // A sharp corner inside a side that no rim point marks is one of its vertices all the same.
  CageRim with_corners;
  const CageRim* side_rim = &rim;
  for (const std::size_t k : sharp) {
    const Vec3& at = edges[k].front();
    if (std::find(first_edges.begin(), first_edges.end(), k) != first_edges.end() ||
        std::any_of(rim.points.begin(), rim.points.end(), [&](const Vec3& p) { return _dist(p, at) <= kSamePlace; }))
      continue;
    if (side_rim == &rim) with_corners = rim;
    side_rim = &with_corners;
    with_corners.points.push_back(at);
    with_corners.spacing.push_back(0.0);
  }
  std::array<EdgeLine, 4> lines;
  for (std::size_t k = 0; k < 4; ++k) {
    const std::size_t end = k + 1 < 4 ? first_edges[k + 1] : first_edges[0] + edges.size();
    for (std::size_t e = first_edges[k]; e < end; ++e) {
      const std::vector<Vec3>& pts = edges[e % edges.size()];
      lines[k].pts.insert(lines[k].pts.end(), pts.begin() + (lines[k].pts.empty() ? 0 : 1), pts.end());
    }
    lines[k].arc = _polyline_cumulative_lengths(lines[k].pts);
  }
  return grid_on_sides(face, ev, lines, *side_rim,
                       SideGridAsked{u_div, v_div, on_rim_tol, fit_tol_cm, without_rims, chained_sides,
                                     smoothing_passes, own_step, transition_rows});
}

std::optional<FallbackGrid> _round_face_grid_on_cage_rims(const platform::Ptr<platform::BRepFace>& face,
                                                          const CageRim& rim, double on_rim_tol, double fit_tol_cm) {
  if (!face || rim.points.empty()) return std::nullopt;
  const auto loops = face->loops();
  if (!loops || loops->count() != 1) return std::nullopt;
  const auto coedges = _ordered_coedges(_outer_loop(face));
  if (coedges.empty() || coedges.size() > 2) return std::nullopt;
  const platform::Ptr<platform::SurfaceEvaluator> ev = face->evaluator();
  if (!ev || ev->isClosedInU() || ev->isClosedInV()) return std::nullopt;
  // The outline as one closed line.
  const std::optional<std::vector<std::vector<Vec3>>> edges = loop_edges(coedges, ev, on_rim_tol);
  if (!edges) return std::nullopt;
  EdgeLine loop;
  for (const std::vector<Vec3>& pts : *edges)
    loop.pts.insert(loop.pts.end(), pts.begin() + (loop.pts.empty() ? 0 : 1), pts.end());
  loop.arc = _polyline_cumulative_lengths(loop.pts);
  if (!(loop.length() > 0.0)) return std::nullopt;
  // The rim points on it, in order round it, one for each place.
  std::vector<std::pair<double, Vec3>> on;
  for (std::size_t r = 0; r < rim.points.size(); ++r) {
    const auto [d, a] = loop.project(rim.points[r]);
    if (d <= _on_edge_tol(on_rim_tol, rim.spacing[r])) on.emplace_back(a, rim.points[r]);
  }
  std::sort(on.begin(), on.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  on.erase(std::unique(on.begin(), on.end(),
                       [](const auto& x, const auto& y) { return _dist(x.second, y.second) <= kSamePlace; }),
           on.end());
  if (on.size() > 1 && _dist(on.front().second, on.back().second) <= kSamePlace) on.pop_back();
  if (on.size() < 8) return std::nullopt;
  // Four corners among them, the sides between them of q, h - q, q and the rest of the steps
  // (h, half of them): opposite sides of one count where the count is even.
  const std::size_t n = on.size(), q = n / 4, h = n / 2;
  const std::array<std::size_t, 4> corner{0, q, h, h + q};
  std::array<EdgeLine, 4> sides;
  for (std::size_t k = 0; k < 4; ++k) {
    const double a0 = on[corner[k]].first;
    double a1 = k + 1 < 4 ? on[corner[k + 1]].first : on[corner[0]].first + loop.length();
    EdgeLine& side = sides[k];
    side.pts.push_back(on[corner[k]].second);
    for (std::size_t i = 0; i + 1 < loop.pts.size() * 2; ++i) {
      const std::size_t at = i % (loop.pts.size() - 1);
      const double a = loop.arc[at] + (i >= loop.pts.size() - 1 ? loop.length() : 0.0);
      if (a > a0 + kSamePlace && a < a1 - kSamePlace) side.pts.push_back(loop.pts[at]);
    }
    side.pts.push_back(k + 1 < 4 ? on[corner[k + 1]].second : on[corner[0]].second);
    side.arc = _polyline_cumulative_lengths(side.pts);
  }
  std::optional<FallbackGrid> g =
      grid_on_sides(face, ev, sides, rim, SideGridAsked{2, 2, on_rim_tol, fit_tol_cm, false, false, 0, 0.0});
  if (g) g->info.method = "round face as a grid of four sides on the rim vertices of the cages beside it";
  return g;
}

std::optional<zr_vantro_engine::QuadMesh> _faces_on_cage_rims(const std::vector<platform::Ptr<platform::BRepFace>>& faces,
                                                              const QuadObjBuilder& cage, std::int64_t u_div,
                                                              std::int64_t v_div, double on_rim_tol, double fit_tol_cm,
                                                              const std::vector<Vec3>& corners,
                                                              std::size_t smoothing_passes, double own_step,
                                                              std::size_t most_corners, bool round_faces,
                                                              bool three_edge_faces) {
  namespace zve = zr_vantro_engine;
  QuadObjBuilder welded(std::max(cage._tol, WELD_TOLERANCE));
  zve::QuadMesh mesh;
  for (const auto& face : faces) {
    CageRim rim = _cage_rim(cage, {&mesh});
    // The corners stand among the rim's points, joined to none of them: a side takes each that
    // lies on its edges as one of its vertices, within the tolerance alone.
    std::set<std::array<long long, 3>> at;
    for (const Vec3& p : rim.points) at.insert(place_key(p));
    for (const Vec3& c : corners)
      if (at.insert(place_key(c)).second) {
        rim.points.push_back(c);
        rim.spacing.push_back(0.0);
      }
    std::vector<FallbackGrid> grids;
    if (std::optional<FallbackGrid> g = _grid_on_cage_rims(face, rim, u_div, v_div, on_rim_tol, fit_tol_cm, true,
                                                           true, smoothing_passes, own_step, most_corners, true)) {
      grids.push_back(std::move(*g));
    } else if (const std::optional<std::array<FallbackGrid, 3>> three =
                   three_edge_faces ? _three_edge_grids_on_cage_rims(face, rim, u_div, on_rim_tol, fit_tol_cm)
                                    : std::nullopt) {
      grids.assign(three->begin(), three->end());
    } else if (round_faces) {
      if (std::optional<FallbackGrid> g = _round_face_grid_on_cage_rims(face, rim, on_rim_tol, fit_tol_cm))
        grids.push_back(std::move(*g));
    }
    if (grids.empty()) return std::nullopt;
    for (const FallbackGrid& g : grids)
      if (_grid_fold_count(g.grid, fit_tol_cm).first > 0) return std::nullopt;
    for (const FallbackGrid& g : grids) {
      _builder_add_complete_grid_checked(welded, "grid", g.grid, g.reverse, fit_tol_cm);
      for (const std::array<Vec3, 4>& q : g.band) {
        QuadIds ids{};
        for (std::size_t k = 0; k < 4; ++k) ids[k] = welded.add_vertex(q[g.reverse ? (4 - k) % 4 : k]);
        welded.append_quad("grid", ids);
      }
    }
    mesh = zve::QuadMesh{};
    for (const CagePoint& p : welded.vertices) mesh.add_point(zve::Vec3{p[0], p[1], p[2]});
    for (const auto& entry : welded.quads) {
      const QuadIds& q = entry.second;
      mesh.add_quad(static_cast<int>(q[0] - 1), static_cast<int>(q[1] - 1), static_cast<int>(q[2] - 1),
                    static_cast<int>(q[3] - 1));
    }
  }
  if (mesh.quads.empty()) return std::nullopt;
  return mesh;
}

std::size_t _lay_rims_on_cage_rims(zr_vantro_engine::QuadMesh& mesh, zr_vantro_engine::QuadMesh* raw,
                                   const CageRim& rim, double on_rim_tol) {
  namespace zve = zr_vantro_engine;
  if (mesh.quads.empty() || rim.edges.empty()) return 0;
  if (raw && raw->verts.size() != mesh.verts.size()) raw = nullptr;
  const auto [lo, hi] = mesh_box(mesh);
  // The rim edges near the mesh, each with the tolerance at its ends.
  struct Edge {
    Vec3 a, b;
    double tol;
  };
  std::vector<Edge> near;
  for (const auto& [ia, ib] : rim.edges) {
    const Vec3& a = rim.points[ia];
    const Vec3& b = rim.points[ib];
    const double tol = _on_edge_tol(on_rim_tol, std::min(rim.spacing[ia], rim.spacing[ib]));
    bool inside = true;
    for (int k = 0; k < 3; ++k)
      inside = inside && std::max(a[k], b[k]) >= lo[k] - tol && std::min(a[k], b[k]) <= hi[k] + tol;
    if (inside) near.push_back(Edge{a, b, tol});
  }
  if (near.empty()) return 0;
  std::size_t moved = 0;
  for (const zve::BoundaryLoop& l : zve::mesh_boundary_loops(mesh)) {
    std::map<int, Vec3> moves;
    for (int v : l) {
      const Vec3 p = mesh.verts[static_cast<std::size_t>(v)];
      double best = kInf;
      std::optional<Vec3> target;
      for (const Edge& e : near) {
        const Vec3 q = _closest_point_on_segment3(p, e.a, e.b);
        const double d = _dist(p, q);
        if (d <= e.tol && d < best) {
          best = d;
          target = q;
        }
      }
      if (target && best > kSamePlace) moves.emplace(v, *target);
    }
    if (moves.empty()) continue;
    std::vector<Vec3> before;
    for (const zve::Quad& q : mesh.quads) before.push_back(mesh.quad_normal(q));
    const std::vector<zve::Vec3> kept = mesh.verts;
    // Two vertices of a quad laid at one place (both nearest one end of an edge, in a cage finer
    // than the one it meets) would collapse the quad: those vertices keep their places.
    auto collapsed = [&](const zve::Quad& q) {
      std::vector<Vec3> pts;
      for (int v : q) pts.push_back(mesh.verts[static_cast<std::size_t>(v)]);
      return !_quad_geom_ok(pts, on_rim_tol);
    };
    for (bool dropped = true; dropped && !moves.empty();) {
      dropped = false;
      mesh.verts = kept;
      for (const auto& [v, p] : moves) mesh.verts[static_cast<std::size_t>(v)] = p;
      for (const zve::Quad& q : mesh.quads) {
        if (!collapsed(q)) continue;
        for (int v : q) dropped = moves.erase(v) > 0 || dropped;
      }
    }
    mesh.verts = kept;
    if (moves.empty()) continue;
    moved += move_unless_turned(mesh, raw, moves, before);
  }
  return moved;
}

std::size_t _take_rim_corners(zr_vantro_engine::QuadMesh& mesh, zr_vantro_engine::QuadMesh* raw, const CageRim& rim,
                              double on_rim_tol) {
  namespace zve = zr_vantro_engine;
  if (mesh.quads.empty() || rim.edges.empty()) return 0;
  if (raw && raw->verts.size() != mesh.verts.size()) raw = nullptr;
  const auto [lo, hi] = mesh_box(mesh);
  // The corners of the rim near the mesh, each with the tolerance of its place.
  std::vector<std::vector<std::size_t>> around(rim.points.size());
  for (const auto& [a, b] : rim.edges) {
    around[a].push_back(b);
    around[b].push_back(a);
  }
  struct Corner {
    Vec3 p;
    double tol;
  };
  std::vector<Corner> corners;
  for (std::size_t i = 0; i < rim.points.size(); ++i) {
    const Vec3& p = rim.points[i];
    const double tol = _on_edge_tol(on_rim_tol, rim.spacing[i]);
    bool inside = true;
    for (int k = 0; k < 3; ++k) inside = inside && p[k] >= lo[k] - tol && p[k] <= hi[k] + tol;
    if (!inside || around[i].empty()) continue;
    if (around[i].size() == 2 && turn_at(rim.points[around[i][0]], p, rim.points[around[i][1]]) < RIM_CORNER_TURN_DEG)
      continue;
    corners.push_back(Corner{p, tol});
  }
  if (corners.empty()) return 0;
  std::size_t moved = 0;
  for (const zve::BoundaryLoop& l : zve::mesh_boundary_loops(mesh)) {
    const std::size_t n = l.size();
    if (n < 3) continue;
    auto at = [&](std::size_t k) { return mesh.verts[static_cast<std::size_t>(l[k % n])]; };
    std::map<int, Vec3> moves;
    for (std::size_t k = 0; k < n; ++k) {
      const Vec3 a = at(k), b = at(k + 1);
      for (const Corner& c : corners) {
        if (_dist(c.p, a) <= kSamePlace || _dist(c.p, b) <= kSamePlace) continue;
        if (_dist(c.p, _closest_point_on_segment3(c.p, a, b)) > c.tol) continue;
        // The nearer end takes the corner, unless it is a corner of the mesh's own rim.
        const bool first = _dist(c.p, a) <= _dist(c.p, b);
        const std::size_t end = first ? k : k + 1;
        if (turn_at(at(end + n - 1), at(end), at(end + 1)) >= RIM_CORNER_TURN_DEG) continue;
        // Two vertices onto one corner would collapse the quads between them.
        if (std::any_of(moves.begin(), moves.end(), [&](const auto& m) { return _dist(m.second, c.p) <= kSamePlace; }))
          continue;
        moves.emplace(l[end % n], c.p);
      }
    }
    if (moves.empty()) continue;
    std::vector<Vec3> before;
    for (const zve::Quad& q : mesh.quads) before.push_back(mesh.quad_normal(q));
    moved += move_unless_turned(mesh, raw, moves, before);
  }
  return moved;
}

EdgeSamplesKept::EdgeSamplesKept() { ++kept_edge_samples().scopes; }

EdgeSamplesKept::~EdgeSamplesKept() {
  KeptEdgeSamples& kept = kept_edge_samples();
  if (--kept.scopes == 0) {
    kept.by_face.clear();
    _forget_kept_column_spans();
  }
}

bool _face_shapes_kept() { return kept_edge_samples().scopes > 0; }

std::vector<bool> _points_beside_other_faces(const std::vector<Vec3>& points,
                                            const std::vector<platform::Ptr<platform::BRepFace>>& faces,
                                            const std::vector<platform::Ptr<platform::BRepFace>>& others, double tol,
                                            double reach) {
  std::vector<bool> out(points.size(), false);
  const std::vector<EdgeSamples> lines = edge_samples_of(faces);
  if (lines.empty()) return out;
  const std::vector<EdgeSamples> other_lines = edge_samples_of(others);
  for (std::size_t i = 0; i < points.size(); ++i) {
    const auto [own, d_own] = nearest_on(lines, points[i], reach);
    if (!own || !(d_own > tol)) continue;
    const auto [other, d_other] = nearest_on(other_lines, points[i], d_own);
    out[i] = other && d_other <= tol && d_other + tol < d_own;
  }
  return out;
}

}  // namespace zr_vx_core
