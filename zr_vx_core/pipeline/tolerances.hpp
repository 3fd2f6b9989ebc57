// The pipeline's thresholds, named for what they guard (those of the layers below, which it also
// uses, are in their own tolerances.hpp). Lengths are in centimetres. Every bare epsilon of the
// layer lives here (scripts/check_tolerances.py keeps it so).
#pragma once

#include "zr_vx_core/region/tolerances.hpp"

namespace zr_vx_core {

// Two crossing quads lie on one another (faces of touching bodies) when their normals are
// parallel within about 8 degrees and the one's centre lies off the other's plane by at most
// this fraction of the other's diagonal.
inline constexpr double TOUCHING_FACES_COS = 0.99;
inline constexpr double TOUCHING_FACES_GAP_FRACTION = 0.01;
// Rim vertices of neighbouring cages are matched at one place when their coordinates agree
// after scaling by this (1e-7 cm).
inline constexpr double RIM_PLACE_SCALE = 1e7;
// Rim vertices of a cage and of the cages built before it within this distance (the floor of the
// mesh tolerances, 1e-4 mm: vertices of the written cage that close are one when merged) are one
// vertex of both rims.
inline constexpr double RIM_VERTEX_SHARED_CM = MESH_TOLERANCE_FLOOR;
// A region's cage further from its faces than this many times the run's tolerance (a band round a
// curved outline mapped onto one plane, its chords across the faces beside it) is built face by
// face instead where that build holds.
inline constexpr double FAR_OFF_TOLERANCE_FACTOR = 4.0;

// A face's fallback grid further from the face than this share of the grid's own size, where it
// crosses the cages built before it, fills a hole the face's cage must leave open: the face is
// not built by it.
inline constexpr double GRID_OFF_FACE_SIZE_FRACTION = 0.1;
// A region is built again with finer cells along a coarse curved rim only when the cells the
// tolerance asks for there are shorter than this fraction of the chord it has.
inline constexpr double COARSE_RIM_CELL_GAIN = 0.8;
// A quad whose side on such a rim sags off its face by more than this fraction of the quad's
// height across it stands tilted off the face (by some 14 degrees or more).
inline constexpr double COARSE_RIM_TILT = 0.25;
// A quad with a corner flatter than this (degrees) is a sliver: three of its vertices run along
// one line, as where a ring of quads joins a rim of one count to a rim of another.
inline constexpr double SLIVER_CORNER_DEG = 170.0;
// Two builds of one region have about as many slivers where one has no more than a tenth more
// than the other, one more in this many of its quads, or SLIVERS_ABOUT_AS_MANY more.
inline constexpr std::size_t SLIVERS_ABOUT_AS_MANY = 8;
inline constexpr std::size_t SLIVERS_PER_QUADS = 100;
// A rim vertex drawn off the cages beside it may stand off its faces by this share of the fit
// tolerance more than it did: a move in a face's plane, rounded.
inline constexpr double DRAWN_OFF_FACES_SLACK = 1e-3;

}  // namespace zr_vx_core
