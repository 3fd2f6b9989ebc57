#pragma once
// Rung 3, the legacy sheet, and the tessellation cut of a face whose grids fold.
#include <cstddef>
#include <string>

#include "zr_vx_core/pipeline/region_road/region_builds.hpp"

namespace zr_vx_core::region_road {

// The cage of a face whose four-sided grids fold or cannot follow its outline (a tube whose rims
// are notched, a plate whose outline turns back on itself round deep notches): its tessellation,
// each triangle cut into three quads, added to the output cage as `group` and reported as
// `item`'s legacy result, `why` saying what the grid did, its rim drawn in off the cages built
// before it where it would cross them. False, with nothing added, where the item is more than
// one face or no such cage can be made.
bool add_split_triangle_cage(BuildRunState& s, const std::string& item, const std::string& group,
                             const Faces& item_faces, const GridCounts& g, std::size_t first_quad,
                             std::size_t first_raw_quad, const std::string& why, const StrategyCalls& calls);

// The legacy four-side grid of the whole region `idx` whose own build failed, added to the
// output cage whole or not at all.
void legacy_region_fallback(BuildRunState& s, std::size_t idx, const Faces& comp_faces,
                            const std::string& vx_message, const StrategyCalls& calls);

// The legacy sheet of the region whose own cage failed (the failure in the rung's words); where
// it fails (a region of several faces) or fills its walled holes across their walls, it stands
// while the region's faces are built one by one.
Climbed legacy_sheet(BuildRunState& s, OnRung& on);

}  // namespace zr_vx_core::region_road
