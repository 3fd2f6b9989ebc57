// The keyhole road of a region with a hole left open: the holed box's top (10 x 10 cm at z = 4,
// a hole of radius 2 cm about x = y = 5).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "tests/region/region_support.hpp"
#include "tests/support/region_cage_checks.hpp"
#include "zr_vantro_engine/cage_boundary.hpp"
#include "zr_vx_core/region/closed_loops.hpp"
#include "zr_vx_core/neck/keyhole_region.hpp"
#include "zr_vx_core/host/quad_mesh_copy.hpp"

using namespace regiontest;
using namespace zr_vx_core;
namespace zve = zr_vantro_engine;

namespace {

class KeyholeRegion : public RegionTest {
 protected:
  Ptr<platform::BRepFace> top() {
    for (const auto& f : faces_of(fx::boxWithHole(2.0)))
      if (f->loops()->count() == 2 && face_box(f).first[2] > 2.0) return f;
    return nullptr;
  }
};

double from_axis(const Vec3& p) { return std::hypot(p[0] - 5.0, p[1] - 5.0); }
double from_square(const Vec3& p) { return std::min({p[0], p[1], 10.0 - p[0], 10.0 - p[1]}); }

}  // namespace

TEST_F(KeyholeRegion, TheBridgeJoinsTheSquareToTheCircleInsideTheFace) {
  const auto face = top();
  ASSERT_TRUE(face);
  const RegionPrep prep = _region_stage_prepare_v52({face}, RegionBuildSettings{.fit_tol_cm = 0.01}, "Region 1");
  ASSERT_EQ(prep.all_loops.size(), 2u);
  const std::optional<KeyholeLoop> k = _keyhole_loop(prep, prep.all_loops[1], {}, 0.1);
  ASSERT_TRUE(k);
  ASSERT_EQ(k->corners.size(), 4u);
  ASSERT_EQ(k->points3.size(), k->points2.size());
  const auto at = [&](double c) { return k->points3.at(static_cast<std::size_t>(c)); };
  // A and B each appear twice: the outer loop closes on A, the hole on B.
  EXPECT_EQ(at(k->corners[0]), at(k->corners[1]));
  EXPECT_EQ(at(k->corners[2]), at(k->corners[3]));
  EXPECT_NEAR(from_square(at(k->corners[0])), 0.0, 1e-6);
  EXPECT_NEAR(from_axis(at(k->corners[2])), 2.0, 1e-3);
  // The shortest bridge: from a side's middle straight to the circle, 3 cm.
  EXPECT_NEAR(k->bridge_length, 3.0, 0.02);
  EXPECT_NEAR(k->outer_length, 40.0, 1e-6);
  // The hole's loop as the perimeter sampled it: chords of the circle.
  EXPECT_LE(k->hole_length, 4.0 * std::acos(-1.0));
  EXPECT_GE(k->hole_length, 0.99 * 4.0 * std::acos(-1.0));
  // The bridge's points going out equal its points coming back, and lie between the loops.
  const std::size_t n = k->points3.size();
  const std::size_t out_first = static_cast<std::size_t>(k->corners[1]) + 1;
  const std::size_t in_last = static_cast<std::size_t>(k->corners[3]) + 1;
  const std::size_t inner = k->bridge_segments - 1;
  ASSERT_EQ(n - in_last, inner);
  for (std::size_t s = 0; s < inner; ++s) {
    EXPECT_EQ(k->points3[out_first + s], k->points3[n - 1 - s]);
    EXPECT_NEAR(k->points3[out_first + s][2], 4.0, 1e-9);
    EXPECT_GT(from_axis(k->points3[out_first + s]), 2.0);
    EXPECT_GT(from_square(k->points3[out_first + s]), 0.0);
  }
  // The keyhole outline has the area of the face: the square less the disk (less its chords).
  double area = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const Vec3 &a = k->points3[i], &b = k->points3[(i + 1) % n];
    area += 0.5 * (a[0] * b[1] - b[0] * a[1]);
  }
  EXPECT_NEAR(std::abs(area), 100.0 - 4.0 * std::acos(-1.0), 0.2);

  // Without a way back into the domain there is no keyhole.
  RegionPrep no_map = prep;
  no_map.mapping.reset();
  EXPECT_FALSE(_keyhole_loop(no_map, prep.all_loops[1], {}, 0.1));
  // A filled hole that covers every bridge leaves none: the hole itself, given as another hole.
  EXPECT_FALSE(_keyhole_loop(prep, prep.all_loops[1], {_densify_closed_loop_v50(prep.all_loops[1], 0.05)}, 0.1));
}

