// Division counts of one sampled boundary segment (an open 3-D polyline in cm, from its
// edge's start towards its end): the index-split count for a chord tolerance, the equal-arc
// count for a chord tolerance, and the equal-arc cap for a minimum mesh pitch.
//
// A segment whose two ends coincide (a closed edge) never gets a single division: one
// interval would be a boundary interval of zero length.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zr_vx_core/host/vec.hpp"

namespace zr_vx_core {

// The smallest count k in [max(1, min_n), max_n] whose pieces, cut by point index, keep every
// inner point within `tol` of the piece's chord segment; `max_n` when none passes; `min_n`
// unchanged for fewer than three points. On a segment whose ends coincide the search starts
// at 2.
std::int64_t _ia_target_from_tolerance(const std::vector<Vec3>& points, double tol, std::int64_t min_n = 1,
                                       std::int64_t max_n = 200);

// The engine's equal-arc count for the chord tolerance (the index-split count when the engine
// fails), at least 1.
std::int64_t _uniform_edge_division_count(const std::vector<Vec3>& points, double tolerance);

// The engine's equal-arc count for the chord tolerance (the index-split count when the engine
// fails); logs when equal-arc spacing needs at least twice the adaptive count. At least 1.
// `uniform_count`, when given, is that equal-arc count as `_uniform_edge_division_count` found it
// for the same points and tolerance, and is not searched again.
std::int64_t _uniform_edge_divisions_v1756(const std::vector<Vec3>& points, double tolerance,
                                           const std::string& label = "?",
                                           std::optional<std::int64_t> uniform_count = std::nullopt);

// The largest equal-arc count whose resampled chords are all at least the pitch (less a
// relative 1e-7); 1000000000 when no pitch applies (pitch <= 0, fewer than two points). At
// least 1, at least 2 on a segment whose ends coincide.
std::int64_t _uniform_pitch_division_cap_v1761(const std::vector<Vec3>& points, double min_pitch_cm);

}  // namespace zr_vx_core
