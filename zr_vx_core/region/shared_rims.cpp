#include "zr_vx_core/region/shared_rims.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <numeric>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>

#include "zr_vantro_engine/cage_boundary.hpp"
#include "zr_vx_core/host/cage_contracts.hpp"
#include "zr_vx_core/host/polyline_distances.hpp"
#include "zr_vx_core/host/quad_mesh_copy.hpp"
#include "zr_vx_core/host/vec.hpp"
#include "zr_vx_core/region/cage_handover.hpp"
#include "zr_vx_core/region/near_quads.hpp"
#include "zr_vx_core/region/open_holes.hpp"
#include "zr_vx_core/region/tolerances.hpp"
#include "zr_vx_core/shell/absorb.hpp"

namespace zr_vx_core {

namespace zve = zr_vantro_engine;

namespace {

// A rim vertex's way into the cage: the unit direction towards the vertices joined to it off the
// rim (towards the far corners of its quads when all its neighbours lie on the rim), and how far
// it may go.
struct Inward {
  Vec3 direction{0.0, 0.0, 0.0};
  double reach = 0.0;
};

std::map<int, Inward> inward_of(const zve::QuadMesh& mesh, const std::set<int>& vertices, const std::vector<bool>& on_rim) {
  std::map<int, std::vector<int>> joined, across;
  for (const zve::Quad& q : mesh.quads)
    for (int k = 0; k < 4; ++k) {
      const int v = q[static_cast<std::size_t>(k)];
      if (!vertices.count(v)) continue;
      joined[v].push_back(q[static_cast<std::size_t>((k + 1) % 4)]);
      joined[v].push_back(q[static_cast<std::size_t>((k + 3) % 4)]);
      across[v].push_back(q[static_cast<std::size_t>((k + 2) % 4)]);
    }
  std::map<int, Inward> out;
  for (int v : vertices) {
    std::vector<int> towards;
    for (int w : joined[v])
      if (!on_rim[static_cast<std::size_t>(w)]) towards.push_back(w);
    if (towards.empty()) towards = across[v];
    const Vec3& p = mesh.verts[static_cast<std::size_t>(v)];
    Vec3 sum{0.0, 0.0, 0.0};
    double shortest = std::numeric_limits<double>::infinity();
    for (int w : towards) {
      const Vec3 d = _sub(mesh.verts[static_cast<std::size_t>(w)], p);
      const double len = _length(d);
      if (!(len > ZERO_LENGTH)) continue;
      sum = _add(sum, _scale(d, 1.0 / len));
      shortest = std::min(shortest, len);
    }
    const double len = _length(sum);
    if (!(len > ZERO_LENGTH) || !std::isfinite(shortest)) continue;
    out[v] = Inward{_scale(sum, 1.0 / len), 0.25 * shortest};
  }
  return out;
}

}  // namespace

RimsDrawnOff _draw_rims_off_built(zve::QuadMesh& mesh, zve::QuadMesh* raw, const QuadObjBuilder& built,
                                  const QuadObjBuilder* raw_built, double step) {
  RimsDrawnOff out;
  const bool with_raw = raw && raw->verts.size() == mesh.verts.size() && raw->quads.size() == mesh.quads.size();
  auto crossing_quads = [&](const zve::QuadMesh& cage, const zve::QuadMesh* raw_cage) {
    std::vector<std::size_t> quads = _rim_crossing_quads_with_built(cage, built);
    if (raw_cage && raw_built) {
      const std::vector<std::size_t> more = _rim_crossing_quads_with_built(*raw_cage, *raw_built);
      out.raw_crossed = out.raw_crossed || !more.empty();
      quads.insert(quads.end(), more.begin(), more.end());
    }
    return quads;
  };
  std::vector<std::size_t> crossing = crossing_quads(mesh, with_raw ? raw : nullptr);
  out.crossings_before = out.crossings_after = crossing.size();
  if (crossing.empty() || !(step > 0.0)) return out;
  std::vector<bool> on_rim(mesh.verts.size(), false);
  for (const zve::BoundaryLoop& l : zve::mesh_boundary_loops(mesh))
    for (int v : l) on_rim[static_cast<std::size_t>(v)] = true;
  zve::QuadMesh moved = mesh, moved_raw = with_raw ? *raw : zve::QuadMesh{};
  std::map<int, double> drawn;  // how far each vertex has gone
  std::map<int, Inward> way, raw_way;
  double distance = step;
  for (int round = 0; round < 10 && !crossing.empty(); ++round, distance *= 2.0) {
    std::set<int> fresh;
    for (std::size_t q : crossing)
      for (int v : mesh.quads[q])
        if (on_rim[static_cast<std::size_t>(v)] && !way.count(v)) fresh.insert(v);
    for (auto& [v, w] : inward_of(mesh, fresh, on_rim)) way[v] = w;
    if (with_raw)
      for (auto& [v, w] : inward_of(*raw, fresh, on_rim)) raw_way[v] = w;
    std::set<int> pulled;
    for (std::size_t q : crossing)
      for (int v : mesh.quads[q])
        if (way.count(v)) pulled.insert(v);
    bool further = false;
    for (int v : pulled) {
      const double d = std::min(std::max(drawn[v], distance), way[v].reach);
      further = further || d > drawn[v];
      drawn[v] = d;
    }
    if (!further) break;
    zve::QuadMesh trial = mesh, trial_raw = with_raw ? *raw : zve::QuadMesh{};
    for (const auto& [v, d] : drawn) {
      const auto i = static_cast<std::size_t>(v);
      trial.verts[i] = _add(mesh.verts[i], _scale(way[v].direction, d));
      if (with_raw && raw_way.count(v))
        trial_raw.verts[i] = _add(raw->verts[i], _scale(raw_way[v].direction, std::min(d, raw_way[v].reach)));
    }
    if (!_no_quad_turned(trial, mesh) || (with_raw && !_no_quad_turned(trial_raw, *raw))) break;
    moved = std::move(trial);
    if (with_raw) moved_raw = std::move(trial_raw);
    crossing = crossing_quads(moved, with_raw ? &moved_raw : nullptr);
  }
  if (!crossing.empty()) return out;
  out.crossings_after = 0;
  out.moved_vertices = drawn.size();
  for (const auto& [v, d] : drawn) out.largest_move = std::max(out.largest_move, d);
  mesh = std::move(moved);
  if (with_raw) *raw = std::move(moved_raw);
  return out;
}

namespace {

// A mesh added beside some quads of a built cage.
struct NearBeside {
  QuadObjBuilder cage;
  std::size_t built_quads = 0;  // the quads of `cage` that come from the built cage, first
  std::optional<CageBodies> bodies;  // the bodies of the quads of `cage`, where they are known
};

// `mesh` added beside the quads of `built` that can take part in a crossing with it as the
// output contract counts crossings, with the quads beside those so that their open rims and
// seams read as in the whole cage, in their order; no value when the mesh cannot be added.

// With `bodies` (an entry for each quad of `built`, then one for each of `mesh`), the near cage
// keeps its quads' bodies.
std::optional<NearBeside> near_beside(const QuadObjBuilder& built, const zve::QuadMesh& mesh, double fit_tol_cm,
                                      const CageBodies* bodies) {
  const double epsilon = std::max(OBJ_EPSILON_FLOOR, built._tol * OBJ_EPSILON_FRACTION);
  const std::vector<bool> kept = _built_quads_near(built, mesh, std::max(NEAR_CAGE_BOX_MARGIN, 4.0 * epsilon));
  NearBeside out{QuadObjBuilder(built._tol), 0, std::nullopt};
  if (bodies && bodies->quad_body.size() == built.quads.size() + mesh.quads.size())
    out.bodies = CageBodies{{}, bodies->contact_depth};
  std::unordered_map<std::int64_t, std::int64_t> id_of;  // built id -> id in the near cage
  for (std::size_t q = 0; q < kept.size(); ++q) {
    if (!kept[q]) continue;
    QuadIds ids = built.quads[q].second;
    for (std::int64_t& id : ids) {
      const auto [it, fresh] = id_of.emplace(id, static_cast<std::int64_t>(out.cage.vertices.size()) + 1);
      if (fresh) out.cage.vertices.push_back(built.vertices[static_cast<std::size_t>(id - 1)]);
      id = it->second;
    }
    out.cage.quads.emplace_back(built.quads[q].first, ids);
    if (out.bodies) out.bodies->quad_body.push_back(bodies->quad_body[q]);
  }
  out.built_quads = out.cage.quads.size();
  try {
    _builder_add_vantro_mesh_v52(out.cage, "shared rims check", mesh, fit_tol_cm);
  } catch (...) {
    rethrow_interrupt();
    return std::nullopt;
  }
  // The bodies hold for the quads added only where the mesh came in whole.
  if (out.bodies && out.cage.quads.size() - out.built_quads == mesh.quads.size())
    out.bodies->quad_body.insert(out.bodies->quad_body.end(), bodies->quad_body.begin() + static_cast<std::ptrdiff_t>(built.quads.size()),
                                 bodies->quad_body.end());
  else
    out.bodies.reset();
  return out;
}

// The cage `near` (built near_beside `built` and a mesh) as the output contract searches it: its
// quads from 0, its tolerance and the pair budget of the whole cage.
struct NearSearch {
  std::vector<std::array<std::int64_t, 4>> quads;
  double epsilon = 0.0;
  long long whole = 0;
};
NearSearch near_search(const NearBeside& near, const QuadObjBuilder& built) {
  NearSearch out;
  out.quads.reserve(near.cage.quads.size());
  for (const auto& [group, ids] : near.cage.quads) out.quads.push_back({ids[0] - 1, ids[1] - 1, ids[2] - 1, ids[3] - 1});
  out.epsilon = std::max(OBJ_EPSILON_FLOOR, near.cage._tol * OBJ_EPSILON_FRACTION);
  out.whole = static_cast<long long>(built.quads.size() + near.cage.quads.size() - near.built_quads);
  return out;
}

// The crossings of the cage `near` as the output contract counts them, listing at most `limit`.
zve::SelfIntersectionReport crossings_beside(const NearBeside& near, const NearSearch& search, long long limit) {
  return _cage_self_intersections(near.cage.vertices, search.quads, search.epsilon, limit, false, search.whole,
                                  near.bodies ? &*near.bodies : nullptr);
}

}  // namespace

bool _contract_accepts_beside(const QuadObjBuilder& built, const zve::QuadMesh& mesh, double fit_tol_cm,
                              const CageBodies* bodies) {
  const std::optional<NearBeside> near = near_beside(built, mesh, fit_tol_cm, bodies);
  if (!near) return false;
  const NearSearch search = near_search(*near, built);
  // Crossings among the cages built before it are no fault of this cage: where they cross, every
  // cage added beside them would be refused. Where the search of the whole lists every crossing,
  // only the pairs with a quad of this cage are searched.
  std::vector<long long> own_quads(near->cage.quads.size() - near->built_quads);
  std::iota(own_quads.begin(), own_quads.end(), static_cast<long long>(near->built_quads));
  if (const std::optional<CageCrossingsOf> of =
          _cage_crossings_of(near->cage.vertices, search.quads, own_quads, search.epsilon, ALL_CROSSINGS_LISTED, false,
                             search.whole, near->bodies ? &*near->bodies : nullptr))
    return of->intersections.empty() && of->self_crossing_quads.empty();
  // The first search stops at the first crossing: most cages keep clear of every other.
  const zve::SelfIntersectionReport first = crossings_beside(*near, search, 1);
  if (first.truncated) return false;
  if (first.intersections.empty() && first.self_crossing_quads.empty()) return true;
  const zve::SelfIntersectionReport report = crossings_beside(*near, search, ALL_CROSSINGS_LISTED);
  if (report.truncated) return false;
  const auto own = [first_own = static_cast<std::int64_t>(near->built_quads)](std::int64_t q) { return q >= first_own; };
  for (const auto& [a, b] : report.intersections)
    if (own(a) || own(b)) return false;
  return std::none_of(report.self_crossing_quads.begin(), report.self_crossing_quads.end(),
                      [&](auto q) { return own(static_cast<std::int64_t>(q)); });
}

namespace {

// The quads at each vertex of a cage, each quad once at each of its vertices, in the quads'
// order: made in one pass over the quads for each strip cut, where the strip asks the quads of
// a few edges only.
class QuadsAtVertices {
 public:
  explicit QuadsAtVertices(const zve::QuadMesh& mesh) : mesh_(mesh), start_(mesh.verts.size() + 1, 0) {
    auto each_vertex = [&](std::size_t q, const auto& visit) {
      const zve::Quad& quad = mesh.quads[q];
      for (std::size_t k = 0; k < 4; ++k) {
        const int v = quad[k];
        if (v < 0 || static_cast<std::size_t>(v) >= mesh.verts.size()) continue;
        if (std::find(quad.begin(), quad.begin() + static_cast<std::ptrdiff_t>(k), v) == quad.begin() + static_cast<std::ptrdiff_t>(k))
          visit(static_cast<std::size_t>(v));
      }
    };
    for (std::size_t q = 0; q < mesh.quads.size(); ++q) each_vertex(q, [&](std::size_t v) { ++start_[v + 1]; });
    std::partial_sum(start_.begin(), start_.end(), start_.begin());
    quads_.resize(start_.back());
    std::vector<std::size_t> fill(start_.begin(), start_.end() - 1);
    for (std::size_t q = 0; q < mesh.quads.size(); ++q) each_vertex(q, [&](std::size_t v) { quads_[fill[v]++] = q; });
  }