TEST_F(KeyholeRegion, TheTopBuildsIntoARingWeldedAlongItsBridge) {
  const auto face = top();
  ASSERT_TRUE(face);
  const auto [mesh, info] = _build_keyhole_region_mesh({face}, RegionBuildSettings{.fit_tol_cm = 0.01}, std::monostate{}, "Region 1",
                                                       true, 2);
  ASSERT_GT(mesh.quads.size(), 100u);
  EXPECT_EQ(info.filled_inner_loops, 0);
  EXPECT_EQ(info.perimeter_loops, 2);
  EXPECT_NE(info.method.find("keyhole"), std::string::npos);
  EXPECT_FALSE(info.surface_follow_comp_applied);
  const zrv_test::CageTopology t = zrv_test::cage_topology(mesh);
  EXPECT_EQ(t.boundary_loops, 2);
  EXPECT_EQ(t.nonmanifold_edges, 0);
  EXPECT_EQ(t.same_direction_edges, 0);
  EXPECT_EQ(t.coincident_vertex_pairs, 0);  // the bridge's two sides are one
  for (const auto& cage : {mesh, info._raw_mesh}) {
    std::size_t on_circle = 0;
    for (int v : zrv_test::cage_topology(cage).boundary_vertices) {
      const Vec3& p = cage.verts[v];
      if (std::abs(from_axis(p) - 2.0) <= 1e-3) {
        ++on_circle;
      } else {
        EXPECT_NEAR(from_square(p), 0.0, 1e-6) << p[0] << " " << p[1];
      }
    }
    EXPECT_GE(on_circle, 24u);
    for (const auto& q : cage.quads) {
      Vec3 c{0, 0, 0};
      for (int v : q)
        for (int a = 0; a < 3; ++a) c[a] += cage.verts[v][a] / 4.0;
      EXPECT_GT(from_axis(c), 2.0);
      EXPECT_GT(cage.quad_normal(q)[2], 0.0);  // up, out of the box
    }
  }
}

TEST_F(KeyholeRegion, TheRimTakesTheVerticesOfTheCageOnIt) {
  const auto face = top();
  ASSERT_TRUE(face);
  const auto built = _build_keyhole_region_mesh({face}, RegionBuildSettings{.fit_tol_cm = 0.01}, std::monostate{}, "Region 1", false, 2);
  // A wall's rim: 24 points round the circle, off the rim's nodes, and points elsewhere.
  std::vector<Vec3> wall;
  for (int i = 0; i < 24; ++i) {
    const double a = (i + 0.37) * 2.0 * std::acos(-1.0) / 24.0;
    wall.push_back({5.0 + 2.0 * std::cos(a), 5.0 + 2.0 * std::sin(a), 4.0});
    wall.push_back({5.0 + 2.0 * std::cos(a), 5.0 + 2.0 * std::sin(a), 3.5});  // below the rim
  }
  zve::QuadMesh mesh = _clone_vantro_mesh_v151(built.first);
  zve::QuadMesh raw = _clone_vantro_mesh_v151(built.second._raw_mesh);
  EXPECT_EQ(_snap_rims_to_points(mesh, &raw, wall, 0.004), 24u);
  for (const auto* m : {&mesh, &raw})
    for (std::size_t i = 0; i < wall.size(); i += 2)
      EXPECT_NE(std::find(m->verts.begin(), m->verts.end(), wall[i]), m->verts.end()) << i;
  // The outer loop does not move, and no vertex left the face's plane.
  for (std::size_t v = 0; v < mesh.verts.size(); ++v) {
    EXPECT_NEAR(mesh.verts[v][2], 4.0, 1e-9);
    if (from_axis(built.first.verts[v]) > 2.5) {
      EXPECT_EQ(mesh.verts[v], built.first.verts[v]);
    }
  }
  // Given the neighbour's cage before its compensation, the raw twin takes those twins of the
  // points instead, so that it meets the neighbour's raw cage: here each twin lies 0.01 cm
  // above its point.
  std::vector<Vec3> twins = wall;
  for (Vec3& t : twins) t[2] += 0.01;
  zve::QuadMesh mesh2 = _clone_vantro_mesh_v151(built.first);
  zve::QuadMesh raw2 = _clone_vantro_mesh_v151(built.second._raw_mesh);
  EXPECT_EQ(_snap_rims_to_points(mesh2, &raw2, wall, 0.004, &twins), 24u);
  EXPECT_EQ(mesh2.verts, mesh.verts);
  for (std::size_t i = 0; i < wall.size(); i += 2) {
    EXPECT_NE(std::find(raw2.verts.begin(), raw2.verts.end(), twins[i]), raw2.verts.end()) << i;
    EXPECT_EQ(std::find(raw2.verts.begin(), raw2.verts.end(), wall[i]), raw2.verts.end()) << i;
  }
  // A rim denser than the hole's nodes cannot be taken: the hole's rim keeps its vertices.
  std::vector<Vec3> dense;
  for (int i = 0; i < 2000; ++i) {
    const double a = i * 2.0 * std::acos(-1.0) / 2000.0;
    dense.push_back({5.0 + 2.0 * std::cos(a), 5.0 + 2.0 * std::sin(a), 4.0});
  }
  zve::QuadMesh untouched = _clone_vantro_mesh_v151(built.first);
  EXPECT_EQ(_snap_rims_to_points(untouched, nullptr, dense, 0.004), 0u);
  EXPECT_EQ(untouched.verts, built.first.verts);
}

