#pragma once
// One cell over the selection: the rebuild in which every region takes cells of the run's
// minimum element length, so that the sheets on either side of an edge they share divide it
// alike.
#include <cstddef>

#include "zr_vx_core/pipeline/region_road/rebuilds.hpp"

namespace zr_vx_core::region_road {

// How `cage` meets itself, its vertices taken as one where they coincide to RIM_VERTEX_SHARED_CM:
// the edges one quad side alone uses (the selection's outline, and where the sheets beside each
// other meet on vertices one of them lacks), their length (cm), and the pieces its quads make,
// joined through the sides they share.
struct OpenCage {
  std::size_t edges = 0;
  double length = 0.0;
  std::size_t pieces = 0;
};
OpenCage open_cage(const QuadObjBuilder& cage);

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
