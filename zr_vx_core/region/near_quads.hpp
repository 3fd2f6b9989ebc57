#pragma once
// The quads of a built cage that a cage added beside it can meet: a search for crossings between
// the two needs those alone, with the quads beside them for their rims and seams, rather than
// the whole cage built so far.
#include <vector>

#include "zr_vantro_engine/quad_mesh.hpp"
#include "zr_vx_core/host/quad_obj_builder.hpp"

namespace zr_vx_core {

// For each quad of `built`, whether its box comes within `margin` of the box of a quad of `mesh`
// or of such a built quad: the first hold every built quad that can meet the mesh within
// `margin`, the second every quad sharing a side or a corner with one of them (and every quad
// whose vertices lie within `margin` of theirs). Mesh quads with a vertex that is not finite or
// out of range are passed over.
std::vector<bool> _built_quads_near(const QuadObjBuilder& built, const zr_vantro_engine::QuadMesh& mesh, double margin);

}  // namespace zr_vx_core
