#pragma once
// On which side of a job's selected outlines each current descendant of its source faces lies:
// inside, outside, or ambiguous (it still crosses an outline, or no verdict could be had).
// Samples are display-mesh triangle centroids (never mesh vertices: a trim vertex repeats in
// every adjacent triangle and would make both children of a clean split look ambiguous),
// mapped into the region's 2-D domain by the job's own mapping.
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "platform/api/design.hpp"
#include "zr_vx_core/host/source_topology_job.hpp"

namespace zr_vx_core {

// Distance from `point` to the closed segment a-b.
double _distance_point_segment2_v152(const Vec2& point, const Vec2& a, const Vec2& b);

struct PolygonPointVerdict {
  bool inside = false;
  bool near_boundary = false;
};

// Inside a polygon (farther than `tolerance` from its edges), near an outline, or outside.
// Polygons of fewer than 3 points take no part; a tolerance <= 0 acts as 1e-09.
PolygonPointVerdict _inside_selected_polygons_v152(const Vec2& point, const std::vector<std::vector<Vec2>>& polygons,
                                                   double tolerance);

// At most `max_samples` triangle centroids of the face at a fixed stride, or its pointOnFace
// when no centroid can be had, or nothing. Never fails.
std::vector<Vec3> _face_classification_samples_v152(const platform::Ptr<platform::BRepFace>& face, double mesh_tol_cm,
                                                    int max_samples = 120);

// (inside, outside, near an outline, failed) sample counts.
using ClassificationCounts = std::array<int, 4>;

struct DescendantFaceClassification {
  std::string label;  // "inside", "outside" or "ambiguous"
  ClassificationCounts counts{};
};

// Fails with "source-region 2-D mapping is unavailable" or "selected conversion polygons are
// unavailable".
DescendantFaceClassification _classify_descendant_face_v152(const platform::Ptr<platform::BRepFace>& face,
                                                            const SourceTopologyJob& job);

struct JobFaceClassification {
  std::vector<platform::Ptr<platform::BRepFace>> descendants;
  std::vector<platform::Ptr<platform::BRepFace>> inside;
  std::vector<platform::Ptr<platform::BRepFace>> outside;
  std::vector<std::pair<platform::Ptr<platform::BRepFace>, ClassificationCounts>> ambiguous;
};

// Every current descendant of the job's face tokens in exactly one group.
JobFaceClassification _classify_job_faces_v152(const platform::Ptr<platform::Design>& design,
                                               const SourceTopologyJob& job);

}  // namespace zr_vx_core
