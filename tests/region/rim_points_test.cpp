// A cage's rims taking the rim vertices of the cages built before it: every point on a rim
// becomes a vertex of it, a point whose nearest vertex another point keeps by a cut across the
// cage (to another such point where one is reached), and the cage still covers the same ground
// with four-sided quads facing as before.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "zr_vantro_engine/cage_boundary.hpp"
#include "zr_vantro_engine/quad_mesh.hpp"
#include "zr_vx_core/region/shared_rims.hpp"

namespace {

namespace zve = zr_vantro_engine;
using zr_vx_core::Vec3;

// A 3 x 3 cage of 1 cm cells over [0, 3] x [0, 3] in z = `z`, without its middle cell: an outer
// rim and the rim of the square hole [1, 2] x [1, 2], every quad facing +z.
zve::QuadMesh holed_plate(double z = 0.0) {
  zve::QuadMesh m;
  for (int j = 0; j <= 3; ++j)
    for (int i = 0; i <= 3; ++i) m.add_point(Vec3{static_cast<double>(i), static_cast<double>(j), z});
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i)
      if (i != 1 || j != 1) m.add_quad(j * 4 + i, j * 4 + i + 1, (j + 1) * 4 + i + 1, (j + 1) * 4 + i);
  return m;
}

// The quad's signed area seen from +z (both triangles of the diagonal from its first corner).
double area_up(const zve::QuadMesh& m, const zve::Quad& q) {
  double a = 0.0;
  for (int k = 0; k < 4; ++k) {
    const Vec3& p = m.verts[static_cast<std::size_t>(q[static_cast<std::size_t>(k)])];
    const Vec3& n = m.verts[static_cast<std::size_t>(q[static_cast<std::size_t>((k + 1) % 4)])];
    a += p[0] * n[1] - n[0] * p[1];
  }
  return 0.5 * a;
}

bool is_rim_vertex(const zve::QuadMesh& m, const Vec3& p) {
  for (const zve::BoundaryLoop& loop : zve::mesh_boundary_loops(m))
    for (const int v : loop)
      if (m.verts[static_cast<std::size_t>(v)] == p) return true;
  return false;
}

