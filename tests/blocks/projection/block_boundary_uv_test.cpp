// Block boundaries in face parameters on a plane, across a cylinder's seam, and around a full
// cylinder (which winds once and is refused).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "platform/api/geometry.hpp"
#include "platform/workbench/fixtures.hpp"
#include "zr_vx_core/blocks/block_boundary_uv.hpp"
#include "zr_vx_core/host/surface_eval.hpp"

using namespace zr_vx_core;
namespace fixtures = platform::workbench::fixtures;
using platform::Ptr;

namespace {

// The first face of surface type `t` that `accept` takes (every face when no test is given).
Ptr<platform::BRepFace> face_of_type(const Ptr<platform::Design>& d, platform::SurfaceTypes t,
                                     const std::function<bool(const Ptr<platform::BRepFace>&)>& accept = {}) {
  auto bodies = d->rootComponent()->bRepBodies();
  for (std::size_t b = 0; b < bodies->count(); ++b) {
    auto fs = bodies->item(b)->faces();
    for (std::size_t i = 0; i < fs->count(); ++i) {
      auto f = fs->item(i);
      if (f->geometry()->surfaceType() == t && (!accept || accept(f))) return f;
    }
  }
  return nullptr;
}

// Four sides on the cylinder of radius r about z: bottom arc a0 -> a1 at z0, up at a1, top arc
// back at z1, down at a0; with n points per arc side and m per straight side.
std::vector<std::vector<Vec3>> cylinder_block(double r, double a0, double a1, double z0, double z1, int n, int m) {
  std::vector<std::vector<Vec3>> s(4);
  auto pt = [&](double a, double z) { return Vec3{r * std::cos(a), r * std::sin(a), z}; };
  for (int k = 0; k < n; ++k) s[0].push_back(pt(a0 + (a1 - a0) * k / (n - 1), z0));
  for (int k = 0; k < m; ++k) s[1].push_back(pt(a1, z0 + (z1 - z0) * k / (m - 1)));
  for (int k = 0; k < n; ++k) s[2].push_back(pt(a1 + (a0 - a1) * k / (n - 1), z1));
  for (int k = 0; k < m; ++k) s[3].push_back(pt(a0, z1 + (z0 - z1) * k / (m - 1)));
  return s;
}

void expect_maps_back(const Ptr<platform::BRepFace>& face, const std::vector<std::vector<Vec3>>& sides,
                      const BlockBoundaryUv& uv) {
  const auto ev = _surface_evaluator_for_face(face).evaluator;
  for (int k = 0; k < 4; ++k) {
    ASSERT_EQ(uv[k].size(), sides[k].size());
    for (std::size_t i = 0; i < uv[k].size(); ++i) {
      const FacePointEval e = _eval_face_point(ev, uv[k][i]);
      ASSERT_TRUE(e.ok);
      EXPECT_LT(_dist(e.point, sides[k][i]), 1e-6) << k << "," << i;
    }
  }
  for (int k = 0; k < 3; ++k) EXPECT_EQ(uv[k].back(), uv[k + 1].front());
  EXPECT_EQ(uv[3].back(), uv[0].front());
}

}  // namespace

TEST(BlockBoundaryUv, ClosureResidual) {
  EXPECT_EQ(closure_residual(0.3, 0.0), std::make_pair(0.3, 0LL));
  const auto r = closure_residual(2 * std::acos(-1.0) + 1e-9, 2 * std::acos(-1.0));
  EXPECT_EQ(r.second, 1);
  EXPECT_NEAR(r.first, 1e-9, 1e-12);
  EXPECT_EQ(closure_residual(5.0, 2.0).second, 2);  // 2.5 rounds to the even 2
}

TEST(BlockBoundaryUv, PlaneAndSeamCrossingCylinderPatch) {
  auto box = fixtures::box(10.0, 8.0, 5.0);
  // The box's bottom or top face: the plane whose z extent is nil.
  auto plane = face_of_type(box, platform::SurfaceTypes::PlaneSurfaceType, [](const Ptr<platform::BRepFace>& f) {
    const auto bb = f->boundingBox();
    return std::fabs(bb->maxPoint()->z() - bb->minPoint()->z()) < 1e-9;
  });
  ASSERT_TRUE(plane);
  // A rectangle inside that face.
  const double z = plane->boundingBox()->minPoint()->z();
  std::vector<std::vector<Vec3>> rect = {{{1, 1, z}, {4, 1, z}, {9, 1, z}}, {{9, 1, z}, {9, 7, z}},
                                         {{9, 7, z}, {5, 7, z}, {1, 7, z}}, {{1, 7, z}, {1, 1, z}}};
  const auto uv = _block_boundary_uv_v1751(plane, rect);
  ASSERT_TRUE(uv.has_value());
  expect_maps_back(plane, rect, *uv);

  auto patch = fixtures::cylinderPatchAcrossSeam(3.0, 4.0, 0.5);
  auto cyl = face_of_type(patch, platform::SurfaceTypes::CylinderSurfaceType);
  ASSERT_TRUE(cyl);
  const auto sides = cylinder_block(3.0, -0.45, 0.45, 0.5, 3.5, 9, 4);
  const auto cuv = _block_boundary_uv_v1751(cyl, sides);
  ASSERT_TRUE(cuv.has_value());
  expect_maps_back(cyl, sides, *cuv);
  // Continuous across the seam: no step between neighbours of a side jumps by a period.
  for (const auto& s : *cuv)
    for (std::size_t i = 0; i + 1 < s.size(); ++i)
      EXPECT_LT(std::fabs(s[i + 1][0] - s[i][0]) + std::fabs(s[i + 1][1] - s[i][1]), 3.2);
}

TEST(BlockBoundaryUv, FullCylinderWindsAndIsRefused) {
  auto design = fixtures::cylinder(3.0, 8.0);
  auto side = face_of_type(design, platform::SurfaceTypes::CylinderSurfaceType);
  ASSERT_TRUE(side);
  const double pi = std::acos(-1.0);
  // The whole side as a block bounded by both circles and the seam twice: it unwraps into one
  // rectangle of a full period and closes.
  const auto whole = cylinder_block(3.0, 0.0, 2 * pi, 0.0, 8.0, 17, 3);
  const auto w = _block_boundary_uv_v1751(side, whole);
  ASSERT_TRUE(w.has_value());
  expect_maps_back(side, whole, *w);
  // A loop that runs once around the axis (four quarter arcs of one circle) ends one period
  // from where it starts: it winds and is refused.
  std::vector<std::vector<Vec3>> ring(4);
  for (int q = 0; q < 4; ++q)
    for (int k = 0; k <= 4; ++k) {
      const double a = pi / 2 * (q + k / 4.0);
      ring[q].push_back({3.0 * std::cos(a), 3.0 * std::sin(a), 4.0});
    }
  EXPECT_FALSE(_block_boundary_uv_v1751(side, ring).has_value());
  // Sides that do not add up are refused; a wrong side count is an error.
  auto odd = cylinder_block(3.0, 0.5, 2.0, 1.0, 7.0, 5, 3);
  odd[2].erase(odd[2].begin() + 1);
  EXPECT_FALSE(_block_boundary_uv_v1751(side, odd).has_value());
  EXPECT_TRUE(_block_boundary_uv_v1751(side, cylinder_block(3.0, 0.5, 2.0, 1.0, 7.0, 5, 3)).has_value());
  EXPECT_THROW(_block_boundary_uv_v1751(side, {{{0, 0, 0}, {1, 0, 0}}}), std::invalid_argument);
}
