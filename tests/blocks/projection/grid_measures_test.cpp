// Five-sample deviation, directional pitch and directional deviation on a plane and on a
// cylinder, against hand-computed values.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "zr_vx_core/blocks/grid_measures.hpp"

using namespace zr_vx_core;

namespace {

const double kPi = std::acos(-1.0);

// A cylinder of radius r about the z axis from z = 0 to h, finely tessellated (720 facets
// around), so that distances to it match the true cylinder to about 1e-5 relative.
std::shared_ptr<TriProjection> cylinder(double r, double h) {
  std::vector<Vec3> nodes;
  std::vector<long long> idx;
  const int around = 720, along = 4;
  for (int j = 0; j <= along; ++j)
    for (int i = 0; i < around; ++i) {
      const double a = 2 * kPi * i / around;
      nodes.push_back({r * std::cos(a), r * std::sin(a), h * j / along});
    }
  for (int j = 0; j < along; ++j)
    for (int i = 0; i < around; ++i) {
      const long long p = j * around + i, q = j * around + (i + 1) % around;
      idx.insert(idx.end(), {p, q, q + around, p, q + around, p + around});
    }
  return std::make_shared<TriProjection>(nodes, idx);
}

// Rows at heights z = 0, 1, 2 cm; columns every `step` radians around the axis.
PointGrid cylinder_grid(double r, double step, int cols) {
  PointGrid g(3);
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < cols; ++i) g[j].push_back({r * std::cos(step * i), r * std::sin(step * i), double(j)});
  return g;
}

struct FailingProjection : Projection {
  bool valid() const override { return true; }
  ProjectionHit project(const Vec3& p) const override {
    if (p[0] > 0.5) throw std::runtime_error("boom");
    return {p, true, 0.0};
  }
  ProjectionHitEx project_ex(const Vec3& p) const override { return {p, true, 0.0, std::nullopt}; }
};

}  // namespace

TEST(GridMeasures, BilinearPoint) {
  const std::array<Vec3, 4> c{Vec3{0, 0, 0}, Vec3{2, 0, 0}, Vec3{2, 2, 1}, Vec3{0, 2, 0}};
  EXPECT_EQ(_bilinear_quad_point_v1751(c, 0.5, 0.5), (Vec3{1, 1, 0.25}));
  EXPECT_EQ(_bilinear_quad_point_v1751(c, 1.0, 0.0), (Vec3{2, 0, 0}));
  EXPECT_EQ(_bilinear_quad_point_v1751(c, 2.0, 0.0), (Vec3{4, 0, 0}));  // not clamped
}

TEST(GridMeasures, PlaneGivesZeroWithFullSampleCounts) {
  TriProjection plane({{-10, -10, 0}, {10, -10, 0}, {10, 10, 0}, {-10, 10, 0}}, {0, 1, 2, 0, 2, 3});
  PointGrid g(4);
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 5; ++i) g[j].push_back({i * 1.5, j * 0.5, 0});
  const auto [dev, n] = _grid_surface_deviation_v1751(g, &plane);
  EXPECT_LT(dev, 1e-15);
  EXPECT_EQ(n, 3 * 4 * 5);
  const DirectionalDeviation d = _grid_directional_surface_deviation_v1770(g, &plane);
  EXPECT_LT(d.u, 1e-15);
  EXPECT_LT(d.v, 1e-15);
  EXPECT_EQ(d.u_samples, 4 * 4);
  EXPECT_EQ(d.v_samples, 5 * 3);
  const DirectionalPitch p = _grid_directional_pitch_v1768(g);
  EXPECT_DOUBLE_EQ(p.u, 1.5);
  EXPECT_DOUBLE_EQ(p.v, 0.5);
  EXPECT_DOUBLE_EQ(p.minimum, 0.5);
}

