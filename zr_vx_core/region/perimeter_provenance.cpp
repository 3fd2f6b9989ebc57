/*
 * Ties perimeter points to the nearest edge that just one face uses, and collects the vertex pairs
 * of the other edges. The census is sorted by key first, because an edge's id is its place in the
 * outline list built from it. Outline edges become polylines with bounding boxes, and points are
 * tested against the boxes before the segments.
 */
#include "zr_vx_core/region/perimeter_provenance.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "zr_vantro_engine/errors.hpp"
#include "zr_vx_core/region/edge_census.hpp"
#include "zr_vx_core/region/edge_sampling.hpp"
#include "zr_vx_core/host/edge_vertex_point.hpp"
#include "zr_vx_core/region/tolerances.hpp"
#include "zr_vx_core/shell/log.hpp"

namespace zr_vx_core {

double _point_segment_distance3_v1799(const Vec3& point, const Vec3& start, const Vec3& end) {
  const Vec3 span = _sub(end, start);
  const double denom = _dot(span, span);
  if (denom <= ZERO_SQUARED_SPAN) return _dist(point, start);
  double t = _dot(_sub(point, start), span) / denom;
  // Clamping keeps the nearest place on the segment: from (0,0,0) to (2,0,0), the point (3,0,0)
  // gives t = 6 / 4 = 1.5, cut to 1, so the distance is 1.
  t = std::max(0.0, std::min(1.0, t));
  return _dist(point, Vec3{start[0] + span[0] * t, start[1] + span[1] * t, start[2] + span[2] * t});
}

namespace {

struct OutlineEntry {
  std::int64_t edge_id = 0;
  std::int64_t face_id = 0;
  std::vector<Vec3> pts;
  Vec3 low{}, high{};
};

}  // namespace

PerimeterProvenance _perimeter_point_tags_v1799(const std::vector<platform::Ptr<platform::BRepFace>>& comp_faces,
                                                const std::vector<Vec3>& loop_pts, double samples_per_edge,
                                                double tol_cm) {
  std::vector<EdgeUse> census = _edge_use_census(comp_faces);
  const double join_tol = std::max(tol_cm, EDGE_TOLERANCE_FLOOR);
  std::stable_sort(census.begin(), census.end(), [](const EdgeUse& a, const EdgeUse& b) { return a.key < b.key; });
  const double samples = std::max(8.0, std::trunc(samples_per_edge));

  PerimeterProvenance out;
  std::vector<OutlineEntry> outline;
  for (const EdgeUse& use : census) {
    if (use.count == 1) {
      std::vector<Vec3> pts;
      try {
        pts = _sample_edge_3d(use.edge, samples, join_tol);
      } catch (const zr_vantro_engine::EngineInterrupt&) {
        // An interrupt has to get past the catch-all below, which turns other failures into an
        // edge without points.
        throw;
      } catch (...) {
        pts.clear();
      }
      // A skipped edge takes no id, so the ids stay consecutive.
      if (pts.size() < 2) continue;
      OutlineEntry e;
      e.edge_id = static_cast<std::int64_t>(outline.size());
      e.face_id = static_cast<std::int64_t>(use.owner);
      e.low = e.high = pts[0];
      for (const Vec3& p : pts) {
        for (int k = 0; k < 3; ++k) {
          e.low[k] = std::min(e.low[k], p[k]);
          e.high[k] = std::max(e.high[k], p[k]);
        }
      }
      e.pts = std::move(pts);
      outline.push_back(std::move(e));
    } else {
      const std::optional<Vec3> a = _edge_vertex_point_v54(use.edge, "startVertex");
      const std::optional<Vec3> b = _edge_vertex_point_v54(use.edge, "endVertex");
      if (a && b) out.interior_edge_pairs.emplace_back(*a, *b);
    }
  }
  // A tol_cm of 0.001 gives 0.004; a tol_cm of 0 gives 4e-6, which the floor lifts to 1e-5.
  out.match_tol = std::max(4.0 * join_tol, MESH_TOLERANCE_FLOOR);
  const double mt = out.match_tol;

  std::size_t matched = 0;
  out.point_tags.reserve(loop_pts.size());
  for (const Vec3& p : loop_pts) {
    bool have = false;
    double best = 0.0;
    PointTag tag;
    for (const OutlineEntry& e : outline) {
      bool outside = false;
      // The box is widened by the match tolerance, so a point outside it on one axis is too far
      // from the whole polyline to match.
      for (int k = 0; k < 3 && !outside; ++k) outside = p[k] < e.low[k] - mt || p[k] > e.high[k] + mt;
      if (outside) continue;
      for (std::size_t k = 0; k + 1 < e.pts.size(); ++k) {
        const double d = _point_segment_distance3_v1799(p, e.pts[k], e.pts[k + 1]);
        if (!have || d < best) {
          have = true;
          best = d;
          tag = PointTag{e.edge_id, e.face_id};
        }
        if (d <= PROVENANCE_EXACT_MATCH) break;
      }
      // The break above leaves only this edge's segments; this one ends the search, so a corner
      // point on two edges keeps the lower id.
      if (have && best <= PROVENANCE_EXACT_MATCH) break;
    }
    if (have && best <= mt) {
      out.point_tags.emplace_back(tag);
      ++matched;
    } else {
      // The empty entry keeps point_tags in step with loop_pts.
      out.point_tags.emplace_back(std::nullopt);
    }
  }
  _log(fmt::format("perimeter provenance v1.7.99: tagged={}/{} / outlineEdges={} / interiorEdges={} / matchTol={:.6g}cm",
                   matched, loop_pts.size(), outline.size(), out.interior_edge_pairs.size(), mt));
  return out;
}

}  // namespace zr_vx_core
