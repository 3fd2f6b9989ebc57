#pragma once
// Shared checks of the source-surgery tests: boundary edges of a face selection, open edges of
// a body, bodies by name.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "platform/api/design.hpp"
#include "platform/api/geometry_types.hpp"
#include "tests/pipeline/pipeline_fixture.hpp"

namespace surgery_test {

using platform::Ptr;
using Body = Ptr<platform::BRepBody>;
using Face = Ptr<platform::BRepFace>;
using Faces = std::vector<Face>;
// An edge by its two end positions (rounded to 1e-6 cm, smaller first) and its length.
using EdgeKey = std::array<long long, 7>;

inline std::array<long long, 3> point_key(const Ptr<platform::BRepVertex>& v) {
  auto p = v->geometry();
  auto r = [](double x) { return std::llround(x * 1e6); };
  return {r(p->x()), r(p->y()), r(p->z())};
}

inline EdgeKey edge_key(const Ptr<platform::BRepEdge>& e) {
  auto a = point_key(e->startVertex()), b = point_key(e->endVertex());
  if (b < a) std::swap(a, b);
  return {a[0], a[1], a[2], b[0], b[1], b[2], std::llround(e->length() * 1e6)};
}

// The edges of the faces that only one of them uses: the outline of the selection.
inline std::multiset<EdgeKey> selection_boundary(const Faces& faces) {
  std::multiset<EdgeKey> once, all;
  std::map<EdgeKey, int> uses;
  for (const auto& f : faces)
    for (std::size_t i = 0; i < f->edges()->count(); ++i) ++uses[edge_key(f->edges()->item(i))];
  for (const auto& [k, n] : uses)
    if (n == 1) once.insert(k);
  return once;
}

// The body's edges with fewer than two faces.
inline std::multiset<EdgeKey> open_edges(const Body& b) {
  std::multiset<EdgeKey> out;
  auto es = b->edges();
  for (std::size_t i = 0; i < es->count(); ++i)
    if (es->item(i)->faces()->count() < 2) out.insert(edge_key(es->item(i)));
  return out;
}

inline std::vector<Body> bodies_of(const Ptr<platform::Design>& d) {
  std::vector<Body> out;
  auto bs = d->rootComponent()->bRepBodies();
  for (std::size_t i = 0; i < bs->count(); ++i) out.push_back(bs->item(i));
  return out;
}

inline std::vector<Body> bodies_named(const Ptr<platform::Design>& d, const std::string& prefix) {
  std::vector<Body> out;
  for (const auto& b : bodies_of(d))
    if (b->name().rfind(prefix, 0) == 0) out.push_back(b);
  return out;
}

inline double area_of(const Faces& faces) {
  double a = 0.0;
  for (const auto& f : faces) a += f->area();
  return a;
}

// The face of the body whose box is flat at `value` along `axis` (0 x, 1 y, 2 z).
inline Face flat_face(const Body& body, int axis, double value) {
  auto fs = body->faces();
  for (std::size_t i = 0; i < fs->count(); ++i) {
    auto bb = fs->item(i)->boundingBox();
    const double lo[3] = {bb->minPoint()->x(), bb->minPoint()->y(), bb->minPoint()->z()};
    const double hi[3] = {bb->maxPoint()->x(), bb->maxPoint()->y(), bb->maxPoint()->z()};
    if (std::abs(lo[axis] - value) < 1e-6 && std::abs(hi[axis] - value) < 1e-6) return fs->item(i);
  }
  return nullptr;
}

}  // namespace surgery_test