TEST(GridMeasures, CylinderMatchesChordSag) {
  const double r = 5.0, step = kPi / 6;  // 30 degrees between columns
  const auto cyl = cylinder(r, 2.0);
  const PointGrid g = cylinder_grid(r, step, 4);
  const double sag = r * (1 - std::cos(step / 2));  // midpoint of a 30-degree chord
  const DirectionalDeviation d = _grid_directional_surface_deviation_v1770(g, cyl.get());
  EXPECT_NEAR(d.u, sag, 1e-4 * sag);
  EXPECT_LT(d.v, 1e-12);  // column edges run along the axis, on the surface
  // The five samples of a cell: the centre lies on the chord midpoint, the others are shallower.
  const auto [dev, n] = _grid_surface_deviation_v1751(g, cyl.get());
  EXPECT_NEAR(dev, sag, 1e-4 * sag);
  EXPECT_EQ(n, 2 * 3 * 5);
  const DirectionalPitch p = _grid_directional_pitch_v1768(g);
  EXPECT_NEAR(p.u, 2 * r * std::sin(step / 2), 1e-12);
  EXPECT_DOUBLE_EQ(p.v, 1.0);
  EXPECT_DOUBLE_EQ(p.minimum, 1.0);

  // The same grid as a cage, measured face range by face range.
  zr_vantro_engine::QuadMesh mesh;
  for (const auto& row : g)
    for (const Vec3& v : row) mesh.verts.push_back(v);
  for (int j = 0; j < 2; ++j)
    for (int i = 0; i < 3; ++i) mesh.quads.push_back({j * 4 + i, j * 4 + i + 1, (j + 1) * 4 + i + 1, (j + 1) * 4 + i});
  const auto [cdev, cn] = _mesh_ranges_surface_deviation_v1763(mesh, {{-3, 100, cyl}});
  EXPECT_DOUBLE_EQ(cdev, dev);
  EXPECT_EQ(cn, 30);
  EXPECT_EQ(_mesh_ranges_surface_deviation_v1763(mesh, {{0, 6, nullptr}, {5, 2, cyl}}), std::make_pair(0.0, std::int64_t{0}));
  // A face whose projection cannot answer stops the verification.
  auto invalid = std::make_shared<TriProjection>(std::vector<Vec3>{}, std::vector<long long>{});
  try {
    _mesh_ranges_surface_deviation_v1763(mesh, {{0, 3, cyl}, {3, 6, invalid}});
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "output-cage tolerance verification was incomplete: 15/30 samples");
  }
  EXPECT_EQ(_grid_surface_deviation_v1751(g, invalid.get()), std::make_pair(0.0, std::int64_t{0}));
}

TEST(GridMeasures, PitchEdgeCases) {
  const DirectionalPitch p = _grid_directional_pitch_v1768({{{0, 0, 0}, {2, 0, 0}}, {{0, 1, 0}, {2, 1, 0}}});
  EXPECT_EQ(p.u, 2.0);
  EXPECT_EQ(p.v, 1.0);
  EXPECT_EQ(p.minimum, 1.0);
  // Collapsed rows: u = 0 and the minimum is v. Edges of 1e-15 cm do not count, 2e-15 do.
  const DirectionalPitch c = _grid_directional_pitch_v1768({{{0, 0, 0}, {0, 0, 0}}, {{0, 1, 0}, {1e-15, 1, 0}}});
  EXPECT_EQ(c.u, 0.0);
  EXPECT_EQ(c.minimum, c.v);
  EXPECT_EQ(_grid_directional_pitch_v1768({{{0, 0, 0}, {2e-15, 0, 0}}}).u, 2e-15);
  const DirectionalPitch e = _grid_directional_pitch_v1768({});
  EXPECT_EQ(e.minimum, 0.0);
}

TEST(GridMeasures, SampleIndexSets) {
  using V = std::vector<std::int64_t>;
  EXPECT_EQ(_sample_index_set_v1770(0, 9), V{});
  EXPECT_EQ(_sample_index_set_v1770(-3, 9), V{});
  EXPECT_EQ(_sample_index_set_v1770(5, 9), (V{0, 1, 2, 3, 4}));
  EXPECT_EQ(_sample_index_set_v1770(5, 1), V{2});
  EXPECT_EQ(_sample_index_set_v1770(4, 1), V{2});
  EXPECT_EQ(_sample_index_set_v1770(3, 0), V{1});
  EXPECT_EQ(_sample_index_set_v1770(11, 2), (V{0, 10}));
  EXPECT_EQ(_sample_index_set_v1770(6, 3), (V{0, 2, 5}));
  EXPECT_EQ(_sample_index_set_v1770(10, 9), (V{0, 1, 2, 3, 4, 6, 7, 8, 9}));
  EXPECT_EQ(_sample_index_set_v1770(300, 9), (V{0, 37, 75, 112, 150, 187, 224, 262, 299}));
  const V big = _sample_index_set_v1770(4096, 256);
  ASSERT_EQ(big.size(), 256u);
  EXPECT_EQ((V{big[0], big[1], big[2], big[3]}), (V{0, 16, 32, 48}));
  EXPECT_EQ((V{big[253], big[254], big[255]}), (V{4063, 4079, 4095}));
}

TEST(GridMeasures, FailedProjectionsOnlyDropTheirSamples) {
  FailingProjection fp;
  PointGrid g{{{0, 0, 0}, {1, 0, 0}}, {{0, 1, 0}, {1, 1, 0}}};
  // Midpoints of the U edges lie at x = 0.5 (fine); of the V edges at x = 0 (fine) and 1 (raises).
  const DirectionalDeviation d = _grid_directional_surface_deviation_v1770(g, &fp);
  EXPECT_EQ(d.u_samples, 2);
  EXPECT_EQ(d.v_samples, 1);
  // Five samples at x = 0.5, 0.25, 0.75, 0.5, 0.5: the one at 0.75 raises.
  EXPECT_EQ(_grid_surface_deviation_v1751(g, &fp).second, 4);
  EXPECT_EQ(_grid_directional_surface_deviation_v1770({{{0, 0, 0}, {1, 0, 0}}}, &fp).u_samples, 0);
}
