// The structured patch of a four-cornered region: one cu x cv grid whose opposite sides carry
// one averaged node-spacing profile, blended in the 2-D layout domain and lifted to the surface.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "zr_vantro_engine/frame.hpp"
#include "zr_vantro_engine/loop_item.hpp"
#include "zr_vantro_engine/quad_mesh.hpp"

namespace zr_vantro_engine {

// The grid size a tensor patch takes from its mean side lengths LU (bottom and top) and LV
// (right and left): spacing_ref = max(1e-9, (LU + LV) / (4k)), cu and cv = max(2, nearest
// integer to L / spacing_ref, halves to even); when cu cv > max_quads both are scaled by
// sqrt(max_quads / (cu cv)) and truncated, floors of 2 kept. Raises ZeroDivisionError for k 0,
// std::invalid_argument for a negative k and for a negative max_quads that would be applied.
GridSize _tensor_grid_size(double LU, double LV, long long k,
                           const std::optional<long long>& max_quads = std::nullopt);

// A caller's grid size: its first two entries truncated toward zero, when there are two and
// both are at least 1; no value otherwise (also for entries that are not finite numbers).
std::optional<GridSize> _read_forced_grid(const std::optional<std::vector<double>>& forced_grid);

// Fills the closed loop with corners corner_idxs[0..3] (loop order) with one patch of cu x cv
// quads added to `mesh` and returns (cu, cv). Sides: bottom = corner 0 to 1, right = 1 to 2,
// top = 3 to 2 and left = 0 to 3 (the last two walked against the loop); bottom and top share
// the mean of their node fractions, right and left too, and side nodes are placed along the
// loop's own items (the corner records themselves at the ends). The grid is the forced grid
// when it reads (see _read_forced_grid, used unchanged), else _tensor_grid_size. Interior nodes
// come from the patch interior grid of the placed nodes' 2-D points, lifted by to3d (then
// project when `lift_project`). `to2d` is not used. Raises std::invalid_argument "tensor layout
// requires exactly 4 corners" before any effect; errors of the slicing, the callables and
// progress pass through, leaving what was already added. Progress: "subregion_start" (with
// "tensor": (cu, cv)), "patch_row" for rows 1, cv - 1 and multiples of 6, "subregion_complete".
GridSize build_tensor_layout(QuadMesh& mesh, const ItemLoop& loop,
                             const std::vector<long long>& corner_idxs, long long k,
                             const SurfaceProjectFn& project, const To3dFn& to3d,
                             const std::string& region_tag, const To2dFn& to2d = {},
                             const ProgressFn& progress = {}, bool lift_project = true,
                             const std::optional<long long>& max_quads = std::nullopt,
                             const std::optional<std::vector<double>>& forced_grid = std::nullopt);

}  // namespace zr_vantro_engine