  // The quads on the edge a-b (either way), in the quads' order, a quad once for each of its
  // sides on it.
  std::vector<std::size_t> on_edge(int a, int b) const {
    std::vector<std::size_t> out;
    auto add_sides = [&](std::size_t q) {
      const zve::Quad& quad = mesh_.quads[q];
      for (std::size_t k = 0; k < 4; ++k) {
        const int x = quad[k], y = quad[(k + 1) % 4];
        if ((x == a && y == b) || (x == b && y == a)) out.push_back(q);
      }
    };
    const auto at = [&](int v) { return v >= 0 && static_cast<std::size_t>(v) < mesh_.verts.size(); };
    if (at(a) || at(b)) {
      const auto v = static_cast<std::size_t>(at(a) ? a : b);
      for (std::size_t i = start_[v]; i < start_[v + 1]; ++i) add_sides(quads_[i]);
    } else {
      for (std::size_t q = 0; q < mesh_.quads.size(); ++q) add_sides(q);
    }
    return out;
  }

 private:
  const zve::QuadMesh& mesh_;
  std::vector<std::size_t> start_;  // the quads at vertex v are quads_[start_[v], start_[v + 1])
  std::vector<std::size_t> quads_;
};

// One quad of a strip: the quad, its corner where the edge the strip enters by starts (that
// edge runs from this corner to the next), and how far along that edge from the corner the cut is.
struct StripStep {
  std::size_t quad;
  std::size_t corner;
  double t;
};

// The strip of quads from the rim edge a->b of `mesh`, cut at `t` of the way from a, across the
// cage to the rim it ends at; no value when it passes one quad twice or an edge of more than two.
std::optional<std::vector<StripStep>> strip_from(const zve::QuadMesh& mesh, const QuadsAtVertices& at, int a, int b,
                                                 double t) {
  std::vector<StripStep> steps;
  std::set<std::size_t> seen;
  std::optional<std::size_t> came;
  int from = a, to = b;
  for (;;) {
    const std::vector<std::size_t> on = at.on_edge(from, to);
    if (on.empty() || on.size() > 2) return std::nullopt;
    std::optional<std::size_t> next;
    for (const std::size_t q : on)
      if (!came || q != *came) next = q;
    if (!next) break;
    if (!seen.insert(*next).second) return std::nullopt;
    const zve::Quad& quad = mesh.quads[*next];
    std::size_t corner = 4;
    for (std::size_t k = 0; k < 4 && corner == 4; ++k)
      if ((quad[k] == from && quad[(k + 1) % 4] == to) || (quad[k] == to && quad[(k + 1) % 4] == from)) corner = k;
    if (corner == 4) return std::nullopt;
    if (quad[corner] != from) t = 1.0 - t;
    steps.push_back(StripStep{*next, corner, t});
    // The edge across the quad: from the corner beside the start of the edge entered by to the
    // corner beside its end, cut as far along.
    from = quad[(corner + 3) % 4];
    to = quad[(corner + 2) % 4];
    came = next;
  }
  if (steps.empty()) return std::nullopt;
  return steps;
}

// The part ranges of `ranges` with `more` quads put in after quad `q`: the ranges after it move
// on, the one holding it grows.
void shift_part_ranges(const std::vector<std::vector<PartRange>*>& ranges, std::size_t q, std::int64_t more) {
  const auto at_q = static_cast<std::int64_t>(q);
  for (std::vector<PartRange>* list : ranges) {
    if (!list) continue;
    for (PartRange& r : *list) {
      const std::int64_t start = std::max<std::int64_t>(0, r.quad_start.value_or(0));
      const std::int64_t count = std::max<std::int64_t>(0, r.quad_count.value_or(0));
      if (at_q < start)
        r.quad_start = start + more;
      else if (at_q < start + count)
        r.quad_count = count + more;
    }
  }
}

// Cuts the quads of `steps` in two along the strip, the strip's first edge at `at`: each quad
// (x0, x1, x2, x3), entered by x0->x1 where it is cut at s and left by x3->x2 where it is cut at
// e, becomes (x0, s, e, x3) in its place and (s, x1, x2, e) right after it.
void cut_strip(zve::QuadMesh& mesh, zve::QuadMesh* raw, const std::vector<std::vector<PartRange>*>& ranges,
               const std::vector<StripStep>& steps, const Vec3& at) {
  auto corner = [&](const StripStep& s, std::size_t k) { return mesh.quads[s.quad][(s.corner + k) % 4]; };
  auto add_vertex = [](zve::QuadMesh& m, int a, int b, double t, const std::optional<Vec3>& place) {
    const bool locked = m.locked.size() == m.verts.size();
    const Vec3 p = place ? *place
                         : _lerp3(m.verts[static_cast<std::size_t>(a)], m.verts[static_cast<std::size_t>(b)], t);
    const bool lock = locked && m.locked[static_cast<std::size_t>(a)] && m.locked[static_cast<std::size_t>(b)];
    m.verts.push_back(p);
    if (locked) m.locked.push_back(lock);
    return static_cast<int>(m.verts.size() - 1);
  };
  auto add_cut = [&](int a, int b, double t, const std::optional<Vec3>& place) {
    const int v = add_vertex(mesh, a, b, t, place);
    if (raw) add_vertex(*raw, a, b, t, std::nullopt);
    return v;
  };
  std::vector<int> cuts{add_cut(corner(steps.front(), 0), corner(steps.front(), 1), steps.front().t, at)};
  for (const StripStep& s : steps) cuts.push_back(add_cut(corner(s, 3), corner(s, 2), s.t, std::nullopt));
  std::vector<std::pair<zve::Quad, zve::Quad>> halves;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const int x0 = corner(steps[i], 0), x1 = corner(steps[i], 1), x2 = corner(steps[i], 2), x3 = corner(steps[i], 3);
    halves.push_back({zve::Quad{x0, cuts[i], cuts[i + 1], x3}, zve::Quad{cuts[i], x1, x2, cuts[i + 1]}});
  }
  // The later quads first, so that each insertion leaves the places of those still to cut.
  std::vector<std::size_t> order(steps.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return steps[a].quad > steps[b].quad; });
  for (const std::size_t i : order) {
    const std::size_t q = steps[i].quad;
    for (zve::QuadMesh* m : {&mesh, raw}) {
      if (!m) continue;
      m->quads[q] = halves[i].first;
      m->quads.insert(m->quads.begin() + static_cast<std::ptrdiff_t>(q + 1), halves[i].second);
    }
    shift_part_ranges(ranges, q, 1);
  }
}

