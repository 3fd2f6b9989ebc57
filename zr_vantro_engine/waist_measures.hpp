// Measures of one closed region outline used by the waist rules: cumulative 3-D arc lengths, a
// walk by signed arc length, one unit normal per node, the signed turn over an arc-length window,
// the per-node bend (scissor) profile with its concave break points, and the identity key of a
// perimeter point.
//
// The outline is a closed list of n nodes without a closing duplicate; segment k runs from node
// k to node (k + 1) mod n. All functions are pure: they change nothing and keep no state.
#pragma once

#include <optional>
#include <vector>

#include "zr_vantro_engine/loop_item.hpp"
#include "zr_vantro_engine/vec.hpp"

namespace zr_vantro_engine {

// Cumulative arc lengths of a closed outline: lens has n + 1 entries, lens[0] = 0, lens[i] the
// length from node 0 to node i, lens[n] = per, the perimeter with the closing segment.
struct ClosedArcLengths {
  std::vector<double> lens;
  double per = 0.0;
};
ClosedArcLengths _closed_arc_lengths3_v1798(const std::vector<Vec3>& pts3);

// Whether node `index` of the closed outline `pts3` is a corner that a cut may end at in place of
// a point a little beside it: the outline turns there by at least NECK_CUT_CORNER_DEG (about 90
// at a square corner, near 0 along a finely sampled arc; 0 beside a segment of no length).
bool is_cut_end_corner(const std::vector<Vec3>& pts3, long long index);

// The point reached by walking `delta` cm along the loop from node `index` (forward for a
// positive delta, backward for a negative one, any number of times round). Among coincident
// nodes the last one is taken. Raises ZeroDivisionError for per = 0 and IndexError for an index
// outside 0 .. n - 1.
Vec3 _point_at_arc3_v1798(const std::vector<Vec3>& pts3, const std::vector<double>& lens,
                          double per, long long index, double delta);

// One unit normal per node. With a lift and a domain of non-zero extent, a node's normal is
// du x dv of central differences of the lift at its domain point (step 1/1000 of the larger side
// of the domain's bounding box); nodes whose lift fails or gives no usable direction take the
// loop's Newell normal, turned to the side of the surface normals found (the sign of its summed
// dot products with them), so that a clockwise domain does not flip those nodes against their
// neighbours. Without a lift every node gets the Newell normal.
std::vector<Vec3> _loop_node_normals_v1798(const ItemLoop& loop, const To3dFn& to3d);

// The signed turn in degrees at every node, from the direction arriving from the point one
// window back to the direction leaving to the point one window ahead, about the node's normal
// (positive counter-clockwise seen from the normal's tip). `normals` must hold n entries.
std::vector<double> _windowed_turn3_v1798(const std::vector<Vec3>& pts3,
                                          const std::vector<double>& lens, double per,
                                          const std::vector<Vec3>& normals, double window);

// The per-node bend of an outline. scissor = 180 - kink is the region's interior angle at the
// node; kink = 2 turn_half - turn_full keeps only the concentrated part of the turn.
struct ScissorProfile {
  std::vector<double> scissor;
  std::vector<double> kink;
  std::vector<double> turn_half;
  std::vector<double> lens;
  double per = 0.0;
  double window = 0.0;
  std::vector<double> concentration;
};

// The profile of `loop`. Fewer than 8 nodes or a perimeter of at most 1e-12 give the flat profile
// (scissor 180, the rest 0, window 0). `window_frac` none means CORNER_WAIST_WINDOW_FRAC.
ScissorProfile scissor_profile_v1798(const ItemLoop& loop, const To3dFn& to3d = {},
                                     std::optional<double> window_frac = std::nullopt);

// A concave, concentrated bend of the outline.
struct BreakPoint {
  long long index = 0;
  double scissor = 0.0;
  double kink = 0.0;
  double concentration = 0.0;
};

// The break points of `loop`, strongest (largest scissor angle) first; a candidate closer than
// 1.6 windows along the outline to a stronger accepted one is dropped. Cut samples never break.
// `scissor_deg` none means CORNER_WAIST_SCISSOR_DEG.
std::vector<BreakPoint> scissor_break_points_v1798(const ItemLoop& loop, const To3dFn& to3d = {},
                                                   std::optional<double> scissor_deg = std::nullopt,
                                                   std::optional<double> window_frac = std::nullopt);

// The break points of a profile already measured for `loop` (what scissor_break_points_v1798
// gives for the same loop, lift and window fraction).
std::vector<BreakPoint> break_points_of_profile(const ItemLoop& loop, const ScissorProfile& prof,
                                                std::optional<double> scissor_deg = std::nullopt);

// The identity key of a perimeter point: its coordinates rounded to 9 decimals (ties to even on
// the exact binary value). Equal keys make the same point for the waist rules.
using PointKey = Vec3;
PointKey _round_point_v1799(const Vec3& point);

}  // namespace zr_vantro_engine
