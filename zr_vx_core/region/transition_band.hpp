// A band between two rings of rim points with different counts: a face wrapped round one way (a
// cone or a cylinder between two circles) whose two rims the cages beside it have already divided,
// each its own way. Its columns run straight from the ring with fewer points, and one row of it
// goes over to the other ring's count, each of a few of its cells splitting into three.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "zr_vantro_engine/quad_mesh.hpp"

namespace zr_vx_core {

// A point of a ring: its parameter round the wrap and where it lies.
struct BandNode {
  double w = 0.0;
  zr_vantro_engine::Vec3 point{};
};

// The band's surface: the point at parameter `w` round the wrap and `a` along the face, none where
// it cannot be evaluated.
using BandSurface = std::function<std::optional<zr_vantro_engine::Vec3>(double w, double a)>;

// Of `cells` coarse cells in a row, which split into three (true): `splits` of them, spread
// evenly along it, so that the row goes over to a count 2 * `splits` higher.
std::vector<bool> _split_cells(std::size_t cells, std::size_t splits);

// The quads of a band from the ring `low` at `a0` to the ring `high` at `a1`, both in order round
// the wrap of `period`, `along` cells from one to the other (two at least). The counts must differ
// by an even number, the larger no more than three times the smaller. The rings' own points are
// the band's end rows, its other vertices on the surface; the quads wind as a grid's rows from
// `low` to `high` do ([low i, low i+1, next row i+1, next row i]). No value where the counts do not
// fit or the surface cannot be evaluated.
std::optional<zr_vantro_engine::QuadMesh> transition_band(const std::vector<BandNode>& low,
                                                          const std::vector<BandNode>& high, double period,
                                                          double a0, double a1, std::int64_t along,
                                                          const BandSurface& at);

}  // namespace zr_vx_core
