#include "zr_vx_core/region/region_perimeter.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "zr_vantro_engine/py_compat.hpp"
#include "zr_vx_core/region/closed_loops.hpp"
#include "zr_vx_core/region/edge_census.hpp"
#include "zr_vx_core/region/edge_sampling.hpp"
#include "zr_vx_core/region/tolerances.hpp"
#include "zr_vx_core/shell/log.hpp"

namespace zr_vx_core {

namespace {

// The chain made from one seed segment by attaching, pass after pass, a remaining segment that
// joins one of its ends (within `join`): the first found, or with `nearest` the one whose end lies
// nearest, by that end. An edge shorter than the join distance has both its ends that close to
// the chain; taken by its far end it folds back and leaves the loop open.
std::vector<Vec3> grow_chain(const std::vector<std::vector<Vec3>>& segs, std::vector<std::size_t>& remaining,
                             double join, bool nearest) {
  std::vector<Vec3> chain = segs[remaining.front()];
  remaining.erase(remaining.begin());
  std::size_t guard = 0;
  bool attached = true;
  while (attached && guard <= segs.size() + 2) {
    ++guard;
    attached = false;
    double best = join;
    auto pick = remaining.end();
    int how = -1;
    for (auto it = remaining.begin(); it != remaining.end() && !(how >= 0 && !nearest); ++it) {
      const std::vector<Vec3>& s = segs[*it];
      const double d[4] = {_dist(chain.back(), s.front()), _dist(chain.back(), s.back()),
                           _dist(chain.front(), s.back()), _dist(chain.front(), s.front())};
      for (int k = 0; k < 4 && !(how >= 0 && !nearest); ++k)
        if (d[k] <= best && (how < 0 || d[k] < best)) {
          best = d[k];
          pick = it;
          how = k;
        }
    }
    if (how < 0) break;
    const std::vector<Vec3>& s = segs[*pick];
    if (how == 0) chain.insert(chain.end(), s.begin() + 1, s.end());
    else if (how == 1) chain.insert(chain.end(), s.rbegin() + 1, s.rend());
    else if (how == 2) chain.insert(chain.begin(), s.begin(), s.end() - 1);
    else chain.insert(chain.begin(), s.rbegin(), s.rend() - 1);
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
  std::size_t boundary_edges = 0;
  for (const EdgeUse& use : census) {
    if (use.count != 1) continue;
    ++boundary_edges;
    std::vector<Vec3> pts = _sample_edge_3d(use.edge, samples_per_edge, join_tol);
    if (pts.size() >= 2) segs.push_back(std::move(pts));
  }
  if (segs.empty()) throw std::runtime_error("region perimeter edges not found");

  const double join = 4.0 * std::max(join_tol, EDGE_TOLERANCE_FLOOR);
  // The loops and the chains left open of one chaining of the edges.
  auto chain_all = [&](bool nearest) {
    std::pair<std::vector<std::vector<Vec3>>, std::vector<std::vector<Vec3>>> out;
    std::vector<std::size_t> remaining(segs.size());
    for (std::size_t i = 0; i < segs.size(); ++i) remaining[i] = i;
    while (!remaining.empty()) {
      std::vector<Vec3> chain = grow_chain(segs, remaining, join, nearest);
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
  if (out.loops.empty() || out.loops.front().size() < 8) throw std::runtime_error("region perimeter loop too short");
  out.outer_loop = out.loops.front();
  return out;
}

}  // namespace zr_vx_core
