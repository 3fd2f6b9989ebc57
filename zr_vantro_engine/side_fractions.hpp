// Node placement along one side of a four-sided patch: where the nodes go (fractions of the
// side's 3-D arc length, by the engine's node-spacing mode), new side items at given fractions,
// and the carrying of one spacing profile to the opposite side through nearest points.
//
// A side is a list of loop items from one corner to the next, both included; its length is that
// of the open 3-D polyline through the items' p3. None of these functions changes its arguments.
#pragma once

#include <cstddef>
#include <vector>

#include "zr_vantro_engine/loop_item.hpp"
#include "zr_vantro_engine/tolerances.hpp"
#include "zr_vantro_engine/vec.hpp"

namespace zr_vantro_engine {

// The arc measure of one side: its p3 and p2 points, running 3-D lengths (first 0.0; an empty
// side has {0.0}), total = max(last length, 1e-14) and whether every item is locked (true for
// an empty side).
struct SideArc {
  std::vector<Vec3> p3;
  std::vector<Vec2> p2;
  std::vector<double> lens;
  double total = NEGLIGIBLE_ARC;
  bool all_locked = true;
};
SideArc side_arc_of(const ItemLoop& side);

// Whether `count` nodes on a side of `m` items use the turning-weighted spacing: the spacing
// mode is "tolerance" or "curvature" (read now), the side is fully locked and
// m > max(8, count // 2). Every other case is spaced uniformly by arc length.
bool _uses_weighted_spacing(bool all_locked, std::size_t m, long long count);

// Arc positions (cm from the side's start) of the interior nodes 1 .. count - 2 by the
// turning-weighted spacing of the current mode ("tolerance" when `tolerance_mode`, else
// "curvature"): nodes equally spaced in a length weighted by the smoothed turning rate, so they
// crowd where the side bends. Needs at least two points.
std::vector<double> _weighted_node_positions(const SideArc& arc, long long count,
                                             bool tolerance_mode);

// A new side item at parameter t of segment j (points j and j + 1) of the side: p3 interpolated
// and then project(p3) unless the side is fully locked, p2 interpolated, locked = all locked,
// forced false.
LoopItemPtr _side_item_at(const SideArc& arc, std::size_t j, double t,
                          const SurfaceProjectFn& project);

// `count` node fractions from 0.0 to 1.0 along the side. Uniform rule: i / (count - 1) for
// i = 0 .. count - 1 (count <= 0 gives an empty list; count 1 raises ZeroDivisionError). The
// weighted rule (see _uses_weighted_spacing) gives 0.0, the weighted interior fractions, 1.0.
std::vector<double> _side_arc_fractions(const ItemLoop& raw_items, long long count);

// The side's first item itself, one new item per interior entry of `fractions` (clamped to
// [0, 1], placed by arc length: p3 on the polyline, then project(p3) unless the side is fully
// locked; p2 at the same segment parameter; locked = all locked; forced false), and the side's
// last item itself. Fewer than two fractions give the two end items. Raises IndexError for an
// empty side, and for a one-item side as soon as an interior fraction is placed. Errors of
// `project` pass through.
ItemLoop _place_side_at_fractions(const ItemLoop& raw_items, const std::vector<double>& fractions,
                                  const SurfaceProjectFn& project);

// The opposite side's fractions for the shared profile `shared_fr`: primary fractions
// s / samples are paired with the arc fraction of their nearest point on `opposite_raw` (which
// runs the same way as the primary side), the map is made monotone, smoothed three times,
// blended with the identity (weight `blend` for the geometric map), pinned at 0 and 1 and made
// monotone again, and `shared_fr` (clamped) is pushed through it; the result starts at 0.0,
// ends at 1.0 and rises strictly (steps of at least 1e-6, capped at 1.0). Raises
// ZeroDivisionError for samples 0, std::invalid_argument for negative samples, IndexError for an
// empty `shared_fr` and for a primary side of fewer than two items when samples >= 2.
std::vector<double> _pair_fractions_by_nearest(const ItemLoop& primary_raw,
                                               const ItemLoop& opposite_raw,
                                               const std::vector<double>& shared_fr,
                                               double blend = 0.7, long long samples = 64);

}  // namespace zr_vantro_engine
