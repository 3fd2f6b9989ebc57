// The exact-parameter domain of a one-face region: the face's own surface parameters, scaled so
// that 2-D lengths along the perimeter approximate centimetres.
#pragma once

#include <optional>
#include <vector>

#include "platform/api/brep.hpp"
#include "zr_vx_core/region/region_domain.hpp"

namespace zr_vx_core {

// value shifted by whole periods into [ref - period/2, ref + period/2] (first down, then up);
// unchanged for a period of 0.0 or less. Throws PeriodicShiftError for a value that cannot be
// shifted (not finite, or too large for a step of one period to change it).
double _align_period(double value, double ref, double period);

// The "exact UV" domain of `face` over its closed perimeter loop_pts (cm), or no value when the
// engine is unavailable, a perimeter point cannot be placed, the 2-D perimeter is degenerate
// (area at most 1 % of the circle of the same perimeter) or crosses itself, or a lift misses
// its perimeter point by more than max(10 mesh_tol_cm, 0.0001) cm. A failure while building is
// logged as "VANTRO UV domain rejected:\n{}" and gives no value; the build never throws (an
// EngineInterrupt excepted).
//
// 2-D points are (u su, v sv) of the perimeter's parameters made continuous across seams;
// to2d answers within half a period of the middle of the perimeter's unwrapped parameter range
// in each periodic direction, so the perimeter's own points map onto their pts2.
std::optional<RegionDomain> _single_face_uv_domain_v50(const platform::Ptr<platform::BRepFace>& face,
                                                       const std::vector<Vec3>& loop_pts, double mesh_tol_cm);

}  // namespace zr_vx_core
