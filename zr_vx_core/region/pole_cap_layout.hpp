// The cage of a region laid out round a pole of its face: a cone's side round its apex, a
// sphere cap round its pole, mapped to a disk whose centre is the pole. One four-sided patch over
// such a disk has as many cells across it as along a quarter of its rim, so on a cone (whose
// rim is short for its slant) its cells grow long towards the apex and the quad there spans the
// apex far off the surface. The pole cap lays rings between the rim and a small four-sided
// patch round the pole, as many as the cell length asks for, so the cells keep about one length
// from the rim to the pole and a cage vertex stands on the pole.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "zr_vantro_engine/quad_mesh.hpp"
#include "zr_vantro_engine/region_mesh.hpp"
#include "zr_vantro_engine/vec.hpp"

namespace zr_vx_core {

// The pole cap inside the closed rim (its vertices rim3, cm, in order, with their disk points
// rim2: the pole at the origin, the rim winding once round it), lifted with to3d. The rim's
// vertices are kept as they are (locked), so that the cap meets its neighbours where the
// region's usual layout would; its 2 (n1 + n2) cells split into the four sides n1, n2, n1, n2 of
// the patch round the pole, whose cells are about as long on the surface as the rim's; rings
// of about `cell_cm` join the two; one vertex of the patch lies on the pole. Every other vertex
// is to3d of its disk point. The layout record names 5 four-cornered pieces and k = n1. No
// value when the rim has an odd count or fewer than 8 vertices, does not wind once round the
// origin, the quads would exceed `quad_budget` (when above 0), or a lift fails. Fails only on a
// cancellation.
// With `surface_gap` (the distance of a point from the surface) and a tolerance above 0, a patch
// whose quad centres leave the surface by more than the tolerance has its grid lines drawn in
// towards the pole (the distances of the lines nearest it growing as the squares of their
// counts), and then is made smaller, until every quad centre of the cap keeps within it; where
// none does, the layout that keeps closest.
std::optional<std::pair<zr_vantro_engine::QuadMesh, zr_vantro_engine::LayoutInfo>> _pole_cap_layout(
    const std::vector<zr_vantro_engine::Vec3>& rim3, const std::vector<zr_vantro_engine::Vec2>& rim2,
    const std::function<zr_vantro_engine::Vec3(const zr_vantro_engine::Vec2&)>& to3d, double cell_cm,
    std::int64_t quad_budget, const std::function<double(const zr_vantro_engine::Vec3&)>& surface_gap = {},
    double gap_tol_cm = 0.0);

// The boundary loop of a cage of one open sheet: its vertices in the order its quads run along
// it. No value when the cage's boundary is not one simple loop.
std::optional<std::vector<int>> _cage_rim_loop(const zr_vantro_engine::QuadMesh& mesh);

}  // namespace zr_vx_core
