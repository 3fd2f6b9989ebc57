// Building one region's quad cage from a closed loop the way the region mesher does (convex
// decomposition with its junctions made conforming, corners completed where fewer than three,
// one midpoint layout per piece into one cage with one side cache), and checks of the cage's topology and geometry.
#pragma once

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "zr_vantro_engine/corner_augment.hpp"
#include "zr_vantro_engine/decompose.hpp"
#include "zr_vantro_engine/midpoint_layout.hpp"
#include "zr_vantro_engine/polygon2d.hpp"
#include "zr_vantro_engine/piece_junctions.hpp"
#include "zr_vantro_engine/polyline.hpp"
#include "zr_vantro_engine/quad_mesh.hpp"

namespace zrv_test {

using zr_vantro_engine::ItemLoop;
using zr_vantro_engine::QuadMesh;

struct RegionCage {
  QuadMesh mesh;
  long long expected_quads = 0;  // sum over the pieces of N k^2
  std::size_t pieces = 0;
  zr_vantro_engine::DecomposeBudget budget;
  std::vector<std::size_t> corner_counts;
};

inline RegionCage build_region_cage(ItemLoop& loop, long long k,
                                    const zr_vantro_engine::SurfaceProjectFn& project,
                                    const zr_vantro_engine::To3dFn& to3d,
                                    const zr_vantro_engine::To2dFn& to2d, bool split_necks,
                                    bool lift_project = true) {
  namespace zve = zr_vantro_engine;
  RegionCage out;
  zve::DecomposeOptions opt;
  opt.to2d = to2d;
  opt.split_necks = split_necks;
  auto pieces = zve::decompose_convex(loop, project, to3d, opt, &out.budget);
  zve::_insert_junction_items(pieces);
  out.pieces = pieces.size();
  for (auto& piece : pieces)
    if (piece.corners.size() < 3) piece.corners = zve::_augment_corners_to_four(piece.loop, piece.corners);
  zve::_share_junction_corners(pieces);
  zve::SideCache cache;
  for (std::size_t p = 0; p < pieces.size(); ++p) {
    const std::vector<long long>& corners = pieces[p].corners;
    out.corner_counts.push_back(corners.size());
    zve::build_midpoint_layout(out.mesh, pieces[p].loop, corners, k, project, to3d, cache,
                               "sub" + std::to_string(p), to2d, {}, lift_project);
    out.expected_quads += static_cast<long long>(corners.size()) * k * k;
  }
  return out;
}

struct CageTopology {
  int nonmanifold_edges = 0;       // edges of more than two quads
  int same_direction_edges = 0;    // interior edges both quads run the same way
  int boundary_edges = 0;
  int boundary_loops = 0;          // cycles of boundary edges (-1: a branching boundary)
  double boundary_length = 0.0;
  std::vector<int> boundary_vertices;
  int coincident_vertex_pairs = 0;  // distinct vertices within 1e-9 of each other
};

inline CageTopology cage_topology(const QuadMesh& mesh) {
  CageTopology t;
  std::map<std::pair<int, int>, std::vector<std::pair<int, int>>> edges;  // undirected -> directed
  for (const auto& q : mesh.quads)
    for (int e = 0; e < 4; ++e) {
      const int a = q[e], b = q[(e + 1) % 4];
      edges[{std::min(a, b), std::max(a, b)}].push_back({a, b});
    }
  std::map<int, std::vector<int>> next;
  for (const auto& [key, uses] : edges) {
    if (uses.size() > 2) ++t.nonmanifold_edges;
    if (uses.size() == 2 && uses[0] == uses[1]) ++t.same_direction_edges;
    if (uses.size() == 1) {
      ++t.boundary_edges;
      next[uses[0].first].push_back(uses[0].second);
      t.boundary_length += zr_vantro_engine::_dist(mesh.verts[uses[0].first], mesh.verts[uses[0].second]);
    }
  }
  bool branching = false;
  for (const auto& [v, outs] : next) {
    if (outs.size() != 1) branching = true;
    t.boundary_vertices.push_back(v);
  }
  if (branching) {
    t.boundary_loops = -1;
  } else {
    std::set<int> seen;
    for (const auto& [v, outs] : next) {
      if (seen.count(v)) continue;
      ++t.boundary_loops;
      int cur = v;
      while (!seen.count(cur)) {
        seen.insert(cur);
        auto it = next.find(cur);
        if (it == next.end()) break;
        cur = it->second.front();
      }
    }
  }
  // Coincident vertices, found through a sorted sweep on x.
  std::vector<int> order(mesh.verts.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  std::sort(order.begin(), order.end(),
            [&](int a, int b) { return mesh.verts[a][0] < mesh.verts[b][0]; });
  for (std::size_t i = 0; i < order.size(); ++i)
    for (std::size_t j = i + 1;
         j < order.size() && mesh.verts[order[j]][0] - mesh.verts[order[i]][0] <= 1e-9; ++j)
      if (zr_vantro_engine::_dist(mesh.verts[order[i]], mesh.verts[order[j]]) <= 1e-9)
        ++t.coincident_vertex_pairs;
  return t;
}

// Signed area of a quad's x, y image.
inline double quad_signed_area_2d(const QuadMesh& mesh, const zr_vantro_engine::Quad& q) {
  std::vector<zr_vantro_engine::Vec2> poly;
  for (int v : q) poly.push_back({mesh.verts[v][0], mesh.verts[v][1]});
  return zr_vantro_engine::polygon_signed_area2(poly);
}

// Quads whose x, y image is inverted or collapsed, or has a reflex corner that folds a triangle.
inline int folded_quads_2d(const QuadMesh& mesh) {
  int folded = 0;
  for (const auto& q : mesh.quads) {
    const auto& a = mesh.verts[q[0]];
    const auto& b = mesh.verts[q[1]];
    const auto& c = mesh.verts[q[2]];
    const auto& d = mesh.verts[q[3]];
    auto tri = [](const zr_vantro_engine::Vec3& p, const zr_vantro_engine::Vec3& r,
                  const zr_vantro_engine::Vec3& s) {
      return (r[0] - p[0]) * (s[1] - p[1]) - (r[1] - p[1]) * (s[0] - p[0]);
    };
    const double t1 = tri(a, b, c), t2 = tri(a, c, d), t3 = tri(b, c, d), t4 = tri(b, d, a);
    if (quad_signed_area_2d(mesh, q) <= 0.0 || (std::min(t1, t2) <= 0.0 && std::min(t3, t4) <= 0.0))
      ++folded;
  }
  return folded;
}

inline double quad_area_2d(const QuadMesh& mesh) {
  double s = 0.0;
  for (const auto& q : mesh.quads) s += quad_signed_area_2d(mesh, q);
  return s;
}

// Largest distance of the given vertices' x, y from the closed outline.
inline double max_distance_to_outline(const QuadMesh& mesh, const std::vector<int>& vertices,
                                      const std::vector<zr_vantro_engine::Vec2>& outline) {
  double worst = 0.0;
  for (int v : vertices) {
    const zr_vantro_engine::Vec3 p{mesh.verts[v][0], mesh.verts[v][1], 0.0};
    double best = 1e300;
    for (std::size_t i = 0; i < outline.size(); ++i) {
      const auto& a = outline[i];
      const auto& b = outline[(i + 1) % outline.size()];
      best = std::min(best, zr_vantro_engine::_point_segment_distance3(
                                p, {a[0], a[1], 0.0}, {b[0], b[1], 0.0}));
    }
    worst = std::max(worst, best);
  }
  return worst;
}

// Checks of a cage built on a surface from a closed 3-D perimeter.
struct SurfaceCageChecks {
  int repeated_index_quads = 0;    // quads naming one vertex twice (not quads)
  CageTopology topo;
  double perimeter_length = 0.0;   // of the closed perimeter polyline
  double boundary_off_perimeter = 0.0;  // largest distance of a boundary vertex from it
  double inner_off_surface = 0.0;       // largest distance of another unlocked vertex from the surface
  // Largest distance of a locked vertex off the boundary (a node on a cut, whose samples are
  // placed on the surface and whose resampled nodes lie on the chords between them).
  double locked_inner_off_surface = 0.0;
  int facing_with = 0, facing_against = 0, facing_flat = 0;  // quad normals vs the surface's
};

inline SurfaceCageChecks check_surface_cage(
    const QuadMesh& mesh, const std::vector<zr_vantro_engine::Vec3>& perimeter,
    const std::function<zr_vantro_engine::Vec3(const zr_vantro_engine::Vec3&)>& closest,
    const std::function<zr_vantro_engine::Vec3(const zr_vantro_engine::Vec3&)>& normal) {
  namespace zve = zr_vantro_engine;
  SurfaceCageChecks c;
  for (const auto& q : mesh.quads) {
    const std::set<int> distinct(q.begin(), q.end());
    if (distinct.size() != 4) ++c.repeated_index_quads;
    zve::Vec3 centre{0, 0, 0};
    for (int v : q)
      for (int a = 0; a < 3; ++a) centre[a] += mesh.verts[v][a] / 4.0;
    const double d = zve::_dot(mesh.quad_normal(q), normal(closest(centre)));
    if (d > 0) ++c.facing_with;
    else if (d < 0) ++c.facing_against;
    else ++c.facing_flat;
  }
  c.topo = cage_topology(mesh);
  const std::size_t n = perimeter.size();
  for (std::size_t i = 0; i < n; ++i) c.perimeter_length += zve::_dist(perimeter[i], perimeter[(i + 1) % n]);
  std::set<int> boundary(c.topo.boundary_vertices.begin(), c.topo.boundary_vertices.end());
  for (int v : boundary) {
    double best = 1e300;
    for (std::size_t i = 0; i < n; ++i)
      best = std::min(best, zve::_point_segment_distance3(mesh.verts[v], perimeter[i], perimeter[(i + 1) % n]));
    c.boundary_off_perimeter = std::max(c.boundary_off_perimeter, best);
  }
  for (std::size_t v = 0; v < mesh.verts.size(); ++v) {
    if (boundary.count(static_cast<int>(v))) continue;
    double& worst = mesh.locked[v] ? c.locked_inner_off_surface : c.inner_off_surface;
    worst = std::max(worst, zve::_dist(mesh.verts[v], closest(mesh.verts[v])));
  }
  return c;
}

}  // namespace zrv_test
