#pragma once
// The bodies, faces and edges of a workbench design, in body order and then in each body's own
// order, and the bounds of a face, for tests that work on real shapes.
#include <array>
#include <cmath>
#include <string>
#include <functional>
#include <utility>
#include <vector>

#include "platform/api/geometry.hpp"

namespace zrv_test {

inline std::vector<platform::Ptr<platform::BRepBody>> bodies_of(const platform::Ptr<platform::Design>& design) {
  std::vector<platform::Ptr<platform::BRepBody>> out;
  auto bodies = design->rootComponent()->bRepBodies();
  for (std::size_t i = 0; i < bodies->count(); ++i) out.push_back(bodies->item(i));
  return out;
}

inline std::vector<platform::Ptr<platform::BRepFace>> faces_of(const platform::Ptr<platform::BRepBody>& body) {
  std::vector<platform::Ptr<platform::BRepFace>> out;
  auto faces = body->faces();
  for (std::size_t i = 0; i < faces->count(); ++i) out.push_back(faces->item(i));
  return out;
}

// All faces of a design.
inline std::vector<platform::Ptr<platform::BRepFace>> faces_of(const platform::Ptr<platform::Design>& design) {
  std::vector<platform::Ptr<platform::BRepFace>> out;
  for (const auto& body : bodies_of(design))
    for (auto& face : faces_of(body)) out.push_back(std::move(face));
  return out;
}
inline std::vector<platform::Ptr<platform::BRepFace>> design_faces(const platform::Ptr<platform::Design>& design) {
  return faces_of(design);
}

// All edges of a design.
inline std::vector<platform::Ptr<platform::BRepEdge>> edges_of(const platform::Ptr<platform::Design>& design) {
  std::vector<platform::Ptr<platform::BRepEdge>> out;
  for (const auto& body : bodies_of(design)) {
    auto edges = body->edges();
    for (std::size_t i = 0; i < edges->count(); ++i) out.push_back(edges->item(i));
  }
  return out;
}

// The lower and upper corners of a face's bounding box.
inline std::pair<std::array<double, 3>, std::array<double, 3>> face_bounds(const platform::Ptr<platform::BRepFace>& f) {
  auto bb = f->boundingBox();
  return {{bb->minPoint()->x(), bb->minPoint()->y(), bb->minPoint()->z()},
          {bb->maxPoint()->x(), bb->maxPoint()->y(), bb->maxPoint()->z()}};
}

// The faces whose bounding boxes satisfy pred(lo, hi), in order.
inline std::vector<platform::Ptr<platform::BRepFace>> faces_where(
    const std::vector<platform::Ptr<platform::BRepFace>>& faces,
    const std::function<bool(const std::array<double, 3>&, const std::array<double, 3>&)>& pred) {
  std::vector<platform::Ptr<platform::BRepFace>> out;
  for (const auto& f : faces) {
    auto [lo, hi] = face_bounds(f);
    if (pred(lo, hi)) out.push_back(f);
  }
  return out;
}

// The face whose bounding box is flat at `value` along `axis` (0, 1, 2 for x, y, z), or none.
inline platform::Ptr<platform::BRepFace> flat_face(const platform::Ptr<platform::Design>& design, int axis,
                                                   double value) {
  for (const auto& f : faces_of(design)) {
    auto [lo, hi] = face_bounds(f);
    if (std::abs(lo[axis] - value) < 1e-6 && std::abs(hi[axis] - value) < 1e-6) return f;
  }
  return nullptr;
}

// The current faces an entity token stands for, in the lookup's order.
inline std::vector<platform::Ptr<platform::BRepFace>> faces_of_token(const platform::Ptr<platform::Design>& design,
                                                                     const std::string& token) {
  std::vector<platform::Ptr<platform::BRepFace>> out;
  for (const auto& e : design->findEntityByToken(token))
    if (auto f = std::dynamic_pointer_cast<platform::BRepFace>(e)) out.push_back(f);
  return out;
}

// `n` points evenly along an edge's parameter range.
inline std::vector<std::array<double, 3>> edge_points(const platform::Ptr<platform::BRepEdge>& edge, int n = 25) {
  auto ev = edge->evaluator();
  double t0 = 0, t1 = 0;
  ev->getParameterExtents(t0, t1);
  std::vector<std::array<double, 3>> out;
  for (int i = 0; i < n; ++i) {
    platform::Ptr<platform::Point3D> p;
    ev->getPointAtParameter(t0 + (t1 - t0) * i / (n - 1), p);
    out.push_back({p->x(), p->y(), p->z()});
  }
  return out;
}

// The edges two faces share.
inline std::vector<platform::Ptr<platform::BRepEdge>> shared_edges(const platform::Ptr<platform::BRepFace>& a,
                                                                   const platform::Ptr<platform::BRepFace>& b) {
  std::vector<platform::Ptr<platform::BRepEdge>> out;
  const std::string tb = b->entityToken();
  auto edges = a->edges();
  for (std::size_t i = 0; i < edges->count(); ++i) {
    auto e = edges->item(i);
    auto fs = e->faces();
    for (std::size_t k = 0; k < fs->count(); ++k)
      if (fs->item(k)->entityToken() == tb) out.push_back(e);
  }
  return out;
}

}  // namespace zrv_test
