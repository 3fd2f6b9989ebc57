/*
 * Splits a face's display triangulation into quads and appends them to the builder, in two passes
 * over the triangles. The first pass marks the usable triangles and throws on a non-finite node
 * while the builder is still untouched. The second appends vertices through two lookup maps, so
 * that triangles naming the same nodes share corners and edge midpoints, then tests three quads
 * per marked triangle and appends those that pass. The report is filled along the way and returned
 * only if at least one quad was appended.
 */
#include "zr_vx_core/superseded/triangle_split.hpp"

#include <algorithm>
#include <map>
#include <stdexcept>
#include <utility>
#include <vector>

#include "zr_vx_core/host/face_tessellation.hpp"
#include "zr_vx_core/host/grid_checks.hpp"
#include "zr_vx_core/host/vec.hpp"
#include "zr_vx_core/superseded/tolerances.hpp"

namespace zr_vx_core {

namespace {

// Whether triangle t has three distinct node indices in range.
bool indexed(const FaceTessellation& mesh, std::size_t t) {
  // The count is made signed so that a negative index is caught by k < 0 and is not converted to a
  // huge unsigned value in k >= n.
  const long long n = static_cast<long long>(mesh.nodes.size());
  const long long ia = mesh.indices[3 * t], ib = mesh.indices[3 * t + 1], ic = mesh.indices[3 * t + 2];
  for (long long k : {ia, ib, ic}) {
    if (k < 0 || k >= n) return false;
  }
  return ia != ib && ib != ic && ic != ia;
}

// Twice the triangle's area above tol^2 (its nodes are finite).
bool large_enough(const FaceTessellation& mesh, std::size_t t, double tol) {
  const Vec3& a = mesh.nodes[mesh.indices[3 * t]];
  const double area2 =
      _length(_cross(_sub(mesh.nodes[mesh.indices[3 * t + 1]], a), _sub(mesh.nodes[mesh.indices[3 * t + 2]], a)));
  // The test is a negated <=, so a NaN area (finite but huge coordinates can overflow into one)
  // counts as large enough. With tol 0.01 a triangle needs a doubled area above 0.0001.
  return !(area2 <= tol * tol);
}

}  // namespace

TriangleSplitReport _face_triangle_mesh_to_three_quad_obj(QuadObjBuilder& builder,
                                                          const platform::Ptr<platform::BRepFace>& face,
                                                          const std::string& group, double mesh_tol_cm,
                                                          double geom_tol_cm) {
  const FaceTessellation mesh = _triangle_mesh_nodes_and_indices(face, mesh_tol_cm);
  if (mesh.nodes.size() < 3 || mesh.indices.size() < 3) throw std::runtime_error("trimmed face mesh extraction failed");
  const double tol = std::max(geom_tol_cm, SURFACE_TOLERANCE_FLOOR);
  // Integer division ignores one or two trailing indices that do not fill a triangle: 8 indices
  // give 2 triangles.
  const std::size_t tri_count = mesh.indices.size() / 3;

  // A triangle of valid indices with a node that is not finite means a broken mesh: its area
  // says nothing and its quads would have a corner nowhere, so the call fails before anything
  // is appended.
  std::vector<bool> keep(tri_count, false);
  for (std::size_t t = 0; t < tri_count; ++t) {
    // A triangle with a repeated or out-of-range index is no error: it stays unmarked and is
    // counted as skipped in the second pass. This test must come first, because the lines below
    // index the nodes unchecked.
    if (!indexed(mesh, t)) continue;
    for (std::size_t k = 0; k < 3; ++k) {
      if (!_finite_pt3(mesh.nodes[mesh.indices[3 * t + k]]))
        throw std::runtime_error("trimmed face mesh has a non-finite node");
    }
    keep[t] = large_enough(mesh, t, tol);
  }

  TriangleSplitReport report;
  report.nodes = static_cast<long long>(mesh.nodes.size());
  report.source_triangles = static_cast<long long>(tri_count);
  report.mesh_tol_cm = mesh_tol_cm;
  // Both maps last for one call, so vertices are shared within this face but not with faces
  // appended by other calls.
  std::map<long long, std::int64_t> node_id;
  std::map<std::pair<long long, long long>, std::int64_t> edge_id;
  auto nidx = [&](long long src) {
    auto it = node_id.find(src);
    if (it != node_id.end()) return it->second;
    const std::int64_t id = _append_obj_vertex_raw(builder, mesh.nodes[src]);
    node_id.emplace(src, id);
    return id;
  };
  auto eidx = [&](long long a, long long b) {
    // The smaller index goes first because neighbours may walk a shared edge in opposite
    // directions: 5 to 2 and 2 to 5 both give the key (2, 5), hence one midpoint vertex.
    const std::pair<long long, long long> key{std::min(a, b), std::max(a, b)};
    auto it = edge_id.find(key);
    if (it != edge_id.end()) return it->second;
    const std::int64_t id = _append_obj_vertex_raw(builder, _scale(_add(mesh.nodes[a], mesh.nodes[b]), 0.5));
    edge_id.emplace(key, id);
    return id;
  };
  auto mid = [](const Vec3& x, const Vec3& y) { return _scale(_add(x, y), 0.5); };

  for (std::size_t t = 0; t < tri_count; ++t) {
    // Leaving before nidx and eidx keeps nodes used only by unmarked triangles out of the builder.
    if (!keep[t]) {
      ++report.skipped_triangles;
      continue;
    }
    const long long ia = mesh.indices[3 * t], ib = mesh.indices[3 * t + 1], ic = mesh.indices[3 * t + 2];
    const Vec3& a = mesh.nodes[ia];
    const Vec3& b = mesh.nodes[ib];
    const Vec3& c = mesh.nodes[ic];
    const std::int64_t va = nidx(ia), vb = nidx(ib), vc = nidx(ic);
    const std::int64_t vab = eidx(ia, ib), vbc = eidx(ib, ic), vca = eidx(ic, ia);
    const Vec3 cen = _scale(_add(_add(a, b), c), 0.3333333333333333);
    // The centroid belongs to this triangle alone, so it needs no map.
    const std::int64_t vg = _append_obj_vertex_raw(builder, cen);
    // Each quad runs corner, next midpoint, centroid, previous midpoint, which keeps the
    // triangle's winding. For a (0,0), b (6,0), c (0,6) the first is (0,0), (3,0), (2,2), (0,3).
    // Ids and points must stay in the same order, since the points are tested and the ids
    // appended.
    const std::pair<QuadIds, std::vector<Vec3>> quads[3] = {
        {{va, vab, vg, vca}, {a, mid(a, b), cen, mid(c, a)}},
        {{vb, vbc, vg, vab}, {b, mid(b, c), cen, mid(a, b)}},
        {{vc, vca, vg, vbc}, {c, mid(c, a), cen, mid(b, c)}},
    };
    int local_ok = 0;
    for (const auto& [ids, pts] : quads) {
      // A refused quad drops only itself: its vertices stay in the builder and the triangle's
      // other quads are still tried.
      if (!_quad_geom_ok(pts, tol)) {
        ++report.bad_quads;
        continue;
      }
      builder.append_quad(group, ids);
      ++report.quads;
      ++local_ok;
    }
    // One good quad makes the triangle used, so used_triangles plus skipped_triangles equals
    // source_triangles.
    if (local_ok > 0) {
      ++report.used_triangles;
    } else {
      ++report.skipped_triangles;
    }
  }
  if (report.quads <= 0) throw std::runtime_error("triangle-to-quad produced no usable quads");
  return report;
}

}  // namespace zr_vx_core
