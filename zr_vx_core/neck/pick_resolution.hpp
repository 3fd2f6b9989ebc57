#pragma once
// From a keep-region pick to the one neck part that contains it, and the multiple-neck
// conversion scope that decides whether one chosen region or every region is converted. Pure
// functions; the errors carry texts that tell the user where to click.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zr_vantro_engine/waist_decompose.hpp"
#include "zr_vx_core/neck/neck_plan.hpp"
#include "zr_vx_core/neck/region_outline.hpp"

namespace zr_vx_core {

// The one-element list of the part (0-based) that holds the pick's point: inside exactly one
// part's 2-D outline and farther from it than that part's boundary tolerance. Raises
// std::runtime_error (display-language text) for no pick, no point or mapping, a point too close
// to an outline, a point inside no part, or inside several. Failures of the mapping and of the
// inside test pass through.
std::vector<std::int64_t> _neck_part_indices_from_pick_v1765(const std::vector<zr_vantro_engine::WaistPart>& parts,
                                                             const std::optional<NeckRegionPick>& region_pick,
                                                             const NeckTo2dFn& to2d);

// The parts to convert: every index for the scope "merge_all"; for "picked_region" (also an
// empty scope) the resolved part of an explicit keep-region pick. Raises std::runtime_error
// "unknown multiple-neck conversion scope: {}" for another scope, and the display-language text
// asking for an explicit region choice when the pick is missing or not explicit.
std::vector<std::int64_t> _select_multi_neck_parts_v1769(const std::vector<zr_vantro_engine::WaistPart>& parts,
                                                         const std::optional<NeckRegionPick>& region_pick,
                                                         const NeckTo2dFn& to2d,
                                                         const std::string& scope = "picked_region");

}  // namespace zr_vx_core
