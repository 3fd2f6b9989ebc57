// How often each edge is used over the edge lists of a group of faces.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/api/brep.hpp"

namespace zr_vx_core {

// One edge key of the census: how many times it was met, the edge object met last under it and
// the position of the first face that lists it.
struct EdgeUse {
  std::string key;
  std::size_t count = 0;
  platform::Ptr<platform::BRepEdge> edge;
  std::size_t owner = 0;
};

// The keys met over _face_edges of every face, in order of first appearance. Failures of the
// edge listing or the keys reach the caller.
std::vector<EdgeUse> _edge_use_census(const std::vector<platform::Ptr<platform::BRepFace>>& faces);

}  // namespace zr_vx_core
