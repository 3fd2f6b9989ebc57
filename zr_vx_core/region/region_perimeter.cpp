#include "zr_vx_core/region/region_perimeter.hpp"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "zr_vantro_engine/py_compat.hpp"
#include "zr_vx_core/host/region_topology.hpp"
#include "zr_vx_core/region/closed_loops.hpp"
#include "zr_vx_core/region/edge_census.hpp"
#include "zr_vx_core/region/edge_sampling.hpp"
#include "zr_vx_core/region/tolerances.hpp"
#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/shell/log.hpp"

namespace zr_vx_core {

namespace {

// Which loop of its face each edge of `uses` lies on, as a number no other loop of the region's
// faces has; -1 where the host does not tell.
std::vector<long long> loops_of(const std::vector<platform::Ptr<platform::BRepFace>>& comp_faces,
                                const std::vector<const EdgeUse*>& uses) {
  std::vector<std::unordered_map<std::string, long long>> by_face(comp_faces.size());
  long long next_loop = 0;
  for (std::size_t f = 0; f < comp_faces.size(); ++f) {
    absorb_failure([&] {
      const auto loops = comp_faces[f] ? comp_faces[f]->loops() : nullptr;
      for (std::size_t l = 0; loops && l < loops->count(); ++l) {
        const long long id = next_loop++;
        const auto loop = loops->item(l);
        const auto edges = loop ? loop->edges() : nullptr;
        for (std::size_t e = 0; edges && e < edges->count(); ++e)
          if (const auto edge = edges->item(e)) by_face[f].emplace(_edge_key(edge), id);
      }
    });
  }
  std::vector<long long> out;
  out.reserve(uses.size());
  for (const EdgeUse* use : uses) {
    long long loop = -1;
    if (use->owner < by_face.size()) {
      const auto it = by_face[use->owner].find(use->key);
      if (it != by_face[use->owner].end()) loop = it->second;
    }
    out.push_back(loop);
  }
  return out;
}

double open_length(const std::vector<Vec3>& pts) {
  double total = 0.0;
  for (std::size_t i = 1; i < pts.size(); ++i) total += _dist(pts[i - 1], pts[i]);
  return total;
}

// The chain made from one seed segment by attaching, pass after pass, a remaining segment that
// joins one of its ends (within `join`): the first found, or with `nearest` the one whose end lies
// nearest, by that end. An edge shorter than the join distance has both its ends that close to
// the chain; taken by its far end it folds back and leaves the loop open.
//
// A hole of a face may touch the face's outline at a vertex: the outline's two edges there and
// the hole's ends all join a chain's end at it. Chaining on through such a vertex would run the
// hole and the outline into one loop passing the vertex twice, and a sheet laid over that loop
// folds at it. So where a segment on the same loop of its face as the segment at that end also
// joins it, that one is taken, and a chain whose ends have met at one point (`closed_gap`, a
// vertex the loop started from) takes no more.
std::vector<Vec3> grow_chain(const std::vector<std::vector<Vec3>>& segs, const std::vector<long long>& loop_of,
                             std::vector<std::size_t>& remaining, double join, double closed_gap, bool nearest) {
  std::vector<Vec3> chain = segs[remaining.front()];
  long long back_loop = loop_of[remaining.front()], front_loop = back_loop;
  remaining.erase(remaining.begin());
  const auto closed = [&] {
    return chain.size() >= 3 && _dist(chain.front(), chain.back()) <= closed_gap &&
           open_length(chain) > CLOSED_CHAIN_JOINS * join;
  };
  // The ends of `s` that join the chain's back (0: its front, 1: its back) or front (2: its back,
  // 3: its front), by their distances.
  const auto ends = [&](const std::vector<Vec3>& s) {
    return std::array<double, 4>{_dist(chain.back(), s.front()), _dist(chain.back(), s.back()),
                                 _dist(chain.front(), s.back()), _dist(chain.front(), s.front())};
  };
  std::size_t guard = 0;
  bool attached = true;
  while (attached && guard <= segs.size() + 2 && !closed()) {
    ++guard;
    attached = false;
    double best = join;
    auto pick = remaining.end();
    int how = -1;
    for (auto it = remaining.begin(); it != remaining.end() && !(how >= 0 && !nearest); ++it) {
      const std::array<double, 4> d = ends(segs[*it]);
      for (int k = 0; k < 4 && !(how >= 0 && !nearest); ++k)
        if (d[k] <= best && (how < 0 || d[k] < best)) {
          best = d[k];
          pick = it;
          how = k;
        }
    }
    if (how < 0) break;
    // Another segment on the end's own loop joining the same end goes first.
    const long long end_loop = how < 2 ? back_loop : front_loop;
    if (end_loop >= 0 && loop_of[*pick] != end_loop) {
      for (auto it = remaining.begin(); it != remaining.end(); ++it) {
        if (loop_of[*it] != end_loop) continue;
        const std::array<double, 4> d = ends(segs[*it]);
        const int first = how < 2 ? 0 : 2;
        const int k = d[first] <= d[first + 1] ? first : first + 1;
        if (d[k] <= join) {
          pick = it;
          how = k;
          break;
        }
      }
    }
    const std::vector<Vec3>& s = segs[*pick];
    if (how == 0) chain.insert(chain.end(), s.begin() + 1, s.end());
    else if (how == 1) chain.insert(chain.end(), s.rbegin() + 1, s.rend());
    else if (how == 2) chain.insert(chain.begin(), s.begin(), s.end() - 1);
    else chain.insert(chain.begin(), s.rbegin(), s.rend() - 1);
    (how < 2 ? back_loop : front_loop) = loop_of[*pick];
    remaining.erase(pick);
    attached = true;
  }
  return chain;
}

std::vector<Vec3> clean_loop(const std::vector<Vec3>& loop, double join_tol) {
  std::vector<Vec3> kept;
  kept.reserve(loop.size());
  for (const Vec3& p : loop) {
    if (kept.empty() || _dist(p, kept.back()) > 0.25 * join_tol) kept.push_back(p);
  }
  if (kept.size() > 3 && _dist(kept.front(), kept.back()) <= join_tol) kept.pop_back();
  return kept;
}

}  // namespace

RegionPerimeter _region_perimeter_loop(const std::vector<platform::Ptr<platform::BRepFace>>& comp_faces,
                                       double samples_per_edge, double tol_cm) {
  const std::vector<EdgeUse> census = _edge_use_census(comp_faces);
  const double join_tol = std::max(tol_cm, EDGE_TOLERANCE_FLOOR);
  std::vector<std::vector<Vec3>> segs;
  std::vector<const EdgeUse*> seg_uses;
  std::size_t boundary_edges = 0;
  for (const EdgeUse& use : census) {
    if (use.count != 1) continue;
    ++boundary_edges;
    std::vector<Vec3> pts = _sample_edge_3d(use.edge, samples_per_edge, join_tol);
    if (pts.size() >= 2) {
      segs.push_back(std::move(pts));
      seg_uses.push_back(&use);
    }
  }
  if (segs.empty()) throw NoOuterPerimeter("region perimeter edges not found");
  const std::vector<long long> loop_of = loops_of(comp_faces, seg_uses);

  const double join = 4.0 * std::max(join_tol, EDGE_TOLERANCE_FLOOR);
  // A chain has closed round a loop where its ends meet at one vertex: much nearer than the join
  // distance, which a narrow face's two sides may come within.
  const double closed_gap = CLOSED_CHAIN_GAP_FRACTION * join_tol;
  // The loops and the chains left open of one chaining of the edges.
  auto chain_all = [&](bool nearest) {
    std::pair<std::vector<std::vector<Vec3>>, std::vector<std::vector<Vec3>>> out;
    std::vector<std::size_t> remaining(segs.size());
    for (std::size_t i = 0; i < segs.size(); ++i) remaining[i] = i;
    while (!remaining.empty()) {
      std::vector<Vec3> chain = grow_chain(segs, loop_of, remaining, join, closed_gap, nearest);
      if (chain.size() >= 3 && _dist(chain.front(), chain.back()) <= join) {
        chain.pop_back();
        out.first.push_back(std::move(chain));
      } else {
        out.second.push_back(std::move(chain));
      }
    }
    return out;
  };
  // The edges are chained as they come; where that leaves a chain open (a short edge taken by its
  // far end), they are chained again, each step taking the nearest end, and that serves when it
  // closes every chain.
  auto [closed, open_chains] = chain_all(false);
  if (!open_chains.empty()) {
    auto [closed_nearest, open_nearest] = chain_all(true);
    if (open_nearest.empty()) {
      closed = std::move(closed_nearest);
      open_chains.clear();
    }
  }
  if (!open_chains.empty()) {
    std::string gaps = "[";
    for (std::size_t i = 0; i < open_chains.size() && i < 8; ++i) {
      if (i) gaps += ", ";
      gaps += zr_vantro_engine::py_repr(
          zr_vantro_engine::py_round(_dist(open_chains[i].front(), open_chains[i].back()), 8));
    }
    gaps += "]";
    _log("VANTRO perimeter: ignored open chains=" + std::to_string(open_chains.size()) + " / endpointGaps=" + gaps +
         "cm / sampledSegments=" + std::to_string(segs.size()) + " / boundaryEdges=" + std::to_string(boundary_edges));
  }
  if (closed.empty()) {
    throw std::runtime_error("region perimeter could not be closed after edge recovery (sampledSegments=" +
                             std::to_string(segs.size()) + ", openChains=" + std::to_string(open_chains.size()) +
                             ")");
  }
  std::vector<std::pair<double, std::size_t>> order;
  for (std::size_t i = 0; i < closed.size(); ++i) order.emplace_back(_closed_perimeter_length_v50(closed[i]), i);
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });

  RegionPerimeter out;
  for (const auto& [len, i] : order) {
    std::vector<Vec3> loop = clean_loop(closed[i], join_tol);
    if (loop.size() >= 3) out.loops.push_back(std::move(loop));
  }
  if (out.loops.empty() || out.loops.front().size() < 8) throw NoOuterPerimeter("region perimeter loop too short");
  out.outer_loop = out.loops.front();
  return out;
}

}  // namespace zr_vx_core
