// Polyline measures and resampling: arc lengths, equal-arc resampling of open polylines,
// chord-tolerance division counts, the canonical node sequence of one edge, and decimation
// and resampling of closed loops. A closed loop stores each point once; its closing segment
// runs from the last point back to the first. Counts given as reals are truncated toward zero.
#pragma once

#include <optional>
#include <vector>

#include "zr_vantro_engine/vec.hpp"

namespace zr_vantro_engine {

// ---- measures and equal-arc resampling ------------------------------------------------------

// Running arc lengths, first entry 0.0: n + 1 entries when closed (the last is the perimeter),
// n when open; an empty sequence gives {0.0}. Triples are measured on x and y only.
std::vector<double> cumulative_lengths2(const std::vector<Vec2>& pts, bool closed = true);
std::vector<double> cumulative_lengths2(const std::vector<Vec3>& pts, bool closed = true);

// max(2, count) points at equal arc-length spacing from the first to the last point. A total
// length <= 1e-14 gives copies of the first point. Raises DegenerateInputError for an empty
// sequence.
std::vector<Vec3> resample_polyline3(const std::vector<Vec3>& pts, long long count);

// Length of an open polyline; 0 for fewer than two points.
double polyline_length3(const std::vector<Vec3>& pts);

// ---- chord-tolerance division counts --------------------------------------------------------

// Indices (ascending) kept by a Douglas-Peucker knot search: every point between two
// consecutive kept indices lies within `tol` (at least 1e-12) of their chord.
std::vector<long long> chordal_knots_open_polyline3(const std::vector<Vec3>& pts, double tol);

// Number of chords between the kept knots, at least 1.
long long tolerance_divisions_open_polyline3(const std::vector<Vec3>& pts, double tol);

// Distance from `point` to the closed segment start-end.
double _point_segment_distance3(const Vec3& point, const Vec3& start, const Vec3& end);

// Largest distance of a source point from the chord of the equal-arc division into
// `divisions` (truncated, at least 1) intervals that bounds its arc position.
double uniform_chord_error_open_polyline3(const std::vector<Vec3>& pts, double divisions);

// Outcome of the equal-arc count search.
struct UniformDivisionSearch {
  long long divisions = 1;          // the count returned
  bool met = false;                 // the count's chord error is within the tolerance
  std::vector<long long> tried;     // the counts whose error was evaluated, in order
};

// Equal-arc division count between 1 and max(1, max_divisions) whose chord error is within
// `tol` (at least 1e-15): starts at the adaptive count, grows by x1.35 (at least +1) until a
// count passes, then scans upward from the last failing count. Returns the limit when nothing
// passes (see the search form for telling the two apart).
long long uniform_tolerance_divisions_open_polyline3(const std::vector<Vec3>& pts, double tol,
                                                     double max_divisions = 8192);
UniformDivisionSearch uniform_tolerance_divisions_search(const std::vector<Vec3>& pts, double tol,
                                                         double max_divisions = 8192);

// ---- canonical edge resampling --------------------------------------------------------------

// The one node sequence of an edge, first to last point.
using CanonicalEdgeNodes = std::vector<Vec3>;

// divisions + 1 nodes (divisions truncated, at least 1) whose first and last entries are the
// edge's own end points. Uniform route (adaptive false, or tol <= 0): equal arc spacing.
// Adaptive route: the chord-tolerance knots plus bisections of the longest arc interval.
// An empty polyline gives an empty sequence.
CanonicalEdgeNodes canonical_resample_open_polyline3(const std::vector<Vec3>& pts,
                                                     double divisions, double tol = 0.0,
                                                     bool adaptive = true);

// ---- closed loops ---------------------------------------------------------------------------

// Chord-tolerance decimation of a closed loop: the input points needed so that every dropped
// point lies within `tol` (at least 1e-9) of the chord between its kept neighbours, thinned to
// `min_spacing` when that is non-zero, and filled up to max(4, min_pts) points. Points are
// selected, never moved, in ascending input order starting with point 0.
std::vector<Vec3> decimate_closed_loop3_tol(const std::vector<Vec3>& pts, double tol,
                                            double min_pts = 24, double min_spacing = 0.0);

// Resamples a closed loop to `count` (truncated, at least 8) points shared out equally over the
// intervals between its feature knots, with smoothed spacings. Returns a copy of the loop when
// it has fewer than 8 points or when the knots are fewer than 4 or not fewer than count.
// Raises NonFiniteInputError for a point with a coordinate that is not finite.
std::vector<Vec3> feature_spacing_resample_closed_loop3(const std::vector<Vec3>& pts, double tol,
                                                        double count);

// Weight smoothing passes used when none are given: max(6, round-half-even(1.5 n / count)).
long long curvature_default_smooth_passes(std::size_t n, long long count);

// Resamples a closed loop to `count` (truncated, at least 8) points with density proportional
// to 1 + alpha x (normalised turn angle), weights and spacings smoothed. `smooth_passes` (none:
// max(6, round(1.5 n / count))) is truncated; negative means none. Returns a copy of the loop
// when it has fewer than 4 points. Raises NonFiniteInputError for a non-finite coordinate.
std::vector<Vec3> curvature_resample_closed_loop3(const std::vector<Vec3>& pts, double count,
                                                  double alpha = 1.5,
                                                  std::optional<double> smooth_passes = std::nullopt);

}  // namespace zr_vantro_engine
