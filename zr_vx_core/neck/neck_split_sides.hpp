#pragma once
// The two sides of a region's closed perimeter at one neck, as the parts of a source topology
// job: each side a closed outline in model space and in the region's 2-D domain.
#include <optional>
#include <vector>

#include "zr_vantro_engine/neck_preflight.hpp"
#include "zr_vantro_engine/waist_decompose.hpp"
#include "zr_vx_core/region/region_prep.hpp"

namespace zr_vx_core {

// [side A, side B]: side A runs along the perimeter from the neck end at `ia` to the one at `ib`
// and returns along the cut, side B runs from `ib` to `ia` and continues along the cut. The cut
// is `cut_points` (from the `ia` end to the `ib` end) when it has at least two points, else the
// engine's faired chord. Indices wrap modulo the perimeter's length. Without a mapping the sides
// are measured in the perimeter's best-fit plane. Raises std::runtime_error "neck preflight data
// is unavailable", "neck source boundary is too short" (fewer than 4 points) and "neck split did
// not produce two usable regions"; the engine's split errors pass through.
std::vector<zr_vantro_engine::WaistPart> _neck_split_parts_v1754(
    const RegionPrep& prep, const std::optional<zr_vantro_engine::NeckPreflight>& preflight,
    const std::optional<std::vector<Vec3>>& cut_points = std::nullopt);

}  // namespace zr_vx_core
