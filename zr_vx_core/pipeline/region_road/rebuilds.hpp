#pragma once
// The builds of the selection: one build region by region, made again where its walled holes give
// way, and the rebuilds after the first (ladder.cpp's rebuild table).
#include <optional>

#include "zr_vx_core/pipeline/region_road/road.hpp"
#include "zr_vx_core/pipeline/region_road/selection.hpp"

namespace zr_vx_core::region_road {

// What the builds of the selection share besides the run at the stage's start: the calls, how many
// builds one build may make for its walled holes, the regions of the first build, the regions
// whose rims the closed regions' patches take (with their cells), those the builds after it
// hold to finer cells, and the cells (cm) every region of those builds is held to, where one
// build kept them.
struct Selection {
  const StrategyCalls& calls;
  int walled_builds = 1;
  Regions regions;
  RimCells coarse;
  RimCells denser;
  std::optional<double> cells_at_most;
};

// One build of the selection region by region, from `s` (which holds `start`): a build whose
// cages with open holes fail the output check is made again from the start with the regions at
// fault built face by face, else alone, after every other region, up to `sel.walled_builds`
// builds; the last stops the run on the walled holes where it fails so too. Every region is held
// to `sel.cells_at_most` meanwhile, where it is set.
RegionPass build_selection_again_for_walled_holes(BuildRunState& s, const BuildRunState& start, const Selection& sel,
                                                  RoadInput in, RimCells& coarse);

// The rebuilds of ladder.cpp's rebuild table, each given how many builds it may make.
//
// Finer rims: where the first build left coarse rims under the closed regions' patches, the
// selection built again with those regions at finer cells; kept unless it fails where the first
// did not or crosses itself where the first did not.
void rebuild_with_finer_rims(BuildRunState& s, const BuildRunState& start, Selection& sel, int builds);
// Crossed regions last: where the cage crosses itself as the output check counts it, and
// crossings join a region's cage to that of a region built after it, the selection built again
// with those earlier regions built after all others, face by face; a region whose own cage built
// last still crosses goes back to its place and the regions the new build's crossings name are
// added, build after build. A build is kept when every face the first built is built and its
// cage is clear; otherwise the first stays.
void rebuild_crossed_regions_last(BuildRunState& s, const BuildRunState& start, Selection& sel, int builds);
// Faces alone where crossing: where the cage still crosses itself, the selection built again with
// each region whose own cage and faces built one by one both cross the cages built before it on
// the last rung; kept where it is whole and clear.
void rebuild_faces_alone_where_crossing(BuildRunState& s, const BuildRunState& start, Selection& sel, int builds);

}  // namespace zr_vx_core::region_road
