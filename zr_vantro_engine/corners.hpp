// Windowed turning profiles of closed loops and corner detection on closed 2-D outlines.
// Turning angles are signed degrees, positive with the loop's orientation (convex), negative
// against it (reflex), measured between the points one window of arc before and after each
// sample: w = max(per x window_frac, (per / n) x 1.5).
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "zr_vantro_engine/vec.hpp"

namespace zr_vantro_engine {

struct TurningProfile {
  std::vector<double> turning;  // n angles in degrees, within [-180, 180]
  std::vector<double> lens;     // n + 1 cumulative arc lengths, closing segment included
  double per = 0.0;             // the perimeter, lens[n]
};

// The window half-width for a loop of perimeter `per` and n samples.
double turning_window(double per, std::size_t n, double window_frac);

// The point of a closed 2-D loop at arc position lens[i] + delta (taken modulo the perimeter
// `per`, so it wraps both ways), on the edge that holds it; `lens` is the loop's closed
// cumulative_lengths2. A position on a vertex lies at the start of the edge leaving it, and a
// zero-length edge gives its start point.
Vec2 point_at_arc2(const std::vector<Vec2>& poly2, const std::vector<double>& lens, double per,
                   std::size_t i, double delta);

// Turning profile of a closed 2-D loop, signed by the loop's own orientation. Raises
// DegenerateInputError for a loop without samples or of zero perimeter.
TurningProfile _turning_profile(const std::vector<Vec2>& poly2, double window_frac = 0.006);

// Turning angles of a closed 3-D loop, signed by `normal_at` (called once per sample, in
// order) and then made to sum to a non-negative total. Raises DegenerateInputError for a loop
// without samples or of zero perimeter; errors of normal_at reach the caller unchanged.
std::vector<double> _turning_profile3(const std::vector<Vec3>& pts3,
                                      const std::function<Vec3(const Vec3&)>& normal_at,
                                      double window_frac = 0.006);

struct DetectedCorner {
  long long index = 0;
  double turning_deg = 0.0;
  bool operator==(const DetectedCorner&) const = default;
};

struct DetectCornersOptions {
  double angle_thresh_deg = 32.0;
  double window_frac = 0.006;
  std::optional<std::vector<long long>> forced;         // indices that must be corners
  std::optional<std::vector<double>> turning;           // replaces the 2-D windowed profile
  std::optional<std::vector<double>> turning_local;     // replaces the local turning
  std::optional<std::vector<bool>> skip_mask;           // samples tight bends may not use
  // The model points of the samples: when given, arcs (the window, the separation of corners
  // and the tight-bend arcs) are measured along them, as a 3-D turning profile's window is.
  std::optional<std::vector<Vec3>> arc_points3;
};

// Corners of a closed 2-D loop, ascending by index: windowed-turning candidates of at least
// the threshold, strongest first, kept 1.6 windows of arc apart; the forced indices merged in;
// then both ends of every tight bend (local turning of 100 degrees or more within 8% of the
// perimeter; straight samples at either end of a bend are not part of it). Raises
// DegenerateInputError for a loop without samples (or, when no turning is given, of zero
// perimeter), std::invalid_argument for a per-sample list whose length is not n,
// IndexError for a forced index outside the loop and NonFiniteInputError for a turning value
// that is not finite.
std::vector<DetectedCorner> detect_corners(const std::vector<Vec2>& poly2,
                                           const DetectCornersOptions& options);
std::vector<DetectedCorner> detect_corners(
    const std::vector<Vec2>& poly2, double angle_thresh_deg = 32.0, double window_frac = 0.006,
    const std::optional<std::vector<long long>>& forced = std::nullopt,
    const std::optional<std::vector<double>>& turning = std::nullopt,
    const std::optional<std::vector<double>>& turning_local = std::nullopt,
    const std::optional<std::vector<bool>>& skip_mask = std::nullopt);

}  // namespace zr_vantro_engine