// A strip of six unit quads whose lower side meets two neighbours' cages: one as coarse as the
// strip there, one three times as dense. The coarse stretch takes its points even though the
// dense one cannot; the dense stretch keeps the strip's own vertices. Where the two stretches
// touch, they part at a point both cages have (the corner at x = 4) or at a gap of the rim with no
// neighbour on it.
TEST(SnapRimsToPoints, AStretchDenserThanTheRimKeepsItsVerticesWhileTheOthersTakeTheirPoints) {
  zve::QuadMesh strip;
  for (int row = 0; row < 2; ++row)
    for (int x = 0; x <= 6; ++x) strip.verts.push_back({static_cast<double>(x), static_cast<double>(row), 0.0});
  strip.locked.assign(strip.verts.size(), false);
  for (int x = 0; x < 6; ++x) strip.quads.push_back({x, x + 1, x + 8, x + 7});
  auto on_side = [](std::initializer_list<double> xs) {
    std::vector<Vec3> out;
    for (double x : xs) out.push_back({x, 0.0, 0.0});
    return out;
  };
  struct Case {
    const char* what;
    std::vector<Vec3> points;
    std::vector<double> lower_side;  // the strip's lower vertices' x afterwards
  };
  const std::vector<Case> cases = {
      {"parted at a shared corner", on_side({0.0, 1.1, 2.0, 2.9, 4.0, 4.3, 4.6, 4.9, 5.2, 5.5, 5.8, 6.0}),
       {0.0, 1.1, 2.0, 2.9, 4.0, 5.0, 6.0}},
      {"parted at a gap", on_side({0.0, 1.1, 5.3, 5.5, 5.7, 5.9}), {0.0, 1.1, 2.0, 3.0, 4.0, 5.0, 6.0}},
      // Dense all along: nothing to take, and the points on the strip's corners move nothing.
      {"dense all along", on_side({0.0, 0.3, 0.6, 0.9, 1.2, 1.5, 1.8, 2.1}), {0.0, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    zve::QuadMesh mesh = _clone_vantro_mesh_v151(strip);
    _snap_rims_to_points(mesh, nullptr, c.points, 0.004);
    for (int x = 0; x <= 6; ++x) {
      EXPECT_DOUBLE_EQ(mesh.verts[static_cast<std::size_t>(x)][0], c.lower_side[static_cast<std::size_t>(x)]) << x;
      EXPECT_EQ(mesh.verts[static_cast<std::size_t>(x)][1], 0.0);
      EXPECT_EQ(mesh.verts[static_cast<std::size_t>(x) + 7], strip.verts[static_cast<std::size_t>(x) + 7]);  // the upper side
    }
  }
}

TEST_F(KeyholeRegion, CoincidentVerticesWeldIntoOne) {
  // Two unit quads side by side with their shared side doubled.
  zve::QuadMesh m;
  m.verts = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}};
  m.locked.assign(8, false);
  m.quads = {{0, 1, 2, 3}, {4, 5, 6, 7}};
  zve::QuadMesh moved = _clone_vantro_mesh_v151(m);
  moved.verts[4] = {1.0, 0.2, 0.0};  // the compensated cage moved one twin
  EXPECT_EQ(_weld_coincident_vertices(moved, m, 1e-9), 2u);
  ASSERT_EQ(moved.verts.size(), 6u);
  EXPECT_EQ(moved.quads[1][0], moved.quads[0][1]);
  EXPECT_EQ(moved.quads[1][3], moved.quads[0][2]);
  EXPECT_NEAR(moved.verts[static_cast<std::size_t>(moved.quads[0][1])][1], 0.1, 1e-12);  // the pair's middle
  EXPECT_EQ(zrv_test::cage_topology(moved).boundary_loops, 1);
  zve::QuadMesh apart = _clone_vantro_mesh_v151(m);
  EXPECT_THROW(_weld_coincident_vertices(apart, moved, 1e-9), std::invalid_argument);  // not the same cage
}
