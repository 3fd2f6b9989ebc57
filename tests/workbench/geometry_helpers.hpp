/*
 * Turns the host api's handles into plain values that a test can loop over and do arithmetic on.
 * Collections become vectors of handles, points and vectors become V3, and a surface's parameter
 * rectangle becomes Box2. The evaluator readers note a failure without stopping the test, then
 * hand back a zero vector so the arithmetic after them still runs.
 */
#pragma once
// Small readers over the host api shared by the workbench tests.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/api/geometry.hpp"
#include "platform/workbench/design.hpp"
#include "tests/support/step_models.hpp"

namespace wbtest {

using platform::Ptr;

inline std::string stepPath(const std::string& name) { return zrv_test::step_model_path(name); }

template <class T>
std::vector<Ptr<T>> items(const Ptr<platform::Collection<T>>& c) {
  std::vector<Ptr<T>> out;
  // A null collection reads as an empty one; null items inside a collection are kept, so positions
  // match the host's.
  if (!c) return out;
  for (std::size_t i = 0; i < c->count(); ++i) out.push_back(c->item(i));
  return out;
}

inline std::vector<Ptr<platform::BRepBody>> bodies(const Ptr<platform::Design>& d) {
  return items<platform::BRepBody>(d->rootComponent()->bRepBodies());
}

inline std::vector<Ptr<platform::BRepFace>> allFaces(const Ptr<platform::Design>& d) {
  std::vector<Ptr<platform::BRepFace>> out;
  // Faces come body by body in the host's order, which is what lets tests pick a face by index.
  for (const auto& b : bodies(d))
    for (const auto& f : items<platform::BRepFace>(b->faces())) out.push_back(f);
  return out;
}

struct V3 {
  double x = 0, y = 0, z = 0;
};
inline V3 v3(const Ptr<platform::Point3D>& p) { return {p->x(), p->y(), p->z()}; }
inline V3 v3(const Ptr<platform::Vector3D>& p) { return {p->x(), p->y(), p->z()}; }
inline V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline V3 operator*(V3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline double dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// Right-handed: x cross y gives (0, 0, 1), so cross(b - a, c - a) points to the side from which a,
// b, c run counter-clockwise.
inline V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline double norm(V3 a) { return std::sqrt(dot(a, a)); }

// The point of `eval` at (u, v); fails the test when the evaluation fails.
inline V3 pointAt(const Ptr<platform::SurfaceEvaluator>& eval, double u, double v) {
  Ptr<platform::Point3D> p;
  EXPECT_TRUE(eval->getPointAtParameter(platform::Point2D::create(u, v), p)) << u << "," << v;
  return p ? v3(p) : V3{};
}

inline V3 normalAt(const Ptr<platform::SurfaceEvaluator>& eval, double u, double v) {
  Ptr<platform::Vector3D> n;
  EXPECT_TRUE(eval->getNormalAtParameter(platform::Point2D::create(u, v), n)) << u << "," << v;
  return n ? v3(n) : V3{};
}

// The face's outward normal at (u, v): the surface's normal, flipped on reversed faces.
inline V3 outwardNormalAt(const Ptr<platform::BRepFace>& face, double u, double v) {
  V3 n = normalAt(face->evaluator(), u, v);
  return face->isParamReversed() ? n * -1.0 : n;
}

struct Box2 {
  double u0, u1, v0, v1;
};
inline Box2 range(const Ptr<platform::SurfaceEvaluator>& e) {
  auto r = e->parametricRange();
  // Sorting each axis gives u0 <= u1 and v0 <= v1 whichever corners the host reports: (3, 0) and
  // (1, 2) give u 1..3, v 0..2.
  return {std::min(r->minPoint()->x(), r->maxPoint()->x()), std::max(r->minPoint()->x(), r->maxPoint()->x()),
          std::min(r->minPoint()->y(), r->maxPoint()->y()), std::max(r->minPoint()->y(), r->maxPoint()->y())};
}

}  // namespace wbtest
