#pragma once
// The neck preview: proposed cuts and candidate regions drawn into the design as temporary
// custom graphics groups in the root component, each marked with the preview id and tracked in
// the add-in's list of preview groups, and cleared again; the preview line of one proposed cut.
#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/api/application.hpp"
#include "platform/api/custom_graphics.hpp"
#include "platform/api/design.hpp"
#include "zr_vantro_engine/neck_preflight.hpp"
#include "zr_vx_core/host/vec.hpp"
#include "zr_vx_core/region/region_prep.hpp"

namespace zr_vx_core {

using NeckRgb = std::array<double, 3>;
inline constexpr NeckRgb NECK_CUT_ORANGE{255, 96, 0};
inline constexpr NeckRgb NECK_REFERENCE_YELLOW{255, 190, 0};

// Draws `pts` as one connected strip (back to the first point when `closed`) in the colour
// `rgb` (channels truncated) with the line weight `weight`; answers the new group, tracked in
// the preview list, or an empty handle when nothing was drawn (no design, fewer than two
// points, or a failure, which is logged).
platform::Ptr<platform::CustomGraphicsGroup> _draw_neck_polyline_v52(
    const platform::Ptr<platform::Design>& design, const std::vector<Vec3>& pts, const NeckRgb& rgb,
    double weight = 5.0, bool closed = false);

// A closed region outline: _draw_neck_polyline_v52 with `closed` set.
platform::Ptr<platform::CustomGraphicsGroup> _draw_neck_region_outline_v52(
    const platform::Ptr<platform::Design>& design, const std::vector<Vec3>& pts, const NeckRgb& rgb,
    double weight = 5.0);

// Removes every preview group: the tracked ones that are still valid, then every group of the
// root component (of `design`, or of the active design) that carries the preview id. With
// `refresh` the viewport is refreshed and host events are pumped once. Never fails.
void _clear_neck_preview_v52(const platform::Ptr<platform::Design>& design = nullptr, bool refresh = true);

// Logs "GFX v1.7.83: {tag} groups={} / tracked={}" and answers (groups of the root component,
// valid tracked preview groups); -1 for a count that could not be read.
std::pair<int, int> _log_neck_gfx_v1783(const std::string& tag,
                                        const platform::Ptr<platform::Design>& design = nullptr);

// The preview line of the cut that `preflight` proposes on the region: the perimeter point at
// `ia`, the faired surface chord (27 interior points) and the far end (the exact far end when it
// lies between perimeter points). Empty without a preflight, for an index outside the
// perimeter, or when the chord cannot be built (logged). Never fails.
std::vector<Vec3> _neck_cut_preview_points_v52(const RegionPrep& prep,
                                               const std::optional<zr_vantro_engine::NeckPreflight>& preflight);

// The running application: the add-in's bound one, else the host's.
platform::Ptr<platform::Application> neck_app();

// The active design of the running application, or an empty handle.
platform::Ptr<platform::Design> _active_neck_design();

}  // namespace zr_vx_core
