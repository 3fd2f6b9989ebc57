#pragma once
// The edges of a set of faces and the faces that run along each: what tells a selection's
// outline (edges one selected face uses once) from the edges inside it.
#include <algorithm>
#include <cstddef>
#include <map>
#include <utility>
#include <vector>

#include "platform/api/brep.hpp"
#include "platform/api/evaluators.hpp"
#include "zr_vantro_engine/vec.hpp"

namespace zrv_test {

// An edge of a face's body: the body's id and the edge's own id in it.
using EdgeKey = std::pair<int, int>;
inline EdgeKey edge_key(const platform::Ptr<platform::BRepFace>& face, const platform::Ptr<platform::BRepEdge>& e) {
  return {face->body() ? face->body()->tempId() : -1, e->tempId()};
}

// Per edge of the faces: the edge and the faces (indices into `faces`) whose loops run along it,
// once per use (a seam is used twice by its face).
struct EdgeUse {
  platform::Ptr<platform::BRepEdge> edge;
  std::vector<std::size_t> faces;
};
inline std::map<EdgeKey, EdgeUse> edge_uses(const std::vector<platform::Ptr<platform::BRepFace>>& faces) {
  std::map<EdgeKey, EdgeUse> uses;
  for (std::size_t i = 0; i < faces.size(); ++i) {
    auto loops = faces[i]->loops();
    for (std::size_t l = 0; l < loops->count(); ++l) {
      auto coedges = loops->item(l)->coEdges();
      for (std::size_t c = 0; c < coedges->count(); ++c) {
        const auto edge = coedges->item(c)->edge();
        EdgeUse& u = uses[edge_key(faces[i], edge)];
        u.edge = edge;
        u.faces.push_back(i);
      }
    }
  }
  return uses;
}

// The root of `i` in the union-find forest `up` (each entry its parent), halving the path on
// the way.
inline std::size_t set_root(std::vector<std::size_t>& up, std::size_t i) {
  while (up[i] != i) i = up[i] = up[up[i]];
  return i;
}

// The components of a cage of `vertex_count` vertices: sets of its quads joined through the
// vertices they share. `corner(quad, k)` gives the 0-based vertex of corner k (0..3) of a quad.
// Vertices that coincide without being shared do not join two quads.
template <class Quads, class Corner>
std::size_t quad_components_of(std::size_t vertex_count, const Quads& quads, Corner corner) {
  std::vector<std::size_t> up(vertex_count);
  for (std::size_t i = 0; i < vertex_count; ++i) up[i] = i;
  for (const auto& q : quads)
    for (int k = 1; k < 4; ++k) up[set_root(up, corner(q, k))] = set_root(up, corner(q, 0));
  std::vector<bool> root(vertex_count, false);
  std::size_t count = 0;
  for (const auto& q : quads) {
    const std::size_t r = set_root(up, corner(q, 0));
    if (!root[r]) ++count;
    root[r] = true;
  }
  return count;
}

// The distance from `p` to the nearest point of the edge within its parameter range; 1e300 when
// the edge's curve answers nothing.
inline double distance_to_edge(const platform::Ptr<platform::BRepEdge>& edge, const zr_vantro_engine::Vec3& p) {
  const auto ev = edge->evaluator();
  double t = 0.0, t0 = 0.0, t1 = 0.0;
  platform::Ptr<platform::Point3D> q;
  if (!ev || !ev->getParameterExtents(t0, t1) ||
      !ev->getParameterAtPoint(platform::Point3D::create(p[0], p[1], p[2]), t))
    return 1e300;
  t = std::clamp(t, std::min(t0, t1), std::max(t0, t1));
  if (!ev->getPointAtParameter(t, q) || !q) return 1e300;
  return zr_vantro_engine::_dist(p, zr_vantro_engine::Vec3{q->x(), q->y(), q->z()});
}

}  // namespace zrv_test
