// Joining the quad cages of a region's converted parts into one cage.
#pragma once

#include <utility>
#include <vector>

#include "zr_vantro_engine/quad_mesh.hpp"
#include "zr_vx_core/region/cage_handover.hpp"

namespace zr_vx_core {

// One new cage holding every part's vertices, lock flags and quads in part order (nothing is
// welded: parts that meet along a cut keep their own copies of its vertices), and one range per
// part with part_index (from 1), vertex_start, vertex_count, quad_start and quad_count. Raises
// std::runtime_error "no VANTRO part meshes to assemble" for no parts, "neck part contains a
// collapsed quad" for a quad without four distinct indices, and "neck part quad refers to a
// missing vertex" for an index outside its own part (or a part with fewer lock flags than
// vertices: "neck part has fewer lock flags than vertices"). The parts are not changed.
std::pair<zr_vantro_engine::QuadMesh, std::vector<PartRange>> _assemble_vantro_parts_v52(
    const std::vector<zr_vantro_engine::QuadMesh>& meshes);

}  // namespace zr_vx_core
