// Shapes, faces and small geometric readers shared by the region tests.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "platform/workbench/design.hpp"
#include "tests/support/design_faces.hpp"
#include "platform/workbench/faults.hpp"
#include "platform/workbench/fixtures.hpp"
#include "tests/support/clean_host.hpp"
#include "tests/support/step_models.hpp"
#include "zr_vx_core/host/vec.hpp"
#include "zr_vx_core/shell/state.hpp"

namespace regiontest {

using platform::Ptr;
using zr_vx_core::Vec2;
using zr_vx_core::Vec3;
namespace fx = platform::workbench::fixtures;
using Faces = std::vector<Ptr<platform::BRepFace>>;

inline std::string step_path(const std::string& name) { return zrv_test::step_model_path(name); }

using zrv_test::faces_of;
inline auto face_box(const Ptr<platform::BRepFace>& f) { return zrv_test::face_bounds(f); }
using zrv_test::faces_where;

inline Faces faces_of_type(const Faces& faces, platform::SurfaceTypes type) {
  Faces out;
  for (const auto& f : faces)
    if (f->geometry()->surfaceType() == type) out.push_back(f);
  return out;
}

inline double dist(const Vec3& a, const Vec3& b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// The outward normal by the platform's convention: the surface normal, negated on reversed faces.
inline Vec3 flag_outward(const Ptr<platform::BRepFace>& f, const Vec3& p) {
  Ptr<platform::Vector3D> n;
  EXPECT_TRUE(f->evaluator()->getNormalAtPoint(platform::Point3D::create(p[0], p[1], p[2]), n));
  const double s = f->isParamReversed() ? -1.0 : 1.0;
  return n ? Vec3{s * n->x(), s * n->y(), s * n->z()} : Vec3{};
}

inline double dot3(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Distance from p to the segment a-b.
inline double seg_dist(const Vec3& p, const Vec3& a, const Vec3& b) {
  const Vec3 ab{b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  const double l2 = ab[0] * ab[0] + ab[1] * ab[1] + ab[2] * ab[2];
  double t = l2 > 0 ? ((p[0] - a[0]) * ab[0] + (p[1] - a[1]) * ab[1] + (p[2] - a[2]) * ab[2]) / l2 : 0.0;
  t = std::max(0.0, std::min(1.0, t));
  return dist(p, Vec3{a[0] + t * ab[0], a[1] + t * ab[1], a[2] + t * ab[2]});
}

// The distance from p to the edge's curve, through the host's own closest-parameter query.
inline double dist_to_edge(const Vec3& p, const Ptr<platform::BRepEdge>& e) {
  auto ev = e->evaluator();
  double t = 0;
  EXPECT_TRUE(ev->getParameterAtPoint(platform::Point3D::create(p[0], p[1], p[2]), t));
  Ptr<platform::Point3D> q;
  EXPECT_TRUE(ev->getPointAtParameter(t, q));
  return q ? dist(p, Vec3{q->x(), q->y(), q->z()}) : 1e30;
}

// The distance from p to the face's surface, through the face's own closest-parameter query.
inline double dist_to_surface(const Vec3& p, const Ptr<platform::BRepFace>& f) {
  auto ev = f->evaluator();
  Ptr<platform::Point2D> uv;
  EXPECT_TRUE(ev->getParameterAtPoint(platform::Point3D::create(p[0], p[1], p[2]), uv));
  if (!uv) return 1e30;
  Ptr<platform::Point3D> q;
  EXPECT_TRUE(ev->getPointAtParameter(uv, q));
  return q ? dist(p, Vec3{q->x(), q->y(), q->z()}) : 1e30;
}

// Whether p lies on the trimmed face: its nearest surface point is within tol and its parameter
// is on the face.
inline bool on_face(const Vec3& p, const Ptr<platform::BRepFace>& f, double tol) {
  auto ev = f->evaluator();
  Ptr<platform::Point2D> uv;
  if (!ev->getParameterAtPoint(platform::Point3D::create(p[0], p[1], p[2]), uv) || !uv) return false;
  return dist_to_surface(p, f) <= tol && ev->isParameterOnFace(uv);
}

class RegionTest : public zrv_test::CleanHostTest {
 protected:
  RegionTest() : CleanHostTest("zrv_region_") {}
  void SetUp() override {
    CleanHostTest::SetUp();
    zr_vx_core::state().LANG_SAVED = "en";
  }
  std::vector<std::string> log_entries() const {
    return zrv_test::log_entries_without_stamps(zr_vx_core::state().LOG_PATH);
  }
  // Log entries that start with `prefix`.
  std::vector<std::string> log_lines_starting(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& l : log_entries())
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
  }
};

}  // namespace regiontest
