// Which outline edge and which face each perimeter sample of a region lies on, and the end
// points of the edges inside the region.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "platform/api/brep.hpp"
#include "zr_vx_core/host/vec.hpp"
#include "zr_vx_core/region/tolerances.hpp"

namespace zr_vx_core {

// (edge_id, face_id): the number of an outline edge (an edge used by exactly one face of the
// region) in ascending order of the edge keys, and the position of its face.
struct PointTag {
  std::int64_t edge_id = 0;
  std::int64_t face_id = 0;
  bool operator==(const PointTag&) const = default;
};

struct PerimeterProvenance {
  // One entry per perimeter point, in order: its tag, or no value when no outline edge lies
  // within match_tol.
  std::vector<std::optional<PointTag>> point_tags;
  // (start vertex, end vertex) of every interior edge, in ascending edge-key order.
  std::vector<std::pair<Vec3, Vec3>> interior_edge_pairs;
  double match_tol = 0.0;  // cm
};

// Distance from `point` to the closed segment start-end (to start when the segment's squared
// length is at most 1e-24).
double _point_segment_distance3_v1799(const Vec3& point, const Vec3& start, const Vec3& end);

// Tags every point of loop_pts with the nearest outline edge within match_tol =
// max(4 max(tol_cm, 1e-6), 1e-5) cm (outline edges sampled with max(8, trunc(samples_per_edge))
// divisions; ties go to the lower edge id) and lists the interior edges' vertex pairs. Logs one
// line "perimeter provenance v1.7.99: ...". A failure of the edge listing or keys, or a loop
// point that cannot be read, reaches the caller and nothing is logged.
PerimeterProvenance _perimeter_point_tags_v1799(const std::vector<platform::Ptr<platform::BRepFace>>& comp_faces,
                                                const std::vector<Vec3>& loop_pts, double samples_per_edge = 96,
                                                double tol_cm = DEFAULT_PROVENANCE_TOL);

}  // namespace zr_vx_core
