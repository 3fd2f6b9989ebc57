// Closed point loops: their length, densifying that keeps every supplied sample, and the
// self-crossing test of a 2-D polygon. A closed loop does not repeat its first point; each
// operation adds the closing segment itself.
#pragma once

#include <vector>

#include "zr_vx_core/host/vec.hpp"

namespace zr_vx_core {

// Sum of the distances between consecutive points, the closing segment included; 0.0 for
// fewer than two points.
double _closed_perimeter_length_v50(const std::vector<Vec3>& pts);

// Points within 1e-12 of their predecessor (and a closing duplicate) dropped; then every segment,
// the closing one included, cut into max(1, ceil(length / step)) equal parts (step at least
// 1e-12), every kept point staying in order. Fewer than three kept points come back as kept.
// With the engine loaded, an output of more than hard_cap points is resampled to exactly
// hard_cap points at equal arc length round the loop from the first kept point (taken from the
// kept loop directly, which gives the same points, so a tiny step costs nothing then). Without
// the engine, a step so small that the output would exceed kDensifyOutputLimit points throws
// std::length_error instead of exhausting memory.
std::vector<Vec3> _densify_closed_loop_v50(const std::vector<Vec3>& pts, double step, long long hard_cap = 5000);
inline constexpr long long kDensifyOutputLimit = 50'000'000;

// True when two segments of the closed polygon (first two coordinates) cross properly; fewer
// than four points never cross. Polygons of more than 1800 points are thinned to every
// ceil(n / 1800)-th point first. Requires the engine to be loaded (throws EngineUnavailable).
bool _poly_self_intersects_v50(const std::vector<Vec2>& poly2);

}  // namespace zr_vx_core
