#pragma once
// The engine's neck preflight options for a prepared region, as the region build and the neck
// pre-splits of the source run it.
#include "zr_vantro_engine/neck_preflight.hpp"
#include "zr_vx_core/region/region_prep.hpp"

namespace zr_vx_core {

// The region's mapping points and lift when both exist, neck ratio 0.18, contrast 1.18, local
// floor 0.82, prominent score 0.42 and contrast 1.45, and the region's projection. Raises
// std::runtime_error "the prepared region has no projection" when it has none.
zr_vantro_engine::NeckPreflightOptions _region_neck_preflight_options_v52(const RegionPrep& prep);

}  // namespace zr_vx_core
