// Brute-force distances between model-space points and open polylines (no closing segment),
// and how closely an equal-arc resampling follows a boundary side.
#pragma once

#include <vector>

#include "zr_vx_core/host/vec.hpp"

namespace zr_vx_core {

// Distance from p to the nearest segment of `poly`; 0.0 for an empty polyline, the point
// distance for a single point.
double _point_polyline_distance3(const Vec3& p, const std::vector<Vec3>& poly);

// The largest distance from the source's points to `approx`, visiting the source points 0,
// step, 2 step, ... and the last one again (step = max(1, n / max(1, trunc(max_sample)))). 0.0
// when either polyline has fewer than two points. One-sided: source -> approx only.
double _max_polyline_deviation3(const std::vector<Vec3>& source, const std::vector<Vec3>& approx,
                                double max_sample = 1200);

// Deviation of the side from its equal-arc resampling into max(1, trunc(divisions)) chords;
// 0.0 for a side of fewer than two points.
double _side_resample_deviation(const std::vector<Vec3>& side_pts, double divisions);

// Sum of the segment lengths; 0.0 for fewer than two points.
double _polyline_length3(const std::vector<Vec3>& pts);

// The closest point of the polyline to p, found on the earliest segment of least distance.
struct PolylineClosestPoint {
  Vec3 point{};
  bool found = false;
  double dist = 0.0;
};

// Empty polyline: (p, false, 0.0); one point: that point; otherwise the scan over segments.
PolylineClosestPoint _closest_point_on_polyline3(const Vec3& p, const std::vector<Vec3>& pts);

// As _point_polyline_distance3, but 1e100 for an empty polyline.
double _point_polyline_distance3_local(const Vec3& p, const std::vector<Vec3>& pts);

}  // namespace zr_vx_core
