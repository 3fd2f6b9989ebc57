// Thresholds that many measures share, named for what they guard.
#pragma once

namespace zr_vantro_engine {

// Two points closer than this (cm) are one point: consecutive repeats are dropped, a polyline
// whose ends lie this close is closed, a cell edge this short has no direction.
inline constexpr double COINCIDENT_POINT_DISTANCE = 1e-12;

// A length, or a sum of lengths or weights, at or below this is none: fractions along it and
// spacings or pitches over it are not formed, since they would divide by it.
inline constexpr double NEGLIGIBLE_LENGTH = 1e-20;

}  // namespace zr_vantro_engine
