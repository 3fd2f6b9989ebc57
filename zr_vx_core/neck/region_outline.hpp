#pragma once
// Plane geometry of the candidate regions of a neck plan, measured in their component's 2-D
// domain: a part's outline pair, area, perimeter, the component's segment scale, the boundary
// tolerance shared by the pick resolver and the interior-point search, the signed clearance of
// a point, the deepest interior point of an outline and the barycentric lift of a 2-D point back
// to model space. Pure functions: no state, no host, no logging.
#include <array>
#include <optional>
#include <vector>

#include "zr_vantro_engine/waist_decompose.hpp"
#include "zr_vx_core/neck/neck_plan.hpp"

namespace zr_vx_core {

// A part's outline in model space and in the 2-D domain; the 2-D list is as long as the 3-D
// list or empty.
struct NeckOutlinePair {
  std::vector<Vec3> points3;
  std::vector<Vec2> points2;
};

// The part's own 2-D outline when it matches its 3-D outline point for point, else `to2d` of
// every 3-D point (an empty 2-D list when there is no mapping or a call of it fails). Never fails.
NeckOutlinePair _part_polygon_v1783(const zr_vantro_engine::WaistPart& part, const NeckTo2dFn& to2d);

// Absolute enclosed area (0.0 below three points), whatever the orientation.
double _polygon_area_2d_v1783(const std::vector<Vec2>& points2);
// Closed perimeter (0.0 below two points; two points give twice their distance).
double _polygon_perimeter_2d_v1791(const std::vector<Vec2>& points2);

// The lengths of the closed segments of `polygon` (none below two points).
std::vector<double> _closed_segment_lengths_2d(const std::vector<Vec2>& polygon);
// The upper median of the lengths above 1e-12 (index count / 2 of the sorted lengths), or
// 0.0001 when none is left.
double _median_segment_length(std::vector<double> lengths);

// The upper median segment length over the 2-D outlines of every part; 0.0001 when none counts.
double _global_segment_scale_v1791(const std::vector<zr_vantro_engine::WaistPart>& parts, const NeckTo2dFn& to2d);

// How close to an outline a point may lie and still count as interior: 0.015 x the segment
// scale (at least 1e-07), bounded by a quarter of the outline's mean width, at least 1e-09.
double _region_boundary_tolerance_v1791(const std::vector<Vec2>& points2, std::optional<double> global_segment_scale);

// The distance to the outline, positive inside, negative outside (and when the inside test
// fails). Raises std::invalid_argument for an empty outline.
double _signed_clearance_2d_v1791(const Vec2& point2, const std::vector<Vec2>& polygon);

// The deepest interior point found and its clearance; no point (clearance 0.0) when none has a
// positive clearance.
struct NeckDeepestPoint {
  std::optional<Vec2> point;
  double clearance = 0.0;
};

// The centre of (nearly) the largest circle inside the outline, by a best-first search over
// rectangular cells seeded by an anisotropic grid of about 64 cells. A positive
// `sufficient_clearance` ends the search once a cell reaches it; `iteration_limit` (truncated)
// bounds the cells taken from the queue.
NeckDeepestPoint _region_deepest_point_2d_v1791(const std::vector<Vec2>& polygon, double sufficient_clearance = 0.0,
                                                double iteration_limit = 600);

// The barycentric weights of `point2` against the triangle a, b, c (summing to 1, possibly
// negative), or none for a degenerate triangle.
std::optional<std::array<double, 3>> _barycentric_2d_v1791(const Vec2& point2, const Vec2& a, const Vec2& b,
                                                           const Vec2& c);

// The model point of `point2`: the weights of the first sampled outline triangle that contains
// it (else of the largest sampled triangle) applied to the matching model points. None with
// fewer than three outline points, fewer model points than outline points or no usable triangle.
std::optional<Vec3> _lift_point_by_barycentric_v1791(const Vec2& point2, const std::vector<Vec2>& polygon,
                                                     const std::vector<Vec3>& points3);

}  // namespace zr_vx_core
