#pragma once
// The edges of a set of faces and the faces that run along each: what tells a selection's
// outline (edges one selected face uses once) from the edges inside it.
#include <cstddef>
#include <map>
#include <utility>
#include <vector>

#include "platform/api/brep.hpp"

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

}  // namespace zrv_test
