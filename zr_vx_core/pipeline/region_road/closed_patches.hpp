#pragma once
// Rung 4, the closed region's patches.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "zr_vx_core/pipeline/region_road/road.hpp"

namespace zr_vx_core::region_road {

// What a closed region's patches left: whether a face's patch was left crossing the patches built
// before it (drawing its rim in off them did not clear it), and the failure of the last face whose
// grid folds over itself, if any.
struct ClosedPatches {
  bool cross = false;
  std::optional<std::string> folded;
};

// A closed region (no perimeter edges): every face as a patch of its own. The attempt adds its
// patches to the output cage or, when it fails as a whole, nothing.
ClosedPatches closed_region_fallback(BuildRunState& s, std::size_t idx, const Faces& comp_faces,
                                     const StrategyCalls& calls,
                                     const std::function<CageRim(const QuadObjBuilder&)>& cage_rims,
                                     const std::vector<std::size_t>& ringed);

// The rims a closed region `n`'s patches meet (the cages beside it as the closed regions' turn
// found them, of its own body where bodies are told apart), and its faces (positions in the
// region) on the rims of walled holes, whose rings take their vertices after them.
std::function<CageRim(const QuadObjBuilder&)> patch_rims_of(const BuildRunState& s, const Road& road, std::size_t n);
std::vector<std::size_t> ringed_of(const Road& road, std::size_t n);

// One patch per face of a region without an outer perimeter; where a patch folds, or the patches
// cross, they stand while the region is built another way.
Climbed closed_patches(BuildRunState& s, OnRung& on);

}  // namespace zr_vx_core::region_road
