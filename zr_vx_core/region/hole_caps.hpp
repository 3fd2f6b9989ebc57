// Caps over the holes of a region's triangle mesh: ear clipping of each hole's rim in its
// best-fit plane, or a fan round the rim's centroid where ear clipping gives nothing.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "zr_vantro_engine/tri_mesh_domain.hpp"
#include "zr_vx_core/host/vec.hpp"
#include "zr_vx_core/region/tolerances.hpp"

namespace zr_vx_core {

// A triangle as three indices into the vertex list, the engine's disk domain's own form.
using TriIndex = zr_vantro_engine::TriIndices;

// True when p lies inside triangle abc or on its boundary (either winding): no two of the edge
// cross products cross2(b - a, p - a), cross2(c - b, p - b), cross2(a - c, p - c) have opposite
// signs beyond eps.
bool _point_in_tri2_v50(const Vec2& p, const Vec2& a, const Vec2& b, const Vec2& c, double eps = POINT_IN_TRIANGLE_EPS);

// The n - 2 triangles (indices into the rim, each running in the rim's direction) of an ear
// clipping of the rim in its best-fit plane, the first ear in rim order winning at every step;
// empty when the engine is unavailable, the rim has fewer than 3 points, the clipping stalls or
// runs out of its n^2 passes, or anything fails.
std::vector<TriIndex> _triangulate_cap_loop_v50(const std::vector<Vec3>& loop_pts);

// Appends the rim's centroid and then the rim's points to verts, and one triangle (centroid,
// rim i, rim i + 1) per rim segment, the closing one included, to tris. Answers the number of
// triangles appended (the rim's point count).
std::size_t _append_centroid_fan(std::vector<Vec3>& verts, std::vector<TriIndex>& tris, const std::vector<Vec3>& rim);

// Caps every hole loop (points within 1e-10 cm of their predecessor and a closing duplicate
// dropped; rims of fewer than 3 points skipped) by appending its rim points and triangles to
// verts and tris (ear clipping, else a centroid fan). Only appends; answers the number of
// triangles appended.
std::size_t _append_hole_caps_v50(std::vector<Vec3>& verts, std::vector<TriIndex>& tris,
                                  const std::optional<std::vector<std::vector<Vec3>>>& inner_loops);

}  // namespace zr_vx_core
