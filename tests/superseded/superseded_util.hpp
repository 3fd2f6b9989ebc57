#pragma once
// Helpers of the tests of the earlier single-face grid builders: real faces, a clean host per
// test, independent checks of points against a face's surface and trim.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/workbench/design.hpp"
#include "tests/support/host_test_util.hpp"
#include "tests/support/step_models.hpp"
#include "tests/support/failure_text.hpp"

namespace superseded_test {

using namespace hostaccess_test;
using zr_vx_core::Vec2;
using zr_vx_core::Vec3;

inline Ptr<platform::Design> step_design(const std::string& file) {
  return platform::workbench::WorkbenchDesign::fromStepFile(zrv_test::step_model_path(file));
}

inline double dist3(const Vec3& a, const Vec3& b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// Distance from p to the face's untrimmed surface, found by the host's own projection.
inline double off_surface(const Ptr<platform::BRepFace>& face, const Vec3& p) {
  return distance_to_surface(face->geometry()->evaluator(), p);
}

inline bool on_face(const Ptr<platform::BRepFace>& face, const Vec2& uv) {
  return face->evaluator()->isParameterOnFace(platform::Point2D::create(uv[0], uv[1]));
}

// The surface's own normal at uv.
inline Vec3 surface_normal(const Ptr<platform::BRepFace>& face, const Vec2& uv) {
  Ptr<platform::Vector3D> n;
  EXPECT_TRUE(face->geometry()->evaluator()->getNormalAtParameter(platform::Point2D::create(uv[0], uv[1]), n));
  return n ? Vec3{n->x(), n->y(), n->z()} : Vec3{NAN, NAN, NAN};
}

inline Vec3 cross3(const Vec3& a, const Vec3& b) {
  return Vec3{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
inline double dot3(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline Vec3 sub3(const Vec3& a, const Vec3& b) { return Vec3{a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }

// The text of the exception that f throws, or "<no failure>".
inline std::string failure_text(const std::function<void()>& f) { return zrv_test::failure_text(f, "<no failure>"); }

// Every face of the models the grids are checked on, with a readable name.
struct NamedFace {
  std::string name;
  Ptr<platform::BRepFace> face;
};

}  // namespace superseded_test

namespace superseded_test {

// The seam-straddling cylinder patch, every face of splinecage.stp and of
// face_recognition_sample_part.stp, and face 2 of the first body of as1_pe_203.stp (seven loops).
struct ModelFaces {
  std::vector<Ptr<platform::Design>> designs;
  std::vector<NamedFace> faces;
};

inline ModelFaces model_faces() {
  ModelFaces out;
  auto patch = platform::workbench::fixtures::cylinderPatchAcrossSeam();
  out.designs.push_back(patch);
  for (const auto& f : faces_of(patch)) {
    if (surface_type(f) == platform::SurfaceTypes::CylinderSurfaceType) out.faces.push_back({"seam patch", f});
  }
  for (const char* file : {"splinecage.stp", "face_recognition_sample_part.stp"}) {
    auto d = step_design(file);
    out.designs.push_back(d);
    int k = 0;
    for (const auto& f : faces_of(d)) out.faces.push_back({std::string(file) + " face " + std::to_string(k++), f});
  }
  auto assembly = step_design("as1_pe_203.stp");
  out.designs.push_back(assembly);
  auto body0 = bodies_of(assembly).at(0);
  out.faces.push_back({"as1_pe_203.stp 0:2", faces_of(body0).at(2)});
  return out;
}

// Parameter pairs well inside the holes of a face: the mean of each inner loop's samples, kept
// when the face's own trim test puts it off the face.
std::vector<Vec2> hole_points(const Ptr<platform::BRepFace>& face);

// Whether a grid's cell (j, i) faces against the surface normal at `uv`, measured from the
// cell's own U and V steps; no value when the cell is too flat to tell.
std::optional<bool> cell_faces_against(const std::vector<std::vector<Vec3>>& grid, std::size_t j,
                                       std::size_t i, const Vec3& normal);

}  // namespace superseded_test

namespace superseded_test {
// The surface parameters of a point on the face's surface (host projection).
inline Vec2 uv_of_point(const Ptr<platform::BRepFace>& face, const Vec3& p) {
  Ptr<platform::Point2D> q;
  EXPECT_TRUE(face->geometry()->evaluator()->getParameterAtPoint(platform::Point3D::create(p[0], p[1], p[2]), q));
  return q ? Vec2{q->x(), q->y()} : Vec2{NAN, NAN};
}
}  // namespace superseded_test