// A rim edge a->b of a cage with a point on it that wants a vertex there, `t` of the way from a.
struct RimEnd {
  int a, b;
  double t;
  Vec3 at;
};

// One quad of a path across a cage: the quad and the sides it enters and leaves by (side k runs
// from corner k to corner k + 1).
struct PathStep {
  std::size_t quad;
  std::size_t in, out;
};

// The side of `quad` on the edge a-b (either way), or 4.
std::size_t side_on(const zve::Quad& quad, int a, int b) {
  for (std::size_t k = 0; k < 4; ++k)
    if ((quad[k] == a && quad[(k + 1) % 4] == b) || (quad[k] == b && quad[(k + 1) % 4] == a)) return k;
  return 4;
}

// The fewest quads from the rim edge of `from` across the cage to the rim edge of one of `ends`,
// passing from quad to quad over edges of two quads, each quad at most once, with the end
// reached; no value when none is reached. A straight strip (strip_from) must end wherever the
// rim on the other side of the cage lies, with a vertex there that the cage beside it does not
// have; a path between two points that both want vertices ends on both, turning where it must.
std::optional<std::pair<std::vector<PathStep>, std::size_t>> path_between(const zve::QuadMesh& mesh,
                                                                          const QuadsAtVertices& at, const RimEnd& from,
                                                                          const std::vector<RimEnd>& ends) {
  const std::vector<std::size_t> first = at.on_edge(from.a, from.b);
  if (first.size() != 1 || ends.empty()) return std::nullopt;
  std::map<std::pair<int, int>, std::size_t> end_at;
  for (std::size_t e = 0; e < ends.size(); ++e) end_at.emplace(std::minmax(ends[e].a, ends[e].b), e);
  struct Reached {
    std::size_t in;
    std::optional<std::size_t> came;  // the quad before it
  };
  std::map<std::size_t, Reached> reached;
  std::vector<std::size_t> queue{first.front()};
  reached.emplace(first.front(), Reached{side_on(mesh.quads[first.front()], from.a, from.b), std::nullopt});
  for (std::size_t next = 0; next < queue.size(); ++next) {
    const std::size_t q = queue[next];
    const zve::Quad& quad = mesh.quads[q];
    const std::size_t in = reached.at(q).in;
    for (std::size_t k = 0; k < 4; ++k) {
      if (k == in) continue;
      const int x = quad[k], y = quad[(k + 1) % 4];
      const std::vector<std::size_t> on = at.on_edge(x, y);
      if (on.size() == 1) {
        const auto e = end_at.find(std::minmax(x, y));
        if (e == end_at.end()) continue;
        std::vector<PathStep> path{PathStep{q, in, k}};
        for (std::optional<std::size_t> c = reached.at(q).came; c; c = reached.at(*c).came) {
          const zve::Quad& before = mesh.quads[*c];
          const zve::Quad& after = mesh.quads[path.back().quad];
          const std::size_t into = path.back().in;
          path.push_back(PathStep{*c, reached.at(*c).in, side_on(before, after[into], after[(into + 1) % 4])});
        }
        std::reverse(path.begin(), path.end());
        return std::make_pair(std::move(path), e->second);
      }
      if (on.size() != 2) continue;
      const std::size_t beyond = on[0] == q ? on[1] : on[0];
      if (beyond == q || reached.count(beyond)) continue;
      const std::size_t side = side_on(mesh.quads[beyond], x, y);
      if (side == 4) continue;
      reached.emplace(beyond, Reached{side, q});
      queue.push_back(beyond);
    }
  }
  return std::nullopt;
}