TEST(RimPoints, EveryPointOnARimBecomesOneOfItsVertices) {
  const struct {
    const char* what;
    std::vector<Vec3> points;
    bool with_raw;
    bool paired;        // a cut may end on another point that wants a vertex
    std::size_t added;  // rim vertices the cuts add
    std::size_t own;    // of those, rim vertices at no point (where the cage beside it has none)
  } cases[] = {
      // The corners keep their own vertices; 0.4 along the outer rim finds the corner at 0
      // nearest, which a point keeps, and gets a vertex of its own by a cut up column 0 to the
      // top of the plate. 1.3 along the hole's rim finds its corner kept too: its cut runs
      // down across the quad below the hole to the outer rim, after the first cut changed that
      // rim and left the hole's as it was. Each cut leaves a vertex of the cage's own where it
      // ends.
      {"points between the vertices of both rims", {{0, 0, 0}, {0.4, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0},
                                                     {1, 1, 0}, {1.3, 1, 0}, {2, 1, 0}},
       false, false, 2, 2},
      // The same cuts in the raw twin of the cage, at the same places along its own edges.
      {"the same points with a raw twin", {{0, 0, 0}, {0.4, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0},
                                           {1, 1, 0}, {1.3, 1, 0}, {2, 1, 0}},
       true, false, 2, 2},
      // Paired, one cut joins the two points, turning twice: right across the corner quad, up
      // across the quad below the hole, so that neither rim gets a vertex the cage beside it
      // lacks.
      {"paired points between the vertices of both rims", {{0, 0, 0}, {0.4, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0},
                                                            {1, 1, 0}, {1.3, 1, 0}, {2, 1, 0}},
       false, true, 2, 0},
      {"the paired points with a raw twin", {{0, 0, 0}, {0.4, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0},
                                             {1, 1, 0}, {1.3, 1, 0}, {2, 1, 0}},
       true, true, 2, 0},
      // Two points on two sides of the plate, off each other's lines: one cut along the bottom
      // row and up the right-hand column, turning at the corner quad.
      {"paired points on two sides joined round a corner", {{0, 0, 0}, {0.4, 0, 0}, {1, 0, 0}, {3, 0, 0},
                                                            {3, 1, 0}, {3, 2.6, 0}, {3, 3, 0}},
       false, true, 2, 0},
      // 0.4 alone wants a vertex: no other point takes the cut's far end, which is the cage's
      // own at the top of column 0.
      {"a lone paired point", {{0, 0, 0}, {0.4, 0, 0}, {1, 0, 0}}, false, true, 1, 1},
      // One point beside a vertex of the outer rim that no other point is near: the vertex
      // moves along the rim onto it and no cut is needed.
      {"a point that moves a vertex", {{1.2, 3, 0}}, false, false, 0, 0},
      // Points off every rim by more than the tolerance are none of the rims'.
      {"points off the rims", {{0.5, 0.5, 0}, {1.5, 1.5, 0.5}}, false, false, 0, 0},
  };
  constexpr double kOnRim = 0.01;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    zve::QuadMesh mesh = holed_plate();
    zve::QuadMesh raw = holed_plate(0.1);
    double area_before = 0.0;
    for (const zve::Quad& q : mesh.quads) area_before += area_up(mesh, q);
    const std::vector<Vec3> verts_before = mesh.verts;
    const zr_vx_core::RimPointsTaken taken =
        zr_vx_core::_take_rim_points(mesh, c.with_raw ? &raw : nullptr, {}, c.points, nullptr, kOnRim, c.paired);
    EXPECT_EQ(taken.added, c.added);
    double area_after = 0.0;
    for (const zve::Quad& q : mesh.quads) {
      std::array<int, 4> corners = q;
      std::sort(corners.begin(), corners.end());
      EXPECT_EQ(std::adjacent_find(corners.begin(), corners.end()), corners.end());
      EXPECT_GT(area_up(mesh, q), 0.0);
      area_after += area_up(mesh, q);
    }
    // Cuts and moves along the rims' straight sides leave the plate and its hole as they were.
    EXPECT_NEAR(area_after, area_before, 1e-12);
    std::size_t own = 0;
    for (const zve::BoundaryLoop& loop : zve::mesh_boundary_loops(mesh))
      for (const int v : loop) {
        const Vec3& p = mesh.verts[static_cast<std::size_t>(v)];
        const auto at = [&](const std::vector<Vec3>& among) {
          return std::find(among.begin(), among.end(), p) != among.end();
        };
        own += at(c.points) || at(verts_before) ? 0 : 1;
      }
    EXPECT_EQ(own, c.own);
    for (const Vec3& p : c.points) {
      const bool on_rim = std::abs(p[2]) <= kOnRim && (p[0] == 0.0 || p[0] == 3.0 || p[1] == 0.0 || p[1] == 3.0 ||
                                                       ((p[0] >= 1.0 && p[0] <= 2.0) && (p[1] == 1.0 || p[1] == 2.0)));
      EXPECT_EQ(is_rim_vertex(mesh, p), on_rim) << p[0] << ", " << p[1] << ", " << p[2];
    }
    if (c.with_raw) {
      EXPECT_EQ(raw.quads, mesh.quads);
      ASSERT_EQ(raw.verts.size(), mesh.verts.size());
      // The twin, a tenth above the cage, is cut at the same places along its own edges.
      for (std::size_t v = 0; v < raw.verts.size(); ++v) {
        EXPECT_NEAR(raw.verts[v][0], mesh.verts[v][0], 1e-12);
        EXPECT_NEAR(raw.verts[v][1], mesh.verts[v][1], 1e-12);
      }
    }
  }
}

}  // namespace
