#include "zr_vx_core/region/hole_rims.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <unordered_map>

#include "zr_vx_core/region/edge_census.hpp"
#include "zr_vx_core/region/edge_sampling.hpp"
#include "zr_vx_core/region/polyline_distances.hpp"
#include "zr_vx_core/region/region_perimeter.hpp"
#include "zr_vx_core/region/region_prep.hpp"
#include "zr_vx_core/region/region_topology.hpp"
#include "zr_vx_core/shell/absorb.hpp"

namespace zr_vx_core {

namespace {

using Faces = std::vector<platform::Ptr<platform::BRepFace>>;

// The loop's polyline with its closing segment.
std::vector<Vec3> closed_polyline(const std::vector<Vec3>& loop) {
  std::vector<Vec3> pts = loop;
  if (!pts.empty()) pts.push_back(pts.front());
  return pts;
}

std::vector<HoleRimContact> contacts(const Faces& comp_faces, const Faces& other_faces, double samples_per_edge,
                                     double tol_cm) {
  if (other_faces.empty()) return {};
  const double samples = std::clamp(std::isfinite(samples_per_edge) ? std::trunc(samples_per_edge) : 4.0, 4.0, 120.0);
  const double tol = std::max(tol_cm, 1e-07);
  // The region's perimeter edges (used by exactly one of its faces) and the outside faces on each.
  std::unordered_map<std::string, platform::Ptr<platform::BRepEdge>> perimeter;
  for (const EdgeUse& use : _edge_use_census(comp_faces))
    if (use.count == 1) perimeter.emplace(use.key, use.edge);
  std::map<std::string, std::vector<std::size_t>> touched;
  for (std::size_t j = 0; j < other_faces.size(); ++j)
    for (const auto& edge : _face_edges(other_faces[j])) {
      const std::string key = _edge_key(edge);
      if (!perimeter.count(key)) continue;
      auto& on = touched[key];
      if (on.empty() || on.back() != j) on.push_back(j);
    }
  if (touched.empty()) return {};
  // Only a region that another selected face touches is sampled.
  const RegionPerimeter per = _region_perimeter_loop(comp_faces, samples, tol);
  if (per.loops.size() < 2) return {};

  std::vector<std::vector<Vec3>> loops;
  for (const auto& loop : per.loops) loops.push_back(closed_polyline(loop));
  const double join_tol = std::max(tol, 1e-6);
  std::map<std::size_t, std::vector<std::size_t>> by_loop;
  std::map<std::size_t, bool> open_rim;
  for (const auto& [key, on] : touched) {
    const std::vector<Vec3> pts = _sample_edge_3d(perimeter.at(key), 8.0, join_tol);
    if (pts.size() < 2) continue;
    std::size_t nearest = 0;
    double best = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < loops.size(); ++i) {
      double sum = 0.0;
      for (const Vec3& p : pts) sum += _point_polyline_distance3(p, loops[i]);
      const double mean = sum / static_cast<double>(pts.size());
      if (mean < best) {
        best = mean;
        nearest = i;
      }
    }
    // An edge of no loop (a chain the perimeter left open) is filled by nothing.
    if (nearest == 0 || !(best <= 0.05 * _polyline_length3(pts) + 4.0 * join_tol)) continue;
    // A tube's other rim is no hole: the region build refuses such a region instead of filling it.
    if (!open_rim.count(nearest)) open_rim[nearest] = _loop_is_open_rim(comp_faces, per.loops[nearest]);
    if (open_rim[nearest]) continue;
    auto& faces = by_loop[nearest];
    faces.insert(faces.end(), on.begin(), on.end());
  }

  std::vector<HoleRimContact> out;
  for (auto& [loop, faces] : by_loop) {
    std::sort(faces.begin(), faces.end());
    faces.erase(std::unique(faces.begin(), faces.end()), faces.end());
    out.push_back(HoleRimContact{loop + 1, per.loops.size(), std::move(faces)});
  }
  return out;
}

}  // namespace

std::vector<HoleRimContact> _hole_loops_on_other_faces(const Faces& comp_faces, const Faces& other_faces,
                                                       double samples_per_edge, double tol_cm) {
  try {
    return contacts(comp_faces, other_faces, samples_per_edge, tol_cm);
  } catch (...) {
    rethrow_interrupt();
    return {};
  }
}

}  // namespace zr_vx_core
