#pragma once
// The faces of a workbench design and their per-face tessellations, for tests that work on
// real shapes.
#include <array>
#include <utility>
#include <vector>

#include "platform/api/geometry.hpp"

namespace zrv_test {

// Every face of every body of `d`, in body order.
inline std::vector<platform::Ptr<platform::BRepFace>> design_faces(const platform::Ptr<platform::Design>& d) {
  std::vector<platform::Ptr<platform::BRepFace>> out;
  auto bodies = d->rootComponent()->bRepBodies();
  for (std::size_t b = 0; b < bodies->count(); ++b) {
    auto fs = bodies->item(b)->faces();
    for (std::size_t i = 0; i < fs->count(); ++i) out.push_back(fs->item(i));
  }
  return out;
}

// The lower and upper corners of a face's bounding box.
inline std::pair<std::array<double, 3>, std::array<double, 3>> face_bounds(const platform::Ptr<platform::BRepFace>& f) {
  auto bb = f->boundingBox();
  return {{bb->minPoint()->x(), bb->minPoint()->y(), bb->minPoint()->z()},
          {bb->maxPoint()->x(), bb->maxPoint()->y(), bb->maxPoint()->z()}};
}

}  // namespace zrv_test
