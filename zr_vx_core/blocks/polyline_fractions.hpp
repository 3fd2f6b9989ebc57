// Measures on open 3-D polylines (points in cm, first and last point not joined): the turn
// at the junction of two consecutive loop edges, the arc length, and the parametrisation by
// arc-length fractions in [0, 1] with points at fractions and exact-endpoint slices.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "zr_vx_core/host/vec.hpp"

namespace zr_vx_core {

using Polyline3 = std::vector<Vec3>;

// The arc-length parametrisation of a polyline: one fraction per point and the total length.
struct FractionTable {
  std::vector<double> fractions;
  double total = 0.0;
};

// v / |v|, or +x when |v| <= 1e-12.
Vec3 _normalize_v1734(const Vec3& v);
// "Angle between the incoming and outgoing tangents at a loop junction." Degrees in
// [0, 180]; 0.0 when either polyline is empty.
double _turn_angle_deg_v1734(const Polyline3& prev_pts, const Polyline3& next_pts);
// "Return cumulative arc fractions for an open 3-D polyline." All zeros and a total of 0.0
// when the length is at most 1e-20.
FractionTable _polyline_fraction_table_v1752(const Polyline3& points);
// "Evaluate an open polyline by normalized arc length." No point for an empty polyline; a
// fraction that is not a number evaluates as 0.0.
std::optional<Vec3> _polyline_point_at_fraction_v1752(const Polyline3& points, double fraction);
// "Extract an exact-endpoint sub-polyline by normalized arc length." Always runs from the
// smaller fraction to the larger; at least two points unless the input has fewer.
Polyline3 _polyline_slice_fraction_v1752(const Polyline3& points, double start_fraction, double end_fraction);

}  // namespace zr_vx_core
