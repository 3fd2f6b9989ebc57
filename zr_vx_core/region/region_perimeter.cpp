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

// The chain made from one seed segment by attaching, pass after pass, the first remaining
// segment that joins one of its ends.
std::vector<Vec3> grow_chain(const std::vector<std::vector<Vec3>>& segs, std::vector<std::size_t>& remaining,
                             double join) {
  auto close_enough = [join](const Vec3& a, const Vec3& b) { return _dist(a, b) <= join; };
  std::vector<Vec3> chain = segs[remaining.front()];
  remaining.erase(remaining.begin());
  std::size_t guard = 0;
  bool attached = true;
  while (attached && guard <= segs.size() + 2) {
    ++guard;
    attached = false;
    for (auto it = remaining.begin(); it != remaining.end(); ++it) {
      const std::vector<Vec3>& s = segs[*it];
      if (close_enough(chain.back(), s.front())) {
        chain.insert(chain.end(), s.begin() + 1, s.end());
      } else if (close_enough(chain.back(), s.back())) {
        chain.insert(chain.end(), s.rbegin() + 1, s.rend());
      } else if (close_enough(chain.front(), s.back())) {
        chain.insert(chain.begin(), s.begin(), s.end() - 1);
      } else if (close_enough(chain.front(), s.front())) {
        chain.insert(chain.begin(), s.rbegin(), s.rend() - 1);
      } else {
        continue;
      }
      remaining.erase(it);
      attached = true;
      break;
    }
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
  const double join_tol = std::max(tol_cm, LOOP_JOIN_TOL_FLOOR);
  std::vector<std::vector<Vec3>> segs;
  std::size_t boundary_edges = 0;
  for (const EdgeUse& use : census) {
    if (use.count != 1) continue;
    ++boundary_edges;
    std::vector<Vec3> pts = _sample_edge_3d(use.edge, samples_per_edge, join_tol);
    if (pts.size() >= 2) segs.push_back(std::move(pts));
  }
  if (segs.empty()) throw std::runtime_error("region perimeter edges not found");

  const double join = 4.0 * std::max(join_tol, LOOP_JOIN_TOL_FLOOR);
  std::vector<std::size_t> remaining(segs.size());
  for (std::size_t i = 0; i < segs.size(); ++i) remaining[i] = i;
  std::vector<std::vector<Vec3>> closed;
  std::vector<std::vector<Vec3>> open_chains;
  while (!remaining.empty()) {
    std::vector<Vec3> chain = grow_chain(segs, remaining, join);
    if (chain.size() >= 3 && _dist(chain.front(), chain.back()) <= join) {
      chain.pop_back();
      closed.push_back(std::move(chain));
    } else {
      open_chains.push_back(std::move(chain));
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