// Puts the pieces of each quad of `path` in its place in `mesh` and `raw` (the same quads), the
// first in the quad's place and the others right after it, each of `ranges` covering them all.
void put_pieces(zve::QuadMesh& mesh, zve::QuadMesh* raw, const std::vector<std::vector<PartRange>*>& ranges,
                const std::vector<PathStep>& path, const std::vector<std::vector<zve::Quad>>& pieces) {
  // The later quads first, so that each insertion leaves the places of those still to cut.
  std::vector<std::size_t> order(path.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return path[a].quad > path[b].quad; });
  for (const std::size_t i : order) {
    const std::size_t q = path[i].quad;
    const std::vector<zve::Quad>& into = pieces[i];
    for (zve::QuadMesh* m : {&mesh, raw}) {
      if (!m) continue;
      m->quads[q] = into.front();
      m->quads.insert(m->quads.begin() + static_cast<std::ptrdiff_t>(q + 1), into.begin() + 1, into.end());
    }
    shift_part_ranges(ranges, q, static_cast<std::int64_t>(into.size() - 1));
  }
}

// Cuts the quads of `path` along it, from `from` to `to` (the rim edge it leaves by): a quad left
// by the side across from the one it is entered by is cut in two as a strip's quad is; one left
// by a side beside it in three, about a vertex at its middle, so that every quad stays
// four-sided. The cut vertices on the rims go onto the two points, those across the cage half way
// along their edges, or as far along as the cut before them where the path runs straight on.
void cut_path(zve::QuadMesh& mesh, zve::QuadMesh* raw, const std::vector<std::vector<PartRange>*>& ranges,
              const std::vector<PathStep>& path, const RimEnd& from, const RimEnd& to) {
  auto new_vertex = [](zve::QuadMesh& m, const std::vector<int>& of, double t, const std::optional<Vec3>& place) {
    const bool locked = m.locked.size() == m.verts.size();
    bool lock = locked;
    for (const int v : of) lock = lock && m.locked[static_cast<std::size_t>(v)];
    auto vert = [&](int v) { return m.verts[static_cast<std::size_t>(v)]; };
    Vec3 p{0.0, 0.0, 0.0};
    if (place)
      p = *place;
    else if (of.size() == 2)
      p = _lerp3(vert(of[0]), vert(of[1]), t);
    else
      for (const int v : of) p = _add(p, _scale(vert(v), 1.0 / static_cast<double>(of.size())));
    m.verts.push_back(p);
    if (locked) m.locked.push_back(lock);
    return static_cast<int>(m.verts.size() - 1);
  };
  auto add = [&](const std::vector<int>& of, double t, const std::optional<Vec3>& place) {
    const int v = new_vertex(mesh, of, t, place);
    if (raw) new_vertex(*raw, of, t, std::nullopt);
    return v;
  };
  auto on_edge = [&](int a, int b, double t, const std::optional<Vec3>& place) { return add({a, b}, t, place); };
  std::vector<std::vector<zve::Quad>> pieces;
  int entry = on_edge(from.a, from.b, from.t, from.at);
  // How far along the side it is entered by, from that side's first corner, the path's cut is.
  const zve::Quad& first = mesh.quads[path.front().quad];
  double t = first[path.front().in] == from.a ? from.t : 1.0 - from.t;
  for (std::size_t i = 0; i < path.size(); ++i) {
    const PathStep& s = path[i];
    const zve::Quad quad = mesh.quads[s.quad];
    const std::size_t k = s.in;
    const int x0 = quad[k], x1 = quad[(k + 1) % 4], x2 = quad[(k + 2) % 4], x3 = quad[(k + 3) % 4];
    const int ya = quad[s.out], yb = quad[(s.out + 1) % 4];
    const bool last = i + 1 == path.size();
    // The leaving side's cut, as far along from its first corner as the quad's next one takes it.
    double out_t = 0.5;
    if (s.out == (k + 2) % 4) out_t = 1.0 - t;  // side x2->x3: the cut at x3 + t along x3->x2
    const int exit = last ? on_edge(to.a, to.b, to.t, to.at) : on_edge(ya, yb, out_t, std::nullopt);
    if (s.out == (k + 2) % 4) {
      pieces.push_back({zve::Quad{x0, entry, exit, x3}, zve::Quad{entry, x1, x2, exit}});
    } else {
      const int c = add({x0, x1, x2, x3}, 0.5, std::nullopt);
      if (s.out == (k + 1) % 4)
        pieces.push_back({zve::Quad{x0, entry, c, x3}, zve::Quad{entry, x1, exit, c}, zve::Quad{c, exit, x2, x3}});
      else
        pieces.push_back({zve::Quad{x0, entry, c, exit}, zve::Quad{entry, x1, x2, c}, zve::Quad{c, x2, x3, exit}});
    }
    if (!last) {
      const zve::Quad& next = mesh.quads[path[i + 1].quad];
      t = next[path[i + 1].in] == ya ? out_t : 1.0 - out_t;
    }
    entry = exit;
  }
  put_pieces(mesh, raw, ranges, path, pieces);
}

}  // namespace

