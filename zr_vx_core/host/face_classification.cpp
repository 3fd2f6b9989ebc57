/*
 * Decides on which side of a job's selected outlines each current face lies. Tokens are resolved
 * to faces, each face is sampled in 3-D, the samples are mapped to 2-D by the job's to2d, and each
 * mapped point is tested against the polygons. The share of inside samples among the decisive ones
 * then gives the label. Failures at single samples are counted, but a missing mapping or missing
 * polygons throws through _classify_job_faces_v152 and ends the whole job's classification.
 */
#include "zr_vx_core/host/face_classification.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "zr_vantro_engine/polygon2d.hpp"
#include "zr_vx_core/host/tolerances.hpp"
#include "zr_vx_core/host/vx_calls.hpp"
#include "zr_vx_core/host/face_identity.hpp"
#include "zr_vx_core/host/face_tessellation.hpp"
#include "zr_vx_core/shell/absorb.hpp"

namespace zr_vx_core {

// Projects the point on the line through a and b and clamps the parameter t to the segment. For
// point (5,4), a (0,0) and b (2,0), t is 10/4 = 2.5, clamped to 1, so the distance is measured to
// b: hypot(3,4) = 5.
double _distance_point_segment2_v152(const Vec2& point, const Vec2& a, const Vec2& b) {
  const double abx = b[0] - a[0], aby = b[1] - a[1];
  const double apx = point[0] - a[0], apy = point[1] - a[1];
  const double den = abx * abx + aby * aby;
  // A segment of almost no length would divide by about zero; t = 0 measures to a instead.
  double t = den <= NEGLIGIBLE_MAGNITUDE ? 0.0 : (apx * abx + apy * aby) / den;
  t = std::max(0.0, std::min(1.0, t));
  return std::hypot(point[0] - (a[0] + abx * t), point[1] - (a[1] + aby * t));
}

PolygonPointVerdict _inside_selected_polygons_v152(const Vec2& point, const std::vector<std::vector<Vec2>>& polygons,
                                                   double tolerance) {
  tolerance = std::max(tolerance, WELD_TOLERANCE);
  bool near_boundary = false;
  for (const auto& poly : polygons) {
    if (poly.size() < 3) continue;
    double local = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < poly.size(); ++i)
      local = std::min(local, _distance_point_segment2_v152(point, poly[i], poly[(i + 1) % poly.size()]));
    // Closeness to one outline only rules out that polygon. A later polygon may still contain the
    // point, and then the verdict is inside with near_boundary false.
    if (local <= tolerance) {
      near_boundary = true;
      continue;
    }
    vx_require_engine();
    if (zr_vantro_engine::point_in_poly2(poly, point)) return {true, false};
  }
  return {false, near_boundary};
}

std::vector<Vec3> _face_classification_samples_v152(const platform::Ptr<platform::BRepFace>& face, double mesh_tol_cm,
                                                    int max_samples) {
  std::vector<Vec3> samples;
  try {
    const FaceTessellation mesh = _triangle_mesh_nodes_and_indices(face, std::max(mesh_tol_cm, MIN_MESH_TOLERANCE_CM));
    const long long triangles = static_cast<long long>(mesh.indices.size() / 3);
    // Rounding up keeps the sample count within max_samples: 250 triangles with a limit of 120
    // give a stride of 3 and 84 samples, where a stride of 2 would give 125.
    const long long stride = std::max<long long>(
        1, static_cast<long long>(std::ceil(static_cast<double>(triangles) / std::max(1, max_samples))));
    for (long long k = 0; k < triangles; k += stride) {
      // A node index out of range makes at() throw, which ends the sampling but keeps the
      // centroids gathered so far.
      const Vec3& a = mesh.nodes.at(static_cast<std::size_t>(mesh.indices[3 * k]));
      const Vec3& b = mesh.nodes.at(static_cast<std::size_t>(mesh.indices[3 * k + 1]));
      const Vec3& c = mesh.nodes.at(static_cast<std::size_t>(mesh.indices[3 * k + 2]));
      // The cross product's length is twice the triangle's area, so slivers are dropped. They are
      // not replaced by a neighbour, which can leave fewer samples than the stride suggests.
      if (_length(_cross(_sub(b, a), _sub(c, a))) <= DEGENERATE_TRIANGLE_CROSS) continue;
      samples.push_back({(a[0] + b[0] + c[0]) / 3.0, (a[1] + b[1] + c[1]) / 3.0, (a[2] + b[2] + c[2]) / 3.0});
    }
  } catch (...) {
    rethrow_interrupt();
  }
  if (samples.empty()) {
    absorb_failure([&] {
      auto p = face->pointOnFace();
      if (!p) throw platform::HostError("no point on face");
      samples.push_back(_p3(p));
    });
  }
  return samples;
}

