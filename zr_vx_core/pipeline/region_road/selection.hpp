#pragma once
// One build of the selection region by region.
#include <cstddef>
#include <exception>
#include <map>
#include <set>

#include "zr_vx_core/pipeline/region_road/road.hpp"

namespace zr_vx_core::region_road {

// Whether the run stops for an item that failed, whatever the items not built yet would give: a
// failure stays recorded to the generation gate, and with no walled hole left open no later item
// can end the run with another message. Those items are not built, so a run that must stop asks
// no more boxes and says so at once.
bool run_stops_already(const BuildRunState& s, const OpenHoleBuilds& open_holes, const char* item_name,
                       std::size_t idx);

// What a build of the selection region by region tells its caller: its regions, those it built
// after all others, and those of these whose own cages still cross the cages built before them.
// A build whose cages with open holes fail the output check gives way instead of stopping: it
// names the regions at fault, each with the walled holes' stop, for the next build to build face
// by face.
struct RegionPass {
  Regions regions;
  std::set<std::size_t> built_last;
  std::set<std::size_t> last_crossing;
  std::map<std::size_t, std::exception_ptr> walled_alone;  // not empty: the build gave way
};

// One build of the selection region by region (selection.cpp), `coarse` getting the regions
// whose rims the closed regions' per-face patches take along curved edges where those sag off
// the patches' faces beyond the run's tolerance.
RegionPass build_selection(BuildRunState& s, const RoadInput& in, RimCells& coarse);

}  // namespace zr_vx_core::region_road
