#pragma once
// Helpers of the face-grid tests: fixture faces by surface and position, a face projection made
// from the face's own tessellation, and distances to the exact surface.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "tests/support/host_test_util.hpp"
#include "zr_vx_core/host/projection_factory.hpp"
#include "zr_vx_core/host/tri_projection.hpp"

namespace facegrid_test {

using namespace hostaccess_test;
using zr_vx_core::ProjectionPtr;

inline ProjectionPtr tessellated_projection(const Ptr<platform::BRepFace>& face, double tol_cm) {
  auto calc = face->meshManager()->createMeshCalculator();
  calc->surfaceTolerance(tol_cm);
  auto mesh = calc->calculate();
  std::vector<Vec3> nodes;
  for (const auto& p : mesh->nodeCoordinates()) nodes.push_back(Vec3{p->x(), p->y(), p->z()});
  std::vector<long long> idx;
  for (int i : mesh->nodeIndices()) idx.push_back(i);
  return zr_vx_core::_make_tri_projection(nodes, idx).first;
}

// The first face for which `pick` holds.
inline Ptr<platform::BRepFace> face_where(const Ptr<platform::Design>& design,
                                          const std::function<bool(const Ptr<platform::BRepFace>&)>& pick) {
  for (const auto& f : faces_of(design))
    if (pick(f)) return f;
  return nullptr;
}

inline Vec3 centre(const Ptr<platform::BRepFace>& f) {
  auto b = f->boundingBox();
  return Vec3{0.5 * (b->minPoint()->x() + b->maxPoint()->x()), 0.5 * (b->minPoint()->y() + b->maxPoint()->y()),
              0.5 * (b->minPoint()->z() + b->maxPoint()->z())};
}

inline double dist3(const Vec3& a, const Vec3& b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// Parameter pair of a model point on the face's underlying surface.
inline Vec2 uv_of(const Ptr<platform::BRepFace>& face, const Vec3& p) {
  Ptr<platform::Point2D> q;
  EXPECT_TRUE(face->geometry()->evaluator()->getParameterAtPoint(platform::Point3D::create(p[0], p[1], p[2]), q));
  return q ? Vec2{q->x(), q->y()} : Vec2{NAN, NAN};
}

inline std::vector<Vec3> line(const Vec3& a, const Vec3& b, int n) {
  std::vector<Vec3> out;
  for (int i = 0; i <= n; ++i) {
    const double t = static_cast<double>(i) / n;
    out.push_back(Vec3{a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t});
  }
  return out;
}

}  // namespace facegrid_test
