#pragma once
// One cell over the selection: the rebuild in which every region takes cells of the run's
// minimum element length, so that the sheets on either side of an edge they share divide it
// alike.
#include "zr_vx_core/pipeline/region_road/open_cage.hpp"
#include "zr_vx_core/pipeline/region_road/rebuilds.hpp"

namespace zr_vx_core::region_road {

// The length (cm) of the edges of `faces` that one face of them alone lists: the selection's
// outline, open in any cage of it.
double outline_length(const Faces& faces);

// Each region builds its cells to its own faces' size, and the sheets on either side of an edge
// divide it each their own way: across a chamfer strip, whose grid takes one count along both
// its long sides, a large face's coarse cells and a side's fine ones cannot both be met. Where
// the first build's cage is open along more than the selection's outline, the selection is
// built again with every region's cells no longer than the run's minimum element length, within
// EVEN_CELLS_QUAD_GROWTH times the first build's quads; kept where it is whole and clear, in no
// more pieces and with fewer open edges than the first, and open along less beyond the outline.
// Later rebuilds keep those cells.
void rebuild_with_even_cells(BuildRunState& s, const BuildRunState& start, Selection& sel, int builds);

// The most quads the build with even cells may be estimated at, as a multiple of the first
// build's.
inline constexpr double EVEN_CELLS_QUAD_GROWTH = 5.0;
// The most quads it may be estimated at whatever the first build made.
inline constexpr double EVEN_CELLS_QUAD_CEILING = 60000.0;

}  // namespace zr_vx_core::region_road
