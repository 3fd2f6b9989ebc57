#pragma once
// The legacy grid of one face whose own build failed.
#include <cstddef>
#include <string>

#include "zr_vx_core/pipeline/region_road/road.hpp"

namespace zr_vx_core::region_road {

// The legacy perimeter grid of one face whose region build failed, added to the output cage
// whole or not at all.
void legacy_face_fallback(BuildRunState& s, std::size_t idx, const platform::Ptr<platform::BRepFace>& face,
                          const std::string& vx_message, const StrategyCalls& calls);

}  // namespace zr_vx_core::region_road
