#pragma once
// The one loop that builds faces alone, each as it converts on its own.
#include <cstddef>
#include <set>
#include <vector>

#include "zr_vx_core/pipeline/region_road/road.hpp"

namespace zr_vx_core::region_road {

// A face whose own cage crosses the cages built before it, where faces are built alone: it stays,
// or it gets its fallback grid where that is clear of them (the last rung).
enum class WhereCrossing { own_cage_stays, fallback_grid_if_clear };

// How faces are built alone: as the per-face stage builds the selection (a face that fails is
// recorded and the next follows; a held build that cannot open its walled holes stops the run),
// or as a rung builds the faces of a region one by one (a face that fails ends the region's
// build; the block road's grid comes before a face's legacy grid; every part of a neck split is
// kept). `walls` are faces on the rims of the walled holes of other items.
struct FaceCourse {
  enum class Of { selection, region };
  Of of = Of::selection;
  std::size_t region = 0;  // the region's number from 1 (Of::region), in its faces' groups
  std::set<std::size_t> walls;
  WhereCrossing where_crossing = WhereCrossing::own_cage_stays;
};

// What building faces alone left: their walled holes (with the quads of the cages that opened
// them), and whether every face was built (a region's build ends at the first that fails).
struct FacesBuilt {
  OpenHoleBuilds open_holes;
  bool every_face = true;
};

// The one loop that builds faces alone: each face at `positions` (run positions) in the order
// their walled holes ask for, as `course` says.
FacesBuilt build_faces_alone(BuildRunState& s, const std::vector<std::size_t>& positions, const FaceCourse& course,
                             const StrategyCalls& calls, const RegionBuildSettings& settings,
                             const QuadBudgetValue& budget);

// The faces `positions` of region `n` built alone; whether every one was built (a build that
// fails as a whole is logged and builds none).
bool region_faces_alone(BuildRunState& s, Road& road, std::size_t n, const std::vector<std::size_t>& positions,
                        WhereCrossing where_crossing);

// Whether faces built alone from `before` (`every_face` built) are kept as `how` holds them; where
// every face is built and they cross, the crossings are logged.
bool faces_kept(const BuildRunState& s, const Against& before, bool every_face, Clear how);

}  // namespace zr_vx_core::region_road