double _rim_point_reach(const zve::QuadMesh& mesh, double on_rim_tol) {
  double reach = on_rim_tol;
  for (const zve::BoundaryLoop& l : zve::mesh_boundary_loops(mesh)) {
    double length = 0.0;
    for (std::size_t i = 0; i < l.size(); ++i)
      length += _dist(mesh.verts[static_cast<std::size_t>(l[i])], mesh.verts[static_cast<std::size_t>(l[(i + 1) % l.size()])]);
    reach = std::min(reach, RIM_POINT_REACH_OF_STEP * length / static_cast<double>(l.size()));
  }
  return reach;
}

RimPointsTaken _take_rim_points(zve::QuadMesh& mesh, zve::QuadMesh* raw,
                                const std::vector<std::vector<PartRange>*>& ranges, const std::vector<Vec3>& points,
                                const std::vector<Vec3>* raw_points, double on_rim_tol, bool paired) {
  RimPointsTaken out;
  if (points.empty() || mesh.quads.empty()) return out;
  if (raw && (raw->verts.size() != mesh.verts.size() || raw->quads != mesh.quads)) return out;
  if (raw_points && raw_points->size() != points.size()) raw_points = nullptr;
  // What the cage was, for a cage whose moves turn a quad over.
  zve::QuadMesh as_given = mesh, raw_as_given = raw ? *raw : zve::QuadMesh{};
  std::vector<std::vector<PartRange>> ranges_as_given;
  for (const std::vector<PartRange>* r : ranges) ranges_as_given.push_back(r ? *r : std::vector<PartRange>{});
  // Each rim as a closed polyline, with the distance within which a point lies on it and its box
  // widened by twice that distance.
  struct Rim {
    zve::BoundaryLoop loop;
    std::vector<Vec3> line;
    double tol;
    Vec3 lo, hi;
  };
  auto rims_of = [&] {
    std::vector<Rim> rims;
    for (zve::BoundaryLoop& l : zve::mesh_boundary_loops(mesh)) {
      Rim r{std::move(l), {}, 0.0, {}, {}};
      double length = 0.0;
      for (std::size_t i = 0; i < r.loop.size(); ++i) {
        r.line.push_back(mesh.verts[static_cast<std::size_t>(r.loop[i])]);
        length += _dist(r.line.back(), mesh.verts[static_cast<std::size_t>(r.loop[(i + 1) % r.loop.size()])]);
      }
      r.line.push_back(r.line.front());
      const double mean = length / static_cast<double>(r.loop.size());
      r.tol = std::min(std::max(on_rim_tol, RIM_STEP_ON_EDGE_FRACTION * mean), RIM_POINT_REACH_OF_STEP * mean);
      r.lo = r.hi = r.line.front();
      for (const Vec3& q : r.line)
        for (int c = 0; c < 3; ++c) {
          r.lo[c] = std::min(r.lo[c], q[c] - 2.0 * r.tol);
          r.hi[c] = std::max(r.hi[c], q[c] + 2.0 * r.tol);
        }
      rims.push_back(std::move(r));
    }
    return rims;
  };
  // The foot of `p` on the rim: the rim edge it lies beside and how far along it, or no value
  // when `p` is off the rim or beside one of its vertices (off the rim where it leaves there).
  struct Foot {
    std::size_t edge;
    double t;
  };
  auto foot_on = [](const Rim& r, const Vec3& p) -> std::optional<Foot> {
    for (int c = 0; c < 3; ++c)
      if (!(p[c] >= r.lo[c] && p[c] <= r.hi[c])) return std::nullopt;
    std::size_t edge = 0;
    double best = std::numeric_limits<double>::infinity();
    Vec3 foot{0.0, 0.0, 0.0};
    for (std::size_t i = 0; i + 1 < r.line.size(); ++i) {
      const Vec3 q = _closest_point_on_segment3(p, r.line[i], r.line[i + 1]);
      if (const double d = _dist(p, q); d < best) {
        best = d;
        edge = i;
        foot = q;
      }
    }
    if (!(best <= r.tol)) return std::nullopt;
    const double span = _dist(r.line[edge], r.line[edge + 1]), along = _dist(r.line[edge], foot);
    // A point whose foot lies nearer an end of the edge than the point lies off it stands beside
    // that vertex, where the rim leaves it (a vertex of the next face's rim past a corner of this
    // one), not on the edge.
    const double beside = std::max(WELD_TOLERANCE, best);
    if (best > WELD_TOLERANCE && (along <= beside || span - along <= beside)) return std::nullopt;
    return Foot{edge, span > 0.0 ? along / span : 0.0};
  };
  // Each rim point with its nearest rim vertex (a position in the rim's loop) and its distance.
  struct Near {
    std::size_t point, nearest;
    double distance;
    Foot foot;
  };
  auto near_points = [&](const Rim& r, const std::vector<std::size_t>& among) {
    std::vector<Near> near;
    for (const std::size_t pi : among) {
      const std::optional<Foot> foot = foot_on(r, points[pi]);
      if (!foot) continue;
      Near n{pi, 0, std::numeric_limits<double>::infinity(), *foot};
      for (std::size_t i = 0; i < r.loop.size(); ++i)
        if (const double d = _dist(points[pi], r.line[i]); d < n.distance) {
          n.distance = d;
          n.nearest = i;
        }
      near.push_back(n);
    }
    return near;
  };
  // Each rim vertex is kept by the point nearest it (of two as near, the first): a vertex half way
  // between two points (a rim of 24 steps against one of 51) is kept by one of them, and the other
  // wants a vertex of its own like any other.
  struct Keeper {
    std::size_t point;
    double distance;
  };
  auto kept_of = [](const std::vector<Near>& near) {
    std::map<std::size_t, Keeper> kept;
    for (const Near& n : near) {
      const auto [it, fresh] = kept.emplace(n.nearest, Keeper{n.point, n.distance});
      if (!fresh && n.distance < it->second.distance) it->second = Keeper{n.point, n.distance};
    }
    return kept;
  };
  // Whether `n` wants a vertex of its own: its nearest vertex is kept by another point, one not at
  // its place (points within the weld tolerance of each other share a vertex).
  auto wants = [&](const Near& n, const std::map<std::size_t, Keeper>& kept) {
    const std::size_t keeper = kept.at(n.nearest).point;
    return keeper != n.point && _dist(points[n.point], points[keeper]) > WELD_TOLERANCE;
  };
  // The points on some rim: cuts add rim vertices only on the rims' own edges, so no other point
  // comes onto a rim later.
  std::vector<std::size_t> candidates;
  {
    std::vector<std::size_t> all(points.size());
    for (std::size_t pi = 0; pi < all.size(); ++pi) all[pi] = pi;
    for (const Rim& r : rims_of())
      for (const Near& n : near_points(r, all)) candidates.push_back(n.point);
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
  }
  // The other points that find a kept vertex nearest want vertices of their own: the one
  // farthest from it first, its strip cut where it lies.
  // A cut adds vertices and moves none, and changes the one or two rims it ends on: a rim of
  // the same vertices as before finds the same points near it, kept by the same points.
  struct RimPoints {
    std::vector<Near> near;
    std::map<std::size_t, Keeper> kept;
  };
  std::map<zve::BoundaryLoop, RimPoints> found;
  std::set<std::size_t> passed;
  for (;;) {
    struct Wanting {
      std::size_t point;
      int a, b;
      double t, distance;
    };
    std::optional<Wanting> worst;
    std::vector<Wanting> wanting;
    std::map<zve::BoundaryLoop, RimPoints> still;
    for (const Rim& r : rims_of()) {
      auto it = found.find(r.loop);
      if (it == found.end()) {
        std::vector<Near> near = near_points(r, candidates);
        std::map<std::size_t, Keeper> kept = kept_of(near);
        it = found.emplace(r.loop, RimPoints{std::move(near), std::move(kept)}).first;
      }
      const RimPoints& rim_points = still.insert(found.extract(it)).position->second;
      const std::vector<Near>& near = rim_points.near;
      const std::map<std::size_t, Keeper>& kept = rim_points.kept;
      for (const Near& n : near)
        if (!passed.count(n.point) && wants(n, kept)) {
          wanting.push_back(
              Wanting{n.point, r.loop[n.foot.edge], r.loop[(n.foot.edge + 1) % r.loop.size()], n.foot.t, n.distance});
          if (!worst || n.distance > worst->distance) worst = wanting.back();
        }
    }
    found = std::move(still);
    if (!worst) break;
    passed.insert(worst->point);
    const QuadsAtVertices at(mesh);
    // Another point that wants a vertex, reached across the cage, takes the cut's other end.
    const RimEnd from{worst->a, worst->b, worst->t, points[worst->point]};
    std::vector<RimEnd> ends;
    std::vector<std::size_t> end_points;
    for (const Wanting& w : wanting)
      if (w.point != worst->point && _dist(points[w.point], points[worst->point]) > WELD_TOLERANCE) {
        ends.push_back(RimEnd{w.a, w.b, w.t, points[w.point]});
        end_points.push_back(w.point);
      }
    if (const auto path = paired ? path_between(mesh, at, from, ends) : std::nullopt) {
      cut_path(mesh, raw, ranges, path->first, from, ends[path->second]);
      passed.insert(end_points[path->second]);
      out.added += 2;
      continue;
    }
    const std::optional<std::vector<StripStep>> strip = strip_from(mesh, at, worst->a, worst->b, worst->t);
    if (!strip) continue;
    cut_strip(mesh, raw, ranges, *strip, points[worst->point]);
    ++out.added;
  }
  // Every kept vertex goes onto the point that keeps it, its raw twin onto that point's twin.
  const zve::QuadMesh cut = mesh;
  for (const Rim& r : rims_of()) {
    const RimPoints& rim_points = found.at(r.loop);
    const std::vector<Near>& near = rim_points.near;
    const std::map<std::size_t, Keeper>& kept = rim_points.kept;
    for (const Near& n : near) {
      if (kept.at(n.nearest).point != n.point) continue;
      const auto v = static_cast<std::size_t>(r.loop[n.nearest]);
      if (mesh.verts[v] != points[n.point]) {
        mesh.verts[v] = points[n.point];
        ++out.moved;
      }
      if (raw) raw->verts[v] = raw_points ? (*raw_points)[n.point] : points[n.point];
      ++out.taken;
    }
  }
  if (!_no_quad_turned(mesh, cut)) {
    mesh = std::move(as_given);
    if (raw) *raw = std::move(raw_as_given);
    for (std::size_t i = 0; i < ranges.size(); ++i)
      if (ranges[i]) *ranges[i] = ranges_as_given[i];
    return RimPointsTaken{};
  }
  return out;
}

}  // namespace zr_vx_core
