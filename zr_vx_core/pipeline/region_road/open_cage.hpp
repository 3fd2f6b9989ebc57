#pragma once
// How a cage meets itself once its coincident vertices are one: where its sheets leave edges
// open, and how many pieces its quads make.
#include <cstddef>

#include "zr_vx_core/host/quad_obj_builder.hpp"

namespace zr_vx_core::region_road {

// How the quads of `cage` from `first_quad` on meet one another, their vertices taken as one
// where they coincide to RIM_VERTEX_SHARED_CM: the edges one quad side alone uses (the
// selection's outline, and where sheets beside each other meet on vertices one of them lacks),
// their length (cm), and the pieces those quads make, joined through the sides they share.
struct OpenCage {
  std::size_t edges = 0;
  double length = 0.0;
  std::size_t pieces = 0;
};
OpenCage open_cage(const QuadObjBuilder& cage, std::size_t first_quad = 0);

}  // namespace zr_vx_core::region_road
