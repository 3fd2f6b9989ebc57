/*
 * Builds the list of face groups that neck planning looks at one after another. Connected groups
 * come from the smooth grouping or its fallback, then each face is judged alone by its outer edge
 * count and by the corners counted along its sampled outer loop. Both passes share one set of
 * sorted position keys, so no set of faces is listed twice. With the groups in front, a consumer
 * working in list order can settle a whole region before its single faces come up.
 */
#include "zr_vx_core/neck/presplit_candidates.hpp"

#include <algorithm>
#include <set>

#include "zr_vx_core/blocks/outer_loop.hpp"
#include "zr_vx_core/blocks/polyline_fractions.hpp"
#include "zr_vx_core/host/region_topology.hpp"
#include "zr_vx_core/neck/tolerances.hpp"
#include "zr_vx_core/region/smooth_components.hpp"
#include "zr_vx_core/shell/absorb.hpp"

namespace zr_vx_core {

bool _needs_presplit_v1752(std::int64_t outer_edge_count, std::int64_t corner_count) {
  // Five edges answer true whatever the corners are; four edges answer false with four corners and
  // true with three.
  if (outer_edge_count > 4) return true;
  return corner_count != 4;
}

std::int64_t _face_outer_corner_count_v1752(const platform::Ptr<platform::BRepFace>& face, double tol_cm,
                                            double corner_deg) {
  // Containers of this one face; nothing is shared between faces or calls.
  EdgePolylineCache cache;
  EdgeObjectMap objects;
  std::int64_t counter = 0;
  const std::vector<OuterLoopEdge> items =
      _face_outer_edges_v1751(face, std::max(tol_cm, SAMPLING_TOLERANCE_FLOOR), cache, counter, objects);
  // With fewer than two sampled edges there is no junction between different edges to measure.
  if (items.size() < 2) return 0;
  std::int64_t corners = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    // Adding the size before the modulo closes the loop without going below zero: for 4 edges, i =
    // 0 gives (0 + 3) % 4 = 3, the last edge.
    const auto& prev = items[(i + items.size() - 1) % items.size()];
    if (_turn_angle_deg_v1734(prev.points, items[i].points) >= corner_deg) ++corners;
  }
  return corners;
}

std::pair<std::vector<PresplitCandidate>, PresplitGroupingStats> _presplit_candidate_groups_v1753(
    const std::vector<platform::Ptr<platform::BRepFace>>& faces, double tol_cm, double corner_deg,
    double crease_deg) {
  std::vector<PresplitCandidate> candidates;
  std::set<std::vector<std::int64_t>> keys;
  std::string grouping = "smooth connected regions";
  std::vector<std::vector<std::size_t>> groups;
  PresplitGroupingStats stats;
  try {
    SmoothComponents smooth = _smooth_region_components_v50(faces, crease_deg);
    groups = std::move(smooth.groups);
    stats.smooth = smooth.stats;
    stats.groups = smooth.stats.groups;
    stats.crease_deg = smooth.stats.crease_deg;
  } catch (...) {
    rethrow_interrupt();
    groups = _region_components(faces);
    // The statistics start afresh here, so no value of the smooth grouping can mix with those of
    // the fallback.
    stats = PresplitGroupingStats{};
    stats.groups = static_cast<std::int64_t>(groups.size());
    stats.crease_deg = crease_deg;
    stats.fallback = true;
    grouping = "edge-connected fallback";
  }

  const auto n = static_cast<std::int64_t>(faces.size());
  for (const auto& group : groups) {
    std::vector<std::int64_t> positions;
    for (const std::size_t member : group) {
      const auto p = static_cast<std::int64_t>(member);
      if (p >= 0 && p < n && std::find(positions.begin(), positions.end(), p) == positions.end())
        positions.push_back(p);
    }
    if (positions.size() < 2) continue;
    // Only the key is sorted; the candidate keeps the grouping's order. Groups {2, 0} and {0, 2}
    // therefore share a key, and the first one stays.
    std::vector<std::int64_t> key = positions;
    std::sort(key.begin(), key.end());
    if (!keys.insert(key).second) continue;
    candidates.push_back(PresplitCandidate{positions, "multi-face-region", "smoothConnectedFaceCount>1", grouping,
                                           std::nullopt, std::nullopt});
  }

  const double sample_tol = std::max(tol_cm, SAMPLING_TOLERANCE_FLOOR);
  for (std::int64_t i = 0; i < n; ++i) {
    const auto& face = faces[static_cast<std::size_t>(i)];
    const std::int64_t edges = _face_outer_edge_count_v1751(face);
    const std::int64_t corners = _face_outer_corner_count_v1752(face, sample_tol, corner_deg);
    if (!_needs_presplit_v1752(edges, corners)) continue;
    if (!keys.insert({i}).second) continue;
    candidates.push_back(PresplitCandidate{{i}, "single-face", edges > 4 ? "outerEdges>4" : "corners!=4",
                                           "individual topology", edges, corners});
  }
  return {std::move(candidates), stats};
}

}  // namespace zr_vx_core
