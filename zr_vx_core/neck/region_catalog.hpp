#pragma once
// The numbered candidate regions of an accepted neck plan: every part of every cut component,
// in the preview's drawing order, each proven by an interior point that the pick resolver maps
// back to exactly that part; the chooser's label of a region.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zr_vx_core/neck/neck_plan.hpp"
#include "zr_vx_core/neck/region_outline.hpp"

namespace zr_vx_core {

// A model-space point (cm) deep inside the part's 2-D outline (clearance above the pick's
// boundary tolerance, taken with `global_scale`, or with the outline's own median segment when
// none), lifted by `to3d` or else by the outline's triangles; none when no such point exists.
std::optional<Vec3> _region_representative_point_v1783(const zr_vantro_engine::WaistPart& part, const NeckTo2dFn& to2d,
                                                       std::optional<double> global_scale = std::nullopt,
                                                       const NeckTo3dFn& to3d = nullptr);

// The verified regions of `plan` (none: an empty list). Regions whose point cannot be proven are
// logged and stored in the plan's region_catalog_dropped (rewritten on every call). The log and
// the notes give each dropped region's area as the label would.
std::vector<NeckRegionEntry> _neck_region_catalog_v1783(NeckPlan* plan);

// "Region {} ({}, {:,.0f} mm2)" in the display language, with the entry's colour name and its
// area in mm2: its surface area, or its domain area when that was not measured (a missing entry
// counts as an empty one).
std::string _neck_region_label_v1783(std::int64_t number, const std::optional<NeckRegionEntry>& entry);

}  // namespace zr_vx_core
