#pragma once
// The surface area of a region outline given in a component's 2-D domain. The domain need not
// preserve lengths or areas (a multi-face region's domain is the unit disk), so the area is
// measured on the surface: the outline is cut into the cells of a grid over its bounding box,
// every cell piece is lifted to model space by the domain's inverse mapping, and the areas of
// the lifted pieces are summed.
#include <optional>
#include <vector>

#include "zr_vx_core/neck/neck_plan.hpp"

namespace zr_vx_core {

// The model-space area (cm2) of the region that `polygon` (closed implicitly, either
// orientation) bounds in the 2-D domain of `to3d`, measured over `cells` x `cells` grid cells
// (at least 1). Exact for a planar surface whatever the mapping; on a curved surface the error
// falls with the square of the cell size. 0.0 for an outline of no extent; none with fewer than
// three points or no `to3d`. A failure of `to3d` reaches the caller; a non-finite lifted point
// raises std::runtime_error.
std::optional<double> _outline_surface_area(const std::vector<Vec2>& polygon, const NeckTo3dFn& to3d, int cells = 32);

}  // namespace zr_vx_core