DescendantFaceClassification _classify_descendant_face_v152(const platform::Ptr<platform::BRepFace>& face,
                                                            const SourceTopologyJob& job) {
  if (!job.to2d) throw std::runtime_error("source-region 2-D mapping is unavailable");
  std::vector<std::vector<Vec2>> polygons;
  for (const auto& p : job.selected_boundaries2)
    if (p.size() >= 3) polygons.push_back(p);
  if (polygons.empty()) throw std::runtime_error("selected conversion polygons are unavailable");

  std::vector<double> lengths;
  for (const auto& p : polygons)
    for (std::size_t i = 0; i < p.size(); ++i) {
      const Vec2& a = p[i];
      const Vec2& b = p[(i + 1) % p.size()];
      lengths.push_back(std::hypot(b[0] - a[0], b[1] - a[1]));
    }
  std::sort(lengths.begin(), lengths.end());
  // The tolerance follows the outline's own scale, and the median keeps a few very long edges from
  // inflating it. For an even count the upper middle is taken: lengths 1, 1, 4, 10 give 4, hence a
  // tolerance of 0.32 unless the floor is larger.
  const double median = lengths.empty() ? DEFAULT_MEDIAN_EDGE : lengths[lengths.size() / 2];
  const double tolerance2 = std::max(median * 0.08, SAMPLING_TOLERANCE_FLOOR);

  ClassificationCounts counts{0, 0, 0, 0};
  for (const Vec3& point : _face_classification_samples_v152(face, std::max(job.mesh_tol * 1.5, MIN_MESH_TOLERANCE_CM))) {
    try {
      const PolygonPointVerdict v = _inside_selected_polygons_v152(job.to2d(point), polygons, tolerance2);
      // The slots follow ClassificationCounts: 0 inside, 1 outside, 2 near an outline.
      ++counts[v.inside ? 0 : v.near_boundary ? 2 : 1];
    } catch (...) {
      rethrow_interrupt();
      ++counts[3];
    }
  }
  // Samples near an outline and failed ones say nothing about the side, so they stay out of the
  // ratio.
  const int decisive = counts[0] + counts[1];
  if (decisive == 0) {
    // Every sample on an outline (or none at all): the face's own point decides, and one on an
    // outline counts as inside.
    try {
      auto p = face->pointOnFace();
      if (!p) throw platform::HostError("no point on face");
      const PolygonPointVerdict v = _inside_selected_polygons_v152(job.to2d(_p3(p)), polygons, tolerance2);
      return {v.inside || v.near_boundary ? "inside" : "outside", counts};
    } catch (...) {
      rethrow_interrupt();
      return {"ambiguous", counts};
    }
  }
  const double ratio = static_cast<double>(counts[0]) / decisive;
  // With 98 samples inside and 2 outside the ratio is 0.98: inside normally, ambiguous when
  // strict. As at most 120 samples are taken, strict mode in effect demands agreement, since even
  // 119 of 120 is only about 0.992.
  const double inside_limit = job.strict_classification ? 0.995 : 0.97;
  const double outside_limit = job.strict_classification ? 0.005 : 0.03;
  if (ratio >= inside_limit) return {"inside", counts};
  if (ratio <= outside_limit) return {"outside", counts};
  return {"ambiguous", counts};
}

JobFaceClassification _classify_job_faces_v152(const platform::Ptr<platform::Design>& design,
                                               const SourceTopologyJob& job) {
  JobFaceClassification out;
  out.descendants = _resolve_faces_from_tokens_v152(design, job.face_tokens);
  for (const auto& face : out.descendants) {
    const auto c = _classify_descendant_face_v152(face, job);
    if (c.label == "inside")
      out.inside.push_back(face);
    else if (c.label == "outside")
      out.outside.push_back(face);
    else
      out.ambiguous.emplace_back(face, c.counts);
  }
  return out;
}

}  // namespace zr_vx_core
